# The one native pass behind comorbid(): from the id column and the code
# columns, as the user holds them, to the flags per visit.

# `ids`: an atomic vector (character, factor, integer, double, logical, Date or
# another classed vector, read by its underlying values; bit64's integer64 by
# its 64-bit integers); NA is one visit, distinct from the text "NA". `codes`: a list of character or factor columns
# of `length(ids)`. `classify(distinct, counts)` is called once with the
# distinct non-NA code texts of all columns (UTF-8, column by column in order
# of first appearance) and how many cells hold each; it returns a logical
# matrix, one row per text, one column per comorbidity. With `aggregate`, one
# visit per distinct id in order of first appearance; without, one visit per
# run of equal ids. Returns list(flags = V x K logical matrix (or a list of K
# logical vectors with `as_data_frame`), first = the row of each visit's first
# row). With `pairs`, `flags` is instead list(visit, condition) of the flags
# that are set (the pairs form, below); with `masks`, the visits' bit masks
# (the masks form, below). `states`: NULL, or a list parallel to `codes` of integer vectors, the
# state (0 to S - 1) of each cell, or a single state for every cell of its
# column; classify() then returns a list of S such
# matrices, one per state, and a cell's code flags what it flags in the
# cell's state. `expected_visits`: NULL, or the number of visits to size the
# table of visits for (the tests give too few, so that it grows); NULL: the
# pass estimates it from the ids.
comorbid_pass <- function(ids, codes, classify, aggregate = TRUE, threads = NULL,
                          as_data_frame = FALSE, states = NULL, expected_visits = NULL,
                          pairs = FALSE, masks = FALSE) {
  if (!is.atomic(ids) || is.null(ids))
    abort("`ids` must be an atomic vector of visit identifiers, not %s", describe(ids), arg = "ids")
  if (!is.list(codes))
    abort("`codes` must be a list of code columns, not %s", describe(codes), arg = "codes")
  if (!is.function(classify))
    abort("`classify` must be a function, not %s", describe(classify), arg = "classify")
  aggregate <- check_flag(aggregate, "aggregate")
  as_data_frame <- check_flag(as_data_frame, "as_data_frame")
  pairs <- check_flag(pairs, "pairs")
  masks <- check_flag(masks, "masks")
  threads <- check_threads(threads)
  if (!is.null(states)) check_states(states, codes, length(ids))
  # The library reads 0 threads as OpenMP's default; the forms of the flags
  # are 0 (a matrix), 1 (columns), 2 (pairs) and 3 (masks).
  dx_call("dxcode_comorbidPass", ids, codes, classify, aggregate,
          native_threads(threads),
          if (masks) 3L else if (pairs) 2L else as.integer(as_data_frame), states,
          if (is.null(expected_visits)) 0L else as.integer(expected_visits))
}

# A list of one integer vector of `rows` states, or of one state, per code
# column; the library checks the values against the states that classify()
# gives.
check_states <- function(states, codes, rows) {
  if (!is.list(states) || length(states) != length(codes))
    abort("`states` must be NULL or a list of %d state columns, one per code column, not %s",
          length(codes), describe(states), arg = "states")
  for (i in seq_along(states))
    if (!is.integer(states[[i]]) || is.object(states[[i]]) ||
        !length(states[[i]]) %in% c(rows, 1L))
      abort("`states[[%d]]` must be an integer vector of %s states, or one state, not %s", i,
            format_count(rows), describe(states[[i]]), arg = "states")
  invisible(states)
}

# NULL (OpenMP's default) or a count of threads.
check_threads <- function(threads) {
  if (is.null(threads)) return(NULL)
  if (!is.numeric(threads) || length(threads) != 1L || is.na(threads) || threads < 1 ||
      threads != trunc(threads) || threads > .Machine$integer.max)
    abort("`threads` must be NULL or a whole number of at least 1, not %s",
          describe_number(threads), arg = "threads")
  as.integer(threads)
}

# `threads` (check_threads()) as the native routines take it: 0 for their
# own choice.
native_threads <- function(threads) if (is.null(threads)) 0L else as.integer(threads)

# The flags of a pass as pairs: list(visit, condition), the visit and the
# comorbidity (numbered from 1; the comorbidity a factor of their names when
# the map names them) of each flag that is set, ordered by comorbidity and
# within one by visit. Maps of many comorbidities of which a visit holds few
# (the CMS-HCC condition categories) take this form instead of a column per
# comorbidity.

# The pairs as a logical matrix of `visits` rows, one column per comorbidity.
pairs_as_matrix <- function(pairs, visits) {
  conditions <- levels(pairs$condition)
  out <- matrix(FALSE, visits, length(conditions), dimnames = list(NULL, conditions))
  out[cbind(pairs$visit, as.integer(pairs$condition))] <- TRUE
  out
}

# The flags of a pass as masks: a raw matrix of one column per visit, the
# visit's mask as 64-bit words in the machine's byte order (comorbidity k at
# bit k %% 64 of word k %/% 64), the comorbidities' names in attribute
# "conditions". For a native step that reads the bits of each visit as the
# pass left them (hcc_score()).

# The masks as a logical matrix, one row per visit, one column per comorbidity.
masks_as_matrix <- function(masks) {
  conditions <- attr(masks, "conditions")
  bytes <- if (.Platform$endian == "little") as.vector(masks)
           else as.vector(masks[rev(seq_len(8L)) + rep(seq(0L, nrow(masks) - 8L, 8L), each = 8L), ])
  bits <- matrix(as.logical(rawToBits(bytes)), ncol = ncol(masks))
  out <- t(bits[seq_along(conditions), , drop = FALSE])
  dimnames(out) <- list(NULL, conditions)
  out
}

# The masks of `a` and of `b` (of the same visits) together.
merge_masks <- function(a, b) {
  out <- a | b
  attributes(out) <- attributes(a)
  out
}

# The pairs of `a` and of `b` (of the same comorbidities) together, in the
# order of the pairs form.
merge_pairs <- function(a, b) {
  visit <- c(a$visit, b$visit)
  condition <- unlist(list(a$condition, b$condition))
  kept <- !duplicated(cbind(visit, as.integer(condition)))
  visit <- visit[kept]
  condition <- condition[kept]
  at <- order(as.integer(condition), visit)
  list(visit = visit[at], condition = condition[at])
}

# The logical matrix `flags` with its cells `cells` (indices) FALSE, changed
# in place: only for a matrix that the caller alone holds, as one fresh from
# the pass is. R's own assignment would copy the whole matrix to clear a few
# of its cells.
clear_cells <- function(flags, cells) dx_call("dxcode_clearFlagCells", flags, cells)

# The logical columns of a named list of flag columns of one length as a
# logical matrix, its columns named by them (a column of counts, as PCCC's
# number of conditions, left out), copied in parallel (`threads` as
# comorbid_pass() takes it).
columns_as_matrix <- function(columns, threads = NULL) {
  columns <- columns[vapply(columns, is.logical, NA)]
  out <- dx_call("dxcode_flagMatrix", columns, native_threads(threads))
  dimnames(out) <- list(NULL, names(columns))
  out
}

# The visits holding each condition of the pass's pairs (a list named by
# condition). The pairs come ordered by condition, so each condition's
# visits are one slice.
pairs_by_condition <- function(pairs) {
  ends <- cumsum(tabulate(pairs$condition, nlevels(pairs$condition)))
  starts <- c(0L, ends[-length(ends)])
  structure(lapply(seq_along(ends), function(k) pairs$visit[starts[k] + seq_len(ends[k] - starts[k])]),
            names = levels(pairs$condition))
}
