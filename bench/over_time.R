# Comorbidities over time, Charlson, 2 threads, medians of 5 runs.
#
# 1. Baseline windows (365 days before the index date, index day out): long
#    claims (one code a row) of `persons` persons over five years, a cohort
#    of `cohort` persons with one index date each. comorbid_baseline()
#    against comorbid() on the claims already filtered to the windows (the
#    filtering not timed); against data.table joins of the claims to the
#    cohort followed by comorbid(), the claims made a data.table and keyed
#    inside the timing: a non-equi join on the person and the window's
#    dates, and an equi join on the person followed by a filter of the
#    dates; and against hand-written DuckDB SQL (a range join and a GROUP BY
#    that ORs the categories' bits of the codes) when duckdb is installed.
#    Every contender's flags are compared with comorbid_baseline()'s.
# 2. Carried flags: `encounters` encounters of `patients` patients, 10 codes
#    each: Charlson (ICD-9) with a 365-day lookback, and pccc_v3.1 with
#    subconditions (ICD-10 diagnoses) over all earlier encounters, each
#    against comorbid() of each encounter alone (no carrying), and the
#    Charlson scores alone of the carried flags; and PCCC's
#    against medicalcoder's cumulative mode on a data.table, on all the
#    encounters, one run (DXCODE_PEER_LIB names medicalcoder's library).
# Peak memory: the growth of the resident set (VmHWM, reset before each call
# through /proc/self/clear_refs) beyond what the process held before it.
#
# With DXCODE_BASELINE_LIB naming the libraries of earlier builds of dxcode
# (separated by ":"), comorbid_baseline() and the two comorbid_history()
# calls are timed with each of them too, in turns with this build's
# (bench/helpers/common.R).
#
#   Rscript bench/over_time.R [claims persons cohort [encounters patients]]
#   (default 10000000 1000000 200000 1000000 200000)

source(file.path("bench", "helpers", "common.R"))
threads <- 2L
# dxcode's calls on the claims and cohort (`d$claims`, `d$cohort`) or the
# encounters (`d$visits`).
over_time_calls <- function(d) list(
  `comorbid_baseline()` = function() comorbid_baseline(
    d$claims, d$cohort, "charlson", id = "person", date = "date", index_date = "start",
    code = "code", icd = 9, threads = threads, quiet = TRUE),
  `charlson: comorbid_history()` = function() comorbid_history(
    d$visits, "charlson", id = "patient", order = "admitted", lookback = 365, code = "code",
    icd = 9, threads = threads, quiet = TRUE),
  `pccc_v3.1: comorbid_history()` = function() comorbid_history(
    d$visits, "pccc_v3.1", id = "patient", order = "admitted", code = "dx10", icd = 10,
    subconditions = TRUE, threads = threads, quiet = TRUE))
baseline_child(over_time_calls)
suppressPackageStartupMessages(library(dxcode))
source(file.path("bench", "helpers", "peers.R"))
args <- as.numeric(commandArgs(trailingOnly = TRUE))
rows <- if (length(args) >= 1L) args[1] else 1e7
persons <- if (length(args) >= 2L) args[2] else 1e6
cohort_size <- if (length(args) >= 3L) args[3] else 2e5
encounters <- if (length(args) >= 4L) args[4] else 1e6
patients <- if (length(args) >= 5L) args[5] else 2e5
runs <- 5L

status_kb <- function(field) {
  line <- grep(paste0("^", field, ":"), readLines("/proc/self/status"), value = TRUE)
  as.numeric(gsub("[^0-9]", "", line)) 
}

# The median elapsed seconds of `runs` calls of f, and the peak growth of the
# resident set (MB) over one call.
timed <- function(f) {
  seconds <- vapply(seq_len(runs), function(i) {
    invisible(gc())
    system.time(f())[["elapsed"]]
  }, 0)
  invisible(gc())
  before <- status_kb("VmRSS")
  reset <- tryCatch({ writeLines("5", "/proc/self/clear_refs"); TRUE }, error = function(e) FALSE)
  f()
  peak <- if (reset) (status_kb("VmHWM") - before) / 1024 else NA
  c(seconds = stats::median(seconds), peak_mb = peak)
}

size_mb <- function(x) as.numeric(utils::object.size(x)) / 2^20

