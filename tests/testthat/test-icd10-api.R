# ICD-10 through the API: the classification given, guessed or read from a
# column per row, shipped maps by name, maps of one's own, the hierarchy,
# scores and code conversions.

# Pairs of an ICD-9-CM code and an ICD-10-CM equivalent, with the Charlson
# categories the published lists give both.
equivalents <- read.table(header = TRUE, colClasses = "character", text = "
  icd9   icd10    flags
  41001  I21.09   mi
  410.71 I21.4    mi
  4280   I50.9    chf
  428.22 I50.22   chf
  25040  E11.21   diabwc
  250.42 E11.29   diabwc
  25000  E11.9    diab
  5722   K72.90   msld
  1970   C78.00   metacanc
")

flag_names <- function(flags)
  vapply(seq_len(nrow(flags)), function(i) paste(colnames(flags)[flags[i, ]], collapse = ","), "")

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

test_that("ICD-9-CM codes and their ICD-10-CM equivalents give the same Charlson flags", {
  one_era <- function(codes) comorbid(data.frame(visit_id = seq_along(codes), code = codes),
                                      "charlson", quiet = TRUE, as_data_frame = FALSE)
  flags9 <- one_era(equivalents$icd9)
  flags10 <- one_era(equivalents$icd10)
  expect_identical(flags9, flags10)
  expect_identical(flag_names(flags10), equivalents$flags)
  # Scores too, visit by visit, and the hierarchy under the ICD-10 list.
  expect_identical(charlson_score(data.frame(visit_id = 1:9, code = equivalents$icd10), quiet = TRUE),
                   charlson_score(data.frame(visit_id = 1:9, code = equivalents$icd9), quiet = TRUE))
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

test_that("shipped maps are found by name for either classification", {
  visits10 <- data.frame(visit_id = 1:9, code = equivalents$icd10)
  visits9 <- data.frame(visit_id = 1:9, code = equivalents$icd9)
  by_name <- comorbid(visits10, "charlson", quiet = TRUE, as_data_frame = FALSE)
  expect_identical(comorbid(visits10, "charlson_icd10", icd = 10, quiet = TRUE, as_data_frame = FALSE), by_name)
  expect_identical(comorbid(visits10, charlson_icd10_map, icd = 10, quiet = TRUE, as_data_frame = FALSE), by_name)
  expect_identical(comorbid(visits9, "charlson_icd9", quiet = TRUE, as_data_frame = FALSE),
                   comorbid(visits9, "charlson", icd = 9, quiet = TRUE, as_data_frame = FALSE))
  expect_identical(colnames(comorbid(visits10, "elixhauser_icd10", icd = 10, quiet = TRUE, as_data_frame = FALSE)),
                   names(elixhauser_map))
  expect_messages(list(
    list(quote(comorbid(visits9, "charlson_icd10", quiet = TRUE, as_data_frame = FALSE)),
         'the map "charlson_icd10" is for another classification than `icd = 9`'),
    list(quote(comorbid(visits10, "elixhauser_icd9", icd = 10, as_data_frame = FALSE)),
         'the map "elixhauser_icd9" is for another classification than `icd = 10`'),
    list(quote(comorbid(visits10, "charlson", icd = 11, as_data_frame = FALSE)),
         "`icd` must be 9 (ICD-9-CM) or 10 (ICD-10), not 11")
  ))
})

test_that("the hierarchy and the scores work on ICD-10 visits", {
  visits <- data.frame(visit_id = c("a", "a", "b", "b", "c", "c", "d"),
                       code = c("K70.30", "K70.40", "E11.9", "E11.21", "C34.90", "C78.01", "I10"))
  for (map in list("charlson", "charlson_icd10", charlson_icd10_map)) {
    flags <- comorbid(visits, map, hierarchy = TRUE, icd = 10, quiet = TRUE, as_data_frame = FALSE)
    expect_identical(flag_names(flags), c("msld", "diabwc", "metacanc", ""))
  }
  elix <- comorbid_elixhauser(visits, hierarchy = TRUE, quiet = TRUE, as_data_frame = FALSE)
  expect_identical(flag_names(elix), c("ld,alcohol", "diabc", "metacanc", "hypunc"))
  expect_identical(charlson_score(visits, quiet = TRUE), c(a = 3L, b = 2L, c = 6L, d = 0L))
  expect_identical(charlson_score(visits, weights = "quan2011", icd = 10, quiet = TRUE),
                   c(a = 4L, b = 1L, c = 6L, d = 0L))
  # van Walraven: ld 11, alcohol 0; diabc 0; metacanc 12; hypunc 0.
  expect_identical(van_walraven_score(visits, icd = 10, quiet = TRUE), c(a = 11L, b = 0L, c = 12L, d = 0L))
  expect_error(charlson_score(comorbid_charlson(visits, quiet = TRUE, as_data_frame = FALSE), icd = 10),
               "`icd` must not be given when `x` holds comorbidity flags", fixed = TRUE)
})

test_that("maps of one's own in ICD-10 take prefixes in either form and ranges", {
  visits <- data.frame(visit_id = 1:8,
                       code = c("I20.0", "I25.10", "I26.99", "E10.65", "E1010", "e11.9",
                                "S72.001A", "S72002A"))
  map <- list(ihd = "I20-I25", dm1 = "E10.0-E10.9", dm2 = "E119", hip = "S72.001")
  expect_identical(flag_names(comorbid(visits, map, icd = 10, quiet = TRUE, as_data_frame = FALSE)),
                   c("ihd", "ihd", "", "dm1", "dm1", "dm2", "hip", ""))
  expect_identical(comorbid(visits, list(dm2 = "E119"), short_map = TRUE, quiet = TRUE, as_data_frame = FALSE)[, 1],
                   c(`1` = FALSE, `2` = FALSE, `3` = FALSE, `4` = FALSE, `5` = FALSE,
                     `6` = TRUE, `7` = FALSE, `8` = FALSE))
  expect_error(comorbid(visits, list(dm2 = "E11.9"), short_map = TRUE, icd = 10, as_data_frame = FALSE),
               "`map$dm2` holds 'E11.9', which is no ICD-10 code or range", fixed = TRUE)
  expect_warning(comorbid(data.frame(id = 1:3, dx = c("I10", "4019", "25000")), map, icd = 10,
                          quiet = TRUE, as_data_frame = FALSE),
                 "2 of 3 non-missing codes (66.7%) cannot be read as ICD-10 codes and flag nothing",
                 fixed = TRUE)
})

test_that("single codes convert as ICD-9-CM unless icd = 10 says otherwise", {
  expect_identical(suppressWarnings(short_to_decimal(c(a = "E119", b = "s72001a", c = "I21",
                                                       d = "E11.9", e = "x"), icd = 10)),
                   c(a = "E11.9", b = "S72.001A", c = "I21", d = NA, e = NA))
  expect_identical(suppressWarnings(decimal_to_short(c("E11.9", " i21.4 ", "I21", "E119"), icd = 10)),
                   c("E119", "I214", "I21", NA))
  # The same text is another code under each classification.
  expect_identical(short_to_decimal("E8020"), "E802.0")
  expect_identical(short_to_decimal("E8020", icd = 10), "E80.20")
  expect_error(short_to_decimal("E119", icd = NULL),
               "`icd` must be 9 (ICD-9-CM) or 10 (ICD-10), not NULL", fixed = TRUE)
})
