# A "Table 1" of comorbidity results: per condition the count and share of
# visits, in all visits and by a grouping column, the standardized
# difference between two groups, and the distribution of the method's
# default score; printed as a table, drawn as bars with their intervals.

#' Summary of comorbidities: counts, percentages and scores, by group
#'
#' Counts, for every condition, the visits that have it and their share, in
#' all visits and in each group of `by` (a cohort's exposure, say): the
#' "Table 1" of a study. With `method`, the conditions are labelled in full
#' from the method, and the distribution of the method's default scores (see
#' [comorbidity_score()]: `cci`, `van_walraven`, AHRQ's `mortality` and
#' `readmission`, `hfrs`) is added: mean, standard deviation and quartiles,
#' and for `cci` the share of visits with an index of 0, 1–2, 3–4 and 5 or
#' more. The PCCC methods show their 11 conditions (the columns
#' `<condition>_dxpr_or_tech`, by diagnoses or technology).
#'
#' `x` is either comorbidity flags, in any form that [comorbid()] and its
#' wrappers return (a logical matrix, or a data frame with the identifier
#' columns first, a tibble or a data.table), or visit data, which needs
#' `method` and is read by [comorbid()] with the arguments in `...`. A data
#' frame holds flags when it has the conditions of `method` as columns (by
#' short name or label), or, without `method`, in its logical columns; 0/1
#' columns count as flags in a matrix or as the conditions of `method`.
#' `NA` flags, as a left join of a cohort to flags leaves them, count as
#' absent, with a message giving the number of rows.
#'
#' @section Overall and the standardized difference:
#' The attribute `"overall"` holds the counts of all visits, one row per
#' condition; with exactly two groups, its column `std_diff` is the
#' standardized difference of each condition between the first group and
#' the second (in the order of `by`'s sorted values, or of a factor's
#' levels): \eqn{(p_1 - p_2) / \sqrt{(p_1(1 - p_1) + p_2(1 - p_2)) / 2}} of
#' the shares \eqn{p_1}, \eqn{p_2}, 0 where both shares are equal. The
#' score's is that of the means, over the root of the mean of the two
#' variances.
#'
#' @param x Comorbidity flags or visit data (see Details).
#' @param by `NULL` for one group of all visits, the name of a column of `x`
#'   (for visit data, a column with one value per visit), or a vector with
#'   one value per row of flags. `NA` is a group of its own.
#' @param method `NULL`, or the name of a shipped method (see
#'   [comorbidity_methods]) whose conditions `x` holds (their labels then
#'   name the conditions) and whose default scores are summarised. Needed
#'   for visit data.
#' @param ... For visit data, arguments of [comorbid()] (`id`, `code`,
#'   `icd`, `hierarchy`, `quiet`, ...).
#' @return A data frame of class `"comorbidity_summary"` with one row per
#'   condition (and group): the grouping column named as `by` (when given),
#'   `condition` (the column's name), `label`, `count` (visits with the
#'   condition), `visits` (visits in the group) and `percent`; a result of
#'   no visit lists every condition with a count of 0. The attribute
#'   `"overall"` holds the same of all visits (and `std_diff`, see Overall
#'   and the standardized difference). With `method`, the attribute
#'   `"score"` holds a data frame of the distribution of each default score
#'   per group (`score`, `visits`, `mean`, `sd`, `q1`, `median`, `q3`, and
#'   for `cci` the counts and percentages of the index categories), and
#'   `"overall_score"` that of all visits. `print()` shows the Table 1, the
#'   number of visits of each group in its header, beside the Overall column
#'   and the standardized difference; `as.data.frame()` gives that table as
#'   a data frame of text, for `knitr::kable()`; `plot()` draws the
#'   percentages as horizontal bars sorted by prevalence, one colour per
#'   group (its size in the legend), with 95% Wilson intervals as whiskers
#'   and the conditions' full labels.
#' @seealso [comorbid()], [comorbidity_score()]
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
#' if (requireNamespace("knitr", quietly = TRUE)) knitr::kable(as.data.frame(summary_by_sex))
#' @export
comorbidity_summary <- function(x, by = NULL, method = NULL, ...) {
  if (!is.null(method)) method <- check_choice(method, "method", summary_methods())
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
  labels <- found$labels
  # One level even without visits, so that every condition has its row.
  groups <- if (is.null(group)) factor(rep("all", n), levels = "all")
            else factor(group, exclude = NULL)
  table <- condition_counts(found$flags, groups, labels)
  overall <- condition_counts(found$flags, factor(rep("all", n), levels = "all"), labels)[-1L]
  two <- nlevels(groups) == 2L
  if (two) overall$std_diff <- std_diff_shares(table$percent / 100, length(found$flags))
  # Each group's value, of the type of `by`.
  values <- if (!is.null(group)) group_values(group, groups)
  group_column <- function(rows) stats::setNames(list(values[rows]), by_name %||% "group")
  table <- if (is.null(group)) table[-1L]
           else cbind(as.data.frame(group_column(table$group), stringsAsFactors = FALSE), table[-1L])
  score <- overall_score <- NULL
  if (!is.null(method) && length(found$scores)) {
    score <- score_distribution(found$scores, groups)
    overall_score <- score_distribution(found$scores, factor(rep("all", n), levels = "all"))
    if (two) overall_score$std_diff <- std_diff_means(score)
    if (!is.null(group))
      score <- cbind(as.data.frame(group_column(score$group), stringsAsFactors = FALSE),
                     score[-1L])
    else score <- score[-1L]
    overall_score <- overall_score[-1L]
  }
  structure(table, class = c("comorbidity_summary", "data.frame"), overall = overall,
            score = score, overall_score = overall_score, method = method,
            by = if (!is.null(group)) by_name %||% "group")
}