set.seed(1)
billable <- dxcodeHierarchy$dxcode[dxcodeHierarchy$billable]
in_charlson <- Reduce(`|`, lapply(unlist(charlson_map), function(r) startsWith(billable, r)))
pool <- c(sample(billable[in_charlson], 400L), sample(billable[!in_charlson], 2000L))
first_day <- as.Date("2019-01-01")

cat(sprintf("== Baseline windows: %s claims, %s persons, cohort of %s, %d threads\n",
            format(rows, big.mark = ","), format(persons, big.mark = ","),
            format(cohort_size, big.mark = ","), threads))
claims <- data.frame(person = sample.int(persons, rows, replace = TRUE),
                     date = first_day + sample.int(1826L, rows, replace = TRUE) - 1L,
                     code = sample(pool, rows, replace = TRUE))
cohort <- data.frame(person = sample.int(persons, cohort_size),
                     start = first_day + 365L + sample.int(1461L, cohort_size, replace = TRUE) - 1L)
input_mb <- size_mb(claims) + size_mb(cohort)

baseline <- over_time_calls(list(claims = claims, cohort = cohort))[["comorbid_baseline()"]]
fast <- timed(baseline)

# The claims inside the windows, each labelled with its cohort row.
row_of <- match(claims$person, cohort$person)
offset <- as.numeric(claims$date - cohort$start[row_of])
inside <- which(!is.na(row_of) & offset >= -365 & offset <= -1)
filtered <- data.frame(row = row_of[inside], code = claims$code[inside])
rm(row_of, offset, inside)
prefiltered <- timed(function() comorbid(filtered, "charlson", id = "row", code = "code", icd = 9,
                                         threads = threads, quiet = TRUE))

# The cells where the flags of the cohort rows with claims in their window
# (`flags`: a column `row`, then Charlson's categories) differ from
# comorbid_baseline()'s, the other rows taken as all FALSE.
got <- as.matrix(baseline()[names(charlson_map)])
cells_differing <- function(flags) {
  flags <- as.data.frame(flags)
  all_rows <- matrix(FALSE, nrow(got), ncol(got))
  all_rows[flags$row, ] <- as.matrix(flags[names(charlson_map)])
  sum(all_rows != got)
}
check_frame <- function(f) function() comorbid(f(), "charlson", id = "row", code = "code", icd = 9,
                                               threads = threads, as_data_frame = TRUE, quiet = TRUE)
contenders <- list(list(call = "comorbid() on the filtered claims", time = prefiltered,
                        differ = cells_differing(check_frame(function() filtered)())))

if (requireNamespace("data.table", quietly = TRUE)) {
  library(data.table)
  setDTthreads(threads)
  cohort_dt <- as.data.table(cohort)[, `:=`(row = .I, from = start - 365L, to = start - 1L)]
  non_equi <- function() {
    claims_dt <- setkey(as.data.table(claims), person, date)
    claims_dt[cohort_dt, on = .(person, date >= from, date <= to), nomatch = NULL,
              .(row = i.row, code = x.code)]
  }
  equi <- function() {
    claims_dt <- setkey(as.data.table(claims), person)
    claims_dt[cohort_dt, on = "person", nomatch = NULL, allow.cartesian = TRUE, {
      inside <- x.date >= i.from & x.date <= i.to
      .(row = i.row[inside], code = x.code[inside])
    }]
  }
  for (join in list(list("data.table non-equi join + comorbid()", non_equi),
                    list("data.table equi join, date filter + comorbid()", equi))) {
    flagged <- check_frame(join[[2]])
    contenders[[length(contenders) + 1L]] <- list(call = join[[1]], time = timed(flagged),
                                                  differ = cells_differing(flagged()))
  }
  rm(cohort_dt)
} else {
  cat("data.table is not installed: its joins not timed\n")
}

