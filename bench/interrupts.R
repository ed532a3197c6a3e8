# How fast long calls stop on a real user interrupt: each job runs in a child R
# process (two threads) inside tryCatch(interrupt =); SIGINT arrives after
# 0.5, 1, 2 and 4 seconds. Prints the seconds from the signal to the end of
# the caller's handler, and the job's uninterrupted seconds (the baseline,
# measured in the same run). Needs about 2 GB of memory.
source("tests/testthat/helper-child.R")

long_visits <- function(n) sprintf("
  n <- %.0f
  visits <- list(visit_id = rep(seq_len(n / 10), each = 10),
                 code = structure(rep_len(1:5, n), class = 'factor',
                                  levels = c('25000', '4011', '4280', 'V1001', '0389')))
  engine_input <- list(visit = as.character(visits$visit_id), code = unclass(visits$code))
  map <- list(a = 1:2, b = 3L, c = 5L)", n)

jobs <- list(
  "random_short_codes(3e7)" = list(setup = "set.seed(1)", job = "random_short_codes(3e7)"),
  "comorbid(), 50M rows" = list(setup = long_visits(5e7), job = "comorbid(visits, 'charlson')"),
  "long_to_wide(), 40M rows" = list(setup = long_visits(4e7), job = "long_to_wide(visits)"),
  "comorbidity routine, 50M rows" = list(
    setup = long_visits(5e7),
    job = ".Call('dxcode_dxcodeComorbidShortCpp', engine_input, map, 'visit', 'code', 1L, 256L, 1L, TRUE, PACKAGE = 'dxcode')"))
delays <- c(0.5, 1, 2, 4)
env <- "OMP_NUM_THREADS=2"

cat(sprintf("%-32s %13s %s\n", "call", "uninterrupted",
            paste(sprintf("SIGINT@%.1fs", delays), collapse = " ")))
for (name in names(jobs)) {
  job <- jobs[[name]]
  # Uninterrupted: the signal comes long after the job would end.
  whole <- interrupt_child(job$setup, job$job, delay = 120, timeout = 300, env = env)
  reactions <- vapply(delays, function(d) {
    got <- interrupt_child(job$setup, job$job, delay = d, timeout = 120, env = env)
    if (got$outcome == "interrupted") got$reaction else NA_real_
  }, 0)
  cat(sprintf("%-32s %12.2fs %s\n", name, whole$seconds,
              paste(sprintf("%9.3fs", reactions), collapse = " ")))
}
cat("reaction: seconds from SIGINT to the end of the caller's interrupt handler (NA: not interrupted)\n")
