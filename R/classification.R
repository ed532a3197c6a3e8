# Codes under a classification, and the classify step of both engines:
#   * the table of classifications: `icd = 9` names the rules of ICD-9-CM,
#     `icd = 10` those of ICD-10; each row is a list of the same functions,
#     so that callers ask the row for a rule instead of testing the number;
#   * reading texts under one (check_icd(), icd_short_form(), the warning
#     about unreadable codes, is_valid_code());
#   * maps read under one (resolve_map()), with the helpers of map entries
#     that R/icd9.R and R/icd10.R share (their ends, ranges split, stops at
#     an entry);
#   * flags of short codes, by roots (prefix_flags()) or by exact codes
#     (listed_code_flags()), and classify_texts(), which both the pass and
#     the database path call with the distinct code texts.
# A row defines its rules as <prefix>_<rule> (icd9_short_form(); the
# lookups children, explain, is_defined and is_billable are in R/hierarchy.R,
# R/lookup.R and R/icd10cm.R) and is made by <prefix>_rules()
# (classification_row()) in R/icd9.R and R/icd10.R. The fields:
#   name              the display name ("ICD-9-CM")
#   short_form        (x, short_code) texts to short forms, NA for no code
#   is_defined_short  (short) whether the shipped list defines each short code
#   codes             () the short codes of the shipped list
#   major             (short) the major (category) of each short code
#   entry_ends        (entries, short_map) the ends of map entries in short form
#   map_roots         (map, short_map, args) the short-form roots of each
#                     category of a map, all entries read together
#   short_flags       (short, map) flags of short codes under resolved roots
#   convert_form      (x, short_code) converts codes from the form given
#   children, explain, is_defined, is_billable   the lookups behind the
#                     exported functions of the same names
#   year_refused      why the lookups take no `year`, or NULL when they do
#   held, foreign_entry, unmistakable  how a map entry that only the other
#                     classification holds is told and refused (optional);
#                     `unmistakable` matches entries that never are such
#   index_key         (short) short codes as keys of the native code index
#                     (src/icd10cm.cpp), which holds codes of ICD-10's shape
# A row needs only the rules its callers use: comorbid() with a map of one's
# own needs name, short_form, map_roots and short_flags.
classification_table <- new.env(parent = emptyenv())

# Makes `rules` the classification numbered `number`.
add_classification <- function(number, rules) {
  assign(as.character(number), rules, envir = classification_table)
  invisible(rules)
}

# The rules that every file of a classification defines as <prefix>_<rule>.
shared_rules <- c("short_form", "is_defined_short", "codes", "major", "entry_ends",
                  "map_roots", "short_flags", "convert_form", "children", "explain",
                  "is_defined", "is_billable")

# The row of a classification whose file defines the shared rules under
# `prefix` ("icd9" gives icd9_short_form(), ...), with its other fields.
classification_row <- function(prefix, ...) {
  rules <- mget(paste0(prefix, "_", shared_rules), envir = environment(classification_row))
  c(structure(rules, names = shared_rules), list(...))
}

# The rows of the shipped classifications, filled in when the package loads
# (each file of rules is then complete).
add_shipped_classifications <- function() {
  add_classification(9L, icd9_rules())
  add_classification(10L, icd10_rules())
}

# The rules of the classification `icd`, a number check_icd() accepted.
classification <- function(icd) get(as.character(icd), envir = classification_table)

# The numbers of the classifications, in increasing order.
classification_numbers <- function() sort(as.integer(ls(classification_table)))

# `icd` of the functions that read single codes (or another argument `arg`
# that names a classification): a number of the table, as an integer.
check_icd <- function(icd, arg = "icd") {
  numbers <- classification_numbers()
  if (!is.numeric(icd) || length(icd) != 1L || is.na(icd) || !icd %in% numbers) {
    names <- vapply(numbers, function(number) classification(number)$name, "")
    abort("`%s` must be %s, not %s", arg,
          paste(sprintf("%d (%s)", numbers, names), collapse = " or "), describe_number(icd),
          arg = arg)
  }
  as.integer(icd)
}

# Short forms under the classification `icd`.
icd_short_form <- function(x, icd, short_code = NULL) {
  classification(icd)$short_form(x, short_code)
}

