# Comorbidity scores: weighted sums of a visit's comorbidity flags, where of
# each pair of a milder and a more severe form only the severe one counts.

#' Charlson and van Walraven comorbidity scores
#'
#' `charlson_score()` computes the Charlson comorbidity index of each visit
#' from the categories of [charlson_map], with the original weights of
#' Charlson et al. (1987) or the updated weights of Quan et al. (2011).
#' `van_walraven_score()` computes the van Walraven score (2009) from the
#' 31 Elixhauser categories of Quan et al. (2005), [elixhauser_map]. Visits coded in ICD-10 are flagged with
#' [charlson_icd10_map] and [elixhauser_icd10_map], whose categories, and so
#' weights and hierarchy, are the same (see `icd` in [comorbid()]).
#'
#' A score is the sum of the weights of the visit's comorbidities (see
#' [comorbidity_weights]), where of each pair of a milder and a more severe
#' form only the more severe one counts: mild and moderate or severe liver
#' disease (`mld`, `msld`), diabetes without and with chronic complication
#' (`diab`, `diabwc`), any malignancy and metastatic solid tumour (`canc`,
#' `metacanc`) for the Charlson score; uncomplicated and complicated diabetes
#' (`diabunc`, `diabc`), solid tumour and metastatic cancer (`solidtum`,
#' `metacanc`), uncomplicated and complicated hypertension (`hypunc`, `hypc`)
#' for the van Walraven score. The Charlson score thus ranges from 0 to 29
#' with the 1987 weights and from 0 to 24 with the 2011 weights; the van
#' Walraven score from -19 to 85 (its weights add up to -19 and +89, but solid
#' tumour does not count next to metastatic cancer).
#'
#' @param x Visit data (as for [comorbid()]), or comorbidity flags: the
#'   matrix or data frame returned by [comorbid_charlson()] (for
#'   `charlson_score()`) or [comorbid_elixhauser()] (for
#'   `van_walraven_score()`), or any matrix or data frame with the map's
#'   categories as columns (short names or labels), holding `TRUE`/`FALSE` or
#'   0/1. In a data frame, `NA` flags count as absent, with a message giving
#'   the number of rows that hold them: a left join of a cohort to flags
#'   leaves `NA` in the rows of visits without codes (in a matrix, `NA` stops
#'   the call). A lazy database table of either gives a lazy table of scores
#'   (see [comorbid_database]).
#' @param weights The weights of the Charlson score: `"charlson1987"` or
#'   `"quan2011"`.
#' @param ... For visit data, the arguments of [comorbid()] that read it
#'   (`id`, `code`, `icd`, `poa`, `primary`, `pr`, `dx`, `year`, ...), each
#'   by its full name, or without names in comorbid()'s order after `map`.
#'   For comorbidity flags, only
#'   `id`, the name of the identifier column of a data frame, or the names of
#'   several (by default its first column that is not a category), and
#'   `quiet`, which also silences the message on `NA` flags; the others must
#'   not be given.
#' @param as_data_frame If `TRUE`, return a data frame with the identifier in
#'   its first column (or columns), named and typed as in `x`, and the score
#'   in the next, named `cci` or `van_walraven` (as [comorbidity_score()]
#'   names the default score of `"charlson"` and `"elixhauser"`, whichever
#'   `weights`); of the kind of `x` (a
#'   tibble, a data.table or a data.frame), so that it joins back to `x`.
#' @return A named integer vector with one score per visit, in the order of
#'   the flags' rows and named by the identifiers (a composite identifier's
#'   parts joined by `"/"`); or a data frame if `as_data_frame` is `TRUE`.
#' @seealso [comorbid_charlson()], [comorbidity_weights]
#' @examples
#' visits <- data.frame(visit_id = c("a", "a", "b", "c", "c"),
#'                      code = c("428.0", "25040", "1970", "1749", "1970"))
#' charlson_score(visits)
#' charlson_score(visits, weights = "quan2011", quiet = TRUE)
#' flags <- comorbid_elixhauser(visits, quiet = TRUE)
#' van_walraven_score(flags, as_data_frame = TRUE)
#' van_walraven_score(comorbid_elixhauser(visits, as_data_frame = FALSE, quiet = TRUE) + 0L)
#' charlson_score(visits, as_data_frame = TRUE, quiet = TRUE)
#' @export
charlson_score <- function(x, weights = c("charlson1987", "quan2011"), ..., as_data_frame = FALSE) {
  weights <- check_choice(weights, "weights", eval(formals()$weights))
  args <- forwarded_args(list(...), "charlson_score", own = score_own)
  standard_score(x, "charlson", weights, "cci", args, as_data_frame)
}

