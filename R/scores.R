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
#' @param id For visit data, as for [comorbid()]. For a data frame of flags,
#'   the name of its identifier column, or the names of several (by default
#'   its first column that is not a category).
#' @param code,icd,short_code,aggregate,threads For visit data, as for
#'   [comorbid()]; they must keep their defaults when `x` holds flags.
#' @param quiet As for [comorbid()]; also silences the message on `NA` flags.
#' @param as_data_frame If `TRUE`, return a data frame with the identifier in
#'   its first column and the score in its second, named `charlson` or
#'   `van_walraven`.
#' @return A named integer vector with one score per visit, named by the
#'   identifiers; or a data frame if `as_data_frame` is `TRUE`.
#' @seealso [comorbid_charlson()], [comorbidity_weights]
#' @examples
#' visits <- data.frame(visit_id = c("a", "a", "b", "c", "c"),
#'                      code = c("428.0", "25040", "1970", "1749", "1970"))
#' charlson_score(visits)
#' charlson_score(visits, weights = "quan2011", quiet = TRUE)
#' flags <- comorbid_elixhauser(visits, quiet = TRUE)
#' van_walraven_score(flags)
#' van_walraven_score(flags + 0L)
#' charlson_score(visits, as_data_frame = TRUE, quiet = TRUE)
#' @export
charlson_score <- function(x, weights = c("charlson1987", "quan2011"), id = NULL, code = NULL,
                           icd = NULL, short_code = NULL, aggregate = TRUE,
                           as_data_frame = FALSE, threads = NULL, quiet = FALSE) {
  weights <- check_choice(weights, "weights", method("charlson")$scores)
  visit_args <- list(id = id, code = code, icd = icd, short_code = short_code,
                     aggregate = aggregate, threads = threads, quiet = quiet)
  comorbidity_score(x, "charlson", weights, "charlson", visit_args, as_data_frame)
}

#' @rdname charlson_score
#' @export
van_walraven_score <- function(x, id = NULL, code = NULL, icd = NULL, short_code = NULL,
                               aggregate = TRUE, as_data_frame = FALSE, threads = NULL,
                               quiet = FALSE) {
  visit_args <- list(id = id, code = code, icd = icd, short_code = short_code,
                     aggregate = aggregate, threads = threads, quiet = quiet)
  comorbidity_score(x, "elixhauser", "vanwalraven2009", "van_walraven", visit_args,
                    as_data_frame)
}

comorbidity_score <- function(x, map_name, scheme, score_name, visit_args, as_data_frame) {
  check_flag(as_data_frame, "as_data_frame")
  if (is_db_table(x)) return(comorbidity_score_db(x, map_name, scheme, score_name, visit_args))
  found <- score_flags(x, map_name, visit_args)
  score <- weighted_score(found$flags, score_weights(scheme), method(map_name)$hierarchy)
  if (!as_data_frame) return(structure(score, names = id_text(found$ids)))
  out <- structure(c(found$ids, list(score)),
                   class = "data.frame", row.names = .set_row_names(length(score)))
  names(out) <- c(names(found$ids), score_name)
  out
}

# Sum of the weights of each visit's flags (a list of logical columns named
# by category), a milder category counting only where its more severe
# partner is absent. Flags are sparse: the work goes over the set flags.
weighted_score <- function(flags, weights, hierarchy) {
  n <- length(flags[[1L]])
  score <- integer(n)
  for (category in names(weights)[weights != 0L]) {
    hit <- which(flags[[category]])
    severe <- hierarchy[category]
    if (!is.na(severe)) hit <- hit[!flags[[severe]][hit]]
    score[hit] <- score[hit] + weights[[category]]
  }
  score
}

# The flags of the map's categories for `x` as a list of logical columns
# named by category, and the identifiers as a named one-element list. `x` is
# a matrix or data frame of flags with the map's columns (short names or
# labels), or visit data.
score_flags <- function(x, map_name, visit_args) {
  map <- standard_map(map_name)
  categories <- names(map)
  columns <- function(names) {
    found <- match(categories, names)
    if (anyNA(found)) found <- match(attr(map, "labels"), names)
    found
  }
  at <- if (is.matrix(x)) columns(colnames(x)) else if (is.data.frame(x)) columns(names(x))
  if (is.matrix(x) && anyNA(at))
    abort("`x` must be visit data or a comorbidity matrix with the %s columns (%s)",
          map_title(map_name), paste(categories, collapse = ", "))
  if (is.data.frame(x) && anyNA(at)) check_flag_columns(names(x), map, map_name)
  if (!is.null(at) && !anyNA(at)) {
    flags <- if (is.matrix(x)) lapply(at, function(k) x[, k]) else as.list(x)[at]
    if (!is.matrix(x)) flags <- absent_where_na(flags, visit_args$quiet)
    flags <- lapply(seq_along(flags), function(k) as_flags(flags[[k]], categories[k]))
    names(flags) <- categories
    return(list(flags = flags, ids = flag_ids(x, at, visit_args)))
  }
  visit_args$as_data_frame <- TRUE
  frame <- as.list(do.call(comorbid, c(list(x, map_name), visit_args)))
  n_ids <- length(frame) - length(categories)
  list(flags = frame[-seq_len(n_ids)], ids = frame[seq_len(n_ids)])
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
        map_title(map_name), if (length(missing) > 1L) "ies" else "y", quote_names(missing))
}

# The flag columns of a data frame with NA as absent (FALSE, or 0), said
# once with the number of rows that hold any NA: such rows come from a left
# join of a cohort to flags, a visit without codes having no flags. A
# matrix of flags holds no such rows, and NA in it stops the score.
absent_where_na <- function(flags, quiet = FALSE) {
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
          format(bad), category)
  }
  as.vector(values)
}

# The identifiers of flags: the row names of a matrix (or row numbers), the
# `id` column of a data frame, by default its first column that is not a
# category. The arguments for visit data must keep their defaults.
flag_ids <- function(x, at, visit_args) {
  given <- c(if (!is.matrix(x)) NULL else if (!is.null(visit_args$id)) "id",
             names(Filter(Negate(is.null), visit_args[c("code", "icd", "short_code", "threads")])),
             if (!identical(visit_args$aggregate, TRUE)) "aggregate")
  if (length(given))
    abort("`%s` must not be given when `x` holds comorbidity flags", given[1L])
  if (is.matrix(x)) return(list(visit_id = rownames(x) %||% seq_len(nrow(x))))
  id <- visit_args$id
  if (is.null(id)) {
    others <- setdiff(seq_along(x), at)
    if (!length(others)) return(list(visit_id = seq_len(nrow(x))))
    id <- names(x)[others[1L]]
  }
  id <- check_id_names(x, id)
  structure(lapply(id, function(name) x[[name]]), names = id)
}

map_title <- function(map_name) method(map_name)$title
