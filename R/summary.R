# A "Table 1" of comorbidity results: per condition the count and share of
# visits, optionally by a grouping column, and the distribution of the
# method's score; printed as a table, drawn as sorted bars.

#' Summary of comorbidities: counts, percentages and scores, by group
#'
#' Counts, for every condition, the visits that have it and their share, in
#' all visits or in each group of `by` (a cohort's exposure, say): the
#' "Table 1" of a study. With `method`, adds the distribution of the
#' method's score: mean, standard deviation and quartiles, and for Charlson
#' the share of visits with an index of 0, 1–2, 3–4 and 5 or more.
#'
#' `x` is either comorbidity flags, in any form that [comorbid()] and its
#' wrappers return (a logical matrix, or a data frame with the identifier
#' columns first, a tibble or a data.table), or visit data, which needs
#' `method` and is read by [comorbid()] with the arguments in `...`. A data
#' frame holds flags when it has the categories of `method` as columns (by
#' short name or label), or, without `method`, in its logical columns; 0/1
#' columns count as flags in a matrix or as the categories of `method`.
#' `NA` flags, as a left join of a cohort to flags leaves them, count as
#' absent, with a message giving the number of rows.
#'
#' @param x Comorbidity flags or visit data (see Details).
#' @param by `NULL` for one group of all visits, the name of a column of `x`
#'   (for visit data, a column with one value per visit), or a vector with
#'   one value per row of flags. `NA` is a group of its own.
#' @param method `NULL`, `"charlson"` or `"elixhauser"`: the method whose
#'   categories `x` holds (their labels then name the conditions) and whose
#'   score ([charlson_score()] with the weights of 1987, or
#'   [van_walraven_score()]) is summarised. Needed for visit data.
#' @param ... For visit data, arguments of [comorbid()] (`id`, `code`,
#'   `icd`, `hierarchy`, `quiet`, ...).
#' @return A data frame of class `"comorbidity_summary"` with one row per
#'   condition (and group): the grouping column named as `by` (when given),
#'   `condition` (the column's name), `label`, `count` (visits with the
#'   condition), `visits` (visits in the group) and `percent`. With `method`,
#'   the attribute `"score"` holds a data frame of the score's distribution
#'   per group (`visits`, `mean`, `sd`, `q1`, `median`, `q3`, and for
#'   Charlson the counts and percentages of the index categories). `print()`
#'   shows both as tables, the groups side by side; `plot()` draws the
#'   percentages as horizontal bars sorted by prevalence, one colour per
#'   group, with the conditions' labels.
#' @seealso [comorbid()], [charlson_score()]
#' @examples
#' set.seed(1)
#' visits <- example_visits(2000, extra = TRUE)
#' flags <- comorbid_charlson(visits, as_data_frame = TRUE, quiet = TRUE)
#' comorbidity_summary(flags, method = "charlson")
#'
#' # By a column of the visits, straight from visit data
#' summary_by_sex <- comorbidity_summary(visits, by = "sex", method = "charlson",
#'                                       code = "code", quiet = TRUE)
#' summary_by_sex
#' plot(summary_by_sex)
#' @export
comorbidity_summary <- function(x, by = NULL, method = NULL, ...) {
  if (!is.null(method)) method <- check_choice(method, "method", c("charlson", "elixhauser"))
  engine_of(x)$summary(x)
  if (!is.matrix(x) && !(is.list(x) && !is.null(names(x))))
    abort("`x` must be comorbidity flags or visit data, not %s", describe(x), arg = "x")
  named <- is.character(by) && length(by) == 1L && !is.matrix(x)
  by_name <- if (named && by %in% names(x)) check_column(x, by, "by")
  bad_by <- function(n)
    abort("`by` must name a column of `x` or hold one value per row of flags (%s), not %s",
          n, if (is.character(by) && length(by) == 1L) quote_value(by) else describe(by),
          arg = "by")
  if (named && is.null(by_name) && nrow_of(x) != 1L) bad_by("one per visit")
  found <- summary_flags(x, by_name, method,
                         forwarded_args(list(...), "comorbidity_summary", own = summary_own))
  group <- if (!is.null(by_name)) found$by else by
  n <- length(found$flags[[1L]])
  if (!is.null(group) && (!is.atomic(group) || length(group) != n)) bad_by(n)
  labels <- condition_labels(names(found$flags), method)
  groups <- if (is.null(group)) factor(rep("all", n)) else factor(group, exclude = NULL)
  table <- condition_counts(found$flags, groups, labels)
  # Each group's value, of the type of `by`.
  values <- if (!is.null(group)) group_values(group, groups)
  group_column <- function(rows) stats::setNames(list(values[rows]), by_name %||% "group")
  table <- if (is.null(group)) table[-1L]
           else cbind(as.data.frame(group_column(table$group), stringsAsFactors = FALSE), table[-1L])
  score <- if (!is.null(method)) score_distribution(found$score, groups, method)
  if (!is.null(score) && !is.null(group))
    score <- cbind(as.data.frame(group_column(seq_len(nlevels(groups))), stringsAsFactors = FALSE),
                   score)
  structure(table, class = c("comorbidity_summary", "data.frame"), score = score,
            method = method, by = if (!is.null(group)) by_name %||% "group")
}

