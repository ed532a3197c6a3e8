# Code forms: major padding, splits, joins, short/decimal conversion and the
# zero padding of whole codes.

# Checks each row of `cases` (columns input and expected, NA allowed) against
# routine(input, ...), all rows in one call.
expect_cases <- function(routine, cases, ...) {
  got <- dx(routine, cases$input, ...)
  for (i in seq_len(nrow(cases))) {
    expect_identical(got[i], cases$expected[i],
                     info = sprintf("%s(%s)", routine, encodeString(cases$input[i], quote = '"')))
  }
  expect_length(got, nrow(cases))
}

cases <- function(...) {
  rows <- matrix(c(...), ncol = 2, byrow = TRUE)
  data.frame(input = rows[, 1], expected = rows[, 2], stringsAsFactors = FALSE)
}

test_that("single majors pad to their fixed width or become NA", {
  padding <- cases(
    "1", "001", "12", "012", "123", "123", "1234", NA, "", NA, NA, NA,
    "V", NA, "V1", "V01", "v1", "v01", "V12", "V12", "V123", NA,
    "E", NA, "E1", "E001", "e1", "e001", "E12", "E012", "E123", "E123", "E1234", NA,
    "ab", "0ab", " 1", "0 1", "  V1", NA, " V1", " V1", "\tV1", "\tV1"
  )
  expect_cases("dxcodeAddLeadingZeroesMajor", padding)
  for (i in seq_len(nrow(padding))) {
    major <- padding$input[i]
    expect_identical(dx("dxcodeAddLeadingZeroesMajorSingle", major), padding$expected[i])
    if (!is.na(major)) {
      expect_identical(dx("dxcodeAddLeadingZeroesMajorSingleStd", major),
                       if (is.na(padding$expected[i])) "" else padding$expected[i])
    }
  }
  padded <- padding$expected[!is.na(padding$expected)]
  expect_identical(dx("dxcodeAddLeadingZeroesMajor", padded), padded)
  expect_identical(dx("dxcodeAddLeadingZeroesMajor", character()), character())
})

test_that("short codes split by length after trimming", {
  split <- data.frame(
    input = c("25000", "V1001", "E8001", "250", "V10", "E800", "1", "12", "V1", "E1",
              "E12", "  4011 ", "e8001", "1234", "abc", "V", "\t250\n", "2 5", NA, "", "E",
              "123456", "E12345", "   "),
    major = c("250", "V10", "E800", "250", "V10", "E800", "001", "012", "V01", "E001",
              "E012", "401", "e800", "123", "abc", NA, "250", "2 5", NA, NA, NA,
              NA, NA, NA),
    minor = c("00", "01", "1", "-", "-", "-", "-", "-", "-", "-",
              "-", "1", "1", "4", "-", "-", "-", "-", NA, NA, NA,
              NA, NA, NA),
    stringsAsFactors = FALSE
  )
  for (blank in list("", NA_character_, "-")) {
    parts <- dx("dxcodeShortToPartsCpp", split$input, blank)
    expect_identical(names(parts), c("major", "minor"))
    expect_identical(class(parts), "data.frame")
    expect_identical(attr(parts, "row.names"), seq_len(nrow(split)))
    expect_identical(parts$major, split$major)
    expect_identical(parts$minor, ifelse(split$minor %in% "-", blank, split$minor))
  }
  empty <- dx("dxcodeShortToPartsCpp", character(), "")
  expect_identical(class(empty), "data.frame")
  expect_identical(attr(empty, "row.names"), integer())
  expect_identical(empty$major, character())
  expect_identical(empty$minor, character())
})

test_that("decimal codes split at their first point", {
  split <- data.frame(
    input = c("250.00", "V10.01", "E800.1", "250", "1.2", "E1.2", "12.", "1.2.3", ".5",
              "1234.5", "250.123", "E800.12", " 1.2\t", "E.1", "V.1", "   ", "", NA),
    major = c("250", "V10", "E800", "250", "001", "E001", "012", "001", NA,
              NA, "250", "E800", "001", NA, NA, NA, NA, NA),
    minor = c("00", "01", "1", "-", "2", "2", "", "2.3", "5",
              "5", "123", "12", "2", "1", "1", "-", NA, NA),
    stringsAsFactors = FALSE
  )
  for (blank in list("", NA_character_, "-")) {
    parts <- dx("dxcodeDecimalToPartsCpp", split$input, blank)
    expect_identical(attributes(parts), list(names = c("major", "minor")))
    expect_identical(parts$major, split$major)
    expect_identical(parts$minor, ifelse(split$minor %in% "-", blank, split$minor))
  }
  expect_identical(dx("dxcodeDecimalToPartsCpp", character(), ""),
                   list(major = character(), minor = character()))
})

