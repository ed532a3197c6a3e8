# The cost of presence on admission: elixhauser_ahrq2025 with a POA column
# against the same build's comorbid(visits, "elixhauser") (Quan 2005, no
# POA) on the same rows, and the memory of each call beyond its input.
#
# Data: `rows` rows of long claims, `rows / 10` visits in adjacent rows,
# ICD-10-CM codes drawn with skew, a third from elixhauser_ahrq2025's own
# list and the rest from the billable codes, a POA column of Y/N/U/W/blank.
# Each call runs in its own Rscript process (so that its peak memory is its
# own), with OMP_NUM_THREADS threads (default 2), median of `times` runs.
#
# With POA, each code cell has a state (not present on admission, present,
# no indicator; code_states(), R/poa.R) and one pass over the rows flags each cell by its
# state (comorbid_states()): the POA column is read once, and no copy of the
# code column is made unless some cell is not read at all.
#
#   Rscript bench/poa.R [rows [times]]      (default 10000000 5)

#
# With DXCODE_BASELINE_LIB naming the libraries of earlier builds of dxcode
# (separated by ":"), the comorbid() calls are timed with each of them too,
# in turns with this build's (bench/helpers/common.R).

source(file.path("bench", "helpers", "common.R"))
args <- commandArgs(trailingOnly = TRUE)

# The calls timed, on the visits `visits`.
poa_calls <- function(visits) list(
  elixhauser = function() comorbid(visits, "elixhauser", id = "visit_id", code = "code",
                                   icd = 10),
  ahrq2025_poa = function() comorbid(visits, "elixhauser_ahrq2025", id = "visit_id",
                                     code = "code", icd = 10, poa = "poa"),
  ahrq2025 = function() comorbid(visits, "elixhauser_ahrq2025", id = "visit_id",
                                 code = "code", icd = 10),
  read_poa = function() dxcode:::poa_column_classes(
    list(dxcode:::read_poa_column(visits$poa, "poa", nrow(visits))), "poa", quiet = TRUE),
  charlson_poa = function() comorbid(visits, "charlson", id = "visit_id", code = "code",
                                     icd = 10, poa = "poa"))
baseline_child(function(visits) poa_calls(visits)[c("elixhauser", "ahrq2025_poa", "ahrq2025",
                                                     "charlson_poa")])

# One call in this process: the data from `file`, the call by name; prints
# the median time and the peak of resident memory beyond that of the input.
if (length(args) >= 2L && args[1] == "--call") {
  suppressPackageStartupMessages(library(dxcode))
  visits <- readRDS(args[3])
  times <- as.integer(args[4])
  call <- poa_calls(visits)[[args[2]]]
  invisible(call())
  invisible(gc())
  before <- status_kb("VmRSS")
  writeLines("5", "/proc/self/clear_refs")
  elapsed <- vapply(seq_len(times), function(i) {
    invisible(gc())
    system.time(result <- call())[["elapsed"]]
  }, 0)
  peak <- (status_kb("VmHWM") - before) / 1024
  cat(median(elapsed), peak, "\n")
  quit(save = "no")
}

suppressPackageStartupMessages(library(dxcode))
rows <- if (length(args) >= 1L) as.numeric(args[1]) else 1e7
times <- if (length(args) >= 2L) as.integer(args[2]) else 5L
threads <- Sys.getenv("OMP_NUM_THREADS", "2")

set.seed(24)
own <- comorbidity_codes$code[comorbidity_codes$method == "elixhauser_ahrq2025" &
                                comorbidity_codes$icd == 10L & comorbidity_codes$dx == 1L]
billable <- icd10cm_codes$code[!is.na(icd10cm_codes$billable_first_year)]
skewed <- function(pool, k) {
  pool <- sample(unique(pool))
  pool[sample.int(length(pool), k, replace = TRUE, prob = 1 / seq_along(pool)^0.8)]
}
code <- c(skewed(own, rows %/% 3), skewed(billable, rows - rows %/% 3))
code <- code[sample.int(length(code))]
visit_id <- rep(seq_len(rows / 10), each = 10L)[seq_len(rows)]
poa <- sample(c("Y", "N", "U", "W", ""), rows, replace = TRUE, prob = c(70, 15, 5, 3, 7))
visits <- data.frame(visit_id = visit_id, code = code, poa = poa, stringsAsFactors = FALSE)
input_mb <- as.numeric(object.size(visits)) / 2^20
rm(code, poa, visit_id)
versus <- against_baselines(function(visits) poa_calls(visits)[c("elixhauser", "ahrq2025_poa",
                                                                  "ahrq2025", "charlson_poa")],
                            visits, times)
file <- tempfile(fileext = ".rds")
saveRDS(visits, file, compress = FALSE)
n_visits <- length(unique(visits$visit_id))
rm(visits)
invisible(gc())

script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
run <- function(name) {
  out <- system2(file.path(R.home("bin"), "Rscript"),
                 c(script, "--call", name, file, times), stdout = TRUE,
                 env = sprintf("OMP_NUM_THREADS=%s", threads))
  as.numeric(strsplit(trimws(tail(out, 1L)), " +")[[1L]])
}
results <- lapply(c(elixhauser = "elixhauser", ahrq2025_poa = "ahrq2025_poa",
                    ahrq2025 = "ahrq2025", read_poa = "read_poa", charlson_poa = "charlson_poa"),
                  run)
unlink(file)

cat(sprintf("%s rows, %s visits, input %.0f MB (visit_id integer, code and poa character), %s threads, median of %d\n",
            format(rows, big.mark = ",", scientific = FALSE),
            format(n_visits, big.mark = ",", scientific = FALSE), input_mb, threads, times))
for (name in names(results))
  cat(sprintf("  %-60s %7.3f s  peak beyond input %6.0f MB (%.2f x input)\n",
              c(elixhauser = "comorbid(visits, \"elixhauser\") (Quan 2005, no POA)",
                ahrq2025_poa = "comorbid(visits, \"elixhauser_ahrq2025\", poa = \"poa\")",
                ahrq2025 = "comorbid(visits, \"elixhauser_ahrq2025\") (no POA)",
                read_poa = "reading the POA column alone",
                charlson_poa = "comorbid(visits, \"charlson\", poa = \"poa\")")[[name]],
              results[[name]][1L], results[[name]][2L], results[[name]][2L] / input_mb))
cat(sprintf("  ratio ahrq2025 with POA / elixhauser: %.2f (target 1.5)\n",
            results$ahrq2025_poa[1L] / results$elixhauser[1L]))
cat(sprintf("  ratio ahrq2025 with POA / ahrq2025 without: %.2f\n",
            results$ahrq2025_poa[1L] / results$ahrq2025[1L]))
report_against_baselines(versus, "comorbid() with and without POA")
