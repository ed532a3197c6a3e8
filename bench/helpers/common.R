# Helpers shared by the benchmarks: timing, random claims, memory of the
# process, and the figures they print. Each bench file sources this file from
# the repository's top directory (as `make bench` runs them):
#
#   source(file.path("bench", "helpers", "common.R"))

# Calls an entry routine of the native library by its exported name.
dx <- function(routine, ...) .Call(paste0("dxcode_", routine), ..., PACKAGE = "dxcode")

# The path of the bench file that Rscript runs, for the benchmarks that start
# themselves again in a child process.
bench_script <- function() sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))[1L]

# Runs the running bench file again in a child Rscript with `args` and the
# environment `env` (this process's library paths added); returns what it
# printed, and stops when it failed.
run_bench_child <- function(args, env = character()) {
  libs <- paste0("R_LIBS=", shQuote(paste(.libPaths(), collapse = .Platform$path.sep)))
  out <- system2(file.path(R.home("bin"), "Rscript"), c(shQuote(bench_script()), args),
                 env = c(env, libs), stdout = TRUE)
  if (!is.null(attr(out, "status")))
    stop("the bench child failed (", paste(args, collapse = " "), "): ", paste(out, collapse = "\n"))
  out
}

# An earlier build timed beside this one: with DXCODE_BASELINE_LIB naming a
# library that holds it, a bench file starts itself again as
# `Rscript <file> --baseline <data.rds> <library>`, once with the library of
# this build and once with the earlier one, so that both builds are timed
# alike, in a fresh process on the same saved data. Such a child loads the
# build of its library (load_dxcode()), times one run of each contender
# after a first untimed one, and prints the seconds (baseline_child_round()).
is_baseline_child <- function(args) length(args) >= 3L && args[1L] == "--baseline"
load_dxcode <- function(args) {
  lib <- if (is_baseline_child(args)) args[3L]
  suppressPackageStartupMessages(library(dxcode, lib.loc = lib))
}
baseline_child_round <- function(args, contenders) {
  found <- contenders(readRDS(args[2L]))
  # A first run of each loads what the calls read once per session.
  for (f in found) f()
  cat(vapply(found, seconds_of, 0), "\n")
  quit(save = "no")
}

# The median seconds of each of `contenders(data)` (a function giving a named
# list of functions) over `times` rounds: list(this, baseline). Without
# DXCODE_BASELINE_LIB, this build's in this process, interleaved as
# interleaved_seconds() does, and `baseline` NULL; with it, a round of a
# child of each build in turn, the first of each round alternating.
interleaved_with_baseline <- function(data, contenders, times = 5L) {
  earlier <- Sys.getenv("DXCODE_BASELINE_LIB")
  if (!nzchar(earlier)) return(list(this = interleaved_seconds(contenders(data), times), baseline = NULL))
  file <- tempfile(fileext = ".rds")
  saveRDS(data, file, compress = FALSE)
  on.exit(unlink(file))
  libs <- c(this = dirname(find.package("dxcode")), baseline = earlier)
  runs <- list()
  for (i in seq_len(times)) for (build in if (i %% 2L) names(libs) else rev(names(libs))) {
    out <- run_bench_child(c("--baseline", file, libs[[build]]))
    runs[[build]] <- rbind(runs[[build]], as.numeric(strsplit(trimws(tail(out, 1L)), " +")[[1L]]))
  }
  lapply(runs[names(libs)], function(seconds)
    structure(apply(seconds, 2L, stats::median), names = names(contenders(data))))
}

# ---- Timing --------------------------------------------------------------------

# Elapsed seconds of one run of f(), after a garbage collection, so that no
# earlier run's garbage is collected within it.
seconds_of <- function(f) {
  invisible(gc())
  system.time(f())[["elapsed"]]
}

# The value of one evaluation of `expr` and its elapsed seconds, for calls
# too long to repeat.
timed <- function(expr) {
  start <- proc.time()[["elapsed"]]
  value <- force(expr)
  list(value = value, seconds = proc.time()[["elapsed"]] - start)
}

