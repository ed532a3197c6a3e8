# The cost of presence on admission: elixhauser_ahrq2025 with a POA column
# against the same build's comorbid(visits, "elixhauser") (Quan 2005, no
# POA) on the same rows, and the memory of each call beyond its input.
#
# Data: `rows` rows of long claims, `rows / 10` visits in adjacent rows,
# ICD-10-CM codes drawn with skew, a third from elixhauser_ahrq2025's own
# list and the rest from the billable codes, a POA column of Y/N/U/W/blank.
# Each call runs in its own Rscript process (so that its peak memory is its
# own), with OMP_NUM_THREADS threads (default 2), median of `times` runs, in
# three rounds of every process interleaved, the median of the rounds.
# The peak is that of the process's first call, beyond the resident size
# after reading the input (VmHWM reset, then read after the call), with
# glibc returning large blocks at once (MALLOC_MMAP_THRESHOLD_=65536,
# MALLOC_TRIM_THRESHOLD_=0), so that no heap kept from an earlier call
# hides it. With DXCODE_BASELINE_LIB naming a library that holds an earlier
# build of dxcode, each call runs with that build too, in the same run.
#
# With POA, each code cell has a state (not present on admission, present,
# no indicator; code_states(), R/poa.R) and one pass over the rows flags each cell by its
# state (comorbid_states()): the POA column is read once, and no copy of the
# code column is made unless some cell is not read at all.
#
#   Rscript bench/poa.R [rows [times]]      (default 10000000 5)
#   DXCODE_BASELINE_LIB=/path/to/lib Rscript bench/poa.R

source(file.path("bench", "helpers", "common.R"))
args <- commandArgs(trailingOnly = TRUE)

# One call in this process: the data from `file`, the call by name; prints
# the median time and the peak of resident memory beyond that of the input.
if (length(args) >= 2L && args[1] == "--call") {
  if (identical(args[5], "baseline"))
    suppressPackageStartupMessages(library(dxcode, lib.loc = Sys.getenv("DXCODE_BASELINE_LIB")))
  else suppressPackageStartupMessages(library(dxcode))
  visits <- readRDS(args[3])
  times <- as.integer(args[4])
  calls <- list(
    elixhauser = function() comorbid(visits, "elixhauser", id = "visit_id", code = "code",
                                     icd = 10),
    ahrq2025_poa = function() comorbid(visits, "elixhauser_ahrq2025", id = "visit_id",
                                       code = "code", icd = 10, poa = "poa"),
    ahrq2025 = function() comorbid(visits, "elixhauser_ahrq2025", id = "visit_id",
                                   code = "code", icd = 10),
    read_poa = function() dxcode:::poa_column_classes(
      list(dxcode:::read_poa_column(visits$poa, "poa", nrow(visits))), "poa", quiet = TRUE),
    charlson_poa = function() comorbid(visits, "charlson", id = "visit_id", code = "code",
                                       icd = 10, poa = "poa"))
  report_call_peak_and_seconds(calls[[args[2]]], times)
  quit(save = "no")
}

suppressPackageStartupMessages(library(dxcode))
rows <- if (length(args) >= 1L) as.numeric(args[1]) else 1e7
times <- if (length(args) >= 2L) as.integer(args[2]) else 5L
threads <- Sys.getenv("OMP_NUM_THREADS", "2")

set.seed(24)
own <- comorbidity_codes$code[comorbidity_codes$method == "elixhauser_ahrq2025" &
                                comorbidity_codes$icd == 10L & comorbidity_codes$dx == 1L]
billable <- icd10cm_codes$code[!is.na(icd10cm_codes$billable_first_year)]
skewed <- function(pool, k) {
  pool <- sample(unique(pool))
  pool[sample.int(length(pool), k, replace = TRUE, prob = 1 / seq_along(pool)^0.8)]
}
code <- c(skewed(own, rows %/% 3), skewed(billable, rows - rows %/% 3))
code <- code[sample.int(length(code))]
visit_id <- rep(seq_len(rows / 10), each = 10L)[seq_len(rows)]
poa <- sample(c("Y", "N", "U", "W", ""), rows, replace = TRUE, prob = c(70, 15, 5, 3, 7))
visits <- data.frame(visit_id = visit_id, code = code, poa = poa, stringsAsFactors = FALSE)
input_mb <- as.numeric(object.size(visits)) / 2^20
rm(code, poa, visit_id)
file <- tempfile(fileext = ".rds")
saveRDS(visits, file, compress = FALSE)
n_visits <- length(unique(visits$visit_id))
rm(visits)
invisible(gc())

baseline <- Sys.getenv("DXCODE_BASELINE_LIB")
builds <- c(this = "this", if (nzchar(baseline)) c(before = "baseline"))
run <- function(name, build)
  call_in_fresh_process(c("--call", name, file, times, build), sprintf("OMP_NUM_THREADS=%s", threads))
calls <- c(elixhauser = "elixhauser", ahrq2025_poa = "ahrq2025_poa", ahrq2025 = "ahrq2025",
           read_poa = "read_poa", charlson_poa = "charlson_poa")
# The builds interleaved, call by call.
results <- fresh_process_rounds(calls, builds, run)
unlink(file)

labels <- c(elixhauser = "comorbid(visits, \"elixhauser\") (Quan 2005, no POA)",
            ahrq2025_poa = "comorbid(visits, \"elixhauser_ahrq2025\", poa = \"poa\")",
            ahrq2025 = "comorbid(visits, \"elixhauser_ahrq2025\") (no POA)",
            read_poa = "reading the POA column alone",
            charlson_poa = "comorbid(visits, \"charlson\", poa = \"poa\")")
cat(sprintf("%s rows, %s visits, input %.0f MB (visit_id integer, code and poa character), %s threads, median of %d\n",
            format(rows, big.mark = ",", scientific = FALSE),
            format(n_visits, big.mark = ",", scientific = FALSE), input_mb, threads, times))
cat(sprintf("load average: %s\n", paste(readLines("/proc/loadavg"), collapse = " ")))
for (build in names(builds)) {
  cat(sprintf("build: %s\n", if (build == "this") "this one" else baseline))
  r <- results[[build]]
  for (name in names(r))
    cat(sprintf("  %-60s %7.3f s  peak beyond input %6.0f MB (%.2f x input)\n", labels[[name]],
                r[[name]][1L], r[[name]][2L], r[[name]][2L] / input_mb))
  cat(sprintf("  ratio ahrq2025 with POA / elixhauser: %.2f\n", r$ahrq2025_poa[1L] / r$elixhauser[1L]))
  cat(sprintf("  ratio ahrq2025 with POA / ahrq2025 without: %.2f (target 1.5)\n",
              r$ahrq2025_poa[1L] / r$ahrq2025[1L]))
}
if (nzchar(baseline))
  cat(sprintf("ahrq2025 with POA, before / this build: %.2fx\n",
              results$before$ahrq2025_poa[1L] / results$this$ahrq2025_poa[1L]))
