# Minor expansion, children of codes and membership among reference codes.

children <- function(codes, defined_only = FALSE) dx("dxcodeChildrenShortCpp", codes, defined_only)

test_that("minors expand by the code kind and the minor's length", {
  two_digit <- as.vector(outer(0:9, 0:9, paste0))  # first digit varies fastest
  all_minors <- c("", 0:9, "00", setdiff(two_digit, "00"))
  cases <- list(
    list(e_code = FALSE, minor = "", expected = all_minors),
    list(e_code = FALSE, minor = "0", expected = c("0", paste0("0", 0:9))),
    list(e_code = FALSE, minor = "5", expected = c("5", paste0("5", 0:9))),
    list(e_code = FALSE, minor = "9", expected = c("9", paste0("9", 0:9))),
    list(e_code = FALSE, minor = "12", expected = "12"),
    list(e_code = FALSE, minor = "1A", expected = "1A"),
    list(e_code = FALSE, minor = " 1", expected = " 1"),
    list(e_code = FALSE, minor = NA_character_, expected = "NA"),
    list(e_code = FALSE, minor = "A", error = "unrecognized minor character"),
    list(e_code = FALSE, minor = " ", error = "unrecognized minor character"),
    list(e_code = FALSE, minor = "123", error = "minor of >2 characters received by dxcodeExpandMinor"),
    list(e_code = TRUE, minor = "", expected = c("", 0:9)),
    list(e_code = TRUE, minor = "5", expected = "5"),
    list(e_code = TRUE, minor = "A", expected = "A"),
    list(e_code = TRUE, minor = "12", error = "too many characters for an E code minor part\n"),
    list(e_code = TRUE, minor = NA_character_, error = "too many characters for an E code minor part\n")
  )
  for (case in cases) {
    label <- sprintf("minor '%s', eCode %s", case$minor, case$e_code)
    if (is.null(case$error)) {
      expect_identical(dx("dxcodeExpandMinorShim", case$minor, case$e_code), case$expected,
                       label = label)
    } else {
      err <- tryCatch(dx("dxcodeExpandMinorShim", case$minor, case$e_code), error = identity)
      expect_identical(conditionMessage(err), case$error, label = label)
    }
  }
  expect_length(all_minors, 111)
  expect_false(anyDuplicated(all_minors) > 0)
})

test_that("changing a returned expansion leaves the stored tables alone", {
  for (minor in c("", "7")) {
    first <- dx("dxcodeExpandMinorShim", minor, FALSE)
    again <- dx("dxcodeExpandMinorShim", minor, FALSE)
    first[1] <- "changed"
    expect_identical(dx("dxcodeExpandMinorShim", minor, FALSE)[1], minor)
    expect_identical(dx("dxcodeExpandMinorShim", minor, FALSE), again)
  }
})

test_that("the tables are released and built again when the library is reloaded", {
  out <- run_r(c(
    'invisible(loadNamespace("dxcode"))',
    'path <- getLoadedDLLs()[["dxcode"]][["path"]]',
    'for (i in 1:2) { dyn.unload(path); gc(); dyn.load(path) }',
    'x <- .Call("dxcode_dxcodeExpandMinorShim", "", FALSE)',
    'gc()',
    'cat("minors:", length(x), x[111], identical(x, .Call("dxcode_dxcodeExpandMinorShim", "", FALSE)), "\\n")'
  ))
  expect_true("minors: 111 99 TRUE " %in% out, label = paste(out, collapse = "\n"))
})

test_that("children have the counts and the byte order of their minors", {
  cases <- list(
    list(codes = "001", n = 111, first = c("001", "0010", "00100", "00101", "00102"),
         last = c("00197", "00198", "00199")),
    list(codes = "0011", n = 11, first = c("0011", "00110", "00111"), last = "00119"),
    list(codes = "00112", n = 1, first = "00112", last = "00112"),
    list(codes = "E800", n = 11, first = c("E800", "E8000", "E8001"), last = "E8009"),
    list(codes = "E8001", n = 1, first = "E8001", last = "E8001"),
    list(codes = "E800A", n = 1, first = "E800A", last = "E800A"),
    list(codes = "V1", n = 111, first = c("V01", "V010", "V0100"), last = "V0199"),
    list(codes = " 4011 ", n = 11, first = c("4011", "40110"), last = "40119")
  )
  for (case in cases) {
    got <- children(case$codes)
    expect_length(got, case$n)
    expect_identical(head(got, length(case$first)), case$first, label = case$codes)
    expect_identical(tail(got, length(case$last)), case$last, label = case$codes)
  }
  expect_true(all(startsWith(children("V1"), "V01")))
})

