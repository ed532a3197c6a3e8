# comorbid() with double identifiers against integer ones, matrix output (the
# row names are the ids' texts): 10M rows, 1M visits of 10 billable ICD-9-CM
# codes, Charlson, columns and icd given, 2 threads, median of 5 interleaved
# runs, seconds. Whole doubles are what readr and data.frame(id = c(10, 11))
# give; fractional ones are timed too.
#
#   Rscript bench/double_ids.R [rows]      (default 10000000)

suppressPackageStartupMessages(library(dxcode))
source(file.path("bench", "helpers", "common.R"))
args <- commandArgs(trailingOnly = TRUE)
rows <- if (length(args)) as.numeric(args[1]) else 1e7
frames <- id_kind_claims(rows)
call <- function(x) charlson_on_claims(x, as_data_frame = FALSE)
times <- matrix(NA_real_, 5, length(frames), dimnames = list(NULL, names(frames)))
for (i in 1:5) for (name in names(frames)) {
  invisible(gc())
  times[i, name] <- system.time(call(frames[[name]]))[["elapsed"]]
}
med <- apply(times, 2, median)
cat(sprintf("%s rows, matrix output, 2 threads, median of 5 interleaved runs\n",
            format(rows, big.mark = ",")))
for (name in names(med))
  cat(sprintf("%-10s ids %7.3f s  %5.2fx integer ids%s\n", name, med[[name]],
              med[[name]] / med[["integer"]], if (name == "double") "  (target <= 1.1x)" else ""))
