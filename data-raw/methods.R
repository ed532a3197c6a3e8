# Builds the shipped code lists, condition crosswalk and weights of the
# published Charlson and Elixhauser methods:
#   data/comorbidity_codes.rda, data/comorbidity_conditions.rda,
#   data/comorbidity_method_weights.rda
# Run from the package root, with the package installed in .lib (its code
# readers check every listed code):
#   R_LIBS=.lib Rscript data-raw/methods.R
#
# Sources, in data-raw/comorbidity-methods/ (see its README.md): the code
# lists, POA table and weights of medicalcoder 0.10.0 (BSD-3), and
# conditions.tsv, written here, which names each source condition in this
# package's terms.
library(dxcode)
dir <- "data-raw/comorbidity-methods"
read_tsv <- function(file) read.delim(file.path(dir, file), colClasses = "character",
                                      na.strings = "", quote = "", comment.char = "")

charlson <- read_tsv("charlson-codes.tsv")
elixhauser <- read_tsv("elixhauser-codes.tsv")
conditions <- read_tsv("conditions.tsv")
poa <- read_tsv("elixhauser-poa.tsv")

# One row per (method, code, source condition) of a method's list.
long_codes <- function(codes, family) {
  methods <- grep(paste0("^", family, "_"), names(codes), value = TRUE)
  rows <- lapply(methods, function(m) {
    keep <- codes[[m]] %in% "1"
    data.frame(method = m, icd = as.integer(codes$icdv[keep]), dx = as.integer(codes$dx[keep]),
               full_code = codes$full_code[keep], code = codes$code[keep],
               source = codes$condition[keep],
               poa_exempt = if (is.null(codes$poaexempt)) NA else codes$poaexempt[keep] == "1")
  })
  do.call(rbind, rows)
}
codes <- rbind(long_codes(charlson, "charlson"), long_codes(elixhauser, "elixhauser"))

# Every diagnosis code reads, in its decimal form, as the short code listed
# beside it, under the package's readers; procedure codes are kept as listed.
dx <- codes$dx == 1L
short <- rep(NA_character_, nrow(codes))
short[dx & codes$icd == 9L] <- dxcode:::icd9_short_form(codes$full_code[dx & codes$icd == 9L], FALSE)
short[dx & codes$icd == 10L] <- dxcode:::icd10_short_form(codes$full_code[dx & codes$icd == 10L], FALSE)
stopifnot(!anyNA(short[dx]), identical(short[dx], codes$code[dx]))
codes$full_code <- NULL

# Every source condition has a name here, per family.
family_of <- sub("_.*$", "", codes$method)
stopifnot(all(paste(family_of, codes$source) %in% paste(conditions$family, conditions$source)))
stopifnot(!anyDuplicated(codes[c("method", "icd", "dx", "code", "source")]))

codes <- codes[order(codes$method, codes$icd, -codes$dx, codes$code, codes$source, method = "radix"), ]
comorbidity_codes <- data.frame(
  method = factor(codes$method), icd = codes$icd, dx = codes$dx, code = codes$code,
  source = codes$source, poa_exempt = codes$poa_exempt, stringsAsFactors = FALSE)
rownames(comorbidity_codes) <- NULL

# The crosswalk, with AHRQ's POA rule of each Elixhauser source condition: the
# same in every release (checked).
releases <- grep("^elixhauser_", names(poa), value = TRUE)
stopifnot(all(as.matrix(poa[releases]) == "1"))
conditions$helper <- conditions$helper == "1"
required <- poa$poa_required[match(conditions$source, poa$condition)]
conditions$poa_required <- ifelse(conditions$family == "elixhauser", required == "1", NA)
stopifnot(setequal(poa$condition, conditions$source[!is.na(conditions$poa_required)]))
comorbidity_conditions <- conditions

# Weights by method, score and condition. The Quan-era weight of combined
# hypertension (HTN_C) goes to both hypertension conditions, of which the
# hierarchy of the scores keeps at most one.
weights_long <- function(file, family, score_of) {
  table <- read_tsv(file)
  methods <- grep(paste0("^", family, "_"), names(table), value = TRUE)
  do.call(rbind, lapply(methods, function(m) {
    keep <- !is.na(table[[m]])
    data.frame(method = m, score = score_of(table)[keep], source = table$condition[keep],
               weight = as.integer(table[[m]][keep]))
  }))
}
weights <- rbind(weights_long("charlson-weights.tsv", "charlson", function(t) rep("cci", nrow(t))),
                 weights_long("elixhauser-weights.tsv", "elixhauser", function(t) t$index))
htn <- weights$source == "HTN_C"
weights <- rbind(weights[!htn, ], transform(weights[htn, ], source = "HTN_UNCX"),
                 transform(weights[htn, ], source = "HTN_CX"))
real <- conditions[!conditions$helper, ]
weights$condition <- real$condition[match(paste(sub("_.*$", "", weights$method), weights$source),
                                          paste(real$family, real$source))]
stopifnot(!anyNA(weights$condition))
weights <- weights[order(weights$method, weights$score, weights$condition, method = "radix"),
                   c("method", "score", "condition", "weight")]
stopifnot(!anyDuplicated(weights[c("method", "score", "condition")]))
rownames(weights) <- NULL
comorbidity_method_weights <- weights

save(comorbidity_codes, file = "data/comorbidity_codes.rda", compress = "xz", version = 2)
save(comorbidity_conditions, file = "data/comorbidity_conditions.rda", compress = "xz", version = 2)
save(comorbidity_method_weights, file = "data/comorbidity_method_weights.rda", compress = "xz",
     version = 2)
