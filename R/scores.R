# Comorbidity scores: weighted sums of a visit's comorbidity flags, where of
# each pair of a milder and a more severe form only the severe one counts.

# Milder category = the more severe category that supersedes it.
score_hierarchy <- list(
  charlson = c(mld = "msld", diab = "diabwc", canc = "metacanc"),
  elixhauser = c(diabunc = "diabc", solidtum = "metacanc", hypunc = "hypc")
)

score_weights <- function(scheme) {
  all <- shipped_data("comorbidity_weights")
  rows <- all[all$weights == scheme, ]
  structure(rows$weight, names = rows$category)
}

#' Charlson and van Walraven comorbidity scores
#'
#' `charlson_score()` computes the Charlson comorbidity index of each visit
#' from the categories of [charlson_map], with the original weights of
#' Charlson et al. (1987) or the updated weights of Quan et al. (2011).
#' `van_walraven_score()` computes the van Walraven score (2009) from the
#' categories of [elixhauser_map].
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
#' @param x Visit data in long form (as for [comorbid()]), or the comorbidity
#'   matrix or data frame returned by [comorbid_charlson()] (for
#'   `charlson_score()`) or [comorbid_elixhauser()] (for
#'   `van_walraven_score()`), with short names or labels as column names.
#' @param weights The weights of the Charlson score: `"charlson1987"` or
#'   `"quan2011"`.
#' @param ... Further arguments to [comorbid()] when `x` is visit data, such as
#'   `visit_name`, `code_name`, `short_code` and `aggregate`.
#' @param as_data_frame If `TRUE`, return a data frame with the visit
#'   identifier in its first column and the score in its second, named
#'   `charlson` or `van_walraven`.
#' @return A named integer vector with one score per visit, named by the visit
#'   identifiers; or a data frame if `as_data_frame` is `TRUE`.
#' @seealso [comorbid_charlson()], [comorbidity_weights]
#' @examples
#' visits <- data.frame(visit_id = c("a", "a", "b", "c", "c"),
#'                      code = c("4280", "25040", "1970", "1749", "1970"))
#' charlson_score(visits)
#' charlson_score(visits, weights = "quan2011")
#' flags <- comorbid_elixhauser(visits)
#' van_walraven_score(flags)
#' charlson_score(visits, as_data_frame = TRUE)
#' @export
charlson_score <- function(x, weights = c("charlson1987", "quan2011"), ...,
                           as_data_frame = FALSE) {
  weights <- match.arg(weights)
  comorbidity_score(x, "charlson", weights, "charlson", ..., as_data_frame = as_data_frame)
}

#' @rdname charlson_score
#' @export
van_walraven_score <- function(x, ..., as_data_frame = FALSE) {
  comorbidity_score(x, "elixhauser", "vanwalraven2009", "van_walraven", ...,
                    as_data_frame = as_data_frame)
}

comorbidity_score <- function(x, map_name, scheme, score_name, ...,
                              as_data_frame) {
  check_flag(as_data_frame, "as_data_frame")
  flags <- score_flags(x, map_name, typed_ids = as_data_frame, ...)
  score <- weighted_score(flags$flags, score_weights(scheme),
                          score_hierarchy[[map_name]])
  if (!as_data_frame) return(structure(score, names = flags$ids[[1L]]))
  out <- data.frame(flags$ids, score, row.names = NULL, check.names = FALSE,
                    stringsAsFactors = FALSE)
  names(out) <- c(names(flags$ids), score_name)
  out
}

# Sum of the weights of each row's flags, a milder category counting only
# where its more severe partner is absent. Flags are sparse: the work goes
# over the set flags, found in one pass, rather than over whole columns.
weighted_score <- function(flags, weights, hierarchy) {
  n <- nrow(flags)
  set <- which(flags) - 1L
  rows <- split(set %% n + 1L,
                factor(set %/% n + 1L, seq_len(ncol(flags)), colnames(flags)))
  score <- integer(n)
  for (category in names(weights)[weights != 0L]) {
    hit <- rows[[category]]
    severe <- hierarchy[category]
    if (!is.na(severe)) hit <- hit[!flags[hit, severe]]
    score[hit] <- score[hit] + weights[[category]]
  }
  score
}

# The flags of the map's categories for `x`, as a logical matrix with one
# column per category (short names) and no row names, and the visit
# identifiers as a named one-element list. `x` is a comorbidity matrix or data frame with the map's
# columns (short names or labels), or visit data.
score_flags <- function(x, map_name, typed_ids, ...) {
  map <- standard_map(map_name)
  categories <- names(map)
  columns <- function(names) {
    found <- match(categories, names)
    if (anyNA(found)) found <- match(attr(map, "labels"), names)
    found
  }
  if (is.matrix(x)) {
    at <- columns(colnames(x))
    if (!is.logical(x) || anyNA(at))
      abort("`x` must be visit data or a logical comorbidity matrix with the %s columns (%s)",
            map_title(map_name), paste(categories, collapse = ", "))
    flags <- x[, at, drop = FALSE]
    dimnames(flags) <- list(NULL, categories)
    return(checked_flags(flags, list(visit_id = rownames(x) %||% seq_len(nrow(x))), ...))
  }
  if (is.data.frame(x)) {
    at <- columns(names(x))
    if (!anyNA(at) && all(vapply(x[at], is.logical, NA))) {
      flags <- matrix(unlist(x[at], use.names = FALSE), nrow = nrow(x),
                      dimnames = list(NULL, categories))
      return(checked_flags(flags, x[1L], ...))
    }
  }
  found <- standard_flags(map_name, x, ..., typed_ids = typed_ids)
  dimnames(found$flags) <- list(NULL, categories)
  found
}

checked_flags <- function(flags, ids, ...) {
  if (...length())
    abort("`...` goes to comorbid() and must be empty when `x` holds comorbidity flags")
  if (anyNA(flags)) abort("`x` must not hold NA flags")
  list(flags = flags, ids = ids)
}

map_title <- function(map_name) {
  c(charlson = "Charlson", elixhauser = "Elixhauser")[[map_name]]
}