#' @rdname charlson_score
#' @export
van_walraven_score <- function(x, ..., as_data_frame = FALSE) {
  args <- forwarded_args(list(...), "van_walraven_score", own = score_own)
  standard_score(x, "elixhauser", "van_walraven", "van_walraven", args, as_data_frame)
}

# The arguments of comorbid() that a score function sets itself.
score_own <- c("x", "map", "as_data_frame", "scores", "shape", "first_seen")

# The score `score` (a score column of the method) of the method `name` for
# `x` (visit data or flags), as a vector named by the identifiers or, with
# `as_data_frame`, a data frame of the identifier and the score column
# `score_name`. `args` as comorbid()
# takes them (forwarded_args()).
standard_score <- function(x, name, score, score_name, args, as_data_frame) {
  check_flag(as_data_frame, "as_data_frame")
  engine_of(x)$score(x, name, score, score_name, args, as_data_frame)
}

# standard_score() of visit data or flags in memory.
standard_score_memory <- function(x, name, score, score_name, args, as_data_frame) {
  found <- score_flags(x, name, args)
  values <- flag_scores(found$flags, method(name), score)[[score]]
  memory_result(x, found$ids, structure(list(values), names = score_name), as_data_frame)
}

# The visits of each category's set flags (a list named by category), a
# milder category's without those where one of its more severe partners is
# set (`hierarchy`, pairs as clear_milder() takes them): the hierarchy acts
# on the few hits rather than on whole columns, and every pair reads the
# flags as they were given.
flag_hits <- function(flags, hierarchy) {
  hits <- lapply(flags, which)
  for (k in seq_along(hierarchy)) {
    milder <- names(hierarchy)[k]
    hit <- hits[[milder]]
    if (length(hit)) hits[[milder]] <- hit[!flags[[hierarchy[[k]]]][hit]]
  }
  hits
}

# The same from the visits of each category's set flags (`hits`, named by
# category), for `n` visits.
weighted_hits <- function(hits, weights, n) {
  score <- integer(n)
  for (category in names(weights)[weights != 0L]) {
    hit <- hits[[category]]
    score[hit] <- score[hit] + weights[[category]]
  }
  score
}

