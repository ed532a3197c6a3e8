# Throughput of the code-form conversions on 1 million realistic codes, beside
# a vectorised base-R version of the same conversion in the same run.
#
#   Rscript bench/code_forms.R        (after make install; or make bench)
script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
repo <- normalizePath(file.path(dirname(script[1]), ".."))
.libPaths(c(file.path(repo, ".lib"), .libPaths()))
suppressPackageStartupMessages(library(dxcode))
source(file.path(repo, "bench", "helpers", "common.R"))

# ---- Data -------------------------------------------------------------------------

# Every well-formed short code: numeric, V and E majors with all their minors.
all_short_codes <- function() {
  minors2 <- c("", as.character(0:9), sprintf("%02d", 0:99))
  minors1 <- c("", as.character(0:9))
  c(outer(sprintf("%03d", 1:999), minors2, paste0),
    outer(sprintf("V%02d", 1:99), minors2, paste0),
    outer(sprintf("E%03d", 0:999), minors1, paste0))
}

# Real code columns are mostly numeric codes, some V codes and few E codes.
weights <- function(codes) ifelse(startsWith(codes, "V"), 2, ifelse(startsWith(codes, "E"), 0.5, 7))

n <- 1e6
set.seed(2026)
universe <- all_short_codes()
common <- sample(universe, 15000, prob = weights(universe))
repeated <- sample(common, n, replace = TRUE, prob = rexp(15000)^2)
# Distinct texts need more than the ~133,000 codes: add the stray blanks and
# tabs of messy exports, which the conversions trim.
with_blanks <- function(codes) {
  c(codes, paste0(" ", codes), paste0(codes, " "), paste0(" ", codes, " "), paste0("\t", codes),
    paste0(codes, "\t"), paste0("  ", codes), paste0(codes, "  "))
}
pick <- sample(8 * length(universe), n)
distinct <- with_blanks(universe)[pick]
distinct_decimal <- with_blanks(dx("dxcodeShortToDecimal", universe))[pick]

# ---- Base-R versions ---------------------------------------------------------------

white <- "[ \f\n\r\t\v]"

pad_major_base <- function(m) {
  first <- substr(m, 1, 1)
  len <- nchar(m)
  rest <- substr(m, 2, len)
  e <- first %in% c("E", "e")
  v <- first %in% c("V", "v")
  ifelse(e, ifelse(len >= 2 & len <= 4, paste0(first, strrep("0", pmax(4 - len, 0)), rest), NA),
  ifelse(v, ifelse(len >= 2 & len <= 3, paste0(first, strrep("0", pmax(3 - len, 0)), rest), NA),
            ifelse(len >= 1 & len <= 3, paste0(strrep("0", pmax(3 - len, 0)), m), NA)))
}

short_parts_base <- function(codes) {
  x <- trimws(codes, whitespace = white)
  e <- substr(x, 1, 1) %in% c("E", "e")
  len <- nchar(x)
  cut <- ifelse(e, 4L, 3L)
  whole <- len <= cut
  ok <- !is.na(x) & len > 0 & len <= 5 & !(e & len == 1)
  major <- ifelse(ok, pad_major_base(ifelse(whole, x, substr(x, 1, cut))), NA)
  minor <- ifelse(ok, ifelse(whole, "", substr(x, cut + 1L, len)), NA)
  data.frame(major = major, minor = minor, stringsAsFactors = FALSE)
}

short_to_decimal_base <- function(codes) {
  p <- short_parts_base(codes)
  ifelse(is.na(p$major), NA, paste0(p$major, ifelse(p$minor == "", "", "."), p$minor))
}

add_zeroes_short_base <- function(codes) {
  p <- short_parts_base(codes)
  ifelse(is.na(p$major), NA, paste0(p$major, p$minor))
}

decimal_to_short_base <- function(codes) {
  s <- trimws(codes, which = "left", whitespace = white)
  point <- regexpr(".", s, fixed = TRUE)
  before <- ifelse(point > 0, substr(s, 1, point - 1L), s)
  after <- ifelse(point > 0, substr(s, point + 1L, nchar(s)), "")
  lead <- substr(sub("^ +", "", codes), 1, 1)
  e <- lead %in% c("E", "e")
  v <- lead %in% c("V", "v")
  p <- nchar(before)
  zeros <- ifelse(e, ifelse(p == 2, 2, ifelse(p == 3, 1, 0)),
           ifelse(v, ifelse(p == 2, 1, 0), ifelse(p == 1, 2, ifelse(p == 2, 1, 0))))
  front <- !(e | v)
  with_point <- ifelse(front, paste0(strrep("0", zeros), before, after),
                       paste0(substr(before, 1, 1), strrep("0", zeros), substr(before, 2, p), after))
  no_point <- pad_major_base(s)
  out <- ifelse(point > 0, with_point, ifelse(is.na(no_point), "", no_point))
  ifelse(is.na(codes) | codes == "", codes, out)
}

# ---- Timing --------------------------------------------------------------------------

# The median elapsed time of `times` runs of f(x), and the result.
timed_runs <- function(f, x, times) {
  list(seconds = max(median_seconds(function() f(x), times), 1e-3), result = f(x))
}

conversions <- list(
  list("dxcodeShortToDecimal", function(x) dx("dxcodeShortToDecimal", x),
       short_to_decimal_base, "short"),
  list("dxcodeDecimalToShort", function(x) dx("dxcodeDecimalToShort", x),
       decimal_to_short_base, "decimal"),
  list("dxcodeShortToPartsCpp", function(x) dx("dxcodeShortToPartsCpp", x, ""),
       short_parts_base, "short"),
  list("dxcodeAddLeadingZeroesShort", function(x) dx("dxcodeAddLeadingZeroesShort", x),
       add_zeroes_short_base, "short")
)
inputs <- list(
  "15,000 distinct" = list(short = repeated, decimal = dx("dxcodeShortToDecimal", repeated)),
  "all distinct" = list(short = distinct, decimal = distinct_decimal)
)

cat(sprintf("%-28s %-16s %14s %14s %8s  %s\n", "conversion", "codes", "dxcode codes/s",
            "base-R codes/s", "ratio", "same result"))
for (conversion in conversions) {
  for (input_name in names(inputs)) {
    x <- inputs[[input_name]][[conversion[[4]]]]
    ours <- timed_runs(conversion[[2]], x, 5)
    base <- timed_runs(conversion[[3]], x, 1)
    cat(sprintf("%-28s %-16s %14.3g %14.3g %8.1f  %s\n", conversion[[1]], input_name,
                n / ours$seconds, n / base$seconds, base$seconds / ours$seconds,
                identical(ours$result, base$result)))
  }
}
