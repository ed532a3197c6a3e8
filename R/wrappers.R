# The wrappers of comorbid() for the shipped Charlson and Elixhauser maps (found
# by name through the table of methods, R/methods.R; documented in R/data.R)
# and the convenience functions around them.

# A shipped data set, read from the namespace's lazy data so that it is found
# whether or not the package is attached.
shipped_data <- function(name) getExportedValue("dxcode", name)

#' Charlson and Elixhauser comorbidities of each visit
#'
#' Flags the Charlson or Elixhauser comorbidities of each visit with
#' [comorbid()] and the standard map [charlson_map] or [elixhauser_map] (or
#' their ICD-10 lists): the coding algorithms of Quan et al. (2005), 17
#' Charlson categories, and 31 Elixhauser categories (the 30 comorbidities
#' of Elixhauser et al. 1998, hypertension split into uncomplicated and
#' complicated).
#'
#' `hierarchy = TRUE` clears the milder flag of each pair where the more
#' severe one is set (see [comorbid()]). The peers differ in this default:
#' `medicalcoder` always applies the hierarchy, `comorbidity` only with
#' `assign0 = TRUE`, dxcode with `hierarchy = TRUE`.
#'
#' @inheritParams comorbid
#' @param ... The arguments of [comorbid()] (`id`, `code`, `icd`, `poa`,
#'   `primary`, `scores`, ...), by name, or without names in comorbid()'s
#'   order after `map`.
#' @param labels If `TRUE`, name the comorbidity columns by their labels
#'   ("Congestive heart failure") instead of their short names (`chf`).
#' @return A data frame of the kind of `x` (a tibble, a data.table or a
#'   data.frame) with one row per visit: the identifier column, named and
#'   typed as in `x`, one logical column per comorbidity, and with `scores`
#'   the score columns (see [comorbid()]). With `as_data_frame = FALSE`, a
#'   logical matrix with one row per visit (row names: identifiers) and one
#'   column per comorbidity.
#' @seealso [charlson_score()], [van_walraven_score()]
#' @examples
#' visits <- data.frame(visit_id = c("a", "a", "b", "c"),
#'                      code = c("428.0", "25040", "1970", "042"))
#' comorbid_charlson(visits)
#' comorbid_elixhauser(visits, labels = TRUE, quiet = TRUE)[, c(1, 2, 13, 20)]
#' comorbid_charlson(visits, scores = TRUE, quiet = TRUE)[, c(1, 3, 11, 19:20)]
#' comorbid_charlson(visits, as_data_frame = FALSE, quiet = TRUE)[, 1:4]
#' @export
comorbid_charlson <- function(x, ..., labels = FALSE) {
  comorbid_standard(x, "charlson",
                    forwarded_args(list(...), "comorbid_charlson", own = wrapper_own), labels)
}

#' @rdname comorbid_charlson
#' @export
comorbid_elixhauser <- function(x, ..., labels = FALSE) {
  comorbid_standard(x, "elixhauser",
                    forwarded_args(list(...), "comorbid_elixhauser", own = wrapper_own), labels)
}

# The arguments of comorbid() that the wrappers set themselves.
wrapper_own <- c("x", "map")

# comorbid() of `x` with the shipped map `name` and the arguments `args`,
# its columns named by their labels with `labels`.
comorbid_standard <- function(x, name, args, labels) {
  labels <- check_flag(labels, "labels")
  if (labels && identical(args$shape, "long"))
    abort("`labels = TRUE` names the columns of the wide shape, not the rows of `shape = \"long\"`",
          arg = "labels", kind = "argument")
  flags <- comorbid_with(x, name, args)
  if (!labels) return(flags)
  engine_of(flags)$labels(flags, name)
}

# The comorbidity columns of flags in memory (a matrix or a data frame) named
# by the labels of the shipped map `name`.
label_columns <- function(flags, name) {
  all <- attr(shipped_map(name), "labels")
  if (is.matrix(flags)) colnames(flags) <- unname(all[colnames(flags)])
  else {
    # The identifier columns come first, one or more.
    categories <- names(flags) %in% names(all)
    names(flags)[categories] <- unname(all[names(flags)[categories]])
  }
  flags
}
