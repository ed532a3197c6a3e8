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

# ---- Claims in reach of the windows ------------------------------------------------------

# The scan of windowReach by match() in R: the claims of persons of the
# cohort inside the span of their windows, persons numbered in order of
# first appearance in the cohort.
reach_by_match <- function(keys, day_numbers, lower, upper) {
  persons <- unique(keys$cohort)
  claims <- match(keys$claims, persons)
  cohort <- match(keys$cohort, persons)
  days <- floor(as.numeric(day_numbers))
  missing <- sum(is.na(days))
  earliest <- rep(Inf, length(persons))
  latest <- rep(-Inf, length(persons))
  by_lower <- order(cohort, lower)
  firsts <- !duplicated(cohort[by_lower])
  earliest[cohort[by_lower][firsts]] <- lower[by_lower][firsts]
  by_upper <- order(cohort, -upper)
  firsts <- !duplicated(cohort[by_upper])
  latest[cohort[by_upper][firsts]] <- upper[by_upper][firsts]
  known <- which(!is.na(claims) & !is.na(days))
  rows <- known[days[known] > earliest[claims[known]] & days[known] < latest[claims[known]]]
  list(rows = rows, person = claims[rows], day = days[rows], cohortPerson = cohort,
       matched = sum(!is.na(claims)), missing = missing)
}

test_that("the scan of claims in reach agrees with match() in R for ids of every kind", {
  set.seed(31)
  int64 <- function(v) structure(unlist(lapply(v, function(x) {
    b <- writeBin(as.integer(c(x %% 2^31, x %/% 2^31)), raw()); readBin(b, "double")
  })), class = "integer64")
  base <- sample(c(1:60, NA), 3000, replace = TRUE)
  person <- sample(1:80, 300, replace = TRUE)
  kinds <- list(
    integer = list(claims = base, cohort = person),
    wide_integer = list(claims = base * 25000000L, cohort = person * 25000000L),
    negative = list(claims = -base, cohort = -person),
    double = list(claims = as.numeric(base), cohort = as.numeric(person)),
    fraction = list(claims = base / 4, cohort = person / 4),
    signed_zero = list(claims = c(-0, base[-1] - 1), cohort = c(0, person[-1] - 1)),
    int64 = list(claims = int64(ifelse(is.na(base), 0, base + 2^40)), cohort = int64(person + 2^40)),
    text = list(claims = sprintf("p%02d", base), cohort = sprintf("p%02d", person)))
  days <- list(integer = sample(c(18000:18900, NA), 3000, replace = TRUE),
               double = sample(c(18000:18900 + 0.75, NA), 3000, replace = TRUE))
  index <- sample(18100:18800, 300, replace = TRUE)
  windows <- list(c(-365, -1), c(-Inf, 0), c(-30, Inf), c(-Inf, Inf))
  for (kind in names(kinds)) for (day_kind in names(days)) for (window in windows) {
    lower <- index + window[1] - 1
    upper <- index + window[2] + 1
    ids <- kinds[[kind]]
    for (threads in c(1L, 3L)) {
      got <- dx("windowReach", ids$claims, days[[day_kind]], ids$cohort, lower, upper, threads)
      keys <- if (kind == "int64") lapply(ids, dxcode:::ids_as_character) else ids
      expected <- reach_by_match(keys, days[[day_kind]], lower, upper)
      expect_equal(got, expected, label = sprintf("%s ids, %s days, window %s, %d threads", kind,
                                                  day_kind, paste(window, collapse = " to "), threads))
    }
  }
  # Ids the scan does not compare itself: of two types, logical, classed,
  # text whose address is not its text.
  accented <- enc2utf8(c("J\u00e9r\u00f4me", "Zo\u00e9"))
  others <- list(list(1:3, c(1, 2)), list(c(TRUE, FALSE), TRUE), list(Sys.Date() + 1:3, Sys.Date()),
                 list(accented, "x"), list(factor(c("a", "b")), "a"))
  for (ids in others)
    expect_null(dx("windowReach", ids[[1]], rep(1L, length(ids[[1]])), ids[[2]],
                   rep(0, length(ids[[2]])), rep(2, length(ids[[2]])), 1L))
})

test_that("runs of rows of one encounter start where the id or the time changes, and at each NA", {
  set.seed(32)
  runs_by_hand <- function(ids, times) {
    same <- function(v) { n <- length(v); c(FALSE, !is.na(v[-1]) & !is.na(v[-n]) & v[-1] == v[-n]) }
    which(!(same(ids) & same(times)))
  }
  n <- 200000  # several blocks of rows
  base <- rep(sample(c(1:50, NA), 40000, replace = TRUE), each = 5)
  when <- rep(sample(c(1:30, NA), 40000, replace = TRUE), each = 5)
  when[sample(n, 2000)] <- 7L
  kinds <- list(integer = base, double = as.numeric(base) / 2, text = sprintf("p%02d", base),
                text_na = ifelse(is.na(base), NA, sprintf("p%02d", base)), logical = base > 25)
  for (kind in names(kinds)) for (times in list(when, as.numeric(when) + 0.25)) {
    expected <- runs_by_hand(kinds[[kind]], times)
    for (threads in c(1L, 3L))
      expect_identical(dx("encounterRuns", kinds[[kind]], times, threads), expected,
                       label = paste(kind, typeof(times), threads))
  }
  # 64-bit integers by their bits: NA (the smallest) never equal.
  bits <- c(1, 1, 2, 2, NA, NA)
  int64 <- structure(vapply(bits, function(b) if (is.na(b)) readBin(as.raw(c(rep(0, 7), 0x80)), "double")
                            else readBin(writeBin(as.integer(c(b, 0L)), raw()), "double"), 0),
                     class = "integer64")
  expect_identical(dx("encounterRuns", int64, rep(1L, 6), 1L), c(1L, 3L, 5L, 6L))
  expect_identical(dx("encounterRuns", integer(), integer(), 1L), integer())
  expect_null(dx("encounterRuns", list(1, 2), 1:2, 1L))
  expect_null(dx("encounterRuns", 1:2, c("a", "b"), 1L))
  expect_error(dx("encounterRuns", 1:2, 1:3, 1L), "same length")
})

test_that("the scan of claims in reach stops on bad input with a message", {
  cases <- list(
    list(args = list(1:3, 1:2, 1L, 0, 2), error = "one day per claim"),
    list(args = list(1:3, c("a", "b", "c"), 1L, 0, 2), error = "integer or double"),
    list(args = list(1:3, 1:3, 1:2, 0, 2), error = "one bound per cohort row"),
    list(args = list(1:3, 1:3, 1L, 0L, 2), error = "double vector"),
    list(args = list(1:3, 1:3, 1L, NA_real_, 2), error = "must not be NA"))
  for (case in cases)
    expect_error(do.call(dx, c(list("windowReach"), case$args, list(1L))), case$error,
                 label = case$error)
})
