test_that("long_to_wide() gives what its routine gives for grouped visits", {
  ids <- c("a", "a", "b", "b", "c")
  codes <- c("25000", "4011", "4280", "V1001", "E8001")
  frame <- list(visit = ids, code = codes)
  expect_agrees_with_routines(list(
    list(got = long_to_wide(data.frame(visit_id = ids, code = codes), quiet = TRUE),
         routine = "dxcodeLongToWideCpp", args = list(frame, "visit", "code", FALSE)),
    list(got = long_to_wide(data.frame(id = ids, dx = factor(codes)), aggregate = FALSE, quiet = TRUE),
         routine = "dxcodeLongToWideCpp", args = list(frame, "visit", "code", FALSE)),
    list(got = long_to_wide(data.frame(code = codes, other = ids, stringsAsFactors = TRUE),
                            id = "other", code = "code"),
         routine = "dxcodeLongToWideCpp", args = list(frame, "visit", "code", FALSE)),
    list(got = long_to_wide(data.frame(visit = c(10, 10, 2), code = c("1", "2", "3")), code = "code",
                            quiet = TRUE),
         routine = "dxcodeLongToWideCpp",
         args = list(list(visit = c("10", "10", "2"), code = c("1", "2", "3")), "visit", "code", FALSE)),
    list(got = long_to_wide(data.frame(visit_id = character(), code = character()), code = "code",
                            quiet = TRUE),
         routine = "dxcodeLongToWideCpp",
         args = list(list(visit = character(), code = character()), "visit", "code", FALSE))
  ))
})

test_that("long_to_wide() groups like comorbid(), with real NA codes and identifiers", {
  visits <- data.frame(visit_id = c("a", NA, "a", "NA", NA, "b"),
                       code = c("25000", "4011", NA, "NA", "4280", NA))
  expected <- matrix(c("25000", NA, "4011", "4280", "NA", NA, NA, NA), ncol = 2, byrow = TRUE,
                     dimnames = list(c("a", NA, "NA", "b"), NULL))
  wide <- long_to_wide(visits, quiet = TRUE)
  expect_identical(wide, expected)
  expect_true(is.na(wide["a", 2]))
  expect_warning(by_runs <- long_to_wide(visits, aggregate = FALSE, quiet = TRUE),
                 "2 identifiers of `x$visit_id` come back", fixed = TRUE)
  expect_identical(rownames(by_runs), c("a", NA, "a", "NA", NA, "b"))
  # Wide claims: a row's codes from left to right, missing ones left out.
  claims <- data.frame(id = c(2L, 1L, 2L), dx1 = c("4280", "25000", "1970"),
                       dx2 = c(NA, "4011", "042"))
  expect_identical(long_to_wide(claims, quiet = TRUE),
                   matrix(c("4280", "1970", "042", "25000", "4011", NA), 2, byrow = TRUE,
                          dimnames = list(c("2", "1"), NULL)))
})

test_that("long_to_wide() rejects bad arguments by name", {
  expect_messages(list(
    list(quote(long_to_wide(data.frame(x = "a", code = "1"))),
         "`x` must have an identifier column; none of 'visit_id'"),
    list(quote(long_to_wide(data.frame(id = "a", code = 1), code = "code")),
         "`x$code` holds numbers, but codes must be text"),
    list(quote(long_to_wide(data.frame(id = "a", code = "1"), aggregate = "no")),
         "`aggregate` must be TRUE or FALSE, not a character"),
    list(quote(long_to_wide(matrix("a", 2, 2))),
         "`x` must be a data frame (or named list) of visits and codes, not a matrix")
  ))
})
