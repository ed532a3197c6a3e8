# Entries of a map of one's own: the classification that holds each, and
# the errors that name the category of an entry no classification reads.

test_that("an ICD-10 entry is not read as an ICD-9-CM E code beside a column of versions", {
  dx <- data.frame(hadm_id = c(1, 1, 2, 3, 4), icd_code = c("E0009", "8220", "E039", "E8900", "E890"),
                   icd_version = c(9, 9, 10, 9, 10))
  flags <- function(map, ...) comorbid(dx, list(hypothyroid = map), id = "hadm_id",
                                       code = "icd_code", icd = "icd_version", ..., as_data_frame = FALSE)[, 1]
  expect_identical(flags(c("243", "244", "E00-E03"), quiet = TRUE),
                   c(`1` = FALSE, `2` = TRUE, `3` = FALSE, `4` = FALSE))
  expect_identical(flags(c("243", "E89.0"), quiet = TRUE),
                   c(`1` = FALSE, `2` = FALSE, `3` = FALSE, `4` = TRUE))
  # Both lists define E890 (a fire in a private dwelling, postprocedural
  # hypothyroidism): it counts under both, and a message says so.
  expect_message(both <- flags(c("243", "E890", "V10")),
                 "Counting under both ICD-9-CM and ICD-10 the entries whose lists both define them: `map$hypothyroid` 'E890', 'V10' (an E code",
                 fixed = TRUE)
  expect_identical(both, c(`1` = FALSE, `2` = FALSE, `3` = TRUE, `4` = TRUE))
  expect_silent(flags(c("243", "E890"), quiet = TRUE))
  expect_silent(flags(c("243", "E89.0", "E890.0")))
})

