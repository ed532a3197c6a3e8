#' @keywords internal
#' @useDynLib dxcode
#' @importFrom Rcpp evalCpp
"_PACKAGE"

# Calls a routine of the native library by its exported name.
dx_call <- function(routine, ...) .Call(routine, ..., PACKAGE = "dxcode")

.onLoad <- function(libname, pkgname) {
  # Offer the library's guarded routines to other packages' native code.
  .Call("dxcode_RcppExport_registerCCallable", PACKAGE = "dxcode")
  invisible()
}
