# Code hierarchy: children of codes and membership in reference codes.

#' Children of codes
#'
#' The children of a code are the code itself and every code that extends its
#' minor by further digits: a numeric or V category has 111 (itself, 10
#' subcategories of one digit, 100 of two), a code with a one-digit minor has
#' 11, an E category 11. They are generated from the digits, so they include
#' codes that the classification does not define; `defined = TRUE` keeps only
#' the codes listed in the data set [dxcodeHierarchy] (billable codes and
#' headers).
#'
#' ICD-10-CM codes (`icd = 10`) cannot be generated: their children are the
#' codes of the list [icd10cm_codes] that start with the code (listed in the
#' fiscal year `year`, or in any year for `NULL`), whatever `defined` says.
#'
#' @inheritParams get_major
#' @inheritParams explain_code
#' @param defined `TRUE` to keep only children that are defined codes.
#' @param year For ICD-10-CM only: `NULL` for any fiscal year, or one fiscal
#'   year from 2014 to 2027, or a `Date` (read as its fiscal year).
#' @return A character vector of the children of all codes of `x` together,
#'   each in the form of its code, without duplicates, sorted by their short
#'   forms.
#' @examples
#' children("0011")
#' children("E800")
#' children("250.0")
#' children("250", defined = TRUE)
#' children("S7200", icd = 10)
#' children("U07", icd = 10, year = 2021)
#' @export
children <- function(x, short_code = NULL, defined = FALSE, icd = 9, year = NULL) {
  classification(check_lookup_icd(icd, year))$children(x, short_code, defined, year)
}

# children() for ICD-9-CM, whose children are made from the digits; `year`
# is NULL (check_lookup_icd()).
icd9_children <- function(x, short_code, defined, year = NULL) {
  x <- trim_wide_blanks(check_codes(x))
  short_code <- check_optional_flag(short_code, "short_code")
  defined <- check_flag(defined, "defined")
  x <- x[held_as_codes(x, "have no children")]
  if (is.null(short_code)) {
    decimal <- grepl(".", x, fixed = TRUE)
    if (!any(decimal) || all(decimal)) return(icd9_children(x, !any(decimal), defined))
    # Codes of both forms: each code's children in its form, in one order.
    of_short <- icd9_children(x[!decimal], TRUE, defined)
    of_decimal <- icd9_children(x[decimal], FALSE, defined)
    out <- c(of_short, of_decimal)
    short <- c(of_short, dx_call("dxcode_dxcodeDecimalToShort", of_decimal))
    keep <- !duplicated(short)
    out <- out[keep]
    return(out[order(short[keep], method = "radix")])
  }
  if (!defined)
    return(children_of(x, short_code, FALSE))
  if ("package:dxcode" %in% search())
    return(children_of(x, short_code, TRUE))
  # The library reads the defined codes from the attached package; when it is
  # only loaded (dxcode::children), filter here against the same data.
  short <- if (short_code) x else decimal_to_short(x)
  out <- children_of(short, TRUE, FALSE)
  out <- out[out %in% shipped_data("dxcodeHierarchy")$dxcode]
  if (short_code) out else short_to_decimal(out)
}

# The children that the library makes of `x`; a code whose minor it cannot
# extend (a letter where a digit must be) stops, naming the code.
children_of <- function(x, short_code, defined) {
  tryCatch(dx_call("dxcode_dxcodeChildrenCpp", x, short_code, defined), error = function(e) {
    if (!grepl("unrecognized minor character", conditionMessage(e), fixed = TRUE)) stop(e)
    fails <- function(code) inherits(tryCatch(dx_call("dxcode_dxcodeChildrenCpp", code, short_code,
                                                      FALSE), error = identity), "error")
    code <- Find(fails, unique(x))
    abort("`x` holds %s, whose minor is no digits: no children can be made of it",
          quote_value(code), arg = "x", kind = "code")
  })
}

#' Test codes against reference codes
#'
#' Tells for each code whether it is one of the reference codes or one of
#' their children (see [children()]). Codes are compared in short form with
#' padded majors, so `11`, `011` and decimal `1.1` match reference `001`.
#'
#' @inheritParams get_major
#' @param reference A character vector or factor of reference codes.
#' @param reference_short_code The form of `reference`, as `short_code` is
#'   that of `x`.
#' @return A logical vector of the length of `x`, `TRUE` or `FALSE` (never
#'   `NA`; an `NA` code gives `FALSE`).
#' @examples
#' in_reference_code(c("0011", "001", "4011", NA), reference = "001")
#' in_reference_code(c("1.1", "250.00"), reference = c("001", "250"))
#' in_reference_code("12", reference = "012", short_code = FALSE)
#' @export
in_reference_code <- function(x, reference, short_code = NULL, reference_short_code = NULL) {
  x <- trim_wide_blanks(check_codes(x))
  reference <- trim_wide_blanks(check_codes(reference, "reference"))
  short_code <- check_optional_flag(short_code, "short_code")
  reference_short_code <- check_optional_flag(reference_short_code, "reference_short_code")
  # Text that is no code matches nothing and holds nothing.
  x[!held_as_codes(x, "match nothing")] <- NA
  reference <- reference[held_as_codes(reference, "are left out of `reference`")]
  # Codes read by their own form go to the routine in short form.
  as_short <- function(codes, form) {
    if (!is.null(form)) return(list(codes, form))
    list(by_form(codes, NULL, function(codes, short)
      if (short) codes else dx_call("dxcode_dxcodeDecimalToShort", codes)), TRUE)
  }
  x <- as_short(x, short_code)
  reference <- as_short(reference, reference_short_code)
  dx_call("dxcode_dxcodeInReferenceCode", x[[1L]], reference[[1L]], x[[2L]], reference[[2L]])
}
