# The main job on example data: comorbidities of about 1 million rows of
# visits and codes, generated reproducibly.
suppressPackageStartupMessages(library(dxcode))

set.seed(2024)
generated <- system.time(visits <- example_visits(n_visits = 100000, codes_per_visit = 10))
cat(sprintf("Example data: %d rows, %d visits, %d distinct codes (made in %.2f s)\n",
            nrow(visits), length(unique(visits$visit_id)), length(unique(visits$code)),
            generated[["elapsed"]]))
print(head(visits, 4), row.names = FALSE)

# A small map of chronic conditions by ICD-9-CM category; every category
# stands for all its codes.
map <- list(
  diabetes = "250",
  hypertension = c("401", "402", "403", "404", "405"),
  heart_failure = "428",
  copd = c("490", "491", "492", "493", "494", "495", "496"),
  renal_failure = c("585", "586"),
  liver_disease = c("570", "571", "572", "573")
)

took <- system.time(flags <- comorbid(visits, map, as_data_frame = FALSE))[["elapsed"]]
cat(sprintf("\ncomorbid(): %d visits x %d comorbidities in %.3f s (%.1f million rows/s, %d threads)\n\n",
            nrow(flags), ncol(flags), took, nrow(visits) / took / 1e6, omp_info()$max_threads))
print(head(flags))

cat("\nPrevalence (% of visits):\n")
print(round(100 * colMeans(flags), 1))

took <- system.time(elixhauser <- comorbid_elixhauser(visits, as_data_frame = FALSE))[["elapsed"]]
cat(sprintf("\nElixhauser comorbidities (%d categories) in %.3f s; prevalence (%% of visits):\n",
            ncol(elixhauser), took))
print(round(100 * colMeans(elixhauser), 1))

took <- system.time(charlson <- comorbid_charlson(visits, as_data_frame = FALSE))[["elapsed"]]
cat(sprintf("\nCharlson comorbidities (%d categories) in %.3f s; prevalence (%% of visits):\n",
            ncol(charlson), took))
print(round(100 * colMeans(charlson), 1))
cat("\nCharlson index (% of visits):\n")
index <- cut(charlson_score(charlson), c(-Inf, 0, 2, 4, Inf), labels = c("0", "1-2", "3-4", "5+"))
print(round(100 * prop.table(table(index)), 1))
