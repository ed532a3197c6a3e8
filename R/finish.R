# The finishing step of flags, written once for every entry point and both
# engines: after the pass (or after the windows of time have combined the
# pass's flags), the method's flag rules, then the hierarchy, then the
# scores. Each step runs in R on flags (a matrix or a list of columns) and,
# as expressions, in SQL on a lazy table of flags (the rules' steps of
# expression_rule(), the hierarchy below, the scores of
# method_scores_exprs_db()).

# The flags (a matrix, a list of columns, or flag_pairs() where the method's
# rules read them so) after the flag rules of the method `row` and the
# clearing of the pairs `pairs` (used_pairs()), on `threads` threads.
finish_flags <- function(flags, row, pairs, threads = NULL)
  clear_milder(apply_flag_rules(flags, row, threads), pairs)

# The same on a lazy table of boolean flags whose id column is `id`, then the
# columns of the scores `scores` of the method `scoring` (their names as
# comorbid() takes them).
finish_flags_db <- function(flags, row, pairs, id, scores = character(), scoring = row) {
  flags <- db_flag_rules(flags, row, id)
  flags <- clear_milder_db(flags, pairs)
  if (length(scores)) flags <- dplyr::mutate(flags, !!!method_scores_exprs_db(scoring, scores))
  flags
}

# Clears each milder flag where one of its more severe partners is set, in a
# flag matrix or a list of flag columns; every pair reads the flags as they
# were before any was cleared. A matrix is cleared in place (clear_cells()):
# every caller gives the matrix it has just made.
clear_milder <- function(flags, pairs) {
  if (!length(pairs)) return(flags)
  # The rows of each severe flag (sparse), then the milder flags cleared there.
  column <- function(name) which(if (is.list(flags)) flags[[name]] else flags[, name])
  severe <- unique(unname(pairs))
  rows <- structure(lapply(severe, column), names = severe)
  if (is.matrix(flags)) {
    milder <- match(names(pairs), colnames(flags))
    cells <- lapply(seq_along(pairs), function(k)
      rows[[pairs[[k]]]] + (milder[k] - 1) * as.double(nrow(flags)))
    return(clear_cells(flags, unlist(cells)))
  }
  for (k in seq_along(pairs)) {
    at <- rows[[pairs[[k]]]]
    if (length(at)) flags[[names(pairs)[k]]][at] <- FALSE
  }
  flags
}

# The same as expressions on a lazy table of boolean flags: one expression
# per milder flag, over the flags before any is cleared. Each goes to a new
# column, renamed after, since a mutate's expressions read the columns that
# the ones before them replaced (a flag both milder and severe, as a solid
# tumour beside a metastatic cancer and a carcinoma in situ); all stay in
# one SELECT.
clear_milder_db <- function(flags, pairs) {
  if (!length(pairs)) return(flags)
  milder <- unique(names(pairs))
  cleared <- lapply(milder, function(mild) {
    severe <- lapply(unname(pairs[names(pairs) == mild]), as.name)
    bquote(ifelse(.(Reduce(function(a, b) call("|", a, b), severe)), FALSE, .(as.name(mild))))
  })
  columns <- colnames(flags)
  temporary <- character()
  for (mild in milder)
    temporary[mild] <- free_name(paste0(".cleared_", mild), c(columns, temporary))
  flags <- dplyr::mutate(flags, !!!stats::setNames(cleared, temporary))
  chosen <- ifelse(columns %in% milder, temporary[columns], columns)
  dplyr::select(flags, dplyr::all_of(stats::setNames(chosen, columns)))
}

# A flag rule made of steps of named expressions over the flag columns
# (pccc_steps() in R/pccc.R, sequela_rule() in R/poa.R): each step's expressions see the columns and the results of
# the steps before; the result holds the last step's columns, in a list of
# columns or, for a matrix of flags, a logical matrix of the logical ones;
# with `keep`, every column, those the steps name replaced. Steps of the
# functions that the native evaluator knows run there (run_flag_steps()),
# the others in R. The steps go
# with the rule (attribute "steps"), for engines that run them
# as SQL.
expression_rule <- function(steps, keep = FALSE) {
  rule <- function(flags, threads = NULL) {
    native <- run_flag_steps(flags, steps, keep, threads)
    if (!is.null(native)) return(native)
    if (is_flag_pairs(flags)) flags <- flag_pair_columns(flags)
    matrix_form <- is.matrix(flags)
    columns <- if (matrix_form) {
      structure(lapply(seq_len(ncol(flags)), function(j) flags[, j]), names = colnames(flags))
    } else flags
    for (step in steps) {
      values <- lapply(step, eval, envir = columns, enclos = baseenv())
      columns[names(values)] <- values
    }
    result <- if (keep) columns else columns[names(steps[[length(steps)]])]
    if (!matrix_form) return(result)
    columns_as_matrix(result)
  }
  structure(rule, steps = steps, keep = keep)
}

# The flag rules of the method `row` on a lazy table of flags, each step of
# their expressions (expression_rule()) a mutate; the result keeps the id
# column and the columns of each rule's last step.
db_flag_rules <- function(flags, row, id) {
  for (rule in row$flag_rules) flags <- db_rule(flags, rule, id)
  flags
}

# One rule of expression_rule() on a lazy table of flags: each step a
# mutate; without its `keep`, only the id column and the columns of its last
# step stay.
db_rule <- function(flags, rule, id) {
  steps <- attr(rule, "steps")
  for (step in steps) flags <- dplyr::mutate(flags, !!!step)
  if (isTRUE(attr(rule, "keep"))) return(flags)
  dplyr::select(flags, dplyr::all_of(c(id, names(steps[[length(steps)]]))))
}

# The score columns `scores` of the method `row` for its flags (a list of
# columns), by default its default scores; none for a map of one's own.
method_scores <- function(flags, row, scores = row$default_scores) {
  if (!length(scores)) return(list())
  flag_scores(flags, row, scores)
}

