# The Hospital Frailty Risk Score (Gilbert et al., Lancet 2018): a method of
# ICD-10 only, whose flags are its 109 three-character categories, each an
# entry standing for itself and every code below it.

# The row of the method table. Its points are not a scheme of
# comorbidity_weights (they have decimals): they are the attribute "points"
# of its map, which hfrs_tenths() reads for the score step flag_scores().
hfrs_method <- function(name = "hfrs") {
  row <- data_set_method_row(name)
  # comorbidity_score() sums the points in tenths, then gives them in points.
  row$weights <- function(score) hfrs_tenths()
  row$score_scale <- method_fact(name)$score_scale
  row
}

# The points of the categories, in tenths: every published point has one
# decimal, so that sums in tenths are exact and a score of exactly 5 or 15
# falls in the group the paper gives it.
hfrs_tenths <- function() {
  points <- attr(shipped_data("hfrs_icd10_map"), "points")
  structure(as.integer(round(10 * points)), names = names(points))
}

#' Hospital Frailty Risk Score
#'
#' `hfrs_score()` computes the Hospital Frailty Risk Score of Gilbert et al.
#' (2018) of each visit from its ICD-10 codes: the sum of the points of the
#' categories of [hfrs_icd10_map] present among the visit's codes, each
#' category counting once however many of its codes the visit has.
#' `hfrs_risk()` gives the risk group of scores: low (below 5), intermediate
#' (5 to 15) and high (above 15).
#'
#' A code counts for the category of its first three characters, after the
#' trimming, case folding and reading of either form that [comorbid()] does:
#' `"F05.0"`, `"f050"` and `"F05"` all count for `F05`. Categories that
#' ICD-10-CM lacks (`F00`, `U80`, of WHO ICD-10) count where the data hold
#' them. The flags themselves are `comorbid(x, "hfrs")`, one column per
#' category, named by the category.
#'
#' The score reads ICD-10 codes only: codes that only ICD-9-CM holds, `icd =
#' 9`, or rows of 9 in a column of classifications stop with an error.
#' Present-on-admission indicators do not apply: every category counts
#' wherever it is coded, and a `poa` argument is ignored with a warning.
#'
#' The paper scores people aged 75 or older from the codes of the current
#' admission and of the admissions of the previous two years: that is
#' [comorbid_history()] with `lookback = 730`, which gives each admission the
#' categories coded at it or at an admission of the same person within the
#' 730 days before, and the score `hfrs` of those (see the examples). With
#' `age`, visits under 75 get `NA`, and so do visits without a known age; a
#' message says how many. The age of a visit is the largest known age of
#' its rows (as for [comorbidity_score()]); when its rows hold different
#' ages, a warning says how many visits do. Without `age` every visit is
#' scored.
#'
#' @inheritParams charlson_score
#' @param x Visit data (as for [comorbid()]) holding ICD-10 codes, or the
#'   flags of `comorbid(x, "hfrs")` (a matrix, or a data frame with the
#'   identifier column). A lazy database table of visits gives a lazy table of
#'   scores (see [comorbid_database]).
#' @param age The name of a column of `x` holding each row's age in years, or
#'   `NULL` to score every visit; a visit's age is the largest known age of
#'   its rows. Not for database tables.
#' @param as_data_frame If `TRUE`, return a data frame of the identifier, the
#'   score `hfrs` and the risk group `hfrs_risk`, of the kind of `x` (a
#'   tibble, a data.table or a data.frame).
#' @param score A numeric vector of scores.
#' @return `hfrs_score()`: a named numeric vector with one score per visit,
#'   named by the identifiers; or, with `as_data_frame = TRUE`, a data frame
#'   of the identifier, the score `hfrs` and the risk group `hfrs_risk`.
#'   `hfrs_risk()`: an ordered factor with the levels `low`, `intermediate`
#'   and `high`, `NA` where the score is `NA`.
#' @references Gilbert T, Neuburger J, Kraindler J, et al. Development and
#'   validation of a Hospital Frailty Risk Score focusing on older people in
#'   acute care settings using electronic hospital records: an observational
#'   study. Lancet 2018;391:1775-82.
#' @seealso [hfrs_icd10_map], [comorbid()]
#' @examples
#' visits <- data.frame(visit_id = c("a", "a", "a", "b", "c"),
#'                      code = c("F05.0", "F05.1", "W19.XXXA", "I10", "G81.9"),
#'                      age = c(82, 82, 82, 79, 70))
#' hfrs_score(visits, quiet = TRUE)
#' hfrs_score(visits, age = "age", as_data_frame = TRUE, quiet = TRUE)
#' hfrs_risk(c(4.9, 5, 15, 15.1))
#'
#' # The paper's two-year lookback over a person's admissions
#' admissions <- data.frame(
#'   patient = c(1, 1, 1), admitted = as.Date(c("2020-01-10", "2021-06-01", "2023-03-01")),
#'   code = c("F05.0", "W19.XXXA", "R26.89"))
#' history <- comorbid_history(admissions, "hfrs", id = "patient", order = "admitted",
#'                             lookback = 730, code = "code", quiet = TRUE)
#' history[, c("patient", "admitted", "F05", "W19", "R26", "hfrs")]
#' hfrs_risk(history$hfrs)
#' @export
hfrs_score <- function(x, ..., age = NULL, as_data_frame = FALSE) {
  args <- without_poa(forwarded_args(list(...), "hfrs_score", own = score_own))
  as_data_frame <- check_flag(as_data_frame, "as_data_frame")
  if (!is.null(age)) check_string(age, "age")
  engine_of(x)$hfrs(x, args, age, as_data_frame)
}

