# Which codes of visit data count: present on admission (`poa`) and the
# principal diagnosis (`primary`). Each code cell of the code columns gets a
# state: NA when it is not read at all (a principal diagnosis, or a code not
# present on admission under a method whose every condition needs it), 0 for
# a code that counts only for the flags that need no presence on admission,
# 1 for a code that counts for every flag. comorbid_states() makes the flags
# per visit of cells in states.

# Names of columns that hold present-on-admission values (DXPOA1, POA,
# dx_poa, I10_POA3, poa1): never taken for code columns by the guess.
is_poa_name <- function(nms) grepl("poa", tolower(nms), fixed = TRUE)

# The values that a present-on-admission column may hold, after trimming and
# upper-casing: AHRQ's letters, or 1/0. Blank and NA are unknown, which does
# not count as present.
poa_letters <- c(Y = TRUE, W = TRUE, N = FALSE, U = FALSE)
poa_digits <- c(`1` = TRUE, `0` = FALSE)

# TRUE where the values of the column `name` (`poa`) say present on
# admission: letters (Y, W present; N, U not), 1/0 or TRUE/FALSE; blank and
# NA are unknown, taken as not present. Any other value stops the call,
# naming the column with examples. A text column holds letters or digits,
# never both: "1" beside letters is the mark of claims for a code exempt
# from reporting, which says nothing about presence.
poa_present <- function(values, name, n, counts = NULL) {
  if (!is.atomic(values) || length(values) != n || is.object(values) && !is.factor(values))
    abort("`x$%s` (`poa`) must be a vector of present-on-admission values per row, not %s",
          name, describe(values), arg = "poa", kind = "column")
  if (is.logical(values)) return(!is.na(values) & values)
  if (is.numeric(values)) {
    bad <- !is.na(values) & values != 0 & values != 1
    if (any(bad)) abort_poa_values(name, values, bad, counts)
    return(!is.na(values) & values == 1)
  }
  if (!is.character(values) && !is.factor(values))
    abort("`x$%s` (`poa`) must hold Y/W/N/U, 1/0 or TRUE/FALSE, not %s", name, describe(values),
          arg = "poa", kind = "column")
  # Most columns hold the values as written here: one match() reads them.
  if (is.character(values)) {
    exact <- match(values, c("Y", "W", "N", "U", "", NA, "1", "0"))
    if (!anyNA(exact) && !(any(exact <= 4L) && any(exact >= 7L)))
      return(c(TRUE, TRUE, FALSE, FALSE, FALSE, FALSE, TRUE, FALSE)[exact])
  }
  # Else the distinct values are read, then looked up for every row; the
  # checks read the values that occur.
  distinct <- if (is.factor(values)) levels(values) else unique(values)
  at <- if (is.factor(values)) unclass(values) else match(values, distinct)
  occurs <- if (is.factor(values)) tabulate(at, length(distinct)) > 0L else TRUE
  read <- toupper(trim_blanks(distinct))
  is_letter <- read %in% names(poa_letters) & occurs
  is_digit <- read %in% names(poa_digits) & occurs
  bad <- !is_letter & !is_digit & !is.na(read) & nzchar(read) & occurs
  if (any(bad)) abort_poa_values(name, values, bad[at] %in% TRUE, counts)
  if (any(is_letter) && any(is_digit))
    abort(paste("`x$%s` (`poa`) mixes letters (%s) and digits (%s): give AHRQ's letters",
                "(Y, W, N, U) or 1/0, not both; a \"1\" among letters marks a code exempt",
                "from reporting, which says nothing about whether it was present"),
          name, quote_value(distinct[is_letter][1L]), quote_value(distinct[is_digit][1L]),
          arg = "poa", kind = "column")
  present <- c(poa_letters, poa_digits)[read] %in% TRUE
  out <- present[at]
  if (anyNA(out)) out[is.na(out)] <- FALSE
  out
}

# Stops at the values of the column `name` that no present-on-admission value
# reads as (`bad`, TRUE for each such row), with the first few and their rows
# (`counts` the rows of each value, when the values are distinct ones).
abort_poa_values <- function(name, values, bad, counts = NULL) {
  shown <- as.character(values[bad])
  counts <- if (is.null(counts)) table(factor(shown, levels = unique(shown)))
            else tapply(counts[bad], factor(shown, levels = unique(shown)), sum)
  examples <- utils::head(counts, 3L)
  abort(paste("`x$%s` (`poa`) must hold present-on-admission values: Y or W (present), N or U",
              "(not present), blank or NA (unknown, taken as not present), or 1/0, TRUE/FALSE;",
              "not %s%s"), name,
        paste(sprintf("%s (%s row%s)", quote_value(names(examples)), format_count(examples),
                      ifelse(examples == 1L, "", "s")), collapse = ", "),
        if (length(counts) > 3L) sprintf(", and %s other values", format_count(length(counts) - 3L))
        else "", arg = "poa", kind = "column")
}

