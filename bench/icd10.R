# Throughput of reading and flagging ICD-10 codes on 1 million distinct code
# texts (the work comorbid() does once per distinct code), beside the same
# work on 1 million distinct ICD-9-CM texts and a plain-R flagging of the
# ICD-10 codes by one startsWith() per map prefix, in the same run.
#
#   Rscript bench/icd10.R        (after make install; or make bench)
script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
repo <- normalizePath(file.path(dirname(script[1]), ".."))
.libPaths(c(file.path(repo, ".lib"), .libPaths()))
suppressPackageStartupMessages(library(dxcode))
ns <- asNamespace("dxcode")
dx <- function(routine, ...) .Call(paste0("dxcode_", routine), ..., PACKAGE = "dxcode")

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

seconds <- function(run) {
  median(vapply(1:3, function(i) {
    gc()
    unname(system.time(run())[["elapsed"]])
  }, 0))
}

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

t_guess <- seconds(function() ns$guess_icd(codes10))
report("guess_icd on the ICD-10 texts", t_guess)
