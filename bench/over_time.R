# Comorbidities over time, Charlson, 2 threads, medians of 5 runs.
#
# 1. Baseline windows (365 days before the index date, index day out): long
#    claims (one code a row) of `persons` persons over five years, a cohort
#    of `cohort` persons with one index date each. comorbid_baseline()
#    against comorbid() on the claims already filtered to the windows (the
#    filtering not timed), and against a keyed data.table non-equi join of
#    the claims to the cohort followed by comorbid().
# 2. Carried flags: `encounters` encounters of `patients` patients, 10 codes
#    each: Charlson (ICD-9) with a 365-day lookback, and pccc_v3.1 with
#    subconditions (ICD-10 diagnoses) over all earlier encounters, each
#    against comorbid() of each encounter alone (no carrying), and the
#    Charlson scores alone of the carried flags; and PCCC's
#    against medicalcoder's cumulative mode on a data.table, both on the
#    first `fraction` of the patients when it would take too long on all
#    (DXCODE_PEER_LIB names medicalcoder's library).
# Peak memory: the growth of the resident set (VmHWM, reset before each call
# through /proc/self/clear_refs) beyond what the process held before it.
#
#   Rscript bench/over_time.R [claims persons cohort [encounters patients [fraction]]]
#   (default 10000000 1000000 200000 1000000 200000 0.01)

suppressPackageStartupMessages(library(dxcode))
source(file.path("bench", "helpers", "peers.R"))
args <- as.numeric(commandArgs(trailingOnly = TRUE))
rows <- if (length(args) >= 1L) args[1] else 1e7
persons <- if (length(args) >= 2L) args[2] else 1e6
cohort_size <- if (length(args) >= 3L) args[3] else 2e5
encounters <- if (length(args) >= 4L) args[4] else 1e6
patients <- if (length(args) >= 5L) args[5] else 2e5
fraction <- if (length(args) >= 6L) args[6] else 0.01
threads <- 2L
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

baseline <- function() comorbid_baseline(claims, cohort, "charlson", id = "person", date = "date",
                                         index_date = "start", code = "code", icd = 9,
                                         threads = threads, quiet = TRUE)
fast <- timed(baseline)

# The claims inside the windows, each labelled with its cohort row.
row_of <- match(claims$person, cohort$person)
offset <- as.numeric(claims$date - cohort$start[row_of])
inside <- which(!is.na(row_of) & offset >= -365 & offset <= -1)
filtered <- data.frame(row = row_of[inside], code = claims$code[inside])
rm(row_of, offset, inside)
prefiltered <- timed(function() comorbid(filtered, "charlson", id = "row", code = "code", icd = 9,
                                         threads = threads, quiet = TRUE))

# Agreement, on the cohort rows with claims in their window.
got <- baseline()
flags <- comorbid(filtered, "charlson", id = "row", code = "code", icd = 9, threads = threads,
                  as_data_frame = TRUE, quiet = TRUE)
stopifnot(identical(unname(as.matrix(got[flags$row, names(flags)[-1L]])), unname(as.matrix(flags[-1L]))),
          !any(as.matrix(got[-flags$row, names(flags)[-1L]])))
rm(got, flags)

joined <- c(seconds = NA, peak_mb = NA)
if (requireNamespace("data.table", quietly = TRUE)) {
  library(data.table)
  setDTthreads(threads)
  claims_dt <- as.data.table(claims)
  setkey(claims_dt, person, date)
  cohort_dt <- as.data.table(cohort)[, `:=`(row = .I, from = start - 365L, to = start - 1L)]
  joined <- timed(function() {
    pairs <- claims_dt[cohort_dt, on = .(person, date >= from, date <= to), nomatch = NULL,
                       .(row = i.row, code = x.code)]
    comorbid(pairs, "charlson", id = "row", code = "code", icd = 9, threads = threads,
             quiet = TRUE)
  })
  rm(claims_dt, cohort_dt)
}