# The median elapsed seconds of `times` runs of f().
median_seconds <- function(f, times = 5L) {
  stats::median(vapply(seq_len(times), function(i) seconds_of(f), 0))
}

# The median seconds of each function of the named list `contenders`, their
# runs interleaved (a b c a b c ...), so that a change of the machine's load
# falls on all of them alike.
interleaved_seconds <- function(contenders, times = 5L) {
  runs <- matrix(NA_real_, times, length(contenders), dimnames = list(NULL, names(contenders)))
  for (i in seq_len(times))
    for (j in seq_along(contenders)) runs[i, j] <- seconds_of(contenders[[j]])
  apply(runs, 2L, stats::median)
}

# ---- Data ----------------------------------------------------------------------

# Random long claims: `visits` visits of rows / visits rows each (ids
# "v0000001", ...), codes drawn from `pool`, rows sorted by visit or shuffled.
random_claims <- function(rows, visits, pool, order = c("sorted", "shuffled"), seed = 1L) {
  order <- match.arg(order)
  set.seed(seed)
  claims <- data.frame(visit_id = rep(sprintf("v%07d", seq_len(visits)), length.out = rows,
                                      each = ceiling(rows / visits)),
                       code = sample(pool, rows, replace = TRUE), stringsAsFactors = FALSE)
  if (order == "shuffled") shuffle_rows(claims) else claims
}

# The same visits of 10 billable ICD-9-CM codes each (`rows` rows, sorted by
# visit) with ids of each kind: integer, whole doubles (as readr gives) and
# fractional doubles; and the Charlson call on them, columns and icd given.
id_kind_claims <- function(rows) {
  billable <- with(dxcodeHierarchy, dxcode[billable])
  set.seed(1)
  visit <- rep(seq_len(rows / 10), each = 10)
  codes <- sample(billable, rows, replace = TRUE)
  list(integer = data.frame(visit_id = visit, code = codes),
       double = data.frame(visit_id = as.double(visit) * 1000, code = codes),
       fractional = data.frame(visit_id = visit / 4, code = codes))
}
charlson_on_claims <- function(x, ...) {
  comorbid(x, "charlson", id = "visit_id", code = "code", icd = 9, short_code = TRUE,
           threads = 2, quiet = TRUE, ...)
}

# The rows of `claims` (a data frame or a list of equal-length columns) in a
# random order.
shuffle_rows <- function(claims) {
  at <- sample(length(claims[[1L]]))
  shuffled <- lapply(claims, `[`, at)
  if (is.data.frame(claims)) as.data.frame(shuffled, stringsAsFactors = FALSE) else shuffled
}

# Random wide claims: `n_claims` claims ("c0000001", ...) of 1 to `width`
# codes drawn from `pool`, most claims with few, in columns dx1 ... dx<width>
# with NA after a claim's last code.
random_wide_claims <- function(n_claims, width, pool, seed = 2L) {
  set.seed(seed)
  sizes <- sample.int(width, n_claims, replace = TRUE, prob = 1 / seq_len(width))
  wide <- data.frame(claim_id = sprintf("c%07d", seq_len(n_claims)))
  for (j in seq_len(width))
    wide[[paste0("dx", j)]] <- ifelse(sizes >= j, sample(pool, n_claims, replace = TRUE), NA_character_)
  wide
}

# The codes of wide claims in long form: one row per code, sorted by claim.
wide_to_long_claims <- function(wide) {
  cells <- as.matrix(wide[-1L])
  keep <- t(!is.na(cells))
  data.frame(claim_id = rep(wide[[1L]], each = ncol(cells))[keep], code = t(cells)[keep])
}

# ---- Memory --------------------------------------------------------------------

