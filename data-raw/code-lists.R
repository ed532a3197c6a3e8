# The code lists in the form the package reads them on its first call, built
# from the shipped data sets (data/dxcodeHierarchy.rda, data/icd10cm_codes.rda)
# into R/sysdata.rda: the code columns alone, without the descriptions that
# make the data sets slow to load; the ICD-10-CM codes that start with V or
# E, the only ones that an ICD-9-CM V or E code can be mistaken for; and the
# ICD-10-CM codes as sorted numbers, which tell whether a code is listed
# without loading any text.
# Run from the package's root after either data set changes:
#   Rscript data-raw/code-lists.R
load_one <- function(path) {
  env <- new.env()
  load(path, envir = env)
  get(ls(env), envir = env)
}

icd9_code_column <- load_one(file.path("data", "dxcodeHierarchy.rda"))$dxcode
icd10cm_code_column <- load_one(file.path("data", "icd10cm_codes.rda"))$code
icd10cm_ve_codes <- icd10cm_code_column[grepl("^[VE]", icd10cm_code_column)]
# Every ICD-10-CM code as one number, sorted: its characters as base-36
# digits padded to 7 with 0 (the order of bytes), times 8, plus its length.
# Numbers load without making a string each, and are searched by bisection.
alphabet <- c(0:9, LETTERS)
padded <- formatC(icd10cm_code_column, width = -7, flag = " ")
padded <- gsub(" ", "0", padded, fixed = TRUE)
digits <- matrix(match(unlist(strsplit(padded, "")), alphabet) - 1, nrow = 7L)
icd10cm_code_keys <- sort(colSums(digits * 36^(6:0)) * 8 + nchar(icd10cm_code_column))
save(icd9_code_column, icd10cm_code_column, icd10cm_ve_codes, icd10cm_code_keys,
     file = file.path("R", "sysdata.rda"), compress = "xz", version = 2)
cat(sprintf("%d ICD-9-CM and %d ICD-10-CM codes (%d of V or E) written to R/sysdata.rda\n",
            length(icd9_code_column), length(icd10cm_code_column), length(icd10cm_ve_codes)))
