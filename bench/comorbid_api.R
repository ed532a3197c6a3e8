# What users time: the whole comorbid() pipeline (column checks, normalising
# and numbering the codes, expanding the map, the engine) against the engine
# alone on the same numbered input. Character short codes of example_visits(),
# about 10 per visit, 30 comorbidities of 1 to 40 categories each. Each thread
# count runs in its own Rscript process so that OMP_NUM_THREADS sets it.
#
#   Rscript bench/comorbid_api.R [rows ...]      (default 1000000 10000000)

best_of <- function(times, f) min(vapply(seq_len(times), function(i) system.time(f())[["elapsed"]], 0))

run_child <- function(rows) {
  suppressPackageStartupMessages(library(dxcode))
  set.seed(1)
  visits <- example_visits(rows / 10, 10)
  map <- lapply(1:30, function(i) sprintf("%03d", sample.int(999L, sample.int(40L, 1L))))
  names(map) <- sprintf("c%02d", 1:30)
  times <- if (rows >= 5e6) 3 else 5
  pipeline <- best_of(times, function() comorbid(visits, map))
  numbered <- dxcode:::numbered_visits(visits, map, NULL, NULL, TRUE, TRUE)
  engine <- best_of(times, function()
    .Call("dxcode_dxcodeComorbidShortCpp", numbered$visits, numbered$map, "visit", "code",
          1L, 256L, 1L, FALSE, PACKAGE = "dxcode"))
  numbering <- best_of(times, function() dxcode:::numbered_visits(visits, map, NULL, NULL, TRUE, TRUE))
  cat(sprintf("%d %d %d %.4f %.4f %.4f\n", nrow(visits), omp_info()$max_threads,
              length(unique(visits$code)), pipeline, engine, numbering))
}

args <- commandArgs(trailingOnly = TRUE)
if (length(args) == 2L && args[1] == "--child") {
  run_child(as.numeric(args[2]))
  quit(save = "no")
}

rows <- if (length(args)) as.numeric(args) else c(1e6, 1e7)
script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
rscript <- file.path(R.home("bin"), "Rscript")
cores <- parallel::detectCores()
cat("comorbid() pipeline against the engine alone (best of several runs, seconds)\n")
cat(sprintf("%10s %7s %8s %9s %9s %9s %8s %12s\n", "rows", "threads", "distinct", "comorbid",
            "engine", "numbering", "R share", "rows/s"))
for (n in rows) for (threads in unique(c(1L, cores))) {
  out <- system2(rscript, c(script, "--child", format(n, scientific = FALSE)), stdout = TRUE,
                 env = sprintf("OMP_NUM_THREADS=%d", threads))
  f <- as.numeric(strsplit(tail(out, 1), " ")[[1]])
  cat(sprintf("%10d %7d %8d %9.3f %9.3f %9.3f %7.0f%% %12.3g\n", f[1], f[2], f[3], f[4], f[5],
              f[6], 100 * (f[4] - f[5]) / f[4], f[1] / f[4]))
}
cat("R share: the part of the comorbid() time spent outside the engine.\n")