if (all(vapply(c("DBI", "duckdb"), requireNamespace, NA, quietly = TRUE))) {
  driver <- if ("shared_home" %in% names(formals(duckdb::duckdb))) duckdb::duckdb(shared_home = FALSE)
            else duckdb::duckdb()
  con <- DBI::dbConnect(driver)
  invisible(DBI::dbExecute(con, sprintf("SET threads = %d", threads)))
  # Each code of the pool with its Charlson categories as the bits of one
  # integer, made beforehand as a user's lookup would be.
  bits <- Reduce(`+`, lapply(seq_along(charlson_map), function(k)
    2^(k - 1L) * Reduce(`|`, lapply(charlson_map[[k]], function(root) startsWith(pool, root)))))
  DBI::dbWriteTable(con, "masks", data.frame(code = pool, mask = as.integer(bits))[bits > 0, ])
  DBI::dbWriteTable(con, "claims", claims)
  DBI::dbWriteTable(con, "cohort", data.frame(cohort_row = seq_len(nrow(cohort)), cohort))
  sql <- paste("SELECT w.cohort_row, bit_or(m.mask) AS mask FROM cohort w",
               "JOIN claims c ON c.person = w.person AND c.date BETWEEN w.start - 365 AND w.start - 1",
               "JOIN masks m ON m.code = c.code GROUP BY w.cohort_row")
  masks <- DBI::dbGetQuery(con, sql)
  flags <- data.frame(row = masks$cohort_row, vapply(seq_along(charlson_map), function(k)
    bitwAnd(masks$mask, bitwShiftL(1L, k - 1L)) != 0L, logical(nrow(masks))))
  names(flags)[-1L] <- names(charlson_map)
  contenders[[length(contenders) + 1L]] <- list(
    call = "DuckDB SQL: range join + GROUP BY bit_or", time = timed(function() DBI::dbGetQuery(con, sql)),
    differ = cells_differing(flags))
  DBI::dbDisconnect(con, shutdown = TRUE)
  rm(masks, flags)
} else {
  cat("duckdb is not installed: the hand-written DuckDB SQL not timed\n")
}
rm(got)

cat(sprintf("input (claims and cohort as R vectors): %.0f MB; claims inside the windows: %s\n",
            input_mb, format(nrow(filtered), big.mark = ",")))
report <- data.frame(
  call = c("comorbid_baseline()", vapply(contenders, `[[`, "", "call")),
  seconds = c(fast[["seconds"]], vapply(contenders, function(k) k$time[["seconds"]], 0)),
  peak_mb = c(fast[["peak_mb"]], vapply(contenders, function(k) k$time[["peak_mb"]], 0)),
  cells_differing = c(0, vapply(contenders, `[[`, 0, "differ")))
report$vs_baseline <- report$seconds / fast[["seconds"]]
options(width = 150)
print(report, row.names = FALSE, digits = 3)
joins <- report[grepl("join", report$call), ]
cat(sprintf("comorbid_baseline() / filtered comorbid(): %.2fx (target <= 2); the fastest join / comorbid_baseline(): %.1fx (%s); peak beyond input: %.2fx the input (target <= 1)\n",
            fast[["seconds"]] / prefiltered[["seconds"]], min(joins$seconds) / fast[["seconds"]],
            joins$call[which.min(joins$seconds)], fast[["peak_mb"]] / input_mb))
versus <- against_baselines(function(d) over_time_calls(d)[1L],
                            list(claims = claims, cohort = cohort), runs)
rm(claims, cohort, filtered)
invisible(gc())

cat(sprintf("\n== Carried flags: %s encounters of %s patients, %s codes, %d threads\n",
            format(encounters, big.mark = ","), format(patients, big.mark = ","),
            format(encounters * 10, big.mark = ","), threads))
enc_patient <- sample.int(patients, encounters, replace = TRUE)
enc_date <- first_day + sample.int(1826L, encounters, replace = TRUE) - 1L
visits <- data.frame(patient = rep(enc_patient, each = 10L), admitted = rep(enc_date, each = 10L),
                     code = sample(pool, encounters * 10, replace = TRUE))
visits$encounter <- rep(seq_len(encounters), each = 10L)
# PCCC's diagnoses: a fifth from its ICD-10 lists, the rest other billable codes.
pccc_dx <- unique(pccc_codes$full_code[pccc_codes$icd == 10 & !pccc_codes$procedure & pccc_codes$pccc_v3.1])
other_dx <- setdiff(icd10cm_codes$code[!is.na(icd10cm_codes$billable_first_year)],
                    gsub(".", "", pccc_dx, fixed = TRUE))
pccc_pool <- c(sample(pccc_dx, 400L), sample(other_dx, 1600L))
visits$dx10 <- sample(pccc_pool, encounters * 10, replace = TRUE)
rm(enc_patient, enc_date)

