# The steps of a flag rule (expression_rule()) run natively: each named
# expression of |, &, !, +, as.integer, parentheses and TRUE/FALSE over the
# flag columns becomes a program in postfix form over slots (the columns
# first, then one slot per expression), and one native pass over the visits
# gives the results, without a vector per operation. Steps of any other
# function run in R (NULL here). The flags may come as the pass's pairs
# (flag_pairs()), which the evaluator reads block by block, so that no column
# of every visit is made for a flag that only the rule reads.

# The operations of the programs, as the native evaluator numbers them.
step_operations <- c(`|` = -1L, `&` = -2L, `!` = -3L, `+` = -4L, as.integer = -5L)
step_constants <- c(`FALSE` = -6L, `TRUE` = -7L)

# The columns after the steps `steps` over `flags` (a logical matrix, a
# plain list of logical or integer columns, or flag_pairs()), as
# expression_rule() gives them (with `keep`, every column, else those of the
# last step; a matrix of the logical ones for a matrix), on `threads` threads
# (as comorbid() takes them): NULL where a step holds what the evaluator does
# not.
run_flag_steps <- function(flags, steps, keep, threads = NULL) {
  by_pairs <- is_flag_pairs(flags)
  matrix_form <- is.matrix(flags)
  inputs <- if (by_pairs) levels(flags$condition) else if (matrix_form) colnames(flags) else names(flags)
  if (!length(inputs) || anyDuplicated(inputs) || is.data.frame(flags) ||
      matrix_form && !is.logical(flags)) return(NULL)
  # Pairs made for a matrix of flags give one (flag_pairs()).
  matrix_out <- matrix_form || by_pairs && isTRUE(attr(flags, "as_matrix"))
  integer <- if (matrix_form || by_pairs) rep(FALSE, length(inputs))
             else vapply(flags, function(column) if (is.logical(column)) FALSE
                                                 else if (is.integer(column) && !is.object(column)) TRUE
                                                 else NA, NA)
  if (anyNA(integer)) return(NULL)
  slot_of <- structure(seq_along(inputs) - 1L, names = inputs)
  program <- list()
  for (step in steps) {
    made <- lapply(step, step_program, slot_of, integer)
    if (any(vapply(made, is.null, NA))) return(NULL)
    slots <- length(integer) + seq_along(made) - 1L
    program <- c(program, lapply(made, `[[`, "tokens"))
    integer <- c(integer, vapply(made, `[[`, NA, "integer"))
    # An expression that names a column is that column: its result is the
    # column's own vector, as in R.
    alias <- vapply(made, function(m) length(m$tokens) == 1L && m$tokens >= 0L, NA)
    slots[alias] <- vapply(made[alias], `[[`, 0L, "tokens")
    slot_of[names(step)] <- slots
  }
  result <- if (keep) names(slot_of) else names(steps[[length(steps)]])
  if (matrix_out) result <- result[!integer[slot_of[result] + 1L]]
  # A list keeps the vectors of the columns it holds; a matrix, and the
  # columns of pairs, are made whole.
  at <- slot_of[result]
  kept <- if (matrix_form || by_pairs) rep(FALSE, length(result)) else at < length(inputs)
  out <- dx_call("dxcode_flagSteps", if (by_pairs) list(flags$visit, flags$condition) else flags,
                 unname(program), unname(at[!kept]), unname(integer[at[!kept] + 1L]), matrix_out,
                 native_threads(threads),
                 if (by_pairs) c(attr(flags, "visits"), length(inputs)))
  if (matrix_out) {
    dimnames(out) <- list(NULL, result)
    return(out)
  }
  columns <- structure(vector("list", length(result)), names = result)
  columns[kept] <- flags[at[kept] + 1L]
  columns[!kept] <- out
  columns
}

# The program of the expression `expr` over the slots `slot_of` (named by
# column) whose values are integer where `integer` (by slot) says so:
# list(tokens, integer), or NULL where it holds another function or name.
step_program <- function(expr, slot_of, integer) {
  if (is.name(expr)) {
    slot <- slot_of[as.character(expr)]
    if (is.na(slot)) return(NULL)
    return(list(tokens = unname(slot), integer = integer[slot + 1L]))
  }
  if (is.logical(expr) && length(expr) == 1L && !is.na(expr))
    return(list(tokens = step_constants[[as.character(expr)]], integer = FALSE))
  if (!is.call(expr) || !is.name(expr[[1L]])) return(NULL)
  fun <- as.character(expr[[1L]])
  args <- lapply(as.list(expr)[-1L], step_program, slot_of, integer)
  if (any(vapply(args, is.null, NA))) return(NULL)
  arity <- c(`|` = 2L, `&` = 2L, `!` = 1L, `+` = 2L, as.integer = 1L, `(` = 1L)[fun]
  if (is.na(arity) || length(args) != arity) return(NULL)
  if (fun == "(") return(args[[1L]])
  tokens <- c(unlist(lapply(args, `[[`, "tokens")), step_operations[[fun]])
  list(tokens = tokens, integer = fun %in% c("+", "as.integer"))
}

# The flags of a pass as pairs (comorbid_pass(pairs = TRUE): the visit and
# the comorbidity, a factor, of each flag that is set) with the count of the
# visits, for the method's rules to read without a column per flag; with
# `as_matrix`, the native rules give a logical matrix, as for a matrix of
# flags.
flag_pairs <- function(pairs, visits, as_matrix = FALSE)
  structure(list(visit = pairs$visit, condition = pairs$condition), visits = as.integer(visits),
            as_matrix = as_matrix, class = "dxcode_flag_pairs")

is_flag_pairs <- function(flags) inherits(flags, "dxcode_flag_pairs")

# flag_pairs() as a plain list of logical columns, one per comorbidity.
flag_pair_columns <- function(flags) {
  visits <- attr(flags, "visits")
  conditions <- levels(flags$condition)
  by <- split(flags$visit, factor(as.integer(flags$condition), seq_along(conditions)))
  structure(lapply(by, function(at) {
    column <- logical(visits)
    column[at] <- TRUE
    column
  }), names = conditions)
}

# Whether the flags of the plan `plan` go to the method's rules as pairs:
# where every rule is one of steps (expression_rule()) and no rule of
# present-on-admission reads them before.
rules_read_pairs <- function(plan) {
  rules <- plan$method$flag_rules
  length(rules) > 0L && all(vapply(rules, function(rule) !is.null(attr(rule, "steps")), NA)) &&
    !(plan$free && !is.null(plan$rule$sequela))
}
