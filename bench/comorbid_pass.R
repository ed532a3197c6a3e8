# The one native pass of comorbid() (dxcode:::comorbid_pass) on claims-sized
# data, against the references a user would otherwise write, side by side in
# one run (median of 5 runs unless said):
#
# - 10M rows, 1M visits of 10 codes drawn from the billable ICD-9-CM list,
#   Charlson, aggregate = TRUE, rows sorted by visit and shuffled; 1, 2 and
#   min(8, cores) threads; a keyed data.table join (setDTthreads(2)); the peer
#   package `comorbidity` when it is installed, in the library that
#   DXCODE_PEER_LIB names or R's own (one run: it is slow);
# - 2M rows, 200k visits, 30 comorbidities against match() plus one
#   tabulate() per comorbidity;
# - wide input, 400,000 claims x 25 code columns, codes per second;
# - peak memory of the call beyond its input columns, in a child process.
#
# classify() is built in plain R from the shipped map: the children of its
# roots, and icd9_short_form() of the distinct codes.
#
#   Rscript bench/comorbid_pass.R [rows]      (default 10000000)

suppressPackageStartupMessages({
  library(dxcode)
  library(data.table)
})
source(file.path("bench", "helpers", "common.R"))
source(file.path("bench", "helpers", "peers.R"))
pass <- dxcode:::comorbid_pass
runs <- 5L
args <- commandArgs(trailingOnly = TRUE)
median_time <- function(f, times = runs) median_seconds(f, times)

# The map's roots as the full sets of short codes they stand for.
expanded <- function(map) lapply(map, function(roots) children(roots))

classifier <- function(map_codes) {
  force(map_codes)
  function(distinct, counts) {
    short <- dxcode:::icd9_short_form(distinct)
    vapply(map_codes, function(m) short %in% m, logical(length(short)))
  }
}

billable <- with(dxcodeHierarchy, dxcode[billable])

# Claims of billable codes as two vectors, ids and codes.
claims <- function(rows, visits, seed = 1) {
  rows <- random_claims(rows, visits, billable, seed = seed)
  list(ids = rows$visit_id, codes = rows$code)
}

# A skilled data.table user: the map expanded to codes as a keyed table,
# joined to the claims, made unique per visit and comorbidity, and filled into
# the visits-by-comorbidities matrix.
dt_flags <- function(claims_dt, lookup, names) {
  hits <- unique(lookup[claims_dt, on = "code", nomatch = NULL, .(id, comorbidity)])
  visits <- unique(claims_dt$id)
  flags <- matrix(FALSE, length(visits), length(names), dimnames = list(NULL, names))
  flags[cbind(match(hits$id, visits), match(hits$comorbidity, names))] <- TRUE
  flags
}

lookup_of <- function(map_codes) {
  data.table(code = unlist(map_codes, use.names = FALSE),
             comorbidity = rep(names(map_codes), lengths(map_codes)), key = "code")
}

# The strong plain-R way: visits numbered once, one tabulate per comorbidity.
plain_r_flags <- function(ids, codes, map_codes) {
  g <- match(ids, unique(ids))
  visits <- max(0L, g)
  short <- dxcode:::icd9_short_form(codes)
  vapply(map_codes, function(m) tabulate(g[short %in% m], visits) > 0, logical(visits))
}


# ---- Peak memory, in a child process of its own ------------------------------

if (length(args) >= 1L && args[1] == "--memory") {
  rows <- as.numeric(args[2])
  data <- claims(rows, rows / 10)
  if (args[3] == "shuffled") data <- shuffle_rows(data)
  classify <- classifier(expanded(charlson_map))
  classify(billable[1:10], 1L)
  invisible(gc())
  before <- status_kb("VmRSS")
  reset_peak()
  out <- pass(data$ids, list(data$codes), classify, threads = 2)
  peak <- status_kb("VmHWM")
  input_kb <- 2 * 8 * rows / 1024  # two columns of string pointers
  cat(sprintf("%.1f %.1f\n", (peak - before) / 1024, input_kb / 1024))
  quit(save = "no")
}

rows <- if (length(args)) as.numeric(args[1]) else 1e7
cores <- parallel::detectCores()
many <- min(8L, cores)
setDTthreads(2)
cat(sprintf("comorbid_pass: %s rows, %d cores, median of %d runs (interleaved), seconds\n\n",
            format(rows, big.mark = ","), cores, runs))

# ---- 10M rows, Charlson -------------------------------------------------------

charlson_codes <- expanded(charlson_map)
classify <- classifier(charlson_codes)
lookup <- lookup_of(charlson_codes)
sorted <- claims(rows, rows / 10)
layouts <- list(sorted = sorted, shuffled = shuffle_rows(sorted))
have_peer <- peer_loaded("comorbidity")
cat(sprintf("%-9s %8s %8s %8s %10s %10s %8s %10s %8s %12s\n", "rows", "1 thread", "2 thr",
            sprintf("%d thr", many), "speedup", "data.table", "dt/2 thr", "peer", "peer/2thr",
            "rows/s 2thr"))
