# Comorbidity flags per visit.

#' Comorbidities of visits
#'
#' Flags, for every visit, each comorbidity of `map` that holds any code of
#' the visit. A map code stands for itself and all its children (see
#' [children()]), so a map may list categories such as `"250"` for all of
#' diabetes. Codes are compared in short form with padded majors: `"250.00"`,
#' `"25000"` and, for a visit given in short form, `"25000 "` are one code.
#'
#' @section Rows of the result:
#' Rows need not be sorted. By default, every run of adjacent rows with the
#' same visit identifier is one visit, and the result has one row per run, in
#' the order of the data. An identifier that comes back after another one
#' opens a further row with the same name. With `aggregate = TRUE` each
#' identifier is one visit, placed where it first appears, and the codes of
#' its later rows join it. Sorting the data by visit first, or setting
#' `aggregate = TRUE`, gives one row per identifier; the default is the faster.
#'
#' @param visits Visit data in long form, one row per visit and code: a data
#'   frame, tibble or data.table (or a named list of equal-length vectors).
#' @param map The comorbidity map: a named list with one character vector of
#'   codes per comorbidity; or the name of a map shipped with the package,
#'   such as `"charlson"` or `"elixhauser"`.
#' @param visit_name The name of the column of visit identifiers. By default
#'   the first column named like an identifier (`visit_id`, `visit`, `id`,
#'   `patient_id`, `encounter`, `admission`, or any name ending in `id`).
#'   Identifiers of any type are turned into character.
#' @param code_name The name of the column of codes, a character vector or
#'   factor. By default the first character or factor column after the visit
#'   column.
#' @param short_code `TRUE` when the visit codes are in short form, `FALSE`
#'   when they are in decimal form.
#' @param short_map `TRUE` when the codes of `map` are in short form, `FALSE`
#'   when they are in decimal form. Ignored for a shipped map.
#' @param aggregate `TRUE` to make each visit identifier one row, even when
#'   its rows are not adjacent.
#' @return A logical matrix with one row per visit and one column per
#'   comorbidity; the row names are the visit identifiers and the column names
#'   the names of `map`. Codes that are `NA`, malformed or in no comorbidity
#'   flag nothing.
#' @seealso [long_to_wide()] for the same grouping of visits.
#' @examples
#' visits <- data.frame(
#'   visit_id = c("a", "a", "b", "c", "c"),
#'   code = c("25000", "4011", "4280", "V1001", "0389")
#' )
#' map <- list(diabetes = "250", hypertension = c("401", "402", "403", "404", "405"),
#'             heart_failure = "428")
#' comorbid(visits, map)
#'
#' # Decimal codes, a map in decimal form, unsorted visits
#' visits <- data.frame(id = c(7, 8, 7), dx = c("250.01", "428.0", "401.9"))
#' comorbid(visits, map = list(diabetes = "250", chf = "428.0"), short_code = FALSE,
#'          short_map = FALSE, aggregate = TRUE)
#' @export
comorbid <- function(visits, map, visit_name = NULL, code_name = NULL, short_code = TRUE,
                     short_map = TRUE, aggregate = FALSE) {
  aggregate <- check_flag(aggregate, "aggregate")
  numbered <- numbered_visits(visits, map, visit_name, code_name, short_code, short_map)
  dx_call("dxcode_dxcodeComorbidShortCpp", numbered$visits, numbered$map, "visit", "code",
          1L, 256L, 1L, aggregate)
}

# The visit data and the map in the engine's integer numbering: the children
# of the map codes are numbered 1..K, and a visit code by its position among
# them, or 0 when it is in no comorbidity. No map entry holds 0, so such codes
# flag nothing.
numbered_visits <- function(visits, map, visit_name, code_name, short_code, short_map) {
  columns <- visit_columns(visits, visit_name, code_name)
  short_code <- check_flag(short_code, "short_code")
  short_map <- check_flag(short_map, "short_map")
  if (is.character(map) && length(map) == 1L && !is.na(map)) {
    map <- standard_map(map)
    short_map <- TRUE
  }
  map <- check_map(map)

  map_children <- lapply(map, function(codes)
    dx_call("dxcode_dxcodeChildrenCpp", short_form(codes, short_map), TRUE, FALSE))
  all_children <- unlist(map_children, use.names = FALSE)
  distinct <- unique(all_children)
  distinct <- distinct[!is.na(distinct)]
  # One hash of `distinct` for the whole map, then cut back into comorbidities.
  owner <- factor(rep.int(seq_along(map), lengths(map_children)), levels = seq_along(map))
  numbered_map <- split(match(all_children, distinct), owner)
  names(numbered_map) <- names(map)

  # Normalise each distinct visit code once, not once per row.
  codes <- columns$codes
  if (!is.factor(codes)) codes <- factor_like(codes)
  level_numbers <- match(short_form(levels(codes), short_code), distinct, nomatch = 0L)
  numbers <- level_numbers[unclass(codes)]
  if (anyNA(numbers)) numbers[is.na(numbers)] <- 0L
  list(visits = list(visit = columns$ids, code = numbers),
       map = numbered_map)
}

# Codes in short form with padded majors.
short_form <- function(codes, short_code) {
  padded <- dx_call("dxcode_dxcodeAddLeadingZeroes", codes, short_code)
  if (short_code) padded else dx_call("dxcode_dxcodeDecimalToShort", padded)
}

# A character vector as integer indices into its distinct values, the way a
# factor holds them, without sorting the levels. Real code columns repeat a
# few thousand codes: those of the first rows are matched against a small
# table, and only the rows they miss are hashed again.
factor_like <- function(x) {
  lev <- unique(x[seq_len(min(length(x), 65536L))])
  index <- match(x, lev)
  missing <- which(is.na(index))
  if (length(missing)) {
    rest <- x[missing]
    more <- unique(rest)
    index[missing] <- length(lev) + match(rest, more)
    lev <- c(lev, more)
  }
  structure(index, levels = lev)
}

check_map <- function(map) {
  if (is.character(map))
    abort("`map` must be a named list of codes or the name of a shipped map, not %s",
          describe(map))
  if (!is.list(map) ||
      (length(map) && (is.null(names(map)) || anyNA(names(map)) || !all(nzchar(names(map))))))
    abort("`map` must be a named list with one character vector of codes per comorbidity")
  if (anyDuplicated(names(map)))
    abort("`map` must have distinct names; '%s' appears twice",
          names(map)[anyDuplicated(names(map))])
  checked <- lapply(names(map), function(name) check_codes(map[[name]], sprintf("map$%s", name)))
  names(checked) <- names(map)
  checked
}
