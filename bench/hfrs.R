# The Hospital Frailty Risk Score on claims-sized ICD-10-CM data: rows of
# billable ICD-10-CM codes (a third of them below a category of the score),
# about ten per visit, sorted by visit. In one run, on the same rows, timed
# in turns (median of the runs): hfrs_score() against charlson_score(), the
# score against the score; the flags comorbid(x, "hfrs") against
# comorbid_charlson(), and the frailty flags as a matrix against the data
# frame; with DXCODE_BASELINE_LIB naming a library that holds an earlier
# build, the same calls of both builds, each in fresh processes, a round of
# each in turn. Then hfrs_score() against a plain-R score (first three
# characters, %in%, a sum per visit), run once; and the pass alone,
# classifying nothing, with as many flag columns as each method has (17 and
# 109): the share of the time that the width of the result takes.
#
#   Rscript bench/hfrs.R [rows [visits]]      (default 10000000 1000000)
#   DXCODE_BASELINE_LIB=/path/to/earlier/lib Rscript bench/hfrs.R
#
# DXCODE_BENCH_THREADS (default 2) sets the threads of dxcode's calls.

source(file.path("bench", "helpers", "common.R"))
args <- commandArgs(trailingOnly = TRUE)
load_dxcode(args)

threads <- as.integer(Sys.getenv("DXCODE_BENCH_THREADS", "2"))
no_flags <- function(width) function(distinct, counts) matrix(FALSE, length(distinct), width)
contenders <- function(claims) {
  call_with <- function(f, ...)
    function() f(claims, id = "visit_id", code = "code", icd = 10, threads = threads, quiet = TRUE, ...)
  pass_alone <- function(width) function()
    dxcode:::comorbid_pass(claims$visit_id, list(claims$code), no_flags(width), threads = threads)
  list(charlson_score = call_with(charlson_score),
       hfrs_score = call_with(hfrs_score),
       charlson = call_with(comorbid_charlson),
       hfrs_flags = call_with(comorbid, map = "hfrs"),
       hfrs_matrix = call_with(comorbid, map = "hfrs", as_data_frame = FALSE),
       pass_17 = pass_alone(length(charlson_icd10_map)),
       pass_109 = pass_alone(length(hfrs_icd10_map)))
}
if (is_baseline_child(args)) baseline_child_round(args, contenders)

rows <- if (length(args) >= 1L) as.numeric(args[1]) else 1e7
visits <- if (length(args) >= 2L) as.numeric(args[2]) else rows / 10
runs <- 5L

listed <- icd10cm_codes$code[!is.na(icd10cm_codes$billable_last_year)]
frail <- substr(listed, 1L, 3L) %in% names(hfrs_icd10_map)
set.seed(29)
pool <- c(sample(listed[!frail], 20000L), sample(listed[frail], 10000L, replace = TRUE))
claims <- random_claims(rows, visits, pool)

# The score by plain R, as the tests' reference computes it.
plain_hfrs <- function(ids, codes) {
  points <- attr(hfrs_icd10_map, "points")
  category <- substr(gsub(".", "", toupper(trimws(codes)), fixed = TRUE), 1L, 3L)
  hit <- category %in% names(points)
  pairs <- unique(data.frame(id = ids[hit], category = category[hit]))
  tenths <- tapply(round(10 * points[pairs$category]), factor(pairs$id, unique(ids)), sum)
  tenths[is.na(tenths)] <- 0
  structure(as.vector(tenths) / 10, names = as.character(unique(ids)))
}

timing <- interleaved_with_baseline(claims, contenders, times = runs)
medians <- timing$this
plain <- timed(plain_hfrs(claims$visit_id, claims$code))
score <- contenders(claims)$hfrs_score()
stopifnot(identical(score, plain$value))

cat(sprintf("HFRS on %s rows, %s visits of ICD-10-CM codes, %d threads (median of %d runs, interleaved; load average %s)\n",
            big(rows), big(length(score)), threads, runs, paste(readLines("/proc/loadavg", 1L))))
report_figure("charlson_score()", medians[["charlson_score"]], rows)
report_figure("hfrs_score()", medians[["hfrs_score"]], rows)
report_figure("comorbid_charlson()", medians[["charlson"]], rows)
report_figure("comorbid(x, \"hfrs\")", medians[["hfrs_flags"]], rows)
report_figure("comorbid(x, \"hfrs\", as_data_frame = FALSE)", medians[["hfrs_matrix"]], rows)
report_figure("plain R (substr, %in%, sum per visit), one run", plain$seconds, rows)
ratios <- function(m) c(score = m[["hfrs_score"]] / m[["charlson_score"]],
                        flags = m[["hfrs_flags"]] / m[["charlson"]],
                        matrix = m[["hfrs_matrix"]] / m[["hfrs_flags"]])
mine <- ratios(medians)
cat(sprintf(paste("time of hfrs_score() / charlson_score(): %.2f (target <= 1.3); comorbid(x, \"hfrs\") /",
                  "comorbid_charlson(): %.2f; the matrix / the data frame: %.2f (target <= 1.1);",
                  "plain R / hfrs_score(): %s (target >= 50x)\n"),
            mine[["score"]], mine[["flags"]], mine[["matrix"]], ratio_text(plain$seconds, medians[["hfrs_score"]])))
if (!is.null(timing$baseline)) {
  before <- timing$baseline
  theirs <- ratios(before)
  cat(sprintf("the earlier build (%s), same runs:\n", Sys.getenv("DXCODE_BASELINE_LIB")))
  for (name in c("charlson_score", "hfrs_score", "hfrs_flags", "hfrs_matrix"))
    cat(sprintf("  %-16s %7.3f s before, %7.3f s now: %5.2fx faster\n", name, before[[name]], medians[[name]],
                before[[name]] / medians[[name]]))
  cat(sprintf("  before: hfrs_score() / charlson_score() %.2f, the matrix / the data frame %.2f\n",
              theirs[["score"]], theirs[["matrix"]]))
}
cat(sprintf("the pass alone, nothing flagged: %.3f s for 17 columns, %.3f s for 109 columns\n",
            medians[["pass_17"]], medians[["pass_109"]]))
print(table(risk = hfrs_risk(score)))