# The flags of the map's categories for `x` as a list of logical columns
# named by category, and the identifiers as a named one-element list. `x` is
# a matrix or data frame of flags with the map's columns (short names or
# labels), or visit data. With `pairs`, the flags of visit data come as the
# pass's (visit, condition) pairs (element `pairs`, no `flags`), for a
# method without flag rules or hierarchy.
score_flags <- function(x, map_name, args, pairs = FALSE) {
  map <- naming_map(method(map_name))
  categories <- names(map)
  columns <- function(names) {
    found <- match(categories, names)
    if (anyNA(found) && !is.null(attr(map, "labels"))) found <- match(attr(map, "labels"), names)
    found
  }
  at <- if (is.matrix(x)) columns(colnames(x)) else if (is.data.frame(x)) columns(names(x))
  if (is.matrix(x) && anyNA(at))
    abort("`x` must be visit data or a comorbidity matrix with the %s columns (%s)",
          map_title(map_name), paste(categories, collapse = ", "), arg = "x")
  if (is.data.frame(x) && anyNA(at)) check_flag_columns(names(x), map, map_name)
  if (!is.null(at) && !anyNA(at)) {
    flags <- if (is.matrix(x)) lapply(at, function(k) x[, k]) else as.list(x)[at]
    if (!is.matrix(x)) flags <- absent_where_na(flags, args$quiet)
    flags <- lapply(seq_along(flags), function(k) as_flags(flags[[k]], categories[k]))
    names(flags) <- categories
    return(list(flags = flags, ids = flag_ids(x, at, args), from_visits = FALSE))
  }
  if (pairs) {
    plan <- comorbid_plan(x, map_name, args)
    plan$pairs <- TRUE
    found <- run_plan(x, plan)
    return(list(pairs = found$pairs, ids = found$ids, from_visits = TRUE))
  }
  frame <- as.list(comorbid_with(x, map_name, c(args, list(as_data_frame = TRUE))))
  n_ids <- length(frame) - length(categories)
  list(flags = frame[-seq_len(n_ids)], ids = frame[seq_len(n_ids)], from_visits = TRUE)
}

# A data frame with at least half of the map's categories as columns (by
# short name, or by label) holds flags, not visit data: those it lacks are
# named, rather than its columns searched for codes.
check_flag_columns <- function(nms, map, map_name) {
  categories <- names(map)
  labels <- unname(attr(map, "labels"))
  present <- categories %in% nms
  if (sum(labels %in% nms) > sum(present)) {
    present <- labels %in% nms
    categories <- labels
  }
  if (sum(present) < length(categories) / 2) return(invisible())
  missing <- categories[!present]
  abort("`x` holds %s flags but lacks the categor%s %s; give every category of the map a column",
        map_title(map_name), if (length(missing) > 1L) "ies" else "y", quote_names(missing),
        arg = "x", kind = "column")
}

# The flag columns of a data frame with NA as absent (FALSE, or 0), said
# once with the number of rows that hold any NA: such rows come from a left
# join of a cohort to flags, a visit without codes having no flags. A
# matrix of flags holds no such rows, and NA in it stops the score.
absent_where_na <- function(flags, quiet = FALSE) {
  if (!any(vapply(flags, anyNA, NA))) return(flags)
  missing <- Reduce(`|`, lapply(flags, is.na), logical(length(flags[[1L]])))
  rows <- sum(missing)
  if (!rows) return(flags)
  if (!isTRUE(quiet))
    message(sprintf(paste("%s row%s of `x` hold%s NA flags (as after a left join, for visits",
                          "without codes); NA counts as absent"),
                    format_count(rows), if (rows == 1L) "" else "s", if (rows == 1L) "s" else ""))
  lapply(flags, function(values) {
    if (is.logical(values) || is.numeric(values) && !is.object(values))
      values[is.na(values)] <- if (is.logical(values)) FALSE else 0
    values
  })
}

# A column of flags as logical: TRUE/FALSE, or the numbers 0 and 1.
as_flags <- function(values, category) {
  if (is.numeric(values) && !is.object(values) && all(values %in% c(0, 1)))
    return(values == 1)
  if (!is.logical(values) || anyNA(values)) {
    bad <- if (is.logical(values)) NA else values[!values %in% c(0, 1)][1L]
    abort("`x` must hold flags as TRUE/FALSE or 0/1, not %s (column '%s')",
          format(bad), category, arg = "x", kind = "column")
  }
  as.vector(values)
}

