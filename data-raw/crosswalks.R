# Builds the crosswalk and grouper data sets from the copies kept in
# data-raw/crosswalks/ (public domain; see data-raw/crosswalks/README.md):
#
#   Rscript data-raw/crosswalks.R
#
# Run it from the package checkout, after data/icd10cm_codes.rda and
# data/dxcodeHierarchy.rda (the release year of the GEMs is read from the
# first, the codes every CCS list must hold from the second). Writes
#   data/icd_gems.rda      both GEMs, one row per row of CMS's files
#   data/icd9_ccs.rda      AHRQ's single-level CCS category of ICD-9-CM codes
#   data/icd9_chronic.rda  AHRQ's chronic-condition indicator of ICD-9-CM codes
# and stops at the first count or property of the sources that differs from
# what their README states.

source_dir <- file.path("data-raw", "crosswalks")

load_one <- function(path) {
  env <- new.env()
  load(path, envir = env)
  get(ls(env), envir = env)
}

expect <- function(ok, what) if (!isTRUE(ok)) stop("crosswalks: ", what, call. = FALSE)

icd9_pattern <- "^([0-9]{3,5}|V[0-9]{2,4}|E[0-9]{3,4})$"
icd10_pattern <- "^[A-Z][0-9][0-9A-Z]{1,5}$"

# ---- The GEMs ---------------------------------------------------------------

# One GEM file as rows of the data set: `source` and `target` short codes
# (NA target for "NoDx"), the flags as logicals and integers. The flags text
# must agree with the five flag columns, and no map with the target NoDx.
read_gem <- function(file, direction, source_pattern, target_pattern) {
  gem <- utils::read.csv(file.path(source_dir, file), colClasses = "character")
  expect(identical(names(gem)[-(1:2)], c("flags", "approximate", "no_map", "combination",
                                         "scenario", "choice_list")), paste(file, "columns"))
  expect(all(grepl("^[01]{3}[0-9]{2}$", gem$flags)), paste(file, "flags"))
  expect(identical(gem$flags, do.call(paste0, gem[4:8])), paste(file, "flags and flag columns"))
  no_map <- gem$no_map == "1"
  expect(identical(no_map, gem[[2]] == "NoDx"), paste(file, "no map and NoDx"))
  expect(all(grepl(source_pattern, gem[[1]])), paste(file, "source codes"))
  expect(all(grepl(target_pattern, gem[[2]][!no_map])), paste(file, "target codes"))
  combination <- gem$combination == "1"
  scenario <- as.integer(gem$scenario)
  choice_list <- as.integer(gem$choice_list)
  expect(all(combination == (scenario > 0L)) && all(combination == (choice_list > 0L)),
         paste(file, "scenarios of combinations only"))
  # icd_crosswalk(combinations = "first") keeps scenario 1: each source
  # numbers its scenarios from 1 without a gap.
  numbered <- tapply(scenario[combination], gem[[1]][combination],
                     function(s) identical(sort(unique(s)), seq_len(max(s))))
  expect(all(numbered), paste(file, "scenarios numbered from 1"))
  data.frame(direction = direction, source = gem[[1]],
             target = ifelse(no_map, NA_character_, gem[[2]]),
             approximate = gem$approximate == "1", no_map = no_map, combination = combination,
             scenario = scenario, choice_list = choice_list, stringsAsFactors = FALSE)
}

directions <- c("icd9_to_icd10", "icd10_to_icd9")
forward <- read_gem("icd9toicd10cmgem.csv", directions[1], icd9_pattern, icd10_pattern)
backward <- read_gem("icd10cmtoicd9gem.csv", directions[2], icd10_pattern, icd9_pattern)

# The counts of the README.
gem_counts <- function(gem) c(nrow(gem), length(unique(gem$source)), sum(gem$approximate),
                              sum(gem$no_map), sum(gem$combination))
expect(identical(gem_counts(forward), c(23912L, 14567L, 20379L, 425L, 2260L)), "forward counts")
expect(identical(gem_counts(backward), c(78838L, 69832L, 75305L, 669L, 7878L)), "backward counts")

