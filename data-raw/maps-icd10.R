# Builds the shipped ICD-10 comorbidity maps:
#   data/charlson_icd10_map.rda, data/elixhauser_icd10_map.rda
# Run from the package root: Rscript data-raw/maps-icd10.R
#
# Source (copied into comorbidity-maps-icd10.csv next to this script): the
# ICD-10 coding algorithms of Quan H, et al. Coding algorithms for defining
# comorbidities in ICD-9-CM and ICD-10 administrative data. Med Care
# 2005;43(11):1130-9, for the same Charlson (17 categories) and Elixhauser
# (31 rows) categories as the ICD-9-CM maps, with the same labels. One row per
# category: map, short name, label, published codes in decimal form, where
# "I21.x" is the category I21 with everything below it and "I25.2" is I25.2
# with everything below it. The lists have no ranges.
# The entries are read by the installed package's own reader (R CMD INSTALL .
# first), which reads codes natively.
icd10_entry_roots <- utils::getFromNamespace("icd10_entry_roots", "dxcode")

maps <- read.csv("data-raw/comorbidity-maps-icd10.csv", colClasses = "character")
load("data/charlson_map.rda")
load("data/elixhauser_map.rda")

build_map <- function(name, icd9_map) {
  rows <- maps[maps$map == name, ]
  items <- lapply(strsplit(rows$codes, ",", fixed = TRUE), trimws)
  # Every published item is a category with ".x" or a code with one more digit.
  stopifnot(grepl("^[A-Z][0-9]{2}(\\.x|\\.[0-9])$", unlist(items)))
  map <- setNames(lapply(items, icd10_entry_roots), rows$category)
  attr(map, "labels") <- setNames(rows$label, rows$category)
  # Same categories, order and labels as the ICD-9-CM map.
  stopifnot(identical(names(map), names(icd9_map)),
            identical(attr(map, "labels"), attr(icd9_map, "labels")))
  map
}

charlson_icd10_map <- build_map("charlson", charlson_map)
elixhauser_icd10_map <- build_map("elixhauser", elixhauser_map)
stopifnot(length(charlson_icd10_map) == 17L, length(elixhauser_icd10_map) == 31L)

save(charlson_icd10_map, file = "data/charlson_icd10_map.rda", compress = "xz",
     version = 2)
save(elixhauser_icd10_map, file = "data/elixhauser_icd10_map.rda", compress = "xz",
     version = 2)
