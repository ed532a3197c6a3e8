# The form of a result of flags or scores: a data frame of the input's kind
# (data.frame, tibble, data.table), or with `as_data_frame = FALSE` a logical
# matrix whose row names are the identifiers.

# The result in memory of an entry point, in the form `as_data_frame` says
# (check_output_form(), or the score functions' TRUE/FALSE): a data frame of
# the kind of `x`, the identifier columns `ids` first, then `columns` (a
# named list of columns, or a matrix of flags); without, a matrix of flags
# with the identifiers' texts as row names, or the first column (a score)
# as a vector named by them.
memory_result <- function(x, ids, columns, as_data_frame) {
  if (as_data_frame) return(like_input(plain_frame(c(ids, columns)), x))
  if (is.matrix(columns)) {
    dimnames(columns) <- list(id_text(ids), colnames(columns))
    return(columns)
  }
  structure(columns[[1L]], names = id_text(ids))
}

# `as_data_frame` as comorbid() and its wrappers take it: NULL chooses by the
# kind of `x`. Visit data in memory is a data frame or a named list of
# columns, and both give a data frame (a list a plain one: it has no kind of
# its own to keep).
check_output_form <- function(as_data_frame) {
  if (is.null(as_data_frame)) return(TRUE)
  check_flag(as_data_frame, "as_data_frame")
}

# The data frame `out` (a plain one) as the kind of the input `x`: a tibble
# for a tibble, a proper data.table for a data.table (over-allocated, so that
# `:=` works on it at once), else as it is. A grouped or keyed input gives an
# ungrouped, unkeyed result: its groups name columns the result may lack.
like_input <- function(out, x) {
  if (inherits(x, "data.table")) {
    data.table::setDT(out)
    return(out)
  }
  if (inherits(x, "tbl_df")) return(tibble::new_tibble(out, nrow = nrow(out)))
  out
}

# A plain data frame of the columns `columns` (a named list of equal-length
# vectors), without row names: the identifiers are a column.
plain_frame <- function(columns) {
  structure(columns, class = "data.frame",
            row.names = .set_row_names(if (length(columns)) length(columns[[1L]]) else 0L))
}

# `shape` as comorbid() takes it: "wide", or "long", which is a data frame.
check_shape <- function(shape, as_data_frame) {
  shape <- check_choice(shape, "shape", c("wide", "long"))
  if (shape == "long" && !as_data_frame)
    abort("`shape = \"long\"` is a data frame, not `as_data_frame = FALSE`'s logical matrix",
          arg = "shape", kind = "argument")
  shape
}

# The wide flags `out` of the plan `plan` in the long shape: one row per
# visit and condition that is set, the id columns as they are, then
# `condition`; in memory in the order of the visits, then of the map; on a
# database a lazy table.
long_flags <- function(out, plan) {
  shown <- long_conditions(plan$map)
  ids <- (colnames(out) %||% names(out))[seq_len(max(length(plan$id), 1L))]
  if ("condition" %in% ids)
    abort("`id` names a column 'condition', which the long shape holds itself; rename it",
          arg = "id", kind = "column")
  if (plan$database) {
    parts <- lapply(seq_along(shown$column), function(k) dplyr::transmute(
      dplyr::filter(out, !!as.name(shown$column[k])), !!as.name(ids), condition = !!shown$name[k]))
    return(Reduce(dplyr::union_all, parts))
  }
  hits <- lapply(shown$column, function(column) which(out[[column]]))
  rows <- unlist(hits, use.names = FALSE)
  conditions <- rep.int(seq_along(hits), lengths(hits))
  by_visit <- order(rows, conditions)
  memory_result(out, lapply(as.list(out)[ids], ids_at, rows[by_visit]),
                list(condition = shown$name[conditions[by_visit]]), as_data_frame = TRUE)
}

# The conditions of the long shape of the map `map`: those a summary shows
# of a shipped method (shown_conditions(): PCCC's 11), the names of a map of
# one's own.
long_conditions <- function(map) {
  if (!is_map_name(map)) return(list(name = names(map), column = names(map)))
  name <- map_method_name(map)
  if (is_release_method(name)) name <- method(name)$releases[[length(method(name)$releases)]]
  shown_conditions(name)
}