# The columns that `poa` names (a character vector), checked and paired with
# the code columns `code` by position: one for one code column, else one per
# code column.
poa_columns <- function(x, poa, code) {
  if (!is.character(poa) || !length(poa) || anyNA(poa))
    abort("`poa` must be NULL, TRUE, FALSE or the names of columns of `x`, not %s", describe(poa),
          arg = "poa")
  for (name in poa) check_column(x, name, "poa")
  if (length(poa) != length(code))
    abort(paste("`poa` names %d column%s (%s) for %d code column%s (%s): give one column of",
                "present-on-admission values per code column, in the order of the code columns"),
          length(poa), if (length(poa) == 1L) "" else "s", quote_names(poa),
          length(code), if (length(code) == 1L) "" else "s", quote_names(code), arg = "poa")
  taken <- intersect(poa, code)
  if (length(taken))
    abort("`poa` names the code column '%s'; name the columns of present-on-admission values",
          taken[1L], arg = "poa")
  poa
}

# `poa` as comorbid() takes it: NULL, TRUE or FALSE, or names of columns.
check_poa <- function(poa) {
  if (is.null(poa) || is.character(poa)) return(poa)
  check_flag(poa, "poa")
}

# The columns of `x` that `poa` names, which the guess of code columns
# leaves out. (`primary` may name a code column; a column of flags is never
# guessed, holding no text.)
admission_columns <- function(poa) if (is.character(poa)) poa

# TRUE where the column `name` (`primary`, long data) marks the principal
# diagnosis: TRUE or 1; FALSE, 0 and NA are secondary.
primary_rows <- function(values, name, n) {
  if (is.logical(values) && length(values) == n) return(!is.na(values) & values)
  if (is.numeric(values) && !is.object(values) && length(values) == n) {
    bad <- which(!is.na(values) & values != 0 & values != 1)
    if (length(bad))
      abort("`x$%s` (`primary`) must hold TRUE/FALSE or 1/0 (1 for the principal diagnosis), not %s (row %s)",
            name, format(values[bad[1L]]), format_count(bad[1L]), arg = "primary", kind = "column")
    return(!is.na(values) & values == 1)
  }
  abort(paste("`primary` must name a code column (the principal diagnosis of wide data) or a",
              "column of TRUE/FALSE or 1/0 marking the principal diagnosis of long data;",
              "`x$%s` is %s"), name, describe(values), arg = "primary", kind = "column")
}

# The state of each code cell (see the top of this file): a list with one
# element per code column, NA (the column is not read), 0 or 1 for the whole
# column, or an integer vector of the cells' states. `columns` are those of
# visit_columns(); `row` is the method. `free` says whether the method has
# flags that need no presence on admission (poa_free_flags()); with `poa`,
# its states are 0 and 1, else a code not present is not read.
code_states <- function(x, columns, poa, primary, row, free) {
  n <- length(columns$ids)
  codes <- columns$code
  states <- rep(list(0L), length(codes))
  if (is.character(poa)) {
    names <- poa_columns(x, poa, codes)
    for (j in seq_along(codes)) {
      present <- poa_present(x[[names[j]]], names[j], n)
      states[[j]] <- if (free) as.integer(present) else c(NA_integer_, 0L)[present + 1L]
    }
  } else if (identical(poa, FALSE)) {
    states <- rep(list(if (free) 0L else NA_integer_), length(codes))
  }
  if (!is.null(primary) && row$drops_primary) {
    check_string(primary, "primary")
    if (primary %in% codes) {
      states[[match(primary, codes)]] <- NA_integer_
    } else {
      check_column(x, primary, "primary")
      if (length(codes) > 1L) abort_primary_not_code(primary)
      principal <- primary_rows(x[[primary]], primary, n)
      state <- states[[1L]]
      if (length(state) == 1L) state <- rep(state, n)
      state[principal] <- NA_integer_
      states[[1L]] <- state
    }
  }
  states
}

# The cells of `codes` (a list of code columns) in the state `state`
# (code_states()), the others NA, or with `state = NULL` every cell that is
# read; columns without such cells are left out.
cells_in_state <- function(codes, states, state) {
  kept <- lapply(seq_along(codes), function(j) {
    s <- states[[j]]
    if (length(s) == 1L) return(if (!is.na(s) && (is.null(state) || s == state)) codes[[j]])
    column <- codes[[j]]
    hide <- if (is.null(state)) is.na(s) else if (anyNA(s)) is.na(s) | s != state else s != state
    if (!any(hide)) return(column)
    if (all(hide)) return(NULL)
    column[hide] <- NA
    column
  })
  names(kept) <- names(codes)
  kept[!vapply(kept, is.null, NA)]
}

