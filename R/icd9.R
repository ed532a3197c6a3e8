# ICD-9-CM codes as the R API reads them: every code the user gives passes
# through icd9_short_form() before it is compared with anything.

# A short code with a padded major: 3 digits and up to 2 more, V and 2 digits
# and up to 2 more, E and 3 digits and up to 1 more.
icd9_short_pattern <- "^([0-9]{3}[0-9]{0,2}|V[0-9]{2}[0-9]{0,2}|E[0-9]{3}[0-9]?)$"

# Codes in short form with padded majors, or NA where a text is no code.
# Texts are trimmed at both ends and upper-cased first. `short_code = NULL`
# reads each code by its own form: with a "." it is decimal, without one it
# is short. A decimal code without a point is a major, which is the same in
# both forms, so this reading never misreads a code. TRUE or FALSE force one
# form for all.
icd9_short_form <- function(x, short_code = NULL) {
  # Code columns repeat a few thousand texts: read each distinct text once.
  distinct <- unique(x)
  if (length(distinct) < length(x))
    return(icd9_short_form(distinct, short_code)[match(x, distinct)])
  x <- toupper(trim_blanks(x))
  decimal <- if (is.null(short_code)) grepl(".", x, fixed = TRUE)
             else rep_len(!short_code, length(x))
  out <- x
  if (any(decimal))
    out[decimal] <- dx_call("dxcode_dxcodeDecimalToShort",
                            dx_call("dxcode_dxcodeAddLeadingZeroes", x[decimal], FALSE))
  if (!all(decimal))
    out[!decimal] <- dx_call("dxcode_dxcodeAddLeadingZeroes", x[!decimal], TRUE)
  out[!grepl(icd9_short_pattern, out)] <- NA_character_
  out
}

# Which of `x` are texts that icd9_short_form() could not read: neither NA
# nor blank, yet no code.
unreadable_codes <- function(x, short) is.na(short) & !is_blank(x)

# TRUE for the short codes (as icd9_short_form() gives them) that the shipped
# ICD-9-CM list defines, billable codes and headers alike; NA stays NA.
icd9_is_defined_short <- function(short) {
  defined <- short %in% shipped_data("dxcodeHierarchy")$dxcode
  defined[is.na(short)] <- NA
  defined
}
