# Reshaping visit data from long to wide form.

#' Reshape visit data from long to wide form
#'
#' Turns visit data with one row per visit and code into a character matrix
#' with one row per visit, holding the visit's codes from left to right in the
#' order of the data and `NA` after its last code. Visits are grouped as in
#' [comorbid()]: by default every run of adjacent rows with the same
#' identifier is one row; with `aggregate = TRUE` each identifier is one row,
#' placed where it first appears. Codes are copied as texts, in whatever form
#' they have; factor codes become their labels, and an `NA` code becomes the
#' text `"NA"`.
#'
#' @inheritParams comorbid
#' @return A character matrix with one row per visit and as many columns as
#'   the longest visit has codes (at least one); the row names are the visit
#'   identifiers. Without rows, a matrix of 0 rows and 1 column.
#' @examples
#' visits <- data.frame(visit_id = c("a", "a", "b", "a"),
#'                      code = c("25000", "4011", "4280", "V1001"))
#' long_to_wide(visits)
#' long_to_wide(visits, aggregate = TRUE)
#' @export
long_to_wide <- function(visits, visit_name = NULL, code_name = NULL, aggregate = FALSE) {
  columns <- visit_columns(visits, visit_name, code_name)
  frame <- list(visit = columns$ids, code = as.character(columns$codes))
  aggregate <- check_flag(aggregate, "aggregate")
  dx_build(function() sprintf("%s result of long_to_wide", wide_shape(frame$visit, aggregate)),
           "dxcode_dxcodeLongToWideCpp", frame, "visit", "code", aggregate)
}
