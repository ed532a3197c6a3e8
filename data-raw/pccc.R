# Builds the code lists of the Pediatric Complex Chronic Conditions (PCCC,
# versions 2.0, 2.1, 3.0 and 3.1): data/pccc_codes.rda, data/pccc_conditions.rda.
# Run from the package root: Rscript data-raw/pccc.R
#
# Source: data-raw/comorbidity-methods/pccc-codes.tsv and pccc-conditions.tsv,
# the lists of medicalcoder 0.10.0 (BSD 3-clause; see the README there).
# Feudtner C, et al., BMC Pediatrics 2014 (version 2);
# Feudtner C, et al., JAMA Network Open 2024 (version 3).
read_tsv <- function(name) {
  utils::read.delim(file.path("data-raw/comorbidity-methods", name), colClasses = "character",
                    na.strings = "", quote = "", comment.char = "", check.names = FALSE)
}
codes <- read_tsv("pccc-codes.tsv")
conditions <- read_tsv("pccc-conditions.tsv")
versions <- c("pccc_v2.0", "pccc_v2.1", "pccc_v3.0", "pccc_v3.1")
flag <- function(values) {
  stopifnot(all(values %in% c("0", "1")))
  values == "1"
}

pccc_codes <- data.frame(
  icd = as.integer(codes$icdv),
  procedure = !flag(codes$dx),
  code = codes$code,
  full_code = codes$full_code,
  condition = codes$condition,
  subcondition = codes$subcondition,
  transplant = flag(codes$transplant_flag),
  tech_dep = flag(codes$tech_dep_flag),
  stringsAsFactors = FALSE)
for (version in versions) pccc_codes[[version]] <- flag(codes[[version]])

pccc_conditions <- conditions[c("condition", "subcondition", "condition_label",
                                "subcondition_label")]
rownames(pccc_conditions) <- NULL

# The facts the method rows rely on: 11 conditions, every row's condition and
# subcondition listed, the short form the full code without its point, each
# row in some version, and one (code, condition, subcondition) per version.
stopifnot(
  nrow(pccc_codes) == 8913L, nrow(pccc_conditions) == 71L,
  all(pccc_codes$icd %in% c(9L, 10L)),
  length(unique(pccc_conditions$condition)) == 11L,
  all(paste(pccc_codes$condition, pccc_codes$subcondition) %in%
        paste(pccc_conditions$condition, pccc_conditions$subcondition)),
  identical(pccc_codes$code, gsub(".", "", pccc_codes$full_code, fixed = TRUE)),
  all(Reduce(`|`, pccc_codes[versions])))
for (version in versions) {
  rows <- pccc_codes[pccc_codes[[version]], ]
  stopifnot(!anyDuplicated(rows[c("icd", "procedure", "code", "condition", "subcondition")]))
}

save(pccc_codes, file = "data/pccc_codes.rda", compress = "xz", version = 2)
save(pccc_conditions, file = "data/pccc_conditions.rda", compress = "xz", version = 2)
