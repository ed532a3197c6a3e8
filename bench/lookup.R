# Looking up 1 million codes with explain_code() and is_billable(), in the
# ICD-10-CM list (any year and one fiscal year) and in the ICD-9-CM list, in
# short form and in decimal form with some lower case; and the time of the
# first lookup of each list, which reads the data set. Prints codes per second
# and the ratio to plain R that trims, upper-cases, drops the point and
# matches against the list on the same codes.
invisible(suppressPackageStartupMessages(loadNamespace("dxcode")))
explain_code <- dxcode::explain_code
is_billable <- dxcode::is_billable

source(file.path("bench", "helpers", "common.R"))

# The first lookup of a list reads the shipped data set (lazy data, xz) and,
# for ICD-10-CM, builds the native hash index; ICD-9-CM lookups hash the list
# in every call, with match().
read_10 <- timed(icd10cm <- dxcode::icd10cm_codes)$seconds
index_10 <- timed(dxcode:::icd10cm_index())$seconds
read_9 <- timed(hierarchy <- dxcode::dxcodeHierarchy)$seconds
cat(sprintf("first lookup: ICD-10-CM reads its list in %.3f s and builds the index in %.3f s; ICD-9-CM reads its list in %.3f s\n",
            read_10, index_10, read_9))
n <- 1e6
set.seed(19)

# 1 million codes drawn from the list, 1% of them not in it.
draw <- function(codes, unknown) {
  x <- sample(codes, n, replace = TRUE)
  x[sample(n, n / 100)] <- unknown
  x
}
# The decimal form: a point after the first `cut` characters, where more follow.
to_decimal <- function(short, cut) {
  cut <- rep_len(cut, length(short))
  long <- nchar(short) > cut
  short[long] <- paste0(substr(short[long], 1, cut[long]), ".", substring(short[long], cut[long] + 1))
  short
}
# Decimal forms with one code in ten in lower case.
messy <- function(decimal) {
  lower <- seq_along(decimal) %% 10 == 0
  decimal[lower] <- tolower(decimal[lower])
  decimal
}

short_10 <- draw(icd10cm$code, "E1199")
decimal_10 <- messy(to_decimal(short_10, 3))
year <- 2020L

# Plain R: normalise every text, then one match() against the list.
plain_rows_10 <- function(x) match(sub(".", "", toupper(trimws(x)), fixed = TRUE), icd10cm$code)
plain_explain_10 <- function(x) icd10cm$desc[plain_rows_10(x)]
plain_billable_10 <- function(x, year) {
  row <- plain_rows_10(x)
  billable <- icd10cm$billable_first_year[row] <= year & year <= icd10cm$billable_last_year[row]
  !is.na(billable) & billable
}
stopifnot(identical(explain_code(decimal_10, icd = 10), plain_explain_10(decimal_10)),
          identical(is_billable(decimal_10, icd = 10, year = year),
                    plain_billable_10(decimal_10, year)))

cat(sprintf("ICD-10-CM: %d codes (%d distinct) of a list of %d\n",
            n, length(unique(short_10)), nrow(icd10cm)))
cat(sprintf("  for scale: match() alone on the short codes, reading nothing, %.3f s\n",
            median_seconds(function() match(short_10, icd10cm$code))))
for (form in c("short", "decimal")) {
  x <- if (form == "short") short_10 else decimal_10
  report_vs_plain(sprintf("explain_code, %s", form), n,
                  median_seconds(function() explain_code(x, icd = 10)),
                  median_seconds(function() plain_explain_10(x)))
  report_vs_plain(sprintf("is_billable any year, %s", form), n,
                  median_seconds(function() is_billable(x, icd = 10)),
                  median_seconds(function() !is.na(icd10cm$billable_first_year[plain_rows_10(x)])))
  report_vs_plain(sprintf("is_billable FY%d, %s", year, form), n,
                  median_seconds(function() is_billable(x, icd = 10, year = year)),
                  median_seconds(function() plain_billable_10(x, year)))
}

# ICD-9-CM: plain R reads short codes only (the decimal form needs the major
# padded and the point placed by kind, which plain R would do code by code).
short_9 <- draw(hierarchy$dxcode, "25099")
decimal_9 <- messy(to_decimal(short_9, ifelse(startsWith(short_9, "E"), 4, 3)))
plain_rows_9 <- function(x) match(toupper(trimws(x)), hierarchy$dxcode)
stopifnot(identical(explain_code(short_9), hierarchy$long_desc[plain_rows_9(short_9)]),
          identical(explain_code(decimal_9), explain_code(short_9)))

cat(sprintf("ICD-9-CM: %d codes (%d distinct) of a list of %d\n",
            n, length(unique(short_9)), nrow(hierarchy)))
report_vs_plain("explain_code, short", n, median_seconds(function() explain_code(short_9)),
                median_seconds(function() hierarchy$long_desc[plain_rows_9(short_9)]))
report_vs_plain("is_billable, short", n, median_seconds(function() is_billable(short_9)),
                median_seconds(function() hierarchy$billable[plain_rows_9(short_9)] %in% TRUE))
report_vs_plain("explain_code, decimal (vs plain R short)", n,
                median_seconds(function() explain_code(decimal_9)),
                median_seconds(function() hierarchy$long_desc[plain_rows_9(short_9)]))
