# ICD-10 and ICD-10-CM codes as the R API reads them: their forms, their
# validity and definedness, map prefixes and ranges, and the flags of codes
# under a map of prefixes; icd10_rules() is the row of the classification
# table (R/classification.R). The lookups sit in R/icd10cm.R.

# A category is a letter and two characters, at least one of them a digit:
# I21, C4A, QA0. Requiring a digit keeps words such as "MALE" or "YES" from
# reading as codes.
icd10_category_pattern <- "[A-Z]([0-9][0-9A-Z]|[A-Z][0-9])"

# The longest ICD-10-CM code, and the characters of a code in their order:
# digits before letters, as bytes sort.
icd10_width <- 7L
icd10_alphabet <- c(0:9, LETTERS)

# Codes in short form: upper case, no point, no blanks; NA where a text is no
# ICD-10 code. A code is a category (see icd10_category_pattern), then up to
# four letters or digits (S72001A, J09X2); a decimal code has its point after
# the category (S72.001A). Texts are read as UTF-8, trimmed of blanks (ASCII
# white space and the Unicode spaces of blank_chars) at both ends and
# upper-cased (ASCII letters only). `short_code = NULL` reads each code by its
# own form (a "." means decimal); TRUE takes only short codes, FALSE only
# decimal ones, where a bare category ("E11", or "E11.") is the same in both
# forms. The native reader (shortForm() in src/icd10cm.cpp) is the one that
# the lookups of the code list use too.
icd10_short_form <- function(x, short_code = NULL) {
  dx_call("dxcode_icd10cmShort", enc2utf8(as.character(x)), icd10cm_form(short_code))
}

# Codes in decimal form (E11.9, S72.001A, I21), NA where a text is no code.
icd10_decimal_form <- function(x, short_code = NULL) {
  short <- icd10_short_form(x, short_code)
  long <- !is.na(short) & nchar(short) > 3L
  short[long] <- paste0(substr(short[long], 1L, 3L), ".", substring(short[long], 4L))
  short
}

# TRUE for the short codes that the shipped ICD-10-CM list holds (in any of
# its years, billable or header); NA stays NA.
icd10_is_defined_short <- function(short) {
  defined <- rep(NA, length(short))
  given <- which(!is.na(short))
  # V and E codes, the ones that ICD-9-CM's can be mistaken for, are found in
  # their small list, so that telling the two apart needs no index of all.
  ve <- startsWith(short[given], "V") | startsWith(short[given], "E")
  defined[given[ve]] <- short[given[ve]] %in% icd10cm_ve_codes
  if (!all(ve)) defined[given[!ve]] <- icd10cm_listed(short[given[!ve]])
  defined
}

# Whether each short code (no NA) is in the ICD-10-CM list, by bisection of
# its number (icd10_code_number() times 8 plus its length, which tells I10
# from I100) among the sorted numbers of the list's codes (R/sysdata.rda,
# data-raw/code-lists.R).
icd10cm_listed <- function(short) {
  key <- icd10_code_number(short, "0") * 8 + nchar(short)
  at <- findInterval(key, icd10cm_code_keys)
  at > 0L & icd10cm_code_keys[pmax(at, 1L)] == key
}

# ---- Map prefixes and ranges ------------------------------------------------

# A code as a number: its characters as base-36 digits, padded to the full
# width with `fill`, so that numbers order codes as bytes do. 36^7 is well
# within the integers a double holds exactly.
icd10_code_number <- function(code, fill) {
  padded <- paste0(code, strrep(fill, icd10_width - nchar(code)))
  digits <- matrix(match(unlist(strsplit(padded, "")), icd10_alphabet) - 1,
                   nrow = icd10_width)
  colSums(digits * 36^((icd10_width - 1L):0))
}

# Short-form roots covering the codes from `from` through `to` (short forms),
# each end read at its own length with its children, in the order of bytes:
# digits before letters, so that C7A comes after C79 and before C80. The
# roots are the prefixes whose whole subtree lies inside the range, found by
# descending from the categories (a root is never shorter than a category).
icd10_range_roots <- function(from, to) {
  covered <- icd10_ranges_roots(from, to)
  if (!is.na(covered$why)) abort(covered$why, arg = "map", kind = "method")
  sort(covered$roots, method = "radix")
}

