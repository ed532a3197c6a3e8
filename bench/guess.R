# What guessing costs: comorbid() with everything guessed (id, code and icd)
# against the same call with `id`, `code` and `icd` given, on 10 million rows
# of 1 million visits sorted by visit, for ICD-9-CM and for ICD-10-CM
# (billable codes of each), Charlson by name, 2 threads, medians of 5.
# Run: Rscript bench/guess.R [rows] with dxcode installed.
suppressPackageStartupMessages(library(dxcode))
args <- commandArgs(trailingOnly = TRUE)
rows <- if (length(args)) as.numeric(args[1]) else 1e7

# Medians of 5 runs of each function of `runs`, interleaved so that a
# change of the machine's load falls on all alike.
median_times <- function(runs, times = 5L) {
  elapsed <- replicate(times, vapply(runs, function(run) {
    gc()
    unname(system.time(run())[["elapsed"]])
  }, 0))
  apply(elapsed, 1L, median)
}

set.seed(20261223)
visit_id <- sort(sample.int(rows / 10, rows, replace = TRUE))
billable <- list(
  `9` = dxcodeHierarchy$dxcode[dxcodeHierarchy$billable],
  `10` = unique(icd10cm_codes$code[!is.na(icd10cm_codes$billable_first_year)]))
cat(sprintf("%s rows, %s visits, Charlson, 2 threads, medians of 5\n",
            formatC(rows, format = "d", big.mark = ","),
            formatC(length(unique(visit_id)), format = "d", big.mark = ",")))
for (icd in names(billable)) {
  visits <- data.frame(visit_id = visit_id,
                       code = sample(billable[[icd]], rows, replace = TRUE),
                       stringsAsFactors = FALSE)
  given <- function() comorbid(visits, "charlson", id = "visit_id", code = "code",
                               icd = as.integer(icd), threads = 2, quiet = TRUE)
  guessed <- function() comorbid(visits, "charlson", threads = 2, quiet = TRUE)
  stopifnot(identical(given(), guessed()))
  times <- median_times(list(given, guessed))
  given_time <- times[1L]
  guessed_time <- times[2L]
  cat(sprintf("  ICD-%s-CM: given %.3f s, guessed %.3f s, guessed / given %.2f\n",
              icd, given_time, guessed_time, guessed_time / given_time))
}
