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

# A present-on-admission value is one of three classes, as AHRQ's programs
# read it: present (Y, W), not present (N, U), or no indicator at all (blank,
# NA, and the marks of claims exempt from reporting: E, 1, X). A condition
# that needs presence counts only codes present (or exempt); AHRQ's rule of
# the sequelae of cerebrovascular disease tells the other two classes apart
# (sequela_columns()). The class is the state of a cell under a method whose
# conditions each have their own rule (code_states()).
poa_classes <- c(not_present = 0L, present = 1L, none = 2L)

# The texts a column of present-on-admission values may hold, after trimming
# and upper-casing; blank and NA come after them (poa_blank and the index
# after it). The coding of a call is
# decided across all its text columns: AHRQ's letters where any column holds
# one (a "1" among letters is the mark of an exempt claim, no indicator),
# else 1/0.
poa_texts <- c("Y", "W", "N", "U", "E", "X", "1", "0")
poa_letters <- poa_texts[1:6]
poa_blank <- length(poa_texts) + 1L
poa_text_classes <- list(
  letters = c(1L, 1L, 0L, 0L, 2L, 2L, 2L, NA, 2L, 2L),
  digits = c(NA, NA, NA, NA, NA, NA, 1L, 0L, 2L, 2L))
# The marks of exempt claims, read as no indicator with a message.
poa_exempt_marks <- c("E", "X", "1")

# The values of the column `name` (`poa`) read: for a logical or numeric
# column, list(classes = the class of each row: TRUE or 1 present, FALSE or
# 0 not present, NA no indicator); for a text column, list(known = the index
# in poa_texts of each of its distinct values, poa_blank for blank or NA;
# `rows`, how many rows hold each of poa_texts and blank; and `of_rows`, a
# function of one value per distinct value that gives the value of each
# row). The distinct values are found once (natively for a character
# column, whose rows are then read by their value: poa_distinct_values());
# with `counts`, `values` are distinct ones, each standing for so many rows.
# Any other value stops the call, naming the column with examples.
read_poa_column <- function(values, name, n, counts = NULL, threads = NULL) {
  check_row_length(values, name, "poa", n)
  if (!is.atomic(values) || is.object(values) && !is.factor(values))
    abort("`x$%s` (`poa`) must be a vector of present-on-admission values per row, not %s",
          name, describe(values), arg = "poa", kind = "column")
  if (is.logical(values))
    return(list(classes = c(0L, 1L)[values + 1L] %|na|% 2L))
  if (is.numeric(values)) {
    bad <- !is.na(values) & values != 0 & values != 1
    if (any(bad)) abort_poa_values(name, values, bad, counts)
    return(list(classes = as.integer(values) %|na|% 2L))
  }
  if (!is.character(values) && !is.factor(values))
    abort("`x$%s` (`poa`) must hold Y/W/N/U, 1/0 or TRUE/FALSE, not %s", name, describe(values),
          arg = "poa", kind = "column")
  found <- poa_distinct_values(values, counts, threads)
  read <- toupper(trim_blanks(found$texts))
  known <- match(read, poa_texts)
  known[is.na(read) | !nzchar(read %|na|% "")] <- poa_blank
  bad <- is.na(known) & found$counts > 0
  if (any(bad)) abort_poa_values(name, found$texts, bad, found$counts)
  rows <- vapply(seq_len(poa_blank), function(k) sum(found$counts[which(known == k)]), 0)
  list(known = known, rows = rows, of_rows = found$of_rows)
}

# The distinct values of a text column of present-on-admission values (NA
# among them) and the rows of each: list(texts, counts, of_rows), where
# of_rows(per_text), given one integer per text, gives that of each row.
# `counts`: `values` are distinct ones already, with their rows.
poa_distinct_values <- function(values, counts, threads) {
  if (!is.null(counts))
    return(list(texts = as.character(values), counts = counts, of_rows = function(v) v))
  if (is.factor(values)) {
    level <- unclass(values)
    attributes(level) <- NULL
    texts <- c(levels(values), NA)
    level <- level %|na|% length(texts)
    return(list(texts = texts, counts = tabulate(level, length(texts)),
                of_rows = function(v) v[level]))
  }
  found <- dx_call("dxcode_distinctTexts", values, native_threads(threads))
  found$of_rows <- function(v)
    dx_call("dxcode_textStates", values, found$texts, as.integer(v), native_threads(threads))
  found
}

`%|na|%` <- function(x, value) {
  if (anyNA(x)) x[is.na(x)] <- value
  x
}

