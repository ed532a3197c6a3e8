# Code kinds: V codes, E codes and numeric codes.

code_kind_test <- function(x, lead, negate) {
  x <- trim_wide_blanks(check_codes(x))
  out <- dx_call("dxcode_dxcodeIsA", x, lead, negate)
  out[is.na(x)] <- NA
  out
}

#' Classify ICD-9-CM codes as V, E or numeric codes
#'
#' The kind of a code is read from its first character after any leading
#' spaces: `V` or `v` makes a V code (supplementary classification), `E` or
#' `e` an E code (external causes), anything else a numeric code.
#'
#' @param x A character vector or factor of codes, in short or decimal form.
#' @return A logical vector of the length of `x`; `NA` where `x` is `NA`.
#' @examples
#' codes <- c("V10.01", " E800", "250.00", "4011")
#' is_v_code(codes)
#' is_e_code(codes)
#' is_n_code(codes)
#' @export
is_v_code <- function(x) code_kind_test(x, "Vv", FALSE)

#' @rdname is_v_code
#' @export
is_e_code <- function(x) code_kind_test(x, "Ee", FALSE)

#' @rdname is_v_code
#' @export
is_n_code <- function(x) code_kind_test(x, "VvEe", TRUE)
