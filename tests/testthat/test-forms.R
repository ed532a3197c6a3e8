short <- c("25000", "V1001", "E8001", "250", "1", "e12", NA, "", " 4011 ", "123456")
decimal <- c("250.00", "V10.01", "E800.1", "250", "1.2", "E1.2", NA, "", "12.", ".5")

test_that("code-form wrappers give what their routines give", {
  # Texts that are no code ("123456", ".5") are left to the next tests.
  short <- short[-10]
  decimal <- decimal[-10]
  expect_agrees_with_routines(list(
    list(got = short_to_parts(short), routine = "dxcodeShortToPartsCpp",
         args = list(short, "")),
    list(got = short_to_parts(short, minor_empty = NA), routine = "dxcodeShortToPartsCpp",
         args = list(short, NA_character_)),
    list(got = as.list(decimal_to_parts(decimal, "-")), routine = "dxcodeDecimalToPartsCpp",
         args = list(decimal, "-")),
    list(got = parts_to_short(list(major = c("1", "V1", "E800"), minor = factor(c("2", "", "1")))),
         routine = "dxcodePartsToShort",
         args = list(list(major = c("1", "V1", "E800"), minor = c("2", "", "1")))),
    list(got = parts_to_decimal(short_to_parts(short)), routine = "dxcodePartsToDecimal",
         args = list(dx("dxcodeShortToPartsCpp", short, ""))),
    list(got = get_major(short), routine = "dxcodeGetMajor", args = list(short, TRUE)),
    list(got = get_major(decimal, short_code = FALSE), routine = "dxcodeGetMajor",
         args = list(decimal, FALSE)),
    list(got = add_leading_zeroes(short), routine = "dxcodeAddLeadingZeroes",
         args = list(short, TRUE)),
    list(got = add_leading_zeroes(decimal, FALSE), routine = "dxcodeAddLeadingZeroes",
         args = list(decimal, FALSE)),
    list(got = is_v_code(short[!is.na(short)]), routine = "dxcodeIsA",
         args = list(short[!is.na(short)], "Vv", FALSE)),
    list(got = short_to_decimal(NA), routine = "dxcodeShortToDecimal",
         args = list(NA_character_)),
    list(got = short_to_decimal(character()), routine = "dxcodeShortToDecimal",
         args = list(character()))
  ))
})

test_that("conversions trim, upper-case and give NA for what they cannot read", {
  cases <- suppressWarnings(list(
    list(short_to_decimal(short),
         c("250.00", "V10.01", "E800.1", "250", "001", "E012", NA, NA, "401.1", NA)),
    list(short_to_decimal(factor(short)),
         c("250.00", "V10.01", "E800.1", "250", "001", "E012", NA, NA, "401.1", NA)),
    list(short_to_decimal(c(a = " v1001", b = "250.00", c = "  ")), c(a = "V10.01", b = NA, c = NA)),
    list(decimal_to_short(decimal),
         c("25000", "V1001", "E8001", "250", "0012", "E0012", NA, NA, "012", NA)),
    list(decimal_to_short(c(x = "e800.1 ", y = "12345", z = "abc")), c(x = "E8001", y = NA, z = NA))
  ))
  for (case in cases) expect_identical(case[[1]], case[[2]])
})

test_that("text that no classification can hold gives NA, not a made-up code", {
  no_code <- c("-1", "abc", "x1", "@@", "1-2", "1.2.3", ".5", "123456")
  one <- function(f) vapply(no_code, function(text) suppressWarnings(f(text)), "")
  cases <- list(
    get_major = one(get_major),
    add_leading_zeroes = one(add_leading_zeroes),
    short_to_parts = one(function(x) unlist(short_to_parts(x))[["major"]]),
    short_to_parts_minor = one(function(x) unlist(short_to_parts(x))[["minor"]]),
    decimal_to_parts = one(function(x) unlist(decimal_to_parts(x))[["major"]]),
    decimal_to_parts_minor = one(function(x) unlist(decimal_to_parts(x))[["minor"]]),
    # A major ".5" joins into "0.5", which is a code.
    parts_to_short = one(function(x) if (x == ".5") NA_character_ else parts_to_short(list(major = x, minor = ""))),
    parts_to_decimal = one(function(x) if (x == ".5") NA_character_ else parts_to_decimal(list(major = x, minor = "1"))),
    children = one(function(x) if (length(children(x))) "some" else NA_character_))
  for (name in names(cases))
    expect_identical(unname(cases[[name]]), rep(NA_character_, length(no_code)), label = name)
  expect_false(any(suppressWarnings(in_reference_code(no_code, no_code))))
  # Codes of either classification keep their answers.
  expect_identical(suppressWarnings(get_major(c("-1", "0011", "I214", NA, " "))),
                   c(NA, "001", "I21", NA, NA))
})

test_that("text that is no code is reported when more than 5% of the texts are", {
  few <- c(rep("4011", 20), "abc")
  expect_no_warning(get_major(few))
  expect_warning(get_major(c("4011", "abc")),
                 "1 of 2 non-missing codes (50.0%) cannot be read as codes of ICD-9-CM or ICD-10 and give NA, for example 'abc'",
                 fixed = TRUE)
  expect_warning(children(c("250", "-1")), "and have no children, for example '-1'", fixed = TRUE)
  expect_warning(in_reference_code("-1", "001"), "and match nothing", fixed = TRUE)
  expect_warning(short_to_decimal(c("4011", "250.00")),
                 "cannot be read as short ICD-9-CM codes and give NA, for example '250.00'", fixed = TRUE)
})

