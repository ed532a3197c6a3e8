# The shipped ICD-9-CM list and the lookups over it.

test_that("the shipped list holds the release's billable codes and their headers", {
  h <- dxcodeHierarchy
  expect_identical(sum(h$billable), 14567L)
  expect_identical(nrow(h), 17553L)
  expect_false(anyDuplicated(h$dxcode) > 0)
  expect_identical(h$dxcode, sort(h$dxcode, method = "radix"))
  billable <- h$dxcode[h$billable]
  implied <- unique(c(substr(billable, 1, ifelse(startsWith(billable, "E"), 4, 3)),
                      substr(billable, 1, 4)[nchar(billable) == 5 & !startsWith(billable, "E")]))
  expect_setequal(h$dxcode[!h$billable], setdiff(implied, billable))
  expect_identical(h$major, substr(h$dxcode, 1, ifelse(startsWith(h$dxcode, "E"), 4, 3)))
  expect_false(anyNA(h$short_desc) || anyNA(h$long_desc) || !all(nzchar(h$long_desc)))
  expect_true(all(nchar(h$short_desc[h$billable]) <= 24))
  expect_true(all(validUTF8(h$long_desc)))
  expect_identical(explain_code(c("2022", "3860")), c("S\u00e9zary's disease", "M\u00e9ni\u00e8re's disease"))
})

test_that("explain_code reads each code by its own form, headers included", {
  cases <- data.frame(stringsAsFactors = FALSE, rbind(
    c("4280", "Congestive heart failure, unspecified"),
    c("428.0", "Congestive heart failure, unspecified"),
    c(" v10.01 ", "Personal history of malignant neoplasm of tongue"),
    c("428", "Heart failure"),
    c("0032", "Localized salmonella infections"),
    c("003.2", "Localized salmonella infections"),
    c("V10", "Personal history of malignant neoplasm"),
    c("E800", "Railway accident involving collision with rolling stock"),
    c("E800.0", "Railway accident involving collision with rolling stock and injuring railway employee"),
    c("42", "Human immunodeficiency virus [HIV] disease"),
    c("0018", NA), c("250.000", NA), c("foo", NA), c("", NA), c(NA, NA)))
  names(cases) <- c("code", "desc")
  expect_identical(explain_code(cases$code), cases$desc)
  expect_identical(explain_code(factor(cases$code)), cases$desc)
  expect_identical(explain_code(character()), character())
  expect_identical(explain_code(c("25000", "428"), long = FALSE),
                   c("DMII wo cmp nt st uncntr", "Heart failure"))
  # Forced forms: "4280" read as decimal is the major 4280, which is no code.
  expect_identical(explain_code(c("4280", "428.0"), short_code = FALSE),
                   c(NA, "Congestive heart failure, unspecified"))
  expect_identical(explain_code("428.0", short_code = TRUE), NA_character_)
})

test_that("is_defined and is_billable tell headers from billable codes", {
  codes <- c("250", "2500", "25000", "250.0", "25099", "042", "E8000", "E8004", "foo", NA)
  expect_identical(is_defined(codes),
                   c(TRUE, TRUE, TRUE, TRUE, FALSE, TRUE, TRUE, FALSE, FALSE, NA))
  expect_identical(is_billable(codes),
                   c(FALSE, FALSE, TRUE, FALSE, FALSE, TRUE, TRUE, FALSE, FALSE, NA))
  expect_identical(is_billable(character()), logical())
})

test_that("lookups reject bad arguments by name", {
  expect_messages(list(
    list(quote(explain_code(4280)), "`x` must be a character vector or factor of codes, not a numeric"),
    list(quote(explain_code("4280", long = NA)), "`long` must be TRUE or FALSE, not a logical NA"),
    list(quote(is_defined("4280", short_code = "yes")),
         "`short_code` must be TRUE or FALSE, not a character")
  ))
})

test_that("the code columns shipped apart are those of the data sets, row for row", {
  # The lookups index the rows of icd10cm_codes by the column shipped apart.
  expect_identical(dxcode:::icd9_code_column, dxcodeHierarchy$dxcode)
  expect_identical(dxcode:::icd10cm_code_column, icd10cm_codes$code)
  expect_identical(dxcode:::icd10cm_ve_codes,
                   icd10cm_codes$code[startsWith(icd10cm_codes$code, "V") |
                                        startsWith(icd10cm_codes$code, "E")])
})

test_that("the ICD-10-CM list searched by numbers holds the codes that its index holds", {
  ns <- asNamespace("dxcode")
  expect_identical(ns$icd10cm_code_keys,
                   sort(ns$icd10_code_number(icd10cm_codes$code, "0") * 8 + nchar(icd10cm_codes$code)))
  set.seed(52)
  listed <- sample(icd10cm_codes$code, 5000)
  # Codes one character off, longer or shorter: mostly not listed.
  near <- c(substr(listed, 1L, nchar(listed) - 1L), paste0(listed, sample(c(0:9, LETTERS), 5000, TRUE)),
            paste0(substr(listed, 1L, 3L), "0"), "A00", "Z9989", "I10", "I100", "U071", "U07")
  codes <- unique(ns$icd10_short_form(c(listed, near)))
  codes <- codes[!is.na(codes)]
  expect_identical(ns$icd10cm_listed(codes), !is.na(ns$icd10cm_rows(codes, TRUE)))
  expect_true(any(!ns$icd10cm_listed(codes)))
})
