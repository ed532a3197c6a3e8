# Peer packages (comorbidity, medicalcoder) for the benchmarks: never
# dependencies of dxcode, so they live in a private library of their own,
# named by DXCODE_PEER_LIB; without it, R's own library paths are searched.
# TRUE when `package` could be loaded; its library is then on .libPaths().
peer_loaded <- function(package) {
  lib <- Sys.getenv("DXCODE_PEER_LIB")
  if (nzchar(lib)) .libPaths(c(.libPaths(), lib))
  suppressWarnings(suppressPackageStartupMessages(requireNamespace(package, quietly = TRUE)))
}

# Where peer_loaded() looks, for the benchmarks' messages.
peer_place <- function() {
  lib <- Sys.getenv("DXCODE_PEER_LIB")
  if (nzchar(lib)) sprintf("DXCODE_PEER_LIB (%s)", lib) else "R's library paths (set DXCODE_PEER_LIB)"
}
