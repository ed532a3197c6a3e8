# Throughput of reading and flagging ICD-10 codes on 1 million distinct code
# texts (the work comorbid() does once per distinct code), beside the same
# work on 1 million distinct ICD-9-CM texts and a plain-R flagging of the
# ICD-10 codes by one startsWith() per map prefix, in the same run.
#
# Then the whole comorbid() call on 10 million rows of billable ICD-10-CM
# codes beside 10 million rows of billable ICD-9-CM codes of the same shape
# (DXCODE_BENCH_ROWS rows; one visit per 10 rows).
#
#   Rscript bench/icd10.R        (after make install; or make bench)
script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
repo <- normalizePath(file.path(dirname(script[1]), ".."))
.libPaths(c(file.path(repo, ".lib"), .libPaths()))
suppressPackageStartupMessages(library(dxcode))
ns <- asNamespace("dxcode")
source(file.path(repo, "bench", "helpers", "common.R"))

n <- as.numeric(Sys.getenv("DXCODE_BENCH_CODES", "1e6"))
set.seed(2026)

# ---- Data -------------------------------------------------------------------

# ICD-10-CM-like codes: about a tenth below a prefix of the maps, the rest
# below random categories, 3 to 7 characters, half in decimal form, some in
# lower case or with blanks, as messy exports hold them.
chars <- c(0:9, LETTERS)
random_tail <- function(k) {
  width <- sample(0:4, k, replace = TRUE, prob = c(1, 2, 3, 3, 4))
  pool <- do.call(paste0, lapply(1:4, function(i) sample(chars, k, replace = TRUE)))
  substr(pool, 1L, width)
}
icd10_texts <- function(n) {
  roots <- unique(unlist(c(charlson_icd10_map, elixhauser_icd10_map), use.names = FALSE))
  mapped <- sample(roots, n / 10, replace = TRUE)
  others <- paste0(sample(LETTERS, n, replace = TRUE), sample(0:9, n, replace = TRUE),
                   sample(0:9, n, replace = TRUE))
  short <- unique(substr(paste0(c(mapped, others), random_tail(length(mapped) + n)), 1, 7))
  short <- sample(short, min(n, length(short)))
  decimal <- runif(length(short)) < 0.5
  long <- nchar(short) > 3
  texts <- short
  at <- decimal & long
  texts[at] <- paste0(substr(short[at], 1, 3), ".", substring(short[at], 4))
  lower <- runif(length(texts)) < 0.1
  texts[lower] <- tolower(texts[lower])
  blank <- runif(length(texts)) < 0.1
  texts[blank] <- paste0(" ", texts[blank], " ")
  texts
}

# ICD-9-CM: every well-formed short code with the stray blanks of messy
# exports, for as many distinct texts.
icd9_texts <- function(n) {
  minors2 <- c("", as.character(0:9), sprintf("%02d", 0:99))
  universe <- c(outer(sprintf("%03d", 1:999), minors2, paste0),
                outer(sprintf("V%02d", 1:99), minors2, paste0),
                outer(sprintf("E%03d", 0:999), c("", 0:9), paste0))
  variants <- c(universe, paste0(" ", universe), paste0(universe, " "),
                paste0(" ", universe, " "), paste0("\t", universe), tolower(universe),
                paste0(universe, "\t"), paste0("  ", universe))
  sample(unique(variants), n)
}

codes10 <- icd10_texts(n)
codes9 <- icd9_texts(length(codes10))

# ---- Flaggers -----------------------------------------------------------------

# ICD-9-CM as comorbid() numbers codes: the children of the map roots hashed
# once, each code matched against them.
icd9_code_flags <- function(codes, map) {
  short <- ns$icd9_short_form(codes, TRUE)
  children <- lapply(map, function(roots) dx("dxcodeChildrenCpp", roots, TRUE, FALSE))
  vapply(children, function(kids) short %in% kids, logical(length(codes)))
}

# Plain R: each code's short form against each prefix of the map in turn.
plain_icd10_flags <- function(codes, map) {
  short <- gsub("[ .]", "", toupper(codes))
  vapply(map, function(prefixes)
    Reduce(`|`, lapply(prefixes, function(p) startsWith(short, p))),
    logical(length(codes)))
}

seconds <- function(run) median_seconds(run, times = 3)

rate <- function(s) sprintf("%6.2f M codes/s", length(codes10) / s / 1e6)

report <- function(label, s, baseline = NULL) {
  ratio <- if (is.null(baseline)) "" else sprintf("   %.2fx the %s", s / baseline$s, baseline$label)
  cat(sprintf("%-44s %6.3f s  %s%s\n", label, s, rate(s), ratio))
}

cat(sprintf("%s distinct ICD-10 texts, %s distinct ICD-9-CM texts\n",
            format(length(codes10), big.mark = ","), format(length(codes9), big.mark = ",")))

t9_read <- seconds(function() ns$icd9_short_form(codes9))
t10_read <- seconds(function() ns$icd10_short_form(codes10))
report("read ICD-9-CM (icd9_short_form)", t9_read)
report("read ICD-10 (icd10_short_form)", t10_read, list(s = t9_read, label = "ICD-9-CM read"))

for (name in c("charlson", "elixhauser")) {
  map9 <- get(paste0(name, "_map"))
  map10 <- get(paste0(name, "_icd10_map"))
  t9 <- seconds(function() icd9_code_flags(codes9, map9))
  t10 <- seconds(function() ns$icd10_code_flags(codes10, map10))
  # The slow baseline runs once, and checks the flags too.
  t_plain <- system.time(plain <- plain_icd10_flags(codes10, map10))[["elapsed"]]
  stopifnot(identical(unname(ns$icd10_code_flags(codes10, map10)), unname(plain)))
  report(sprintf("read + flag ICD-9-CM, %s", name), t9)
  report(sprintf("read + flag ICD-10, %s", name), t10, list(s = t9, label = "ICD-9-CM"))
  report(sprintf("plain R startsWith per prefix, %s", name), t_plain,
         list(s = t10, label = "icd10_code_flags"))
}

