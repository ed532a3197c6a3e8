# ICD-9-CM codes as the R API reads them: their forms, their validity and
# definedness, published lists and a user's map entries as short-form roots,
# and the flags of codes under a map of roots; icd9_rules() is the row of the
# classification table (R/classification.R). Every code the user gives
# passes through icd9_short_form() before it is compared with anything. This
# file defines only functions and constants: the map build script sources it.

# A short code with a padded major: 3 digits and up to 2 more, V and 2 digits
# and up to 2 more, E and 3 digits and up to 1 more.
icd9_short_pattern <- "^([0-9]{3}[0-9]{0,2}|V[0-9]{2}[0-9]{0,2}|E[0-9]{3}[0-9]?)$"

# Codes in short form with padded majors, or NA where a text is no code.
# Texts are trimmed at both ends and upper-cased first. `short_code = NULL`
# reads each code by its own form: with a "." it is decimal, without one it
# is short. A decimal code without a point is a major, which is the same in
# both forms, so this reading never misreads a code. TRUE or FALSE force one
# form for all.
icd9_short_form <- function(x, short_code = NULL) {
  # Code columns repeat a few thousand texts: read each distinct text once.
  distinct <- unique(x)
  if (length(distinct) < length(x))
    return(icd9_short_form(distinct, short_code)[match(x, distinct)])
  # Codes already in short form with padded majors, the common case, read as
  # themselves when read as short codes.
  if (!isFALSE(short_code)) {
    ready <- grepl(icd9_short_pattern, x)
    if (any(ready)) {
      if (!all(ready)) x[!ready] <- icd9_short_form(x[!ready], short_code)
      return(x)
    }
  }
  x <- toupper(trim_blanks(x))
  decimal <- if (is.null(short_code)) grepl(".", x, fixed = TRUE)
             else rep_len(!short_code, length(x))
  out <- x
  if (any(decimal))
    out[decimal] <- dx_call("dxcode_dxcodeDecimalToShort",
                            dx_call("dxcode_dxcodeAddLeadingZeroes", x[decimal], FALSE))
  if (!all(decimal))
    out[!decimal] <- dx_call("dxcode_dxcodeAddLeadingZeroes", x[!decimal], TRUE)
  out[!grepl(icd9_short_pattern, out)] <- NA_character_
  out
}

# TRUE for the short codes (as icd9_short_form() gives them) that the shipped
# ICD-9-CM list defines, billable codes and headers alike; NA stays NA.
icd9_is_defined_short <- function(short) {
  defined <- short %in% icd9_codes()
  defined[is.na(short)] <- NA
  defined
}

# The short codes of the shipped ICD-9-CM list: its code column, shipped
# apart (R/sysdata.rda, data-raw/code-lists.R) so that reading it does not
# load the descriptions.
icd9_codes <- function() icd9_code_column

# ---- Published lists and map entries ----------------------------------------

# Published code lists to map roots.
#
# Published comorbidity lists write codes in decimal form: "428.x" is the
# category 428 with everything below it, a code alone stands for itself and
# its children, and a range "a-b" takes in both ends, each read at its own
# length, with their children. The functions below turn such a list into the
# smallest set of short-form roots that covers the same codes, so that a map
# of roots plus "each root stands for its children" flags exactly the listed
# codes.

# Width of a full short code and of a major, by the code's letter.
code_widths <- function(letter) {
  list(full = 5L, major = if (letter == "E") 4L else 3L)
}

# One end of a published item, "428.x", "425.4", "V43.4" or "042", as a short
# code with its leading zeros and without the point.
published_end_to_short <- function(end) {
  end <- sub("\\.x$", "", trimws(end))
  if (!grepl("^[VE]?[0-9]+(\\.[0-9]+)?$", end))
    stop(sprintf("cannot read the published code '%s'", end), call. = FALSE)
  letter <- if (grepl("^[VE]", end)) substr(end, 1L, 1L) else ""
  major <- sub("\\..*$", "", end)
  if (nchar(major) != code_widths(letter)$major)
    stop(sprintf("the major of '%s' must have its full width", end), call. = FALSE)
  gsub(".", "", end, fixed = TRUE)
}

