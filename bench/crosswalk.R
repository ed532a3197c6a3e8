# The GEMs: one million codes of each classification through icd_crosswalk()
# against a keyed data.table join on the same rows of icd_gems in the same
# run (the join gets its codes in short form already, and gives the GEM's
# columns as they are); translate_map() of the ICD-10-CM Charlson list of
# charlson_quan2005, cold (the session's first translation) and warm; and
# how the flags of that list translated to ICD-9-CM agree with the method's
# own ICD-9-CM list on every billable code of the final release.
# Run: make bench, or Rscript bench/crosswalk.R with dxcode and data.table
# installed (pinned: taskset -c 2,3 Rscript bench/crosswalk.R).
suppressPackageStartupMessages(library(dxcode))
source(file.path("bench", "helpers", "common.R"))
if (!requireNamespace("data.table", quietly = TRUE))
  stop("bench/crosswalk.R needs data.table: Rscript scripts/deps.R data.table")

n_codes <- as.numeric(Sys.getenv("DXCODE_BENCH_CODES", "1e6"))
set.seed(20270103)
cat(sprintf("load average: %s\n", paste(readLines("/proc/loadavg"), collapse = "")))

# ---- One million codes --------------------------------------------------------

gem_join <- function(table, codes) {
  table[data.table::J(codes), on = "source", allow.cartesian = TRUE]
}

for (from in c(9, 10)) {
  direction <- if (from == 9) "icd9_to_icd10" else "icd10_to_icd9"
  rows <- icd_gems[icd_gems$direction == direction, -1L]
  sources <- unique(rows$source)
  codes <- sample(sources, n_codes, replace = TRUE)
  table <- data.table::as.data.table(rows)
  data.table::setkeyv(table, "source")
  # The same rows, in the same order, from both.
  ours <- icd_crosswalk(codes, from = from)
  theirs <- gem_join(table, codes)
  stopifnot(identical(ours$code, theirs$source), identical(ours$target, theirs$target),
            identical(ours$scenario, theirs$scenario))
  times <- interleaved_seconds(list(
    crosswalk = function() icd_crosswalk(codes, from = from),
    data.table = function() gem_join(table, codes)))
  report_figure(sprintf("icd_crosswalk() of %s %s codes (%s rows)", big(n_codes),
                        if (from == 9) "ICD-9-CM" else "ICD-10-CM", big(nrow(ours))),
                times[["crosswalk"]], n_codes, "codes")
  report_figure("  keyed data.table join on the same table", times[["data.table"]], n_codes, "codes")
  cat(sprintf("  ratio icd_crosswalk() / data.table: %.2f (target at most 2)\n",
              times[["crosswalk"]] / times[["data.table"]]))
}

# ---- The Charlson list translated -------------------------------------------------

charlson_list <- function(icd) {
  codes <- comorbidity_codes[comorbidity_codes$method == "charlson_quan2005" &
                               comorbidity_codes$icd == icd & comorbidity_codes$dx == 1L, ]
  conditions <- comorbidity_conditions[comorbidity_conditions$family == "charlson", ]
  split(codes$code, conditions$condition[match(codes$source, conditions$source)])
}
charlson10 <- charlson_list(10)
cold <- timed(translate_map(charlson10, to = 9, quiet = TRUE))
warm <- median_seconds(function() translate_map(charlson10, to = 9, quiet = TRUE))
translated <- cold$value
cat(sprintf("translate_map() of the ICD-10-CM Charlson list (%s codes): cold %.3f s, warm %.3f s (target under 1 s)\n",
            big(length(unlist(charlson10))), cold$seconds, warm))

# ---- Agreement of the translated list with the method's own -------------------

billable9 <- dxcodeHierarchy$dxcode[dxcodeHierarchy$billable]
visits <- data.frame(id = billable9, code = billable9, stringsAsFactors = FALSE)
own <- comorbid(visits, "charlson_quan2005", id = "id", code = "code", icd = 9,
                hierarchy = FALSE, quiet = TRUE, as_data_frame = FALSE)
ours <- comorbid(visits, translated, id = "id", code = "code", icd = 9, quiet = TRUE,
                 as_data_frame = FALSE)
cat(sprintf("\nflags of the translated list against charlson_quan2005's ICD-9-CM list, %s billable codes:\n",
            big(length(billable9))))
cat(sprintf("%-10s %8s %8s %8s %10s %10s %10s\n", "condition", "own", "transl.", "both",
            "agreement", "own found", "transl. ok"))
for (condition in names(translated)) {
  a <- own[, condition]
  b <- ours[, condition]
  cat(sprintf("%-10s %8d %8d %8d %9.2f%% %9.1f%% %9.1f%%\n", condition, sum(a), sum(b), sum(a & b),
              100 * mean(a == b), 100 * sum(a & b) / max(sum(a), 1), 100 * sum(a & b) / max(sum(b), 1)))
}
