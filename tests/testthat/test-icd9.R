# Reading ICD-9-CM codes: the shortcut for codes already in short form.

test_that("codes read as short codes equal the full reading, codes in short form read as themselves", {
  # Every text of the short pattern, that is every code already in short form.
  digits <- function(k) formatC(0:(10^k - 1), width = k, flag = "0")
  ready <- c(digits(3), digits(4), digits(5), paste0("V", c(digits(2), digits(3), digits(4))),
             paste0("E", c(digits(3), digits(4))))
  # The full reading, step by step: trim, upper-case, fill in the major's zeros
  # (and drop the point of a decimal code), keep what has the short pattern.
  full_reading <- function(x, short_code) {
    x <- toupper(dxcode:::trim_blanks(x))
    decimal <- if (is.null(short_code)) grepl(".", x, fixed = TRUE) else rep_len(!short_code, length(x))
    out <- x
    out[decimal] <- dx("dxcodeDecimalToShort", dx("dxcodeAddLeadingZeroes", x[decimal], FALSE))
    out[!decimal] <- dx("dxcodeAddLeadingZeroes", x[!decimal], TRUE)
    out[!grepl(dxcode:::icd9_short_pattern, out)] <- NA
    out
  }
  set.seed(51)
  others <- c(sample(ready, 3000), short_to_decimal(sample(ready, 2000)), "42", "v1", " 4280", "e800 ",
              "4280 ", "I21", "", NA, "V1001.", "250.x", "0042", "123456")
  texts <- sample(c(sample(ready, 5000), others, tolower(sample(others, 500))))
  for (short_code in list(NULL, TRUE, FALSE)) {
    expect_identical(dxcode:::icd9_short_form(texts, short_code), full_reading(texts, short_code))
    if (!isFALSE(short_code))
      expect_identical(full_reading(ready, short_code), ready)
  }
})
