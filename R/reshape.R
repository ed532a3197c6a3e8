# Reshaping visit data from long to wide form.

#' Reshape visit data from long to wide form
#'
#' Turns visit data with one row per visit and code into a character matrix
#' with one row per visit, holding the visit's codes from left to right in the
#' order of the data and `NA` after its last code. Visits are grouped as in
#' [comorbid()]: by default each identifier is one row, placed where it first
#' appears; with `aggregate = FALSE` every run of adjacent rows with the same
#' identifier is one row. Codes are copied as texts, in whatever form they
#' have; factor codes become their labels, and a missing code stays `NA`.
#' With several code columns, the codes of a row are taken from left to
#' right and missing ones are left out.
#'
#' @inheritParams comorbid
#' @return A character matrix with one row per visit and as many columns as
#'   the longest visit has codes (at least one); the row names are the
#'   identifiers. Without rows, a matrix of 0 rows and 1 column.
#' @examples
#' visits <- data.frame(visit_id = c("a", "a", "b", "a"),
#'                      code = c("25000", "4011", NA, "V1001"))
#' long_to_wide(visits)
#' long_to_wide(visits, aggregate = FALSE, quiet = TRUE)
#' @export
long_to_wide <- function(x, id = NULL, code = NULL, aggregate = TRUE, quiet = FALSE) {
  aggregate <- check_flag(aggregate, "aggregate")
  columns <- visit_columns(x, id, code, quiet)
  shape <- function() sprintf("%s result of long_to_wide",
                              wide_shape(columns$ids, aggregate, length(columns$codes)))
  allocating(shape, {
    groups <- visit_groups(columns$ids, aggregate)
    frame <- visit_frame(groups$group, lapply(columns$codes, as.character))
    # The routine writes a missing code as "NA": it gets a text of its own.
    missing <- is.na(frame$code)
    placeholder <- if (any(missing)) unused_text(frame$code) else NULL
    frame$code[missing] <- placeholder
    wide <- dx_call("dxcode_dxcodeLongToWideCpp", frame, "visit", "code", FALSE)
    if (!is.null(placeholder)) wide[wide %in% placeholder] <- NA
    if (!aggregate) warn_recurring_ids(ids_at(columns$ids, groups$first), columns$id)
    if (nrow(wide)) rownames(wide) <- id_text(visit_ids(columns, groups$first))
    wide
  })
}

# A text that `x` does not hold.
unused_text <- function(x) {
  text <- "\001"
  while (text %in% x) text <- paste0(text, "\001")
  text
}

# The cells of the code columns as the routine's visit frame: the cells of a
# row in column order, the rows visit by visit (stably), each visit one run of
# a key that alternates between adjacent visits. With several columns,
# missing cells are left out, save the first of each row, which keeps the
# row's visit.
visit_frame <- function(group, columns) {
  cell_group <- group
  cell <- columns[[1L]]
  if (length(columns) > 1L) {
    wide <- do.call(rbind, columns)
    keep <- !is.na(wide)
    keep[1L, ] <- TRUE
    cell_group <- rep(group, each = length(columns))[keep]
    cell <- wide[keep]
  }
  if (is.unsorted(cell_group)) {
    order <- order(cell_group, method = "radix")
    cell_group <- cell_group[order]
    cell <- cell[order]
  }
  list(visit = c("a", "b")[cell_group %% 2L + 1L], code = cell)
}
