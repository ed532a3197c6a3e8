# The classification of codes taken one by one and as a whole, against a
# plain reading of every text under both classifications.

test_that("the kinds of codes equal a reading of every text under both classifications", {
  # The kinds from both readers in full, as they are defined.
  plain_kinds <- function(codes, short_code) {
    short9 <- dxcode:::icd9_short_form(codes, short_code)
    short10 <- dxcode:::icd10_short_form(codes, short_code)
    defined9 <- dxcode:::icd9_is_defined_short(short9) %in% TRUE
    defined10 <- dxcode:::icd10_is_defined_short(short10) %in% TRUE
    both <- !is.na(short9) & !is.na(short10)
    in9 <- !is.na(short9) & (!both | defined9 | !defined10)
    in10 <- !is.na(short10) & (!both | defined10 | !defined9)
    kinds <- ifelse(in9 & in10, "either", ifelse(in9, "9", ifelse(in10, "10", NA)))
    list(kinds = kinds, short9 = short9, short10 = short10)
  }
  set.seed(41)
  listed <- c(sample(dxcodeHierarchy$dxcode, 3000), sample(icd10cm_codes$code, 3000))
  decimal <- c(short_to_decimal(listed[1:3000]), dxcode:::icd10_decimal_form(listed[3001:6000]))
  noise <- vapply(1:3000, function(i)
    paste(sample(c("V", "E", "I", "v", "e", 0:9, ".", " "), sample(1:7, 1L), replace = TRUE),
          collapse = ""), "")
  texts <- unique(c(listed, decimal, tolower(decimal), paste0(" ", listed), noise, ""))
  for (short_code in list(NULL, TRUE, FALSE)) {
    kinds <- dxcode:::icd_code_kinds(texts, short_code)
    plain <- plain_kinds(texts, short_code)
    expect_identical(as.vector(kinds), plain$kinds)
    expect_identical(attr(kinds, "short"), list(`9` = plain$short9, `10` = plain$short10))
  }
  # The guess gives the short forms of the classification it chose, for
  # every text given, repeated or NA.
  given <- c("4280", NA, "V1001", "4280", "E8020")
  guess <- dxcode:::guess_icd(given)
  expect_identical(as.vector(guess), 9L)
  expect_identical(attr(guess, "short"), dxcode:::icd9_short_form(given))
  given <- c("I509", "E119", NA, "I509")
  expect_identical(attr(dxcode:::guess_icd(given), "short"), dxcode:::icd10_short_form(given))
})
