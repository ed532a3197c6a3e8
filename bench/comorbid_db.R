# Comorbidities inside DuckDB. Two measures, each in its own Rscript process:
#
# 1. DXCODE_BENCH_ROWS rows (default 10M) of example_visits(), about 10 codes
#    per visit, held in a DuckDB table: the Charlson flags through DuckDB
#    (kept in the database with compute(), and brought into R with collect())
#    against in-memory comorbid() on the same rows in R, same thread count.
# 2. DXCODE_BENCH_PARQUET_ROWS rows (default 100M) written by this script as
#    Parquet files (one per 10M rows), read in place with read_parquet(): the
#    whole call and compute(), its time, rows per second and the peak memory
#    of the R process (VmHWM, which includes DuckDB's own memory since DuckDB
#    runs inside it) against the size the same rows would take in R.
#
# DXCODE_BENCH_THREADS (default 4) sets both DuckDB's threads and OpenMP's,
# DXCODE_BENCH_MEMORY (default 6GB) DuckDB's memory limit (it spills beyond);
# DXCODE_BENCH_DIR (default a temporary directory) holds the Parquet files,
# about 0.5 GB per 100M rows, removed at the end.
#
#   Rscript bench/comorbid_db.R

source(file.path("bench", "helpers", "common.R"))
threads <- env_number("DXCODE_BENCH_THREADS", 4)
Sys.setenv(OMP_NUM_THREADS = threads)
memory_limit <- Sys.getenv("DXCODE_BENCH_MEMORY", "6GB")

connect <- function() {
  # Extensions and secrets in a temporary directory, without the newer
  # versions' notice about it.
  driver <- if ("shared_home" %in% names(formals(duckdb::duckdb))) duckdb::duckdb(shared_home = FALSE)
            else duckdb::duckdb()
  con <- DBI::dbConnect(driver)
  DBI::dbExecute(con, sprintf("SET threads = %d", as.integer(threads)))
  DBI::dbExecute(con, sprintf("SET memory_limit = %s", DBI::dbQuoteString(con, memory_limit)))
  con
}

sorted_flags <- function(flags, ids) {
  flags <- flags[order(ids, method = "radix"), , drop = FALSE]
  storage.mode(flags) <- "logical"
  unname(flags)
}

compare <- function(rows) {
  set.seed(1)
  visits <- example_visits(rows / 10, 10)
  rows <- nrow(visits)
  con <- connect()
  DBI::dbWriteTable(con, "visits", visits)
  table <- dplyr::tbl(con, "visits")
  memory <- timed(comorbid(visits, "charlson", as_data_frame = FALSE, quiet = TRUE))
  kept <- timed(dplyr::compute(comorbid(table, "charlson", quiet = TRUE)))
  collected <- timed(dplyr::collect(comorbid(table, "charlson", quiet = TRUE)))
  db <- as.data.frame(collected$value)
  same <- identical(sorted_flags(memory$value, rownames(memory$value)),
                    sorted_flags(as.matrix(db[-1L]), db$visit_id))
  cat(sprintf("%-28s %6.2f s %12.0f rows/s\n", "in memory, comorbid()", memory$seconds,
              rows / memory$seconds))
  cat(sprintf("%-28s %6.2f s %12.0f rows/s  %.2fx in memory\n", "DuckDB, kept (compute)",
              kept$seconds, rows / kept$seconds, kept$seconds / memory$seconds))
  cat(sprintf("%-28s %6.2f s %12.0f rows/s  %.2fx in memory\n", "DuckDB, into R (collect)",
              collected$seconds, rows / collected$seconds, collected$seconds / memory$seconds))
  cat(sprintf("%d visits; DuckDB flags %s the in-memory flags; the generated SQL: %s characters\n",
              nrow(db), if (same) "equal" else "DIFFER FROM",
              format(nchar(dbplyr::sql_render(comorbid(table, "charlson", quiet = TRUE))),
                     big.mark = ",")))
  DBI::dbDisconnect(con, shutdown = TRUE)
  if (!same) quit(status = 1L)
}

