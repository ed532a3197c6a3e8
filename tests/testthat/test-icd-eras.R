# The classification of codes taken one by one and as a whole, against a
# plain reading of every text under both classifications.

test_that("the kinds of codes equal a reading of every text under both classifications", {
  # The kinds from both readers in full, as they are defined.
  plain_kinds <- function(codes, short_code) {
    short9 <- dxcode:::icd9_short_form(codes, short_code)
    short10 <- dxcode:::icd10_short_form(codes, short_code)
    defined9 <- dxcode:::icd9_is_defined_short(short9) %in% TRUE
    defined10 <- dxcode:::icd10_is_defined_short(short10) %in% TRUE
    both <- !is.na(short9) & !is.na(short10)
    in9 <- !is.na(short9) & (!both | defined9 | !defined10)
    in10 <- !is.na(short10) & (!both | defined10 | !defined9)
    kinds <- ifelse(in9 & in10, "either", ifelse(in9, "9", ifelse(in10, "10", NA)))
    list(kinds = kinds, short9 = short9, short10 = short10)
  }
  set.seed(41)
  listed <- c(sample(dxcodeHierarchy$dxcode, 3000), sample(icd10cm_codes$code, 3000))
  decimal <- c(short_to_decimal(listed[1:3000]), dxcode:::icd10_decimal_form(listed[3001:6000]))
  noise <- vapply(1:3000, function(i)
    paste(sample(c("V", "E", "I", "v", "e", 0:9, ".", " "), sample(1:7, 1L), replace = TRUE),
          collapse = ""), "")
  texts <- unique(c(listed, decimal, tolower(decimal), paste0(" ", listed), noise, ""))
  for (short_code in list(NULL, TRUE, FALSE)) {
    kinds <- dxcode:::icd_code_kinds(texts, short_code)
    plain <- plain_kinds(texts, short_code)
    expect_identical(as.vector(kinds), plain$kinds)
    expect_identical(attr(kinds, "short"), list(`9` = plain$short9, `10` = plain$short10))
  }
  # The guess gives the short forms of the classification it chose, for
  # every text given, repeated or NA.
  given <- c("4280", NA, "V1001", "4280", "E8020")
  guess <- dxcode:::guess_icd(given)
  expect_identical(as.vector(guess), 9L)
  expect_identical(attr(guess, "short"), dxcode:::icd9_short_form(given))
  given <- c("I509", "E119", NA, "I509")
  expect_identical(attr(dxcode:::guess_icd(given), "short"), dxcode:::icd10_short_form(given))
})

# The classification through the API: given, guessed or read from a column
# per row.

test_that("the classification of a code column is decided from its codes as a whole", {
  cases <- list(
    list(c("4280", "25000", "V1001", "E8020"), 9L),
    list(c("I50.9", "E11.9", "S72.001A", "E8020"), 10L),
    list(c("i509", " E119 ", "Z79.4"), 10L)
  )
  for (case in cases) {
    visits <- data.frame(visit_id = seq_along(case[[1]]), code = case[[1]])
    expect_message(comorbid(visits, "charlson", id = "visit_id", code = "code", as_data_frame = FALSE),
                   sprintf("Using icd = %d (guessed from the data; give `icd` to choose, or quiet = TRUE)",
                           case[[2]]), fixed = TRUE)
    expect_identical(comorbid(visits, "charlson", quiet = TRUE, as_data_frame = FALSE),
                     comorbid(visits, "charlson", icd = case[[2]], quiet = TRUE, as_data_frame = FALSE))
  }
  expect_messages(list(
    list(quote(comorbid(data.frame(id = 1:3, dx = c("4280", "I509", "E8020")), "charlson", as_data_frame = FALSE)),
         paste('the codes mix ICD-9-CM and ICD-10: 1 distinct code only ICD-9-CM can hold',
               "('4280') and 1 distinct code only ICD-10 can hold ('I509'); give `icd = 9`")),
    # E8020 and E860 are defined in both lists.
    list(quote(comorbid(data.frame(id = 1:2, dx = c("E8020", "E860")), "charlson", quiet = TRUE, as_data_frame = FALSE)),
         "the 2 distinct codes can each be ICD-9-CM or ICD-10 ('E8020', 'E860'); say which")
  ))
})

test_that("the guessed classification is told in the one message of guessed columns", {
  # ICD-10-PCS procedure codes read as no diagnosis code, whatever the name.
  visits <- data.frame(hadm_id = c(1, 1, 2), sex = "F", drg = c("470", "291", "470"),
                       admitted = as.character(Sys.Date() + 0:2),
                       surgery = c("0DTJ4ZZ", "02703ZZ", "0SR90J9"),
                       dx1 = c("I21.4", "E11.9", "I50.9"), dx2 = c("N18.6", NA, "I10"))
  messages <- testthat::capture_messages(comorbid(visits, "charlson", as_data_frame = FALSE))
  expect_identical(messages, paste(
    'Using id = "hadm_id", code = c("dx1", "dx2"), icd = 10 (guessed from the data; give',
    '`id`, `code` and `icd` to choose, or quiet = TRUE)\n'))
  for (f in list(comorbid_elixhauser, charlson_score, van_walraven_score))
    expect_length(testthat::capture_messages(f(visits)), 1L)
  expect_silent(comorbid(visits, "charlson", quiet = TRUE, as_data_frame = FALSE))
  expect_silent(comorbid(visits, "charlson", id = "hadm_id", code = c("dx1", "dx2"), icd = 10, as_data_frame = FALSE))
  expect_message(comorbid(visits, "charlson", icd = 10, as_data_frame = FALSE),
                 'Using id = "hadm_id", code = c("dx1", "dx2") (guessed from the data; give `id` and `code`',
                 fixed = TRUE)
})

