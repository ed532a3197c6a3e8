test_that("long_to_wide() gives what its routine gives", {
  ids <- c("a", "a", "b", "a", "c")
  codes <- c("25000", "4011", NA, "V1001", "E8001")
  frame <- list(visit = ids, code = codes)
  expect_agrees_with_routines(list(
    list(got = long_to_wide(data.frame(visit_id = ids, code = codes)),
         routine = "dxcode_dxcodeLongToWideCpp", args = list(frame, "visit", "code", FALSE)),
    list(got = long_to_wide(data.frame(id = ids, dx = factor(codes)), aggregate = TRUE),
         routine = "dxcode_dxcodeLongToWideCpp", args = list(frame, "visit", "code", TRUE)),
    list(got = long_to_wide(data.frame(code = codes, other = ids, stringsAsFactors = TRUE),
                            visit_name = "other", code_name = "code"),
         routine = "dxcode_dxcodeLongToWideCpp", args = list(frame, "visit", "code", FALSE)),
    list(got = long_to_wide(data.frame(visit = c(10, 10, 2), code = c("1", "2", "3"))),
         routine = "dxcode_dxcodeLongToWideCpp",
         args = list(list(visit = c("10", "10", "2"), code = c("1", "2", "3")), "visit", "code", FALSE)),
    list(got = long_to_wide(data.frame(visit_id = character(), code = character())),
         routine = "dxcode_dxcodeLongToWideCpp",
         args = list(list(visit = character(), code = character()), "visit", "code", FALSE))
  ))
})

test_that("long_to_wide() rejects bad arguments by name", {
  expect_messages(list(
    list(quote(long_to_wide(data.frame(x = "a", code = "1"))),
         "`visits` must be a data frame with a visit column; none of 'visit_id'"),
    list(quote(long_to_wide(data.frame(id = "a", code = 1))),
         "`visits` must have a code column: a character or factor column after the visit column 'id'"),
    list(quote(long_to_wide(data.frame(id = "a", code = "1"), aggregate = "no")),
         "`aggregate` must be TRUE or FALSE, not a character"),
    list(quote(long_to_wide(matrix("a", 2, 2))),
         "`visits` must be a data frame (or named list) of visits and codes, not a matrix")
  ))
})
