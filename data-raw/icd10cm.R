# Builds data/icd10cm_codes.rda, the ICD-10-CM code list of the CMS releases
# FY2014 to FY2027 (public domain), from the copy kept in data-raw/icd10cm/
# (see data-raw/icd10cm/README.md):
#
#   Rscript data-raw/icd10cm.R [CODES.tsv [output.rda]]
#
# Run it from the package checkout. The data frame has one row per code,
# sorted by the bytes of `code`:
#   code                 short form, upper case, no point; unique
#   first_year, last_year                     fiscal years the code was listed
#   billable_first_year, billable_last_year   fiscal years it was billable; NA
#                                             for a code that was only a header
#   desc                 the description of the latest release that lists it
#
# The source gives each set of years as one range, so the data set keeps the
# two ends as integers: as small as bit masks of the years once compressed,
# and readable as they are.

first_fiscal_year <- 2014L
last_fiscal_year <- 2027L

# Stops with the file name and the first few offending codes.
stop_if_any <- function(path, bad, codes, what) {
  if (any(bad))
    stop(path, ": ", what, ": ", paste(head(codes[bad], 5), collapse = ", "), call. = FALSE)
}

read_icd10cm_list <- function(path) {
  columns <- c("code", "full_code", "first_year", "last_year",
               "billable_first_year", "billable_last_year", "desc")
  list <- utils::read.delim(path, colClasses = "character", quote = "", na.strings = "",
                            encoding = "UTF-8", fileEncoding = "UTF-8")
  if (!identical(names(list), columns))
    stop(path, ": needs the columns ", paste(columns, collapse = ", "), call. = FALSE)
  code <- list$code
  stop_if_any(path, !grepl("^[A-Z][0-9A-Z]{2,6}$", code), code, "not a short code")
  stop_if_any(path, duplicated(code), code, "code listed twice")
  decimal <- ifelse(nchar(code) > 3, paste0(substr(code, 1, 3), ".", substring(code, 4)), code)
  stop_if_any(path, list$full_code != decimal, code, "decimal form differs from the code")
  stop_if_any(path, is.na(list$desc), code, "no description")
  stop_if_any(path, !validUTF8(list$desc), code, "description not valid UTF-8")

  years <- lapply(list[3:6], function(y) {
    stop_if_any(path, !is.na(y) & !grepl("^[0-9]{4}$", y), code, "not a year")
    as.integer(y)
  })
  listed <- years$first_year
  stop_if_any(path, is.na(listed) | is.na(years$last_year), code, "no listed years")
  stop_if_any(path, listed < first_fiscal_year | years$last_year > last_fiscal_year |
                listed > years$last_year, code, "listed years out of order or range")
  billable <- !is.na(years$billable_first_year)
  stop_if_any(path, billable != !is.na(years$billable_last_year), code,
              "billable years with one end only")
  stop_if_any(path, billable & (years$billable_first_year < listed |
                                  years$billable_last_year > years$last_year |
                                  years$billable_first_year > years$billable_last_year),
              code, "billable years outside the listed years")

  codes <- data.frame(code = code, years, desc = list$desc, stringsAsFactors = FALSE)
  Encoding(codes$desc) <- "UTF-8"
  codes <- codes[order(codes$code, method = "radix"), ]
  rownames(codes) <- NULL
  codes
}

main <- function(args) {
  input <- if (length(args) >= 1) args[1]
           else file.path("data-raw", "icd10cm", "icd10cm-cms-fy2014-2027.tsv")
  output <- if (length(args) >= 2) args[2] else file.path("data", "icd10cm_codes.rda")
  if (length(args) > 2)
    stop("usage: Rscript data-raw/icd10cm.R [CODES.tsv [OUTPUT.rda]]", call. = FALSE)
  icd10cm_codes <- read_icd10cm_list(input)
  dir.create(dirname(output), showWarnings = FALSE, recursive = TRUE)
  save(icd10cm_codes, file = output, compress = "xz", compression_level = 9)
  cat(sprintf("%d codes (%d billable in some year) written to %s (%d bytes)\n",
              nrow(icd10cm_codes), sum(!is.na(icd10cm_codes$billable_first_year)),
              output, file.size(output)))
}

if (!interactive()) main(commandArgs(trailingOnly = TRUE))
