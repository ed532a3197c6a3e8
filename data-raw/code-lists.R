# The code lists in the form the package reads them on its first call, built
# from the shipped data sets (data/dxcodeHierarchy.rda, data/icd10cm_codes.rda)
# into R/sysdata.rda: the code columns alone, without the descriptions that
# make the data sets slow to load; the ICD-10-CM codes that start with V or
# E, the only ones that an ICD-9-CM V or E code can be mistaken for; and the
# ICD-10-CM codes as sorted numbers, which tell whether a code is listed
# without loading any text. With them, the facts of the comorbidity methods
# (data-raw/comorbidity-methods/methods.tsv, see the README there), from
# which the package builds its method rows when it loads.
# Run from the package's root after either data set or the table of methods
# changes (after data-raw/methods.R, whose data sets the table is checked
# against):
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

# The table of methods, typed: logical and integer columns as such, lists of
# words (classifications, pairs, scores) kept as text, blank as NA.
method_facts <- utils::read.delim("data-raw/comorbidity-methods/methods.tsv",
                                  colClasses = "character", na.strings = "", quote = "",
                                  comment.char = "")
stopifnot(identical(names(method_facts), c(
  "name", "family", "title", "icd", "procedures", "lists", "match", "hierarchy", "clears",
  "scores", "default_scores", "score_scale", "poa", "flag_rules", "drops_primary", "release_of", "fiscal_year",
  "source")))
for (column in c("clears", "drops_primary")) method_facts[[column]] <- as.logical(method_facts[[column]])
for (column in c("score_scale", "fiscal_year")) method_facts[[column]] <- as.integer(method_facts[[column]])
releases <- !is.na(method_facts$release_of)
own <- is.na(method_facts$release_of) & !method_facts$name %in% method_facts$release_of
stopifnot(
  !anyDuplicated(method_facts$name), !anyNA(method_facts[c("name", "family", "title")]),
  # A method of releases has no facts of its own but its title and source:
  # the rest are those of its releases, each of one fiscal year.
  all(method_facts$release_of[releases] %in% method_facts$name),
  !anyNA(method_facts$fiscal_year[releases]), all(is.na(method_facts$fiscal_year[!releases])),
  all(is.na(as.matrix(method_facts[method_facts$name %in% method_facts$release_of,
                                   c("icd", "lists", "match", "clears", "poa")]))),
  !anyNA(method_facts[own, c("icd", "lists", "match", "clears", "poa", "drops_primary")]),
  all(method_facts$match[own] %in% c("roots", "codes")),
  all(method_facts$poa[own] %in% c("all", "ahrq", "none")),
  grepl("^(9|10)( (9|10))*$", method_facts$icd[own]),
  all(grepl("^[a-z0-9_]+<[a-z0-9_]+( [a-z0-9_]+<[a-z0-9_]+)*$",
            method_facts$hierarchy[!is.na(method_facts$hierarchy)])),
  # The default scores are scores of the method, and a method with scores
  # has defaults.
  identical(is.na(method_facts$scores), is.na(method_facts$default_scores)),
  all(vapply(seq_len(nrow(method_facts)), function(k) all(
    strsplit(method_facts$default_scores[k], " ")[[1L]] %in%
      sub("=.*$", "", strsplit(method_facts$scores[k], " ")[[1L]])), NA) |
      is.na(method_facts$scores)))
# The published methods are those of the shipped lists, and the other way
# round; their own scores (those without a scheme of comorbidity_weights)
# are those of the shipped weights.
codes <- load_one(file.path("data", "comorbidity_codes.rda"))
weights <- load_one(file.path("data", "comorbidity_method_weights.rda"))
published <- method_facts[method_facts$lists %in% "comorbidity_codes", ]
stopifnot(setequal(published$name, levels(codes$method)),
          all(vapply(seq_len(nrow(published)), function(k) setequal(
            grep("=", strsplit(published$scores[k], " ")[[1L]], fixed = TRUE, value = TRUE,
                 invert = TRUE),
            weights$score[weights$method == published$name[k]]), NA)))
# A score of another scheme names one of comorbidity_weights.
schemes <- unlist(lapply(method_facts$scores, function(text) if (!is.na(text))
  grep("=", strsplit(text, " ")[[1L]], fixed = TRUE, value = TRUE)))
stopifnot(all(sub("^.*=", "", schemes) %in%
                load_one(file.path("data", "comorbidity_weights.rda"))$weights))
rownames(method_facts) <- NULL

save(icd9_code_column, icd10cm_code_column, icd10cm_ve_codes, icd10cm_code_keys, method_facts,
     file = file.path("R", "sysdata.rda"), compress = "xz", version = 2)
cat(sprintf("%d ICD-9-CM and %d ICD-10-CM codes (%d of V or E) and %d methods written to R/sysdata.rda\n",
            length(icd9_code_column), length(icd10cm_code_column), length(icd10cm_ve_codes),
            nrow(method_facts)))
