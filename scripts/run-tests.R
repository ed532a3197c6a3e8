# Runs the testthat suite against the installed package and ends with the line
# "N passed, N failed". Exits non-zero on any failure or error. An optional
# argument keeps only the test files whose names match it (testthat's filter).
# The log is compact: one line of dots per test file, then every failure in
# full (none is dropped, the run never stops early), then the summary line.
suppressPackageStartupMessages({
  library(testthat)
  library(dxcode)
})
filter <- commandArgs(trailingOnly = TRUE)[1L]
options(testthat.progress.max_fails = Inf, testthat.summary.max_reports = Inf)
results <- tryCatch(
  as.data.frame(test_dir("tests/testthat", filter = if (!is.na(filter)) filter,
                         package = "dxcode", load_package = "installed",
                         reporter = SummaryReporter$new(show_praise = FALSE, max_reports = Inf),
                         stop_on_failure = FALSE)),
  error = function(e) {
    message("the test run itself failed: ", conditionMessage(e))
    data.frame(passed = 0L, failed = 0L, error = TRUE)
  })
passed <- sum(results$passed)
failed <- sum(results$failed) + sum(results$error)
cat(sprintf("%d passed, %d failed\n", passed, failed))
quit(status = if (failed > 0) 1L else 0L)
