# Throughput of dxcode_dxcodeComorbidShortCpp on realistic visit data: about 10
# integer codes per visit in adjacent rows, a few thousand distinct codes, 30
# comorbidities of 5 to 500 codes. Each measurement runs in its own Rscript
# process so that OMP_NUM_THREADS sets its thread count. Prints rows per second,
# the split of the time between the phases of the call, the peak memory of the
# call, and the ratio to a plain-R computation of the same flags.
#
#   Rscript bench/comorbid.R [rows ...]      (default 200000 2000000 10000000)

source(file.path("bench", "helpers", "common.R"))
distinct_codes <- 4000L

make_data <- function(rows) {
  set.seed(rows %% 100000L + 1L)
  per_visit <- sample(5:15, ceiling(rows / 10 * 1.2), replace = TRUE)
  per_visit <- per_visit[seq_len(which.max(cumsum(per_visit) >= rows))]
  visit <- rep(sprintf("P%09d", sample.int(1e9, length(per_visit))), per_visit)[seq_len(rows)]
  # A few codes are common, most are rare.
  popularity <- 1 / seq_len(distinct_codes)^0.8
  code <- sample.int(distinct_codes, rows, replace = TRUE, prob = popularity)
  sizes <- round(exp(runif(30, log(5), log(500))))
  map <- lapply(sizes, function(n) sort(sample.int(distinct_codes, n)))
  names(map) <- sprintf("comorbidity%02d", seq_along(map))
  list(visits = data.frame(visit = visit, code = code, stringsAsFactors = FALSE), map = map)
}

# The strong plain-R way: number the visits once, then one tabulate per comorbidity.
plain_r <- function(visit, code, map) {
  ids <- unique(visit)
  g <- match(visit, ids)
  flags <- vapply(map, function(m) tabulate(g[code %in% m], nbins = length(ids)) > 0,
                  logical(length(ids)))
  dimnames(flags) <- list(ids, names(map))
  flags
}

call_once <- function(data) {
  timing_file <- tempfile()
  timing <- file(timing_file, open = "wt")
  sink(timing, type = "message")
  gc()
  reset_peak()
  rss_before <- status_kb("VmRSS")
  elapsed <- system.time(result <- .Call("dxcode_dxcodeComorbidShortCpp", data$visits, data$map,
                                         "visit", "code", 1L, 256L, 1L, TRUE,
                                         PACKAGE = "dxcode"))[["elapsed"]]
  peak_mb <- (status_kb("VmHWM") - rss_before) / 1024
  sink(type = "message")
  close(timing)
  line <- grep("^dxcode timing:", readLines(timing_file), value = TRUE)
  fields <- strsplit(sub("^dxcode timing: ", "", line), " ")[[1]]
  phases <- setNames(as.numeric(fields[c(FALSE, TRUE)]), fields[c(TRUE, FALSE)])
  list(result = result, elapsed = elapsed, peak_mb = peak_mb, phases = phases)
}

run_child <- function(rows, with_baseline) {
  suppressPackageStartupMessages(library(dxcode))
  Sys.setenv(DXCODE_TIMING = "1")
  data <- make_data(rows)
  input_mb <- (object.size(data$visits$visit) + object.size(data$visits$code)) / 2^20
  runs <- lapply(seq_len(if (rows >= 5e6) 3 else 7), function(i) call_once(data))
  best <- runs[[which.min(vapply(runs, `[[`, 0, "elapsed"))]]
  # Each phase at its fastest over the runs: steadier on a busy machine.
  best$phases <- apply(do.call(rbind, lapply(runs, `[[`, "phases")), 2, min)
  # What R itself costs at this size: a full collection with the data loaded,
  # and t() of a logical matrix of the call's result shape.
  by_visit <- t(best$result)
  gc()
  t_alone <- system.time(t(by_visit))[["elapsed"]]
  gc_alone <- system.time(gc())[["elapsed"]]
  out <- c(rows = rows, threads = .Call("dxcode_getOmpMaxThreads", PACKAGE = "dxcode"),
           visit_count = nrow(best$result), elapsed = best$elapsed, best$phases,
           t_alone = t_alone, gc_alone = gc_alone,
           peak_mb = max(vapply(runs, `[[`, 0, "peak_mb")), input_mb = as.numeric(input_mb))
  if (with_baseline) {
    baseline <- system.time(flags <- plain_r(data$visits$visit, data$visits$code, data$map))
    stopifnot(identical(flags, best$result))
    out <- c(out, baseline = baseline[["elapsed"]])
  }
  cat(paste0("RESULT ", names(out), "=", format(out, digits = 10), collapse = "\n"), "\n")
}