test_that("an icd column reads each row by its own classification", {
  mimic <- data.frame(subject_id = c(7, 7, 7, 8, 8, 9),
                      hadm_id = c(11, 11, 12, 13, 13, 14),
                      icd_code = c("41001", "4280", "I5022", "E1121", "K7290", "E8020"),
                      icd_version = c(9L, 9L, 10L, 10L, 10L, 9L))
  expected <- matrix(FALSE, 4, 17, dimnames = list(c("11", "12", "13", "14"), names(charlson_map)))
  expected["11", c("mi", "chf")] <- expected["12", "chf"] <- TRUE
  expected["13", c("diabwc", "msld")] <- TRUE
  for (versions in list(mimic$icd_version, as.numeric(mimic$icd_version),
                        as.character(mimic$icd_version), factor(mimic$icd_version))) {
    mimic$icd_version <- versions
    expect_identical(comorbid(mimic, "charlson", id = "hadm_id", icd = "icd_version", quiet = TRUE, as_data_frame = FALSE),
                     expected)
  }
  # A patient whose visits span both eras: one row with the flags of both.
  by_patient <- comorbid(mimic, "charlson", id = "subject_id", icd = "icd_version", quiet = TRUE, as_data_frame = FALSE)
  expect_identical(flag_names(by_patient), c("mi,chf", "diabwc,msld", ""))
  expect_identical(by_patient,
                   comorbid(mimic, "charlson", id = "subject_id", code = "icd_code", icd = "icd_version",
                            aggregate = FALSE, as_data_frame = FALSE))
  frame <- comorbid_charlson(mimic, id = "subject_id", code = "icd_code", icd = "icd_version",
                             hierarchy = TRUE, as_data_frame = TRUE)
  expect_identical(frame$subject_id, c(7, 8, 9))
  expect_identical(unname(as.matrix(frame[-1])), unname(by_patient))
  expect_identical(charlson_score(mimic, id = "subject_id", icd = "icd_version", quiet = TRUE),
                   c(`7` = 2L, `8` = 5L, `9` = 0L))
  # A map of one's own holds the entries of both eras.
  own <- list(mi = c("410.x", "I21-I22"), hf = c("428", "I50.x"), dm = c("250.4", "E11.2"))
  expect_identical(flag_names(comorbid(mimic, own, id = "hadm_id", code = "icd_code",
                                       icd = "icd_version", as_data_frame = FALSE)),
                   c("mi,hf", "hf", "dm", ""))
  mimic$icd_version <- c(9L, 11L, 10L, 10L, NA, 9L)
  expect_messages(list(
    list(quote(comorbid(mimic, "charlson", id = "hadm_id", icd = "icd_version", as_data_frame = FALSE)),
         "`x$icd_version` (`icd`) must hold 9 (ICD-9-CM) or 10 (ICD-10) in every row, not '11' (row 2 and 1 more)"),
    list(quote(comorbid(mimic, "charlson", id = "hadm_id", icd = "version", as_data_frame = FALSE)),
         "`icd` must name a column of `x`; 'version' not found"),
    list(quote(comorbid(mimic, "charlson", id = "hadm_id", icd = "10", as_data_frame = FALSE)),
         "`icd` must be the number 10 or the name of a column of `x`; '10' is no column"),
    list(quote(comorbid(mimic, own["mi"], id = "hadm_id", code = "icd_code", icd = "icd_code", as_data_frame = FALSE)),
         "`x$icd_code` (`icd`) must hold 9 (ICD-9-CM) or 10 (ICD-10) in every row, not '41001' (row 1"),
    list(quote(comorbid(mimic, list(mi = "I2"), id = "hadm_id", icd = "icd_version", as_data_frame = FALSE)),
         "`map$mi` holds 'I2', which is no ICD-9-CM or ICD-10 code or range"),
    list(quote(comorbid(mimic, "charlson", id = "hadm_id", icd = c("icd_version", "x"), as_data_frame = FALSE)),
         "`icd` must be a single string, not a character of length 2")
  ))
})

