# Helpers for the tests of the exported R functions.

# Runs a table of cases, each list(got = value of a wrapper, routine = name,
# args = list of the routine's arguments): the wrapper must give what the
# routine gives.
expect_agrees_with_routines <- function(cases) {
  for (case in cases)
    expect_identical(case$got, do.call(dx, c(case$routine, case$args)),
                     label = sprintf("wrapper of %s", case$routine))
}

# Runs a table of list(call, message): each call fails with exactly that message.
expect_messages <- function(cases, env = parent.frame()) {
  for (case in cases)
    expect_error(eval(case[[1L]], env), case[[2L]], fixed = TRUE, label = deparse(case[[1L]]))
}

# Each code's flags as one text: the names of its categories, comma-separated.
flag_names <- function(flags)
  vapply(seq_len(nrow(flags)), function(i) paste(colnames(flags)[flags[i, ]], collapse = ","), "")
