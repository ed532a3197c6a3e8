# Looking codes up in the shipped lists: descriptions, whether a code is
# defined, whether it is billable. ICD-10-CM codes go to R/icd10cm.R.

# The rows of dxcodeHierarchy for `x` (codes in either form), NA where a code
# is not in the list.
hierarchy_rows <- function(x, short_code) {
  x <- check_codes(x)
  short_code <- check_optional_flag(short_code, "short_code")
  match(icd9_short_form(x, short_code), shipped_data("dxcodeHierarchy")$dxcode)
}

#' Look codes up in the ICD-9-CM or ICD-10-CM list
#'
#' `explain_code()` gives the description of each code, `is_defined()` tells
#' whether the classification defines it (as a billable code or as a category
#' or subcategory header), `is_billable()` whether it is a billable code. For
#' ICD-9-CM (`icd = 9`) all three read the list of the final CMS release
#' (version 32), shipped as [dxcodeHierarchy]; for ICD-10-CM (`icd = 10`) the
#' lists of the CMS releases of fiscal years 2014 to 2027, shipped as
#' [icd10cm_codes].
#'
#' The ICD-10-CM list changes every fiscal year, which starts on October 1:
#' `year` picks one (a `Date` is read as the fiscal year it falls in, so
#' `as.Date("2015-10-01")` is FY2016), or `NULL` asks whether a code was
#' defined or billable in any year. `explain_code()` gives a code's latest
#' description, and `NA` in a year that does not list it. An ICD-10-CM code
#' has one description, given for `long = TRUE` and `FALSE` alike.
#'
#' Codes are trimmed and upper-cased first, so `" v10.01"` is `V10.01`. With
#' `short_code = NULL` each code is read by its own form: with a `.` it is
#' decimal, without one it is short. A decimal code without a point is a
#' major, which is the same in both forms, so this reading cannot misread a
#' code. `TRUE` or `FALSE` read every code in one form. An ICD-10-CM code
#' in decimal form has its point after the third character (`E11.65`).
#'
#' @param x A character vector or factor of codes.
#' @param short_code `NULL` to read each code by its own form, `TRUE` when all
#'   codes are in short form, `FALSE` when all are in decimal form.
#' @param long `TRUE` for the long descriptions, `FALSE` for the short ones (at
#'   most 24 characters for a billable code). A header has one title, given
#'   for both, and titles can be longer than 24 characters.
#' @param icd `9` for ICD-9-CM codes, `10` for ICD-10-CM codes.
#' @param year For ICD-10-CM only: `NULL` for any fiscal year, or a fiscal
#'   year from 2014 to 2027, or a `Date`; either one for all codes or one per
#'   code (where an `NA` year gives `NA`). A year outside 2014 to 2027 is an
#'   error.
#' @return `explain_code()`: a character vector of the length of `x`, `NA` for
#'   a code that the list does not define (and for `NA`). `is_defined()` and
#'   `is_billable()`: a logical vector of the length of `x`, `NA` for `NA`;
#'   a text that is no code is neither defined nor billable.
#' @examples
#' explain_code(c("4280", "428.0", "428", "V10.01", "E800", "0018", NA))
#' explain_code("25000", long = FALSE)
#' is_defined(c("250", "2500", "25000", "2509", "25099"))
#' is_billable(c("250", "2500", "25000", "042"))
#' explain_code(c("I50.9", "e1165", "U07.1"), icd = 10)
#' is_billable(c("E11.65", "E11.6", "U07.1"), icd = 10, year = 2016)
#' is_billable(c("U07.1", "U07.1"), icd = 10, year = as.Date(c("2020-09-30", "2020-10-01")))
#' @export
explain_code <- function(x, short_code = NULL, long = TRUE, icd = 9, year = NULL) {
  long <- check_flag(long, "long")
  classification(check_lookup_icd(icd, year))$explain(x, short_code, long, year)
}

#' @rdname explain_code
#' @export
is_defined <- function(x, short_code = NULL, icd = 9, year = NULL) {
  classification(check_lookup_icd(icd, year))$is_defined(x, short_code, year)
}

#' @rdname explain_code
#' @export
is_billable <- function(x, short_code = NULL, icd = 9, year = NULL) {
  classification(check_lookup_icd(icd, year))$is_billable(x, short_code, year)
}

# The lookups of ICD-9-CM codes in dxcodeHierarchy; `year` is NULL
# (check_lookup_icd()).
icd9_explain <- function(x, short_code, long, year = NULL) {
  rows <- hierarchy_rows(x, short_code)
  shipped_data("dxcodeHierarchy")[[if (long) "long_desc" else "short_desc"]][rows]
}

icd9_is_defined <- function(x, short_code, year = NULL) {
  known_where_given(x, !is.na(hierarchy_rows(x, short_code)))
}

icd9_is_billable <- function(x, short_code, year = NULL) {
  rows <- hierarchy_rows(x, short_code)
  known_where_given(x, !is.na(rows) & shipped_data("dxcodeHierarchy")$billable[rows] %in% TRUE)
}

# `answer`, with NA where the code itself is NA.
known_where_given <- function(x, answer) {
  answer[is.na(x)] <- NA
  answer
}