test_that("a column of versions flags as both classifications read apart, their codes hidden by hand", {
  set.seed(71)
  pool <- list(`9` = sample(dxcodeHierarchy$dxcode, 400), `10` = sample(icd10cm_codes$code, 400))
  hidden <- function(x, rows) {
    for (name in c("dx1", "dx2")) x[[name]][rows] <- NA
    x
  }
  for (map in c("charlson", "elixhauser")) for (aggregate in c(TRUE, FALSE)) for (i in 1:3) {
    n <- 200L
    version <- sample(c(9, 10), n, replace = TRUE)
    code <- function() ifelse(version == 9, sample(pool$`9`, n, TRUE), sample(pool$`10`, n, TRUE))
    x <- data.frame(id = sort(sample(1:40, n, TRUE)), dx1 = code(), dx2 = factor(code()),
                    v = version)
    x$dx2[sample(n, 20)] <- NA
    read <- function(data, icd) comorbid(data, map, id = "id", code = c("dx1", "dx2"), icd = icd,
                                         aggregate = aggregate, hierarchy = FALSE, quiet = TRUE,
                                         as_data_frame = FALSE)
    expected <- read(hidden(x, version == 10), 9) | read(hidden(x, version == 9), 10)
    expect_identical(read(x, "v"), expected, info = paste(map, aggregate, i))
  }
})

test_that("a column of versions reads as the texts of its values", {
  # The reference writes every value as text; the column's reader writes only
  # the values that are not plainly 9 or 10.
  reference <- function(values) {
    text <- as.character(values)
    bad <- which(!text %in% c("9", "10"))
    if (length(bad)) return(c(text[bad[1L]], bad[1L], length(bad)))
    text == "10"
  }
  read <- function(values) tryCatch(dxcode:::icd_column_values(values, "v", length(values)),
                                    error = function(e) {
    found <- regmatches(conditionMessage(e), regexec("not (.*) \\(row (\\d+)( and (\\d+) more)?",
                                                     conditionMessage(e)))[[1L]]
    value <- if (found[2L] == "NA") NA else sub("^'(.*)'$", "\\1", found[2L])
    c(value, found[3L], 1 + if (nzchar(found[5L])) as.integer(found[5L]) else 0)
  })
  set.seed(67)
  pools <- list(c(9, 10), c(9L, 10L), c("9", "10"), factor(c("10", "9")),
                c(9, 10, 9 + 1e-15, 10 - 1e-15, 9 + 1e-12, NA, NaN, -0, 1e5, Inf),
                c(9L, 10L, NA, 11L), c("9", "10", "09", " 9", NA), factor(c("9", "10", "x", NA)),
                c(TRUE, FALSE), c(a = 9, b = 10))
  for (pool in pools) for (n in c(0L, 1L, 5L, 40L)) {
    values <- sample(pool, n, replace = TRUE)
    expect_identical(read(values), reference(values), info = paste(deparse(values), collapse = ""))
  }
})

test_that("a column named like a column of versions, of 9 and 10 only, is taken as icd", {
  visits <- data.frame(hadm_id = c(11, 11, 12, 13), icd_code = c("41001", "4280", "I5022", "E1121"))
  versions <- c(9L, 9L, 10L, 10L)
  expected <- comorbid(cbind(visits, v = versions), "charlson", id = "hadm_id", code = "icd_code",
                       icd = "v", as_data_frame = FALSE)
  found <- list(
    list(name = "icd_version", values = versions),
    list(name = "ICD_VERSION", values = as.numeric(versions)),
    list(name = "icdv", values = as.character(versions)),
    list(name = "icd_ver", values = factor(versions)),
    list(name = "icd.version", values = versions))
  for (case in found) {
    x <- visits
    x[[case$name]] <- case$values
    expect_message(flags <- comorbid(x, "charlson", as_data_frame = FALSE),
                   sprintf('Using id = "hadm_id", code = "icd_code", icd = "%s" (guessed', case$name),
                   fixed = TRUE)
    expect_identical(flags, expected, label = case$name)
    expect_identical(charlson_score(x, quiet = TRUE), charlson_score(expected))
    expect_message(comorbid(x, "charlson", id = "hadm_id", code = "icd_code", as_data_frame = FALSE),
                   sprintf('Using icd = "%s" (guessed', case$name), fixed = TRUE)
  }
  # Other values, another name or two such columns: the codes decide, and
  # here they mix both classifications.
  not_found <- list(
    list(icd_version = c(9L, 9L, 11L, 10L)),
    list(icd_version = c(9L, 9L, NA, 10L)),
    list(icd_version = c("9", "9", "ten", "10")),
    list(version = versions),
    list(icd_version = versions, icdv = versions))
  for (columns in not_found)
    expect_error(comorbid(cbind(visits, as.data.frame(columns)), "charlson", quiet = TRUE, as_data_frame = FALSE),
                 "the codes mix ICD-9-CM and ICD-10", label = paste(names(columns), collapse = ", "))
  # A given icd wins over the column.
  x <- cbind(visits[c(1, 2), ], icd_version = c(10L, 10L))
  expect_identical(comorbid(x, "charlson", icd = 9, quiet = TRUE, as_data_frame = FALSE)[, c("mi", "chf")],
                   cbind(mi = TRUE, chf = TRUE)[, , drop = TRUE])
})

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
