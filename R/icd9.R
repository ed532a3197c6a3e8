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

# The short codes of the shipped ICD-9-CM list.
icd9_codes <- function() shipped_data("dxcodeHierarchy")$dxcode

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
# descending from the majors (a root is never shorter than a major). Both ends are short codes of the same letter.
icd9_range_roots <- function(from, to) {
  letter <- sub("[0-9]+$", "", from)
  if (letter != sub("[0-9]+$", "", to))
    stop(sprintf("the range '%s-%s' mixes kinds of codes", from, to), call. = FALSE)
  widths <- code_widths(letter)
  digits <- widths$full - nchar(letter)
  pad <- function(code, fill) {
    body <- substring(code, nchar(letter) + 1L)
    as.numeric(paste0(body, strrep(fill, digits - nchar(body))))
  }
  low <- pad(from, "0")
  high <- pad(to, "9")
  if (low > high)
    stop(sprintf("the range '%s-%s' is empty", from, to), call. = FALSE)
  cover <- function(prefix) {
    span <- 10^(digits - nchar(prefix))
    first <- as.numeric(prefix) * span
    last <- first + span - 1
    if (last < low || first > high) return(character())
    if (first >= low && last <= high) return(paste0(letter, prefix))
    unlist(lapply(paste0(prefix, 0:9), cover))
  }
  majors <- sprintf(paste0("%0", widths$major - nchar(letter), "d"),
                    seq(floor(low / 10^(widths$full - widths$major)),
                        floor(high / 10^(widths$full - widths$major))))
  unlist(lapply(majors, cover))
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

# The short-form roots of the entries of one map category, distinct: each
# entry a code (read by `short_map` as codes are by icd9_short_form()), a
# published "428.x", or a range "a-b" of two such codes; anything else
# stops, naming the category (`arg`) and the entry.
icd9_entry_roots <- function(entries, short_map = NULL, arg = "map") {
  unique(as.character(unlist(lapply(entries, icd9_entry_root, short_map = short_map, arg = arg),
                             use.names = FALSE)))
}

icd9_entry_root <- function(entry, short_map, arg) {
  fail <- function(why)
    abort("`%s` holds %s, which is %s", arg, quote_value(entry), why)
  short <- icd9_entry_ends(entry, short_map)[[1L]]
  if (is.null(short)) fail("neither a code nor a range of codes")
  if (length(short) == 1L) return(as.vector(short))
  tryCatch(icd9_range_roots(short[1L], short[2L]),
           error = function(e) fail(sprintf("no range of codes: %s", conditionMessage(e))))
}

# The ends of each ICD-9-CM map entry ("428.x", "V10.01", "401-405") in
# short form, as a list: NULL for an entry that is neither a code nor a
# range of codes. The attribute "padded" is TRUE when reading filled in a
# major's leading zeros ("42" is 042, "E00" is E000).
icd9_entry_ends <- function(entries, short_map = NULL) {
  if (!length(entries)) return(list())
  text <- toupper(trim_blanks(entries))
  pieces <- strsplit(text, "\\s*-\\s*")
  ends <- sub("[.]X$", "", unlist(pieces))
  short <- icd9_short_form(ends, short_map)
  entry <- rep.int(seq_along(entries), lengths(pieces))
  readable <- lengths(pieces) == 1L + grepl("-", text, fixed = TRUE) &
    !tabulate(entry[is.na(short)], length(entries))
  padded <- tabulate(entry[which(short != gsub(".", "", ends, fixed = TRUE))], length(entries)) > 0L
  out <- vector("list", length(entries))
  out[readable] <- lapply(which(readable), function(i)
    structure(short[entry == i], padded = padded[i]))
  out
}

# ---- Flags ------------------------------------------------------------------

# Flags of short codes (padded majors, NA for no code): a code falls under a
# root when the root is a prefix of it, roots being never shorter than a
# major.
icd9_short_flags <- function(short, map) {
  roots <- unique(unlist(map, use.names = FALSE))
  member <- matrix(FALSE, length(roots), length(map))
  member[cbind(match(unlist(map, use.names = FALSE), roots),
               rep.int(seq_along(map), lengths(map)))] <- TRUE
  flags <- matrix(FALSE, length(short), length(map), dimnames = list(NULL, names(map)))
  for (width in 3:5) {
    at <- match(substr(short, 1L, width), roots)
    hit <- which(!is.na(at) & nchar(short) >= width)
    if (length(hit)) flags[hit, ] <- flags[hit, , drop = FALSE] | member[at[hit], , drop = FALSE]
  }
  flags
}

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

# The row of ICD-9-CM in the classification table.
icd9_rules <- function() classification_row(
  "icd9", name = "ICD-9-CM",
  year_refused = "the ICD-9-CM list is the final release (version 32)",
  held = "in9",
  foreign_entry = "`map$%s` holds %s, which ICD-9-CM does not define: it reads as ICD-10; give `icd = 10`, or a column of 9 or 10 per row as `icd`")