# comorbidity_summary() reads flags or visit data in memory; a lazy table
# stops the call.
summary_in_memory <- function(x) invisible(x)
summary_in_database <- function(x)
  abort("`x` must be flags or visit data in memory; collect() a database table's flags first",
        arg = "x", kind = "database")

# The arguments of comorbid() that comorbidity_summary() sets itself.
summary_own <- c("x", "map", "as_data_frame", "scores", "shape", "first_seen")

# The methods a summary takes: every shipped method but those of releases by
# fiscal year, whose flags are those of one release.
summary_methods <- function() Filter(function(name) !is_release_method(name), method_names())

# The number of rows of a matrix or data frame (a list: of its first column).
nrow_of <- function(x) if (is.matrix(x) || is.data.frame(x)) nrow(x) else length(x[[1L]])

# The value of `group` that each level of the factor `groups` stands for.
group_values <- function(group, groups) {
  values <- if (is.factor(group)) as.character(group) else group
  values[match(levels(groups), as.character(group))]
}

# The conditions of the method `name` as a summary shows them:
# list(name, column, label), the flag column of each condition and its full
# label (the method's row says where they differ from its flag columns).
shown_conditions <- function(name) {
  row <- method(name)
  if (is.function(row$conditions)) return(row$conditions())
  map <- naming_map(row)
  labels <- attr(map, "labels")
  list(name = names(map), column = names(map),
       label = if (is.null(labels)) names(map) else unname(labels[names(map)]))
}