test_that("parts builders make a data frame or a plain list", {
  df <- dx("dxcodeMajMinToParts", "1", c("1", "2"))
  expect_identical(attributes(df), list(names = c("major", "minor"), row.names = 1L,
                                        class = "data.frame"))
  expect_identical(df$minor, c("1", "2"))
  expect_identical(dx("dxcodeMajMinToParts_list", c("1", "2"), "3"),
                   list(major = c("1", "2"), minor = "3"))
  expect_identical(dx("dxcodeMajMinToParts", c("250", "V10", "E800"), c("00", "", "1")),
                   data.frame(major = c("250", "V10", "E800"), minor = c("00", "", "1"),
                              stringsAsFactors = FALSE))
})

test_that("joins pad short majors and write the minor unchanged", {
  joins <- data.frame(
    major = c("250", "V10", "E800", "250", "1", "12", "V1", "E1", "E12", "V", "1",
              "12", NA, "", "250", " 1", "abcd"),
    minor = c("00", "01", "1", "", "2", "3", "2", "2", "3", "1", "",
              NA, "1", "1", "123", "2", "5"),
    short = c("25000", "V1001", "E8001", "250", "0012", "0123", "V012", "E012", "E123", "V1",
              "001", "012", NA, NA, "250123", "0 12", "abcd5"),
    decimal = c("250.00", "V10.01", "E800.1", "250", "001.2", "012.3", "V01.2", "E01.2",
                "E12.3", "V.1", "001", "012", NA, NA, "250.123", "0 1.2", "abcd.5"),
    stringsAsFactors = FALSE
  )
  expect_identical(dx("dxcodeMajMinToCode", joins$major, joins$minor, TRUE), joins$short)
  expect_identical(dx("dxcodeMajMinToCode", joins$major, joins$minor, FALSE), joins$decimal)
  expect_identical(dx("dxcodeMajMinToShort", joins$major, joins$minor), joins$short)
  expect_identical(dx("dxcodeMajMinToDecimal", joins$major, joins$minor), joins$decimal)
  parts <- list(minor = joins$minor, major = joins$major)
  expect_identical(dx("dxcodePartsToShort", parts), joins$short)
  expect_identical(dx("dxcodePartsToDecimal", parts), joins$decimal)
})

test_that("one major is recycled over many minors in the short join", {
  expect_identical(dx("dxcodeMajMinToShort", "250", c("00", "1", "")), c("25000", "2501", "250"))
  expect_identical(dx("dxcodeMajMinToShort", "E1", c("2", NA)), c("E012", "E01"))
  expect_identical(dx("dxcodeMajMinToShort", NA_character_, c("1", "2")), c(NA_character_, NA))
  expect_identical(dx("dxcodeMajMinToShort", character(), character()), character())
  expect_identical(dx("dxcodeMajMinToCode", character(), character(), FALSE), character())
})

test_that("joins of a parts structure find the parts by name and convert them", {
  codes <- c("25000", "V1001", "E8001")
  parts <- dx("dxcodeShortToPartsCpp", codes, "")
  expect_identical(dx("dxcodePartsToShort", parts), codes)
  expect_identical(dx("dxcodePartsToDecimal", parts), c("250.00", "V10.01", "E800.1"))
  factors <- data.frame(major = factor(c("250", "V10")), minor = factor(c("00", "01")))
  expect_identical(dx("dxcodePartsToShort", factors), c("25000", "V1001"))
  expect_identical(dx("dxcodePartsToDecimal", list(major = 1:2, minor = c(3, 4))),
                   c("001.3", "002.4"))
  expect_identical(dx("dxcodePartsToShort", list(major = "1", minor = "2", major = "3")), "0012")
})

