# comorbid() with a composite identifier, id = c("patient", "admitted") (an
# integer and a Date), against one integer id on the same visits: 10M rows,
# 1M visits of 10 billable ICD-9-CM codes, Charlson, columns and icd given,
# data frame output, 2 threads, median of 5 interleaved runs, seconds. Rows come
# sorted by patient and admission, grouped by visit in random order, and
# shuffled. "R key" is the plain-R key that composite ids had before
# (unique() and match() per part, then per combination), followed by the
# call on that integer key. Pin the run to two cores:
#
#   taskset -c 2,3 Rscript bench/composite_ids.R [rows]      (default 10000000)
#
# With DXCODE_BASELINE_LIB naming a library that holds an earlier build of
# dxcode, that build's composite call is timed on the same claims in a child
# process.

args <- commandArgs(trailingOnly = TRUE)
in_baseline_child <- length(args) >= 2L && args[1] == "--baseline"
suppressPackageStartupMessages(
  if (in_baseline_child) library(dxcode, lib.loc = Sys.getenv("DXCODE_BASELINE_LIB")) else library(dxcode))
source(file.path("bench", "helpers", "common.R"))
call <- function(x, id) comorbid(x, "charlson", id = id, code = "code", icd = 9, short_code = TRUE,
                                 threads = 2, quiet = TRUE)
# The earlier build's composite call on the orders of the parent's claims.
if (in_baseline_child) {
  cases <- readRDS(args[2])
  for (order in names(cases))
    cat(order, median_seconds(function() call(cases[[order]], c("patient", "admitted"))), "\n")
  quit(save = "no")
}
rows <- if (length(args)) as.numeric(args[1]) else 1e7

billable <- with(dxcodeHierarchy, dxcode[billable])
set.seed(1)
visits <- rows / 10
# Each patient has about five admissions on distinct days.
patient <- rep(seq_len(visits / 5), each = 5)
admitted <- as.Date("2015-01-01") + unlist(lapply(seq_len(visits / 5), function(p) sort(sample(3000L, 5L))))
visit <- rep(seq_len(visits), each = 10)
claims <- data.frame(visit_id = visit, patient = patient[visit], admitted = admitted[visit],
                     code = sample(billable, rows, replace = TRUE))
orders <- list(sorted = seq_len(rows),
               grouped = unlist(split(seq_len(rows), visit)[sample(visits)], use.names = FALSE),
               shuffled = sample(rows))

r_key <- function(parts) {
  key <- rep.int(1L, length(parts[[1L]]))
  for (part in parts) {
    values <- unclass(part)
    codes <- match(values, unique(values))
    key <- match((key - 1) * max(c(codes, 0L)) + codes, unique((key - 1) * max(c(codes, 0L)) + codes))
  }
  key
}
cat(sprintf("%s rows, %s visits, data frame output, 2 threads, median of 5 interleaved runs\n",
            big(rows), big(visits)))
cat(cores_and_load(), "\n")
cases <- lapply(orders, function(at) claims[at, ])
baseline <- NULL
if (nzchar(Sys.getenv("DXCODE_BASELINE_LIB"))) {
  file <- tempfile(fileext = ".rds")
  saveRDS(cases, file)
  out <- strsplit(trimws(run_bench_child(c("--baseline", file))), " +")
  baseline <- setNames(vapply(out, function(f) as.numeric(f[2]), 0), vapply(out, `[`, "", 1))
}
for (order in names(orders)) {
  x <- cases[[order]]
  medians <- interleaved_seconds(list(
    integer = function() call(x, "visit_id"),
    composite = function() call(x, c("patient", "admitted")),
    r_key = function() call(data.frame(key = r_key(list(x$patient, x$admitted)), code = x$code), "key")))
  stopifnot(identical(call(x, c("patient", "admitted"))[-(1:2)], call(x, "visit_id")[-1L]))
  cat(sprintf("%-8s integer id %6.3f s   composite %6.3f s  %5.2fx integer (target <= 1.3x)   R key %6.3f s  %5.2fx\n",
              order, medians[["integer"]], medians[["composite"]], medians[["composite"]] / medians[["integer"]],
              medians[["r_key"]], medians[["r_key"]] / medians[["integer"]]))
  if (!is.null(baseline))
    cat(sprintf("%-8s earlier build's composite %6.3f s  %5.2fx integer (median of 5, its own process)\n",
                order, baseline[[order]], baseline[[order]] / medians[["integer"]]))
}
