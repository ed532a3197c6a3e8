# Baseline windows inside DuckDB, on claims in Parquet: DXCODE_BENCH_ROWS
# claims (default 100M) of 5M persons over five years, written by DuckDB
# itself from range() into one Parquet file (never as R vectors), a cohort of
# 1M persons made in DuckDB, and comorbid_baseline() of the Charlson method
# over the 365 days before each index date, kept in DuckDB (compute()). It
# prints the time, the peak resident memory of the R process (VmHWM, which
# holds DuckDB's memory too, since DuckDB runs inside it), the peak of R's own
# heap and its growth over the call, against the size of the claims as R
# vectors (an integer id, an integer Date and a pointer to a code string a
# row: 16 bytes).
#
# DXCODE_BENCH_THREADS (default 2) sets DuckDB's threads and OpenMP's,
# DXCODE_BENCH_MEMORY (default 1GB) DuckDB's memory limit (it spills to
# DXCODE_BENCH_DIR beyond it); DXCODE_BENCH_DIR (default a temporary
# directory) holds the Parquet file, removed at the end.
#
#   Rscript bench/over_time_duckdb.R

source(file.path("bench", "helpers", "common.R"))
need_bench_packages(c("DBI", "dbplyr", "dplyr", "duckdb"))
suppressPackageStartupMessages(library(dxcode))
rows <- env_number("DXCODE_BENCH_ROWS", 1e8)
threads <- as.integer(env_number("DXCODE_BENCH_THREADS", 2))
memory_limit <- Sys.getenv("DXCODE_BENCH_MEMORY", "1GB")
dir <- Sys.getenv("DXCODE_BENCH_DIR", tempfile("dxcode-windows-"))
Sys.setenv(OMP_NUM_THREADS = threads)
dir.create(dir, recursive = TRUE, showWarnings = FALSE)
file <- file.path(dir, "claims.parquet")
persons <- 5e6
cohort_size <- 1e6

driver <- if ("shared_home" %in% names(formals(duckdb::duckdb))) {
  duckdb::duckdb(shared_home = FALSE)
} else {
  duckdb::duckdb()
}
con <- DBI::dbConnect(driver)
invisible(DBI::dbExecute(con, sprintf("SET threads = %d", threads)))
invisible(DBI::dbExecute(con, sprintf("SET memory_limit = %s", DBI::dbQuoteString(con, memory_limit))))
invisible(DBI::dbExecute(con, sprintf("SET temp_directory = %s",
                                      DBI::dbQuoteString(con, file.path(dir, "spill")))))

tryCatch({
  # A pool of ICD-9 codes, a sixth of them in Charlson's lists.
  set.seed(1)
  billable <- dxcodeHierarchy$dxcode[dxcodeHierarchy$billable]
  in_charlson <- Reduce(`|`, lapply(unlist(charlson_map), function(r) startsWith(billable, r)))
  pool <- data.frame(i = 0:2399, code = c(sample(billable[in_charlson], 400L),
                                          sample(billable[!in_charlson], 2000L)))
  DBI::dbWriteTable(con, "pool", pool)
  written <- system.time(DBI::dbExecute(con, sprintf(paste(
    "COPY (SELECT (hash(range) %% %d)::INTEGER + 1 AS person,",
    "DATE '2019-01-01' + (hash(range + %.0f) %% 1826)::INTEGER AS date, pool.code AS code",
    "FROM range(%.0f) JOIN pool ON pool.i = hash(range + %.0f) %% 2400)",
    "TO %s (FORMAT PARQUET)"), as.integer(persons), rows, rows, 2 * rows,
    DBI::dbQuoteString(con, file))))[["elapsed"]]
  invisible(DBI::dbExecute(con, sprintf(paste(
    "CREATE TABLE cohort AS SELECT (range * %d + 1)::INTEGER AS person,",
    "DATE '2020-01-01' + (hash(range) %% 1461)::INTEGER AS start FROM range(%.0f)"),
    as.integer(persons / cohort_size), cohort_size)))
  r_mb <- rows * 16 / 2^20
  cat(sprintf("%s claims as Parquet (%.2f GB of file, %.0f MB as R vectors), written in %.0f s; cohort of %s; %d threads, DuckDB memory limit %s\n",
              big(rows), file.size(file) / 2^30, r_mb, written, big(cohort_size), threads,
              memory_limit))

  claims <- dplyr::tbl(con, dplyr::sql(sprintf("SELECT * FROM read_parquet(%s)",
                                               DBI::dbQuoteString(con, file))))
  cohort <- dplyr::tbl(con, "cohort")
  before <- peak_mb()
  heap_before <- sum(gc(reset = TRUE)[, 2L])
  seconds <- system.time({
    out <- dplyr::compute(comorbid_baseline(claims, cohort, "charlson", id = "person",
                                            date = "date", index_date = "start", code = "code",
                                            icd = 9, quiet = TRUE))
  })[["elapsed"]]
  heap <- sum(gc()[, 6L])
  query <- comorbid_baseline(claims, cohort, "charlson", id = "person", date = "date",
                             index_date = "start", code = "code", icd = 9, quiet = TRUE)
  cat(sprintf("the generated SQL: %s characters\n",
              format(nchar(dbplyr::sql_render(query)), big.mark = ",")))
  summary <- DBI::dbGetQuery(con, paste("SELECT COUNT(*) AS n, SUM(CAST(chf AS INTEGER)) AS chf,",
                                        "AVG(cci) AS score FROM", dbplyr::remote_name(out)))
  cat(sprintf(paste("comorbid_baseline() in DuckDB: %.1f s for %s cohort rows (chf in %s, mean score %.2f)\n",
                    "R process peak memory (VmHWM, DuckDB inside): %.0f MB (%.0f MB before the call), %.1f%% of the claims as R vectors\n",
                    "R heap peak: %.0f MB, %.0f MB beyond the %.0f MB before the call: %.1f%% of the claims as R vectors (target < 10%%)\n"),
              seconds, big(summary$n), big(summary$chf), summary$score, peak_mb(), before,
              100 * peak_mb() / r_mb, heap, heap - heap_before, heap_before,
              100 * (heap - heap_before) / r_mb))
}, finally = {
  DBI::dbDisconnect(con, shutdown = TRUE)
  unlink(dir, recursive = TRUE)
})
