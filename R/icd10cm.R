# The lookups of ICD-10-CM codes against the shipped list icd10cm_codes. Every
# code is read as icd10_short_form() reads it; the lookups take a fiscal year
# as icd10cm_fiscal_year() gives it (NULL for any year).

# The fiscal years the shipped list covers.
icd10cm_first_year <- 2014L
icd10cm_last_year <- 2027L

# The lookup index, built on first use: the columns of icd10cm_codes as plain
# vectors, loaded only by the lookups that read more than the codes; and
# `hash`, a native hash index of the codes (code -> row), built from the code
# column shipped apart (R/sysdata.rda), which holds the codes of the data
# set's rows in their order.
icd10cm_cache <- new.env(parent = emptyenv())

icd10cm_index <- function() {
  if (is.null(icd10cm_cache$index)) icd10cm_cache$index <- as.list(shipped_data("icd10cm_codes"))
  icd10cm_cache$index
}

icd10cm_hash <- function() {
  if (is.null(icd10cm_cache$hash))
    icd10cm_cache$hash <- dx_call("dxcode_icd10cmIndex", icd10cm_code_column)
  icd10cm_cache$hash
}

# The form that codes are read in, as the native routines take it: NA for
# each code by its own form, TRUE or FALSE for one form of all.
icd10cm_form <- function(short_code) if (is.null(short_code)) NA else short_code

# The rows of icd10cm_codes for codes in either form (read as icd10_short_form()
# reads them, in one native pass), NA where a code is not in the list.
icd10cm_rows <- function(x, short_code = NULL) {
  dx_call("dxcode_icd10cmRows", icd10cm_hash(), enc2utf8(x), icd10cm_form(short_code))
}

# The US fiscal year of each date: the one that starts on October 1 of the
# year before (2023-10-01 is in FY2024).
fiscal_year_of <- function(dates) {
  date <- as.POSIXlt(dates)
  date$year + 1900L + (date$mon >= 9L)
}

# The fiscal years of `year` as integers, for `n` codes: NULL stays NULL (any
# year); a number is a fiscal year; a Date is read as the fiscal year it falls
# in, which starts on October 1 (2015-10-01 is in FY2016). A single year holds
# for all codes and must not be NA; a year per code may be NA, which makes
# that code's answer NA.
icd10cm_fiscal_year <- function(year, n = 1L) {
  if (is.null(year)) return(NULL)
  if (inherits(year, "Date")) {
    fiscal <- fiscal_year_of(year)
    shown <- sprintf("%s (fiscal year %s)", format(year), fiscal)
  } else if ((is.numeric(year) || all(is.na(year))) && is.atomic(year) && !is.object(year)) {
    # A vector of NA alone is typed logical by R.
    fiscal <- as.numeric(year)
    shown <- format(year)
  } else {
    abort("`year` must be NULL, a fiscal year or a Date, not %s", describe(year), arg = "year")
  }
  if (length(year) != 1L && length(year) != n)
    abort("`year` must be a single year%s, not %s",
          if (n == 1L) "" else sprintf(" or one per code (%d)", n), describe(year), arg = "year")
  if (length(year) == 1L && is.na(year))
    abort("`year` must be a fiscal year or a Date, not %s", describe(year), arg = "year")
  bad <- !is.na(year) & (is.na(fiscal) | fiscal != round(fiscal) |
                           fiscal < icd10cm_first_year | fiscal > icd10cm_last_year)
  if (any(bad))
    abort("`year` must be a fiscal year from %d to %d, the years of the ICD-10-CM list, not %s",
          icd10cm_first_year, icd10cm_last_year, shown[which(bad)[1L]], arg = "year")
  as.integer(fiscal)
}

# TRUE where a row's range of years [first, last] holds `year` (any year for
# NULL); FALSE for rows that are NA, as codes not in the list give them.
icd10cm_in_years <- function(first, last, year) {
  if (is.null(year)) !is.na(first) else !is.na(first) & first <= year & year <= last
}