# comorbidity_summary() reads flags or visit data in memory; a lazy table
# stops the call.
summary_in_memory <- function(x) invisible(x)
summary_in_database <- function(x)
  abort("`x` must be flags or visit data in memory; collect() a database table's flags first",
        arg = "x", kind = "database")

# The arguments of comorbid() that comorbidity_summary() sets itself.
summary_own <- c("x", "map", "as_data_frame")

# The number of rows of a matrix or data frame (a list: of its first column).
nrow_of <- function(x) if (is.matrix(x) || is.data.frame(x)) nrow(x) else length(x[[1L]])

# The value of `group` that each level of the factor `groups` stands for.
group_values <- function(group, groups) {
  values <- if (is.factor(group)) as.character(group) else group
  values[match(levels(groups), as.character(group))]
}

# The flags (a named list of logical columns), the grouping column (when
# `by` names a column of `x`) and, with `method`, the score of each row.
summary_flags <- function(x, by, method, visit_args) {
  if (!is.null(method) && !is.matrix(x) && !holds_flags(x, method)) {
    frame <- summary_visit_flags(x, by, method, visit_args)
    n_ids <- length(frame) - length(method_categories(method))
    by_values <- if (!is.null(by)) frame[[by]]
    flags <- as.list(frame)[-seq_len(n_ids)]
  } else {
    if (length(visit_args))
      abort("`%s` must not be given when `x` holds comorbidity flags", names(visit_args)[1L],
            arg = names(visit_args)[1L])
    flags <- flag_columns(x, by, method)
    by_values <- if (!is.null(by)) x[[by]]
    frame <- NULL
  }
  flags <- absent_where_na(flags, visit_args$quiet)
  flags <- Map(as_flags, flags, names(flags))
  score <- if (!is.null(method)) summary_score(flags, method)
  list(flags = flags, by = by_values, score = score)
}

# Flags of visit data: one row per visit, which the column `by` (constant
# within a visit) keeps as a second identifier column.
summary_visit_flags <- function(x, by, method, visit_args) {
  # With `by`, the id is guessed here among the other columns.
  id <- visit_args$id
  if (!is.null(by)) {
    if (is.null(id)) {
      id <- guess_id_column(setdiff(names(x), by))
      report_guesses(sprintf("id = \"%s\"", id), isTRUE(visit_args$quiet))
    }
    visit_args$id <- c(id, by)
  }
  visit_args$as_data_frame <- TRUE
  frame <- do.call(comorbid, c(list(x, method), visit_args))
  if (!is.null(by) && anyDuplicated(frame[seq_along(id)]))
    abort("`x$%s` (`by`) must hold one value per visit; visits of `x$%s` hold several",
          by, paste(id, collapse = "`, `x$"), arg = "by", kind = "column")
  frame
}

# TRUE when the data frame `x` holds the categories of `method` as columns,
# by short name or by label.
holds_flags <- function(x, method) {
  map <- shipped_map(method)
  all(names(map) %in% names(x)) || all(attr(map, "labels") %in% names(x))
}

method_categories <- function(method) names(shipped_map(method))