# The ICD-9-CM side is the final release (version 32): every billable code has
# rows, and every code of either file is billable there.
hierarchy <- load_one(file.path("data", "dxcodeHierarchy.rda"))
billable9 <- hierarchy$dxcode[hierarchy$billable]
expect(setequal(forward$source, billable9), "forward sources are the billable codes of v32")
expect(all(stats::na.omit(backward$target) %in% billable9), "backward targets are billable in v32")

# The release year: the latest fiscal year whose ICD-10-CM list holds every
# ICD-10-CM code of the backward file that any year lists. Nine codes of the
# file are in no year's list (they are CMS's own, kept as CMS has them); the
# lists of FY2014 to FY2016 are the same (the code freeze before ICD-10-CM took
# over), and each holds every other code, while FY2017 drops some and adds
# 1,974 billable codes that the file lacks.
codes10 <- load_one(file.path("data", "icd10cm_codes.rda"))
sources10 <- unique(backward$source)
unlisted <- setdiff(sources10, codes10$code)
expect(identical(sort(unlisted), c("M4717", "M4718", "M5107", "T401X5A", "T401X5D", "T401X5S",
                                   "T408X5A", "T408X5D", "T408X5S")), "codes listed in no year")
listed_in <- function(year, first, last) codes10$code[!is.na(first) & first <= year & year <= last]
years <- seq(min(codes10$first_year), max(codes10$last_year))
holds_all <- vapply(years, function(year)
  all(setdiff(sources10, unlisted) %in% listed_in(year, codes10$first_year, codes10$last_year)), NA)
release_year <- max(years[holds_all])
billable10 <- listed_in(release_year, codes10$billable_first_year, codes10$billable_last_year)
expect(release_year == 2016L, "the release year is FY2016")
expect(all(billable10 %in% sources10) && all(setdiff(sources10, unlisted) %in% billable10),
       "the backward sources are the billable codes of the release year, and the unlisted nine")
targets10 <- stats::na.omit(forward$target)
expect(all(targets10 %in% c(billable10, unlisted)), "forward targets are billable in the release year")

# Rows by direction, then source (bytes), each source's rows in CMS's order.
gems <- rbind(forward, backward)
gems <- gems[order(match(gems$direction, directions), gems$source, method = "radix"), ]
gems$direction <- factor(gems$direction, levels = directions)
rownames(gems) <- NULL
icd_gems <- structure(gems, release_year = release_year)

# ---- AHRQ's CCS -------------------------------------------------------------

# The category lines of the CCS file ("1    Tuberculosis") and the codes of
# the indented lines below each: a data frame of code, category, title.
read_ccs <- function(lines) {
  lines <- sub("[ \t]+$", "", lines)
  heading <- grepl("^[0-9]+ ", lines)
  codes <- grepl("^ ", lines) & nzchar(trimws(lines))
  expect(!any(codes & cumsum(heading) == 0L), "CCS codes before the first category")
  owner <- cumsum(heading)[codes]
  tokens <- strsplit(trimws(lines[codes]), "[ ]+")
  category <- as.integer(sub(" .*$", "", lines[heading]))
  title <- sub("^[0-9]+ +", "", lines[heading])
  rows <- rep(owner, lengths(tokens))
  data.frame(code = unlist(tokens), category = category[rows], title = title[rows],
             stringsAsFactors = FALSE)
}

ccs_lines <- readLines(file.path(source_dir, "CCS-SingleDiagnosisGrouper.txt"), warn = FALSE)
ccs <- read_ccs(ccs_lines)
expect(all(grepl(icd9_pattern, ccs$code)), "CCS codes")
expect(length(unique(ccs$category)) == 283L && min(ccs$category) == 1L &&
         max(ccs$category) == 2621L, "CCS categories")
# The ten V23 codes listed twice within category 195, and no other code twice.
twice <- ccs$code[duplicated(ccs$code)]
expect(identical(sort(twice), sort(c("V232", "V233", "V234", "V2341", "V2349", "V235", "V237",
                                     "V238", "V2381", "V2382"))) &&
         all(ccs$category[ccs$code %in% twice] == 195L), "CCS codes listed twice")
ccs <- ccs[!duplicated(ccs$code), ]
ccs <- ccs[order(ccs$code, method = "radix"), ]
rownames(ccs) <- NULL
expect(all(billable9 %in% ccs$code), "every billable code of v32 has a CCS category")
icd9_ccs <- ccs

