# Integer formatting and the profiler hooks.

format_variants <- c("fastIntToStringRcpp", "fastIntToStringStd")

test_that("integers format as the unsigned value of their 32 bits", {
  cases <- list(
    list(input = c(0L, 7L, 123L, 2147483647L),
         expected = c("0", "7", "123", "2147483647")),
    list(input = c(-1L, -2147483647L, NA),
         expected = c("4294967295", "2147483649", "2147483648")),
    list(input = integer(), expected = character()),
    list(input = c(12.9, -0.5, 3), expected = c("12", "0", "3")),
    list(input = c(a = 1L, b = 2L), expected = c("1", "2"))
  )
  for (routine in format_variants) {
    for (case in cases) {
      expect_identical(dx(routine, case$input), case$expected,
                       info = paste(routine, toString(case$input)))
    }
    expect_error(dx(routine, "12"), "not compatible with requested type", fixed = TRUE)
  }
})

test_that("both variants agree on a large random vector", {
  set.seed(11)
  x <- c(sample.int(.Machine$integer.max, 50000) * sample(c(-1L, 1L), 50000, replace = TRUE), NA)
  formatted <- lapply(format_variants, function(routine) dx(routine, x))
  expect_identical(formatted[[1]], formatted[[2]])
  unsigned <- ifelse(is.na(x), 2^31, ifelse(x < 0, as.numeric(x) + 2^32, as.numeric(x)))
  expect_identical(formatted[[1]], sprintf("%.0f", unsigned))
})

test_that("profiler hooks answer 0", {
  for (routine in c("callgrindStart", "valgrindCallgrindStart")) {
    for (flag in c(TRUE, FALSE)) expect_identical(dx(routine, flag), 0L)
  }
})