# The lookups: codes (in short form, or in any form that icd10_short_form()
# reads with `short_code`) -> one answer per code; a code that is NA or no code
# is in no list, so neither defined nor billable.
icd10cm_is_defined <- function(x, year = NULL, short_code = NULL) {
  index <- icd10cm_index()
  row <- icd10cm_rows(x, short_code)
  icd10cm_in_years(index$first_year[row], index$last_year[row], year)
}

icd10cm_is_billable <- function(x, year = NULL, short_code = NULL) {
  index <- icd10cm_index()
  row <- icd10cm_rows(x, short_code)
  icd10cm_in_years(index$billable_first_year[row], index$billable_last_year[row], year)
}

# The latest description of each code listed in `year`; NA for other codes
# and where the year is NA.
icd10cm_explain <- function(x, year = NULL, short_code = NULL) {
  index <- icd10cm_index()
  row <- icd10cm_rows(x, short_code)
  listed <- icd10cm_in_years(index$first_year[row], index$last_year[row], year)
  row[!(listed %in% TRUE)] <- NA_integer_
  index$desc[row]
}

# Every listed code (listed in `year`, a single fiscal year or NULL) that
# starts with one of the short codes, in the byte order of the list. NA codes
# add nothing. The codes are compared by their first characters, one pass of
# the list per distinct length.
icd10cm_children <- function(short, year = NULL) {
  index <- icd10cm_index()
  short <- unique(short[!is.na(short)])
  keep <- logical(length(index$code))
  for (n in unique(nchar(short)))
    keep <- keep | substr(index$code, 1L, n) %in% short[nchar(short) == n]
  if (!is.null(year))
    keep <- keep & index$first_year <= year & year <= index$last_year
  index$code[keep]
}

# The classification a lookup works in: `icd` as a number of the table, with
# `year` only where the classification's list changes by fiscal year
# (ICD-10-CM).
check_lookup_icd <- function(icd, year) {
  icd <- check_icd(icd)
  refused <- classification(icd)$year_refused
  if (!is.null(refused) && !is.null(year))
    abort("`year` is for ICD-10-CM codes (icd = 10); %s, not %s", refused, describe_number(year),
          arg = "year")
  icd
}

# An ICD-10-CM lookup (icd10cm_explain() ...) on the arguments of the exported
# function: codes in either form, a fiscal year; NA where the code is NA.
icd10cm_lookup <- function(lookup, x, short_code, year) {
  x <- check_codes(x)
  short_code <- check_optional_flag(short_code, "short_code")
  known_where_given(x, lookup(x, icd10cm_fiscal_year(year, length(x)), short_code))
}

# explain_code(), is_defined() and is_billable() for ICD-10-CM codes.
icd10_explain <- function(x, short_code, long, year) icd10cm_lookup(icd10cm_explain, x, short_code, year)
icd10_is_defined <- function(x, short_code, year) icd10cm_lookup(icd10cm_is_defined, x, short_code, year)
icd10_is_billable <- function(x, short_code, year) icd10cm_lookup(icd10cm_is_billable, x, short_code, year)

# children() for ICD-10-CM: the listed codes under `x`, each in the form of
# its code (read by its own form for `short_code = NULL`), in the order of
# their short forms; a child of codes of both forms is given in short form.
# The list is the only source of ICD-10-CM children, so `defined` changes
# nothing; a text that is no code in its form is an error, not an empty
# answer.
icd10_children <- function(x, short_code, defined, year) {
  x <- check_codes(x)
  short_code <- check_optional_flag(short_code, "short_code")
  check_flag(defined, "defined")
  year <- icd10cm_fiscal_year(year)
  short <- icd10_short_form(x, short_code)
  unread <- unreadable_codes(x, short)
  if (any(unread))
    abort("`x` must hold ICD-10-CM codes%s, not %s",
          if (is.null(short_code)) "" else if (short_code) " in short form" else " in decimal form",
          code_examples(unique(x[unread])), arg = "x", kind = "code")
  decimal <- if (is.null(short_code)) grepl(".", x, fixed = TRUE) else rep_len(!short_code, length(x))
  out <- icd10cm_children(short, year)
  if (any(decimal)) {
    in_decimal <- !out %in% icd10cm_children(short[!decimal], year)
    out[in_decimal] <- icd10_decimal_form(out[in_decimal], TRUE)
  }
  out
}
