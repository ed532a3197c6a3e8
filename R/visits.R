# Visit data in long form: finding its visit and code columns.

# Names that mark a visit column when none is given, lower-cased. Besides
# these, any name ending in "id" after a separator or in camel case
# (patient_id, visit.id, VisitID, encounterId) counts.
visit_column_names <- c("visit_id", "visit", "id", "patient_id", "patient", "encounter_id",
                        "encounter", "admission_id", "admission", "hadm_id", "episode")

is_id_name <- function(nms) {
  tolower(nms) %in% visit_column_names | grepl("(^|[._ ])[Ii][Dd]$|[a-z]I[Dd]$", nms)
}

# The visit identifiers (as character) and the codes of `visits`, with the
# names of the columns they came from.
visit_columns <- function(visits, visit_name, code_name) {
  nms <- names(visits)
  if (!is.list(visits) || is.null(nms))
    abort("`visits` must be a data frame (or named list) of visits and codes, not %s",
          describe(visits))
  visit_name <- if (is.null(visit_name)) guess_visit_column(nms)
                else check_column(visits, visit_name, "visit_name")
  code_name <- if (is.null(code_name)) guess_code_column(visits, visit_name)
               else check_column(visits, code_name, "code_name")
  ids <- visits[[visit_name]]
  codes <- visits[[code_name]]
  if (!is.atomic(ids))
    abort("`visits$%s` must be a vector of visit identifiers, not %s", visit_name, describe(ids))
  if (!is.character(codes) && !is.factor(codes))
    abort("`visits$%s` must hold codes as a character vector or factor, not %s",
          code_name, describe(codes))
  if (length(ids) != length(codes))
    abort("`visits$%s` and `visits$%s` must have the same length, not %d and %d",
          visit_name, code_name, length(ids), length(codes))
  list(ids = ids_as_character(ids), codes = codes, visit_name = visit_name,
       code_name = code_name)
}

guess_visit_column <- function(nms) {
  hit <- which(is_id_name(nms))
  if (!length(hit))
    abort(paste0("`visits` must be a data frame with a visit column; none of %s ",
                 "or a name ending in 'id' found; name it with `visit_name`"),
          paste0("'", visit_column_names, "'", collapse = ", "))
  nms[hit[1L]]
}

guess_code_column <- function(visits, visit_name) {
  after <- seq_along(visits) > match(visit_name, names(visits))
  is_code <- vapply(visits, function(col) is.character(col) || is.factor(col), logical(1))
  hit <- which(after & is_code)
  if (!length(hit))
    abort(paste0("`visits` must have a code column: a character or factor column after ",
                 "the visit column '%s'; name it with `code_name`"), visit_name)
  names(visits)[hit[1L]]
}

check_column <- function(visits, name, arg) {
  check_string(name, arg)
  if (!name %in% names(visits))
    abort("`%s` must name a column of `visits`; '%s' not found", arg, name)
  name
}

# Identifiers of any type become character. Whole doubles are written as
# integers (100000, not "1e+05") so that they read back as themselves.
ids_as_character <- function(ids) {
  if (is.character(ids)) return(ids)
  if (is.double(ids) && !is.object(ids)) {
    whole <- ids[!is.na(ids)]
    if (all(whole == trunc(whole))) {
      if (all(abs(whole) <= .Machine$integer.max)) return(as.character(as.integer(ids)))
      return(format(ids, scientific = FALSE, trim = TRUE, digits = 15))
    }
  }
  as.character(ids)
}