# The guess needs real codes: random texts mix codes only ICD-9-CM can hold
# (V16.7) with codes only ICD-10 can hold.
listed <- tryCatch(getExportedValue("dxcode", "icd10cm_codes")$code, error = function(e) NULL)
if (!is.null(listed)) {
  t_guess <- seconds(function() ns$guess_icd(listed))
  cat(sprintf("%-44s %6.3f s  %6.2f M codes/s\n", "guess_icd on every ICD-10-CM code", t_guess,
              length(listed) / t_guess / 1e6))
}

# ---- The whole comorbid() call on claims ----------------------------------------

rows <- as.numeric(Sys.getenv("DXCODE_BENCH_ROWS", "1e7"))
billable9 <- dxcodeHierarchy$dxcode[dxcodeHierarchy$billable]
# Billable ICD-10-CM codes from the shipped list; without it, codes of the
# same lengths below the map prefixes (a tenth) and below other categories.
icd10cm <- tryCatch(getExportedValue("dxcode", "icd10cm_codes"), error = function(e) NULL)
billable10 <- if (!is.null(icd10cm)) {
  icd10cm$code[!is.na(icd10cm$billable_last_year)]
} else {
  roots <- unique(unlist(c(charlson_icd10_map, elixhauser_icd10_map), use.names = FALSE))
  tails <- function(k, width) do.call(paste0, lapply(seq_len(width), function(i)
    sample(chars, k, replace = TRUE)))
  below <- paste0(sample(roots, 7000, replace = TRUE), tails(7000, 2))
  others <- paste0(sample(LETTERS[-c(5, 22)], 65000, replace = TRUE),
                   sprintf("%02d", sample(0:99, 65000, replace = TRUE)),
                   tails(65000, 3))
  unique(substr(c(below, others), 1, sample(4:7, 72000, replace = TRUE)))
}
claims <- function(pool) {
  data.frame(visit_id = rep(seq_len(rows / 10), each = 10),
             code = sample(pool, rows, replace = TRUE), stringsAsFactors = FALSE)
}
claims9 <- claims(billable9)
claims10 <- claims(billable10)
cat(sprintf("\ncomorbid() on %s rows, %s visits: %s billable ICD-9-CM codes, %s ICD-10-CM codes (%s)\n",
            format(rows, big.mark = ",", scientific = FALSE),
            format(rows / 10, big.mark = ",", scientific = FALSE),
            format(length(billable9), big.mark = ","), format(length(billable10), big.mark = ","),
            if (is.null(icd10cm)) "no icd10cm_codes: codes below the map prefixes and others"
            else "billable codes of icd10cm_codes"))
call_rate <- function(s) sprintf("%6.2f M rows/s", rows / s / 1e6)
# The pass over the rows alone, classifying nothing: what the classification
# leaves untouched (grouping the rows, numbering the distinct texts).
nothing <- function(distinct, counts) matrix(FALSE, length(distinct), 1L)
pass9 <- seconds(function() ns$comorbid_pass(claims9$visit_id, list(claims9$code), nothing))
pass10 <- seconds(function() ns$comorbid_pass(claims10$visit_id, list(claims10$code), nothing))
cat(sprintf("%-24s ICD-9-CM %6.2f s (%s)  ICD-10-CM %6.2f s (%s)  ratio %.2f\n",
            "pass alone", pass9, call_rate(pass9), pass10, call_rate(pass10), pass10 / pass9))
for (name in c("charlson", "elixhauser")) {
  for (icd in list(9, NULL)) {
    label <- if (is.null(icd)) "icd guessed" else "icd given"
    t9 <- seconds(function() comorbid(claims9, name, id = "visit_id", code = "code",
                                      icd = if (is.null(icd)) NULL else 9, quiet = TRUE))
    t10 <- seconds(function() comorbid(claims10, name, id = "visit_id", code = "code",
                                       icd = if (is.null(icd)) NULL else 10, quiet = TRUE))
    cat(sprintf("%-11s %-12s ICD-9-CM %6.2f s (%s)  ICD-10-CM %6.2f s (%s)  ratio %.2f  (beyond the pass: %.2f s and %.2f s)\n",
                name, label, t9, call_rate(t9), t10, call_rate(t10), t10 / t9,
                t9 - pass9, t10 - pass10))
  }
}

# The same with as many distinct ICD-10-CM codes as ICD-9-CM has billable
# ones: what remains of the ratio is the classification's.
claims10 <- claims(sample(billable10, length(billable9)))
pass10 <- seconds(function() ns$comorbid_pass(claims10$visit_id, list(claims10$code), nothing))
t9 <- seconds(function() comorbid(claims9, "charlson", id = "visit_id", code = "code", icd = 9,
                                  quiet = TRUE))
t10 <- seconds(function() comorbid(claims10, "charlson", id = "visit_id", code = "code",
                                   icd = 10, quiet = TRUE))
cat(sprintf("%-24s ICD-9-CM %6.2f s (%s)  ICD-10-CM %6.2f s (%s)  ratio %.2f  (pass alone %.2f s and %.2f s)\n",
            sprintf("charlson, %s codes each", format(length(billable9), big.mark = ",")),
            t9, call_rate(t9), t10, call_rate(t10), t10 / t9, pass9, pass10))
