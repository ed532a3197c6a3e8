# Looking up 1 million codes with explain_code() and is_billable(), in the
# ICD-10-CM list (any year and one fiscal year) and in the ICD-9-CM list, in
# short form and in decimal form with some lower case; and the time of the
# first lookup of each list, which reads the data set. Prints codes per second
# and the ratio to plain R that trims, upper-cases, drops the point and
# matches against the list on the same codes.
invisible(suppressPackageStartupMessages(loadNamespace("dxcode")))
explain_code <- dxcode::explain_code
is_billable <- dxcode::is_billable

best_seconds <- function(expr, times = 5) {
  expr <- substitute(expr)
  env <- parent.frame()
  min(vapply(seq_len(times), function(i) system.time(eval(expr, env))[["elapsed"]], numeric(1)))
}

report <- function(what, n, native, plain) {
  cat(sprintf("%-40s dxcode %6.3f s %9.0f codes/s   plain R %6.3f s   ratio %4.1fx\n",
              what, native, n / native, plain, plain / native))
}

# The first lookup of a list reads the shipped data set (lazy data, xz) and,
# for ICD-10-CM, builds the native hash index; ICD-9-CM lookups hash the list
# in every call, with match().
seconds <- function(expr) system.time(expr)[["elapsed"]]
read_10 <- seconds(icd10cm <- dxcode::icd10cm_codes)
index_10 <- seconds(dxcode:::icd10cm_index())
read_9 <- seconds(hierarchy <- dxcode::dxcodeHierarchy)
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
            best_seconds(match(short_10, icd10cm$code))))
for (form in c("short", "decimal")) {
  x <- if (form == "short") short_10 else decimal_10
  report(sprintf("explain_code, %s", form), n,
         best_seconds(explain_code(x, icd = 10)), best_seconds(plain_explain_10(x)))
  report(sprintf("is_billable any year, %s", form), n,
         best_seconds(is_billable(x, icd = 10)),
         best_seconds(!is.na(icd10cm$billable_first_year[plain_rows_10(x)])))
  report(sprintf("is_billable FY%d, %s", year, form), n,
         best_seconds(is_billable(x, icd = 10, year = year)),
         best_seconds(plain_billable_10(x, year)))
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
report("explain_code, short", n, best_seconds(explain_code(short_9)),
       best_seconds(hierarchy$long_desc[plain_rows_9(short_9)]))
report("is_billable, short", n, best_seconds(is_billable(short_9)),
       best_seconds(hierarchy$billable[plain_rows_9(short_9)] %in% TRUE))
report("explain_code, decimal (vs plain R short)", n, best_seconds(explain_code(decimal_9)),
       best_seconds(hierarchy$long_desc[plain_rows_9(short_9)]))
