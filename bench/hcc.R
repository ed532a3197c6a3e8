# CMS-HCC risk scores on claims-sized ICD-10-CM data: rows of billable
# ICD-10-CM codes (a third of them mapped to a condition category of V24 or
# V28), about ten per beneficiary, sorted by beneficiary, with random
# demographics of every segment. In one run, on the same rows (timed in
# turns, median of the runs): hcc_score() of both models, of V28 alone, and
# comorbid_charlson(), whose ratio is the figure; then the pass alone, as
# hcc_score() reads it (the bit masks of the visits, through the call plan)
# and as comorbid(x, "cms_hcc_py2026") gives it (one column per CC and
# edit group of both models), the share the pass and the width of its result
# take.
#
#   Rscript bench/hcc.R [rows [beneficiaries]]      (default 10000000 1000000)
#
# DXCODE_BENCH_THREADS (default 2) sets the threads of dxcode's calls; pin
# the run to as many cores (taskset -c 2,3 Rscript bench/hcc.R). With
# DXCODE_BASELINE_LIB naming a library that holds an earlier build of
# dxcode, that build times comorbid_charlson() and hcc_score() of both models
# on the same rows in a child process (interleaved there), and the figures
# compare the two builds.

source(file.path("bench", "helpers", "common.R"))
threads <- as.integer(Sys.getenv("DXCODE_BENCH_THREADS", "2"))
runs <- 5L
call_with <- function(f, ...)
  function() f(claims, ..., id = "visit_id", code = "code", icd = 10, threads = threads,
               quiet = TRUE)

args <- commandArgs(trailingOnly = TRUE)
if (length(args) >= 2L && args[1] == "--baseline") {
  suppressPackageStartupMessages(library(dxcode, lib.loc = Sys.getenv("DXCODE_BASELINE_LIB")))
  data <- readRDS(args[2])
  claims <- data$claims
  medians <- interleaved_seconds(list(
    charlson = call_with(comorbid_charlson),
    hcc_both = call_with(hcc_score, beneficiaries = data$beneficiaries)), times = runs)
  cat(medians[["charlson"]], medians[["hcc_both"]], "\n")
  quit(save = "no")
}
suppressPackageStartupMessages(library(dxcode))
rows <- if (length(args) >= 1L) as.numeric(args[1]) else 1e7
people <- if (length(args) >= 2L) as.numeric(args[2]) else rows / 10

listed <- icd10cm_codes$code[!is.na(icd10cm_codes$billable_last_year)]
mapped <- listed %in% cms_hcc_codes$code[cms_hcc_codes$model %in% c("V24", "V28")]
set.seed(38)
pool <- c(sample(listed[!mapped], 20000L), sample(listed[mapped], 10000L, replace = TRUE))
claims <- random_claims(rows, people, pool)
ids <- unique(claims$visit_id)
n <- length(ids)
beneficiaries <- data.frame(visit_id = ids, age = sample(c(20:64, 65:99), n, replace = TRUE),
                            sex = sample(1:2, n, replace = TRUE),
                            orec = sample(0:3, n, replace = TRUE, prob = c(0.7, 0.2, 0.05, 0.05)),
                            dual = sample(c("00", "01", "02", "04", "08"), n, replace = TRUE),
                            institutional = runif(n) < 0.05, new_enrollee = runif(n) < 0.05)

pass_masks <- function(x, map, ...) {
  plan <- dxcode:::comorbid_plan(x, map, list(..., hierarchy = FALSE))
  plan$masks <- TRUE
  dxcode:::run_plan(x, plan)
}
medians <- interleaved_seconds(list(
  charlson = call_with(comorbid_charlson),
  hcc_both = call_with(hcc_score, beneficiaries = beneficiaries),
  hcc_v28 = call_with(hcc_score, beneficiaries = beneficiaries, model = "V28"),
  masks = call_with(pass_masks, map = "cms_hcc_py2026"),
  pass = call_with(comorbid, map = "cms_hcc_py2026", hierarchy = FALSE),
  pass_v28 = call_with(comorbid, map = "cms_hcc_v28_py2026", hierarchy = FALSE)), times = runs)

width <- c(both = length(dxcode:::hcc_pass_map(c("V24", "V28"), 2026L)),
           V28 = length(dxcode:::hcc_pass_map("V28", 2026L)))
cat(sprintf("CMS-HCC on %s rows, %s beneficiaries of ICD-10-CM codes, %d threads (median of %d runs, interleaved)\n",
            big(rows), big(n), threads, runs))
report_figure("comorbid_charlson()", medians[["charlson"]], rows)
report_figure("hcc_score(), V24 and V28", medians[["hcc_both"]], rows)
report_figure("hcc_score(model = \"V28\")", medians[["hcc_v28"]], rows)
report_figure(sprintf("its pass alone as masks, V24 and V28 (%d conditions)", width[["both"]]),
              medians[["masks"]], rows)
report_figure(sprintf("its pass alone, V24 and V28 (%d flag columns)", width[["both"]]), medians[["pass"]], rows)
report_figure(sprintf("its pass alone, V28 (%d flag columns)", width[["V28"]]), medians[["pass_v28"]], rows)
cat(sprintf("hcc_score() against comorbid_charlson(): %.1fx (V24 and V28), %.1fx (V28)\n",
            medians[["hcc_both"]] / medians[["charlson"]], medians[["hcc_v28"]] / medians[["charlson"]]))
if (nzchar(Sys.getenv("DXCODE_BASELINE_LIB"))) {
  file <- tempfile(fileext = ".rds")
  saveRDS(list(claims = claims, beneficiaries = beneficiaries), file, compress = FALSE)
  baseline <- as.numeric(strsplit(trimws(tail(run_bench_child(c("--baseline", file)), 1)), " +")[[1L]])
  unlink(file)
  cat(sprintf("earlier build: comorbid_charlson() %.3f s, hcc_score() of V24 and V28 %.3f s (%.1fx its Charlson)\n",
              baseline[1L], baseline[2L], baseline[2L] / baseline[1L]))
  cat(sprintf("hcc_score() of V24 and V28, this build against the earlier one: %.2fx the time\n",
              medians[["hcc_both"]] / baseline[2L]))
}
cat(sprintf("load average: %s\n", paste(readLines("/proc/loadavg"), collapse = " ")))
