# ICD-10 and ICD-10-CM codes as the R API reads them: their forms, their
# validity, how a column of codes is told apart from ICD-9-CM, map prefixes
# and ranges, and the flags of codes under a map of prefixes. Every ICD-10
# rule of the R side lives in this file.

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
  defined <- !is.na(icd10cm_rows(short, TRUE))
  defined[is.na(short)] <- NA
  defined
}

# `icd` of the functions that read single codes: 9 or 10, as an integer.
check_icd <- function(icd) {
  if (!is.numeric(icd) || length(icd) != 1L || is.na(icd) || !icd %in% c(9, 10))
    abort("`icd` must be 9 (ICD-9-CM) or 10 (ICD-10), not %s", describe_number(icd))
  as.integer(icd)
}

# Short forms under the classification `icd` (9 or 10).
icd_short_form <- function(x, icd, short_code = NULL) {
  if (icd == 9L) icd9_short_form(x, short_code) else icd10_short_form(x, short_code)
}

# Which texts of `x` some form of ICD-9-CM or ICD-10 can hold; NA and blanks
# count as held (they give NA anyway). Warns as comorbid() does when more
# than 5% of the non-missing texts cannot be held, saying what became of them
# (`outcome`), so that text that is no code never silently becomes one.
held_as_codes <- function(x, outcome) {
  distinct <- unique(x)
  at <- match(x, distinct)
  held <- !is.na(icd9_short_form(distinct)) | !is.na(icd10_short_form(distinct)) |
    is_blank(distinct)
  warn_unread(distinct, !held, tabulate(at, length(distinct)),
              "codes of ICD-9-CM or ICD-10", outcome)
  held[at]
}

#' Which texts are valid ICD-9-CM or ICD-10 codes
#'
#' Tests whether each text reads as a code of the classification `icd`, in
#' short or decimal form, after trimming blanks and upper-casing. Validity is
#' a matter of form, not of a code list: a valid code need not be one that a
#' release of the classification defines.
#'
#' An ICD-9-CM code is 3 digits and up to 2 more (`25000`, `250.00`), `V` and
#' 2 digits and up to 2 more (`V1001`, `V10.01`), or `E` and 3 digits and up
#' to 1 more (`E8020`, `E802.0`); a short major may lose its leading zeros
#' (`42` is `042`). An ICD-10 or ICD-10-CM code is a category of a letter and
#' two characters, at least one a digit (`I21`, `C4A`), followed by up to four
#' letters or digits, with the point after the category in decimal form
#' (`S72.001A`, short `S72001A`).
#'
#' Many ICD-9-CM V and E codes are valid ICD-10 codes too (`V1001`, `E8020`):
#' a text alone does not say its classification.
#'
#' @param x A character vector or factor of codes.
#' @param icd `9` for ICD-9-CM, `10` for ICD-10 and ICD-10-CM.
#' @param short_code `NULL` (the default) to read each code by its own form (a
#'   code with a point is decimal), `TRUE` when all codes are in short form,
#'   `FALSE` when all are in decimal form.
#' @return A logical vector as long as `x`; `NA` codes, and text that is
#'   invalid in its encoding, are not valid.
#' @examples
#' is_valid_code(c("250.00", "25000", "V10.01", "E8020", "I21.4", "hello"))
#' is_valid_code(c("I21.4", "i214", " S72.001A ", "E11.", "MALE"), icd = 10)
#' is_valid_code("E11.9", icd = 10, short_code = TRUE)
#' @export
is_valid_code <- function(x, icd = 9, short_code = NULL) {
  x <- check_codes(x, invalid = "NA")
  icd <- check_icd(icd)
  if (!is.null(short_code)) check_flag(short_code, "short_code")
  !is.na(icd_short_form(x, icd, short_code))
}

# The classification each code can belong to: "9" (only ICD-9-CM), "10"
# (only ICD-10) or "either", NA for a text that is neither. A code that reads
# in both forms (a V or E code such as V1001, E8020 or E119) is settled by
# the code lists: defined in one list alone, it belongs to that one; defined
# in both, or in neither, it is "either".
icd_code_kinds <- function(codes, short_code = NULL) {
  short9 <- icd9_short_form(codes, short_code)
  short10 <- icd10_short_form(codes, short_code)
  in9 <- !is.na(short9)
  in10 <- !is.na(short10)
  both <- which(in9 & in10)
  if (length(both)) {
    defined9 <- icd9_is_defined_short(short9[both])
    defined10 <- icd10_is_defined_short(short10[both])
    in9[both] <- defined9 | !defined10
    in10[both] <- defined10 | !defined9
  }
  kinds <- rep(NA_character_, length(codes))
  kinds[in9] <- "9"
  kinds[in10] <- "10"
  kinds[in9 & in10] <- "either"
  kinds
}