# ---- AHRQ's chronic-condition indicator -------------------------------------

# The CCI file: single-quoted codes and flags, double-quoted descriptions.
cci <- utils::read.csv(file.path(source_dir, "cci2015.csv"), quote = "'\"",
                       colClasses = "character", check.names = FALSE)
expect(identical(names(cci), c("ICD-9-CM CODE", "ICD-9-CM CODE DESCRIPTION",
                               "CATEGORY DESCRIPTION", "BODY SYSTEM")), "CCI columns")
cci_code <- trimws(cci[["ICD-9-CM CODE"]])
expect(all(grepl(icd9_pattern, cci_code)) && !anyDuplicated(cci_code), "CCI codes")
expect(all(cci[["CATEGORY DESCRIPTION"]] %in% c("0", "1")), "CCI indicator")
body_system <- as.integer(cci[["BODY SYSTEM"]])
expect(all(body_system %in% 1:18), "CCI body systems")
chronic <- data.frame(code = cci_code, chronic = cci[["CATEGORY DESCRIPTION"]] == "1",
                      body_system = body_system, stringsAsFactors = FALSE)
expect(nrow(chronic) == 13769L && sum(chronic$chronic) == 4584L, "CCI counts")
chronic <- chronic[order(chronic$code, method = "radix"), ]
rownames(chronic) <- NULL
icd9_chronic <- chronic

# ---- Written, then read back against the sources read another way -----------

save_set <- function(name) {
  path <- file.path("data", paste0(name, ".rda"))
  save(list = name, file = path, compress = "xz", compression_level = 9)
  cat(sprintf("%s: %s rows written to %s (%s bytes)\n", name,
              format(nrow(get(name)), big.mark = ","), path,
              format(file.size(path), big.mark = ",")))
  load_one(path)
}

shipped <- save_set("icd_gems")
# Each file's lines as text again, compared with the shipped rows.
gem_lines <- function(file) readLines(file.path(source_dir, file))[-1L]
as_lines <- function(rows) {
  flag <- function(x) as.integer(x)
  sprintf('"%s","%s","%s",%d,%d,%d,%d,%d', rows$source, ifelse(is.na(rows$target), "NoDx", rows$target),
          paste0(flag(rows$approximate), flag(rows$no_map), flag(rows$combination), rows$scenario,
                 rows$choice_list),
          flag(rows$approximate), flag(rows$no_map), flag(rows$combination), rows$scenario,
          rows$choice_list)
}
for (k in 1:2) {
  file <- c("icd9toicd10cmgem.csv", "icd10cmtoicd9gem.csv")[k]
  rows <- shipped[shipped$direction == directions[k], ]
  expect(identical(sort(as_lines(rows)), sort(gem_lines(file))), paste(file, "read back"))
}

shipped <- save_set("icd9_ccs")
# Every code token of the file, with the number of the last category line
# above it, by a scan of the words of the whole file.
words <- scan(file.path(source_dir, "CCS-SingleDiagnosisGrouper.txt"), what = "",
              quiet = TRUE, skip = 3L, sep = "\n", strip.white = FALSE)
words <- words[grepl("^[0-9]+ |^ ", words)]
current <- NA_integer_
pairs <- character()
for (line in words) {
  if (grepl("^[0-9]", line)) current <- as.integer(strsplit(line, " ")[[1]][1])
  else pairs <- c(pairs, paste(current, scan(text = line, what = "", quiet = TRUE)))
}
expect(setequal(unique(pairs), paste(shipped$category, shipped$code)), "CCS read back")
expect(!anyDuplicated(shipped$code), "CCS codes once")

shipped <- save_set("icd9_chronic")
raw <- readLines(file.path(source_dir, "cci2015.csv"))[-1L]
fields <- regmatches(raw, regexec("^'([0-9VE]+) *',\".*\",'([01])','([0-9]+)'$", raw))
fields <- do.call(rbind, fields)
back <- fields[match(shipped$code, fields[, 2]), ]
expect(!anyNA(back) && identical(back[, 3] == "1", shipped$chronic) &&
         identical(as.integer(back[, 4]), shipped$body_system), "CCI read back")
cat(sprintf("GEM release year FY%d: %d billable ICD-10-CM codes, %d backward sources\n",
            release_year, length(billable10), length(sources10)))
