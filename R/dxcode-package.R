#' @section Comorbidities of visit data:
#' * [comorbid()]: flags of any comorbidity map for each visit of long or
#'   wide visit data; identifier and code columns found or named with `id`
#'   and `code`; codes in short, decimal or mixed form; ICD-9-CM or ICD-10
#'   (`icd`: given, a column of 9 or 10 per row, or decided from the codes).
#'   `x` may also be a lazy database table (DuckDB, PostgreSQL, SQLite,
#'   Spark): the flags are computed inside the engine.
#' * [comorbid_charlson()], [comorbid_elixhauser()]: the same with the
#'   shipped maps ([charlson_map], [elixhauser_map] for ICD-9-CM,
#'   [charlson_icd10_map], [elixhauser_icd10_map] for ICD-10), optionally
#'   with `hierarchy` and `labels`.
#' * [charlson_score()], [van_walraven_score()]: scores from visit data or
#'   from existing flags (logical or 0/1), with [comorbidity_weights].
#' * [long_to_wide()]: one row per visit, its codes from left to right.
#' * [comorbidity_summary()]: a Table 1 of flags, by group, with the score's
#'   distribution; `print()` and `plot()`.
#'
#' @section Code forms:
#' * [short_to_decimal()], [decimal_to_short()]: between `25000` and
#'   `250.00`.
#' * [short_to_parts()], [decimal_to_parts()], [parts_to_short()],
#'   [parts_to_decimal()]: majors and minors.
#' * [get_major()], [add_leading_zeroes()]: majors, zero padding.
#' * [is_v_code()], [is_e_code()], [is_n_code()]: kinds of codes.
#' * [is_valid_code()]: whether texts are codes of ICD-9-CM or ICD-10 in
#'   their form. The conversions take `icd = 10` for ICD-10(-CM) codes.
#'
#' @section Looking codes up:
#' * [explain_code()]: the description of each code, a header's title for a
#'   header.
#' * [is_defined()], [is_billable()]: whether the classification defines a
#'   code, and whether it is billable; for ICD-10-CM (`icd = 10`) in a
#'   fiscal year (`year`).
#'
#' @section Hierarchy:
#' * [children()]: a code and the codes below it, all or only those defined
#'   in [dxcodeHierarchy]; for ICD-10-CM, the listed codes of [icd10cm_codes].
#' * [in_reference_code()]: whether codes fall under reference codes.
#'
#' @section Data, examples and settings:
#' * [dxcodeHierarchy]: the ICD-9-CM codes with their titles.
#' * [icd10cm_codes]: the ICD-10-CM codes of FY2014 to FY2027, with the
#'   years each was listed and billable.
#' * [example_visits()]: simulated visit data; [random_short_codes()]:
#'   code-like texts.
#' * [omp_info()]: the threads available to [comorbid()].
#'
#' @keywords internal
#' @useDynLib dxcode
#' @importFrom Rcpp evalCpp
"_PACKAGE"

# Calls a routine of the native library by its exported name. Its errors are
# raised without the call, as abort() raises them: the user called no dx_call().
dx_call <- function(routine, ...) {
  tryCatch(.Call(routine, ..., PACKAGE = "dxcode"), error = function(e) {
    e$call <- NULL
    stop(e)
  })
}

.onLoad <- function(libname, pkgname) {
  # Offer the library's guarded routines to other packages' native code.
  .Call("dxcode_RcppExport_registerCCallable", PACKAGE = "dxcode")
  add_shipped_classifications()
  add_shipped_methods()
  add_hcc_methods()
  invisible()
}

# The pronoun and the assignment of dplyr's data masking, written in the
# database path's queries; dplyr (with dbplyr) is there whenever they run.
utils::globalVariables(c(".data", ":=", ".segment", ".disabled"))
