# The default output of comorbid() (a data frame of the input's kind, the ids
# a column) against the logical matrix (as_data_frame = FALSE, the ids' texts
# as row names), 2 threads, median of 5 interleaved runs, seconds:
# 1. 10M rows, 1M visits of 10 billable ICD-9-CM codes, Charlson, columns and
#    icd given; integer and double ids, and the default with scores = TRUE.
# 2. Every family of methods on 10M rows, 1M visits (integer ids) of billable
#    ICD-10-CM codes, a third of them below a frailty category, with a POA
#    column: the matrix against the data frame of each (target <= 1.1).
# With DXCODE_BASELINE_LIB naming a library that holds an earlier build, the
# same calls of both builds, each in fresh processes, a round of each in turn.
#
#   Rscript bench/output.R [rows]      (default 10000000)
#   DXCODE_BASELINE_LIB=/path/to/earlier/lib Rscript bench/output.R

source(file.path("bench", "helpers", "common.R"))
args <- commandArgs(trailingOnly = TRUE)
load_dxcode(args)

# Each method with the arguments of its call; AHRQ's release also with POA.
methods <- list(charlson = list(map = "charlson"), elixhauser = list(map = "elixhauser"),
                ahrq2025 = list(map = "elixhauser_ahrq2025"),
                `ahrq2025 poa` = list(map = "elixhauser_ahrq2025", poa = "poa"),
                pccc_v3.1 = list(map = "pccc_v3.1"), hfrs = list(map = "hfrs"),
                cms_hcc_v28 = list(map = "cms_hcc_v28_py2026"))
contenders <- function(data) {
  out <- list()
  for (kind in names(data$frames)) local({
    x <- data$frames[[kind]]
    out[[paste(kind, "ids, matrix")]] <<- function() charlson_on_claims(x, as_data_frame = FALSE)
    out[[paste(kind, "ids, default")]] <<- function() charlson_on_claims(x)
    out[[paste(kind, "ids, default, scores")]] <<- function() charlson_on_claims(x, scores = TRUE)
  })
  for (name in names(methods)) local({
    method_args <- methods[[name]]
    call <- function(as_data_frame) function()
      do.call(comorbid, c(list(data$icd10), method_args,
                          list(id = "visit_id", code = "code", icd = 10, threads = 2, quiet = TRUE,
                               as_data_frame = as_data_frame)))
    out[[paste(name, "frame")]] <<- call(TRUE)
    out[[paste(name, "matrix")]] <<- call(FALSE)
  })
  out
}
if (is_baseline_child(args)) baseline_child_round(args, contenders)

rows <- if (length(args)) as.numeric(args[1]) else 1e7
listed <- icd10cm_codes$code[!is.na(icd10cm_codes$billable_last_year)]
frail <- substr(listed, 1L, 3L) %in% names(hfrs_icd10_map)
set.seed(29)
pool <- c(sample(listed[!frail], 20000L), sample(listed[frail], 10000L, replace = TRUE))
icd10 <- random_claims(rows, rows / 10, pool)
icd10$visit_id <- as.integer(substring(icd10$visit_id, 2L))
icd10$poa <- sample(c("Y", "N", "U", "W", NA), rows, replace = TRUE, prob = c(0.7, 0.15, 0.05, 0.05, 0.05))
data <- list(frames = id_kind_claims(rows)[c("integer", "double")], icd10 = icd10)
timing <- interleaved_with_baseline(data, contenders, times = 5L)
med <- timing$this
before <- timing$baseline

cat(sprintf("%s rows, %s visits, 2 threads, median of 5 interleaved runs; load average %s\n",
            big(rows), big(rows / 10), readLines("/proc/loadavg", 1L)))
cat("Charlson on ICD-9-CM codes, columns and icd given\n")
for (kind in names(data$frames)) for (form in c("matrix", "default", "default, scores")) {
  name <- paste(kind, "ids,", form)
  cat(sprintf("  %-30s %7.3f s  %5.2fx the matrix of %s ids%s\n", name, med[[name]],
              med[[name]] / med[[paste(kind, "ids, matrix")]], kind,
              if (is.null(before)) "" else sprintf("   before %7.3f s", before[[name]])))
}
cat("The matrix against the data frame of each method, ICD-10-CM codes (target <= 1.1)\n")
for (name in names(methods)) {
  frame <- med[[paste(name, "frame")]]
  matrix_form <- med[[paste(name, "matrix")]]
  was <- if (!is.null(before)) before[[paste(name, "matrix")]] / before[[paste(name, "frame")]]
  cat(sprintf("  %-14s frame %6.3f s  matrix %6.3f s  matrix / frame %5.2f%s\n", name, frame, matrix_form,
              matrix_form / frame,
              if (is.null(before)) "" else sprintf("   before: frame %6.3f s  matrix %6.3f s  matrix / frame %5.2f",
                                                   before[[paste(name, "frame")]],
                                                   before[[paste(name, "matrix")]], was)))
}