# The flags (a named list of logical columns, one per condition shown), their
# labels, the grouping column (when `by` names a column of `x`) and, with
# `method`, its default scores of each row.
summary_flags <- function(x, by, method, visit_args) {
  shown <- if (!is.null(method)) shown_conditions(method)
  if (!is.null(method) && !is.matrix(x) && !holds_flags(x, shown)) {
    frame <- summary_visit_flags(x, by, method, visit_args)
    by_values <- if (!is.null(by)) frame[[by]]
    flags <- structure(as.list(frame)[shown$column], names = shown$name)
  } else {
    if (length(visit_args))
      abort("`%s` must not be given when `x` holds comorbidity flags", names(visit_args)[1L],
            arg = names(visit_args)[1L])
    flags <- flag_columns(x, by, shown)
    by_values <- if (!is.null(by)) x[[by]]
  }
  flags <- absent_where_na(flags, visit_args$quiet)
  flags <- Map(as_flags, flags, names(flags))
  labels <- if (!is.null(shown)) shown$label else condition_labels(names(flags))
  scores <- if (!is.null(method)) method_scores(flags, method(method))
  list(flags = flags, labels = labels, by = by_values, scores = scores)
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

# TRUE when the data frame `x` holds the conditions `shown` (shown_conditions())
# as columns, by their flag columns or by their labels.
holds_flags <- function(x, shown) {
  all(shown$column %in% names(x)) || all(shown$label %in% names(x))
}

# The flag columns of flags `x`, named by condition: every column of a
# matrix; of a data frame the conditions `shown` (shown_conditions()), or
# without them its logical columns other than `by`.
flag_columns <- function(x, by, shown) {
  if (is.matrix(x)) {
    if (is.null(colnames(x))) abort("`x` must have column names, one per condition", arg = "x")
    flags <- lapply(seq_len(ncol(x)), function(k) as.vector(x[, k]))
    names(flags) <- colnames(x)
    if (any(vapply(flags, anyNA, NA)))
      abort("`x` must hold flags as TRUE/FALSE or 0/1, not NA (column '%s')",
            colnames(x)[vapply(flags, anyNA, NA)][1L], arg = "x", kind = "column")
    if (!is.null(shown) && all(shown$column %in% names(flags)))
      flags <- structure(flags[shown$column], names = shown$name)
    return(flags)
  }
  if (!is.null(shown)) {
    nms <- if (all(shown$column %in% names(x))) shown$column else shown$label
    return(structure(as.list(x)[nms], names = shown$name))
  }
  logical <- vapply(x, is.logical, NA) & names(x) != (by %||% "")
  if (!any(logical))
    abort(paste("`x` has no logical column of flags; give flags as TRUE/FALSE, or visit data",
                "with `method`"), arg = "x", kind = "column")
  as.list(x)[logical]
}

# The labels of the conditions `names` without a method: those of the
# shipped method whose categories they are, else the names themselves.
condition_labels <- function(names) {
  for (name in c("charlson", "elixhauser")) {
    labels <- attr(shipped_map(name), "labels")
    if (all(names %in% names(labels))) return(unname(labels[names]))
  }
  names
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

# The standardized difference of each of `k` conditions between two groups,
# from the shares `shares` of the first group's conditions then the second's.
std_diff_shares <- function(shares, k) {
  p1 <- shares[seq_len(k)]
  p2 <- shares[k + seq_len(k)]
  out <- (p1 - p2) / sqrt((p1 * (1 - p1) + p2 * (1 - p2)) / 2)
  out[!is.na(p1) & !is.na(p2) & p1 == p2] <- 0
  out
}

# The standardized difference of the mean of each score between two groups,
# from the score's distribution (score_distribution()) per group.
std_diff_means <- function(score) {
  vapply(unique(score$score), function(name) {
    rows <- score[score$score == name, ]
    if (isTRUE(rows$mean[1L] == rows$mean[2L])) return(0)
    (rows$mean[1L] - rows$mean[2L]) / sqrt((rows$sd[1L]^2 + rows$sd[2L]^2) / 2)
  }, 0, USE.NAMES = FALSE)
}

# The distribution of each score of `scores` (a named list of columns) per
# group (a factor): visits, mean, SD, quartiles, and for `cci` the index
# categories of 0, 1-2, 3-4 and 5 or more (count and percentage). One row
# per score and group, the group's number in `group`.
score_distribution <- function(scores, groups) {
  bands <- function(s) {
    counts <- tabulate(findInterval(s, c(1, 3, 5)) + 1L, 4L)
    names(counts) <- c("index_0", "index_1_2", "index_3_4", "index_5_plus")
    cbind(as.data.frame(as.list(counts)),
          stats::setNames(as.data.frame(as.list(100 * counts / max(length(s), 1L))),
                          paste0("percent_", names(counts))))
  }
  rows <- lapply(names(scores), function(name) {
    parts <- split(scores[[name]], groups)
    out <- do.call(rbind, lapply(seq_along(parts), function(k) {
      s <- parts[[k]]
      q <- if (length(s)) stats::quantile(s, c(0.25, 0.5, 0.75), names = FALSE) else rep(NA_real_, 3)
      row <- data.frame(group = k, score = name, visits = length(s),
                        mean = if (length(s)) mean(s) else NA_real_,
                        sd = if (length(s) > 1L) stats::sd(s) else NA_real_,
                        q1 = q[1], median = q[2], q3 = q[3], stringsAsFactors = FALSE)
      if (name == "cci") row <- cbind(row, bands(s))
      row
    }))
    out
  })
  out <- do.call(rbind, rows)
  rownames(out) <- NULL
  out
}

#' @rdname comorbidity_summary
#' @param digits The number of decimals of the percentages and statistics.
#' @export
print.comorbidity_summary <- function(x, digits = 1, ...) {
  cat("Comorbidities: visits with the condition (% of visits)\n")
  print(summary_display(x, digits), row.names = FALSE, right = FALSE)
  score <- attr(x, "score")
  if (!is.null(score) && "index_0" %in% names(score)) {
    by <- attr(x, "by")
    bands <- c("index_0", "index_1_2", "index_3_4", "index_5_plus")
    rows <- score[score$score == "cci", , drop = FALSE]
    index <- data.frame(index = c("0", "1-2", "3-4", "5+"), stringsAsFactors = FALSE)
    for (k in seq_len(nrow(rows)))
      index[[if (is.null(by)) "visits" else group_text(rows[[by]])[k]]] <-
        sprintf("%s (%s%%)", format_count(unlist(rows[k, bands])),
                formatC(unlist(rows[k, paste0("percent_", bands)]), format = "f", digits = digits))
    cat("\nCharlson index: visits (% of visits)\n")
    print(index, row.names = FALSE, right = FALSE)
  }
  invisible(x)
}

#' @rdname comorbidity_summary
#' @param row.names,optional Not used.
#' @export
as.data.frame.comorbidity_summary <- function(x, row.names = NULL, optional = FALSE, ...,
                                              digits = 1) {
  summary_display(x, digits)
}

# The Table 1 of a summary as a data frame of text: one row per condition
# (its full label), then per score its mean (SD) and median [Q1, Q3]; one
# column per group, its size in the header, then Overall and, with two
# groups, the standardized difference.
summary_display <- function(x, digits) {
  by <- attr(x, "by")
  table <- unclass_summary(x)
  overall <- attr(x, "overall")
  number <- function(v, d = digits) ifelse(is.na(v), "NA", formatC(v, format = "f", digits = d))
  cell <- function(rows) sprintf("%s (%s%%)", format_count(rows$count), number(rows$percent))
  key <- if (is.null(by)) rep("all", nrow(table)) else group_text(table[[by]])
  groups <- if (is.null(by)) character() else unique(key)
  shown <- data.frame(condition = overall$label, stringsAsFactors = FALSE)
  for (g in groups) {
    rows <- table[key == g, , drop = FALSE]
    shown[[sprintf("%s (n = %s)", g, format_count(rows$visits[1L]))]] <-
      cell(rows)[match(overall$condition, rows$condition)]
  }
  shown[[sprintf("Overall (n = %s)", format_count(nrow_of_summary(x)))]] <- cell(overall)
  two <- !is.null(overall$std_diff)
  if (two) shown[["std. difference"]] <- number(overall$std_diff, 2L)
  score <- attr(x, "score")
  if (is.null(score)) return(shown)
  whole <- attr(x, "overall_score")
  score_key <- if (is.null(by)) rep("all", nrow(score)) else group_text(score[[by]])
  spread <- function(rows) list(sprintf("%s (%s)", number(rows$mean), number(rows$sd)),
                                sprintf("%s [%s, %s]", number(rows$median), number(rows$q1),
                                        number(rows$q3)))
  for (name in whole$score) {
    add <- data.frame(condition = paste0(name, c(", mean (SD)", ", median [Q1, Q3]")),
                      stringsAsFactors = FALSE)
    for (k in seq_along(groups))
      add[[names(shown)[k + 1L]]] <- unlist(spread(score[score$score == name &
                                                           score_key == groups[k], ]))
    add[[names(shown)[length(groups) + 2L]]] <- unlist(spread(whole[whole$score == name, ]))
    if (two) add[["std. difference"]] <- c(number(whole$std_diff[whole$score == name], 2L), "")
    shown <- rbind(shown, add)
  }
  shown
}

# The number of visits of a summary, every group's together.
nrow_of_summary <- function(x) attr(x, "overall")$visits[1L] %||% 0L

# A part of a summary is a plain data frame: print() and plot() need the
# whole table and its attributes.
#' @export
`[.comorbidity_summary` <- function(x, ...) {
  out <- NextMethod()
  if (is.data.frame(out)) class(out) <- setdiff(class(out), "comorbidity_summary")
  out
}

# The groups' values as texts for headers and legends, NA as "NA".
group_text <- function(values) {
  text <- as.character(values)
  text[is.na(text)] <- "NA"
  text
}

# The table of a summary as a plain data frame.
unclass_summary <- function(x) {
  attributes(x)[c("overall", "score", "overall_score", "method", "by")] <- NULL
  class(x) <- "data.frame"
  x
}

# The 95% Wilson interval of `count` visits of `n`, in percent: list(lower,
# upper); NA where `n` is 0.
wilson_interval <- function(count, n, z = stats::qnorm(0.975)) {
  p <- count / n
  centre <- (p + z^2 / (2 * n)) / (1 + z^2 / n)
  half <- z * sqrt(p * (1 - p) / n + z^2 / (4 * n^2)) / (1 + z^2 / n)
  list(lower = 100 * (centre - half), upper = 100 * (centre + half))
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
  conditions <- attr(x, "overall")$label
  at <- function(g, column) table[[column]][key == g][match(conditions, table$label[key == g])]
  matrix_of <- function(column) matrix(vapply(groups, at, numeric(length(conditions)), column),
                                       nrow = length(conditions), dimnames = list(conditions, groups))
  percent <- matrix_of("percent")
  interval <- wilson_interval(matrix_of("count"), matrix_of("visits"))
  # The most common condition on top: barplot() draws the first row at the bottom.
  sorted <- order(attr(x, "overall")$percent, conditions)
  percent <- percent[sorted, , drop = FALSE]
  interval <- lapply(interval, function(m) m[sorted, , drop = FALSE])
  col <- col %||% grDevices::hcl.colors(max(length(groups), 2L), "Dark 3")[seq_along(groups)]
  old <- graphics::par(no.readonly = TRUE)
  on.exit(graphics::par(old))
  label_width <- max(graphics::strwidth(rownames(percent), units = "inches", cex = 0.8))
  graphics::par(mai = c(0.9, label_width + 0.3, 0.8, 0.3))
  top <- max(interval$upper, percent, 1, na.rm = TRUE) * 1.05
  middles <- graphics::barplot(t(percent), beside = TRUE, horiz = TRUE, las = 1, col = col,
                               names.arg = rownames(percent), cex.names = 0.8, border = NA,
                               xlab = "% of visits (95% Wilson intervals)", main = main,
                               xlim = c(0, top), ...)
  shown <- !is.na(t(interval$lower)) & t(interval$upper) > t(interval$lower)
  graphics::arrows(t(interval$lower)[shown], middles[shown], t(interval$upper)[shown],
                   middles[shown], angle = 90, code = 3, length = 0.02, col = "grey30")
  # Within a condition the first group's bar is the lowest: the legend lists
  # the groups from the top down, as the bars stand, each with its size.
  sizes <- vapply(groups, function(g) table$visits[key == g][1L], 0)
  legend <- sprintf("%s (n = %s)", if (is.null(by)) "visits" else groups, format_count(sizes))
  graphics::legend("bottomright", legend = rev(legend), fill = rev(col), border = NA,
                   title = by, bty = "n")
  invisible(x)
}