test_that("wrong shapes fail with the exact messages", {
  lengths_differ <- "major and minor lengths differ"
  short_message <- paste("dxcodeMajMinToShort, length of majors and minors must be equal,",
                         "unless majors length is one.")
  failures <- list(
    list("dxcodeMajMinToCode", list(c("1", "2"), "1", TRUE), lengths_differ),
    list("dxcodeMajMinToDecimal", list(c("1", "2"), c("1", "2", "3")), lengths_differ),
    list("dxcodeMajMinToDecimal", list("1", c("1", "2")), lengths_differ),
    list("dxcodePartsToShort", list(list(major = "1", minor = c("1", "2"))), lengths_differ),
    list("dxcodePartsToDecimal", list(list(major = "1", minor = character())), lengths_differ),
    list("dxcodeMajMinToShort", list(c("1", "2"), c("1", "2", "3")), short_message),
    list("dxcodeMajMinToShort", list("1", character()), short_message),
    list("dxcodeMajMinToShort", list(character(), "1"), short_message),
    list("dxcodePartsToShort", list(list(major = "1", mnr = "2")), "index out of bounds"),
    list("dxcodePartsToDecimal", list(list(mjr = "1", minor = "2")), "index out of bounds"),
    list("dxcodePartsToShort", list(list("1", "2")), "index out of bounds"),
    list("dxcodePartsToShort", list(list(minor = list("1"), mjr = "1")), "index out of bounds"),
    list("dxcodePartsToShort", list(list(major = list("1"), minor = "2")),
         "not compatible with STRSXP"),
    list("dxcodePartsToDecimal", list(list(major = "1", minor = NULL)),
         "not compatible with STRSXP"),
    list("dxcodeShortToPartsCpp", list("1", character()), "expecting a single value"),
    list("dxcodeDecimalToPartsCpp", list("1", 1), "expecting a string"),
    list("dxcodeAddLeadingZeroesShort", list(list("1")), "not compatible with STRSXP")
  )
  for (f in failures) {
    expect_error(do.call(dx, c(f[[1]], f[[2]])), f[[3]], fixed = TRUE, info = f[[1]])
  }
})

test_that("short codes convert to decimal through their parts", {
  expect_cases("dxcodeShortToDecimal", cases(
    "25000", "250.00", "V1001", "V10.01", "E8001", "E800.1", "250", "250", "1", "001",
    "V1", "V01", "E1", "E001", "E12", "E012", "v101", "v10.1", " 25000 ", "250.00",
    "4011", "401.1", NA, NA, "", NA, "123456", NA, "V", NA, "E", NA, "\t\n", NA
  ))
})

test_that("the two decimal-to-short conversions agree on well-formed codes only", {
  conversions <- data.frame(
    input = c(NA, "", "  ", "250.00", "1.2", "12", "12.", "V1.2", "E1.2", "E12", "1.2.3", ".5",
              "1234.5", "12345", "E.1", "250.00 ", "12 ", "12.3", "V12.3", "E12.3", "\tV1.2",
              " V1.2", "e1.2", "E123.4", "V", " 1.2"),
    one_pass = c(NA, "", "", "25000", "0012", "012", "012", "V012", "E0012", "E012", "0012.3",
                 "5", "12345", "", "E1", "25000 ", "12 ", "0123", "V123", "E0123", "0V12",
                 "V012", "e0012", "E1234", "", "0012"),
    split_join = c(NA, NA, NA, "25000", "0012", "012", "012", "V012", "E0012", "E012",
                   "0012.3", NA, NA, NA, NA, "25000", "012", "0123", "V123", "E0123", "V012",
                   "V012", "e0012", "E1234", NA, "0012"),
    stringsAsFactors = FALSE
  )
  expect_identical(dx("dxcodeDecimalToShort", conversions$input), conversions$one_pass)
  expect_identical(dx("dxcodeDecimalToShortOld", conversions$input), conversions$split_join)
})

test_that("majors come from the split of either form", {
  expect_cases("dxcodeGetMajorShort", cases(
    "25000", "250", "V1001", "V10", "E8001", "E800", "1", "001", NA, NA, "", NA, "V", NA
  ))
  expect_identical(dx("dxcodeGetMajor", c("25000", "E1"), TRUE), c("250", "E001"))
  expect_cases("dxcodeGetMajor", cases(
    "250.00", "250", "1.2", "001", "E800.1", "E800", ".5", NA, "", NA, "V1", "V01"
  ), FALSE)
})

test_that("whole codes get padded majors in their own form", {
  expect_cases("dxcodeAddLeadingZeroesShort", cases(
    "1", "001", "0011", "0011", "V1", "V01", "E1", "E001", "V12", "V12", NA, NA, "", NA,
    " 12 ", "012", "1234567", NA
  ))
  expect_cases("dxcodeAddLeadingZeroesDecimal", cases(
    "1.2", "001.2", "V1.2", "V01.2", "E1.2", "E001.2", "1", "001", "12.", "012", NA, NA,
    "", NA, ".5", NA
  ))
  expect_identical(dx("dxcodeAddLeadingZeroes", c("1", "1.2"), TRUE), c("001", "1.2"))
  expect_identical(dx("dxcodeAddLeadingZeroes", c("1", "1.2"), FALSE), c("001", "001.2"))
})

