test_that("hierarchy wrappers give what their routines give", {
  short <- c("0011", "E800", "V1", "25000")
  decimal <- c("1.1", "E800", "V01", "250.00")
  expect_agrees_with_routines(list(
    list(got = children(short), routine = "dxcodeChildrenCpp", args = list(short, TRUE, FALSE)),
    list(got = children(factor(decimal), short_code = FALSE), routine = "dxcodeChildrenCpp",
         args = list(decimal, FALSE, FALSE)),
    list(got = children("250.0"), routine = "dxcodeChildrenCpp", args = list("250.0", FALSE, FALSE)),
    list(got = in_reference_code(c("0011", "001", "11", NA), "001"),
         routine = "dxcodeInReferenceCode", args = list(c("0011", "001", "11", NA), "001", TRUE, TRUE)),
    list(got = in_reference_code(c("1.1", "E800.1"), factor(c("E800", "1.1")), FALSE, FALSE),
         routine = "dxcodeInReferenceCode",
         args = list(c("1.1", "E800.1"), c("E800", "1.1"), FALSE, FALSE))
  ))
})

test_that("children() and in_reference_code() read each code by its own form by default", {
  expect_identical(children(c("250.0", "0011")),
                   c(children("0011"), children("250.0", short_code = FALSE)))
  expect_identical(children(c("4280", "428.0")), children("4280"))
  expect_identical(in_reference_code(c("250.00", "25000", "1.1", "4011", NA), c("250", "1.1")),
                   c(TRUE, TRUE, TRUE, FALSE, FALSE))
  expect_identical(in_reference_code("250.00", "250", short_code = TRUE), FALSE)
})

test_that("children(defined = TRUE) gives what its routine gives", {
  expect_agrees_with_routines(list(
    list(got = children(c("250", "4280"), defined = TRUE), routine = "dxcodeChildrenCpp",
         args = list(c("250", "4280"), TRUE, TRUE)),
    list(got = children("250.0", short_code = FALSE, defined = TRUE),
         routine = "dxcodeChildrenCpp", args = list("250.0", FALSE, TRUE))
  ))
})

test_that("defined children of categories are those of the release", {
  diabetes <- children("250", defined = TRUE)
  billable <- sprintf("250%d%d", rep(0:9, each = 4), rep(0:3, 10))
  expect_identical(diabetes, sort(c("250", paste0("250", 0:9), billable), method = "radix"))
  expect_identical(children("042", defined = TRUE), "042")
  expect_identical(children("E800", defined = TRUE), c("E800", paste0("E800", c(0:3, 8:9))))
  expect_identical(children("E800", short_code = FALSE, defined = TRUE),
                   c("E800", paste0("E800.", c(0:3, 8:9))))
  expect_identical(children("0018", defined = TRUE), character())
})

test_that("children(defined = TRUE) works without the package attached", {
  script <- paste(
    "a <- dxcode::children(c('250', '4280'), defined = TRUE)",
    "b <- dxcode::children('250.0', short_code = FALSE, defined = TRUE)",
    "stopifnot(!'package:dxcode' %in% search())",
    "library(dxcode)",
    "stopifnot(identical(a, children(c('250', '4280'), defined = TRUE)),",
    "          identical(b, children('250.0', short_code = FALSE, defined = TRUE)), length(b) > 0)",
    "cat('same')", sep = "\n")
  file <- tempfile(fileext = ".R")
  writeLines(script, file)
  out <- system2(file.path(R.home("bin"), "Rscript"), file, stdout = TRUE, stderr = TRUE,
                 env = paste0("R_LIBS=", paste(.libPaths(), collapse = .Platform$path.sep)))
  expect_identical(tail(out, 1), "same")
})

test_that("hierarchy wrappers reject bad arguments by name", {
  expect_messages(list(
    list(quote(children(250)), "`x` must be a character vector or factor of codes, not a numeric"),
    list(quote(children("250", defined = "yes")), "`defined` must be TRUE or FALSE, not a character"),
    list(quote(children("250", short_code = 1)), "`short_code` must be TRUE or FALSE, not a numeric"),
    list(quote(in_reference_code("250", 250)),
         "`reference` must be a character vector or factor of codes, not a numeric"),
    list(quote(in_reference_code("250", "250", reference_short_code = NA)),
         "`reference_short_code` must be TRUE or FALSE, not a logical NA")
  ))
})

test_that("a code whose minor holds no digits is named when no children can be made", {
  expect_error(children("I21.A"), "`x` holds 'I21.A', whose minor is no digits", fixed = TRUE)
})
