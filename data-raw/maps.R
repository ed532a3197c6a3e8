# Builds the shipped standard comorbidity maps and score weights:
#   data/charlson_map.rda, data/elixhauser_map.rda, data/comorbidity_weights.rda
# Run from the package root: Rscript data-raw/maps.R
#
# Sources (copied into the two tables next to this script):
# - comorbidity-maps.csv: the enhanced ICD-9-CM coding algorithms of
#   Quan H, et al. Coding algorithms for defining comorbidities in ICD-9-CM
#   and ICD-10 administrative data. Med Care 2005;43(11):1130-9,
#   for the Charlson (17 categories) and Elixhauser (31 rows) comorbidities.
#   One row per category: map, short name, label, published codes and ranges.
# - comorbidity-weights.csv: Charlson ME, et al. J Chronic Dis 1987;40:373-83;
#   Quan H, et al. Am J Epidemiol 2011;173(6):676-82;
#   van Walraven C, et al. Med Care 2009;47(6):626-33.
source("R/icd9.R")

maps <- read.csv("data-raw/comorbidity-maps.csv", colClasses = "character")
weights <- read.csv("data-raw/comorbidity-weights.csv",
                    colClasses = c("character", "character", "integer"))

build_map <- function(name) {
  rows <- maps[maps$map == name, ]
  map <- setNames(lapply(rows$codes, published_to_roots), rows$category)
  attr(map, "labels") <- setNames(rows$label, rows$category)
  map
}

charlson_map <- build_map("charlson")
elixhauser_map <- build_map("elixhauser")
comorbidity_weights <- weights

# Every weight names a category of its map, and every category has a weight.
weight_maps <- c(charlson1987 = "charlson", quan2011 = "charlson",
                 vanwalraven2009 = "elixhauser")
for (scheme in names(weight_maps)) {
  map <- get(paste0(weight_maps[[scheme]], "_map"))
  stopifnot(setequal(weights$category[weights$weights == scheme], names(map)))
}
stopifnot(length(charlson_map) == 17L, length(elixhauser_map) == 31L)

save(charlson_map, file = "data/charlson_map.rda", compress = "xz", version = 2)
save(elixhauser_map, file = "data/elixhauser_map.rda", compress = "xz", version = 2)
save(comorbidity_weights, file = "data/comorbidity_weights.rda", compress = "xz",
     version = 2)