# The classes of the columns `read` (a list of read_poa_column() of the
# columns `names`), the coding of their texts decided across them all: a
# list of the class of each row per column, or with `as_state`, of
# as_state(class) (a function over classes, read once per distinct value of
# a text column). Under letters a "0" stops; the marks of exempt claims are
# said in one message unless `quiet`.
poa_column_classes <- function(read, names, quiet, as_state = function(class) class) {
  text <- which(vapply(read, function(column) is.null(column$classes), NA))
  rows <- Reduce(`+`, lapply(read[text], `[[`, "rows"), numeric(poa_blank))
  coding <- if (any(rows[match(poa_letters, poa_texts)] > 0)) "letters" else "digits"
  holds <- function(value) which(vapply(read[text], function(column)
    column$rows[match(value, poa_texts)] > 0, NA))
  if (coding == "letters" && rows[match("0", poa_texts)] > 0) {
    zero <- names[text][holds("0")[1L]]
    letter <- poa_letters[rows[seq_along(poa_letters)] > 0][1L]
    abort(paste("`x$%s` (`poa`) holds '0' beside AHRQ's letters ('%s' in `x$%s`): give the",
                "letters (Y, W, N, U) or 1/0, not both"), zero, letter,
          names[text][holds(letter)[1L]], arg = "poa", kind = "column")
  }
  if (coding == "letters")
    report_exempt_marks(rows, names[text][unique(unlist(lapply(poa_exempt_marks, holds)))], quiet)
  classes <- poa_text_classes[[coding]]
  lapply(read, function(column) {
    if (!is.null(column$classes)) as_state(column$classes)
    else column$of_rows(as_state(classes[column$known]))
  })
}

# Says how many values of the columns `names` are marks of exempt claims
# (`rows`, the rows of each of poa_texts and blank), read as no indicator.
report_exempt_marks <- function(rows, names, quiet) {
  marks <- rows[match(poa_exempt_marks, poa_texts)]
  if (quiet || !any(marks > 0)) return(invisible())
  shown <- marks > 0
  message(sprintf(paste("Reading %s present-on-admission value%s of %s (%s) as no indicator, as",
                        "AHRQ's programs read the marks of claims exempt from reporting: a",
                        "condition that needs presence on admission does not count them",
                        "(quiet = TRUE silences this)"),
                  format_count(sum(marks)), if (sum(marks) == 1) "" else "s",
                  paste0("`x$", names, "`", collapse = ", "),
                  paste(sprintf("'%s' %s row%s", poa_exempt_marks[shown],
                                format_count(marks[shown]), ifelse(marks[shown] == 1, "", "s")),
                        collapse = ", ")))
}

# Stops unless the column `name` (named by the argument `arg`) holds one
# value per row of `x` (`n` rows).
check_row_length <- function(values, name, arg, n) {
  if (is.atomic(values) && length(values) != n)
    abort("`x$%s` (`%s`) must hold one value per row: its length is %s, for %s rows", name, arg,
          format_count(length(values)), format_count(n), arg = arg, kind = "column")
  invisible(values)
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
              "(not present), blank, NA, E, 1 or X (no indicator), or 1/0, TRUE/FALSE;",
              "not %s%s"), name,
        paste(sprintf("%s (%s row%s)", quote_value(names(examples)), format_count(examples),
                      ifelse(examples == 1L, "", "s")), collapse = ", "),
        if (length(counts) > 3L) sprintf(", and %s other values", format_count(length(counts) - 3L))
        else "", arg = "poa", kind = "column")
}

# The columns that `poa` names (a character vector), checked and paired with
# the code columns `code`: by the numbers their names end in where every
# name ends in one (DX7 with DXPOA7, I10_DX7 with DXPOA7), else by position:
# one for one code column, else one per code column. Returns the POA column
# of each code column.
poa_columns <- function(x, poa, code) {
  if (!is.character(poa) || !length(poa) || anyNA(poa))
    abort("`poa` must be NULL, TRUE, FALSE or the names of columns of `x`, not %s", describe(poa),
          arg = "poa")
  for (name in poa) check_column(x, name, "poa")
  taken <- intersect(poa, code)
  if (length(taken))
    abort("`poa` names the code column '%s'; name the columns of present-on-admission values",
          taken[1L], arg = "poa")
  by_slot <- slot_pairs(poa, code)
  if (!is.null(by_slot)) return(by_slot)
  if (length(poa) != length(code))
    abort(paste("`poa` names %d column%s (%s) for %d code column%s (%s): give one column of",
                "present-on-admission values per code column, in the order of the code columns"),
          length(poa), if (length(poa) == 1L) "" else "s", quote_names(poa),
          length(code), if (length(code) == 1L) "" else "s", quote_names(code), arg = "poa")
  poa
}