# The identifiers of flags: the row names of a matrix (or row numbers), the
# `id` column of a data frame, by default its first column that is not a
# category. Of the arguments for visit data (`args`), only `id` (for a data
# frame) and `quiet` may be given.
flag_ids <- function(x, at, args) {
  given <- flag_input_args(args, keep = c(if (!is.matrix(x)) "id", "quiet"))
  if (length(given))
    abort("`%s` must not be given when `x` holds comorbidity flags", given[1L], arg = given[1L])
  if (is.matrix(x)) return(list(visit_id = rownames(x) %||% seq_len(nrow(x))))
  id <- args$id
  if (is.null(id)) {
    others <- setdiff(seq_along(x), at)
    if (!length(others)) return(list(visit_id = seq_len(nrow(x))))
    id <- names(x)[others[1L]]
  }
  id <- check_id_names(x, id)
  structure(lapply(id, function(name) x[[name]]), names = id)
}

# The names of the arguments of comorbid() among `args` that say how to read
# visit data, which flags have no use for: those given other than by their
# default, in comorbid()'s order, but for `keep`.
flag_input_args <- function(args, keep = character()) {
  defaults <- as.list(formals(comorbid))
  given <- vapply(names(args), function(name) !identical(args[[name]], defaults[[name]]), NA)
  names <- intersect(comorbid_argument_names(), names(args)[given])
  setdiff(names, keep)
}

map_title <- function(map_name) method(map_name)$title

#' Comorbidity scores of any method
#'
#' Computes, for each visit, the scores of a comorbidity method given by
#' name (see [comorbidity_methods]) and the number of its conditions. Every
#' score applies the method's hierarchy, whatever `hierarchy` the flags were
#' made with: of each pair of a milder and a more severe condition only the
#' more severe one counts.
#'
#' A score has one name on every method of its family, so that code written
#' for one method runs on the next: `cci`, the Charlson index with the
#' method's own weights, for every Charlson method (for `"charlson"`, the
#' roots of Quan 2005, the weights of Charlson 1987); `van_walraven`, the
#' van Walraven score (2009), for `"elixhauser"`, `"elixhauser_quan2005"`
#' and `"elixhauser_elixhauser1998"`; `mortality` and `readmission`, AHRQ's
#' indices, for AHRQ's releases and `"elixhauser_ahrq_web"` (the section
#' Default scores lists them). Further scores are given when `scores`
#' (through `...`, as [comorbid()] takes it) names them: `charlson1987` and
#' `quan2011` of `"charlson"`, as [charlson_score()] weighs them, and the
#' `mortality` and `readmission` indices of the Quan-era Elixhauser methods,
#' whose one set of weights counts the hypertension weight once for either
#' hypertension.
#'
#' `num_cmrb` counts the conditions flagged after the hierarchy, cardiac
#' arrhythmia (`carit`, which has no weight) included, hypertension once.
#'
#' With `age`, Charlson methods add `age_score`, the decade reading of the
#' age adjustment of Charlson's combined age-comorbidity index: 50 to 59
#' years give 1 point, 60 to 69 give 2, 70 to 79 give 3, 80 or more give 4;
#' a missing age gives `NA`. The bands close on the left: 60.0 years is 2
#' points (some software closes them on the right and gives 1). The score
#' with age is the column `<score>_age` (`cci_age`). The age of a visit is
#' the largest known age of its rows (as for [hfrs_score()]); when its rows
#' hold different ages, a warning says how many visits do.
#'
#' With `year` (through `...`, as [comorbid()] takes it), the method
#' `"elixhauser_ahrq"` flags and weighs each visit by the release of its
#' fiscal year.
#'
#' @inheritParams charlson_score
#' @param x Visit data (as for [comorbid()]), or the flags of the method: a
#'   matrix or data frame of its conditions (as [comorbid()] returns them),
#'   holding `TRUE`/`FALSE` or 0/1.
#' @param method The name of a shipped method: `"charlson"`, `"elixhauser"`,
#'   or a published one such as `"charlson_quan2011"` or
#'   `"elixhauser_ahrq2025"`.
#' @param age `NULL`, or for a Charlson method and visit data, the name of a
#'   numeric column of `x` holding the age in years; a visit's age is the
#'   largest known age of its rows.
#' @return A data frame with one row per visit, of the kind of `x` (a tibble,
#'   a data.table or a data.frame): the identifier, named and typed as in `x`,
#'   `num_cmrb`, then one integer column per default score of the method, or
#'   the columns `scores` names (and `age_score` and the scores with age,
#'   with `age`). [comorbid()] with `scores = TRUE` gives the same columns
#'   after the flags.
#' @seealso [comorbidity_methods], [charlson_score()], [van_walraven_score()]
#' @examples
#' visits <- data.frame(visit_id = c("a", "a", "b", "c"),
#'                      code = c("I21.4", "E11.9", "I50.9", "C78.0"),
#'                      age = c(67, 67, 80, 45))
#' comorbidity_score(visits, "charlson_quan2011", age = "age", quiet = TRUE)
#' comorbidity_score(visits, "elixhauser_ahrq2025", quiet = TRUE)
#' # Today's other weights of "charlson", by name
#' comorbidity_score(visits, "charlson", scores = c("cci", "quan2011"), quiet = TRUE)
#' @export
comorbidity_score <- function(x, method, age = NULL, ...) {
  if (!is_map_name(method) || map_method_name(method) != method)
    abort("`method` must be the name of a shipped method (%s), not %s",
          paste0('"', method_names(), '"', collapse = ", "), describe(method),
          arg = "method", kind = "method")
  args <- forwarded_args(list(...), "comorbidity_score", own = setdiff(score_own, "scores"))
  args$aggregate <- check_flag(args$aggregate %||% TRUE, "aggregate")
  if (!is.null(args$year) || is_release_method(method)) {
    chosen <- release_choice(method, args$year)
    if (is.character(chosen))
      return(do.call(comorbidity_score, c(list(x, chosen, age = age),
                                          args[names(args) != "year"])))
  }
  engine_of(x)$method_scores(x, method(method), age, args)
}

