# The call frame: argument conversions, their messages, and error propagation.

test_that("refused arguments raise the conversion's exact message", {
  cases <- list(
    # character-vector parameter
    list("dxcodeShortToDecimal", list(list("250")), "not compatible with STRSXP"),
    list("dxcodeShortToDecimal", list(NULL), "not compatible with STRSXP"),
    list("dxcodeShortToDecimal", list(new.env()), "not compatible with STRSXP"),
    list("dxcodeShortToDecimal", list(sum), "not compatible with STRSXP"),
    # text parameter (std::string and const char*)
    list("strimCpp", list(factor("a")), "expecting a string"),
    list("strimCpp", list(1), "expecting a string"),
    list("strimCpp", list(NULL), "expecting a string"),
    list("strimCpp", list(c("a", "b")), "expecting a single value"),
    list("strimCpp", list(character()), "expecting a single value"),
    list("dxcodeIsA", list("V1", c("V", "E"), FALSE), "expecting a single value"),
    list("dxcodeIsA", list("V1", 1, FALSE), "expecting a string"),
    # R-string parameter
    list("dxcodeAddLeadingZeroesMajorSingle", list(factor("1")), "expecting a string"),
    list("dxcodeAddLeadingZeroesMajorSingle", list(c("1", "2")), "expecting a single value"),
    # text-vector parameter
    list("trimCpp", list(factor("a")), "expecting a string vector"),
    list("trimCpp", list(1:2), "expecting a string vector"),
    list("trimCpp", list(NULL), "expecting a string vector"),
    # logical, integer and count parameters
    list("dxcodeIsA", list("V1", "V", "TRUE"), "not compatible with requested type"),
    list("dxcodeIsA", list("V1", "V", list(TRUE)), "not compatible with requested type"),
    list("dxcodeIsA", list("V1", "V", NULL), "expecting a single value"),
    list("dxcodeIsA", list("V1", "V", c(TRUE, FALSE)), "expecting a single value"),
    list("dxcodeIsA", list("V1", "V", logical()), "expecting a single value"),
    list("randomMajorCpp", list(NULL), "expecting a single value"),
    list("randomMajorCpp", list(1:2), "expecting a single value"),
    list("randomMajorCpp", list("1"), "not compatible with requested type"),
    list("dxcodeRandomShortN", list(NULL), "expecting a single value"),
    list("dxcodeRandomShortN", list("1"), "not compatible with requested type"),
    # integer-vector and integer-array parameters
    list("fastIntToStringRcpp", list("1"), "not compatible with requested type"),
    list("fastIntToStringRcpp", list(list(1L)), "not compatible with requested type"),
    list("fastIntToStringStd", list("1"), "not compatible with requested type"),
    list("fastIntToStringStd", list(NULL), "not compatible with requested type")
  )
  for (case in cases) {
    err <- tryCatch(do.call(dx, c(case[[1]], case[[2]])), error = identity)
    expect_s3_class(err, "error")
    expect_identical(conditionMessage(err), case[[3]], label = case[[1]])
  }
})

test_that("an error inside as.list reaches R with R's message", {
  as.list.dxcode_boom <- function(x, ...) stop("boom from as.list")
  registerS3method("as.list", "dxcode_boom", as.list.dxcode_boom)
  expect_error(dx("dxcodePartsToShort", structure(1, class = "dxcode_boom")),
               "^boom from as.list$")
})

test_that("an interrupt inside a conversion becomes an R interrupt", {
  as.list.dxcode_intr <- function(x, ...)
    signalCondition(structure(class = c("interrupt", "condition"),
                              list(message = "", call = NULL)))
  registerS3method("as.list", "dxcode_intr", as.list.dxcode_intr)
  got <- tryCatch(dx("dxcodePartsToShort", structure(1, class = "dxcode_intr")),
                  interrupt = function(e) "interrupt", error = function(e) "error")
  expect_identical(got, "interrupt")
})

test_that("a symbol or call given for a list parameter is data, never evaluated", {
  got <- tryCatch(dx("dxcodePartsToShort", quote(stop("evaluated"))), error = conditionMessage)
  expect_false(identical(got, "evaluated"))
})

test_that("messages with percent signs reach R unchanged", {
  as.list.dxcode_pct <- function(x, ...) stop("100% %s %d %n")
  registerS3method("as.list", "dxcode_pct", as.list.dxcode_pct)
  err <- tryCatch(dx("dxcodePartsToShort", structure(1, class = "dxcode_pct")), error = identity)
  expect_identical(conditionMessage(err), "100% %s %d %n")
})

test_that("NA rules: true for logicals, \"NA\" for texts", {
  expect_identical(dx("dxcodeIsA", "V1", "V", NA), FALSE)       # NA negates
  expect_identical(dx("dxcodeIsA", "V1", "V", 2), FALSE)        # 2 is true: negates
  expect_identical(dx("dxcodeIsA", NA_character_, "N", FALSE), TRUE)
  expect_identical(dx("strimCpp", NA_character_), "NA")
  expect_identical(dx("trimCpp", c(" a", NA)), c("a", "NA"))
})

test_that("failed and successful calls leave R's random stream alone", {
  set.seed(42)
  before <- .Random.seed
  dx("trimCpp", "a")
  try(dx("strimCpp", 1:2), silent = TRUE)
  expect_identical(.Random.seed, before)
})

test_that("the R session survives many bad calls", {
  bad <- list(NULL, list(), list(1, "a"), new.env(), sum, quote(x), NA, NA_integer_,
              character(), 1:3, factor(c("a", "b")), data.frame(a = 1), -1, 1e300)
  routines <- c("dxcodeIsA", "trimCpp", "strimCpp", "trimLeftCpp", "assertFactorOrCharacter")
  arity <- c(dxcodeIsA = 3, trimCpp = 1, strimCpp = 1, trimLeftCpp = 1,
             assertFactorOrCharacter = 1)
  for (routine in routines) for (value in bad) {
    args <- rep(list(value), arity[[routine]])
    res <- tryCatch(do.call(dx, c(routine, args)), error = function(e) "error")
    expect_false(inherits(res, "try-error"))
  }
})

test_that("a result that carries an error class is still a result", {
  # dxcodeDecimalToShort keeps every attribute of its input, class included.
  for (cls in c("try-error", "interrupted-error")) {
    got <- dx("dxcodeDecimalToShort", structure("250.1", class = cls))
    expect_identical(got, structure("2501", class = cls))
  }
})
