# The routines of src/entry.cpp: the call frame (argument conversions, their
# messages, and error propagation), then the C-callable registry it fills.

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

# The C-callable registry, used the way another package's native code uses it:
# through a small C client compiled against the installed header.

# The routines and signatures that dxcode offers to other packages, in
# registration order.
offered <- c(
  dxcodeComorbidShortCpp = "SEXP(*dxcodeComorbidShortCpp)(const SEXP&,const Rcpp::List&,const std::string,const std::string,const int,const int,const int,bool)",
  dxcodeMajMinToCode = "Rcpp::CharacterVector(*dxcodeMajMinToCode)(const Rcpp::CharacterVector,const Rcpp::CharacterVector,bool)",
  dxcodeMajMinToShort = "Rcpp::CharacterVector(*dxcodeMajMinToShort)(const Rcpp::CharacterVector,const Rcpp::CharacterVector)",
  dxcodeMajMinToDecimal = "Rcpp::CharacterVector(*dxcodeMajMinToDecimal)(const Rcpp::CharacterVector,const Rcpp::CharacterVector)",
  dxcodePartsToShort = "Rcpp::CharacterVector(*dxcodePartsToShort)(const Rcpp::List)",
  dxcodePartsToDecimal = "Rcpp::CharacterVector(*dxcodePartsToDecimal)(const Rcpp::List)",
  dxcodeMajMinToParts = "Rcpp::List(*dxcodeMajMinToParts)(const Rcpp::CharacterVector,const Rcpp::CharacterVector)",
  dxcodeMajMinToParts_list = "Rcpp::List(*dxcodeMajMinToParts_list)(const Rcpp::CharacterVector,const Rcpp::CharacterVector)",
  dxcodeShortToPartsCpp = "Rcpp::List(*dxcodeShortToPartsCpp)(const Rcpp::CharacterVector,const Rcpp::String)",
  dxcodeDecimalToPartsCpp = "Rcpp::List(*dxcodeDecimalToPartsCpp)(const Rcpp::CharacterVector,const Rcpp::String)",
  dxcodeShortToDecimal = "Rcpp::CharacterVector(*dxcodeShortToDecimal)(const Rcpp::CharacterVector)",
  dxcodeDecimalToShortOld = "Rcpp::CharacterVector(*dxcodeDecimalToShortOld)(const Rcpp::CharacterVector)",
  dxcodeDecimalToShort = "Rcpp::CharacterVector(*dxcodeDecimalToShort)(const Rcpp::CharacterVector)",
  dxcodeGetMajor = "Rcpp::CharacterVector(*dxcodeGetMajor)(const Rcpp::CharacterVector,const bool)",
  dxcodeGetMajorShort = "Rcpp::CharacterVector(*dxcodeGetMajorShort)(const Rcpp::CharacterVector)",
  dxcodeIsA = "std::vector<bool>(*dxcodeIsA)(const std::vector<std::string>&,const char*,bool)",
  dxcodeLongToWideCpp = "Rcpp::CharacterVector(*dxcodeLongToWideCpp)(const SEXP&,const std::string,const std::string,bool)",
  dxcodeAddLeadingZeroesMajorSingle = "Rcpp::String(*dxcodeAddLeadingZeroesMajorSingle)(Rcpp::String)",
  dxcodeAddLeadingZeroesMajorSingleStd = "std::string(*dxcodeAddLeadingZeroesMajorSingleStd)(std::string)",
  dxcodeAddLeadingZeroesMajor = "Rcpp::CharacterVector(*dxcodeAddLeadingZeroesMajor)(Rcpp::CharacterVector)",
  dxcodeAddLeadingZeroesShort = "Rcpp::CharacterVector(*dxcodeAddLeadingZeroesShort)(Rcpp::CharacterVector)",
  dxcodeAddLeadingZeroesDecimal = "Rcpp::CharacterVector(*dxcodeAddLeadingZeroesDecimal)(Rcpp::CharacterVector)",
  dxcodeAddLeadingZeroes = "Rcpp::CharacterVector(*dxcodeAddLeadingZeroes)(Rcpp::CharacterVector,bool)",
  dxcodeExpandMinorShim = "Rcpp::CharacterVector(*dxcodeExpandMinorShim)(std::string,bool)",
  dxcodeChildrenShortCpp = "Rcpp::CharacterVector(*dxcodeChildrenShortCpp)(Rcpp::CharacterVector,bool)",
  dxcodeChildrenDecimalCpp = "Rcpp::CharacterVector(*dxcodeChildrenDecimalCpp)(Rcpp::CharacterVector,bool)",
  dxcodeChildrenCpp = "Rcpp::CharacterVector(*dxcodeChildrenCpp)(Rcpp::CharacterVector,bool,bool)",
  dxcodeInReferenceCode = "Rcpp::LogicalVector(*dxcodeInReferenceCode)(Rcpp::CharacterVector,Rcpp::CharacterVector,bool,bool)",
  trimLeftCpp = "std::string(*trimLeftCpp)(std::string)",
  strimCpp = "std::string(*strimCpp)(std::string)",
  trimCpp = "std::vector<std::string>(*trimCpp)(std::vector<std::string>)",
  assertFactorOrCharacter = "bool(*assertFactorOrCharacter)(SEXP)",
  getOmpCores = "int(*getOmpCores)()",
  getOmpMaxThreads = "int(*getOmpMaxThreads)()",
  getOmpThreads = "int(*getOmpThreads)()",
  randomMajorCpp = "Rcpp::NumericVector(*randomMajorCpp)(int)",
  dxcodeRandomShortN = "std::vector<std::string>(*dxcodeRandomShortN)(std::vector<std::string>::size_type)",
  dxcodeRandomShortV = "std::vector<std::string>(*dxcodeRandomShortV)(std::vector<std::string>::size_type)",
  dxcodeRandomShortE = "std::vector<std::string>(*dxcodeRandomShortE)(std::vector<std::string>::size_type)",
  dxcodeRandomShort = "std::vector<std::string>(*dxcodeRandomShort)(std::vector<std::string>::size_type)",
  fastIntToStringStd = "std::vector<std::string>(*fastIntToStringStd)(std::vector<int>)",
  fastIntToStringRcpp = "Rcpp::CharacterVector(*fastIntToStringRcpp)(Rcpp::IntegerVector)",
  callgrindStart = "int(*callgrindStart)(bool)",
  valgrindCallgrindStart = "int(*valgrindCallgrindStart)(bool)"
)
registered <- paste0("dxcode_", names(offered))