# `age` is read by the Charlson methods alone.
check_age_method <- function(age, method) {
  if (!is.null(age) && !startsWith(method, "charlson"))
    abort("`age` is read by the Charlson methods only, not by \"%s\"", method, arg = "age")
}

# comorbidity_score() of visit data or flags in memory: the scores of the
# method `row`, with `age` and `args` as comorbidity_score() has checked
# them; `args$year` a column of fiscal years, or NULL.
method_scores_memory <- function(x, row, age, args) {
  method <- row$name
  year <- args$year
  aggregate <- args$aggregate
  check_age_method(age, method)
  wanted <- chosen_scores(args$scores %||% TRUE, row, method)
  args$scores <- NULL
  if (!is.null(age)) {
    if (!is.data.frame(x) && !(is.list(x) && !is.null(names(x))))
      abort("`age` names a column of visit data; `x` is %s", describe(x), arg = "age")
    check_column(x, age, "age")
  }
  if (!is.null(year)) {
    # Flags of each visit under its release, weighed by that release.
    frame <- as.list(suppressWarnings(comorbid_with(x, method,
                                                    c(args, list(as_data_frame = TRUE)))))
    # The identifier columns come first, one or several (a composite id).
    n_ids <- length(frame) - length(map_categories(method))
    found <- list(flags = frame[-seq_len(n_ids)], ids = frame[seq_len(n_ids)])
    id <- names(found$ids)
    releases <- row_releases(x, method, year, row_ids(x, id), aggregate,
                             paste(id, collapse = "` and `x$"))
  } else {
    found <- score_flags(x, method, args)
  }
  if (is.null(year)) {
    out <- c(found$ids, flag_scores(found$flags, row, wanted))
  } else {
    n <- length(found$flags[[1L]])
    hits <- flag_hits(found$flags, row$hierarchy)
    out <- found$ids
    for (score in wanted) {
      if (score == "num_cmrb") {
        out$num_cmrb <- tabulate(unlist(hits, use.names = FALSE), n)
        next
      }
      # Each visit weighed by its release: the hits of its release's visits.
      total <- integer(n)
      for (k in seq_along(releases$names)) {
        own <- lapply(hits, function(hit) hit[releases$visit[hit] == k])
        total <- total + weighted_hits(own, method_weights(method(releases$names[k]), score), n)
      }
      out[[score]] <- total
    }
  }
  if (!is.null(age)) {
    values <- x[[age]]
    if (!is.numeric(values) || is.object(values))
      abort("`x$%s` (`age`) must hold ages in years as numbers, not %s", age, describe(values),
            arg = "age", kind = "column")
    id <- names(found$ids)
    group <- visit_groups(row_ids(x, id), aggregate)$group
    points <- age_points(visit_ages(values, group, length(found$ids[[1L]]), id, age))
    out$age_score <- points
    for (score in setdiff(wanted, "num_cmrb")) out[[paste0(score, "_age")]] <- out[[score]] + points
  }
  memory_result(x, found$ids, out[-seq_along(found$ids)], as_data_frame = TRUE)
}