for (layout in names(layouts)) {
  data <- layouts[[layout]]
  claims_dt <- data.table(id = data$ids, code = data$codes)
  on_threads <- function(t) function() pass(data$ids, list(data$codes), classify, threads = t)
  medians <- interleaved_seconds(list(one = on_threads(1L), two = on_threads(2L),
                                      many = on_threads(many),
                                      dt = function() dt_flags(claims_dt, lookup, names(charlson_map))),
                                 times = runs)
  times <- medians[c("one", "two", "many")]
  dt_time <- medians[["dt"]]
  check <- pass(data$ids, list(data$codes), classify, threads = 2)
  stopifnot(identical(unname(check$flags),
                      unname(dt_flags(claims_dt, lookup, names(charlson_map))[, colnames(check$flags)])))
  peer_time <- NA
  if (have_peer) {
    frame <- data.frame(id = data$ids, code = data$codes)
    peer_time <- median_time(function()
      comorbidity::comorbidity(frame, id = "id", code = "code", map = "charlson_icd9_quan",
                               assign0 = FALSE), times = 1L)
  }
  cat(sprintf("%-9s %8.3f %8.3f %8.3f %9.2fx %10.3f %7.1fx %10.2f %8.1fx %12.3g\n", layout,
              times[1], times[2], times[3], times[1] / times[3], dt_time, dt_time / times[2],
              peer_time, peer_time / times[2], rows / times[2]))
}
cat(sprintf("speedup: 1 thread / %d threads (target >= %.1f); dt, peer: their time / dxcode's on 2 threads\n",
            many, 0.6 * many))
if (!have_peer) cat(sprintf("the peer package comorbidity is not loadable from %s: skipped\n", peer_place()))

# ---- 2M rows, 200k visits, 30 comorbidities -------------------------------------

set.seed(30)
user_map <- lapply(1:30, function(i) sprintf("%03d", sample(1:999, sample(40L, 1L))))
names(user_map) <- sprintf("c%02d", 1:30)
user_codes <- expanded(user_map)
small <- claims(rows / 5, rows / 50, seed = 2)
pass_time <- median_time(function() pass(small$ids, list(small$codes), classifier(user_codes), threads = 2))
plain_time <- median_time(function() plain_r_flags(small$ids, small$codes, user_codes))
stopifnot(identical(unname(pass(small$ids, list(small$codes), classifier(user_codes))$flags),
                    unname(plain_r_flags(small$ids, small$codes, user_codes))))
cat(sprintf("\n%s rows, %s visits, 30 comorbidities: pass %.3f s (2 threads), plain R %.3f s: %.1fx (target >= 40x)\n",
            format(rows / 5, big.mark = ","), format(rows / 50, big.mark = ","), pass_time,
            plain_time, plain_time / pass_time))

# ---- Wide input -----------------------------------------------------------------------

claims_wide <- 4e5
width <- 25L
set.seed(25)
wide_ids <- sprintf("c%07d", seq_len(claims_wide))
wide_codes <- lapply(seq_len(width), function(j) {
  column <- sample(billable, claims_wide, replace = TRUE)
  column[runif(claims_wide) < (j - 1) / width] <- NA  # later columns mostly empty
  column
})
wide_time <- median_time(function() pass(wide_ids, wide_codes, classify, threads = 2))
cat(sprintf("wide %s x %d: %.3f s on 2 threads, %.3g codes/s (target >= 5e7)\n",
            format(claims_wide, big.mark = ","), width, wide_time, claims_wide * width / wide_time))

# ---- Peak memory -------------------------------------------------------------------------

for (layout in names(layouts)) {
  out <- run_bench_child(c("--memory", format(rows, scientific = FALSE), layout))
  f <- as.numeric(strsplit(tail(out, 1), " ")[[1]])
  cat(sprintf("peak memory beyond the input (%s): %.0f MB for %.0f MB of input columns: %.2fx (target <= 1x)\n",
              layout, f[1], f[2], f[1] / f[2]))
}

# ---- Interrupt reaction ----------------------------------------------------------------
#
# A forked helper sends SIGINT to this process one second into a long call on
# one thread; the reaction is the time from the signal to the caller's
# interrupt handler.

interrupt_rows <- 2e7
set.seed(7)
long_ids <- sample.int(interrupt_rows / 4, interrupt_rows, replace = TRUE)
long_codes <- list(factor(sample(billable, interrupt_rows, replace = TRUE)))
reactions <- vapply(1:3, function(i) {
  target <- Sys.getpid()
  helper <- parallel::mcparallel({
    Sys.sleep(1)
    sent <- Sys.time()
    tools::pskill(target, tools::SIGINT)
    sent
  })
  caught <- tryCatch({
    pass(long_ids, long_codes, classify, threads = 1)
    NULL
  }, interrupt = function(e) Sys.time())
  sent <- parallel::mccollect(helper)[[1]]
  if (is.null(caught)) NA_real_ else as.numeric(difftime(caught, sent, units = "secs"))
}, 0)
cat(sprintf("interrupt reaction on %s rows, 1 thread: %s s (target <= 0.5; NA: the call ended first)\n",
            format(interrupt_rows, big.mark = ","), paste(sprintf("%.3f", reactions), collapse = ", ")))
