# The routines of src/support.cpp: random codes, integer formatting and the
# profiler hooks.

# Random majors and random code-like texts from R's uniform stream.

# Each generator with the formula that turns runif(n) into its values.
random_generators <- list(
  randomMajorCpp = function(u) floor(999 * u),
  dxcodeRandomShortN = function(u) sprintf("%.0f", 99999 * u),
  dxcodeRandomShortV = function(u) sprintf("V%.0f", 9999 * u),
  dxcodeRandomShortE = function(u) sprintf("E%.0f", 9999 * u),
  dxcodeRandomShort = function(u) {
    x <- 99999 * u
    kind <- trunc(x) %% 3
    texts <- sprintf("%.0f", x)
    texts[kind == 1] <- sprintf("V%.0f", x[kind == 1] / 10)
    texts[kind == 2] <- sprintf("E%.0f", x[kind == 2] / 10)
    texts
  }
)

draw <- function(generator, n) {
  count <- if (generator == "randomMajorCpp") as.integer(n) else n
  dx(generator, count)
}

test_that("values follow runif under the same seed and the stream goes on", {
  for (generator in names(random_generators)) {
    for (n in c(0, 1, 500)) {
      set.seed(42)
      got <- draw(generator, n)
      after <- runif(3)
      set.seed(42)
      expected <- random_generators[[generator]](runif(n))
      expect_identical(got, expected, info = paste(generator, n))
      expect_identical(after, runif(3), info = paste(generator, n))
    }
  }
})

test_that("values stay in their ranges", {
  set.seed(3)
  majors <- draw("randomMajorCpp", 20000)
  expect_true(all(majors >= 0 & majors <= 998 & majors == floor(majors)))
  ranges <- list(dxcodeRandomShortN = c("", 99999), dxcodeRandomShortV = c("V", 9999),
                 dxcodeRandomShortE = c("E", 9999))
  for (generator in names(ranges)) {
    texts <- draw(generator, 20000)
    lead <- ranges[[generator]][1]
    expect_true(all(startsWith(texts, lead)), info = generator)
    numbers <- as.numeric(substring(texts, nchar(lead) + 1))
    expect_true(all(numbers >= 0 & numbers <= as.numeric(ranges[[generator]][2])), info = generator)
  }
  mixed <- draw("dxcodeRandomShort", 20000)
  expect_true(all(grepl("^([0-9]{1,5}|[VE][0-9]{1,5})$", mixed)))
  numbers <- as.numeric(sub("^[VE]", "", mixed))
  expect_true(all(ifelse(grepl("^[VE]", mixed), numbers <= 10000, numbers <= 99999)))
})

test_that("mixed codes reach V10000 and E10000", {
  set.seed(295)  # this seed draws both within its first 8000 values
  mixed <- draw("dxcodeRandomShort", 8000)
  expect_true(all(c("V10000", "E10000") %in% mixed))
})

test_that("bad counts are refused before anything is drawn", {
  message <- "n must be a count from 0 to 2147483647, not negative or NA"
  counts <- list(-1, NA, 2147483648, NA_real_)
  for (generator in names(random_generators)) {
    for (count in counts) {
      set.seed(9)
      if (generator == "randomMajorCpp") count <- suppressWarnings(as.integer(count))
      expect_error(dx(generator, count), message, fixed = TRUE)
      after <- runif(1)
      set.seed(9)
      expect_identical(after, runif(1), info = generator)
    }
  }
})

test_that("draws through the callable registry continue R's stream too", {
  client <- load_client("random_client.c")
  on.exit(dyn.unload(client[["path"]]))
  calls <- list(list(routine = "client_random_short", n = 300, generator = "dxcodeRandomShort"),
                list(routine = "client_random_major", n = 300L, generator = "randomMajorCpp"))
  for (call in calls) {
    set.seed(17)
    got <- .Call(call$routine, call$n, PACKAGE = "random_client")
    after <- runif(2)
    set.seed(17)
    expect_identical(got, random_generators[[call$generator]](runif(call$n)), info = call$routine)
    expect_identical(after, runif(2), info = call$routine)
  }
})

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
