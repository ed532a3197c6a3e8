# The classifications codes are read in, as a table: `icd = 9` names the
# rules of ICD-9-CM (R/icd9.R), `icd = 10` those of ICD-10 (R/icd10.R). Each
# row is a list of the same functions, so that callers ask the row for a
# rule instead of testing the number. A classification's file defines the
# functions as <prefix>_<rule> (icd9_short_form()) and its row as
# <prefix>_rules() (classification_row()); the fields:
#   name              the display name ("ICD-9-CM")
#   short_form        (x, short_code) texts to short forms, NA for no code
#   is_defined_short  (short) whether the shipped list defines each short code
#   codes             () the short codes of the shipped list
#   major             (short) the major (category) of each short code
#   entry_ends        (entries, short_map) the ends of map entries in short form
#   entry_roots       (entries, short_map, arg) a category's short-form roots
#   short_flags       (short, map) flags of short codes under resolved roots
#   convert_form      (x, short_code) converts codes from the form given
#   children, explain, is_defined, is_billable   the lookups behind the
#                     exported functions of the same names
#   year_refused      why the lookups take no `year`, or NULL when they do
#   held, foreign_entry  how a map entry that only the other classification
#                     holds is told and refused (optional)
# A row needs only the rules its callers use: comorbid() with a map of one's
# own needs name, short_form, entry_roots and short_flags.
classification_table <- new.env(parent = emptyenv())

# Makes `rules` the classification numbered `number`.
add_classification <- function(number, rules) {
  assign(as.character(number), rules, envir = classification_table)
  invisible(rules)
}

# The rules that every file of a classification defines as <prefix>_<rule>.
shared_rules <- c("short_form", "is_defined_short", "codes", "major", "entry_ends",
                  "entry_roots", "short_flags", "convert_form", "children", "explain",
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

# `icd` of the functions that read single codes: a number of the table, as an
# integer.
check_icd <- function(icd) {
  numbers <- classification_numbers()
  if (!is.numeric(icd) || length(icd) != 1L || is.na(icd) || !icd %in% numbers) {
    names <- vapply(numbers, function(number) classification(number)$name, "")
    abort("`icd` must be %s, not %s",
          paste(sprintf("%d (%s)", numbers, names), collapse = " or "), describe_number(icd))
  }
  as.integer(icd)
}

# Short forms under the classification `icd`.
icd_short_form <- function(x, icd, short_code = NULL) {
  classification(icd)$short_form(x, short_code)
}

# Which of `x` are texts that a reader of short forms could not read: neither
# NA nor blank, yet no code.
unreadable_codes <- function(x, short) is.na(short) & !is_blank(x)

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
# classification `icd`.
warn_unreadable_texts <- function(texts, counts, short_code, icd) {
  if (!length(texts)) return(invisible())
  distinct <- unique(texts)
  cells <- vapply(split(counts, factor(texts, levels = distinct)), sum, 0)
  warn_unreadable(distinct, icd_short_form(distinct, icd, short_code), cells, short_code, icd)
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
# `icd`. Each category's entries are read by the classification's
# entry_roots(), which stops at an entry it cannot read, naming the category
# and the entry. An entry that the other classification alone holds
# (map_entry_classes()) stops too: "E00-E03" is no ICD-9-CM range, "V1001"
# no ICD-10 code.
resolve_map <- function(map, short_map = NULL, icd = 9) {
  icd <- check_icd(icd)
  if (is_map_name(map)) return(standard_map(map, icd))
  short_map <- check_form(short_map, "short_map")
  map <- check_map(map)
  rules <- classification(icd)
  if (!is.null(rules$foreign_entry))
    for (name in names(map)) check_map_classification(map[[name]], name, short_map, rules)
  roots <- lapply(names(map), function(name)
    rules$entry_roots(map[[name]], short_map, sprintf("map$%s", name)))
  structure(roots, names = names(map))
}

# Stops at the first entry of `map$<category>` that has ICD-10's shape, yet
# only the other classification than that of `rules` holds. Other entries
# that the classification does not read ("I2", "4280" under ICD-10) are left
# to its readers, whose messages say what is wrong with them.
check_map_classification <- function(entries, category, short_map, rules) {
  classes <- map_entry_classes(entries, short_map)
  other <- classes$reads10 & !classes[[rules$held]]
  if (!any(other)) return(invisible())
  abort(rules$foreign_entry, category, quote_value(entries[other][1L]))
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
# a list whose attribute "match" is "codes" matches its codes exactly
# (listed_code_flags()), any other list by roots.
short_code_flags <- function(short, map, icd) {
  if (identical(attr(map, "match"), "codes")) return(listed_code_flags(short, map))
  classification(icd)$short_flags(short, map)
}

# Flags of short codes under a named list of short codes, each code counting
# for a category only when it is listed there exactly: one match() of the
# codes against the distinct listed codes, whose categories then set the
# flags.
listed_code_flags <- function(short, map) {
  flags <- matrix(FALSE, length(short), length(map), dimnames = list(NULL, names(map)))
  listed <- unlist(map, use.names = FALSE)
  distinct <- unique(listed)
  categories <- split(rep.int(seq_along(map), lengths(map)),
                      factor(match(listed, distinct), seq_along(distinct)))
  hit <- match(short, distinct)
  rows <- which(!is.na(hit))
  found <- categories[hit[rows]]
  flags[cbind(rep.int(rows, lengths(found)), unlist(found, use.names = FALSE))] <- TRUE
  flags
}

# The classify step of both engines, in memory and in a database: the flags
# of distinct code texts, `counts` the cells holding each, under `maps`
# (map_reader()) of their classification `icd`, guessed from the texts as a
# whole when NULL. Warns when too many texts are unreadable. A list of the
# flag matrix (one row per text), the classification used and the texts'
# short forms in it.
classify_texts <- function(texts, counts, icd, short_code, maps, warn = TRUE) {
  used <- if (is.null(icd)) as.vector(guess_icd(texts, short_code)) else icd
  short <- icd_short_form(texts, used, short_code)
  if (warn) warn_unreadable(texts, short, counts, short_code, used)
  list(flags = short_code_flags(short, maps(used), used), icd = used, short = short)
}

