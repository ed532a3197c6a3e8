# Integer formatting and random code generation on 2 million values. Prints
# values per second and the ratio to the same work done in plain R.
suppressPackageStartupMessages(library(dxcode))

n <- 2e6
source(file.path("bench", "helpers", "common.R"))
# One run each: seconds_of() collects first, so that the strings of earlier
# runs leave the string cache.
report <- function(label, native, plain) report_vs_plain(label, n, native, plain, "values")

# R keeps one copy of every string it has made, so each run formats integers
# that no run has formatted before; otherwise later runs only look strings up.
set.seed(1)
fresh_integers <- function() sample.int(.Machine$integer.max, n) * sample(c(-1L, 1L), n, replace = TRUE)
unsigned_in_r <- function(x) sprintf("%.0f", ifelse(x < 0, as.numeric(x) + 2^32, as.numeric(x)))
for (name in c("fastIntToStringRcpp", "fastIntToStringStd")) {
  native_input <- fresh_integers()
  plain_input <- fresh_integers()
  report(name, seconds_of(function() dx(name, native_input)),
         seconds_of(function() unsigned_in_r(plain_input)))
}

mixed_in_r <- function(u) {
  x <- 99999 * u
  kind <- trunc(x) %% 3
  paste0(c("", "V", "E")[kind + 1], sprintf("%.0f", ifelse(kind == 0, x, x / 10)))
}
report("dxcodeRandomShort", seconds_of(function() dx("dxcodeRandomShort", n)),
       seconds_of(function() mixed_in_r(runif(n))))
report("randomMajorCpp", seconds_of(function() dx("randomMajorCpp", as.integer(n))),
       seconds_of(function() floor(999 * runif(n))))