# A field of /proc/self/status in kB ("VmRSS", "VmHWM", ...), Linux only.
status_kb <- function(field) {
  line <- grep(paste0("^", field, ":"), readLines("/proc/self/status"), value = TRUE)
  as.numeric(sub("[^0-9]*([0-9]+).*", "\\1", line))
}

# The peak resident size of this process so far, in MB.
peak_mb <- function() status_kb("VmHWM") / 1024

# Restarts the peak resident size (Linux), so that VmHWM afterwards is the
# peak from here; FALSE where the kernel does not offer it.
reset_peak <- function() {
  invisible(tryCatch({ writeLines("5", "/proc/self/clear_refs"); TRUE }, error = function(e) FALSE))
}

# One call in a child process of a bench file: the peak resident memory (MB)
# of its first run beyond what the process held before it, then the median
# seconds of `runs` more; prints "seconds peak_mb" for
# call_in_fresh_process() to read.
report_call_peak_and_seconds <- function(call, runs) {
  invisible(gc())
  reset_peak()
  before <- status_kb("VmHWM")
  result <- call()
  peak <- (status_kb("VmHWM") - before) / 1024
  rm(result)
  cat(median_seconds(call, runs), peak, "\n")
}

# c(seconds, peak MB) of the call that the running bench file makes in a
# child started with `args` (report_call_peak_and_seconds()), in a fresh
# process whose glibc returns large blocks at once, so that no heap kept
# from an earlier call hides the peak.
call_in_fresh_process <- function(args, env = character()) {
  out <- run_bench_child(args, c(env, "MALLOC_MMAP_THRESHOLD_=65536", "MALLOC_TRIM_THRESHOLD_=0"))
  as.numeric(strsplit(trimws(tail(out, 1L)), " +")[[1L]])
}

# c(seconds, peak MB) per build and call: run(call, build) for each call of
# `calls` and each of `builds` (named), `rounds` times interleaved (call by
# call, build by build), so that a change of the machine's load falls on
# all of them alike; each the median of its rounds.
fresh_process_rounds <- function(calls, builds, run, rounds = 3L) {
  runs <- list()
  for (round in seq_len(rounds)) for (call in calls) for (build in names(builds))
    runs[[build]][[call]] <- rbind(runs[[build]][[call]], run(call, builds[[build]]))
  lapply(runs, function(by_call) lapply(by_call, function(m) apply(m, 2L, stats::median)))
}

# ---- Figures -------------------------------------------------------------------

# The cores this process may run on (Linux; "all" elsewhere), of how many, and
# the machine's load average: the header of a timing on a shared machine.
cores_and_load <- function() {
  status <- tryCatch(readLines("/proc/self/status"), error = function(e) character())
  allowed <- sub("^Cpus_allowed_list:\\s*", "", grep("^Cpus_allowed_list", status, value = TRUE))
  sprintf("cores %s of %d; load average %s", if (length(allowed)) allowed else "all",
          parallel::detectCores(), trimws(sub(".*load average:", "", system("uptime", intern = TRUE))))
}

# A count with thousands marks.
big <- function(x) format(x, big.mark = ",", scientific = FALSE, trim = TRUE)

# How many times `slower` (seconds) takes `faster`, as "12.3x".
ratio_text <- function(slower, faster) sprintf("%.1fx", slower / faster)

# One line of dxcode against plain R doing the same work on `n` `unit`:
# both times, dxcode's rate and how many times faster it is.
report_vs_plain <- function(what, n, native, plain, unit = "codes") {
  cat(sprintf("%-40s dxcode %7.4f s %10.0f %s/s   plain R %7.4f s   ratio %5.1fx\n",
              what, native, n / native, unit, plain, plain / native))
}

# One line of a figure: what, its seconds, its rate of `n` `unit` per second,
# and its ratio to `baseline` seconds when given.
report_figure <- function(what, seconds, n, unit = "rows", baseline = NULL, against = "") {
  ratio <- if (is.null(baseline)) "" else sprintf("   %s %s", ratio_text(baseline, seconds), against)
  cat(sprintf("%-52s %8.3f s  %8.2f M %s/s%s\n", what, seconds, n / seconds / 1e6, unit, ratio))
}