client_call <- function(fun, ...) .Call(fun, ..., PACKAGE = "dxcode_client")

# Builds the client once per test run, in a temporary directory.
use_client <- local({
  built <- FALSE
  function() {
    if (!built) load_client("dxcode_client.c")
    built <<- TRUE
  }
})

test_that("the validator accepts exactly the offered signatures", {
  use_client()
  expect_identical(client_call("client_validate", unname(offered)), rep(1L, length(offered)))
  near_misses <- c(
    "int (*getOmpCores)()", "int(*getOmpCores)() ", "int(*getOmpCores)(",
    "int(*getOmpcores)()", "Int(*getOmpCores)()", "int(*getOmpCores)(void)",
    "bool(*assertFactorOrCharacter)(SEXP )", "", "dxcode_RcppExport_validate",
    "Rcpp::CharacterVector(*dxcodeMajMinToCode)(const Rcpp::CharacterVector, const Rcpp::CharacterVector,bool)"
  )
  expect_identical(client_call("client_validate", near_misses), rep(0L, length(near_misses)))
})

test_that("every offered routine is registered, and registering again changes nothing", {
  use_client()
  names <- c(registered, "dxcode_RcppExport_validate")
  before <- client_call("client_addresses", names)
  expect_null(.Call("dxcode_RcppExport_registerCCallable", PACKAGE = "dxcode"))
  expect_identical(client_call("client_addresses", names), before)
  expect_false(anyDuplicated(before) > 0)
})

