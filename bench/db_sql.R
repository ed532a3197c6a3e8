# The SQL of the database engine against hand-written SQL on the same DuckDB
# tables, and the fixed costs of the database path against memory. Three
# measures, contenders interleaved, medians of DXCODE_BENCH_TIMES runs
# (default 5), DXCODE_BENCH_THREADS threads (default 2) for DuckDB and OpenMP;
# each prints the length of the SQL that dxcode generates beside the times.
#
# 1. comorbid_baseline() of Charlson (365 days before the index date, index
#    day out), kept in DuckDB (compute()), on 10M claims of 1M persons and a
#    cohort of 200k, against a hand-written range join of the cohort to the
#    claims, joined to the codes' Charlson categories as bits of one integer
#    (made beforehand) and a GROUP BY with bit_or, kept with CREATE TEMP TABLE.
# 2. comorbid() of Charlson on 10M rows of example_visits() (about 10 codes
#    a visit), kept in DuckDB, against the hand-written join and bit_or
#    GROUP BY of the same codes.
# 3. elixhauser_ahrq2025 with POA on 100k wide rows (10 ICD-10 code columns,
#    10 POA columns), collected into R, against the same call in memory.
#
# Cells differing from the in-memory result are counted for every contender.
#
#   Rscript bench/db_sql.R

source(file.path("bench", "helpers", "common.R"))
need_bench_packages(c("DBI", "dbplyr", "dplyr", "duckdb"))
suppressPackageStartupMessages(library(dxcode))
threads <- as.integer(env_number("DXCODE_BENCH_THREADS", 2))
times <- as.integer(env_number("DXCODE_BENCH_TIMES", 5))
Sys.setenv(OMP_NUM_THREADS = threads)

driver <- if ("shared_home" %in% names(formals(duckdb::duckdb))) duckdb::duckdb(shared_home = FALSE) else duckdb::duckdb()
con <- DBI::dbConnect(driver)
invisible(DBI::dbExecute(con, sprintf("SET threads = %d", threads)))

# A hand-written statement kept in DuckDB: a temporary table made and dropped.
kept_sql <- function(sql) function() {
  DBI::dbExecute(con, paste("CREATE OR REPLACE TEMP TABLE hand AS", sql))
  DBI::dbExecute(con, "DROP TABLE hand")
}
# The codes `pool` with the categories of `map` (a list of code roots) as
# the bits of one integer, the codes of no category left out.
mask_table <- function(pool, map) {
  bits <- Reduce(`+`, lapply(seq_along(map), function(k)
    2^(k - 1L) * Reduce(`|`, lapply(map[[k]], function(root) startsWith(pool, root)))))
  data.frame(code = pool, mask = as.integer(bits))[bits > 0, ]
}
# Flags of `map` (column `key`, then one column per category) from masks.
mask_flags <- function(key, mask, map) {
  out <- data.frame(key, vapply(seq_along(map), function(k)
    bitwAnd(mask, bitwShiftL(1L, k - 1L)) != 0L, logical(length(mask))))
  names(out) <- c("key", names(map))
  out
}
# Cells of the flag columns `categories` that differ between two frames keyed
# by `key` (rows of `b` missing from `a` count as all FALSE in `a`).
cells_differing <- function(a, b, key_a, key_b, categories) {
  at <- match(b[[key_b]], a[[key_a]])
  got <- matrix(FALSE, nrow(b), length(categories))
  got[!is.na(at), ] <- as.matrix(as.data.frame(a)[at[!is.na(at)], categories])
  sum(got != as.matrix(as.data.frame(b)[categories]))
}
report <- function(title, seconds, sql_chars, differ, base) {
  cat(sprintf("%-58s %8.3f s %7.2fx %9s %6s\n", title, seconds, seconds / base,
              if (is.na(sql_chars)) "" else format(sql_chars, big.mark = ","), differ))
}
header <- function() cat(sprintf("%-58s %10s %8s %9s %6s\n", "contender", "median", "ratio",
                                 "SQL chars", "cells"))

