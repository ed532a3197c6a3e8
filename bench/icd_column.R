# comorbid() with a column of classifications (`icd = "icd_version"`, half the
# rows ICD-9-CM, half ICD-10-CM) against the two calls a user would make on
# the rows of each classification split by hand, in one run (medians of 5
# interleaved runs, seconds, 2 threads): the column costs the split calls'
# time plus reading the column and hiding each half from the other's pass.
#
#   Rscript bench/icd_column.R [rows]      (default 10000000)

suppressPackageStartupMessages(library(dxcode))
source(file.path("bench", "helpers", "common.R"))
args <- commandArgs(trailingOnly = TRUE)
rows <- if (length(args)) as.numeric(args[1]) else 1e7

billable9 <- with(dxcodeHierarchy, dxcode[billable])
billable10 <- with(icd10cm_codes, code[!is.na(billable_last_year) & billable_last_year == 2027])
x <- random_claims(rows, rows / 10, billable9)
is10 <- seq_len(rows) > rows / 2
x$code[is10] <- sample(billable10, sum(is10), replace = TRUE)
x$icd_version <- ifelse(is10, 10, 9)
nine <- x[!is10, ]
ten <- x[is10, ]
charlson <- function(data, icd) comorbid_charlson(data, id = "visit_id", code = "code", icd = icd,
                                                  threads = 2, quiet = TRUE, as_data_frame = FALSE)
medians <- interleaved_seconds(list(
  column = function() charlson(x, "icd_version"),
  split = function() { charlson(nine, 9L); charlson(ten, 10L) }))
cat(sprintf("icd column: %s rows, Charlson, 2 threads, median of 5 interleaved runs, seconds\n",
            format(rows, big.mark = ",")))
cat(sprintf("load: %s\n", trimws(sub(".*load average:", "", system("uptime", intern = TRUE)))))
cat(sprintf("column %.3f, split by hand %.3f: %.2fx\n", medians[["column"]], medians[["split"]],
            medians[["column"]] / medians[["split"]]))
