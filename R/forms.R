# Code forms: short and decimal codes, their parts, majors and zero padding.

#' Convert codes between short and decimal form
#'
#' A code is written in short form without a decimal point (`25000`, `V1001`,
#' `E8001`) or in decimal form with one (`250.00`, `V10.01`, `E800.1`). The
#' major (category) of a numeric ICD-9-CM code has three characters, of a V
#' code the letter and two digits, of an E code the letter and three digits;
#' the minor follows it. Short majors are completed with zeros on the way
#' (`1` becomes `001`, `V1` becomes `V01`, `E1` becomes `E001`).
#'
#' With `icd = 10` the codes are ICD-10 or ICD-10-CM codes, whose point
#' follows the category of three characters (`E11.9` and `E119`, `S72.001A`
#' and `S72001A`); a bare category (`I21`) is the same in both forms.
#'
#' The classification is never guessed here: it is `icd`, ICD-9-CM unless
#' said otherwise, so that the answer for a code does not depend on the other
#' codes of `x`. (The other functions of single codes, such as [get_major()]
#' or [short_to_parts()], read ICD-9-CM codes only.)
#'
#' Codes are trimmed at both ends and upper-cased first (`" v1001"` is
#' `V1001`). A text that is empty, blank or no code of the form converted
#' from (such as `12345`, or a decimal code given to `short_to_decimal()`)
#' gives `NA` in both directions. The names of `x` are kept.
#'
#' @param x A character vector or factor of codes.
#' @param icd `9` (the default) for ICD-9-CM codes, `10` for ICD-10 codes.
#' @return A character vector of the length of `x`.
#' @seealso [short_to_parts()] for the major and minor of each code,
#'   [add_leading_zeroes()] to pad majors without changing the form,
#'   [is_valid_code()].
#' @examples
#' short_to_decimal(c("25000", "V1001", "E8001", "250", "1"))
#' decimal_to_short(c("250.00", "V10.01", "E800.1", "1.2"))
#' short_to_decimal(c("E119", "S72001A", "I21"), icd = 10)
#' decimal_to_short(c("E11.9", "s72.001a", "I21"), icd = 10)
#' @export
short_to_decimal <- function(x, icd = 9) {
  convert_form(x, TRUE, "short_to_decimal", icd)
}

#' @rdname short_to_decimal
#' @export
decimal_to_short <- function(x, icd = 9) {
  convert_form(x, FALSE, "decimal_to_short", icd)
}

# Converts codes read in one form, trimmed and upper-cased, NA where a text is
# no code of that form, by the rules of the classification `icd`.
convert_form <- function(x, short_code, fun, icd) {
  # Reading a long vector's texts may itself exhaust memory.
  x_codes <- allocating(codes_result(fun, x), check_codes(x))
  icd <- check_icd(icd)
  rules <- classification(icd)
  allocating(codes_result(fun, x_codes), {
    # Each distinct text is read and converted once.
    distinct <- unique(x_codes)
    out <- rules$convert_form(distinct, short_code)
    at <- match(x_codes, distinct)
    warn_unread(distinct, is.na(out) & !is_blank(distinct), tabulate(at, length(distinct)),
                sprintf("%s %s codes", if (short_code) "short" else "decimal", rules$name),
                "give NA")
    out <- out[at]
    names(out) <- names(x)
    out
  })
}

#' Split codes into major and minor, and join them again
#'
#' `short_to_parts()` and `decimal_to_parts()` split codes into their major
#' (zero-padded) and their minor. Surrounding white space is removed first.
#' A code without a minor part gets `minor_empty` as its minor. A code that
#' cannot be split gets `NA` parts. `parts_to_short()` and
#' `parts_to_decimal()` join majors and minors back into codes.
#'
#' @param x A character vector or factor of codes, in short form for
#'   `short_to_parts()` and in decimal form for `decimal_to_parts()`.
#' @param minor_empty The minor given to codes without a minor part: a single
#'   string, or `NA`.
#' @param parts A data frame or list with elements `major` and `minor` of
#'   equal length (character vectors or factors), as the splits return.
#' @return The splits return a data frame with character columns `major` and
#'   `minor`, one row per code. The joins return a character vector of codes.
#' @examples
#' parts <- short_to_parts(c("25000", "V1001", "E8001", "250"))
#' parts
#' parts_to_decimal(parts)
#' decimal_to_parts(c("250.00", "1.2", "E800.1"))
#' parts_to_short(data.frame(major = c("250", "V10"), minor = c("01", "")))
#' @export
short_to_parts <- function(x, minor_empty = "") {
  x <- trim_wide_blanks(check_codes(x))
  parts <- dx_codes("short_to_parts", "dxcode_dxcodeShortToPartsCpp", x,
                    check_minor_empty(minor_empty))
  no_parts_of_no_code(parts, x)
}

