# Long-to-wide reshaping of 1 million rows in which 100,000 visits return
# after other visits. Prints rows per second with and without aggregation and
# the ratio to a split()-based reshaping in plain R, run on the same data.
suppressPackageStartupMessages(library(dxcode))
source(file.path("bench", "helpers", "common.R"))

set.seed(2024)
n_rows <- 1e6
n_ids <- 300000
n_returning <- 100000
ids <- sprintf("P%07d", seq_len(n_ids))
returning <- sample(ids, n_returning)
# Every visit is a run of 1 to 5 rows; each returning visit has a second run
# placed at a random position among the first runs.
run_ids <- c(ids, returning)
run_order <- order(c(seq_len(n_ids), runif(n_returning, 1, n_ids)))
run_ids <- run_ids[run_order]
run_lengths <- sample(1:5, length(run_ids), replace = TRUE)
visits <- rep(run_ids, run_lengths)[seq_len(n_rows)]
codes <- sprintf("%05d", sample.int(99999, n_rows, replace = TRUE))
frame <- data.frame(visit = visits, code = codes, stringsAsFactors = FALSE)

# Visits are runs of equal identifiers, or every identifier is one visit in
# order of first appearance when aggregating.
wide_in_r <- function(visits, codes, aggregate) {
  group <- if (aggregate) factor(visits, levels = unique(visits))
           else cumsum(c(TRUE, visits[-1] != visits[-length(visits)]))
  rows <- split(codes, group)
  sizes <- lengths(rows, use.names = FALSE)
  row_ids <- if (aggregate) levels(group) else visits[!duplicated(group)]
  wide <- matrix(NA_character_, length(rows), max(sizes), dimnames = list(row_ids, NULL))
  wide[cbind(rep(seq_along(rows), sizes), sequence(sizes))] <- unlist(rows, use.names = FALSE)
  wide
}

wide_in_dxcode <- function(aggregate)
  .Call("dxcode_dxcodeLongToWideCpp", frame, "visit", "code", aggregate, PACKAGE = "dxcode")

cat(sprintf("%d rows, %d visit ids, %d returning visits\n", n_rows, n_ids, n_returning))
for (aggregate in c(FALSE, TRUE)) {
  stopifnot(identical(wide_in_dxcode(aggregate), wide_in_r(visits, codes, aggregate)))
  native <- median_seconds(function() wide_in_dxcode(aggregate), times = 3)
  plain <- median_seconds(function() wide_in_r(visits, codes, aggregate), times = 3)
  report_vs_plain(sprintf("aggregate = %s (plain R: split())", aggregate), n_rows, native, plain,
                  "rows")
}