# Which of `x` are texts that a reader of short forms could not read: neither
# NA nor blank, yet no code.
unreadable_codes <- function(x, short) {
  # Only the texts that read as no code can be blank: the rest are not trimmed.
  unread <- is.na(short)
  unread[unread] <- !is_blank(x[unread])
  unread
}

# Warns once when more than 5% of the non-missing codes (cells, counted by
# `counts`) cannot be read in the form used.
warn_unreadable <- function(texts, short, counts, short_code, icd = 9L) {
  kind <- classification(icd)$name
  form <- if (is.null(short_code)) sprintf("%s codes", kind)
          else if (short_code) sprintf("short %s codes (short_code = TRUE)", kind)
          else sprintf("decimal %s codes (short_code = FALSE)", kind)
  warn_unread(texts, unreadable_codes(texts, short), counts, form, "flag nothing")
}

# The warning of warn_unreadable() for texts read in several passes (a text
# may come back in several, `counts` its cells in each), under the
# classification `icd`. `short`, when given, holds the short forms of
# `texts` as icd_short_form() reads them: a text is unreadable only where its
# short form is NA, so without one there is nothing to look at, and with
# some the texts need not be read again.
warn_unreadable_texts <- function(texts, counts, short_code, icd, short = NULL) {
  if (!length(texts) || (!is.null(short) && !anyNA(short))) return(invisible())
  distinct <- unique(texts)
  short <- if (is.null(short)) icd_short_form(distinct, icd, short_code)
           else if (length(distinct) == length(texts)) short
           else short[match(distinct, texts)]
  # Nothing unreadable, the common case, warns of nothing: no need to count.
  if (!any(unreadable_codes(distinct, short))) return(invisible())
  cells <- if (length(distinct) == length(texts)) as.numeric(counts)
           else vapply(split(counts, factor(texts, levels = distinct)), sum, 0)
  warn_unreadable(distinct, short, cells, short_code, icd)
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

# ---- Maps read under one classification -------------------------------------

# A user's map or a shipped map's name as a named list of distinct short-form
# roots, each standing for itself and its children, under the classification
# `icd`. All entries of all categories are read together by the
# classification's map_roots(), which stops at the first entry it cannot
# read, naming the category and the entry. An entry that the other
# classification alone holds (map_entry_classes()) stops first: "E00-E03" is
# no ICD-9-CM range, "V1001" no ICD-10 code.
resolve_map <- function(map, short_map = NULL, icd = 9) {
  icd <- check_icd(icd)
  if (is_map_name(map)) return(shipped_map(map, icd))
  short_map <- check_optional_flag(short_map, "short_map")
  map <- check_map(map)
  rules <- classification(icd)
  if (!is.null(rules$foreign_entry)) check_map_classification(map, short_map, rules)
  structure(rules$map_roots(map, short_map, sprintf("map$%s", names(map))), names = names(map))
}

# Stops at the first entry of `map` that has ICD-10's shape, yet only the
# other classification than the one of `rules` holds. Other entries that the
# classification does not read ("I2", "4280" under ICD-10) are left to its
# reader, whose messages say what is wrong with them. Only the entries that
# the classification's pattern `unmistakable` does not match (its first
# character) can be held by the other alone: the others, nearly all entries
# of a map, are not read here.
check_map_classification <- function(map, short_map, rules) {
  flat <- flat_map(map)
  maybe <- which(!grepl(rules$unmistakable, flat$entries, useBytes = TRUE))
  if (!length(maybe)) return(invisible())
  classes <- map_entry_classes(flat$entries[maybe], short_map)
  other <- maybe[classes$reads10 & !classes[[rules$held]]]
  if (length(other))
    abort(rules$foreign_entry, names(map)[flat$category[other[1L]]],
          quote_value(flat$entries[other[1L]]), arg = "map", kind = "method")
}

# The entries of all categories of a map (check_map()) in one vector, and
# the category (its number) of each.
flat_map <- function(map) {
  list(entries = as.character(unlist(map, use.names = FALSE)),
       category = rep.int(seq_along(map), lengths(map)))
}

# Stops at the first entry of a flat map (flat_map()) whose `why` is not NA:
# "`map$chf` holds 'foo', which is <why>", `args` naming each category.
stop_at_entry <- function(flat, why, args) {
  bad <- which(!is.na(why))
  if (!length(bad)) return(invisible())
  bad <- bad[1L]
  abort("`%s` holds %s, which is %s", args[flat$category[bad]], quote_value(flat$entries[bad]),
        why[bad], arg = "map", kind = "method")
}

# One number per pair of a category (its number) and a root, for telling
# pairs apart: roots are numbered by their place in `distinct` (NA for a
# root not among them).
category_keys <- function(category, roots, distinct) {
  category * (length(distinct) + 1) + match(roots, distinct)
}

# The order of roots by category, then by bytes: radix orders of one key
# are stable, and much faster than one order of two keys.
by_category_order <- function(category, roots) {
  by_root <- order(roots, method = "radix")
  by_root[order(category[by_root], method = "radix")]
}

# The roots of each of `n` categories, `category` giving the number of the
# category of each root, in their order: an unnamed list of `n` vectors.
roots_by_category <- function(roots, category, n) {
  unname(split(roots, factor(category, seq_len(n))))
}

# The texts of the ends of map entries: a two-column matrix, one row per
# entry. A text without a dash is one end (the second NA); one with a dash
# is split by the pattern `split` and is two ends where it splits into two
# pieces (and, with `one_dash`, holds one dash alone); any other text has no
# ends (both NA).
split_entry_ends <- function(texts, split, fixed, one_dash = FALSE) {
  ends <- matrix(NA_character_, length(texts), 2L)
  dashed <- grepl("-", texts, fixed = TRUE)
  ends[!dashed, 1L] <- texts[!dashed]
  dashed <- which(dashed)
  pieces <- strsplit(texts[dashed], split, fixed = fixed)
  two <- lengths(pieces) == 2L
  if (one_dash)
    two <- two & nchar(texts[dashed]) - nchar(gsub("-", "", texts[dashed], fixed = TRUE)) == 1L
  pieces <- as.character(unlist(pieces[two], use.names = FALSE))
  ends[dashed[two], ] <- matrix(pieces, ncol = 2L, byrow = TRUE)
  ends
}

# The ends of map entries (as read_entry_ends() gives them) where those at
# `single` are each a single code whose short form `from` holds (for all
# entries; the others' are replaced), the others read by `read_rest`.
single_entry_ends <- function(entries, single, from, read_rest) {
  out <- list(from = from, to = rep(NA_character_, length(entries)),
              padded = logical(length(entries)))
  if (all(single)) return(out)
  rest <- read_rest(entries[!single])
  for (end in names(out)) out[[end]][!single] <- rest[[end]]
  out
}

# The ends of map entries in short form, from the texts of their ends
# (split_entry_ends()) read by `read`: `from` and `to` (NA for a single
# code), both NA for an entry whose text or one of whose ends is no code.
read_entry_ends <- function(ends, read) {
  n <- nrow(ends)
  short <- c(ends)
  given <- which(!is.na(short))
  short[given] <- read(short[given])
  from <- short[seq_len(n)]
  to <- short[n + seq_len(n)]
  unread <- is.na(from) | (!is.na(ends[, 2L]) & is.na(to))
  from[unread] <- NA
  to[unread] <- NA
  list(from = from, to = to)
}

# Flags of codes under a map resolved for the classification `icd` (see
# resolve_map()): a logical matrix with one row per code and one column per
# category. Codes are raw texts in either form, read as icd_short_form()
# reads them.
code_flags <- function(codes, map, short_code = NULL, icd = 9) {
  icd <- check_icd(icd)
  short_code_flags(icd_short_form(as.character(codes), icd, short_code), map, icd)
}

# Flags of codes in short form (NA for no code) of the classification `icd`:
# a list of a method of exact codes, which method_list() marks with the
# attribute "match" = "codes" from the method's field `match`, matches its
# codes exactly (listed_code_flags()), any other list by roots.
short_code_flags <- function(short, map, icd) {
  if (identical(attr(map, "match"), "codes")) return(listed_code_flags(short, map))
  classification(icd)$short_flags(short, map)
}

# Flags of short codes (NA for no code) under a named list of short-form
# roots: a code falls in a category when one of its roots starts it (a code
# shorter than a width stays whole under substr(), so it matches no root of
# that width). One match() of the codes' starts per width of root; the
# categories of each distinct root are a run of the pairs (root, category)
# ordered by root, so the flags are set by index, without a list per root.
prefix_flags <- function(short, map) {
  flags <- logical(length(short) * length(map))
  dim(flags) <- c(length(short), length(map))
  dimnames(flags) <- list(NULL, names(map))
  roots <- unlist(map, use.names = FALSE)
  distinct <- unique(roots)
  root <- match(roots, distinct)
  owner <- rep.int(seq_along(map), lengths(map))[order(root, method = "radix")]
  count <- tabulate(root, length(distinct))
  before <- cumsum(count) - count
  widths <- nchar(distinct, type = "bytes")
  # Only codes that start as some root does can fall under one: their starts
  # of the narrowest width are read once, the wider starts of those alone.
  narrowest <- min(widths, .Machine$integer.max)
  start <- substr(short, 1L, narrowest)
  candidates <- which(start %in% substr(distinct, 1L, narrowest))
  for (width in unique(widths)) {
    of_width <- which(widths == width)
    starts <- if (width == narrowest) start[candidates] else substr(short[candidates], 1L, width)
    hit <- of_width[match(starts, distinct[of_width])]
    rows <- candidates[!is.na(hit)]
    hit <- hit[!is.na(hit)]
    n <- count[hit]
    pairs <- rep.int(before[hit], n) + sequence(n)
    flags[rep.int(rows, n) + (owner[pairs] - 1) * length(short)] <- TRUE
  }
  flags
}

# Flags of short codes under a named list of short codes, each code counting
# for a category only when it is listed there exactly: one match() of the
# codes against the distinct listed codes, whose categories then set the
# flags. A map read on every call may carry its listed codes, made once, in
# attribute "listed".
listed_code_flags <- function(short, map) {
  flags <- matrix(FALSE, length(short), length(map), dimnames = list(NULL, names(map)))
  listed <- attr(map, "listed") %||% listed_codes(map)
  hit <- match(short, listed$distinct)
  rows <- which(!is.na(hit))
  n <- listed$count[hit[rows]]
  at <- rep.int(listed$before[hit[rows]], n) + sequence(n)
  flags[rep.int(rows, n) + (listed$category[at] - 1) * length(short)] <- TRUE
  flags
}

# The distinct codes of a map of exact codes and the categories of each: a
# run of `category` (the categories' numbers) per distinct code, `count`
# long, after `before` others.
listed_codes <- function(map) {
  listed <- unlist(map, use.names = FALSE)
  distinct <- unique(listed)
  code <- match(listed, distinct)
  count <- tabulate(code, length(distinct))
  list(distinct = distinct,
       category = rep.int(seq_along(map), lengths(map))[order(code, method = "radix")],
       count = count, before = cumsum(count) - count)
}

# The classify step of both engines, in memory and in a database: the flags
# of distinct code texts, `counts` the cells holding each, under `maps`
# (map_reader()) of their classification `icd`, guessed from the texts as a
# whole when NULL. Warns when too many texts are unreadable. A list of the
# flag matrix (one row per text), the classification used and the texts'
# short forms in it.
classify_texts <- function(texts, counts, icd, short_code, maps, warn = TRUE) {
  # The guess reads the texts under both classifications: their short forms
  # under the one it chooses come with it (not for a method of one
  # classification, whose guess is that one).
  guess <- if (is.null(icd)) guess_icd(texts, short_code, distinct = TRUE,
                                       within = attr(maps, "classifications"),
                                       method = attr(maps, "method"))
  used <- if (is.null(icd)) as.vector(guess) else icd
  short <- if (!is.null(icd) || is.null(attr(guess, "short"))) icd_short_form(texts, used, short_code)
           else attr(guess, "short")
  if (warn) warn_unreadable(texts, short, counts, short_code, used)
  list(flags = short_code_flags(short, maps(used), used), icd = used, short = short)
}

