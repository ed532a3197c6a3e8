# Code kinds, trimming and the factor-or-character check.

test_that("dxcodeIsA classifies by the lead character after spaces", {
  codes <- c("V10", " E800", "100", "", "  v1", "\tV1", "e1", "   ", NA)
  expect_identical(dx("dxcodeIsA", codes, "VE", FALSE),
                   c(TRUE, TRUE, FALSE, FALSE, FALSE, FALSE, FALSE, FALSE, FALSE))
  expect_identical(dx("dxcodeIsA", codes, "VvEe", FALSE),
                   c(TRUE, TRUE, FALSE, FALSE, TRUE, FALSE, TRUE, FALSE, FALSE))
  expect_identical(dx("dxcodeIsA", codes, "VE", TRUE),
                   !dx("dxcodeIsA", codes, "VE", FALSE))
  expect_identical(dx("dxcodeIsA", codes, "", FALSE), rep(FALSE, length(codes)))
  expect_identical(dx("dxcodeIsA", character(), "VE", FALSE), logical())
})

test_that("trimming removes the six white-space characters at the ends only", {
  cases <- data.frame(
    input = c(" \t\n", " 01 2 ", "\f\r\vV10\v", "", "a", "\u00a0x\u00a0", "x y"),
    both  = c("",      "01 2",   "V10",        "", "a", "\u00a0x\u00a0", "x y"),
    left  = c("",      "01 2 ",  "V10\v",      "", "a", "\u00a0x\u00a0", "x y")
  )
  for (i in seq_len(nrow(cases))) {
    expect_identical(dx("strimCpp", cases$input[i]), cases$both[i])
    expect_identical(dx("trimLeftCpp", cases$input[i]), cases$left[i])
  }
  expect_identical(dx("trimCpp", cases$input), cases$both)
  expect_identical(dx("trimCpp", character()), character())
})

test_that("assertFactorOrCharacter accepts only character vectors and factors", {
  expect_true(dx("assertFactorOrCharacter", factor("a")))
  expect_true(dx("assertFactorOrCharacter", character()))
  for (bad in list(NULL, TRUE, 1:2, list("a"), data.frame(a = "a")))
    expect_error(dx("assertFactorOrCharacter", bad), "^Must be a factor or character$")
})

test_that("the kind routines are exported under their plain names", {
  skip_if_not(nzchar(Sys.which("nm")), "nm is not available")
  lib <- getLoadedDLLs()[["dxcode"]][["path"]]
  symbols <- system2("nm", c("-D", "--defined-only", shQuote(lib)), stdout = TRUE)
  exported <- sub("^.* ", "", symbols)
  expect_true(all(c("dxcode_dxcodeIsA", "dxcode_trimLeftCpp", "dxcode_strimCpp",
                    "dxcode_trimCpp", "dxcode_assertFactorOrCharacter",
                    "getRListOrDfElement", "delanychar") %in% exported))
})
