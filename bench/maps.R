# End-to-end speed of the standard maps and scores on 10 million rows:
# comorbid_charlson() and charlson_score() on visit data, the score alone on
# the comorbidity matrix, against a single-thread run of the same
# comorbid_charlson() call and a plain-R matrix product for the score.
# Run: make bench, or Rscript bench/maps.R with dxcode installed.
suppressPackageStartupMessages(library(dxcode))
source(file.path("bench", "helpers", "common.R"))

n_rows <- as.numeric(Sys.getenv("DXCODE_BENCH_ROWS", "1e7"))
single_thread_child <- nzchar(Sys.getenv("DXCODE_BENCH_SINGLE"))

# Visit data of about ten codes per visit: about 10% of the rows hold codes of
# the Charlson and Elixhauser maps (their roots extended by random digits),
# the rest random other codes; both with very unequal frequencies.
bench_visits <- function(n_rows) {
  set.seed(20261221)
  roots <- sample(unique(unlist(c(charlson_map, elixhauser_map))), 20000, replace = TRUE)
  extra <- pmin(sample(0:2, length(roots), replace = TRUE), 5L - nchar(roots))
  digits <- sprintf("%02d", sample.int(100L, length(roots), replace = TRUE) - 1L)
  mapped <- unique(paste0(roots, substr(digits, 1L, extra)))
  others <- unique(random_short_codes(30000, kind = "mixed"))
  zipf <- function(n) 1 / seq_len(n)
  pool <- c(mapped, others)
  prob <- c(0.1 * zipf(length(mapped)) / sum(zipf(length(mapped))),
            0.9 * zipf(length(others)) / sum(zipf(length(others))))
  sizes <- sample.int(19L, ceiling(n_rows / 10 * 1.1), replace = TRUE)
  sizes <- sizes[cumsum(sizes) <= n_rows]
  data.frame(visit_id = rep(sprintf("v%08d", seq_along(sizes)), sizes),
             code = sample(pool, sum(sizes), replace = TRUE, prob = prob),
             stringsAsFactors = FALSE)
}

seconds <- function(run) median_seconds(run, times = 3)

visits <- bench_visits(n_rows)
rows <- nrow(visits)

if (single_thread_child) {
  cat(seconds(function() comorbid_charlson(visits, id = "visit_id", code = "code", icd = 9, quiet = TRUE)), "\n")
  quit(save = "no")
}

flags <- comorbid_charlson(visits, id = "visit_id", code = "code", icd = 9, quiet = TRUE)
scores <- charlson_score(visits, id = "visit_id", code = "code", icd = 9, quiet = TRUE)
matrix_scores <- charlson_score(flags)
flags_time <- seconds(function() comorbid_charlson(visits, id = "visit_id", code = "code", icd = 9, quiet = TRUE))
score_time <- seconds(function() charlson_score(visits, id = "visit_id", code = "code", icd = 9, quiet = TRUE))
matrix_time <- seconds(function() charlson_score(flags))

# Plain R: the matrix product of the flags and the weights, the milder
# category of each pair cleared where its severe partner is set.
plain_score <- function(flags) {
  weights <- comorbidity_weights[comorbidity_weights$weights == "charlson1987", ]
  pairs <- c(mld = "msld", diab = "diabwc", canc = "metacanc")
  flags[, names(pairs)] <- flags[, names(pairs)] & !flags[, pairs]
  drop(flags %*% setNames(weights$weight, weights$category)[colnames(flags)])
}
plain <- plain_score(flags)
plain_time <- seconds(function() plain_score(flags))
stopifnot(identical(unname(scores), unname(matrix_scores)),
          all(plain == matrix_scores))

child <- run_bench_child(character(), env = c("DXCODE_BENCH_SINGLE=1", "OMP_NUM_THREADS=1",
                                              paste0("DXCODE_BENCH_ROWS=", n_rows)))
single_time <- as.numeric(child[length(child)])

figure <- report_figure
cat(sprintf("%d rows, %d visits, %d threads, %.1f%% of visits with a Charlson comorbidity\n",
            rows, nrow(flags), omp_info()$max_threads, 100 * mean(rowSums(flags) > 0)))
figure("comorbid_charlson(visits, columns and icd given)", flags_time, rows)
figure("comorbid_charlson(visits, columns and icd given), 1 thread", single_time, rows)
figure("charlson_score(visits, columns and icd given)", score_time, rows)
figure("charlson_score(flags)", matrix_time, nrow(flags), "visits")
figure("plain R: flags %*% weights", plain_time, nrow(flags), "visits")
cat(sprintf("threads speed-up of comorbid_charlson(): %s\n", ratio_text(single_time, flags_time)))
cat(sprintf("charlson_score(flags) vs plain R: %s\n", ratio_text(plain_time, matrix_time)))
print(table(charlson_score = scores))