measure <- function(rows, threads, with_baseline) {
  out <- run_bench_child(c("--child", format(rows, scientific = FALSE), with_baseline),
                         env = sprintf("OMP_NUM_THREADS=%d", threads))
  fields <- sub("^RESULT ", "", grep("^RESULT ", out, value = TRUE))
  if (!length(fields)) stop("benchmark child failed for ", rows, " rows, ", threads, " threads")
  setNames(as.numeric(sub(".*=", "", fields)), sub("=.*", "", fields))
}

main <- function(sizes) {
  cores <- parallel::detectCores()
  thread_counts <- unique(c(1L, 2L, cores))
  rows <- list()
  for (size in sizes) {
    for (threads in thread_counts) {
      m <- measure(size, threads, with_baseline = threads == 1L)
      if (threads == 1L) baseline <- m[["baseline"]]
      m[["baseline"]] <- baseline
      rows[[length(rows) + 1L]] <- m
    }
  }
  tab <- as.data.frame(do.call(rbind, rows))
  cat(sprintf(paste("dxcode comorbidity benchmark: %d cores, aggregate = TRUE, chunkSize 256,",
                    "30 comorbidities, %d distinct codes, ~10 codes per visit\n"),
              cores, distinct_codes))
  cat("seconds: the fastest call of the runs (phases: each at its fastest);",
      "plain R: match() + tabulate() per comorbidity, 1 thread\n\n")
  print(data.frame(rows = big(tab$rows), threads = tab$threads, visits = big(tab$visit_count),
                   seconds = round(tab$elapsed, 3),
                   Mrows_per_s = round(tab$rows / tab$elapsed / 1e6, 1),
                   plain_R = round(tab$baseline, 2), x_plain_R = round(tab$baseline / tab$elapsed, 1),
                   peak_MB = round(tab$peak_mb), input_MB = round(tab$input_mb),
                   peak_x_input = round(tab$peak_mb / tab$input_mb, 2),
                   peak_x_vectors = round(tab$peak_mb / (tab$rows * 12 / 2^20), 2)),
        row.names = FALSE)
  cat("input_MB: object.size() of both columns, strings included; peak_x_vectors: peak over",
      "the 12 bytes per row of the two columns' vectors alone\n")
  own <- tab$visits + tab$map + tab$lookup + tab$release + tab$allocation + tab$matrix
  cat("\nthe phases before R's t (the call's own work, R's allocation of the matrix included):\n")
  print(data.frame(rows = big(tab$rows), threads = tab$threads, seconds = round(own, 3),
                   Mrows_per_s = round(tab$rows / own / 1e6, 1),
                   t_share = sprintf("%.0f%%", 100 * tab$transpose / (own + tab$transpose))),
        row.names = FALSE)
  cat("\nphases (seconds): visit table, map, lookup (of which the parallel region),",
      "freeing the visit table,\nR allocation of the matrix (with any garbage collection),",
      "filling it, R's t; then R alone: t() and gc() at this size\n\n")
  print(data.frame(rows = big(tab$rows), threads = tab$threads, visits = tab$visits,
                   map = tab$map, lookup = tab$lookup, region = tab$region, free = tab$release,
                   r_alloc = tab$allocation, fill = tab$matrix, t = tab$transpose,
                   t_alone = tab$t_alone, gc_alone = tab$gc_alone), row.names = FALSE, digits = 3)
  cat("\nspeed-up from 1 to 2 threads, lookup phase and parallel region alone:\n")
  for (size in sizes) {
    one <- tab[tab$rows == size & tab$threads == 1, ]
    two <- tab[tab$rows == size & tab$threads == 2, ]
    cat(sprintf("  %12s rows: lookup %.2f (%.4f s -> %.4f s), region %.2f (%.4f s -> %.4f s)\n",
                big(size), one$lookup / two$lookup, one$lookup, two$lookup,
                one$region / two$region, one$region, two$region))
  }
  cat("\nshare of the phases at 2 threads:\n")
  for (size in sizes) {
    two <- tab[tab$rows == size & tab$threads == 2, ]
    shares <- 100 * c(visits = two$visits, lookup = two$lookup, free = two$release,
                      r_alloc = two$allocation, fill = two$matrix, t = two$transpose) /
      (two$visits + two$map + two$lookup + two$release + two$allocation + two$matrix + two$transpose)
    cat(sprintf("  %12s rows: %s\n", big(size),
                paste(sprintf("%s %.0f%%", names(shares), shares), collapse = ", ")))
  }
}

args <- commandArgs(trailingOnly = TRUE)
if (length(args) && args[1] == "--child") {
  run_child(as.numeric(args[2]), as.logical(args[3]))
} else {
  main(if (length(args)) as.numeric(args) else c(2e5, 2e6, 1e7))
}
