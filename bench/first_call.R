# The first comorbid() call of a fresh R session against the second, on the
# call of `make demo` (1 million rows of example ICD-9-CM visits) and on the
# same visits with ICD-10-CM codes, Charlson by name, everything guessed.
# Each measurement is a fresh Rscript (2 threads); medians of 5.
# Run: Rscript bench/first_call.R with dxcode installed.
# The visits are made once and read from a file by each fresh session, so
# that making them loads nothing the call would load.
child <- Sys.getenv("DXCODE_BENCH_FIRST_CHILD")
map9 <- list(
  diabetes = "250", hypertension = c("401", "402", "403", "404", "405"), heart_failure = "428",
  copd = c("490", "491", "492", "493", "494", "495", "496"), renal_failure = c("585", "586"),
  liver_disease = c("570", "571", "572", "573"), cancer_history = "V10",
  falls = c("E880", "E881", "E882", "E883", "E884", "E885", "E886", "E887", "E888"))

if (nzchar(child)) {
  suppressPackageStartupMessages(library(dxcode))
  visits <- readRDS(Sys.getenv("DXCODE_BENCH_FIRST_DATA"))
  map <- if (child == "10") "charlson" else map9
  call <- function() comorbid(visits, map, quiet = TRUE)
  first <- system.time(call())[["elapsed"]]
  second <- system.time(call())[["elapsed"]]
  cat(first, second, "\n")
  quit(save = "no")
}

suppressPackageStartupMessages(library(dxcode))
set.seed(2024)
visits9 <- example_visits(n_visits = 100000, codes_per_visit = 10)
# Billable ICD-10-CM codes in place of the ICD-9-CM ones, one for one.
billable <- unique(icd10cm_codes$code[!is.na(icd10cm_codes$billable_first_year)])
distinct <- unique(visits9$code)
visits10 <- visits9
visits10$code <- sample(billable, length(distinct), replace = TRUE)[match(visits9$code, distinct)]
files <- c(`9` = tempfile(fileext = ".rds"), `10` = tempfile(fileext = ".rds"))
saveRDS(visits9, files[["9"]], compress = FALSE)
saveRDS(visits10, files[["10"]], compress = FALSE)

rscript <- file.path(R.home("bin"), "Rscript")
for (icd in c("9", "10")) {
  runs <- vapply(1:5, function(i) {
    out <- system2(rscript, "bench/first_call.R", stdout = TRUE,
                   env = c(paste0("DXCODE_BENCH_FIRST_CHILD=", icd), "OMP_NUM_THREADS=2",
                           paste0("DXCODE_BENCH_FIRST_DATA=", files[[icd]]),
                           paste0("R_LIBS=", paste(.libPaths(), collapse = ":"))))
    scan(text = out[length(out)], quiet = TRUE)
  }, numeric(2))
  first <- median(runs[1, ])
  second <- median(runs[2, ])
  cat(sprintf("ICD-%s-CM, 1M rows: first call %.3f s, second %.3f s, first / second %.2f\n",
              icd, first, second, first / second))
}
unlink(files)