# ---- Earlier builds ------------------------------------------------------------

# The libraries of earlier builds of dxcode to time against: those that
# DXCODE_BASELINE_LIB names, separated by ":" (none when unset).
baseline_libs <- function() {
  libs <- strsplit(Sys.getenv("DXCODE_BASELINE_LIB"), .Platform$path.sep, fixed = TRUE)[[1L]]
  libs[nzchar(libs)]
}

# In a child that against_baselines() starts (arguments `--baseline-call
# NAME FILE LIB`): loads dxcode from LIB, makes the calls of `calls` (a
# function of the data saved in FILE that gives named functions of no
# argument) and prints the median seconds of three runs of the call NAME,
# after one run that warms it up; then quits. Elsewhere does nothing. A
# bench file calls it before it loads dxcode itself.
baseline_child <- function(calls) {
  args <- commandArgs(trailingOnly = TRUE)
  if (length(args) < 4L || args[1L] != "--baseline-call") return(invisible())
  suppressPackageStartupMessages(library(dxcode, lib.loc = args[4L]))
  f <- calls(readRDS(args[3L]))[[args[2L]]]
  invisible(f())
  cat(median_seconds(f, 3L), "\n")
  quit(save = "no")
}

# The calls `calls(data)` (see baseline_child()) timed with this build and
# with each earlier build of baseline_libs(), each build in child processes
# alike (this build's from the library this process loaded it from), in
# turns: each round runs every call with every build. A data frame of
# the call, this build's median seconds, and for each earlier build its
# median and the ratio of this build's to it; NULL without earlier builds.
against_baselines <- function(calls, data, times = 5L) {
  libs <- baseline_libs()
  if (!length(libs)) return(NULL)
  file <- tempfile(fileext = ".rds")
  saveRDS(data, file, compress = FALSE)
  on.exit(unlink(file))
  builds <- c(dirname(find.package("dxcode")), libs)
  names <- names(calls(data))
  runs <- array(NA_real_, c(times, length(names), length(builds)))
  for (i in seq_len(times)) for (j in seq_along(names)) for (k in seq_along(builds))
    runs[i, j, k] <- as.numeric(tail(run_bench_child(
      shQuote(c("--baseline-call", names[j], file, builds[k]))), 1L))
  medians <- apply(runs, c(2L, 3L), stats::median)
  out <- data.frame(call = names, this = medians[, 1L])
  for (k in seq_along(libs)) {
    out[[libs[k]]] <- medians[, k + 1L]
    out[[paste("ratio to", libs[k])]] <- medians[, 1L] / medians[, k + 1L]
  }
  out
}

# Prints the table of against_baselines() under the title `what`.
report_against_baselines <- function(table, what) {
  if (is.null(table)) return(invisible())
  cat(sprintf("\n%s: this build against earlier builds (each in child processes, medians of runs in turns, seconds)\n", what))
  libs <- baseline_libs()
  for (r in seq_len(nrow(table))) {
    against <- vapply(libs, function(lib) sprintf("%s %.3f s, ratio %.3f", lib, table[[lib]][r],
                                                  table[[paste("ratio to", lib)]][r]), "")
    cat(sprintf("  %-38s this %.3f s; %s\n", table$call[r], table$this[r],
                paste(against, collapse = "; ")))
  }
}

# A number from the environment variable `name`, `default` when unset.
env_number <- function(name, default) as.numeric(Sys.getenv(name, default))

# Ends the bench with a line saying so when a package of `packages` is not
# installed; `how` says where to get it.
need_bench_packages <- function(packages, how = "") {
  for (pkg in packages)
    if (!requireNamespace(pkg, quietly = TRUE)) {
      cat("skipped: this bench needs the package", pkg, how, "\n")
      quit(save = "no")
    }
}
