# Builds a small native client of dxcode from cpp/<file>, linked against the
# loaded dxcode library and compiled with dxcode's and Rcpp's headers, and
# loads it. Returns the client's DLL info.
load_client <- function(file) {
  skip_on_os("windows")
  dir <- tempfile("client")
  dir.create(dir)
  file.copy(test_path("cpp", file), dir)
  dxcode_dll <- getLoadedDLLs()[["dxcode"]][["path"]]
  includes <- paste0("-I", shQuote(vapply(c("dxcode", "Rcpp"), function(p) system.file("include", package = p), "")),
                     collapse = " ")
  old <- setwd(dir)
  on.exit(setwd(old))
  out <- system2(file.path(R.home("bin"), "R"), c("CMD", "SHLIB", file), stdout = TRUE, stderr = TRUE,
                 env = c(paste0("PKG_CPPFLAGS=", shQuote(includes)), paste0("PKG_LIBS=", shQuote(dxcode_dll))))
  client <- file.path(dir, paste0(tools::file_path_sans_ext(file), .Platform$dynlib.ext))
  if (!file.exists(client)) stop("building ", file, " failed:\n", paste(out, collapse = "\n"))
  dyn.load(client)
}