# The flag columns of flags `x`: every column of a matrix; of a data frame
# the categories of `method`, or without one its logical columns other than
# `by`.
flag_columns <- function(x, by, method) {
  if (is.matrix(x)) {
    if (is.null(colnames(x))) abort("`x` must have column names, one per condition", arg = "x")
    flags <- lapply(seq_len(ncol(x)), function(k) as.vector(x[, k]))
    names(flags) <- colnames(x)
    if (any(vapply(flags, anyNA, NA)))
      abort("`x` must hold flags as TRUE/FALSE or 0/1, not NA (column '%s')",
            colnames(x)[vapply(flags, anyNA, NA)][1L], arg = "x", kind = "column")
    return(flags)
  }
  if (!is.null(method)) {
    map <- shipped_map(method)
    nms <- if (all(names(map) %in% names(x))) names(map) else unname(attr(map, "labels"))
    flags <- as.list(x)[nms]
    names(flags) <- names(map)
    return(flags)
  }
  logical <- vapply(x, is.logical, NA) & names(x) != (by %||% "")
  if (!any(logical))
    abort(paste("`x` has no logical column of flags; give flags as TRUE/FALSE, or visit data",
                "with `method`"), arg = "x", kind = "column")
  as.list(x)[logical]
}

# The labels of the conditions `names`: the method's labels (or those of the
# shipped method whose categories they are), else the names themselves.
condition_labels <- function(names, method) {
  candidates <- if (!is.null(method)) method else c("charlson", "elixhauser")
  for (name in candidates) {
    labels <- attr(shipped_map(name), "labels")
    if (all(names %in% names(labels))) return(unname(labels[names]))
  }
  names
}

# The score of each row of `flags` under `method`.
summary_score <- function(flags, method) {
  frame <- structure(flags, class = "data.frame", row.names = .set_row_names(length(flags[[1L]])))
  if (method == "charlson") unname(charlson_score(frame, quiet = TRUE))
  else unname(van_walraven_score(frame, quiet = TRUE))
}

# Per group (a factor) and condition: the count, the group's size and the
# percentage, conditions in their order within each group.
condition_counts <- function(flags, groups, labels) {
  sizes <- tabulate(groups, nlevels(groups))
  counts <- vapply(flags, function(f) tabulate(groups[f], nlevels(groups)), numeric(nlevels(groups)))
  counts <- matrix(counts, nrow = nlevels(groups))
  k <- length(flags)
  out <- data.frame(group = rep(seq_len(nlevels(groups)), each = k),
                    condition = rep(names(flags), nlevels(groups)),
                    label = rep(labels, nlevels(groups)),
                    count = as.integer(t(counts)),
                    visits = rep(sizes, each = k),
                    stringsAsFactors = FALSE)
  out$percent <- ifelse(out$visits > 0, 100 * out$count / out$visits, NA_real_)
  out
}

# The distribution of `score` per group: visits, mean, SD, quartiles, and
# for Charlson the index categories of 0, 1-2, 3-4 and 5 or more (count and
# percentage).
score_distribution <- function(score, groups, method) {
  parts <- split(score, groups)
  rows <- lapply(parts, function(s) {
    q <- if (length(s)) stats::quantile(s, c(0.25, 0.5, 0.75), names = FALSE) else rep(NA_real_, 3)
    row <- data.frame(visits = length(s), mean = if (length(s)) mean(s) else NA_real_,
                      sd = if (length(s) > 1L) stats::sd(s) else NA_real_,
                      q1 = q[1], median = q[2], q3 = q[3])
    if (method == "charlson") {
      bands <- tabulate(findInterval(s, c(1, 3, 5)) + 1L, 4L)
      names(bands) <- c("index_0", "index_1_2", "index_3_4", "index_5_plus")
      row <- cbind(row, as.data.frame(as.list(bands)),
                   stats::setNames(as.data.frame(as.list(100 * bands / max(length(s), 1L))),
                                   paste0("percent_", names(bands))))
    }
    row
  })
  out <- do.call(rbind, rows)
  rownames(out) <- NULL
  cbind(data.frame(score = if (method == "charlson") "charlson" else "van_walraven",
                   stringsAsFactors = FALSE), out)
}