cat(sprintf("%d threads, medians of %d; %s\n", threads, times, paste(utils::capture.output(
  print(utils::packageVersion("dxcode"))), collapse = "")))

# ---- 1. Baseline windows ------------------------------------------------------
set.seed(1)
billable <- dxcodeHierarchy$dxcode[dxcodeHierarchy$billable]
in_charlson <- Reduce(`|`, lapply(unlist(charlson_map), function(r) startsWith(billable, r)))
pool <- c(sample(billable[in_charlson], 400L), sample(billable[!in_charlson], 2000L))
first_day <- as.Date("2019-01-01")
rows <- 1e7
claims <- data.frame(person = sample.int(1e6, rows, replace = TRUE),
                     date = first_day + sample.int(1826L, rows, replace = TRUE) - 1L,
                     code = sample(pool, rows, replace = TRUE))
cohort <- data.frame(person = sample.int(1e6, 2e5),
                     start = first_day + 365L + sample.int(1461L, 2e5, replace = TRUE) - 1L)
DBI::dbWriteTable(con, "claims", claims)
DBI::dbWriteTable(con, "cohort", data.frame(cohort_row = seq_len(nrow(cohort)), cohort))
DBI::dbWriteTable(con, "masks", mask_table(pool, charlson_map))
memory <- comorbid_baseline(claims, cohort, "charlson", id = "person", date = "date",
                            index_date = "start", code = "code", icd = 9, quiet = TRUE)
memory$cohort_row <- seq_len(nrow(memory))
rm(claims)
claims_db <- dplyr::tbl(con, "claims")
cohort_db <- dplyr::tbl(con, "cohort")
baseline <- function() comorbid_baseline(claims_db, cohort_db, "charlson", id = "person",
                                         date = "date", index_date = "start", code = "code",
                                         icd = 9, quiet = TRUE)
hand <- paste("SELECT w.cohort_row, bit_or(m.mask) AS mask FROM cohort w",
              "JOIN claims c ON c.person = w.person AND c.date BETWEEN w.start - 365 AND w.start - 1",
              "JOIN masks m ON m.code = c.code GROUP BY w.cohort_row")
seconds <- interleaved_seconds(list(dxcode = function() dplyr::compute(baseline()),
                                    hand = kept_sql(hand)), times)
masks <- DBI::dbGetQuery(con, hand)
got <- dplyr::collect(baseline())
cat(sprintf("\n== comorbid_baseline(), Charlson: %s claims, cohort of %s, in DuckDB\n",
            format(rows, big.mark = ","), format(nrow(cohort), big.mark = ",")))
header()
report("comorbid_baseline() + compute()", seconds[["dxcode"]],
       nchar(dbplyr::sql_render(baseline())),
       cells_differing(got, memory, "cohort_row", "cohort_row", names(charlson_map)), seconds[["hand"]])
report("hand-written range join + bit_or GROUP BY", seconds[["hand"]], NA,
       cells_differing(mask_flags(masks$cohort_row, masks$mask, charlson_map), memory, "key",
                       "cohort_row", names(charlson_map)), seconds[["hand"]])
rm(memory, got, masks)
invisible(DBI::dbExecute(con, "DROP TABLE claims"))

# ---- 2. comorbid() of long visits ---------------------------------------------
set.seed(1)
visits <- example_visits(1e6, 10)
DBI::dbWriteTable(con, "visits", visits)
DBI::dbWriteTable(con, "masks9", mask_table(unique(visits$code), charlson_map), overwrite = TRUE)
memory <- comorbid(visits, "charlson", id = "visit_id", code = "code", icd = 9, quiet = TRUE,
                   as_data_frame = TRUE)
visits_db <- dplyr::tbl(con, "visits")
flags_db <- function() comorbid(visits_db, "charlson", id = "visit_id", code = "code", icd = 9,
                                quiet = TRUE)