cat(sprintf("input (claims and cohort as R vectors): %.0f MB; claims inside the windows: %s\n",
            input_mb, format(nrow(filtered), big.mark = ",")))
report <- data.frame(
  call = c("comorbid_baseline()", "comorbid() on the filtered claims", "data.table join + comorbid()"),
  seconds = c(fast[["seconds"]], prefiltered[["seconds"]], joined[["seconds"]]),
  peak_mb = c(fast[["peak_mb"]], prefiltered[["peak_mb"]], joined[["peak_mb"]]))
report$vs_baseline <- report$seconds / fast[["seconds"]]
print(report, row.names = FALSE, digits = 3)
cat(sprintf("comorbid_baseline() / filtered comorbid(): %.2fx (target <= 2); join / comorbid_baseline(): %.1fx (target >= 10); peak beyond input: %.2fx the input (target <= 1)\n",
            fast[["seconds"]] / prefiltered[["seconds"]], joined[["seconds"]] / fast[["seconds"]],
            fast[["peak_mb"]] / input_mb))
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

charlson_carried <- timed(function() comorbid_history(visits, "charlson", id = "patient",
                                                      order = "admitted", lookback = 365,
                                                      code = "code", icd = 9, threads = threads,
                                                      quiet = TRUE))
# The scores alone, of the carried flags of every encounter as a data frame.
carried <- comorbid_history(visits, "charlson", id = "patient", order = "admitted", lookback = 365,
                            code = "code", icd = 9, threads = threads, quiet = TRUE)
carried <- data.frame(encounter = seq_len(nrow(carried)), carried[names(charlson_map)])
charlson_scores <- timed(function() comorbidity_score(carried, "charlson", quiet = TRUE))
rm(carried)
charlson_alone <- timed(function() comorbid(visits, "charlson", id = "encounter", code = "code",
                                            icd = 9, threads = threads, quiet = TRUE))
pccc_history <- function(x) comorbid_history(x, "pccc_v3.1", id = "patient", order = "admitted",
                                             code = "dx10", icd = 10, subconditions = TRUE,
                                             threads = threads, quiet = TRUE)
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

# medicalcoder's cumulative mode, on the encounters of the first patients.
if (peer_loaded("medicalcoder") && requireNamespace("data.table", quietly = TRUE)) {
  data.table::setDTthreads(threads)
  some <- visits[visits$patient <= patients * fraction, c("patient", "admitted", "dx10")]
  some_dt <- data.table::as.data.table(some)
  peer <- system.time(theirs <- suppressWarnings(medicalcoder::comorbidities(
    some_dt, icd.codes = "dx10", id.vars = c("patient", "admitted"), icdv = 10L, dx = 1L,
    method = "pccc_v3.1", flag.method = "cumulative", subconditions = TRUE, poa = 1L)))[["elapsed"]]
  ours_some <- timed(function() pccc_history(some))
  ours <- pccc_history(some)
  # The same encounters, and the same carried conditions.
  conditions <- as.data.frame(theirs$conditions)
  at <- match(paste(ours$patient, ours$admitted), paste(conditions$patient, conditions$admitted))
  stopifnot(!anyNA(at), identical(as.integer(ours$cvd_dxpr_or_tech), as.integer(conditions$cvd_dxpr_or_tech[at])))
  cat(sprintf(paste("medicalcoder cumulative (pccc_v3.1, subconditions) on %s encounters (%.1f%% of",
                    "the patients): %.2f s (one run); comorbid_history(): %.4f s; ratio %.0fx",
                    "(target >= 300); comorbid_history() on all: %.2f s\n"),
              format(nrow(some) / 10, big.mark = ","), 100 * fraction, peer, ours_some[["seconds"]],
              peer / ours_some[["seconds"]], pccc_carried[["seconds"]]))
} else {
  cat("medicalcoder not found in", peer_place(), "- its cumulative mode not timed\n")
}
