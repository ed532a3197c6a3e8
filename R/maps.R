# Standard comorbidity maps: the lookup of the shipped Charlson and Elixhauser
# maps (R/data.R documents them) by name for comorbid(), and the convenience
# functions around them.

# Shipped map data sets by name: "charlson" and "elixhauser" take the
# classification from `icd`; the names with a suffix say it themselves.
shipped_map_data <- c(
  charlson_icd9 = "charlson_map", charlson_icd10 = "charlson_icd10_map",
  elixhauser_icd9 = "elixhauser_map", elixhauser_icd10 = "elixhauser_icd10_map")

# A shipped data set, read from the namespace's lazy data so that it is found
# whether or not the package is attached.
shipped_data <- function(name) getExportedValue("dxcode", name)

# TRUE for a name of a shipped map.
is_map_name <- function(map) {
  is.character(map) && length(map) == 1L && !is.na(map) &&
    sub("_icd(9|10)$", "", map) %in% c("charlson", "elixhauser")
}

# The family of a shipped map name: "charlson" or "elixhauser".
map_family <- function(name) sub("_icd(9|10)$", "", name)

# The classification a shipped map name states (9 or 10), NULL for the
# names without a suffix.
map_name_icd <- function(name) {
  if (grepl("_icd(9|10)$", name)) as.integer(sub("^.*_icd", "", name)) else NULL
}

# The standard map called `name` under the classification `icd` (9 or 10): a
# named list of short-form roots, each root standing for itself and its
# children, with the category labels in the attribute "labels". A name with
# a suffix that contradicts `icd` is refused.
standard_map <- function(name, icd = 9L) {
  if (!is_map_name(name))
    abort("`map` must be a named list of codes or the name of a standard map (%s)",
          paste0('"', c("charlson", "elixhauser", names(shipped_map_data)), '"',
                 collapse = ", "))
  stated <- map_name_icd(name)
  if (!is.null(stated) && stated != icd)
    abort("the map \"%s\" is for another classification than `icd = %d`", name, icd)
  shipped_data(shipped_map_data[[sprintf("%s_icd%d", map_family(name), icd)]])
}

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
