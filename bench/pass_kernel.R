# The pass of comorbid() (dxcode:::comorbid_pass) against the least work such
# a pass can do (bench/pass_kernel.cpp: each code's string address looked up
# in an address -> mask table built beforehand, ORed into its visit's slot,
# the slots written out as the logical matrix), on 10M rows, 1M visits of 10
# billable codes, Charlson, rows sorted by visit and shuffled, ICD-9-CM and
# ICD-10-CM; 1, 2 and 8 threads; medians of 5 runs, seconds. The kernel only
# runs on sorted rows (it opens a visit where the id changes).
#
# With DXCODE_BASELINE_LIB naming a library that holds an earlier build of
# dxcode, that build's pass is timed on the same data in a child process.
#
# Run it on 8 cores of its own (taskset -c ...), and with
# DXCODE_BASELINE_LIB=/path/to/library for the earlier build's times.
#
#   Rscript bench/pass_kernel.R [rows]      (default 10000000)

args <- commandArgs(trailingOnly = TRUE)
runs <- 5L
median_time <- function(f, times = runs)
  median(vapply(seq_len(times), function(i) system.time(f())[["elapsed"]], 0))
thread_counts <- c(1L, 2L, 8L)

if (length(args) >= 2L && args[1] == "--baseline") {
  suppressPackageStartupMessages(library(dxcode, lib.loc = Sys.getenv("DXCODE_BASELINE_LIB")))
  cases <- readRDS(args[2])
  for (name in names(cases)) {
    case <- cases[[name]]
    times <- vapply(thread_counts, function(t) median_time(function()
      dxcode:::comorbid_pass(case$ids, list(case$codes), case$classify, threads = t)), 0)
    cat(name, times, "\n")
  }
  quit(save = "no")
}

suppressPackageStartupMessages(library(dxcode))
source(file.path("bench", "helpers", "common.R"))
rows <- if (length(args)) as.numeric(args[1]) else 1e7
Sys.setenv(PKG_CXXFLAGS = "-fopenmp", PKG_LIBS = "-fopenmp")
Rcpp::sourceCpp(file.path("bench", "pass_kernel.cpp"))

# classify() of the distinct codes: the shipped Charlson map's roots expanded
# to the short codes they stand for, in plain R.
classifier <- function(icd) {
  map <- if (icd == 9) charlson_map else charlson_icd10_map
  codes <- lapply(map, function(roots) if (icd == 9) children(roots) else roots)
  short <- if (icd == 9) dxcode:::icd9_short_form else dxcode:::icd10_short_form
  function(distinct, counts) {
    s <- short(distinct)
    if (icd == 9) vapply(codes, function(m) s %in% m, logical(length(s)))
    else {
      # ICD-10 roots stand for the codes they begin: prefixes of 3 to 7 characters.
      prefixes <- lapply(3:7, function(k) substr(s, 1L, k))
      vapply(codes, function(m) Reduce(`|`, lapply(prefixes, `%in%`, m)), logical(length(s)))
    }
  }
}

billable <- list(`9` = with(dxcodeHierarchy, dxcode[billable]),
                 `10` = with(icd10cm_codes, code[!is.na(billable_last_year) & billable_last_year == 2027]))
cases <- list()
for (icd in c("9", "10")) {
  set.seed(1)
  ids <- rep(sprintf("v%07d", seq_len(rows / 10)), each = 10)
  codes <- sample(billable[[icd]], rows, replace = TRUE)
  classify <- classifier(as.integer(icd))
  cases[[sprintf("icd%s-sorted", icd)]] <- list(ids = ids, codes = codes, classify = classify)
  order <- sample(rows)
  cases[[sprintf("icd%s-shuffled", icd)]] <- list(ids = ids[order], codes = codes[order],
                                                  classify = classify)
}

cat(sprintf("pass against the kernel: %s rows, %d distinct ICD-9-CM and %d ICD-10-CM codes, median of %d, seconds\n",
            format(rows, big.mark = ","), length(billable$`9`), length(billable$`10`), runs))
cat(cores_and_load(), "\n\n")
baseline <- NULL
if (nzchar(Sys.getenv("DXCODE_BASELINE_LIB"))) {
  file <- tempfile(fileext = ".rds")
  saveRDS(cases, file)
  script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  out <- system2(file.path(R.home("bin"), "Rscript"), c(script, "--baseline", file), stdout = TRUE)
  baseline <- lapply(strsplit(out, " "), function(f) as.numeric(f[-1]))
  names(baseline) <- vapply(strsplit(out, " "), `[`, "", 1)
}
cat(sprintf("%-14s %-8s %9s %9s %9s %11s\n", "case", "", "1 thread", "2 threads", "8 threads",
            "1 thr/8 thr"))
for (name in names(cases)) {
  case <- cases[[name]]
  pass_times <- vapply(thread_counts, function(t) median_time(function()
    dxcode:::comorbid_pass(case$ids, list(case$codes), case$classify, threads = t)), 0)
  rows_out <- list(pass = pass_times)
  if (!is.null(baseline)) rows_out$baseline <- baseline[[name]]
  if (grepl("sorted", name)) {
    distinct <- unique(case$codes)
    flags <- case$classify(distinct, integer(length(distinct)))
    kernel_table(distinct, flags)
    got <- kernel_pass(case$ids, case$codes, ncol(flags), 2L)
    stopifnot(identical(unname(got),
                        unname(dxcode:::comorbid_pass(case$ids, list(case$codes), case$classify)$flags)))
    rows_out$kernel <- vapply(thread_counts, function(t) median_time(function()
      kernel_pass(case$ids, case$codes, ncol(flags), t)), 0)
  }
  for (what in names(rows_out)) {
    t <- rows_out[[what]]
    cat(sprintf("%-14s %-8s %9.3f %9.3f %9.3f %10.2fx\n", name, what, t[1], t[2], t[3], t[1] / t[3]))
  }
  distinct <- unique(case$codes)
  classify_time <- median_time(function() case$classify(distinct, integer(length(distinct))))
  cat(sprintf("%-14s %-8s %9.3f   (classify() of the %d distinct codes in R, within the pass's times)\n",
              name, "classify", classify_time, length(distinct)))
  if (!is.null(rows_out$kernel)) {
    cat(sprintf("%-14s %-8s %9.2fx %8.2fx %8.2fx   (pass / kernel; target <= 1.5x)\n", name, "ratio",
                pass_times[1] / rows_out$kernel[1], pass_times[2] / rows_out$kernel[2],
                pass_times[3] / rows_out$kernel[3]))
    # The kernel is given its table: the pass's classify() call, plain R on
    # one thread, is work the kernel never does.
    native <- pmax(pass_times - classify_time, 0)
    cat(sprintf("%-14s %-8s %9.2fx %8.2fx %8.2fx   (pass less its classify() / kernel)\n", name, "native",
                native[1] / rows_out$kernel[1], native[2] / rows_out$kernel[2],
                native[3] / rows_out$kernel[3]))
  }
}