charlson_carried <- timed(over_time_calls(list(visits = visits))[["charlson: comorbid_history()"]])
# The scores alone, of the carried flags of every encounter as a data frame.
carried <- comorbid_history(visits, "charlson", id = "patient", order = "admitted", lookback = 365,
                            code = "code", icd = 9, threads = threads, quiet = TRUE)
carried <- data.frame(encounter = seq_len(nrow(carried)), carried[names(charlson_map)])
charlson_scores <- timed(function() comorbidity_score(carried, "charlson", quiet = TRUE))
rm(carried)
charlson_alone <- timed(function() comorbid(visits, "charlson", id = "encounter", code = "code",
                                            icd = 9, threads = threads, quiet = TRUE))
pccc_history <- function(x) over_time_calls(list(visits = x))[["pccc_v3.1: comorbid_history()"]]()
pccc_carried <- timed(function() pccc_history(visits))
pccc_alone <- timed(function() comorbid(visits, "pccc_v3.1", id = "encounter", code = "dx10",
                                        icd = 10, subconditions = TRUE, threads = threads,
                                        quiet = TRUE))
report <- data.frame(
  call = c("charlson: comorbid_history(lookback = 365)", "charlson: comorbid() per encounter",
           "pccc_v3.1 + subconditions: comorbid_history()", "pccc_v3.1 + subconditions: comorbid() per encounter"),
  seconds = c(charlson_carried[["seconds"]], charlson_alone[["seconds"]], pccc_carried[["seconds"]],
              pccc_alone[["seconds"]]),
  peak_mb = c(charlson_carried[["peak_mb"]], charlson_alone[["peak_mb"]], pccc_carried[["peak_mb"]],
              pccc_alone[["peak_mb"]]))
print(report, row.names = FALSE, digits = 3)
cat(sprintf("input: %.0f MB; carried / alone: Charlson %.2fx, PCCC %.2fx (target <= 3)\n",
            size_mb(visits), charlson_carried[["seconds"]] / charlson_alone[["seconds"]],
            pccc_carried[["seconds"]] / pccc_alone[["seconds"]]))
cat(sprintf("Charlson scores alone of the %s carried encounters (comorbidity_score() of their flags): %.3f s, %.2fx comorbid() per encounter\n",
            format(encounters, big.mark = ","), charlson_scores[["seconds"]],
            charlson_scores[["seconds"]] / charlson_alone[["seconds"]]))

# medicalcoder's cumulative mode, on all the encounters, one run.
if (peer_loaded("medicalcoder") && requireNamespace("data.table", quietly = TRUE)) {
  data.table::setDTthreads(threads)
  visits_dt <- data.table::as.data.table(visits[c("patient", "admitted", "dx10")])
  peer <- system.time(theirs <- suppressWarnings(medicalcoder::comorbidities(
    visits_dt, icd.codes = "dx10", id.vars = c("patient", "admitted"), icdv = 10L, dx = 1L,
    method = "pccc_v3.1", flag.method = "cumulative", subconditions = TRUE, poa = 1L)))[["elapsed"]]
  # The same encounters; every condition column they share, cell by cell.
  ours <- pccc_history(visits)
  conditions <- as.data.frame(theirs$conditions)
  at <- match(paste(ours$patient, ours$admitted), paste(conditions$patient, conditions$admitted))
  stopifnot(!anyNA(at))
  shared <- setdiff(intersect(names(conditions), names(ours)), c("patient", "admitted"))
  differ <- sum(vapply(shared, function(column)
    sum(as.integer(ours[[column]]) != as.integer(conditions[[column]][at])), 0))
  cat(sprintf(paste("medicalcoder cumulative (pccc_v3.1, subconditions) on all %s encounters: %.2f s",
                    "(one run); comorbid_history(): %.3f s; ratio %.0fx (target >= 100);",
                    "%s of %s cells differ\n"),
              format(nrow(ours), big.mark = ","), peer, pccc_carried[["seconds"]],
              peer / pccc_carried[["seconds"]], format(differ, big.mark = ","),
              format(length(shared) * nrow(ours), big.mark = ",")))
} else {
  cat("medicalcoder not found in", peer_place(), "- its cumulative mode not timed\n")
}
versus <- rbind(versus, against_baselines(function(d) over_time_calls(d)[2:3], list(visits = visits),
                                          runs))
report_against_baselines(versus, "Comorbidities over time")
