# Standard comorbidity maps: the shipped Charlson and Elixhauser maps (found
# by name through the table of methods, R/methods.R) and the convenience
# functions around them.

# A shipped data set, read from the namespace's lazy data so that it is found
# whether or not the package is attached.
shipped_data <- function(name) getExportedValue("dxcode", name)

#' Charlson and Elixhauser comorbidity maps (Quan 2005, enhanced ICD-9-CM)
#'
#' The standard comorbidity maps of the package, for use with [comorbid()]
#' (`map = "charlson"` or `map = "elixhauser"`), [comorbid_charlson()] and
#' [comorbid_elixhauser()].
#'
#' Each map is a named list with one element per category, named by the
#' category's short name (`chf`, `mi`, ...). An element holds the short-form
#' roots of the category: the published codes and ranges expanded into the
#' smallest set of codes that, each with all its children, takes in exactly the
#' published codes. For example, `425.4-425.9` becomes `4254` to `4259`,
#' `430.x-438.x` becomes `430` to `438`, and `174.x-195.8` becomes `174` to
#' `194` and `1950` to `1958`. Leading zeros are kept (`042`, `0930`,
#' `07022`). The attribute `"labels"` is a named character vector of the
#' category labels, so that `attr(charlson_map, "labels")[["chf"]]` is
#' `"Congestive heart failure"`.
#'
#' Categories overlap where the coding algorithms intend it: in the Charlson
#' map, 404.03, 404.13 and 404.93 are both `chf` and `rend`, and 437.3 is both
#' `pvd` and `cevd`; in the Elixhauser map, for example, 402.x1 is both `chf`
#' and `hypc`, and 425.5 is both `chf` and `alcohol`.
#'
#' The Elixhauser map splits hypertension into `hypunc` and `hypc`, which gives
#' 31 categories for the 30 comorbidities.
#'
#' @format
#' `charlson_map`: a named list of 17 character vectors (`mi`, `chf`, `pvd`,
#' `cevd`, `dementia`, `cpd`, `rheumd`, `pud`, `mld`, `diab`, `diabwc`, `hp`,
#' `rend`, `canc`, `msld`, `metacanc`, `aids`).
#'
#' `elixhauser_map`: a named list of 31 character vectors (`chf`, `carit`,
#' `valv`, `pcd`, `pvd`, `hypunc`, `hypc`, `para`, `ond`, `cpd`, `diabunc`,
#' `diabc`, `hypothy`, `rf`, `ld`, `pud`, `aids`, `lymph`, `metacanc`,
#' `solidtum`, `rheumd`, `coag`, `obes`, `wloss`, `fed`, `blane`, `dane`,
#' `alcohol`, `drug`, `psycho`, `depre`).
#' @source Quan H, Sundararajan V, Halfon P, et al. Coding algorithms for
#'   defining comorbidities in ICD-9-CM and ICD-10 administrative data.
#'   Med Care 2005;43(11):1130-9 (the enhanced ICD-9-CM coding algorithms).
#' @seealso [comorbidity_weights], [charlson_score()], [van_walraven_score()]
#' @examples
#' charlson_map$chf
#' attr(charlson_map, "labels")
#' lengths(elixhauser_map)
"charlson_map"

#' @rdname charlson_map
"elixhauser_map"

#' Weights of the Charlson and van Walraven comorbidity scores
#'
#' The weight of each category in the scores computed by [charlson_score()]
#' and [van_walraven_score()].
#'
#' @format A data frame with one row per scheme and category:
#' \describe{
#'   \item{weights}{the scheme: `"charlson1987"` and `"quan2011"` for the
#'     categories of [charlson_map], `"vanwalraven2009"` for those of
#'     [elixhauser_map].}
#'   \item{category}{the short name of the category.}
#'   \item{weight}{the integer weight.}
#' }
#' @source
#' Charlson ME, Pompei P, Ales KL, MacKenzie CR. A new method of classifying
#' prognostic comorbidity in longitudinal studies: development and validation.
#' J Chronic Dis 1987;40(5):373-83.
#'
#' Quan H, Li B, Couris CM, et al. Updating and validating the Charlson
#' comorbidity index and score for risk adjustment in hospital discharge
#' abstracts using data from 6 countries. Am J Epidemiol 2011;173(6):676-82.
#'
#' van Walraven C, Austin PC, Jennings A, Quan H, Forster AJ. A modification
#' of the Elixhauser comorbidity measures into a point system for hospital
#' death using administrative data. Med Care 2009;47(6):626-33.
#' @examples
#' subset(comorbidity_weights, weights == "quan2011")
"comorbidity_weights"

#' Charlson and Elixhauser comorbidities of each visit
#'
#' Flags the Charlson or Elixhauser comorbidities of each visit with
#' [comorbid()] and the standard map [charlson_map] or [elixhauser_map].
#'
#' @inheritParams comorbid
#' @param labels If `TRUE`, name the comorbidity columns by their labels
#'   ("Congestive heart failure") instead of their short names (`chf`).
#' @return A logical matrix with one row per visit (row names: identifiers)
#'   and one column per comorbidity, or a data frame if `as_data_frame` is
#'   `TRUE`.
#' @seealso [charlson_score()], [van_walraven_score()]
#' @examples
#' visits <- data.frame(visit_id = c("a", "a", "b", "c"),
#'                      code = c("428.0", "25040", "1970", "042"))
#' comorbid_charlson(visits)
#' comorbid_elixhauser(visits, labels = TRUE, quiet = TRUE)[, c(1, 12, 19)]
#' comorbid_charlson(visits, as_data_frame = TRUE, quiet = TRUE)[, 1:4]
#' @export
comorbid_charlson <- function(x, id = NULL, code = NULL, icd = NULL, short_code = NULL,
                              aggregate = TRUE, hierarchy = FALSE, labels = FALSE,
                              as_data_frame = FALSE, threads = NULL, quiet = FALSE) {
  comorbid_standard("charlson", as.list(environment()))
}

#' @rdname comorbid_charlson
#' @export
comorbid_elixhauser <- function(x, id = NULL, code = NULL, icd = NULL, short_code = NULL,
                                aggregate = TRUE, hierarchy = FALSE, labels = FALSE,
                                as_data_frame = FALSE, threads = NULL, quiet = FALSE) {
  comorbid_standard("elixhauser", as.list(environment()))
}

# comorbid() with the shipped map `name`; `args` are the arguments of the
# wrapper, `labels` among them.
comorbid_standard <- function(name, args) {
  labels <- check_flag(args$labels, "labels")
  args$labels <- NULL
  flags <- do.call(comorbid, c(list(args$x, name), args[names(args) != "x"]))
  if (!labels) return(flags)
  if (is_db_table(flags)) return(label_db_columns(flags, name))
  all <- attr(standard_map(name), "labels")
  if (is.matrix(flags)) colnames(flags) <- unname(all[colnames(flags)])
  else names(flags)[-1L] <- unname(all[names(flags)[-1L]])
  flags
}

`%||%` <- function(x, y) if (is.null(x)) y else x