test_that("children of several codes are one sorted union without duplicates", {
  expect_identical(children("1"), children("001"))
  expect_identical(children(c("002", "001")), c(children("001"), children("002")))
  expect_identical(children(c("001", "0011", "00112", "001")), children("001"))
  expect_identical(children(c("0012", "0011")), c(children("0011"), children("0012")))
  expect_identical(children(c("E800", "V1", "250")),
                   sort(c(children("E800"), children("V1"), children("250")), method = "radix"))
  expect_identical(children(character()), character())
  expect_identical(children(c(first = "00112")), "00112")
})

test_that("codes without a major add no children and do not stop the call", {
  expect_identical(children(c(NA, "", "V", "E", "1234567", "0011")), children("0011"))
  expect_identical(children(NA_character_), character())
})

test_that("a one-character numeric minor that is not a digit stops the call", {
  for (codes in list("001A", c("250", "001A")))
    expect_error(children(codes), "^unrecognized minor character$")
})

test_that("children equal the split, expand and join composition", {
  set.seed(5)
  codes <- c(dx("dxcodeRandomShort", 300), "1", "V1", "E1", "12", "V12", "E12", NA, "")
  parts <- dx("dxcodeShortToPartsCpp", codes, "")
  composed <- unlist(lapply(seq_along(codes), function(i) {
    major <- parts$major[i]
    if (is.na(major)) return(character())
    e_code <- dx("dxcodeIsA", major, "Ee", FALSE)
    dx("dxcodeMajMinToShort", major, dx("dxcodeExpandMinorShim", parts$minor[i], e_code))
  }))
  expect_identical(children(codes), sort(unique(composed), method = "radix"))
})

test_that("decimal children are the decimal forms of the short children", {
  codes <- c(a = "1.1", b = "E800", c = "V1", d = "250.0", e = NA)
  short <- children(dx("dxcodeDecimalToShort", codes))
  expected <- dx("dxcodeShortToDecimal", short)
  expect_identical(dx("dxcodeChildrenDecimalCpp", codes, FALSE), expected)
  expect_identical(dx("dxcodeChildrenCpp", codes, FALSE, FALSE), expected)
  expect_identical(dx("dxcodeChildrenCpp", codes, TRUE, FALSE), children(codes))
  expect_identical(dx("dxcodeChildrenDecimalCpp", "001.1", FALSE)[1:3],
                   c("001.1", "001.10", "001.11"))
  expect_null(names(dx("dxcodeChildrenDecimalCpp", codes, FALSE)))
  expect_identical(dx("dxcodeChildrenDecimalCpp", character(), FALSE), character())
})

test_that("membership compares padded short forms against reference children", {
  accented <- "0\u00e9"
  unmarked <- accented
  Encoding(unmarked) <- "unknown"
  cases <- list(
    list(codes = "0011", ref = "001", expected = TRUE),
    list(codes = "001", ref = "0011", expected = FALSE),
    list(codes = "11", ref = "011", expected = TRUE),
    list(codes = "011", ref = "11", expected = TRUE),
    list(codes = "1.1", short = FALSE, ref = "001", expected = TRUE),
    list(codes = "00110", ref = "1.1", ref_short = FALSE, expected = TRUE),
    list(codes = "1.10", short = FALSE, ref = "1.1", ref_short = FALSE, expected = TRUE),
    list(codes = c("E8001", "E8011", "E800"), ref = "E800", expected = c(TRUE, FALSE, TRUE)),
    list(codes = c("V0101", "V1", "V0", "V10"), ref = "V1", expected = c(TRUE, TRUE, FALSE, FALSE)),
    list(codes = c(NA, "NA", "", "0011"), ref = c("001", NA), expected = c(FALSE, FALSE, FALSE, TRUE)),
    list(codes = c("0011", "0011", "0021"), ref = "001", expected = c(TRUE, TRUE, FALSE)),
    list(codes = c("0011", "0021"), ref = c("001", "001", "0011"), expected = c(TRUE, FALSE)),
    list(codes = character(), ref = "001", expected = logical()),
    list(codes = c(accented, unmarked, "0e"), ref = accented, expected = c(TRUE, TRUE, FALSE)),
    list(codes = c("0011", NA), ref = character(), expected = c(FALSE, FALSE))
  )
  for (case in cases) {
    short <- if (is.null(case$short)) TRUE else case$short
    ref_short <- if (is.null(case$ref_short)) TRUE else case$ref_short
    expect_identical(dx("dxcodeInReferenceCode", case$codes, case$ref, short, ref_short),
                     case$expected, label = paste(case$codes, collapse = " "))
  }
  expect_null(names(dx("dxcodeInReferenceCode", c(a = "0011"), "001", TRUE, TRUE)))
  expect_error(dx("dxcodeInReferenceCode", "0011", "001A", TRUE, TRUE),
               "^unrecognized minor character$")
})

