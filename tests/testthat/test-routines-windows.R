# The routine of flags over windows of time, called directly: open
# intervals, persons without groups, the OR over words of masks, bad input.

window_flags <- function(person, time, flags, qperson, lower, upper, threads = 1L)
  dx("windowFlags", person, time, flags, qperson, lower, upper, threads)

# The same by hand: for each query, the OR of its person's groups inside.
window_flags_by_hand <- function(person, time, flags, qperson, lower, upper) {
  lapply(flags, function(flag) vapply(seq_along(qperson), function(q)
    !is.na(qperson[q]) && any(flag[person %in% qperson[q] & time > lower[q] & time < upper[q]]), NA))
}

test_that("each query ORs the groups of its person strictly inside its interval", {
  person <- c(1L, 1L, 1L, 2L, NA, 2L)
  time <- c(10, 20, 30, 5, 20, 5)
  flags <- list(a = c(TRUE, FALSE, FALSE, FALSE, TRUE, FALSE),
                b = c(FALSE, TRUE, FALSE, FALSE, TRUE, TRUE))
  cases <- list(
    list(qperson = 1L, lower = 10, upper = 30, a = FALSE, b = TRUE),   # ends left out
    list(qperson = 1L, lower = 9, upper = 31, a = TRUE, b = TRUE),
    list(qperson = 1L, lower = -Inf, upper = 11, a = TRUE, b = FALSE),
    list(qperson = 1L, lower = 25, upper = Inf, a = FALSE, b = FALSE),
    list(qperson = 2L, lower = -Inf, upper = Inf, a = FALSE, b = TRUE), # a time twice
    list(qperson = 3L, lower = -Inf, upper = Inf, a = FALSE, b = FALSE),   # no groups
    list(qperson = NA_integer_, lower = -Inf, upper = Inf, a = FALSE, b = FALSE))
  for (case in cases)
    expect_identical(window_flags(person, time, flags, case$qperson, case$lower, case$upper),
                     list(a = case$a, b = case$b), label = deparse(case[1:3]))
  expect_identical(window_flags(person, time, flags, integer(), numeric(), numeric()),
                   list(a = logical(), b = logical()))
  expect_identical(window_flags(integer(), numeric(), list(a = logical()), 1L, -Inf, Inf),
                   list(a = FALSE))
})

test_that("windows agree with the reference on random groups, 1 to 200 comorbidities", {
  set.seed(4)
  for (k in c(1, 63, 64, 65, 200)) {
    n <- 400
    person <- sample(c(1:30, NA), n, replace = TRUE)
    time <- as.numeric(sample(100, n, replace = TRUE))
    flags <- lapply(seq_len(k), function(i) runif(n) < 0.05)
    qperson <- sample(c(1:35, NA), 300, replace = TRUE)
    lower <- sample(c(-Inf, 0:100), 300, replace = TRUE)
    upper <- pmax(lower, 0) + sample(c(1:40, Inf), 300, replace = TRUE)
    expected <- window_flags_by_hand(person, time, flags, qperson, lower, upper)
    for (threads in c(1L, 4L))
      expect_identical(window_flags(person, time, flags, qperson, lower, upper, threads),
                       expected, label = sprintf("%d comorbidities, %d threads", k, threads))
    # The groups as their own queries, visited in time order.
    expect_identical(window_flags(person, time, flags, person, time - 30, time),
                     window_flags_by_hand(person, time, flags, person, time - 30, time),
                     label = sprintf("%d comorbidities, groups as queries", k))
  }
})

test_that("bad input is an error, never a crash", {
  ok <- list(1L, 1, list(a = TRUE), 1L, -Inf, Inf)
  cases <- list(
    list(1, "`groupPerson` must be an integer vector"),
    list(2, "`groupTime` must be a double vector"),
    list(3, "`groupFlags` must be a list of logical vectors"),
    list(4, "`queryPerson` must be an integer vector"),
    list(5, "`queryLower` must be a double vector"),
    list(6, "`queryUpper` must be a double vector"))
  for (case in cases) {
    args <- ok
    args[case[[1]]] <- list("x")
    expect_error(do.call(window_flags, args), case[[2]], fixed = TRUE, label = case[[2]])
  }
  bad <- list(
    list(list(1:2, 1, list(a = TRUE), 1L, -Inf, Inf), "`groupTime` must have one time per group"),
    list(list(1L, 1, list(a = c(TRUE, FALSE)), 1L, -Inf, Inf), "one logical vector of a flag per group"),
    list(list(1L, 1, list(a = 1L), 1L, -Inf, Inf), "one logical vector of a flag per group"),
    list(list(0L, 1, list(a = TRUE), 1L, -Inf, Inf), "`groupPerson` must number persons from 1"),
    list(list(1L, NA_real_, list(a = TRUE), 1L, -Inf, Inf), "`groupTime` must not be NA"),
    list(list(1L, 1, list(a = TRUE), -1L, -Inf, Inf), "`queryPerson` must number persons from 1"),
    list(list(1L, 1, list(a = TRUE), 1L, NA_real_, Inf), "query bounds must not be NA"),
    list(list(1L, 1, list(a = TRUE), 1:2, -Inf, Inf), "one bound per query"))
  for (case in bad)
    expect_error(do.call(window_flags, case[[1]]), case[[2]], fixed = TRUE, label = case[[2]])
})