#' @rdname comorbidity_summary
#' @param digits The number of decimals of the percentages and statistics.
#' @export
print.comorbidity_summary <- function(x, digits = 1, ...) {
  by <- attr(x, "by")
  table <- as.data.frame(unclass_summary(x))
  cell <- sprintf("%s (%s%%)", format_count(table$count),
                  formatC(table$percent, format = "f", digits = digits))
  key <- if (is.null(by)) rep("all", nrow(table)) else group_text(table[[by]])
  groups <- unique(key)
  conditions <- unique(table$label)
  shown <- data.frame(condition = short_label(conditions), stringsAsFactors = FALSE)
  for (g in groups) {
    n <- table$visits[key == g][1L]
    shown[[sprintf("%s (n = %s)", if (is.null(by)) "visits" else g, format_count(n))]] <-
      cell[key == g][match(conditions, table$label[key == g])]
  }
  cat("Comorbidities: visits with the condition (% of visits)\n")
  print(shown, row.names = FALSE, right = FALSE)
  score <- attr(x, "score")
  if (!is.null(score)) {
    cat(sprintf("\n%s score\n", if (score$score[1L] == "charlson") "Charlson" else "van Walraven"))
    stats <- score[setdiff(names(score), c("score", grep("^(index|percent)_", names(score), value = TRUE)))]
    numbers <- vapply(stats, is.double, NA)
    stats[numbers] <- lapply(stats[numbers], function(v) formatC(v, format = "f", digits = digits))
    print(stats, row.names = FALSE, right = FALSE)
    if ("index_0" %in% names(score)) {
      bands <- c("0", "1-2", "3-4", "5+")
      counts <- as.matrix(score[c("index_0", "index_1_2", "index_3_4", "index_5_plus")])
      shares <- as.matrix(score[paste0("percent_", c("index_0", "index_1_2", "index_3_4", "index_5_plus"))])
      index <- data.frame(index = bands, stringsAsFactors = FALSE)
      for (k in seq_len(nrow(score)))
        index[[if (is.null(by)) "visits" else group_text(score[[by]])[k]]] <-
          sprintf("%s (%s%%)", format_count(counts[k, ]), formatC(shares[k, ], format = "f", digits = digits))
      cat("\nCharlson index: visits (% of visits)\n")
      print(index, row.names = FALSE, right = FALSE)
    }
  }
  invisible(x)
}

# A part of a summary is a plain data frame: print() and plot() need the
# whole table and its attributes.
#' @export
`[.comorbidity_summary` <- function(x, ...) {
  out <- NextMethod()
  if (is.data.frame(out)) class(out) <- setdiff(class(out), "comorbidity_summary")
  out
}

# Labels cut at 45 characters, so that the groups' columns fit the console
# and the bars the plot.
short_label <- function(labels) {
  ifelse(nchar(labels) > 45L, paste0(substr(labels, 1L, 42L), "..."), labels)
}

# The groups' values as texts for headers and legends, NA as "NA".
group_text <- function(values) {
  text <- as.character(values)
  text[is.na(text)] <- "NA"
  text
}

# The table of a summary as a plain data frame.
unclass_summary <- function(x) {
  attributes(x)[c("score", "method", "by")] <- NULL
  class(x) <- "data.frame"
  x
}

#' @rdname comorbidity_summary
#' @param main The title of the plot.
#' @param col The colours of the bars, one per group.
#' @export
plot.comorbidity_summary <- function(x, main = "Prevalence of comorbidities", col = NULL, ...) {
  by <- attr(x, "by")
  table <- unclass_summary(x)
  key <- if (is.null(by)) rep("all", nrow(table)) else group_text(table[[by]])
  groups <- unique(key)
  conditions <- unique(table$label)
  percent <- vapply(groups, function(g) table$percent[key == g][match(conditions, table$label[key == g])],
                    numeric(length(conditions)))
  percent <- matrix(percent, nrow = length(conditions), dimnames = list(conditions, groups))
  # The most common condition on top: barplot() draws the first row at the bottom.
  overall <- tapply(table$count, table$label, sum)[conditions] /
             tapply(table$visits, table$label, sum)[conditions]
  percent <- percent[order(overall, conditions), , drop = FALSE]
  col <- col %||% grDevices::hcl.colors(max(length(groups), 2L), "Dark 3")[seq_along(groups)]
  old <- graphics::par(no.readonly = TRUE)
  on.exit(graphics::par(old))
  names_shown <- short_label(rownames(percent))
  label_width <- max(graphics::strwidth(names_shown, units = "inches", cex = 0.8))
  graphics::par(mai = c(0.9, label_width + 0.3, 0.8, 0.3))
  graphics::barplot(t(percent), beside = TRUE, horiz = TRUE, las = 1, col = col,
                    names.arg = names_shown, cex.names = 0.8, border = NA,
                    xlab = "% of visits", main = main, xlim = c(0, max(percent, 1, na.rm = TRUE) * 1.05),
                    ...)
  # Within a condition the first group's bar is the lowest: the legend lists
  # the groups from the top down, as the bars stand.
  if (!is.null(by))
    graphics::legend("bottomright", legend = rev(groups), fill = rev(col), border = NA, title = by,
                     bty = "n")
  invisible(x)
}