# The same for many ranges at once: `from[i]` through `to[i]`. A list of
# `roots` with `range`, the range of each root, and `why`, for each range NA
# or why it has no roots (its ends are in the wrong order). All ranges
# descend together, one character at a time.
icd10_ranges_roots <- function(from, to) {
  low <- icd10_code_number(from, "0")
  high <- icd10_code_number(to, "Z")
  why <- rep(NA_character_, length(from))
  empty <- low > high
  why[empty] <- sprintf("the range '%s-%s' is empty", from[empty], to[empty])
  ok <- which(!empty)
  category_span <- 36^(icd10_width - 3L)
  first_category <- floor(low[ok] / category_span)
  count <- floor(high[ok] / category_span) - first_category + 1
  range <- rep.int(ok, count)
  number <- first_category[match(range, ok)] + sequence(count) - 1
  prefix <- paste0(icd10_alphabet[number %/% 1296 + 1], icd10_alphabet[number %/% 36 %% 36 + 1],
                   icd10_alphabet[number %% 36 + 1])
  category <- grepl(paste0("^", icd10_category_pattern, "$"), prefix)
  range <- range[category]
  prefix <- prefix[category]
  roots <- character()
  root_range <- integer()
  while (length(range)) {
    first <- icd10_code_number(prefix, "0")
    last <- icd10_code_number(prefix, "Z")
    inside <- first >= low[range] & last <= high[range]
    partial <- !inside & last >= low[range] & first <= high[range]
    roots <- c(roots, prefix[inside])
    root_range <- c(root_range, range[inside])
    deeper <- rep(which(partial), each = length(icd10_alphabet))
    range <- range[deeper]
    prefix <- paste0(prefix[deeper], icd10_alphabet)
  }
  list(roots = roots, range = root_range, why = why)
}

# The short-form roots of each category of a map (check_map()), sorted and
# minimal (minimal_roots()): codes in either form (or the form `short_map`
# says), and ranges "I20-I25" or "E10.0-E10.9". All entries are read
# together; the first text that is no code or range, or a range whose ends
# are in the wrong order, stops, naming its category (`args`, one per
# category) and the entry.
icd10_map_roots <- function(map, short_map = NULL, args = sprintf("map$%s", names(map))) {
  flat <- flat_map(map)
  ends <- icd10_entry_ends(flat$entries, short_map)
  ranged <- which(!is.na(ends$to))
  covered <- icd10_ranges_roots(ends$from[ranged], ends$to[ranged])
  why <- rep(NA_character_, length(flat$entries))
  why[is.na(ends$from)] <- "no ICD-10 code or range"
  why[ranged] <- ifelse(is.na(covered$why), NA_character_, paste("no range of codes:", covered$why))
  stop_at_entry(flat, why, args)
  single <- which(is.na(ends$to))
  entry <- c(single, ranged[covered$range])
  minimal_roots(c(ends$from[single], covered$roots), flat$category[entry], length(map))
}

# The roots of the entries of one category.
icd10_entry_roots <- function(entries, short_map = NULL, arg = "map") {
  icd10_map_roots(list(entries), short_map, arg)[[1L]]
}

# The ends of each ICD-10 map entry in short form (read_entry_ends()). A
# lower-case ".x" ends a published category ("I21.x" is I21); an upper-case
# X is a character of a code (J09.X).
icd10_entry_ends <- function(entries, short_map = NULL) {
  # An entry without a dash or a published ".x", most entries, is a single
  # end, read as a code.
  single <- !grepl("-", entries, fixed = TRUE) & !grepl(".x", entries, fixed = TRUE)
  if (any(single))
    return(single_entry_ends(entries, single, icd10_short_form(entries, short_map),
                             function(rest) icd10_entry_ends(rest, short_map)))
  published <- which(grepl(".x", entries, fixed = TRUE))
  entries[published] <- gsub("\\.x([ \t\r\n]*(-|$))", "\\1", entries[published])
  ends <- split_entry_ends(entries, "-", fixed = TRUE, one_dash = TRUE)
  out <- read_entry_ends(ends, function(x) icd10_short_form(x, short_map))
  out$padded <- logical(length(entries))
  out
}

