# Opens the built site (docs/) in headless Chromium and fails on any broken
# page: every page's rendered DOM is read for internal links and images that
# do not resolve to a file of the site, and for R errors in its output; the
# home page, the reference index and each article are saved as PNG
# screenshots under docs/screenshots/. Chromium is DXCODE_CHROMIUM, or the
# first of chromium, chromium-browser, google-chrome on PATH.
#
#   Rscript scripts/site-check.R [docs]
args <- commandArgs(trailingOnly = TRUE)
site <- normalizePath(if (length(args)) args[1L] else "docs", mustWork = TRUE)

find_chromium <- function() {
  given <- Sys.getenv("DXCODE_CHROMIUM")
  if (nzchar(given)) return(given)
  found <- Sys.which(c("chromium", "chromium-browser", "google-chrome"))
  found <- found[nzchar(found)]
  if (!length(found)) stop("no Chromium on PATH: install it or set DXCODE_CHROMIUM")
  found[[1L]]
}

# One headless Chromium run on `page` with the extra arguments `what`, in a
# profile of its own; its standard output (the DOM for --dump-dom).
chromium <- find_chromium()
run_chromium <- function(page, what) {
  profile <- tempfile("chromium-profile-")
  on.exit(unlink(profile, recursive = TRUE))
  flags <- c("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
             "--disable-background-networking", "--disable-component-update",
             "--disable-sync", paste0("--user-data-dir=", profile),
             # Chromium refuses to start as root with its sandbox.
             if (Sys.info()[["effective_user"]] == "root") "--no-sandbox",
             "--virtual-time-budget=5000", what, paste0("file://", page))
  out <- suppressWarnings(system2(chromium, shQuote(flags), stdout = TRUE, stderr = FALSE))
  status <- attr(out, "status")
  if (!is.null(status) && status != 0L) stop("chromium failed on ", page, " (status ", status, ")")
  out
}

# The internal links and sources of a DOM that name no file of the site.
broken_links <- function(dom, page) {
  doc <- xml2::read_html(paste(dom, collapse = "\n"))
  nodes <- xml2::xml_find_all(doc, "//a[@href] | //img[@src] | //link[@href] | //script[@src]")
  targets <- ifelse(xml2::xml_name(nodes) %in% c("a", "link"),
                    xml2::xml_attr(nodes, "href"), xml2::xml_attr(nodes, "src"))
  targets <- unique(sub("[?#].*$", "", targets))
  internal <- targets[nzchar(targets) & !grepl("^[a-zA-Z][a-zA-Z0-9+.-]*:", targets)]
  paths <- file.path(dirname(page), utils::URLdecode(internal))
  paths <- ifelse(dir.exists(paths), file.path(paths, "index.html"), paths)
  internal[!file.exists(paths)]
}

# Lines of R errors in a DOM's text: knitr's "## Error" blocks and errors
# raised inside a call ("Error in f(): ..."). The errors a page shows on
# purpose (try() and chunks run with error = TRUE) carry no call.
r_errors <- function(dom) {
  text <- xml2::xml_text(xml2::read_html(paste(dom, collapse = "\n")))
  lines <- unlist(strsplit(text, "\n", fixed = TRUE))
  unique(trimws(grep("## Error|Error in |could not find function|there is no package called",
                     lines, value = TRUE)))
}

pages <- list.files(site, pattern = "\\.html$", recursive = TRUE, full.names = TRUE)
shots <- c(file.path(site, c("index.html", "reference/index.html")),
           list.files(file.path(site, "articles"), pattern = "\\.html$", full.names = TRUE))
shots <- shots[basename(shots) != "index.html" | !grepl("articles$", dirname(shots))]
dir.create(file.path(site, "screenshots"), showWarnings = FALSE)
faults <- character()
for (page in pages) {
  dom <- run_chromium(page, "--dump-dom")
  where <- substring(page, nchar(site) + 2L)
  if (!any(grepl("</html>", dom, fixed = TRUE))) {
    faults <- c(faults, sprintf("%s: no page rendered", where))
    next
  }
  faults <- c(faults, sprintf("%s: broken link %s", where, broken_links(dom, page)),
              sprintf("%s: R error: %s", where, r_errors(dom)))
}
for (page in shots) {
  name <- sub("/", "-", sub("\\.html$", ".png", substring(page, nchar(site) + 2L)), fixed = TRUE)
  png <- file.path(site, "screenshots", name)
  unlink(png)
  run_chromium(page, c("--hide-scrollbars", "--window-size=1280,1600", paste0("--screenshot=", png)))
  if (!file.exists(png) || file.size(png) < 5000)
    faults <- c(faults, sprintf("%s: no screenshot", name))
}
cat(sprintf("%d pages read in %s, %d screenshots in %s: %s\n", length(pages),
            basename(chromium), length(shots), file.path(site, "screenshots"),
            paste(list.files(file.path(site, "screenshots")), collapse = ", ")))
if (length(faults)) {
  cat(faults, sep = "\n")
  stop(length(faults), " faults on the site", call. = FALSE)
}
cat("site check: no broken page\n")