test_that("definedOnly keeps the children listed in the attached package hierarchy", {
  # A child process, so that "package:dxcode" can be missing or hold a
  # hierarchy of the test's choosing.
  results <- tempfile(fileext = ".rds")
  on.exit(unlink(results))
  run_r(c(
    'invisible(loadNamespace("dxcode"))',
    'kids <- function(codes, defined = TRUE, short = TRUE)',
    '  .Call(if (short) "dxcode_dxcodeChildrenShortCpp" else "dxcode_dxcodeChildrenDecimalCpp",',
    '        codes, defined, PACKAGE = "dxcode")',
    'outcome <- function(expr) tryCatch(expr, error = conditionMessage)',
    '# Evaluates `expr` with bindings attached as "package:dxcode".',
    'with_package <- function(bindings, expr, setup = function(env) NULL) {',
    '  env <- attach(list2env(bindings), name = "package:dxcode")',
    '  on.exit(detach("package:dxcode", character.only = TRUE))',
    '  setup(env)',
    '  outcome(expr)',
    '}',
    'defined <- c("V0101", "0019", "0010", "E8001", "0010", "00320", "250", NA,',
    '             "0010000000b", "0010000000a", "00100000")',
    'hierarchy <- data.frame(billable = TRUE, dxcode = defined, stringsAsFactors = FALSE)',
    'codes <- c("001", "E800", "V01", "002", "0032")',
    'forced <- FALSE',
    'res <- list(',
    '  unattached = outcome(kids("001")),',
    '  unattached_empty = outcome(kids(character())),',
    '  unattached_decimal_empty = outcome(kids(character(), short = FALSE)),',
    '  unfiltered = outcome(kids(codes, defined = FALSE)),',
    '  filtered = with_package(list(dxcodeHierarchy = hierarchy), kids(codes)),',
    '  decimal = with_package(list(dxcodeHierarchy = hierarchy),',
    '                         kids(c("1", "E800", "V1.0"), short = FALSE)),',
    '  none_defined = with_package(list(dxcodeHierarchy = hierarchy), kids("002")),',
    '  lazy = with_package(list(), kids(codes), function(env)',
    '    delayedAssign("dxcodeHierarchy", { forced <<- TRUE; hierarchy }, assign.env = env)),',
    '  named_vector = with_package(list(dxcodeHierarchy = c(dxcode = "0010")), kids("001")),',
    '  unbound = with_package(list(other = hierarchy), kids("001")),',
    '  no_column = with_package(list(dxcodeHierarchy = list(code = "0010")), kids("001")),',
    '  factor_column = with_package(list(dxcodeHierarchy = data.frame(dxcode = factor("0010"))),',
    '                               kids("001")),',
    '  enclosing = local({',
    '    attach(list(dxcodeHierarchy = hierarchy), name = "behind")',
    '    on.exit(detach("behind", character.only = TRUE))',
    '    with_package(list(), kids("001"))',
    '  }),',
    '  empty_filtered = with_package(list(), kids(character()))',
    ')',
    'res$forced <- forced',
    sprintf('saveRDS(res, "%s")', results)
  ))
  res <- readRDS(results)
  filtered <- c("0010", "0019", "00320", "E8001", "V0101")
  expect_match(res$unattached, "package:dxcode", fixed = TRUE)
  expect_identical(res$unattached_empty, character())
  expect_identical(res$unattached_decimal_empty, character())
  expect_identical(res$filtered, filtered)
  expect_identical(res$filtered,
                   intersect(res$unfiltered, c("V0101", "0019", "0010", "E8001", "00320", "250")))
  expect_identical(res$decimal, c("001.0", "001.9", "E800.1", "V01.01"))
  expect_identical(res$none_defined, character())
  expect_identical(res$lazy, filtered)
  expect_true(res$forced)
  expect_identical(res$named_vector, "0010")
  expect_identical(res$unbound, "index out of bounds")
  expect_identical(res$no_column, "index out of bounds")
  expect_identical(res$factor_column, "expecting a string vector")
  expect_identical(res$enclosing, "index out of bounds")
  expect_identical(res$empty_filtered, character())
})
