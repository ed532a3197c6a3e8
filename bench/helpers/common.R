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