# Short-form roots covering the codes from `from` through `to` and their
# children: the prefixes whose whole subtree lies inside the range, found by
# descending from the majors (a root is never shorter than a major). Both
# ends are short codes of the same letter; anything else stops.
icd9_range_roots <- function(from, to) {
  covered <- icd9_ranges_roots(from, to)
  if (!is.na(covered$why)) stop(covered$why, call. = FALSE)
  covered$roots
}

# The same for many ranges at once: `from[i]` through `to[i]`, short codes.
# A list of `roots` with `range`, the range of each root, ordered by range
# and, within one, by code; and `why`, for each range NA or why it has no
# roots (its ends are of different letters, or in the wrong order). All
# ranges descend together, one level of digits at a time.
icd9_ranges_roots <- function(from, to) {
  letter <- sub("[0-9]+$", "", from)
  why <- rep(NA_character_, length(from))
  mixed <- letter != sub("[0-9]+$", "", to)
  why[mixed] <- sprintf("the range '%s-%s' mixes kinds of codes", from[mixed], to[mixed])
  # Codes as numbers of `digits` digits after their letter, padded with 0 at
  # the low end and 9 at the high end.
  digits <- 5L - nchar(letter)
  pad <- function(code, fill) {
    body <- substring(code, nchar(letter) + 1L)
    as.numeric(paste0(body, strrep(fill, digits - nchar(body))))
  }
  low <- pad(from, "0")
  # A mixed range is refused already: its end is not read as a number.
  high <- pad(ifelse(mixed, from, to), "9")
  empty <- !mixed & low > high
  why[empty] <- sprintf("the range '%s-%s' is empty", from[empty], to[empty])
  ok <- which(is.na(why))
  # The majors of each range: 3 digits, 2 after V, 3 after E.
  minor_digits <- 5L - ifelse(letter == "E", 4L, 3L)
  first_major <- floor(low[ok] / 10^minor_digits[ok])
  count <- floor(high[ok] / 10^minor_digits[ok]) - first_major + 1
  range <- rep.int(ok, count)
  prefix <- first_major[match(range, ok)] + sequence(count) - 1
  width <- digits[range] - minor_digits[range]
  roots <- character()
  root_range <- integer()
  root_first <- numeric()
  while (length(range)) {
    span <- 10^(digits[range] - width)
    first <- prefix * span
    last <- first + span - 1
    inside <- first >= low[range] & last <= high[range]
    partial <- !inside & last >= low[range] & first <= high[range]
    roots <- c(roots, sprintf("%s%0*d", letter[range[inside]], width[inside],
                              as.integer(prefix[inside])))
    root_range <- c(root_range, range[inside])
    root_first <- c(root_first, first[inside])
    deeper <- rep(which(partial), each = 10L)
    range <- range[deeper]
    prefix <- prefix[deeper] * 10 + 0:9
    width <- width[deeper] + 1L
  }
  sorted <- order(root_range, root_first)
  list(roots = roots[sorted], range = root_range[sorted], why = why)
}

# Short-form roots of a published list: a character vector of items, or one
# text of items separated by commas ("410.x, 412.x"). The roots come sorted by
# bytes and without duplicates.
published_to_roots <- function(items) {
  items <- trimws(unlist(strsplit(items, ",", fixed = TRUE)))
  items <- items[nzchar(items)]
  roots <- unlist(lapply(strsplit(items, "-", fixed = TRUE), function(ends) {
    if (length(ends) > 2L)
      stop(sprintf("cannot read the published range '%s'",
                   paste(ends, collapse = "-")), call. = FALSE)
    shorts <- vapply(ends, published_end_to_short, "")
    if (length(shorts) == 1L) shorts else icd9_range_roots(shorts[1L], shorts[2L])
  }))
  sort(unique(as.character(roots)), method = "radix")
}

