# PCCC v3.1 on hospital discharges: 1M encounters, 10M diagnosis rows and
# 2M procedure rows in one long data.table (id, code, dx = 1 for a
# diagnosis, 0 for a procedure). Diagnoses are ICD-10-CM codes drawn with
# skew from the billable list and the PCCC rows; procedures are ICD-10-PCS
# codes of the PCCC rows and random seven-character codes; about 5% of the
# encounters hold a technology-dependence code. Prints the median of 5 runs
# (2 threads) of:
#   - comorbid(x, "pccc_v3.1"), without and with subconditions, on the whole;
#   - comorbid_charlson() on the same diagnosis rows;
#   - medicalcoder::comorbidities() with subconditions on the whole, on a
#     data.table of 2 threads (3 runs), its conditions compared with
#     dxcode's cell by cell;
# and the ratios of PCCC to Charlson. Each dxcode call runs in a process of
# its own (three rounds of them interleaved, the median of the rounds),
# which also measures its peak memory: that of its first call
# beyond the resident size after reading the input (VmHWM reset), with glibc
# returning large blocks at once (MALLOC_MMAP_THRESHOLD_=65536,
# MALLOC_TRIM_THRESHOLD_=0). With DXCODE_BASELINE_LIB naming a library that
# holds an earlier build of dxcode, each dxcode call runs with that build
# too, in the same run.
#
#   DXCODE_PEER_LIB=/path/to/peers Rscript bench/pccc.R [encounters]
#   (default 1000000; medicalcoder is skipped when it cannot be loaded)

source(file.path("bench", "helpers", "common.R"))
source(file.path("bench", "helpers", "peers.R"))
suppressPackageStartupMessages({
  if (identical(commandArgs(trailingOnly = TRUE)[5L], "baseline"))
    library(dxcode, lib.loc = Sys.getenv("DXCODE_BASELINE_LIB"))
  else library(dxcode)
  library(data.table)
})
threads <- 2L
runs <- 5L
# medicalcoder works through data.table, which uses every core by default.
setDTthreads(threads)

`%|NA|%` <- function(x, y) if (is.na(x)) y else x
args <- commandArgs(trailingOnly = TRUE)
child <- identical(args[1L], "--call")
encounters <- if (child) NA_integer_ else as.integer(args[1L] %|NA|% 1e6)

make_data <- function(encounters) {
  set.seed(31)
  pccc <- pccc_codes[pccc_codes$icd == 10L & pccc_codes$pccc_v3.1, ]
  billable <- icd10cm_codes$code[!is.na(icd10cm_codes$billable_last_year)]
  dx_pool <- unique(c(billable, pccc$code[!pccc$procedure & !pccc$tech_dep]))
  pcs_letters <- c(0:9, LETTERS[!LETTERS %in% c("I", "O")])
  random_pcs <- vapply(seq_len(20000L), function(i)
    paste(sample(pcs_letters, 7L, replace = TRUE), collapse = ""), "")
  pr_pool <- unique(c(pccc$code[pccc$procedure & !pccc$tech_dep], random_pcs))
  tech_pool <- pccc$code[pccc$tech_dep & !pccc$transplant]
  skewed <- function(pool, n) pool[sample.int(length(pool), n, replace = TRUE,
                                             prob = 1 / seq_along(pool)^0.7)]
  n_dx <- 10L * encounters
  n_pr <- 2L * encounters
  ids <- c(sample.int(encounters, n_dx, replace = TRUE), sample.int(encounters, n_pr, replace = TRUE))
  codes <- c(skewed(sample(dx_pool), n_dx), skewed(sample(pr_pool), n_pr))
  dx <- rep(c(1L, 0L), c(n_dx, n_pr))
  # One technology-dependence code (diagnosis or procedure) for 5% of the
  # encounters, in place of one of their rows.
  tech_rows <- sample.int(length(ids), round(0.05 * encounters))
  codes[tech_rows] <- sample(tech_pool, length(tech_rows), replace = TRUE)
  dx[tech_rows] <- as.integer(!pccc$procedure[match(codes[tech_rows], pccc$code)])
  # Diagnoses in decimal form, as claims often hold them.
  decimal <- dx == 1L & nchar(codes) > 3L
  codes[decimal] <- paste0(substr(codes[decimal], 1L, 3L), ".", substring(codes[decimal], 4L))
  order <- order(ids)
  data.table(id = ids[order], code = codes[order], dx = dx[order])
}

pccc_call <- function(x, subconditions = TRUE) function()
  comorbid(x, "pccc_v3.1", id = "id", code = "code", dx = "dx", icd = 10,
           subconditions = subconditions, as_data_frame = TRUE, threads = threads, quiet = TRUE)
charlson_call <- function(dx_rows) {
  force(dx_rows)
  function()
  comorbid_charlson(dx_rows, id = "id", code = "code", icd = 10, as_data_frame = TRUE,
                    threads = threads, quiet = TRUE)
}

