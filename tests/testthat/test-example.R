test_that("example_visits() makes reproducible visits of adjacent rows", {
  set.seed(5)
  short <- example_visits(300, codes_per_visit = 4)
  set.seed(5)
  decimal <- example_visits(300, codes_per_visit = 4, short_code = FALSE)
  expect_named(short, c("visit_id", "code"))
  expect_identical(decimal_to_short(decimal$code), short$code)
  expect_identical(short_to_decimal(short$code), decimal$code)
  expect_identical(decimal$visit_id, short$visit_id)
  runs <- rle(short$visit_id)
  expect_identical(length(runs$values), 300L)
  expect_false(anyDuplicated(runs$values) > 0)
  expect_true(all(runs$lengths >= 1 & runs$lengths <= 7))
  expect_false(anyNA(short$code))
  expect_identical(nrow(example_visits(0)), 0L)
})

test_that("example_visits() rejects bad arguments by name", {
  expect_messages(list(
    list(quote(example_visits(-1)), "`n_visits` must be a whole number from 0 to 2147483647, not -1"),
    list(quote(example_visits("10")),
         "`n_visits` must be a whole number from 0 to 2147483647, not a character"),
    list(quote(example_visits(Inf)), "`n_visits` must be a whole number from 0 to 2147483647, not Inf"),
    list(quote(example_visits(1.5)), "`n_visits` must be a whole number from 0 to 2147483647, not 1.5"),
    list(quote(example_visits(10, codes_per_visit = 0)),
         "`codes_per_visit` must be a whole number from 1 to 107374182 for 10 visits, not 0"),
    list(quote(example_visits(2, 1e9)),
         "`codes_per_visit` must be a whole number from 1 to 536870912 for 2 visits, not 1e+09"),
    list(quote(example_visits(2, 2.5)),
         "`codes_per_visit` must be a whole number from 1 to 536870912 for 2 visits, not 2.5"),
    list(quote(example_visits(10, short_code = NA)), "`short_code` must be TRUE or FALSE, not a logical NA")
  ))
})
