# End-to-end speed of maps: first a map of one's own (30 categories holding
# 7,500 codes, 2 million rows) against a strong plain-R reference measured in
# the same run, and the reading of a map of every billable ICD-10-CM code;
# then the standard maps and scores on 10 million rows: comorbid_charlson()
# and charlson_score() on visit data, the score alone on the comorbidity
# matrix, against a single-thread run of the same comorbid_charlson() call
# and a plain-R matrix product for the score.
# Run: make bench, or Rscript bench/maps.R with dxcode installed;
# DXCODE_BENCH_PART=user runs the first part alone, =standard the second.
suppressPackageStartupMessages(library(dxcode))
source(file.path("bench", "helpers", "common.R"))

n_rows <- as.numeric(Sys.getenv("DXCODE_BENCH_ROWS", "1e7"))
single_thread_child <- nzchar(Sys.getenv("DXCODE_BENCH_SINGLE"))
part <- Sys.getenv("DXCODE_BENCH_PART", "all")

# Median elapsed time of `times` runs of `run`, each after a collection.
median_time <- function(run, times = 5L) {
  median(vapply(seq_len(times), function(i) {
    gc()
    unname(system.time(run())[["elapsed"]])
  }, 0))
}

# A map of one's own: 30 categories of 250 billable ICD-9-CM codes each, on
# 2 million rows of 200,000 visits whose codes are billable codes, a tenth
# of them from the map. Each code of the map is a billable code without
# children, so the plain-R reference, which matches codes exactly, gives the
# same flags.
if (!single_thread_child && part %in% c("all", "user")) {
  set.seed(20261222)
  billable9 <- dxcodeHierarchy$dxcode[dxcodeHierarchy$billable]
  mapped <- sample(billable9, 7500L)
  user_map <- split(mapped, sprintf("category%02d", rep_len(1:30, length(mapped))))
  user_rows <- 2e6
  user_visits <- data.frame(
    visit_id = sort(sample.int(200000L, user_rows, replace = TRUE)),
    code = ifelse(runif(user_rows) < 0.1, sample(mapped, user_rows, replace = TRUE),
                  sample(billable9, user_rows, replace = TRUE)),
    stringsAsFactors = FALSE)
  # The strong plain-R way: number the visits once, one tabulate per category.
  plain_flags <- function(visits, map) {
    ids <- unique(visits$visit_id)
    g <- match(visits$visit_id, ids)
    flags <- vapply(map, function(m) tabulate(g[visits$code %in% m], nbins = length(ids)) > 0L,
                    logical(length(ids)))
    dimnames(flags) <- list(as.character(ids), names(map))
    flags
  }
  given <- function() comorbid(user_visits, user_map, id = "visit_id", code = "code", icd = 9,
                               threads = 2, quiet = TRUE)
  guessed <- function() comorbid(user_visits, user_map, threads = 2, quiet = TRUE)
  stopifnot(identical(given(), plain_flags(user_visits, user_map)),
            identical(guessed(), given()))
  plain_time <- median_time(function() plain_flags(user_visits, user_map))
  given_time <- median_time(given)
  guessed_time <- median_time(guessed)
  read_time <- median_time(function() dxcode:::resolve_map(user_map, icd = 9))
  # Every billable ICD-10-CM code, in 30 categories.
  billable10 <- unique(icd10cm_codes$code[!is.na(icd10cm_codes$billable_first_year)])
  map10 <- split(billable10, sprintf("category%02d", rep_len(1:30, length(billable10))))
  dxcode:::resolve_map(map10, icd = 10)
  read10_time <- median_time(function() dxcode:::resolve_map(map10, icd = 10))
  cat(sprintf("A map of one's own: %s rows, %s visits, %d categories of %s codes, 2 threads, medians of 5\n",
              formatC(user_rows, format = "d", big.mark = ","), formatC(200000, format = "d", big.mark = ","), length(user_map),
              format(length(mapped), big.mark = ",")))
  cat(sprintf("  %-52s %7.3f s\n", "plain R: match() and tabulate() per category", plain_time))
  cat(sprintf("  %-52s %7.3f s  %6.1fx plain R\n", "comorbid(), id, code and icd given", given_time,
              plain_time / given_time))
  cat(sprintf("  %-52s %7.3f s  %6.1fx plain R\n", "comorbid(), everything guessed", guessed_time,
              plain_time / guessed_time))
  cat(sprintf("  %-52s %7.3f s\n", "reading the map (7,500 entries)", read_time))
  cat(sprintf("  %-52s %7.3f s\n", sprintf("reading a map of %s billable ICD-10-CM codes",
                                            format(length(billable10), big.mark = ",")), read10_time))
}
if (!single_thread_child && part == "user") quit(save = "no")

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
                                              "DXCODE_BENCH_PART=standard",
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
