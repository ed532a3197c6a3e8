# Builds the pkgdown site into docs/ from the package installed in the
# project's library (`make site` installs it first), so that the native code is
# compiled once, by `make install`.
if (!requireNamespace("pkgdown", quietly = TRUE)) stop("pkgdown is not installed: run `make site`")
options(rmarkdown.html_vignette.check_title = FALSE)
pkgdown::build_site(".", install = FALSE, new_process = FALSE, preview = FALSE)