# The POA columns `poa` paired with the code columns `code` by the numbers
# their names end in, when every name ends in one and no number repeats on
# either side; NULL otherwise. A code column whose number has no POA column,
# or the reverse, stops the call naming it.
slot_pairs <- function(poa, code) {
  slot <- function(nms) as.integer(sub("^.*[^0-9]", "", sub("^[0-9]+$", "", nms)))
  numbered <- function(nms) grepl("[^0-9][0-9]+$", nms)
  if (!all(numbered(poa)) || !all(numbered(code))) return(NULL)
  poa_slots <- slot(poa)
  code_slots <- slot(code)
  if (anyDuplicated(poa_slots) || anyDuplicated(code_slots)) return(NULL)
  alone <- code[!code_slots %in% poa_slots]
  if (length(alone))
    abort(paste("`poa` has no column for the code column '%s': the POA columns are paired with",
                "the code columns by the numbers their names end in, and none of %s ends in %d"),
          alone[1L], quote_names(poa), code_slots[match(alone[1L], code)],
          arg = "poa", kind = "argument")
  alone <- poa[!poa_slots %in% code_slots]
  if (length(alone))
    abort(paste("`poa` names '%s', which no code column pairs with: the POA columns are paired",
                "with the code columns by the numbers their names end in, and none of %s ends",
                "in %d"),
          alone[1L], quote_names(code), poa_slots[match(alone[1L], poa)],
          arg = "poa", kind = "argument")
  poa[match(code_slots, poa_slots)]
}

# TRUE for a method to which presence on admission does not apply: each
# condition has its own rule, and none needs presence (the frailty score).
poa_not_applying <- function(row) {
  rule <- method_poa(row)
  identical(rule$rule, "per_condition") && !length(rule$required) && is.null(rule$sequela)
}

