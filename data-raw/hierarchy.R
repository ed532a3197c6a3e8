# Builds data/dxcodeHierarchy.rda, the reference hierarchy of defined codes,
# from the CMS release of the ICD-9-CM diagnosis code list, version 32
# (effective October 1, 2014; public domain):
#
#   Rscript data-raw/hierarchy.R [LONG_DESC SHORT_DESC [HEADERS.tsv] [output.rda]]
#
# Without arguments it reads the copies of the release kept in data-raw/cms32/
# (see data-raw/cms32/README.md) and writes data/dxcodeHierarchy.rda; run it
# from the package checkout.
#
# Both description files are fixed-width text: each line holds one billable
# code in short form, padded with blanks, then its description. The optional
# headers file is tab-separated UTF-8 with columns code, full_code and desc:
# the titles of the category and subcategory headers.
#
# The data frame has one row per billable code and per category or subcategory
# header that the billable codes imply:
#   dxcode      short form with padded major; unique, sorted by bytes
#   billable    TRUE for the codes of the list, FALSE for the derived headers
#   major       the code's major (three characters, four for E codes)
#   short_desc, long_desc   the descriptions; a header's title in both (NA
#                           when no headers file is given)

# One data frame of codes and descriptions from a CMS description file.
read_cms_descriptions <- function(path) {
  lines <- sub("\r$", "", readLines(path, warn = FALSE))
  lines <- lines[grepl("[^[:space:]]", lines)]
  # The releases are mostly ASCII; a few descriptions are in Latin-1.
  utf8 <- validUTF8(lines)
  lines[!utf8] <- iconv(lines[!utf8], "latin1", "UTF-8")
  Encoding(lines) <- "UTF-8"
  code <- sub("^[[:space:]]*([^[:space:]]+).*$", "\\1", lines)
  desc <- sub("^[[:space:]]*[^[:space:]]+[[:space:]]*", "", lines)
  desc <- sub("[[:space:]]+$", "", desc)
  malformed <- !grepl("^([0-9]{3}[0-9]{0,2}|V[0-9]{2}[0-9]{0,2}|E[0-9]{3}[0-9]?)$", code)
  if (any(malformed))
    stop(path, ": not a short code with a padded major: ",
         paste(head(code[malformed], 5), collapse = ", "), call. = FALSE)
  if (anyDuplicated(code))
    stop(path, ": code listed twice: ", code[anyDuplicated(code)], call. = FALSE)
  data.frame(code = code, desc = desc, stringsAsFactors = FALSE)
}

major_of <- function(codes) substr(codes, 1, ifelse(startsWith(codes, "E"), 4, 3))

# Every header a billable code implies: its major and, for a five-character
# numeric or V code, its four-character subcategory.
implied_headers <- function(codes) {
  subcategory <- substr(codes, 1, 4)[nchar(codes) == 5 & !startsWith(codes, "E")]
  unique(c(major_of(codes), subcategory))
}

# The header titles: a named character vector, code -> title, marked UTF-8.
read_header_titles <- function(path) {
  headers <- utils::read.delim(path, colClasses = "character", encoding = "UTF-8",
                               quote = "", na.strings = character(), fileEncoding = "UTF-8")
  if (!all(c("code", "desc") %in% names(headers)))
    stop(path, ": needs the columns code and desc", call. = FALSE)
  if (!all(validUTF8(headers$desc)))
    stop(path, ": not valid UTF-8", call. = FALSE)
  if (anyDuplicated(headers$code))
    stop(path, ": header listed twice: ", headers$code[anyDuplicated(headers$code)], call. = FALSE)
  Encoding(headers$desc) <- "UTF-8"
  stats::setNames(headers$desc, headers$code)
}

build_hierarchy <- function(long_path, short_path, headers_path = NULL) {
  long <- read_cms_descriptions(long_path)
  short <- read_cms_descriptions(short_path)
  if (!setequal(long$code, short$code))
    stop("the long and short description files list different codes", call. = FALSE)
  billable <- long$code
  headers <- setdiff(implied_headers(billable), billable)
  codes <- c(billable, headers)
  none <- rep(NA_character_, length(headers))
  if (!is.null(headers_path)) {
    titles <- read_header_titles(headers_path)
    if (!setequal(names(titles), headers))
      stop(headers_path, ": the headers differ from those the billable codes imply: ",
           paste(head(c(setdiff(names(titles), headers), setdiff(headers, names(titles))), 5),
                 collapse = ", "), call. = FALSE)
    none <- unname(titles[headers])
  }
  hierarchy <- data.frame(
    dxcode = codes,
    billable = rep(c(TRUE, FALSE), c(length(billable), length(headers))),
    major = major_of(codes),
    short_desc = c(short$desc[match(billable, short$code)], none),
    long_desc = c(long$desc, none),
    stringsAsFactors = FALSE
  )
  hierarchy <- hierarchy[order(hierarchy$dxcode, method = "radix"), ]
  rownames(hierarchy) <- NULL
  hierarchy
}

main <- function(args) {
  if (!length(args))
    args <- file.path("data-raw", "cms32",
                      c("CMS32_DESC_LONG_DX.txt", "CMS32_DESC_SHORT_DX.txt", "icd9cm-v32-headers.tsv"))
  if (length(args) < 2 || length(args) > 4)
    stop("usage: Rscript data-raw/hierarchy.R [LONG_DESC SHORT_DESC [HEADERS.tsv] [OUTPUT.rda]]",
         call. = FALSE)
  is_rda <- grepl("\\.rda$", args)
  output <- if (any(is_rda)) args[is_rda][1] else file.path("data", "dxcodeHierarchy.rda")
  inputs <- args[!is_rda]
  dxcodeHierarchy <- build_hierarchy(inputs[1], inputs[2], if (length(inputs) > 2) inputs[3])
  dir.create(dirname(output), showWarnings = FALSE, recursive = TRUE)
  save(dxcodeHierarchy, file = output, compress = "xz")
  cat(sprintf("%d billable codes and %d headers written to %s\n",
              sum(dxcodeHierarchy$billable), sum(!dxcodeHierarchy$billable), output))
}

if (!interactive()) main(commandArgs(trailingOnly = TRUE))