# One call in this process (bench/pccc.R --call <name> <data file> <runs>
# <build>): the peak of its first run beyond the input, then the median of
# `runs` runs; prints "seconds peak_mb".
if (child) {
  x <- readRDS(args[3L])
  calls <- list(pccc = pccc_call(x, FALSE), pccc_subconditions = pccc_call(x, TRUE),
                charlson = charlson_call(x[dx == 1L, .(id, code)]))
  report_call_peak_and_seconds(calls[[args[2L]]], as.integer(args[4L]))
  quit(save = "no")
}

# The median elapsed seconds of `runs` calls in this process, and the peak
# resident memory (MB) of the last beyond what was held before it.
timed_runs <- function(f, runs) {
  times <- numeric(runs)
  peak <- NA_real_
  for (i in seq_len(runs)) {
    gc()
    writeLines("5", "/proc/self/clear_refs")
    before <- status_kb("VmRSS")
    times[i] <- system.time(result <- f())[["elapsed"]]
    peak <- (status_kb("VmHWM") - before) / 1024
    rm(result)
  }
  list(seconds = stats::median(times), peak_mb = peak)
}

cat(sprintf("making %s encounters ...\n", format(encounters, big.mark = ",")))
x <- make_data(encounters)
input_mb <- as.numeric(object.size(x)) / 2^20
cat(sprintf("%s rows (%s diagnoses, %s procedures), %.0f MB\n",
            format(nrow(x), big.mark = ","), format(sum(x$dx), big.mark = ","),
            format(sum(!x$dx), big.mark = ","), input_mb))
flags <- pccc_call(x)()
tech <- c(pccc_codes$code, pccc_codes$full_code)[c(pccc_codes$tech_dep, pccc_codes$tech_dep)]
cat(sprintf("encounters with a technology-dependence code: %.1f%%, counted after the gate: %.1f%%\n",
            100 * length(unique(x$id[x$code %in% tech])) / encounters,
            100 * mean(flags$any_tech_dep)))

file <- tempfile(fileext = ".rds")
saveRDS(x, file, compress = FALSE)
baseline <- Sys.getenv("DXCODE_BASELINE_LIB")
builds <- c(this = "this", if (nzchar(baseline)) c(before = "baseline"))
run_child <- function(name, build) call_in_fresh_process(c("--call", name, file, runs, build))
names <- c("pccc", "pccc_subconditions", "charlson")
results <- fresh_process_rounds(names, builds, run_child)
unlink(file)

cat(sprintf("load average: %s\n", paste(readLines("/proc/loadavg"), collapse = " ")))
labels <- c(pccc = "pccc_v3.1, whole", pccc_subconditions = "pccc_v3.1 + subconditions, whole",
            charlson = "comorbid_charlson(), the diagnosis rows")
for (build in names(builds)) {
  r <- results[[build]]
  cat(sprintf("build: %s\n", if (build == "this") "this one" else baseline))
  for (name in names)
    cat(sprintf("  dxcode %-42s %6.3f s  peak beyond input %5.0f MB (%.2f x input %.0f MB)\n",
                labels[[name]], r[[name]][1L], r[[name]][2L], r[[name]][2L] / input_mb, input_mb))
  cat(sprintf("  PCCC / Charlson: %.2f (target 2); with subconditions %.2f (target 2.5)\n",
              r$pccc[1L] / r$charlson[1L], r$pccc_subconditions[1L] / r$charlson[1L]))
}
if (nzchar(baseline))
  cat(sprintf("before / this build: PCCC %.2fx, with subconditions %.2fx\n",
              results$before$pccc[1L] / results$this$pccc[1L],
              results$before$pccc_subconditions[1L] / results$this$pccc_subconditions[1L]))
whole <- list(seconds = results$this$pccc_subconditions[1L])
if (peer_loaded("medicalcoder")) {
  medicalcoder_call <- function() suppressWarnings(medicalcoder::comorbidities(
    x, icd.codes = "code", id.vars = "id", dx.var = "dx", method = "pccc_v3.1",
    icdv = 10L, poa = 1L, subconditions = TRUE))
  peer <- timed_runs(medicalcoder_call, 3L)
  # Their conditions against ours, cell by cell.
  conditions <- as.data.frame(medicalcoder_call()$conditions)
  at <- match(flags$id, conditions$id)
  stopifnot(!anyNA(at))
  shared <- setdiff(intersect(names(conditions), names(flags)), "id")
  differ <- sum(vapply(shared, function(column)
    sum(as.integer(flags[[column]]) != as.integer(conditions[[column]][at])), 0))
  cat(sprintf(paste("medicalcoder pccc_v3.1 + subconditions, whole: %.2f s, peak %.0f MB;",
                    "medicalcoder / dxcode: %.1fx (target >= 15); %s of %s cells differ\n"),
              peer$seconds, peer$peak_mb, peer$seconds / whole$seconds,
              format(differ, big.mark = ","), format(length(shared) * nrow(flags), big.mark = ",")))
} else {
  cat(sprintf("medicalcoder not found in %s: skipped\n", peer_place()))
}
