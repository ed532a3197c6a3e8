short <- c("25000", "V1001", "E8001", "250", "1", "e12", NA, "", " 4011 ", "123456")
decimal <- c("250.00", "V10.01", "E800.1", "250", "1.2", "E1.2", NA, "", "12.", ".5")

test_that("code-form wrappers give what their routines give", {
  expect_agrees_with_routines(list(
    list(got = short_to_parts(short), routine = "dxcode_dxcodeShortToPartsCpp",
         args = list(short, "")),
    list(got = short_to_parts(short, minor_empty = NA), routine = "dxcode_dxcodeShortToPartsCpp",
         args = list(short, NA_character_)),
    list(got = as.list(decimal_to_parts(decimal, "-")), routine = "dxcode_dxcodeDecimalToPartsCpp",
         args = list(decimal, "-")),
    list(got = parts_to_short(list(major = c("1", "V1", "E800"), minor = factor(c("2", "", "1")))),
         routine = "dxcode_dxcodePartsToShort",
         args = list(list(major = c("1", "V1", "E800"), minor = c("2", "", "1")))),
    list(got = parts_to_decimal(short_to_parts(short)), routine = "dxcode_dxcodePartsToDecimal",
         args = list(routine("dxcode_dxcodeShortToPartsCpp", short, ""))),
    list(got = get_major(short), routine = "dxcode_dxcodeGetMajor", args = list(short, TRUE)),
    list(got = get_major(decimal, short_code = FALSE), routine = "dxcode_dxcodeGetMajor",
         args = list(decimal, FALSE)),
    list(got = add_leading_zeroes(short), routine = "dxcode_dxcodeAddLeadingZeroes",
         args = list(short, TRUE)),
    list(got = add_leading_zeroes(decimal, FALSE), routine = "dxcode_dxcodeAddLeadingZeroes",
         args = list(decimal, FALSE)),
    list(got = is_v_code(short[!is.na(short)]), routine = "dxcode_dxcodeIsA",
         args = list(short[!is.na(short)], "Vv", FALSE)),
    list(got = short_to_decimal(NA), routine = "dxcode_dxcodeShortToDecimal",
         args = list(NA_character_)),
    list(got = short_to_decimal(character()), routine = "dxcode_dxcodeShortToDecimal",
         args = list(character()))
  ))
})

test_that("conversions trim, upper-case and give NA for what they cannot read", {
  cases <- list(
    list(short_to_decimal(short),
         c("250.00", "V10.01", "E800.1", "250", "001", "E012", NA, NA, "401.1", NA)),
    list(short_to_decimal(factor(short)),
         c("250.00", "V10.01", "E800.1", "250", "001", "E012", NA, NA, "401.1", NA)),
    list(short_to_decimal(c(a = " v1001", b = "250.00", c = "  ")), c(a = "V10.01", b = NA, c = NA)),
    list(decimal_to_short(decimal),
         c("25000", "V1001", "E8001", "250", "0012", "E0012", NA, NA, "012", NA)),
    list(decimal_to_short(c(x = "e800.1 ", y = "12345", z = "abc")), c(x = "E8001", y = NA, z = NA))
  )
  for (case in cases) expect_identical(case[[1]], case[[2]])
})

test_that("code forms are read per code by default", {
  mixed <- c("250.00", "25000", "1.2", "12", "E800.1", "E8001", NA)
  expect_identical(get_major(mixed), c("250", "250", "001", "012", "E800", "E800", NA))
  expect_identical(add_leading_zeroes(mixed), c("250.00", "25000", "001.2", "012", "E800.1", "E8001", NA))
  expect_identical(get_major("1.2"), get_major("1.2", short_code = FALSE))
})

test_that("both splits return data frames of character columns", {
  for (parts in list(short_to_parts(short), decimal_to_parts(decimal), decimal_to_parts(character()))) {
    expect_s3_class(parts, "data.frame")
    expect_named(parts, c("major", "minor"))
    expect_type(parts$minor, "character")
  }
  expect_identical(nrow(decimal_to_parts(decimal)), length(decimal))
})

test_that("code-form wrappers reject bad arguments by name", {
  expect_messages(list(
    list(quote(short_to_decimal(25000)),
         "`x` must be a character vector or factor of codes, not a numeric"),
    list(quote(decimal_to_short(list("250.00"))),
         "`x` must be a character vector or factor of codes, not a list"),
    list(quote(get_major("1", short_code = NA)), "`short_code` must be TRUE or FALSE, not a logical NA"),
    list(quote(add_leading_zeroes("1", "yes")), "`short_code` must be TRUE or FALSE, not a character"),
    list(quote(short_to_parts("1", minor_empty = c("", ""))),
         "`minor_empty` must be a single string or NA, not a character of length 2"),
    list(quote(decimal_to_parts("1", minor_empty = 0)),
         "`minor_empty` must be a single string or NA, not a numeric"),
    list(quote(parts_to_short(list(major = "1"))),
         "`parts` must be a data frame or list with elements 'major' and 'minor'"),
    list(quote(parts_to_decimal(list(major = "1", minor = c("1", "2")))),
         "`parts$major` and `parts$minor` must have the same length, not 1 and 2"),
    list(quote(parts_to_short(list(major = 250, minor = "1"))),
         "`parts$major` must be a character vector or factor of codes, not a numeric"),
    list(quote(is_e_code(Sys.Date())),
         "`x` must be a character vector or factor of codes, not a Date")
  ))
})