# The score columns `scores` of the method `row` for its flags (a list of
# columns), after the method's hierarchy: `num_cmrb`, the number of
# conditions, and the method's scores (by default its default scores).
flag_scores <- function(flags, row, scores = c("num_cmrb", row$default_scores)) {
  n <- length(flags[[1L]])
  hits <- flag_hits(flags, row$hierarchy)
  out <- list()
  for (score in scores)
    out[[score]] <- if (score == "num_cmrb") tabulate(unlist(hits, use.names = FALSE), n)
                    else scaled_score(weighted_hits(hits, method_weights(row, score), n), row)
  out
}

check_score_names <- function(scores) {
  if (!isTRUE(scores) && (!is.character(scores) || !length(scores) || anyNA(scores)))
    abort("`scores` must be TRUE, FALSE or the names of scores, not %s", describe(scores),
          arg = "scores")
  invisible(scores)
}

# The score columns that `scores` names for the method `row` (its name or
# the map's, `map`, for the message): TRUE for `num_cmrb` and the method's
# default scores, FALSE for none, else the names given, each `num_cmrb` or
# one of the method's scores (today's names of other weights among them).
chosen_scores <- function(scores, row, map) {
  if (identical(scores, FALSE)) return(character())
  check_score_names(scores)
  offered <- c("num_cmrb", names(row$scores))
  if (isTRUE(scores)) return(c("num_cmrb", row$default_scores))
  unknown <- setdiff(scores, offered)
  if (length(unknown))
    abort("`scores` names no score of \"%s\": %s; its scores are %s", map,
          quote_names(unknown), quote_names(offered), arg = "scores")
  unique(scores)
}

# The expression of the sum of `weights` (named by category) over the flag
# columns `columns` (the column of each category, named by category), a
# milder category counting only where its more severe partners of
# `hierarchy` (pairs as clear_milder() takes them) are absent.
weighted_sum_db <- function(weights, hierarchy, columns) {
  weights <- weights[weights != 0L]
  if (!length(weights)) return(0L)
  balanced_sum(lapply(names(weights), function(category) {
    counts <- as.name(columns[[category]])
    partners <- unname(hierarchy[names(hierarchy) == category])
    for (partner in partners) counts <- bquote(.(counts) & !.(as.name(columns[[partner]])))
    bquote(ifelse(.(counts), .(weights[[category]]), 0L))
  }))
}

# The expressions of the score columns `scores` of the method `row` over its
# flag columns, as flag_scores() computes them in R, named by column.
method_scores_exprs_db <- function(row, scores = c("num_cmrb", row$default_scores)) {
  categories <- map_categories(row$name)
  columns <- structure(categories, names = categories)
  one_each <- structure(rep(1L, length(categories)), names = categories)
  exprs <- lapply(scores, function(score) {
    if (score == "num_cmrb") return(weighted_sum_db(one_each, row$hierarchy, columns))
    sum <- weighted_sum_db(method_weights(row, score), row$hierarchy, columns)
    if (is.null(row$score_scale)) sum else call("/", sum, as.numeric(row$score_scale))
  })
  structure(exprs, names = scores)
}