#' @rdname short_to_parts
#' @export
decimal_to_parts <- function(x, minor_empty = "") {
  x <- trim_wide_blanks(check_codes(x))
  parts <- dx_codes("decimal_to_parts", "dxcode_dxcodeDecimalToPartsCpp", x,
                    check_minor_empty(minor_empty))
  # The decimal split gives a plain list; both splits return data frames.
  parts <- structure(parts, row.names = .set_row_names(length(parts$major)), class = "data.frame")
  no_parts_of_no_code(parts, x)
}

# The parts split from `x`, NA where a text is no code of any form.
no_parts_of_no_code <- function(parts, x) {
  none <- !held_as_codes(x, "give NA parts")
  parts$major[none] <- NA
  parts$minor[none] <- NA
  parts
}

#' @rdname short_to_parts
#' @export
parts_to_short <- function(parts) {
  no_code_as_na(dx_codes("parts_to_short", "dxcode_dxcodePartsToShort", check_parts(parts)))
}

#' @rdname short_to_parts
#' @export
parts_to_decimal <- function(parts) {
  no_code_as_na(dx_codes("parts_to_decimal", "dxcode_dxcodePartsToDecimal", check_parts(parts)))
}

# `codes` with NA where a text is no code of any form, such as the join of a
# major that is no major.
no_code_as_na <- function(codes, held = held_as_codes(codes, "give NA")) {
  codes[!held] <- NA
  codes
}

#' Majors of ICD-9-CM codes
#'
#' The major (category) of each ICD-9-CM code, zero-padded: three digits for numeric
#' codes, the letter and two digits for V codes, the letter and three digits
#' for E codes. Codes that cannot be split give `NA`.
#'
#' @inheritParams short_to_decimal
#' @param short_code `NULL` to read each code by its own form (with a `.`
#'   decimal, without one short), `TRUE` when `x` holds short codes, `FALSE`
#'   when it holds decimal codes.
#' @return A character vector of the length of `x`.
#' @examples
#' get_major(c("25000", "V1001", "E8001", "1", "250.00", "E800.1"))
#' get_major("1.2", short_code = FALSE)
#' @export
get_major <- function(x, short_code = NULL) {
  x <- trim_wide_blanks(check_codes(x))
  no_code_as_na(by_form(x, check_optional_flag(short_code, "short_code"), function(codes, short)
    dx_codes("get_major", "dxcode_dxcodeGetMajor", codes, short)), held_as_codes(x, "give NA"))
}

# Applies an element-wise routine `f(codes, short_code)`: to all codes in the
# form given, or with `short_code = NULL` to the codes with a "." as decimal
# codes and to the others as short codes.
by_form <- function(x, short_code, f) {
  if (!is.null(short_code)) return(f(x, short_code))
  decimal <- grepl(".", x, fixed = TRUE)
  if (!any(decimal)) return(f(x, TRUE))
  if (all(decimal)) return(f(x, FALSE))
  out <- character(length(x))
  out[decimal] <- f(x[decimal], FALSE)
  out[!decimal] <- f(x[!decimal], TRUE)
  out
}

#' Pad the majors of codes with zeros
#'
#' Completes the major of each code with its leading zeros and keeps the
#' code's form: short `1` becomes `001`, decimal `1.2` becomes `001.2`, `V1.2`
#' becomes `V01.2` and `E1.2` becomes `E001.2`. Codes that cannot be split
#' give `NA`.
#'
#' @inheritParams get_major
#' @return A character vector of the length of `x`, in the form of `x`.
#' @examples
#' add_leading_zeroes(c("1", "0011", "V1", "E1", "1.2", "V1.2", "E1.2"))
#' add_leading_zeroes("12", short_code = FALSE)
#' @export
add_leading_zeroes <- function(x, short_code = NULL) {
  x <- trim_wide_blanks(check_codes(x))
  no_code_as_na(by_form(x, check_optional_flag(short_code, "short_code"), function(codes, short)
    dx_codes("add_leading_zeroes", "dxcode_dxcodeAddLeadingZeroes", codes, short)),
    held_as_codes(x, "give NA"))
}

check_minor_empty <- function(x) {
  if (!(is.character(x) || (is.logical(x) && is.na(x[1L]))) || length(x) != 1L)
    abort("`minor_empty` must be a single string or NA, not %s", describe(x), arg = "minor_empty")
  as.character(x)
}

check_parts <- function(parts) {
  if (!is.list(parts) || !all(c("major", "minor") %in% names(parts)))
    abort("`parts` must be a data frame or list with elements 'major' and 'minor'", arg = "parts")
  major <- check_codes(parts[["major"]], "parts$major")
  minor <- check_codes(parts[["minor"]], "parts$minor")
  if (length(major) != length(minor))
    abort("`parts$major` and `parts$minor` must have the same length, not %d and %d",
          length(major), length(minor), arg = "parts")
  list(major = major, minor = minor)
}