# 9 or 10: the classification of a set of codes taken as a whole, from its
# distinct texts. It is decided only when no code belongs to the other one
# alone; codes of both, or only codes that could be either, stop with an
# error that says so. Texts that are no code count for neither; with no code
# at all the choice changes nothing and is 9. The result carries the
# attribute "counts": the number of distinct codes only ICD-9-CM can hold,
# only ICD-10 can hold, and either.
guess_icd <- function(codes, short_code = NULL) {
  codes <- unique(as.character(codes))
  codes <- codes[!is.na(codes)]
  kinds <- icd_code_kinds(codes, short_code)
  of <- function(kind) codes[which(kinds == kind)]
  only9 <- of("9")
  only10 <- of("10")
  either <- of("either")
  counts <- c(icd9 = length(only9), icd10 = length(only10), either = length(either))
  if (length(only9) && length(only10))
    abort(paste("the codes mix ICD-9-CM and ICD-10: %s only ICD-9-CM can hold (%s)",
                "and %s only ICD-10 can hold (%s); give `icd = 9` or `icd = 10`",
                "(one call per era), or the name of a column holding 9 or 10 per row",
                "as `icd`"),
          count_codes(only9), code_examples(only9),
          count_codes(only10), code_examples(only10))
  if (!length(only9) && !length(only10) && length(either))
    abort("the %s can %s ICD-9-CM or ICD-10 (%s); say which with `icd = 9` or `icd = 10`",
          count_codes(either), if (length(either) == 1L) "be" else "each be",
          code_examples(either))
  structure(if (length(only10)) 10L else 9L, counts = counts)
}

count_codes <- function(codes) {
  n <- length(codes)
  sprintf("%s distinct code%s", format(n, big.mark = ","), if (n == 1L) "" else "s")
}

code_examples <- function(codes, n = 3L) {
  shown <- paste(quote_value(codes[seq_len(min(n, length(codes)))]), collapse = ", ")
  if (length(codes) > n) paste0(shown, ", ...") else shown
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
  low <- icd10_code_number(from, "0")
  high <- icd10_code_number(to, "Z")
  if (low > high) abort("the range '%s-%s' is empty", from, to)
  cover <- function(prefixes) {
    first <- icd10_code_number(prefixes, "0")
    last <- icd10_code_number(prefixes, "Z")
    inside <- first >= low & last <= high
    partial <- !inside & last >= low & first <= high
    deeper <- if (any(partial))
      cover(paste0(rep(prefixes[partial], each = length(icd10_alphabet)), icd10_alphabet))
    c(prefixes[inside], deeper)
  }
  category_span <- 36^(icd10_width - 3L)
  numbers <- seq(floor(low / category_span), floor(high / category_span))
  categories <- vapply(numbers, function(n)
    paste(icd10_alphabet[c(n %/% 1296, n %/% 36 %% 36, n %% 36) + 1], collapse = ""), "")
  categories <- categories[grepl(paste0("^", icd10_category_pattern, "$"), categories)]
  sort(cover(categories), method = "radix")
}

# The short-form roots of the entries of one map category: codes in either
# form (or the form `short_map` says), and ranges "I20-I25" or
# "E10.0-E10.9". Any text that is no code or range (NA among them), and a
# range whose ends are in the wrong order, stop, naming the category.
icd10_entry_roots <- function(entries, short_map = NULL, arg = "map") {
  roots <- unlist(lapply(entries, function(entry) {
    short <- icd10_entry_ends(entry, short_map)[[1L]]
    if (is.null(short))
      abort("`%s` holds %s, which is no ICD-10 code or range", arg, quote_value(entry))
    if (length(short) == 1L) return(short)
    tryCatch(icd10_range_roots(short[1L], short[2L]), error = function(e)
      abort("`%s` holds %s, which is no range of codes: %s", arg, quote_value(entry), conditionMessage(e)))
  }))
  minimal_roots(as.character(roots))
}