# The roots of each of `n` categories (`category`, one per root), sorted,
# distinct, and without those that a shorter root of the same category
# already covers. Sorted, the roots under a root follow it in one block, so
# only a root that the next one starts with covers any; the end of its block
# is found by bisection, all such roots together.
minimal_roots <- function(roots, category, n) {
  sorted <- by_category_order(category, roots)
  roots <- roots[sorted]
  category <- category[sorted]
  count <- length(roots)
  same <- category[-1L] == category[-count]
  keep <- c(TRUE, !(same & roots[-1L] == roots[-count]))
  roots <- roots[keep]
  category <- category[keep]
  count <- length(roots)
  # A root that the next one starts with is shorter than it.
  widths <- nchar(roots, type = "bytes")
  longer <- which(category[-1L] == category[-count] & widths[-1L] > widths[-count])
  covering <- longer[startsWith(roots[longer + 1L], roots[longer])]
  if (length(covering)) {
    last <- covered_block_ends(roots, covering, cumsum(tabulate(category, n))[category[covering]])
    marks <- tabulate(covering + 1L, count + 1L) - tabulate(last + 1L, count + 1L)
    covered <- cumsum(marks)[seq_len(count)] > 0L
    roots <- roots[!covered]
    category <- category[!covered]
  }
  roots_by_category(roots, category, n)
}

# The last place of the block of sorted `roots` that each root at `covering`
# starts (the root after it at least), no further than `bound`, the last
# place of its category: the roots that a root starts follow it without a
# gap, so a bisection between the next place and the bound finds the end.
covered_block_ends <- function(roots, covering, bound) {
  low <- covering + 1L
  high <- bound + 1L
  open <- which(high - low > 1L)
  while (length(open)) {
    middle <- (low[open] + high[open]) %/% 2L
    inside <- startsWith(roots[middle], roots[covering[open]])
    low[open[inside]] <- middle[inside]
    high[open[!inside]] <- middle[!inside]
    open <- open[high[open] - low[open] > 1L]
  }
  low
}

# ---- Flags ------------------------------------------------------------------

# Which categories of `map` (a named list of short-form roots, as
# resolve_map() or the shipped maps give) each code falls in: a code
# falls in a category when its short form starts with one of its roots. A
# logical matrix length(codes) x length(map) with colnames = names(map);
# codes that are NA or no ICD-10 code flag nothing. The work is one hash
# lookup of every code per distinct root length, not a loop over codes.
icd10_code_flags <- function(codes, map, short_code = NULL) {
  icd10_short_flags(icd10_short_form(codes, short_code), map)
}

# The same for codes already in short form (NA for no code).
icd10_short_flags <- function(short, map) prefix_flags(short, map)

# Codes converted from the form `short_code` says: short codes to decimal
# form (TRUE) or decimal codes to short form (FALSE), NA for no code.
icd10_convert_form <- function(x, short_code) {
  if (short_code) icd10_decimal_form(x, TRUE) else icd10_short_form(x, FALSE)
}

# The category of each short code.
icd10_major <- function(short) substr(short, 1L, 3L)

# The short codes of the shipped ICD-10-CM list, of all its years: its code
# column (distinct codes), shipped apart as icd9_codes() is.
icd10_codes <- function() icd10cm_code_column

# The row of ICD-10 in the classification table; its lookups sit in
# R/icd10cm.R.
icd10_rules <- function() classification_row(
  "icd10", name = "ICD-10",
  year_refused = NULL,
  # Short ICD-10 codes are keys of the native index as they are.
  index_key = identity,
  held = "in10",
  # Only a V or E code can be one that ICD-9-CM alone holds: an entry that
  # starts with a digit or another letter is never one.
  unmistakable = "^[0-9A-DF-UW-Za-df-uw-z]",
  foreign_entry = "`map$%s` holds %s, which only ICD-9-CM defines: it reads as ICD-9-CM; give `icd = 9`, or a column of 9 or 10 per row as `icd`; for ICD-10 codes, translate the map with translate_map(map, to = 10)")