test_that("each entry counts under the classifications that hold it", {
  not9 <- "which ICD-9-CM does not define: it reads as ICD-10; give `icd = 10`, or a column of 9 or 10 per row as `icd`; for ICD-9-CM codes, translate the map with translate_map(map, to = 9)"
  only9 <- "which only ICD-9-CM defines: it reads as ICD-9-CM; give `icd = 9`, or a column of 9 or 10 per row as `icd`; for ICD-10 codes, translate the map with translate_map(map, to = 10)"
  no10 <- "which is no ICD-10 code or range"
  # entry, under icd = 9, under icd = 10 ("ok" or the end of the error),
  # and the classifications that hold it beside a column of versions.
  cases <- read.table(header = TRUE, sep = "|", strip.white = TRUE, stringsAsFactors = FALSE, text = "
    entry          | under9  | under10 | split
    243            | ok      | no10    | 9
    4256           | ok      | no10    | 9
    E000.9         | ok      | no10    | 9
    E890.0         | ok      | no10    | 9
    E950.0-E959.9  | ok      | no10    | 9
    V1001          | ok      | only9   | 9
    v10.01         | ok      | only9   | 9
    E9500-E9599    | ok      | only9   | 9
    E00-E03        | not9    | ok      | 10
    E08-E13        | not9    | ok      | 10
    E08.x          | not9    | ok      | 10
    E89.0          | not9    | ok      | 10
    E11.9          | not9    | ok      | 10
    E8489          | not9    | ok      | 10
    E14            | not9    | ok      | 10
    I84            | not9    | ok      | 10
    I10-I15        | not9    | ok      | 10
    V10            | ok      | ok      | 9+10
    E890           | ok      | ok      | 9+10
    E000           | ok      | ok      | 9+10
    V01-V09        | ok      | ok      | 9+10
  ")
  texts <- c(not9 = not9, only9 = only9, no10 = no10)
  outcome <- function(icd, entry) tryCatch({
    dxcode:::resolve_map(list(dm = entry), icd = icd)
    "ok"
  }, error = conditionMessage)
  expected <- function(what, entry)
    if (what == "ok") "ok" else sprintf("`map$dm` holds '%s', %s", entry, texts[[what]])
  for (i in seq_len(nrow(cases))) {
    entry <- cases$entry[i]
    expect_identical(outcome(9, entry), expected(cases$under9[i], entry), info = entry)
    expect_identical(outcome(10, entry), expected(cases$under10[i], entry), info = entry)
    split <- dxcode:::icd_split_map(list(dm = entry))
    held <- c("9", "10")[c(length(split[["9"]]$dm), length(split[["10"]]$dm)) > 0]
    expect_identical(paste(held, collapse = "+"), cases$split[i], info = entry)
    expect_identical(attr(split, "both"), if (cases$split[i] == "9+10") sprintf("`map$dm` '%s'", entry),
                     info = entry)
  }
  expect_messages(list(
    list(quote(dxcode:::icd_split_map(list(dm = c("E11", "I2")))),
         "`map$dm` holds 'I2', which is no ICD-9-CM or ICD-10 code or range"),
    list(quote(dxcode:::resolve_map(list(dm = c("250", "I2")))),
         "`map$dm` holds 'I2', which is neither a code nor a range of codes")
  ))
})

test_that("a map entry that is NA or an empty range stops, naming its category, in every classification", {
  visits <- data.frame(visit_id = 1:2, code = c("25000", "I509"), icd_version = c(9, 10))
  for (icd in list(9, 10, "icd_version", NULL)) {
    expect_error(comorbid(visits[if (is.null(icd)) 1L else 1:2, ], list(dm = c("250", "E11"), chf = c("428", NA)),
                          code = "code", icd = icd, quiet = TRUE, as_data_frame = FALSE),
                 "`map$chf` holds NA, which is no code (NA)", fixed = TRUE, info = format(icd))
  }
  expect_messages(list(
    list(quote(comorbid(visits, list(ihd = c("I20", "I25-I20")), code = "code", icd = 10, as_data_frame = FALSE)),
         "`map$ihd` holds 'I25-I20', which is no range of codes: the range 'I25-I20' is empty"),
    list(quote(comorbid(visits, list(ihd = c("414", "I25-I20")), code = "code", icd = "icd_version", as_data_frame = FALSE)),
         "`map$ihd` holds 'I25-I20', which is no range of codes: the range 'I25-I20' is empty"),
    list(quote(comorbid(visits, list(htn = "405-401"), code = "code", icd = 9, as_data_frame = FALSE)),
         "`map$htn` holds '405-401', which is no range of codes: the range '405-401' is empty")
  ))
})

# Random billable codes of a list, half of them under the roots of `map`.
billable_sample <- function(codes, map, n) {
  under <- Reduce(`|`, lapply(unlist(map, use.names = FALSE), function(root) startsWith(codes, root)))
  c(sample(codes[under], n, replace = TRUE), sample(codes[!under], n, replace = TRUE))
}

test_that("a shipped map given as a map of one's own flags as the shipped map by name", {
  set.seed(22)
  billable9 <- dxcodeHierarchy$dxcode[dxcodeHierarchy$billable]
  billable10 <- unique(icd10cm_codes$code[!is.na(icd10cm_codes$billable_first_year)])
  cases <- list(list("charlson_icd9", charlson_map, 9, billable9),
                list("elixhauser_icd9", elixhauser_map, 9, billable9),
                list("charlson_icd10", charlson_icd10_map, 10, billable10),
                list("elixhauser_icd10", elixhauser_icd10_map, 10, billable10))
  for (case in cases) {
    codes <- billable_sample(case[[4]], case[[2]], 2000L)
    visits <- data.frame(visit_id = seq_along(codes), code = codes)
    by_name <- comorbid(visits, case[[1]], icd = case[[3]], quiet = TRUE, as_data_frame = FALSE)
    expect_identical(comorbid(visits, unclass(case[[2]]), icd = case[[3]], quiet = TRUE, as_data_frame = FALSE), by_name, info = case[[1]])
    expect_identical(comorbid(visits, unclass(case[[2]]), quiet = TRUE, as_data_frame = FALSE), by_name, info = case[[1]])
  }
})

test_that("a map of both eras beside a column of versions flags as a plain reading of its roots", {
  set.seed(23)
  billable9 <- dxcodeHierarchy$dxcode[dxcodeHierarchy$billable]
  billable10 <- unique(icd10cm_codes$code[!is.na(icd10cm_codes$billable_first_year)])
  # The other list's roots that a list defines: every code starting with
  # them, ICD-9-CM's E codes written with their four characters, and ICD-10
  # only for roots that start with a letter.
  starts <- function(codes) unique(unlist(lapply(3:7, function(w) substr(codes, 1L, w))))
  starts9 <- starts(dxcodeHierarchy$dxcode)
  starts10 <- starts(icd10cm_codes$code)
  for (family in c("charlson", "elixhauser")) {
    map9 <- unclass(get(paste0(family, "_map")))
    map10 <- unclass(get(paste0(family, "_icd10_map")))
    also9 <- lapply(map10, function(r) r[r %in% starts9 & !(startsWith(r, "E") & nchar(r) < 4L)])
    also10 <- lapply(map9, function(r) r[r %in% starts10 & grepl("^[A-Z]", r)])
    codes9 <- c(billable_sample(billable9, map9, 1000L),
                sample(billable9[startsWith(billable9, "E89")], 30L, replace = TRUE))
    codes10 <- c(billable_sample(billable10, map10, 1000L),
                 sample(billable10[startsWith(billable10, "V4")], 300L))
    visits <- data.frame(visit_id = seq_len(length(codes9) + length(codes10)),
                         code = c(codes9, codes10),
                         icd_version = rep(c(9, 10), c(length(codes9), length(codes10))))
    by_hand <- function(codes, map)
      vapply(map, function(roots) vapply(codes, function(code) any(startsWith(code, roots)), NA,
                                         USE.NAMES = FALSE), logical(length(codes)))
    expected <- rbind(by_hand(codes9, Map(c, map9, also9)), by_hand(codes10, Map(c, map10, also10)))
    dimnames(expected) <- list(as.character(visits$visit_id), names(map9))
    expect_message(flags <- comorbid(visits, Map(c, map9, map10), id = "visit_id", code = "code",
                                     icd = "icd_version", as_data_frame = FALSE),
                   "`map$pvd` 'V434'", fixed = TRUE)
    expect_identical(flags, expected, info = family)
    expect_true(any(flags[as.character(length(codes9) + seq_along(codes10)), "pvd"]), info = family)
  }
})
