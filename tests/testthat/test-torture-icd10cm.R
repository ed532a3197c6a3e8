# The ICD-10-CM index routines under gctorture(TRUE) (see test-torture.R): the
# same outcome as without it. Slow, so only `make torture` runs it.

skip_if_not(identical(Sys.getenv("DXCODE_TORTURE"), "true"), "set DXCODE_TORTURE=true to run")

test_that("the ICD-10-CM index routines give the same outcome under gctorture", {
  outcome <- function(torture) {
    if (torture) {
      gctorture(TRUE)
      on.exit(gctorture(FALSE))
    }
    index <- dx("icd10cmIndex", head(icd10cm_codes$code, 40))
    texts <- rep(c("A00", "a00.0", " A01.00", "A0100\t", "E11.65", "x", NA, ""), 12)
    list(rows = dx("icd10cmRows", index, texts, NA),
         short = dx("icd10cmRows", index, texts, TRUE),
         forms = dx("icd10cmShort", texts, FALSE),
         error = tryCatch(dx("icd10cmRows", index, 1L, NA), error = conditionMessage))
  }
  plain <- outcome(FALSE)
  expect_false(all(is.na(plain$rows)))
  expect_identical(outcome(TRUE), plain)
})
