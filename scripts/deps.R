# Installs the named R packages that are missing, from the repository R is
# configured with. The first library path is the project's own.
pkgs <- commandArgs(trailingOnly = TRUE)
missing <- pkgs[!vapply(pkgs, requireNamespace, logical(1), quietly = TRUE)]
if (length(missing)) {
  repos <- getOption("repos")
  if (is.null(repos) || identical(unname(repos["CRAN"]), "@CRAN@"))
    stop("no R package repository is configured (options(repos))")
  message("installing: ", paste(missing, collapse = ", "))
  install.packages(missing, lib = .libPaths()[1L], quiet = TRUE)
  still <- missing[!vapply(missing, requireNamespace, logical(1), quietly = TRUE)]
  if (length(still)) stop("could not install: ", paste(still, collapse = ", "))
}