# hfrs_score() of visit data or flags in memory, with the arguments it has
# checked. Visit data is scored from the pass's (visit, category) pairs, so
# that no column of the 109 categories is built; the risk group only for
# the data frame, which holds it.
hfrs_memory <- function(x, args, age, as_data_frame) {
  if (!is.null(age)) ages <- check_age_column(x, age)
  found <- score_flags(x, "hfrs", args, pairs = TRUE)
  row <- method("hfrs")
  score <- if (is.null(found$pairs)) flag_scores(found$flags, row, "hfrs")$hfrs
           else pairs_score(found$pairs, row, "hfrs", length(found$ids[[1L]]))
  if (!is.null(age)) {
    if (found$from_visits) {
      ids <- row_ids(x, names(found$ids))
      groups <- visit_groups(ids, args$aggregate %||% TRUE)$group
      ages <- visit_ages(ages, groups, length(score), names(found$ids), age)
    }
    score <- drop_young(score, ages, age)
  }
  columns <- list(hfrs = score)
  if (as_data_frame) columns$hfrs_risk <- hfrs_risk(score)
  memory_result(x, found$ids, columns, as_data_frame)
}

# The score column `score` of the method `row`, which has no hierarchy, for
# `n` visits from its flags as pairs (comorbid_pass()): each condition's
# visits are its slice of the pairs.
pairs_score <- function(pairs, row, score, n) {
  scaled_score(weighted_hits(pairs_by_condition(pairs), method_weights(row, score), n), row)
}

#' @rdname hfrs_score
#' @export
hfrs_risk <- function(score) {
  if (!is.numeric(score)) abort("`score` must be numeric, not %s", describe(score), arg = "score")
  # Level 1 below 5, 2 from 5 to 15, 3 above; NA stays NA.
  group <- 1L + (score >= 5) + (score > 15)
  structure(as.integer(group), levels = c("low", "intermediate", "high"),
            class = c("ordered", "factor"))
}

# The arguments of comorbid() for the frailty score, whose categories count
# wherever they are coded: `poa`, which does not apply, goes with a warning.
without_poa <- function(args) {
  if (!"poa" %in% names(args)) return(args)
  warn_poa_not_applying(method("hfrs"))
  args[names(args) != "poa"]
}

# The ages of the column `age` of `x`, which must be numbers.
check_age_column <- function(x, age) {
  if (!is.data.frame(x)) abort("`age` needs `x` to be a data frame with the column '%s'", age,
                               arg = "age", kind = "column")
  check_column(x, age, "age")
  ages <- x[[age]]
  if (!is.numeric(ages) || is.object(ages))
    abort("`x$%s` must hold ages in years as numbers, not %s", age, describe(ages),
          arg = "age", kind = "column")
  as.numeric(ages)
}

# The scores with NA for visits under 75 or of unknown age, said in one
# message.
drop_young <- function(score, ages, age) {
  young <- !is.na(ages) & ages < 75
  unknown <- is.na(ages)
  if (any(young | unknown)) {
    why <- c(if (any(young)) sprintf("%s under 75", format_count(sum(young))),
             if (any(unknown)) sprintf("%s without an age", format_count(sum(unknown))))
    message(sprintf("%s of %s visits get an NA score (%s in `x$%s`): the score is meant for people aged 75 or older",
                    format_count(sum(young | unknown)), format_count(length(score)),
                    paste(why, collapse = " and "), age))
  }
  score[young | unknown] <- NA_real_
  score
}

# hfrs_score() of a lazy table: the score summed in the database.
hfrs_db <- function(x, args, age, as_data_frame) {
  if (!is.null(age)) abort("`age` is not offered for a database table; filter the rows by age first",
                           arg = "age", kind = "database")
  comorbidity_score_db(x, "hfrs", hfrs_tenths(), "hfrs", args, scale = 10)
}
