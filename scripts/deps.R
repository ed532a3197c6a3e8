# Installs the named R packages that are missing, from the repository R is
# configured with. The first library path is the project's own. A name may
# carry a least version, "evaluate>=1.0.0", for a package that an older
# copy elsewhere on the library paths (Debian's, say) would otherwise satisfy.
args <- commandArgs(trailingOnly = TRUE)
pkgs <- sub(">=.*$", "", args)
least <- ifelse(grepl(">=", args), sub("^.*>=", "", args), NA)
# The version of the first copy on the library paths, not that of a copy
# loaded already (which packageVersion() would give without lib.loc).
usable <- function(pkg, version)
  requireNamespace(pkg, quietly = TRUE) &&
    (is.na(version) || utils::packageVersion(pkg, lib.loc = .libPaths()) >= version)
missing <- pkgs[!vapply(seq_along(pkgs), function(i) usable(pkgs[i], least[i]), logical(1))]
if (length(missing)) {
  repos <- getOption("repos")
  if (is.null(repos) || identical(unname(repos["CRAN"]), "@CRAN@"))
    stop("no R package repository is configured (options(repos))")
  message("installing: ", paste(missing, collapse = ", "))
  install.packages(missing, lib = .libPaths()[1L], quiet = TRUE)
  still <- missing[!vapply(missing, function(pkg) usable(pkg, least[match(pkg, pkgs)]), logical(1))]
  if (length(still)) stop("could not install: ", paste(still, collapse = ", "))
}