# Warns that `poa` is ignored for the method `row` (poa_not_applying()).
warn_poa_not_applying <- function(row) {
  warning(sprintf(paste("`poa` does not apply to the %s, whose categories count wherever they",
                        "are coded: it is ignored"), row$title), call. = FALSE)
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
  check_row_length(values, name, "primary", n)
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
# its states are 0 and 1, else a code not present is not read. The columns
# of present-on-admission values are read on `threads` threads.
code_states <- function(x, columns, poa, primary, row, free, quiet = TRUE, threads = NULL) {
  n <- length(columns$ids)
  codes <- columns$code
  states <- rep(list(0L), length(codes))
  if (is.character(poa)) {
    names <- poa_columns(x, poa, codes)
    read <- lapply(names, function(name) read_poa_column(x[[name]], name, n, threads = threads))
    # Under a rule of all conditions a code not present is not read, whether
    # marked not present or without an indicator.
    states <- poa_column_classes(read, names, quiet, as_state = if (free) function(class) class
                                 else function(class) c(NA_integer_, 0L, NA_integer_)[class + 1L])
    rm(read)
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

# The cells of each of `codes` (a list of code columns) in the state `state`
# (their states `states`, code_states(): one per cell, or one for all), the
# others NA, or with `state = NULL` every cell that is read; NULL for a
# column without such cells.
cells_in_state <- function(codes, states, state) {
  lapply(seq_along(codes), function(j) {
    s <- states[[j]]
    if (length(s) == 1L) return(if (!is.na(s) && (is.null(state) || s == state)) codes[[j]])
    column <- codes[[j]]
    hide <- if (is.null(state)) is.na(s) else if (anyNA(s)) is.na(s) | s != state else s != state
    if (!any(hide)) return(column)
    if (all(hide)) return(NULL)
    column[hide] <- NA
    column
  })
}

# The flags per visit of code cells in states (comorbid_pass(), whose
# arguments these are, for cells of one state). `classify(distinct, counts,
# further)` gives a list of flag matrices, one per state, each for every
# text; a text flags in a cell of state s what the matrix s says. `roles`
# gives the state of the cells of each role other than diagnosis, named by
# the role (code_roles()): `further` holds, for each, the texts and counts
# of its cells in the pass (state_texts()). One pass reads every cell of a
# state (cells whose state is NA are not read: their codes are hidden, so
# that classify() sees, and guesses from, only the texts that count), each
# cell flagging by its state (comorbid_pass()'s `states`, one per cell, or
# one per column where all its cells share it).
comorbid_states <- function(ids, codes, states, classify, roles = NULL, aggregate = TRUE,
                            threads = NULL, as_data_frame = FALSE, pairs = FALSE,
                            masks = FALSE) {
  states <- lapply(states, function(s) if (is.integer(s) && !is.object(s)) s else as.integer(s))
  held <- used_states(states, threads)
  counted <- held$used
  # One state (or none): classify() sees every text that counts, and the
  # pass needs no states.
  state <- if (length(counted) <= 1L) (if (length(counted)) counted else 0L)
  # Cells are hidden only where some state is NA: the others are all read,
  # in one state or by their own.
  cells <- if (held$na) cells_in_state(codes, states, state) else codes
  kept <- !vapply(cells, is.null, NA)
  cells <- unname(cells[kept])
  states <- unname(states[kept])
  further <- lapply(as.list(roles), function(role)
    if (role %in% counted) state_texts(cells, states, role, threads)
    else list(texts = character(), counts = numeric()))
  pass_of <- function(lookup, cell_states = NULL)
    comorbid_pass(ids, cells, lookup, aggregate = aggregate, threads = threads,
                  as_data_frame = as_data_frame, states = cell_states, pairs = pairs,
                  masks = masks)
  if (!is.null(state))
    return(pass_of(function(distinct, counts) classify(distinct, counts, further)[[state + 1L]]))
  # Hidden cells hold NA codes, which flag nothing whatever their state.
  if (held$na) states <- lapply(states, function(s) {
    if (anyNA(s)) s[is.na(s)] <- 0L
    s
  })
  pass_of(function(distinct, counts) classify(distinct, counts, further), states)
}

# The states that some cell of `states` (code_states(), integer vectors) is
# in: list(used = those states in increasing order, na = TRUE where some
# cell's state is NA), read natively on `threads` threads.
used_states <- function(states, threads = NULL) {
  dx_call("dxcode_usedStates", states, native_threads(threads))
}

# The distinct texts of the cells of the code columns `codes` whose state
# (`states`, as comorbid_pass() takes them) is `state`, and the cells that
# hold each: list(texts, counts).
state_texts <- function(codes, states, state, threads = NULL) {
  dx_call("dxcode_stateTexts", codes, states, as.integer(state), native_threads(threads))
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
# whose list of exempt codes holds the code (short forms). `holds(codes)`
# says which texts of the step a list of codes holds (code_lists_holding()).
poa_free_flags <- function(step, poa, holds = code_lists_holding(step, poa)) {
  flags <- step$flags
  conditions <- colnames(flags)
  # One copy of the flags, then the columns of the conditions that need
  # presence keep their exempt codes only.
  for (condition in intersect(poa$required, conditions)) {
    j <- match(condition, conditions)
    exempt <- poa$exempt[[condition]]
    flags[, j] <- if (length(exempt)) flags[, j] & holds(exempt) else FALSE
  }
  flags
}

# A function of a list of codes, TRUE for each text of the classify step
# `step` whose short form the list holds, for the lists of the rule `poa`
# (its exempt codes and sequela rule): the texts are matched once against
# all of them.
code_lists_holding <- function(step, poa) {
  listed <- unique(c(unlist(poa$exempt, use.names = FALSE), poa$sequela$sequela, poa$sequela$acute))
  at <- match(step$short, listed, nomatch = length(listed) + 1L)
  function(codes) c(listed %in% codes, FALSE)[at]
}

# The number of states of diagnosis cells (code_states()): the three classes
# of poa_classes where the method has flags that need no presence on
# admission (`free`), else one; the states of further roles follow them.
diagnosis_state_count <- function(free) if (free) length(poa_classes) else 1L

# The flag matrices per state of a classify step under the rule `poa`
# (method_poa() of the method; see code_states()): with states 0, 1 and 2
# (the classes of poa_classes), the flags that need no presence on admission
# (not present), all flags (present), the flags that need no presence again
# (no indicator), and the columns of the sequela rule (sequela_columns()).
state_flags <- function(step, poa, free) {
  # As many as diagnosis_state_count() says.
  if (!free) return(list(step$flags))
  holds <- code_lists_holding(step, poa)
  free_flags <- poa_free_flags(step, poa, holds)
  sequela_columns(list(free_flags, step$flags, free_flags), step, poa$sequela, holds)
}

# AHRQ's rule of the sequelae of a condition (cerebrovascular disease): a
# sequela code counts (under the condition's own rule of presence) only when
# no code of the condition's acute list is on the visit without being
# present on admission, since the sequela may then stem from the stay. The
# rule `rule` is list(condition, sequela = short codes, acute = short codes).
# "Not present" is AHRQ's class of N and U only (state 0): an acute code
# without an indicator (blank, E, 1, X) keeps the sequela counting, as
# AHRQ's programs read CBVD = CBVD_POA or (not CBVD_POA and not CBVD_NPOA
# and CBVD_SQLA). The condition's column takes the flags of its other codes;
# two further columns, named by sequela_names, hold the sequelae's flags
# and, for codes not present (state 0), the acute codes: apply_poa_rules()
# reads them after the passes. `holds` as poa_free_flags() takes it.
sequela_columns <- function(flags, step, rule, holds = function(codes) step$short %in% codes) {
  if (is.null(rule)) return(flags)
  sequela <- holds(rule$sequela)
  acute <- holds(rule$acute)
  lapply(seq_along(flags), function(k) {
    # A new matrix, whose columns are then set in place.
    m <- cbind(flags[[k]], matrix(FALSE, nrow(flags[[k]]), 2L, dimnames = list(NULL, sequela_names)))
    condition <- m[, rule$condition]
    m[, rule$condition] <- condition & !sequela
    m[, sequela_names[1L]] <- condition & sequela
    if (k == 1L) m[, sequela_names[2L]] <- acute
    m
  })
}

sequela_names <- c(".sequela", ".acute_not_present")

# AHRQ's sequela rule `rule` (see sequela_columns()) as a step over the
# flags (expression_rule()): the condition set by its sequelae unless an
# acute code of the visit was not present on admission. One step, run in R
# on the flags (apply_poa_rules()) and in SQL on a lazy table of them
# (db_flag_query()); the columns of sequela_names stay, for the caller to
# drop.
sequela_rule <- function(rule) {
  names <- lapply(c(rule$condition, sequela_names), as.name)
  step <- list(bquote(.(names[[1L]]) | (.(names[[2L]]) & !.(names[[3L]]))))
  names(step) <- rule$condition
  expression_rule(list(step), keep = TRUE)
}

# The flags per visit after the rules of presence on admission `poa` (the
# sequela rule of sequela_columns()), in a matrix or a list of columns.
apply_poa_rules <- function(flags, poa, free) {
  rule <- if (free) poa$sequela
  if (is.null(rule)) return(flags)
  flags <- sequela_rule(rule)(flags)
  if (is.list(flags)) return(flags[setdiff(names(flags), sequela_names)])
  flags[, setdiff(colnames(flags), sequela_names), drop = FALSE]
}

# Stops at a `primary` that names no code column of wide data, where it must
# name the code column holding the principal diagnosis.
abort_primary_not_code <- function(primary)
  abort(paste("`primary` names '%s', which is no code column: with several code columns",
              "(wide data), name the code column that holds the principal diagnosis"), primary,
              arg = "primary")

# Says, once per call unless `quiet`, where an AHRQ release (a method of
# AHRQ's rule of presence on admission, `row`) counts what AHRQ's program
# would not: every code of the conditions that need presence on admission
# when `poa` is not given (the program leaves them missing), and the first
# code column of wide data (`code`, the code columns) when `primary` is not
# given (the program always skips DX1, the principal diagnosis). The results
# stay as they are; the message names the argument that changes them.
report_ahrq_differences <- function(row, poa, primary, code, quiet) {
  if (quiet || !identical(row$poa$rule, "per_condition") || is.null(row$poa$sequela))
    return(invisible())
  said <- character()
  if (is.null(poa))
    said <- sprintf(paste("without `poa` every code counts for the %d conditions that need",
                          "presence on admission, which AHRQ's program leaves missing; give `poa`",
                          "to read them as it does"), length(method_poa(row)$required))
  if (is.null(primary) && length(code) > 1L)
    said <- c(said, sprintf(paste("without `primary` the first code column '%s' counts, which",
                                  "AHRQ's program always skips as the principal diagnosis; give",
                                  "`primary = \"%s\"` to leave it out"), code[1L], code[1L]))
  if (length(said))
    message(sprintf("\"%s\", an AHRQ release: %s (quiet = TRUE silences this)", row$name,
                    paste(said, collapse = "; and ")))
  invisible()
}
