# How the pass of comorbid() scales with threads, and ICD-10-CM against
# ICD-9-CM, side by side in one run (medians of 5 interleaved runs, seconds):
#
# - 10M rows, 1M visits of 10 codes drawn from the billable codes of each
#   classification, Charlson, rows sorted by visit and shuffled;
# - the native pass alone (dxcode:::comorbid_pass, classify() in plain R from
#   the shipped map) on 1, 2 and 8 threads: 1 thread / 8 threads.
#   classify() runs once, on one thread, within the pass: about
#   6 ms for the 14,567 ICD-9-CM codes, about 0.15 s for the 74,879 ICD-10-CM
#   codes (prefix matching in plain R), which bounds the ICD-10-CM pass;
# - the whole call comorbid_charlson() with the columns and `icd` given, on 1,
#   2 and 8 threads (target: 8 threads >= 4x 1 thread), and ICD-10-CM's
#   time over ICD-9-CM's on 2 threads (target <= 1.2x).
#
# Run it on 8 cores of its own, e.g. taskset -c 7-14; the load of the machine
# is printed with the figures.
#
#   taskset -c 7-14 Rscript bench/threads.R [rows]      (default 10000000)

suppressPackageStartupMessages(library(dxcode))
source(file.path("bench", "helpers", "common.R"))
args <- commandArgs(trailingOnly = TRUE)
rows <- if (length(args)) as.numeric(args[1]) else 1e7
runs <- 5L
thread_counts <- c(1L, 2L, 8L)

billable <- list(`9` = with(dxcodeHierarchy, dxcode[billable]),
                 `10` = with(icd10cm_codes, code[!is.na(billable_last_year) & billable_last_year == 2027]))

# classify() of the distinct codes: the shipped Charlson map's roots expanded
# to the short codes they stand for (ICD-10 roots: the codes they begin).
classifier <- function(icd) {
  map <- if (icd == "9") charlson_map else charlson_icd10_map
  codes <- lapply(map, function(roots) if (icd == "9") children(roots) else roots)
  short <- if (icd == "9") dxcode:::icd9_short_form else dxcode:::icd10_short_form
  function(distinct, counts) {
    s <- short(distinct)
    if (icd == "9") return(vapply(codes, function(m) s %in% m, logical(length(s))))
    prefixes <- lapply(3:7, function(k) substr(s, 1L, k))
    vapply(codes, function(m) Reduce(`|`, lapply(prefixes, `%in%`, m)), logical(length(s)))
  }
}

cat(sprintf("threads: %s rows, %s visits, Charlson, median of %d interleaved runs, seconds\n",
            format(rows, big.mark = ","), format(rows / 10, big.mark = ","), runs))
cat(cores_and_load(), "\n\n")
cat(sprintf("%-6s %-9s %-6s %9s %9s %9s %12s\n", "icd", "rows", "what", "1 thread", "2 threads",
            "8 threads", "1 thr/8 thr"))
whole_two <- list()
for (icd in names(billable)) {
  sorted <- random_claims(rows, rows / 10, billable[[icd]])
  classify <- classifier(icd)
  for (layout in c("sorted", "shuffled")) {
    x <- if (layout == "sorted") sorted else shuffle_rows(sorted)
    pass <- function(t) function() dxcode:::comorbid_pass(x$visit_id, list(x$code), classify, threads = t)
    whole <- function(t) function()
      comorbid_charlson(x, id = "visit_id", code = "code", icd = as.integer(icd), threads = t,
                        quiet = TRUE, as_data_frame = FALSE)
    contenders <- c(setNames(lapply(thread_counts, pass), paste0("pass", thread_counts)),
                    setNames(lapply(thread_counts, whole), paste0("whole", thread_counts)))
    medians <- interleaved_seconds(contenders, times = runs)
    for (what in c("pass", "whole")) {
      t <- medians[paste0(what, thread_counts)]
      cat(sprintf("%-6s %-9s %-6s %9.3f %9.3f %9.3f %11.2fx\n", paste0("ICD-", icd), layout, what,
                  t[1], t[2], t[3], t[1] / t[3]))
    }
    whole_two[[paste(icd, layout)]] <- medians[["whole2"]]
  }
}
cat("1 thr/8 thr: target >= 4x for the whole call\n\n")
for (layout in c("sorted", "shuffled"))
  cat(sprintf("ICD-10-CM / ICD-9-CM, whole call on 2 threads, %s: %.2fx (target <= 1.2x)\n", layout,
              whole_two[[paste("10", layout)]] / whole_two[[paste("9", layout)]]))