hand <- paste("SELECT v.visit_id, bit_or(m.mask) AS mask FROM visits v",
              "LEFT JOIN masks9 m ON m.code = v.code GROUP BY v.visit_id")
seconds <- interleaved_seconds(list(dxcode = function() dplyr::compute(flags_db()),
                                    hand = kept_sql(hand),
                                    memory = function() comorbid(visits, "charlson", id = "visit_id",
                                                                 code = "code", icd = 9, quiet = TRUE)),
                               times)
masks <- DBI::dbGetQuery(con, hand)
masks$mask[is.na(masks$mask)] <- 0L
got <- dplyr::collect(flags_db())
cat(sprintf("\n== comorbid(), Charlson: %s rows, %s visits, in DuckDB\n",
            format(nrow(visits), big.mark = ","), format(nrow(memory), big.mark = ",")))
header()
report("comorbid() + compute()", seconds[["dxcode"]], nchar(dbplyr::sql_render(flags_db())),
       cells_differing(got, memory, "visit_id", "visit_id", names(charlson_map)), seconds[["hand"]])
report("hand-written join + bit_or GROUP BY", seconds[["hand"]], NA,
       cells_differing(mask_flags(masks$visit_id, masks$mask, charlson_map), memory, "key",
                       "visit_id", names(charlson_map)), seconds[["hand"]])
report("comorbid() in memory (R vectors)", seconds[["memory"]], NA, 0, seconds[["hand"]])
rm(visits, memory, got, masks)
invisible(DBI::dbExecute(con, "DROP TABLE visits"))

# ---- 3. AHRQ with POA, wide rows ------------------------------------------------
set.seed(1)
ahrq <- unique(comorbidity_codes$code[comorbidity_codes$method == "elixhauser_ahrq2025" &
                                        comorbidity_codes$icd == 10L & comorbidity_codes$dx == 1L])
others <- sample(icd10cm_codes$code[!is.na(icd10cm_codes$billable_first_year)], 5000L)
wide_rows <- 1e5
wide <- data.frame(id = seq_len(wide_rows))
for (j in 1:10) {
  wide[[paste0("dx", j)]] <- ifelse(stats::runif(wide_rows) < 0.3,
                                    sample(ahrq, wide_rows, replace = TRUE),
                                    sample(others, wide_rows, replace = TRUE))
  wide[[paste0("poa", j)]] <- sample(c("Y", "N", "U", "W", NA), wide_rows, replace = TRUE)
}
DBI::dbWriteTable(con, "wide", wide)
wide_db <- dplyr::tbl(con, "wide")
poa_call <- function(x) comorbid(x, "elixhauser_ahrq2025", id = "id", code = paste0("dx", 1:10),
                                 poa = paste0("poa", 1:10), icd = 10, quiet = TRUE,
                                 as_data_frame = TRUE)
memory <- poa_call(wide)
seconds <- interleaved_seconds(list(database = function() dplyr::collect(poa_call(wide_db)),
                                    memory = function() poa_call(wide)), times)
got <- dplyr::collect(poa_call(wide_db))
categories <- setdiff(names(memory), "id")
got[categories] <- lapply(got[categories], as.logical)
cat(sprintf("\n== elixhauser_ahrq2025 with POA: %s wide rows, 10 code and 10 POA columns\n",
            format(wide_rows, big.mark = ",")))
header()
report("DuckDB, collect()", seconds[["database"]], nchar(dbplyr::sql_render(poa_call(wide_db))),
       cells_differing(got, memory, "id", "id", categories), seconds[["memory"]])
report("in memory", seconds[["memory"]], NA, 0, seconds[["memory"]])
DBI::dbDisconnect(con, shutdown = TRUE)
cat(sprintf("load average: %s\n", paste(readLines("/proc/loadavg"), collapse = "")))