test_that("the table, the exported symbols and the offered list agree", {
  table_file <- system.file("include", "dxcode_routines.h", package = "dxcode")
  rows <- regmatches(readLines(table_file), regexpr("^\\s*X\\((\\w+),", readLines(table_file)))
  expect_identical(sub("^\\s*X\\((\\w+),", "\\1", rows), names(offered))
  expect_length(rows, 44L)
  skip_if_not(nzchar(Sys.which("nm")), "nm is not available")
  lib <- getLoadedDLLs()[["dxcode"]][["path"]]
  symbols <- sub("^.* ", "", system2("nm", c("-D", "--defined-only", shQuote(lib)), stdout = TRUE))
  entries <- setdiff(grep("^dxcode_", symbols, value = TRUE), "dxcode_RcppExport_registerCCallable")
  # The routines of the package's own R code (DXCODE_INTERNAL_ROUTINES) have
  # entry routines too, but are not offered.
  internal <- paste0("dxcode_", c("comorbidPass", "icd10cmIndex", "icd10cmRows", "icd10cmShort",
                                  "int64Text", "idTexts", "recurringIds", "compositeIds", "hashHomes",
                                  "windowFlags", "windowReach", "encounterRuns", "hccScores",
                                  "hccCells", "distinctTexts", "textStates", "roleStates",
                                  "stateTexts", "usedStates", "flagSteps", "clearFlagCells",
                                  "flagMatrix"))
  expect_true(all(internal %in% entries))
  expect_setequal(setdiff(entries, internal), registered)
  expect_true("dxcode_RcppExport_registerCCallable" %in% symbols)
})

test_that("guarded routines return failures as values instead of raising them", {
  use_client()
  expect_identical(client_call("client_call_raw", "dxcode_trimCpp", list(" a ")), "a")
  err <- client_call("client_call_raw", "dxcode_dxcodeShortToDecimal", list(list("250")))
  expect_s3_class(err, "try-error")
  expect_identical(as.character(err), "not compatible with STRSXP")
  condition <- attr(err, "condition")
  expect_s3_class(condition, "simpleError")
  expect_identical(conditionMessage(condition), "not compatible with STRSXP")
  expect_null(conditionCall(condition))
  # A function's own error, as a value.
  err <- client_call("client_call_raw", "dxcode_assertFactorOrCharacter", list(NULL))
  expect_identical(as.character(err), "Must be a factor or character")
  # The entry routine raises the same message.
  expect_error(dx("dxcodeShortToDecimal", list("250")), "^not compatible with STRSXP$")
})

test_that("the header's helpers return results and raise failures", {
  use_client()
  expect_type(client_call("client_omp_cores"), "integer")
  expect_error(client_call("client_short_to_decimal", list("250")), "^not compatible with STRSXP$")
  expect_identical(client_call("client_short_to_decimal", "25000"), "250.00")
})

test_that("random routines called through the registry keep R's random stream", {
  use_client()
  set.seed(7)
  via_client <- client_call("client_random_short", 5)
  after_client <- runif(1)
  set.seed(7)
  via_call <- dx("dxcodeRandomShort", 5)
  after_call <- runif(1)
  expect_identical(via_client, via_call)
  expect_identical(after_client, after_call)
})

test_that("the plain utilities find list elements and remove characters", {
  use_client()
  l <- list(a = 1, b = 2, a = 3)
  expect_identical(client_call("client_list_element", l, "a"), 1)
  expect_null(client_call("client_list_element", l, "A"))
  expect_null(client_call("client_list_element", list(), "a"))
  expect_null(client_call("client_list_element", list(1, 2), "a"))
  expect_identical(client_call("client_list_element", data.frame(x = 1:2), "x"), 1:2)
  cases <- list(c("012.34", ".", "01234"), c("25000", ".", "25000"), c("a.b.", ".", "ab"))
  for (case in cases)
    expect_identical(client_call("client_delanychar", case[1], utf8ToInt(case[2])), case[3])
  expect_identical(client_call("client_delanychar", "abc", 0L), "abc")
})
