# Looking codes up in the shipped ICD-9-CM list: descriptions, whether a code
# is defined, whether it is billable.

# The rows of dxcodeHierarchy for `x` (codes in either form), NA where a code
# is not in the list.
hierarchy_rows <- function(x, short_code) {
  x <- check_codes(x)
  short_code <- check_form(short_code, "short_code")
  match(icd9_short_form(x, short_code), shipped_data("dxcodeHierarchy")$dxcode)
}

#' Look codes up in the ICD-9-CM list
#'
#' `explain_code()` gives the description of each code, `is_defined()` tells
#' whether the classification defines it (as a billable code or as a category
#' or subcategory header), `is_billable()` whether it is a billable code. All
#' three read the list of the final CMS release (version 32), shipped as
#' [dxcodeHierarchy].
#'
#' Codes are trimmed and upper-cased first, so `" v10.01"` is `V10.01`. With
#' `short_code = NULL` each code is read by its own form: with a `.` it is
#' decimal, without one it is short. A decimal code without a point is a
#' major, which is the same in both forms, so this reading cannot misread a
#' code. `TRUE` or `FALSE` read every code in one form.
#'
#' @param x A character vector or factor of codes.
#' @param short_code `NULL` to read each code by its own form, `TRUE` when all
#'   codes are in short form, `FALSE` when all are in decimal form.
#' @param long `TRUE` for the long descriptions, `FALSE` for the short ones (at
#'   most 24 characters for a billable code). A header has one title, given
#'   for both, and titles can be longer than 24 characters.
#' @return `explain_code()`: a character vector of the length of `x`, `NA` for
#'   a code that the list does not define (and for `NA`). `is_defined()` and
#'   `is_billable()`: a logical vector of the length of `x`, `NA` for `NA`;
#'   a text that is no code is neither defined nor billable.
#' @examples
#' explain_code(c("4280", "428.0", "428", "V10.01", "E800", "0018", NA))
#' explain_code("25000", long = FALSE)
#' is_defined(c("250", "2500", "25000", "2509", "25099"))
#' is_billable(c("250", "2500", "25000", "042"))
#' @export
explain_code <- function(x, short_code = NULL, long = TRUE) {
  long <- check_flag(long, "long")
  rows <- hierarchy_rows(x, short_code)
  shipped_data("dxcodeHierarchy")[[if (long) "long_desc" else "short_desc"]][rows]
}

#' @rdname explain_code
#' @export
is_defined <- function(x, short_code = NULL) {
  known_where_given(x, !is.na(hierarchy_rows(x, short_code)))
}

#' @rdname explain_code
#' @export
is_billable <- function(x, short_code = NULL) {
  rows <- hierarchy_rows(x, short_code)
  known_where_given(x, !is.na(rows) & shipped_data("dxcodeHierarchy")$billable[rows] %in% TRUE)
}

# `answer`, with NA where the code itself is NA.
known_where_given <- function(x, answer) {
  answer[is.na(x)] <- NA
  answer
}