test_that("codes are trimmed of Unicode blanks, in UTF-8 and Latin-1 text", {
  latin1 <- "4280\xa0"
  Encoding(latin1) <- "latin1"
  blanks <- c("\u00a0", "\u2003", "\u200a", "\u202f", "\u205f", "\u3000", "\ufeff", " \u00a0\t")
  texts <- c(paste0("4280", blanks), paste0(blanks, "428.0"), latin1)
  expect_identical(short_to_decimal(paste0("4280", blanks)), rep("428.0", length(blanks)))
  expect_identical(decimal_to_short(paste0(blanks, "428.0")), rep("4280", length(blanks)))
  expect_identical(get_major(texts), rep("428", length(texts)))
  expect_identical(is_valid_code(texts), rep(TRUE, length(texts)))
  expect_identical(is_valid_code(paste0("I50.9", blanks), icd = 10), rep(TRUE, length(blanks)))
  expect_identical(explain_code(paste0(blanks, "I50.9"), icd = 10),
                   rep(explain_code("I50.9", icd = 10), length(blanks)))
  expect_identical(is_e_code(paste0(blanks, "E800")), rep(TRUE, length(blanks)))
  expect_identical(children(paste0("4280", blanks[1])), children("4280"))
  visits <- data.frame(visit_id = seq_along(texts), code = texts)
  expect_true(all(comorbid(visits, list(chf = "428"), code = "code", icd = 9, quiet = TRUE)))
  visits10 <- data.frame(visit_id = 1:2, code = paste0("I509", blanks[1:2]))
  expect_true(all(comorbid(visits10, list(chf = "I50"), code = "code", icd = 10, quiet = TRUE)))
  expect_true(all(comorbid(visits, list(chf = "428\u00a0"), code = "code", icd = 9, quiet = TRUE)))
  # A blank inside a code is no blank at its ends.
  expect_identical(suppressWarnings(get_major("42\u00a080")), NA_character_)
})

test_that("text invalid in its encoding is named by argument and row, or is no valid code", {
  bad <- c("4280", "428\xa0")
  message <- "`x` holds text that is invalid in its encoding in row 2 ('428<a0>')"
  expect_messages(list(
    list(quote(decimal_to_short(bad)), message),
    list(quote(short_to_decimal(bad)), message),
    list(quote(get_major(bad)), message),
    list(quote(children(bad)), message),
    list(quote(in_reference_code("4280", bad)), "`reference` holds text that is invalid in its encoding in row 2"),
    list(quote(comorbid(data.frame(visit_id = 1:2, dx = bad), list(chf = "428"), code = "dx", quiet = TRUE)),
         "`x$dx` holds text that is invalid in its encoding in row 2 ('428<a0>')")
  ))
  expect_identical(is_valid_code(bad), c(TRUE, FALSE))
  expect_identical(is_valid_code(bad, icd = 10), c(FALSE, FALSE))
})

test_that("messages cut a long code at 40 characters", {
  long <- strrep("A", 1e6)
  expect_identical(dxcode:::quote_value(c("4280", long, NA)),
                   c("'4280'", paste0("'", strrep("A", 40), "...'"), "NA"))
  got <- tryCatch(comorbid(data.frame(visit_id = 1, code = "4280"), list(chf = long), icd = 9),
                  error = conditionMessage)
  expect_lt(nchar(got), 200)
  expect_match(got, paste0("'", strrep("A", 40), "...'"), fixed = TRUE)
})

test_that("code forms are read per code by default", {
  mixed <- c("250.00", "25000", "1.2", "12", "E800.1", "E8001", NA)
  expect_identical(get_major(mixed), c("250", "250", "001", "012", "E800", "E800", NA))
  expect_identical(add_leading_zeroes(mixed), c("250.00", "25000", "001.2", "012", "E800.1", "E8001", NA))
  expect_identical(get_major("1.2"), get_major("1.2", short_code = FALSE))
})

test_that("both splits return data frames of character columns", {
  splits <- suppressWarnings(list(short_to_parts(short), decimal_to_parts(decimal),
                                  decimal_to_parts(character())))
  for (parts in splits) {
    expect_s3_class(parts, "data.frame")
    expect_named(parts, c("major", "minor"))
    expect_type(parts$minor, "character")
  }
  expect_identical(nrow(suppressWarnings(decimal_to_parts(decimal))), length(decimal))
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

test_that("single codes convert as ICD-9-CM unless icd = 10 says otherwise", {
  expect_identical(suppressWarnings(short_to_decimal(c(a = "E119", b = "s72001a", c = "I21",
                                                       d = "E11.9", e = "x"), icd = 10)),
                   c(a = "E11.9", b = "S72.001A", c = "I21", d = NA, e = NA))
  expect_identical(suppressWarnings(decimal_to_short(c("E11.9", " i21.4 ", "I21", "E119"), icd = 10)),
                   c("E119", "I214", "I21", NA))
  # The same text is another code under each classification.
  expect_identical(short_to_decimal("E8020"), "E802.0")
  expect_identical(short_to_decimal("E8020", icd = 10), "E80.20")
  expect_error(short_to_decimal("E119", icd = NULL),
               "`icd` must be 9 (ICD-9-CM) or 10 (ICD-10), not NULL", fixed = TRUE)
})
