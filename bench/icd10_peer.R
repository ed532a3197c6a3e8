# The ICD-10 Charlson and Elixhauser flags of every ICD-10-CM code (the
# shipped icd10cm_codes), beside those of the peer package comorbidity (from
# the library DXCODE_PEER_LIB names, or R's own): the number of codes and categories where
# they differ, and the time of each, one row per code.
#
#   Rscript bench/icd10_peer.R        (after make install)
script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
repo <- normalizePath(file.path(dirname(script[1]), ".."))
.libPaths(c(file.path(repo, ".lib"), .libPaths()))
source(file.path(repo, "bench", "helpers", "common.R"))
source(file.path(repo, "bench", "helpers", "peers.R"))
if (!peer_loaded("comorbidity"))
  stop("the peer package comorbidity is not loadable from ", peer_place())
suppressPackageStartupMessages(library(dxcode))
ns <- asNamespace("dxcode")

codes <- icd10cm_codes$code
rows <- data.frame(id = seq_along(codes), code = codes)

for (name in c("charlson", "elixhauser")) {
  t_peer <- timed(peer <- comorbidity::comorbidity(
    rows, id = "id", code = "code", map = paste0(name, "_icd10_quan"),
    assign0 = FALSE))$seconds
  t_ours <- timed(ours <- ns$icd10_code_flags(codes, get(paste0(name, "_icd10_map"))))$seconds
  peer <- as.matrix(peer[colnames(ours)]) > 0
  differ <- which(peer != ours, arr.ind = TRUE)
  cat(sprintf("%-10s %s codes: %d code-category flags differ; peer %.2f s, dxcode %.2f s (%s)\n",
              name, big(length(codes)), nrow(differ), t_peer, t_ours, ratio_text(t_peer, t_ours)))
  if (nrow(differ))
    print(head(data.frame(code = codes[differ[, 1]], category = colnames(ours)[differ[, 2]],
                          peer = peer[differ], dxcode = ours[differ]), 20))
}
