# The default output of comorbid() (a data frame of the input's kind, the ids
# a column) against the logical matrix (as_data_frame = FALSE, the ids' texts
# as row names): 10M rows, 1M visits of 10 billable ICD-9-CM codes, Charlson,
# columns and icd given, 2 threads, median of 5 interleaved runs, seconds;
# integer and double ids, and the default with scores = TRUE.
#
#   Rscript bench/output.R [rows]      (default 10000000)

suppressPackageStartupMessages(library(dxcode))
source(file.path("bench", "helpers", "common.R"))
args <- commandArgs(trailingOnly = TRUE)
rows <- if (length(args)) as.numeric(args[1]) else 1e7
frames <- id_kind_claims(rows)[c("integer", "double")]
call <- charlson_on_claims
contenders <- list()
for (kind in names(frames)) {
  x <- frames[[kind]]
  contenders[[paste(kind, "ids, matrix")]] <- local({ x <- x; function() call(x, as_data_frame = FALSE) })
  contenders[[paste(kind, "ids, default")]] <- local({ x <- x; function() call(x) })
  contenders[[paste(kind, "ids, default, scores")]] <- local({ x <- x; function() call(x, scores = TRUE) })
}
med <- interleaved_seconds(contenders, times = 5L)
cat(sprintf("%s rows, %s visits, Charlson, 2 threads, median of 5 interleaved runs\n",
            big(rows), big(rows / 10)))
for (name in names(med)) {
  kind <- sub(" .*", "", name)
  cat(sprintf("%-30s %7.3f s  %5.2fx the matrix of %s ids\n", name, med[[name]],
              med[[name]] / med[[paste(kind, "ids, matrix")]], kind))
}