# The flags per visit of code cells in states (comorbid_pass(), whose
# arguments these are, for cells of one state). `classify(distinct, counts)`
# gives a list of flag matrices, one per state, each for every text; a text
# flags in a cell of state s what the matrix s says. One pass reads every
# cell of a state (cells whose state is NA are not read: their codes are
# hidden, so that classify() sees, and guesses from, only the texts that
# count), each cell flagging by its state (comorbid_pass()'s `states`).
comorbid_states <- function(ids, codes, states, classify, whole = FALSE, aggregate = TRUE,
                            threads = NULL, as_data_frame = FALSE) {
  pass_of <- function(cells, lookup, cell_states = NULL)
    comorbid_pass(ids, cells, lookup, aggregate = aggregate, threads = threads,
                  as_data_frame = as_data_frame, states = cell_states)
  counted <- used_states(states)
  if (length(counted) <= 1L) {
    # One state (or none): classify() sees every text that counts.
    state <- if (length(counted)) counted else 0L
    return(pass_of(cells_in_state(codes, states, state), function(distinct, counts)
      classify(distinct, counts)[[state + 1L]]))
  }
  # Columns of which some cell is read; hidden cells hold NA codes, which
  # flag nothing whatever their state.
  kept <- which(vapply(states, function(s) !all(is.na(s)), NA))
  read <- cells_in_state(codes[kept], states[kept], NULL)
  cell_states <- lapply(states[kept], function(s) {
    s <- if (length(s) == 1L) rep_len(as.integer(s), length(ids)) else as.integer(s)
    s[is.na(s)] <- 0L
    s
  })
  pass_of(unname(read), function(distinct, counts) classify(distinct, counts), unname(cell_states))
}

# The states that some cell of `states` (code_states()) is in, in increasing
# order.
used_states <- function(states) {
  sort(unique(unlist(lapply(states, function(s) unique(s[!is.na(s)])), use.names = FALSE)))
}

# The flags `a` with those of `b` set too: matrices, or lists of columns.
merge_flags <- function(a, b) {
  if (is.list(a)) return(Map(`|`, a, b))
  a[which(b)] <- TRUE
  a
}

# TRUE when the rule `poa` (method_poa() of a method) has flags that need no
# presence on admission: its conditions each have their own rule (the field
# `poa` of R/methods.R).
has_poa_free_flags <- function(poa) identical(poa$rule, "per_condition")

# Of the flags of a classify step (classify_texts()), those that a code not
# present on admission still sets under the rule `poa` (method_poa() of the
# method): the conditions that do not need presence, and each condition
# whose list of exempt codes holds the code (short forms).
poa_free_flags <- function(step, poa) {
  flags <- step$flags
  conditions <- colnames(flags)
  free <- matrix(rep(!conditions %in% poa$required, each = nrow(flags)), nrow(flags),
                 ncol(flags))
  for (condition in intersect(names(poa$exempt), conditions)) {
    exempt <- step$short %in% poa$exempt[[condition]]
    free[exempt, match(condition, conditions)] <- TRUE
  }
  flags & free
}

# The flag matrices per state of a classify step under the rule `poa`
# (method_poa() of the method; see code_states()): with states 0 and 1, the
# flags that need no presence on admission, then all flags, and the columns
# of the sequela rule (sequela_columns()).
state_flags <- function(step, poa, free) {
  if (!free) return(list(step$flags))
  sequela_columns(list(poa_free_flags(step, poa), step$flags), step, poa$sequela)
}

# AHRQ's rule of the sequelae of a condition (cerebrovascular disease): a
# sequela code counts (under the condition's own rule of presence) only when
# no code of the condition's acute list is on the visit without being
# present on admission, since the sequela may then stem from the stay. The
# rule `rule` is list(condition, sequela = short codes, acute = short codes).
# The condition's column takes the flags of its other codes; two further
# columns, named by sequela_names, hold the sequelae's flags and, for codes
# not present (state 0), the acute codes: apply_poa_rules() reads them
# after the passes.
sequela_columns <- function(flags, step, rule) {
  if (is.null(rule)) return(flags)
  sequela <- step$short %in% rule$sequela
  acute <- step$short %in% rule$acute
  lapply(seq_along(flags), function(k) {
    m <- flags[[k]]
    condition <- m[, rule$condition]
    m[, rule$condition] <- condition & !sequela
    cbind(m, structure(cbind(condition & sequela, acute & k == 1L),
                       dimnames = list(NULL, sequela_names)))
  })
}

sequela_names <- c(".sequela", ".acute_not_present")

# The flags per visit after the rules of presence on admission `poa` (the
# sequela rule of sequela_columns()), in a matrix or a list of columns.
apply_poa_rules <- function(flags, poa, free) {
  rule <- if (free) poa$sequela
  if (is.null(rule)) return(flags)
  if (is.list(flags)) {
    flags[[rule$condition]] <- flags[[rule$condition]] |
      (flags[[sequela_names[1L]]] & !flags[[sequela_names[2L]]])
    return(flags[setdiff(names(flags), sequela_names)])
  }
  flags[, rule$condition] <- flags[, rule$condition] |
    (flags[, sequela_names[1L]] & !flags[, sequela_names[2L]])
  flags[, setdiff(colnames(flags), sequela_names), drop = FALSE]
}

# Stops at a `primary` that names no code column of wide data, where it must
# name the code column holding the principal diagnosis.
abort_primary_not_code <- function(primary)
  abort(paste("`primary` names '%s', which is no code column: with several code columns",
              "(wide data), name the code column that holds the principal diagnosis"), primary,
              arg = "primary")