# Parquet files of `rows` rows in `dir`, written 10M rows at a time; visit ids
# stay distinct across files. Returns the bytes the rows take in R.
write_parquet <- function(rows, dir) {
  con <- connect()
  chunk <- 1e7
  r_bytes <- 0
  for (part in seq_len(ceiling(rows / chunk))) {
    set.seed(part)
    n <- min(chunk, rows - (part - 1) * chunk)
    visits <- example_visits(n / 10, 10)
    visits$visit_id <- paste0(part, visits$visit_id)
    r_bytes <- r_bytes + as.numeric(utils::object.size(visits))
    duckdb::duckdb_register(con, "part", visits)
    file <- file.path(dir, sprintf("part-%03d.parquet", part))
    DBI::dbExecute(con, paste("COPY part TO", DBI::dbQuoteString(con, file), "(FORMAT PARQUET)"))
    duckdb::duckdb_unregister(con, "part")
  }
  DBI::dbDisconnect(con, shutdown = TRUE)
  cat(r_bytes, "\n")
}

from_parquet <- function(dir) {
  con <- connect()
  files <- DBI::dbQuoteString(con, file.path(dir, "*.parquet"))
  claims <- dplyr::tbl(con, dplyr::sql(paste("SELECT * FROM read_parquet(", files, ")")))
  rows <- DBI::dbGetQuery(con, paste("SELECT COUNT(*) AS n FROM read_parquet(", files, ")"))$n
  before <- peak_mb()
  invisible(gc(reset = TRUE))
  codes <- timed(comorbid(claims, "charlson", quiet = TRUE))
  kept <- timed(dplyr::compute(codes$value))
  heap <- sum(gc()[, 6L])
  visits <- dplyr::pull(dplyr::count(kept$value), n)
  cat(sprintf("%.0f %d %.2f %.0f %.0f %.0f %.2f\n", rows, as.integer(visits),
              codes$seconds + kept$seconds, before, peak_mb(), heap, codes$seconds))
  DBI::dbDisconnect(con, shutdown = TRUE)
}

args <- commandArgs(trailingOnly = TRUE)
if (length(args) && args[1] == "--child") {
  suppressPackageStartupMessages(library(dxcode))
  switch(args[2],
         compare = compare(as.numeric(args[3])),
         write = write_parquet(as.numeric(args[3]), args[4]),
         parquet = from_parquet(args[3]))
  quit(save = "no")
}

need_bench_packages(c("DBI", "dbplyr", "duckdb"), "(make test-engines installs it)")
rows <- env_number("DXCODE_BENCH_ROWS", 1e7)
parquet_rows <- env_number("DXCODE_BENCH_PARQUET_ROWS", 1e8)
dir <- Sys.getenv("DXCODE_BENCH_DIR", tempfile("dxcode-parquet-"))
child <- function(...) run_bench_child(c("--child", ...))

cat(sprintf(paste("Charlson flags of %.0f rows (example_visits, ~10 codes per visit),",
                  "%d threads, DuckDB memory limit %s\n"), rows, as.integer(threads), memory_limit))
writeLines(child("compare", format(rows, scientific = FALSE)))

dir.create(dir, recursive = TRUE, showWarnings = FALSE)
tryCatch({
  written <- timed(child("write", format(parquet_rows, scientific = FALSE), shQuote(dir)))
  r_gb <- as.numeric(written$value[length(written$value)]) / 2^30
  files_gb <- sum(file.size(list.files(dir, full.names = TRUE))) / 2^30
  cat(sprintf("\n%.0f rows written as Parquet in %.0f s: %.2f GB of files, %.2f GB in R\n",
              parquet_rows, written$seconds, files_gb, r_gb))
  figures <- scan(text = child("parquet", shQuote(dir)), quiet = TRUE)
  cat(sprintf(paste0("DuckDB on read_parquet(): %.0f rows, %.0f visits in %.1f s, %.0f rows/s ",
                     "(distinct codes and upload %.1f s)\n",
                     "R process peak memory (VmHWM, with DuckDB inside): %.0f MB (%.0f MB before ",
                     "the call), %.1f%% of the rows' size in R; R heap peak %.0f MB\n"),
              figures[1], figures[2], figures[3], figures[1] / figures[3], figures[7],
              figures[5], figures[4],
              100 * figures[5] / 1024 / r_gb, figures[6]))
}, finally = unlink(dir, recursive = TRUE))
