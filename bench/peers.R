# comorbid() beside the other ways of getting Charlson flags, side by side in
# one run: 10M rows, 1M visits of 10 billable codes each (ICD-9-CM and
# ICD-10-CM), rows sorted by visit and shuffled, 2 threads for every
# contender (data.table's too), medians of interleaved runs:
#
# - dxcode with the columns and `icd` given, and with everything guessed;
# - data.table, three ways, the fastest printed as the strongest data.table
#   (the lookups of codes are built beforehand, not timed): a join of the
#   claims to the map's codes made unique per visit and category and filled
#   into the visits-by-categories matrix through match(); the keyed join
#   filled without unique(), through chmatch(); and a hashed chmatch() of
#   the codes to a bitmask of their categories, a tabulate() of the visits
#   per category bit;
# - the peer packages comorbidity and medicalcoder (ICD-9-CM; from the library
#   DXCODE_PEER_LIB names, or R's own), on fewer runs (DXCODE_BENCH_PEER_RUNS,
#   default 3), medicalcoder on the first DXCODE_BENCH_MEDICALCODER_ROWS rows
#   (default all) against dxcode on the same rows, as the output says.
#
# dxcode's flags are compared with each data.table way's in every cell, and
# with comorbidity's where their category names agree.
#
# With DXCODE_BASELINE_LIB naming the libraries of earlier builds of dxcode
# (separated by ":"), dxcode's two calls are timed with each of them too, in
# turns with this build's (bench/helpers/common.R).
#
#   taskset -c 5,6 Rscript bench/peers.R [rows]      (default 10000000)

source(file.path("bench", "helpers", "common.R"))
threads <- 2L
# dxcode's calls on the claims `d$claims` of the classification `d$icd`.
dxcode_calls <- function(d) list(
  given = function() comorbid_charlson(d$claims, id = "visit_id", code = "code",
                                       icd = as.integer(d$icd), hierarchy = FALSE,
                                       threads = threads, quiet = TRUE, as_data_frame = FALSE),
  guessed = function() comorbid_charlson(d$claims, hierarchy = FALSE, threads = threads,
                                         quiet = TRUE, as_data_frame = FALSE))
baseline_child(dxcode_calls)
suppressPackageStartupMessages({
  library(dxcode)
  library(data.table)
})
source(file.path("bench", "helpers", "peers.R"))
args <- commandArgs(trailingOnly = TRUE)
rows <- if (length(args)) as.numeric(args[1]) else 1e7
visits <- rows / 10
runs <- 5L
peer_runs <- as.integer(Sys.getenv("DXCODE_BENCH_PEER_RUNS", "3"))
medicalcoder_rows <- min(rows, as.numeric(Sys.getenv("DXCODE_BENCH_MEDICALCODER_ROWS", rows)))
setDTthreads(threads)
have <- c(comorbidity = peer_loaded("comorbidity"), medicalcoder = peer_loaded("medicalcoder"))

billable <- list(
  `9` = dxcodeHierarchy$dxcode[dxcodeHierarchy$billable],
  `10` = unique(icd10cm_codes$code[!is.na(icd10cm_codes$billable_first_year)]))
roots <- list(`9` = charlson_map, `10` = charlson_icd10_map)

# The map's categories of each code of `pool`: a code is in a category when
# one of its roots starts it. Plain R, one startsWith() per root.
lookup_of <- function(pool, map) {
  held <- lapply(map, function(category)
    pool[Reduce(`|`, lapply(category, function(root) startsWith(pool, root)))])
  data.table(code = unlist(held, use.names = FALSE),
             comorbidity = rep(names(map), lengths(held)), key = "code")
}

# The codes of `lookup` with their categories as the bits of one integer
# (category k of `names` is bit k - 1).
masks_of <- function(lookup, names) {
  lookup[, .(mask = as.integer(sum(2^(chmatch(comorbidity, names) - 1L)))), by = code]
}

# The data.table ways, each a visits-by-categories matrix with the visits in
# the order of their first row, as comorbid() places them. `unique`: join,
# unique() over the hits, fill the matrix through match().
dt_flags_unique <- function(claims_dt, lookup, names) {
  hits <- unique(lookup[claims_dt, on = "code", nomatch = NULL, .(visit_id, comorbidity)])
  ids <- unique(claims_dt$visit_id)
  flags <- matrix(FALSE, length(ids), length(names), dimnames = list(NULL, names))
  flags[cbind(match(hits$visit_id, ids), match(hits$comorbidity, names))] <- TRUE
  flags
}

