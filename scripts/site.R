# Builds the pkgdown site into docs/ from the package installed in the
# project's library (`make site` installs it first, so the native code is
# compiled once). The scripts pkgdown's pages load come from the npm
# registry (scripts/site-assets/, `npm ci` by make) and are put where
# pkgdown looks before it downloads them: its cache, here one of the
# project's own.
if (!requireNamespace("pkgdown", quietly = TRUE)) stop("pkgdown is not installed: run `make site`")
assets <- file.path("scripts", "site-assets")
Sys.setenv(R_USER_CACHE_DIR = file.path(.libPaths()[1L], "cache"))
# pkgdown's name and version of each dependency, and the files it loads.
cached <- list(
  list("headroom", "0.11.0", c("headroom.js/dist/headroom.min.js",
                               "headroom.js/dist/jQuery.headroom.min.js")),
  list("bootstrap-toc", "1.0.1", c(`bootstrap-toc.min.js` = "../toc.js")),
  list("clipboard.js", "2.0.11", "clipboard/dist/clipboard.min.js"),
  list("search", "1.0.0", c("fuse.js/dist/fuse.min.js",
                            "autocomplete.js/dist/autocomplete.jquery.min.js",
                            "mark.js/dist/mark.min.js")))
for (dependency in cached) {
  to <- file.path(tools::R_user_dir("pkgdown", "cache"), dependency[[1L]], dependency[[2L]])
  dir.create(to, recursive = TRUE, showWarnings = FALSE)
  from <- file.path(assets, "node_modules", dependency[[3L]])
  names <- if (is.null(names(dependency[[3L]]))) basename(from) else names(dependency[[3L]])
  if (!all(file.copy(from, file.path(to, names), overwrite = TRUE)))
    stop("missing in ", assets, ": ", paste(from[!file.exists(from)], collapse = ", "),
         " (run `npm ci` there)")
}
pkgdown::build_site(".", install = FALSE, new_process = FALSE, preview = FALSE)
