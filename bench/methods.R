# The published comorbidity methods against the peer package medicalcoder
# (from the library DXCODE_PEER_LIB names, or R's own), one method of each
# family: claims of 10 million rows and 1 million visits (DXCODE_BENCH_ROWS
# sets another size), codes drawn with skew, a third from the method's own
# list and the rest from the billable codes of its classification, in short
# and decimal form. dxcode runs with 2 threads; medians of 5 runs.
# medicalcoder gets the same claims as a data.table, its fastest input,
# with poa = 1 and primarydx = 0 (no present-on-admission or principal
# diagnosis rule); it runs on the first million rows (about 100,000 visits)
# by default, three times, as it takes tens of seconds per call at 10
# million: DXCODE_BENCH_PEER_ROWS and DXCODE_BENCH_PEER_RUNS set other
# figures. The ratios are on the rows medicalcoder ran on.
#
#   Rscript bench/methods.R        (after make install)
script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
repo <- normalizePath(file.path(dirname(script[1]), ".."))
.libPaths(c(file.path(repo, ".lib"), .libPaths()))
source(file.path(repo, "bench", "helpers", "peers.R"))
suppressPackageStartupMessages(library(dxcode))
have_peer <- peer_loaded("medicalcoder") && requireNamespace("data.table", quietly = TRUE)
if (!have_peer) message("medicalcoder or data.table is not loadable from ", peer_place(),
                        ": dxcode alone is timed")

rows <- as.numeric(Sys.getenv("DXCODE_BENCH_ROWS", "1e7"))
peer_rows <- min(rows, as.numeric(Sys.getenv("DXCODE_BENCH_PEER_ROWS", "1e6")))
peer_runs <- as.integer(Sys.getenv("DXCODE_BENCH_PEER_RUNS", "3"))
visits <- rows / 10
runs <- 5L
threads <- 2L

median_seconds <- function(expr, times = runs) {
  expr <- substitute(expr)
  env <- parent.frame()
  stats::median(vapply(seq_len(times), function(i) {
    gc()
    system.time(eval(expr, env))[["elapsed"]]
  }, numeric(1)))
}

# Claims for `method` under the classification `icd`.
claims_for <- function(method, icd, n) {
  set.seed(24)
  own <- comorbidity_codes$code[comorbidity_codes$method == method & comorbidity_codes$icd == icd &
                                  comorbidity_codes$dx == 1L]
  billable <- if (icd == 9L) dxcodeHierarchy$dxcode[dxcodeHierarchy$billable]
              else icd10cm_codes$code[!is.na(icd10cm_codes$billable_first_year)]
  skewed <- function(pool, k) {
    pool <- sample(unique(pool))
    pool[sample.int(length(pool), k, replace = TRUE, prob = 1 / seq_along(pool)^0.7)]
  }
  codes <- sample(c(skewed(own, n %/% 3), skewed(billable, n - n %/% 3)))
  decimal <- runif(n) < 0.5
  codes[decimal] <- if (icd == 9L) short_to_decimal(codes[decimal])
                    else sub("^(...)(.+)$", "\\1.\\2", codes[decimal])
  data.frame(id = sort(sample.int(n / 10, n, replace = TRUE)), code = codes,
             stringsAsFactors = FALSE)
}

cases <- list(
  list(family = "Charlson", method = "charlson_quan2005", icd = 10L),
  list(family = "Quan-era Elixhauser", method = "elixhauser_quan2005", icd = 10L),
  list(family = "AHRQ Elixhauser", method = "elixhauser_ahrq2025", icd = 10L),
  list(family = "Charlson, ICD-9-CM", method = "charlson_deyo1992", icd = 9L),
  list(family = "Elixhauser 1998, ICD-9-CM", method = "elixhauser_elixhauser1998", icd = 9L),
  list(family = "AHRQ web, ICD-9-CM", method = "elixhauser_ahrq_web", icd = 9L))

cat(sprintf("%s rows, %s visits; medicalcoder on %s rows; dxcode %d threads; medians of %d\n",
            format(rows, big.mark = ",", scientific = FALSE),
            format(visits, big.mark = ",", scientific = FALSE),
            format(peer_rows, big.mark = ",", scientific = FALSE), threads, runs))
for (case in cases) {
  data <- claims_for(case$method, case$icd, rows)
  flags <- function(x) comorbid(x, case$method, id = "id", code = "code", icd = case$icd,
                                threads = threads, quiet = TRUE)
  scores <- function(x) comorbidity_score(x, case$method, id = "id", code = "code",
                                          icd = case$icd, threads = threads, quiet = TRUE)
  full <- median_seconds(flags(data))
  full_scores <- median_seconds(scores(data))
  roots <- if (case$icd == 10L) {
    root_map <- if (startsWith(case$method, "charlson")) "charlson" else "elixhauser"
    median_seconds(comorbid(data, root_map, id = "id", code = "code", icd = 10L,
                            threads = threads, quiet = TRUE))
  }
  cat(sprintf("\n%-26s %s: dxcode %s rows flags %.2f s, flags and scores %.2f s%s\n",
              case$family, case$method, format(rows, big.mark = ",", scientific = FALSE),
              full, full_scores,
              if (is.null(roots)) "" else sprintf(" (root map \"%s\" %.2f s)", root_map, roots)))
  if (!have_peer) next
  part <- data[seq_len(peer_rows), ]
  ours <- if (peer_rows == rows) full_scores else median_seconds(scores(part))
  table <- data.table::as.data.table(part)
  peer <- median_seconds(suppressWarnings(medicalcoder::comorbidities(
    table, icd.codes = "code", id.vars = "id", icdv = case$icd, dx = 1L, method = case$method,
    poa = 1L, primarydx = 0L)), times = peer_runs)
  cat(sprintf("%-26s at %s rows: medicalcoder %.2f s (median of %d), dxcode flags and scores %.3f s: %.0fx\n",
              "", format(peer_rows, big.mark = ",", scientific = FALSE), peer, peer_runs, ours,
              peer / ours))
}