# The keyed join without unique(): a repeated hit sets its cell again.
dt_flags_keyed <- function(claims_dt, lookup, names) {
  hits <- lookup[claims_dt, on = "code", nomatch = NULL, .(visit_id, comorbidity)]
  ids <- unique(claims_dt$visit_id)
  flags <- matrix(FALSE, length(ids), length(names), dimnames = list(NULL, names))
  flags[cbind(chmatch(hits$visit_id, ids), chmatch(hits$comorbidity, names))] <- TRUE
  flags
}

# No join: each row's bitmask by chmatch(), then per category the visits of
# the rows with its bit set, counted by tabulate().
dt_flags_bits <- function(claims_dt, masks, names) {
  ids <- unique(claims_dt$visit_id)
  mask <- masks$mask[chmatch(claims_dt$code, masks$code)]
  hit <- which(!is.na(mask))
  visit <- chmatch(claims_dt$visit_id[hit], ids)
  mask <- mask[hit]
  flags <- vapply(seq_along(names), function(k)
    tabulate(visit[bitwAnd(mask, bitwShiftL(1L, k - 1L)) != 0L], length(ids)) > 0L,
    logical(length(ids)))
  dimnames(flags) <- list(NULL, names)
  flags
}
dt_ways <- c(unique = "data.table join, unique(), match()",
             keyed = "keyed join, no unique(), chmatch()",
             bits = "chmatch() to bitmasks, tabulate()")

`%||%` <- function(x, y) if (is.null(x)) y else x

peer_map <- c(`9` = "charlson_icd9_quan", `10` = "charlson_icd10_quan")

# The cells where a 0/1 or logical table of flags `peer` (one row per visit of
# `ids`, columns by category) differs from dxcode's `flags`, over the
# categories both name; NA when they name none alike.
differing_cells <- function(flags, peer, id_column) {
  shared <- intersect(colnames(flags), names(peer))
  if (!length(shared)) return(NA_integer_)
  at <- match(rownames(flags), as.character(peer[[id_column]]))
  if (anyNA(at)) return(NA_integer_)
  theirs <- vapply(shared, function(name) as.logical(peer[[name]][at]), logical(nrow(flags)))
  sum(theirs != flags[, shared, drop = FALSE])
}

cat(sprintf(paste("Charlson flags: %s rows, %s visits of 10 billable codes, %d threads for every",
                  "contender, medians of %d interleaved runs (peers: %d runs)\n"),
            big(rows), big(visits), threads, runs, peer_runs))
cat(sprintf("uptime: %s\n\n", trimws(system("uptime", intern = TRUE))))
figures <- list()
for (icd in names(billable)) {
  lookup <- lookup_of(billable[[icd]], roots[[icd]])
  masks <- masks_of(lookup, names(roots[[icd]]))
  sorted <- random_claims(rows, visits, billable[[icd]], seed = as.integer(icd))
  for (layout in c("sorted", "shuffled")) {
    claims <- if (layout == "sorted") sorted else shuffle_rows(sorted)
    claims_dt <- as.data.table(claims)
    ours <- dxcode_calls(list(claims = claims, icd = icd))
    given <- ours$given
    guessed <- ours$guessed
    dt <- list(unique = function() dt_flags_unique(claims_dt, lookup, names(roots[[icd]])),
               keyed = function() dt_flags_keyed(claims_dt, lookup, names(roots[[icd]])),
               bits = function() dt_flags_bits(claims_dt, masks, names(roots[[icd]])))
    flags <- given()
    stopifnot(identical(guessed(), flags))
    same_visits <- identical(rownames(flags), unique(claims$visit_id))
    dt_differ <- vapply(dt, function(way) sum(way() != flags) + !same_visits, 0)
    medians <- interleaved_seconds(c(list(given = given, guessed = guessed), dt), runs)
    cell <- list(icd = icd, layout = layout, seconds = medians, dt_differ = dt_differ,
                 cells = length(flags),
                 versus = against_baselines(dxcode_calls, list(claims = claims, icd = icd), runs))
    if (have[["comorbidity"]]) {
      frame <- as.data.frame(claims)
      cell$comorbidity <- median_seconds(function()
        comorbidity::comorbidity(frame, id = "visit_id", code = "code",
                                 map = peer_map[[icd]], assign0 = FALSE), peer_runs)
      cell$comorbidity_differ <- differing_cells(
        flags, comorbidity::comorbidity(frame, id = "visit_id", code = "code",
                                        map = peer_map[[icd]], assign0 = FALSE), "visit_id")
    }
    if (have[["medicalcoder"]] && icd == "9") {
      part <- if (medicalcoder_rows < rows) claims[seq_len(medicalcoder_rows), ] else claims
      part_dt <- as.data.table(part)
      ours <- function() comorbid_charlson(part, id = "visit_id", code = "code", icd = 9L,
                                           hierarchy = FALSE, threads = threads, quiet = TRUE,
                                           as_data_frame = FALSE)
      peer <- function() suppressWarnings(medicalcoder::comorbidities(
        part_dt, icd.codes = "code", id.vars = "visit_id", icdv = 9L, dx = 1L,
        method = "charlson_quan2005", poa = 1L, primarydx = 0L))
      cell$medicalcoder <- median_seconds(peer, peer_runs)
      cell$medicalcoder_ours <- if (medicalcoder_rows < rows) median_seconds(ours, runs)
                                else medians[["given"]]
    }
    figures[[length(figures) + 1L]] <- cell
    cat(sprintf("ICD-%s-CM %-8s done (%s of %d cells differ from the data.table ways)\n",
                icd, layout, paste(dt_differ, collapse = ", "), length(flags)))
  }
}

