test_that("random_short_codes() draws what its routines draw", {
  kinds <- c(mixed = "dxcodeRandomShort", N = "dxcodeRandomShortN",
             V = "dxcodeRandomShortV", E = "dxcodeRandomShortE")
  for (kind in names(kinds)) {
    set.seed(3)
    got <- if (kind == "mixed") random_short_codes(50) else random_short_codes(50L, kind)
    set.seed(3)
    expect_identical(got, dx(kinds[[kind]], 50), label = kind)
  }
  expect_identical(random_short_codes(0, "V"), character())
})

test_that("omp_info() reports the three thread queries", {
  expect_identical(omp_info(), list(cores = dx("getOmpCores"),
                                    max_threads = dx("getOmpMaxThreads"),
                                    schedule_chunk_size = dx("getOmpThreads")))
})

test_that("random_short_codes() rejects bad arguments by name", {
  expect_messages(list(
    list(quote(random_short_codes(-1)), "`n` must be a whole number from 0 to 2147483647, not -1"),
    list(quote(random_short_codes(2.5)), "`n` must be a whole number from 0 to 2147483647, not 2.5"),
    list(quote(random_short_codes(3e9)), "`n` must be a whole number from 0 to 2147483647, not 3e+09"),
    list(quote(random_short_codes(NA)), "`n` must be a whole number from 0 to 2147483647, not a logical NA"),
    list(quote(random_short_codes("3")), "`n` must be a whole number from 0 to 2147483647, not a character"),
    list(quote(random_short_codes(3, "X")), "`kind` must be one of 'mixed', 'N', 'V', 'E'"),
    list(quote(random_short_codes(3, c("N", "V"))), "`kind` must be one of 'mixed', 'N', 'V', 'E'")
  ))
})

test_that("results beyond the available memory stop before anything is allocated", {
  available <- dxcode:::available_memory()
  skip_if(is.na(available), "the system does not say how much memory is available")
  # Sizes far beyond this machine's memory: were they allocated, R would grow
  # until the system killed it.
  skip_if(available > 20 * 1024^3, "more memory available than the results below need")
  expect_error(random_short_codes(.Machine$integer.max),
               "cannot allocate the 2147483647 random codes of random_short_codes(): it needs about 80.0 GB",
               fixed = TRUE)
  expect_error(example_visits(2, 1e9 / 2),
               "cannot allocate the result of example_visits() (about 1000000000 rows: 2 visits of 500000000 codes): it needs about 22.4 GB",
               fixed = TRUE)
})

test_that("the memory bound reads MemAvailable and formats the size", {
  meminfo <- tempfile()
  on.exit(unlink(meminfo))
  writeLines(c("MemTotal:       16000000 kB", "MemAvailable:    1024 kB"), meminfo)
  expect_identical(dxcode:::available_memory(meminfo), 1024 * 1024)
  expect_identical(dxcode:::available_memory(tempfile()), NA_real_)
  what <- function() "thing"
  expect_error(dxcode:::check_memory(3 * 1024^3, what, available = 1024^2),
               "cannot allocate the thing: it needs about 3.0 GB, more than the 1.0 MB of memory available",
               fixed = TRUE)
  expect_silent(dxcode:::check_memory(10, what, available = NA))
})

test_that("random_short_codes() under a memory limit names itself and the size", {
  skip_if(grepl("asan", Sys.getenv("LD_PRELOAD")), "the address sanitizer needs unlimited address space")
  got <- in_child("tryCatch(random_short_codes(1e8), error = conditionMessage)",
                  env = "OMP_NUM_THREADS=1", memory_kb = 1024 * 1024)
  expect_identical(got, "cannot allocate the 100000000 random codes of random_short_codes()")
  # The routine itself, whose native working memory runs out first, says so
  # in R's words, not in the standard library's.
  got <- in_child("tryCatch(.Call('dxcode_dxcodeRandomShortN', 1e8, PACKAGE = 'dxcode'),
                            error = conditionMessage)",
                  env = "OMP_NUM_THREADS=1", memory_kb = 1024 * 1024)
  expect_identical(got, "cannot allocate memory")
})