# The ends of each ICD-10 map entry in short form, as a list: NULL for an
# entry that is no code or range. A lower-case ".x" ends a published
# category ("I21.x" is I21); an upper-case X is a character of a code
# (J09.X).
icd10_entry_ends <- function(entries, short_map = NULL) {
  if (!length(entries)) return(list())
  categories <- gsub("\\.x([ \t\r\n]*(-|$))", "\\1", entries)
  pieces <- strsplit(categories, "-", fixed = TRUE)
  short <- icd10_short_form(unlist(pieces), short_map)
  entry <- rep.int(seq_along(entries), lengths(pieces))
  # strsplit() drops an empty last end: "I21-" has one end, yet a dash.
  dashes <- nchar(gsub("[^-]", "", categories))
  readable <- lengths(pieces) == dashes + 1L & dashes <= 1L &
    !tabulate(entry[is.na(short)], length(entries))
  out <- vector("list", length(entries))
  out[readable] <- split(short, factor(entry, seq_along(entries)))[readable]
  unname(out)
}

# Sorted distinct roots without those that a shorter root already covers.
minimal_roots <- function(roots) {
  roots <- sort(unique(roots), method = "radix")
  covered <- rep(FALSE, length(roots))
  for (width in sort(unique(nchar(roots))))
    covered <- covered | (nchar(roots) > width &
                          substr(roots, 1L, width) %in% roots[nchar(roots) == width])
  roots[!covered]
}

# A user's ICD-10 map (a named list of codes and ranges, checked by
# check_map()) as a named list of short-form roots.
icd10_resolve_map <- function(map, short_map = NULL) {
  map <- check_map(map)
  resolved <- lapply(names(map), function(name)
    icd10_entry_roots(map[[name]], short_map, sprintf("map$%s", name)))
  names(resolved) <- names(map)
  resolved
}

# ---- Flags ------------------------------------------------------------------

# Which categories of `map` (a named list of short-form roots, as
# icd10_resolve_map() or the shipped maps give) each code falls in: a code
# falls in a category when its short form starts with one of its roots. A
# logical matrix length(codes) x length(map) with colnames = names(map);
# codes that are NA or no ICD-10 code flag nothing. The work is one hash
# lookup of every code per distinct root length, not a loop over codes.
icd10_code_flags <- function(codes, map, short_code = NULL) {
  icd10_short_flags(icd10_short_form(codes, short_code), map)
}

# The same for codes already in short form (NA for no code).
icd10_short_flags <- function(short, map) {
  flags <- logical(length(short) * length(map))
  dim(flags) <- c(length(short), length(map))
  dimnames(flags) <- list(NULL, names(map))
  roots <- unlist(map, use.names = FALSE)
  owner <- rep.int(seq_along(map), lengths(map))
  for (width in sort(unique(nchar(roots)))) {
    at <- nchar(roots) == width
    distinct <- unique(roots[at])
    # The categories of each distinct root: a root may stand in several.
    categories <- split(owner[at], factor(match(roots[at], distinct), seq_along(distinct)))
    hit <- match(substr(short, 1L, width), distinct)
    rows <- which(!is.na(hit))
    found <- categories[hit[rows]]
    flags[rep.int(rows, lengths(found)) +
          (unlist(found, use.names = FALSE) - 1) * length(short)] <- TRUE
  }
  flags
}

# ---- Maps of both classifications -------------------------------------------

# Which classifications hold each entry of one map category (codes and
# ranges, no NA): logical vectors `in9` and `in10`, and `reads9`, `reads10`
# for the entries that have the shape of each. An entry of one shape alone
# belongs to that classification. One of both shapes (a V or E code such as
# V10, E890 or E8020) is settled by the code lists: ICD-9-CM holds it where
# its list defines it, written with its whole major (E000: "E00" or "E08.x"
# are ICD-10 to the eye, whatever zeros ICD-9-CM would fill in), and ICD-10
# wherever ICD-9-CM does not hold it alone, that is where the ICD-10-CM list
# defines it too or ICD-9-CM does not. WHO categories missing from the
# ICD-10-CM list (E14) thus stay ICD-10.
map_entry_classes <- function(entries, short_map = NULL) {
  ends9 <- icd9_entry_ends(entries, short_map)
  ends10 <- icd10_entry_ends(entries, short_map)
  reads9 <- !vapply(ends9, is.null, NA)
  reads10 <- !vapply(ends10, is.null, NA)
  in9 <- reads9
  in10 <- reads10
  both <- which(reads9 & reads10)
  if (length(both)) {
    in9[both] <- ends_defined(ends9[both], 9L)
    in10[both] <- !in9[both] | ends_defined(ends10[both], 10L)
  }
  list(in9 = in9, in10 = in10, reads9 = reads9, reads10 = reads10)
}

