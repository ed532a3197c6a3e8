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
                                  "int64Text", "idTexts", "recurringIds", "hashHomes",
                                  "windowFlags", "windowReach", "encounterRuns"))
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
