test_that("random_short_codes() draws what its routines draw", {
  kinds <- c(mixed = "dxcode_dxcodeRandomShort", N = "dxcode_dxcodeRandomShortN",
             V = "dxcode_dxcodeRandomShortV", E = "dxcode_dxcodeRandomShortE")
  for (kind in names(kinds)) {
    set.seed(3)
    got <- if (kind == "mixed") random_short_codes(50) else random_short_codes(50L, kind)
    set.seed(3)
    expect_identical(got, routine(kinds[[kind]], 50), label = kind)
  }
  expect_identical(random_short_codes(0, "V"), character())
})

test_that("omp_info() reports the three thread queries", {
  expect_identical(omp_info(), list(cores = routine("dxcode_getOmpCores"),
                                    max_threads = routine("dxcode_getOmpMaxThreads"),
                                    schedule_chunk_size = routine("dxcode_getOmpThreads")))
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