columns <- vapply(figures, function(cell) sprintf("ICD-%s %s", cell$icd, cell$layout), "")
line <- function(what, values) cat(sprintf("%-44s %s\n", what, paste(sprintf("%17s", values), collapse = "")))
given_s <- vapply(figures, function(cell) cell$seconds[["given"]], 0)
peer_of <- function(name) vapply(figures, function(cell) cell[[name]] %||% NA_real_, 0)
cat("\n")
line("", columns)
seconds_of_cells <- function(name) vapply(figures, function(cell) cell$seconds[[name]], 0)
both <- function(seconds, against = given_s)
  ifelse(is.na(seconds), "-", sprintf("%.3f s %6.2fx", seconds, seconds / against))
line("dxcode, columns and icd given", sprintf("%.3f s", given_s))
line("dxcode, everything guessed", both(seconds_of_cells("guessed")))
for (way in names(dt_ways)) line(dt_ways[[way]], both(seconds_of_cells(way)))
strongest <- vapply(figures, function(cell) names(dt_ways)[which.min(cell$seconds[names(dt_ways)])], "")
line("the strongest data.table", both(vapply(seq_along(figures), function(i)
  figures[[i]]$seconds[[strongest[i]]], 0)))
line("  which", strongest)
line(sprintf("comorbidity %s (%d runs)", if (have[["comorbidity"]]) packageVersion("comorbidity") else "",
             peer_runs), both(peer_of("comorbidity")))
line(sprintf("medicalcoder %s (%d runs, %s rows)",
             if (have[["medicalcoder"]]) packageVersion("medicalcoder") else "", peer_runs,
             big(medicalcoder_rows)), both(peer_of("medicalcoder"), peer_of("medicalcoder_ours")))
if (medicalcoder_rows < rows)
  line(sprintf("  dxcode on those %s rows", big(medicalcoder_rows)),
       ifelse(is.na(peer_of("medicalcoder_ours")), "-", sprintf("%.3f s", peer_of("medicalcoder_ours"))))
cat("\nseconds and their ratio to dxcode's with columns and icd given, on the same rows (targets: guessed\n",
    "<= 1.1x, the strongest data.table >= 8x, comorbidity >= 50x, medicalcoder >= 100x)\n", sep = "")
for (way in names(dt_ways))
  line(sprintf("cells differing, dxcode vs %s", way),
       vapply(figures, function(cell) sprintf("%s of %s", big(cell$dt_differ[[way]]), big(cell$cells)), ""))
line("cells differing, dxcode vs comorbidity",
     vapply(figures, function(cell) if (is.null(cell$comorbidity_differ)) "-" else big(cell$comorbidity_differ), ""))
for (name in names(have)[!have])
  cat(sprintf("the peer package %s is not loadable from %s: skipped\n", name, peer_place()))
for (cell in figures)
  report_against_baselines(cell$versus, sprintf("dxcode, ICD-%s-CM %s", cell$icd, cell$layout))