# The sum of the expressions `terms` as a balanced tree of `+`: a chain of a
# hundred terms nests too deep for the translation to SQL.
balanced_sum <- function(terms) {
  if (length(terms) == 1L) return(terms[[1L]])
  half <- length(terms) %/% 2L
  call("+", balanced_sum(terms[seq_len(half)]), balanced_sum(terms[-seq_len(half)]))
}

# A score summed in units of the method's `score_scale` (the frailty score's
# tenths, so that sums are exact) in its own units; others as they are.
scaled_score <- function(score, row) {
  if (is.null(row$score_scale)) score else score / row$score_scale
}

# The weights of the score column `score` of the method `row`, named by
# condition: those of its scheme (the field `scores`), a scheme of
# comorbidity_weights or else the method's own score of that name.
method_weights <- function(row, score) {
  if (is.function(row$weights)) return(row$weights(score))
  scheme <- row$scores[[score]]
  if (scheme %in% shipped_data("comorbidity_weights")$weights) return(score_weights(scheme))
  all <- shipped_data("comorbidity_method_weights")
  rows <- all[all$method == row$name & all$score == scheme, ]
  structure(rows$weight, names = rows$condition)
}

# The age of each visit, the one rule of every score that reads `age`: the
# largest known age of its rows (`ages`, numbers; `group` gives each row's
# visit, of `n`), NA where no row has one. Visits whose rows hold different
# known ages are counted in a warning, naming the columns `id` and `age`.
visit_ages <- function(ages, group, n, id, age) {
  out <- rep(NA_real_, n)
  known <- which(!is.na(ages))
  oldest_first <- known[order(ages[known], decreasing = TRUE, method = "radix")]
  first <- oldest_first[!duplicated(group[oldest_first])]
  out[group[first]] <- ages[first]
  differs <- !is.na(ages) & ages != out[group]
  if (any(differs)) {
    visits <- length(unique(group[differs]))
    warning(sprintf(paste("%s visit%s of `x$%s` hold%s more than one age in `x$%s`; each visit",
                          "takes the largest of its rows' ages"),
                    format_count(visits), if (visits == 1L) "" else "s", paste(id, collapse = "/"),
                    if (visits == 1L) "s" else "", age), call. = FALSE)
  }
  out
}

# The identifier of each row of visit data `x` by the identifier columns
# `id`: the column itself, or the key of the combination of several.
row_ids <- function(x, id) {
  if (length(id) == 1L) x[[id]] else composite_key(lapply(id, function(name) x[[name]]))
}

# Points of the age adjustment: 50-59 years 1, 60-69 2, 70-79 3, 80 or more 4.
age_points <- function(age) {
  points <- findInterval(age, c(50, 60, 70, 80))
  points[is.na(age)] <- NA_integer_
  as.integer(points)
}

# comorbidity_score() of a lazy table of visit data: the flags computed in
# the database, the score columns that `args$scores` names summed there
# after the method's hierarchy.
method_scores_db <- function(x, row, age, args) {
  if (!is.null(args$year))
    abort("`year` as a column of `x` cannot be combined with a database table", arg = "year",
          kind = "database")
  check_age_method(age, row$name)
  if (!is.null(age)) abort("`age` is not read from a database table yet", arg = "age",
                           kind = "database")
  scores <- chosen_scores(args$scores %||% TRUE, row, row$name)
  args$scores <- NULL
  flags <- comorbid_with(x, row$name, args)
  id <- setdiff(colnames(flags), map_categories(row$name))[1L]
  dplyr::transmute(flags, !!!c(structure(list(as.name(id)), names = id),
                               method_scores_exprs_db(row, scores)))
}
