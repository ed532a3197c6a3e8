# Builds the shipped map of the Hospital Frailty Risk Score:
#   data/hfrs_icd10_map.rda
# Run from the package root: Rscript data-raw/hfrs.R
#
# Source (copied into hfrs/hfrs-icd10-categories.tsv, with its origin and the
# MIT notice of the transcription in hfrs/): the 109 ICD-10 three-character
# categories of Gilbert T, et al. Lancet 2018;391:1775-82 with their points.
# Each category is an entry that stands for itself and every code below it,
# as the entries of the other shipped maps do; its points are kept in the
# attribute "points". The entries are read by the installed package's own
# reader (R CMD INSTALL . first), which must take each category, WHO-only ones
# (F00, U80) among them, as it stands.
icd10_entry_roots <- utils::getFromNamespace("icd10_entry_roots", "dxcode")

table <- read.delim("data-raw/hfrs/hfrs-icd10-categories.tsv", colClasses = "character")
stopifnot(identical(names(table), c("category", "points")), nrow(table) == 109L,
          !anyDuplicated(table$category), grepl("^[A-Z][0-9]{2}$", table$category),
          grepl("^[0-9]+\\.[0-9]$", table$points))

hfrs_icd10_map <- lapply(table$category, icd10_entry_roots)
stopifnot(identical(unlist(hfrs_icd10_map), table$category))
names(hfrs_icd10_map) <- table$category
attr(hfrs_icd10_map, "points") <- setNames(as.numeric(table$points), table$category)

save(hfrs_icd10_map, file = "data/hfrs_icd10_map.rda", compress = "xz", version = 2)