# The short-form roots of each category of a map (check_map()), distinct and
# in the order of their entries: each entry a code (read by `short_map` as
# codes are by icd9_short_form()), a published "428.x", or a range "a-b" of
# two such codes, the roots of a range in the order of codes. All entries
# are read together; the first that is none of these stops, naming its
# category (`args`, one per category) and the entry.
icd9_map_roots <- function(map, short_map = NULL, args = sprintf("map$%s", names(map))) {
  flat <- flat_map(map)
  ends <- icd9_entry_ends(flat$entries, short_map)
  ranged <- which(!is.na(ends$to))
  covered <- icd9_ranges_roots(ends$from[ranged], ends$to[ranged])
  why <- rep(NA_character_, length(flat$entries))
  why[is.na(ends$from)] <- "neither a code nor a range of codes"
  why[ranged] <- ifelse(is.na(covered$why), NA_character_, paste("no range of codes:", covered$why))
  stop_at_entry(flat, why, args)
  single <- which(is.na(ends$to))
  entry <- c(single, ranged[covered$range])
  roots <- c(ends$from[single], covered$roots)
  # Ranges keep the order of their roots: a stable order by entry.
  sorted <- order(entry, method = "radix")
  category <- flat$category[entry[sorted]]
  roots <- roots[sorted]
  keep <- !duplicated(category_keys(category, roots, unique(roots)))
  roots_by_category(roots[keep], category[keep], length(map))
}

# The ends of each ICD-9-CM map entry ("428.x", "V10.01", "401-405") in
# short form (read_entry_ends()), and `padded`, TRUE when reading filled in
# a major's leading zeros ("42" is 042, "E00" is E000).
icd9_entry_ends <- function(entries, short_map = NULL) {
  # Codes already in short form with padded majors, most entries of a map
  # of one's own, are their own single end: nothing to trim, split or pad.
  plain <- if (!isFALSE(short_map)) grepl(icd9_short_pattern, entries)
  if (any(plain))
    return(single_entry_ends(entries, plain, entries,
                             function(rest) icd9_entry_ends(rest, short_map)))
  ends <- split_entry_ends(toupper(trim_blanks(entries)), "\\s*-\\s*", fixed = FALSE)
  published <- which(endsWith(ends, ".X"))
  ends[published] <- substr(ends[published], 1L, nchar(ends[published]) - 2L)
  out <- read_entry_ends(ends, function(x) icd9_short_form(x, short_map))
  written <- function(end) {
    pointed <- which(grepl(".", end, fixed = TRUE))
    end[pointed] <- gsub(".", "", end[pointed], fixed = TRUE)
    end
  }
  out$padded <- !is.na(out$from) &
    (out$from != written(ends[, 1L]) | (!is.na(out$to) & out$to != written(ends[, 2L])))
  out
}

# ---- Flags ------------------------------------------------------------------

# Flags of short codes (padded majors, NA for no code): a code falls under a
# root when the root is a prefix of it (prefix_flags()), roots being never
# shorter than a major.
icd9_short_flags <- function(short, map) prefix_flags(short, map)

# ---- The row of the classification table -----------------------------------

# Codes converted from the form `short_code` says: short codes to decimal
# form (TRUE) or decimal codes to short form (FALSE), trimmed and
# upper-cased, NA where a text is no code of that form.
icd9_convert_form <- function(x, short_code) {
  codes <- toupper(trim_blanks(x))
  converted <- dx_call(if (short_code) "dxcode_dxcodeShortToDecimal" else "dxcode_dxcodeDecimalToShort",
                       codes)
  converted[is.na(icd9_short_form(codes, short_code))] <- NA
  converted
}

# The major of each short code with a padded major: an E code's has four
# characters, the others' three.
icd9_major <- function(short) substr(short, 1L, ifelse(startsWith(short, "E"), 4L, 3L))

# Short codes as keys of the native code index (src/icd10cm.cpp), which holds
# codes of ICD-10's shape only: a letter before each code makes every ICD-9-CM
# code one, and no two alike ("0730" is "X0730", "V2300" "XV2300", "E8000"
# "XE8000"); NA stays NA.
icd9_index_key <- function(short) {
  given <- which(!is.na(short))
  short[given] <- paste0("X", short[given])
  short
}

# The row of ICD-9-CM in the classification table.
icd9_rules <- function() classification_row(
  "icd9", name = "ICD-9-CM",
  year_refused = "the ICD-9-CM list is the final release (version 32)",
  index_key = icd9_index_key,
  held = "in9",
  # An entry that starts with a digit has no ICD-10 reading.
  unmistakable = "^[0-9]",
  foreign_entry = "`map$%s` holds %s, which ICD-9-CM does not define: it reads as ICD-10; give `icd = 10`, or a column of 9 or 10 per row as `icd`; for ICD-9-CM codes, translate the map with translate_map(map, to = 9)")