# TRUE for the entries (a list of their ends in short form) that the code
# list of `icd` defines: a code of the list starts with the first end, and
# the list defines the major (the category) of the last: an entry may be a
# root above the codes of the list, and a published range may end past its
# last code (E950.0-E959.9). An ICD-9-CM end whose major's zeros were filled
# in is written as no ICD-9-CM code is.
ends_defined <- function(ends, icd) {
  known <- code_list_starts(icd)
  first <- vapply(ends, `[`, "", 1L)
  last <- vapply(ends, function(end) end[length(end)], "")
  major <- substr(last, 1L, ifelse(icd == 9L & startsWith(last, "E"), 4L, 3L))
  defined <- first %in% known$starts & major %in% known$codes
  if (icd == 9L) defined <- defined & !vapply(ends, function(end) isTRUE(attr(end, "padded")), NA)
  defined
}

# The codes of the shipped list of `icd` (9 or 10) and every start of them
# of three or more characters, built once: maps are read on every call.
code_list_cache <- new.env(parent = emptyenv())

code_list_starts <- function(icd) {
  key <- as.character(icd)
  if (is.null(code_list_cache[[key]])) {
    codes <- if (icd == 9L) shipped_data("dxcodeHierarchy")$dxcode
             else unique(shipped_data("icd10cm_codes")$code)
    starts <- unique(unlist(lapply(3:icd10_width, function(width)
      substr(codes[nchar(codes) >= width], 1L, width))))
    code_list_cache[[key]] <- list(codes = codes, starts = starts)
  }
  code_list_cache[[key]]
}

# A user's map for visits of both classifications (an icd column gives each
# row's): the entries of each category as two user maps, list(`9` = ...,
# `10` = ...), each entry in the maps of the classifications that hold it
# (map_entry_classes()). The attribute "both" names the entries that both
# hold, as "`map$<category>` '<entry>', ...". An entry neither reads stops,
# naming its category. Each of the two maps is read by resolve_map() under
# its classification.
icd_split_map <- function(map, short_map = NULL) {
  map <- check_map(map)
  classes <- lapply(map, map_entry_classes, short_map = short_map)
  for (name in names(map)) {
    neither <- !classes[[name]]$in9 & !classes[[name]]$in10
    if (any(neither))
      abort("`map$%s` holds %s, which is no ICD-9-CM or ICD-10 code or range", name,
            quote_value(map[[name]][neither][1L]))
  }
  held_by <- function(held) structure(lapply(names(map), function(name)
    map[[name]][classes[[name]][[held]]]), names = names(map))
  both <- unlist(lapply(names(map), function(name) {
    entries <- map[[name]][classes[[name]]$in9 & classes[[name]]$in10]
    if (length(entries)) sprintf("`map$%s` %s", name, shown_entries(entries))
  }))
  structure(list(`9` = held_by("in9"), `10` = held_by("in10")), both = both)
}

# Says once which entries of a split map (icd_split_map()) count under both
# classifications: with a column of versions they flag codes of either era.
report_split_map <- function(split, quiet) {
  both <- attr(split, "both")
  if (!length(both) || quiet) return(invisible())
  message(sprintf(paste("Counting under both ICD-9-CM and ICD-10 the entries whose lists both",
                        "define them: %s (an E code in decimal form is read by one: E89.0 as",
                        "ICD-10, E890.0 as ICD-9-CM; or give one call per era, or quiet = TRUE)"),
                  paste(both, collapse = "; ")))
}

# Up to five entries, quoted, and how many more there are.
shown_entries <- function(entries) {
  shown <- quote_names(entries[seq_len(min(5L, length(entries)))])
  if (length(entries) > 5L) sprintf("%s and %d more", shown, length(entries) - 5L) else shown
}