test_that("empty vectors give empty results", {
  for (routine in c("dxcodeShortToDecimal", "dxcodeDecimalToShort", "dxcodeDecimalToShortOld",
                    "dxcodeGetMajorShort", "dxcodeAddLeadingZeroesShort",
                    "dxcodeAddLeadingZeroesDecimal", "dxcodeAddLeadingZeroesMajor")) {
    expect_identical(dx(routine, character()), character(), info = routine)
  }
})

test_that("only the one-pass decimal-to-short conversion keeps the input's attributes", {
  named <- c(a = "250.00", b = "V1.2")
  dropping <- list(
    list("dxcodeShortToDecimal"), list("dxcodeDecimalToShortOld"), list("dxcodeGetMajorShort"),
    list("dxcodeGetMajor", FALSE), list("dxcodeAddLeadingZeroesMajor"),
    list("dxcodeAddLeadingZeroesShort"), list("dxcodeAddLeadingZeroesDecimal"),
    list("dxcodeAddLeadingZeroes", TRUE)
  )
  for (call in dropping) {
    result <- do.call(dx, c(call[[1]], list(named), call[-1]))
    expect_null(attributes(result), info = call[[1]])
  }
  for (split in c("dxcodeShortToPartsCpp", "dxcodeDecimalToPartsCpp")) {
    parts <- dx(split, named, "")
    expect_null(attributes(parts$major), info = split)
    expect_null(attributes(parts$minor), info = split)
  }
  expect_null(attributes(dx("dxcodeMajMinToCode", named, named, TRUE)))
  expect_null(attributes(dx("dxcodeMajMinToShort", named, named)))

  classed <- structure(named, class = "decimal_codes", note = "kept")
  kept <- dx("dxcodeDecimalToShort", classed)
  expect_identical(attributes(kept), attributes(classed))
  expect_identical(unclass(kept), structure(c(a = "25000", b = "V012"), note = "kept"))
  expect_identical(classed, structure(c(a = "250.00", b = "V1.2"), class = "decimal_codes",
                                      note = "kept"))
})

test_that("factors and numbers arrive as their texts", {
  expect_identical(dx("dxcodeShortToDecimal", factor(c("V1001", "E8001", "V1001"))),
                   c("V10.01", "E800.1", "V10.01"))
  expect_identical(dx("dxcodeShortToDecimal", c(25000, 1)), c("250.00", "001"))
  expect_identical(dx("dxcodeDecimalToShort", factor("1.2")), "0012")
})

# Well-formed short codes of all three kinds, with their majors and minors.
well_formed <- function(n, seed) {
  set.seed(seed)
  kind <- sample(c("N", "V", "E"), n, replace = TRUE, prob = c(0.7, 0.2, 0.1))
  major <- ifelse(kind == "N", sprintf("%03d", sample.int(999, n, replace = TRUE)),
           ifelse(kind == "V", sprintf("V%02d", sample.int(99, n, replace = TRUE)),
                  sprintf("E%03d", sample.int(1000, n, replace = TRUE) - 1L)))
  digits <- ifelse(kind == "E", sample(0:1, n, replace = TRUE), sample(0:2, n, replace = TRUE))
  minor <- substr(sprintf("%02d", sample.int(100, n, replace = TRUE) - 1L), 1, digits)
  data.frame(major = major, minor = minor, short = paste0(major, minor),
             decimal = paste0(major, ifelse(minor == "", "", "."), minor),
             stringsAsFactors = FALSE)
}

test_that("well-formed codes round-trip between the forms", {
  codes <- well_formed(20000, 3)
  expect_identical(dx("dxcodeShortToDecimal", codes$short), codes$decimal)
  expect_identical(dx("dxcodeDecimalToShort", codes$decimal), codes$short)
  expect_identical(dx("dxcodeDecimalToShortOld", codes$decimal), codes$short)
  expect_identical(dx("dxcodeGetMajorShort", codes$short), codes$major)
  expect_identical(dx("dxcodeGetMajor", codes$decimal, FALSE), codes$major)
  expect_identical(dx("dxcodeShortToPartsCpp", codes$short, ""),
                   data.frame(major = codes$major, minor = codes$minor, stringsAsFactors = FALSE))
  expect_identical(dx("dxcodeDecimalToPartsCpp", codes$decimal, ""),
                   list(major = codes$major, minor = codes$minor))
  expect_identical(dx("dxcodePartsToShort", codes), codes$short)
  expect_identical(dx("dxcodePartsToDecimal", codes), codes$decimal)
  expect_identical(dx("dxcodeAddLeadingZeroesShort", codes$short), codes$short)
  expect_identical(dx("dxcodeAddLeadingZeroesDecimal", codes$decimal), codes$decimal)
})

