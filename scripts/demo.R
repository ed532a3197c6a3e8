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
  liver_disease = c("570", "571", "572", "573"),
  cancer_history = "V10",
  falls = c("E880", "E881", "E882", "E883", "E884", "E885", "E886", "E887", "E888")
)

took <- system.time(flags <- comorbid(visits, map))[["elapsed"]]
cat(sprintf("\ncomorbid(): %d visits x %d comorbidities in %.3f s (%.1f million rows/s, %d threads)\n\n",
            nrow(flags), ncol(flags), took, nrow(visits) / took / 1e6, omp_info()$max_threads))
print(head(flags))

cat("\nPrevalence (% of visits):\n")
print(round(100 * colMeans(flags), 2))

took <- system.time(charlson <- comorbid_charlson(visits))[["elapsed"]]
cat(sprintf("\nCharlson comorbidities (%d categories) in %.3f s; prevalence (%% of visits):\n",
            ncol(charlson), took))
print(round(100 * colMeans(charlson), 2))
cat("\nCharlson score distribution:\n")
print(table(charlson = charlson_score(charlson)))
