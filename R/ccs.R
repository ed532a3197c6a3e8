# AHRQ's groupers of ICD-9-CM diagnosis codes: the single-level CCS category
# and the chronic-condition indicator, looked up in the shipped lists
# (icd9_ccs, icd9_chronic) through the native index that the GEM lookups
# use (code_index(), R/crosswalk.R).

#' AHRQ's clinical categories and chronic conditions of ICD-9-CM codes
#'
#' `ccs_category()` gives the category of AHRQ's single-level Clinical
#' Classifications Software (CCS) of each ICD-9-CM diagnosis code: its number
#' and title. `is_chronic()` gives AHRQ's Chronic Condition Indicator: `TRUE`
#' for a chronic condition. Both read the lists shipped as [icd9_ccs] and
#' [icd9_chronic].
#'
#' Codes are read in either form (each by its own: a code with a point is
#' decimal) and any case, trimmed of blanks. A code that the list does not
#' hold gives `NA`: a header (`"250"`), a code that is no ICD-9-CM code, an
#' ICD-10 code, `NA`. Every billable code of the final ICD-9-CM release has
#' a CCS category; the chronic-condition list of 2015 lacks some of them.
#'
#' @param codes A character vector or factor of ICD-9-CM codes.
#' @return `ccs_category()`: a data frame with one row per code and the
#'   columns `code` (as given), `category` (integer) and `title`.
#'   `is_chronic()`: a logical vector as long as `codes`.
#' @seealso [icd_crosswalk()] to translate ICD-10-CM codes to ICD-9-CM first.
#' @examples
#' ccs_category(c("4280", "250.00", "V30.00", "E8120", "250", "I50.9"))
#' is_chronic(c("4280", "0010", "V5861", "250"))
#' @export
ccs_category <- function(codes) {
  codes <- check_codes(codes, "codes")
  ccs <- shipped_data("icd9_ccs")
  rows <- grouper_rows(codes, "icd9_ccs")
  plain_frame(list(code = codes, category = ccs$category[rows], title = ccs$title[rows]))
}

#' @rdname ccs_category
#' @export
is_chronic <- function(codes) {
  codes <- check_codes(codes, "codes")
  shipped_data("icd9_chronic")$chronic[grouper_rows(codes, "icd9_chronic")]
}

# The rows of the shipped ICD-9-CM list `name` (a data set with a column
# `code` of short codes) of each code, NA for a code it does not hold. Each
# distinct text is read once; the list's index is built on first use.
grouper_rows <- function(codes, name) {
  index <- cached(paste("index", name), function() code_index(shipped_data(name)$code, 9L))
  texts <- unique(codes)
  at <- match(codes, texts)
  short <- icd9_short_form(texts)
  warn_unread(texts, unreadable_codes(texts, short), tabulate(at, length(texts)),
              "ICD-9-CM codes", "give NA")
  code_places(index, short, 9L)[at]
}