test_that("majors without leading zeros round-trip to padded codes", {
  codes <- well_formed(5000, 4)
  unpadded <- sub("^([VE]?)0+(.)", "\\1\\2", codes$major)
  expect_identical(dx("dxcodeAddLeadingZeroesMajor", unpadded), codes$major)
  loose_decimal <- paste0(unpadded, ifelse(codes$minor == "", "", "."), codes$minor)
  expect_identical(dx("dxcodeAddLeadingZeroesDecimal", loose_decimal), codes$decimal)
  expect_identical(dx("dxcodeDecimalToShortOld", loose_decimal), codes$short)
  with_point <- paste0(unpadded, ".", codes$minor)
  expect_identical(dx("dxcodeDecimalToShort", with_point), codes$short)
})

test_that("long vectors with repeats and many distinct codes match small calls", {
  # Each of about 150,000 distinct texts twice in a row: more distinct codes
  # than one call remembers, and repeats that stop being found once it is full.
  distinct <- unique(well_formed(60000, 5)$short)
  distinct <- c(distinct, paste0(" ", distinct), paste0(distinct, "\t"), paste0("  ", distinct),
                paste0(distinct, " "), " 1", "V", NA, "")
  messy <- rep(distinct, each = 2)
  chunks <- split(seq_along(messy), ceiling(seq_along(messy) / 4999))
  by_chunk <- function(routine, x, ...) {
    unlist(lapply(chunks, function(i) dx(routine, x[i], ...)), use.names = FALSE)
  }
  decimal <- dx("dxcodeShortToDecimal", messy)
  expect_identical(decimal, by_chunk("dxcodeShortToDecimal", messy))
  expect_identical(dx("dxcodeDecimalToShort", decimal), by_chunk("dxcodeDecimalToShort", decimal))
  parts <- dx("dxcodeShortToPartsCpp", messy, "")
  expect_identical(parts$major, by_chunk("dxcodeGetMajorShort", messy))
  expect_identical(dx("dxcodeMajMinToCode", parts$major, parts$minor, TRUE),
                   by_chunk("dxcodeAddLeadingZeroesShort", messy))
})

test_that("lengths count bytes, and other characters pass through", {
  two_bytes <- rawToChar(as.raw(c(0xc3, 0xa9)))
  expect_identical(dx("dxcodeAddLeadingZeroesMajor", two_bytes), paste0("0", two_bytes))
  expect_identical(dx("dxcodeShortToDecimal", paste0(two_bytes, "12")),
                   paste0(two_bytes, "1.2"))
  expect_identical(dx("dxcodeDecimalToShort", paste0(two_bytes, ".1")), paste0("0", two_bytes, "1"))
})

test_that("results keep the encoding that their input codes declare", {
  latin1 <- "V10\xe9"
  Encoding(latin1) <- "latin1"
  utf8 <- enc2utf8(latin1)
  both <- c(latin1, utf8)
  results <- list(
    dx("dxcodeShortToDecimal", both), dx("dxcodeAddLeadingZeroesShort", both),
    dx("dxcodeDecimalToShort", paste0(both, ".1")), dx("dxcodeGetMajor", paste0(both, ".1"), FALSE),
    dx("dxcodeShortToPartsCpp", both, "")$minor,
    dx("dxcodeMajMinToDecimal", c("V10", "V10"), both),
    dx("dxcodeMajMinToDecimal", both, rev(both)))
  for (r in results) {
    expect_true(all(validUTF8(enc2utf8(r))), label = encodeString(r))
    expect_identical(enc2utf8(r[1]), enc2utf8(r[2]))
  }
  expect_identical(Encoding(results[[1]]), c("latin1", "UTF-8"))
  expect_identical(enc2utf8(results[[1]][1]), paste0("V10.", substring(utf8, 4)))
  # ASCII results are unmarked, as before.
  expect_identical(Encoding(dx("dxcodeShortToDecimal", c("V1001", latin1))), c("unknown", "latin1"))
})
