# The shipped ICD-10-CM list and the lookups over it by fiscal year.

test_that("the shipped list holds every code of FY2014-2027 once, in short form", {
  codes <- icd10cm_codes
  expect_named(codes, c("code", "first_year", "last_year",
                        "billable_first_year", "billable_last_year", "desc"))
  expect_identical(nrow(codes), 99085L)
  expect_identical(sum(!is.na(codes$billable_first_year)), 75909L)
  expect_identical(codes$code, sort(unique(codes$code), method = "radix"))
  expect_true(all(grepl("^[A-Z][0-9A-Z]{2,6}$", codes$code)))
  expect_true(all(codes$first_year >= 2014L & codes$first_year <= codes$last_year &
                    codes$last_year <= 2027L))
  billable <- !is.na(codes$billable_first_year)
  expect_identical(billable, !is.na(codes$billable_last_year))
  expect_true(all(codes$billable_first_year[billable] >= codes$first_year[billable] &
                    codes$billable_last_year[billable] <= codes$last_year[billable]))
  expect_false(anyNA(codes$desc) || !all(nzchar(codes$desc)))
})

test_that("ICD-10-CM lookups follow a code through the fiscal years", {
  # code, year, defined, billable, description (NA where not listed that year)
  cases <- data.frame(stringsAsFactors = FALSE, rbind(
    # added in FY2018, billable from its first year
    c("A0471", "2017", FALSE, FALSE, NA),
    c("A04.71", "2018", TRUE, TRUE, "Enterocolitis due to Clostridium difficile, recurrent"),
    c("a0471", "", TRUE, TRUE, "Enterocolitis due to Clostridium difficile, recurrent"),
    # billable to FY2017, a header once A0471 and A0472 were added
    c("A047", "2017", TRUE, TRUE, "Enterocolitis due to Clostridium difficile"),
    c("A04.7", "2018", TRUE, FALSE, "Enterocolitis due to Clostridium difficile"),
    # deleted after FY2016
    c("H4011X0", "2016", TRUE, TRUE, "Primary open-angle glaucoma, stage unspecified"),
    c("H40.11X0", "2017", FALSE, FALSE, NA),
    c("H4011X0", "", TRUE, TRUE, "Primary open-angle glaucoma, stage unspecified"),
    # a header that became billable in FY2020
    c("H81.4", "2019", TRUE, FALSE, "Vertigo of central origin"),
    c("H814", "2020", TRUE, TRUE, "Vertigo of central origin"),
    # a header in every year; seven characters; a letter in the third place
    c("A00", "", TRUE, FALSE, "Cholera"),
    c(" s72.001a ", "2016", TRUE, TRUE,
      "Fracture of unspecified part of neck of right femur, initial encounter for closed fracture"),
    c("C4A.0", "2016", TRUE, TRUE, "Merkel cell carcinoma of lip"),
    # no codes: not listed, a point in the wrong place, text, blank
    c("E11.99", "", FALSE, FALSE, NA),
    c("E1.165", "", FALSE, FALSE, NA),
    c("foo", "", FALSE, FALSE, NA),
    c("", "", FALSE, FALSE, NA)))
  names(cases) <- c("code", "year", "defined", "billable", "desc")
  for (i in seq_len(nrow(cases))) {
    year <- if (nzchar(cases$year[i])) as.integer(cases$year[i])
    label <- sprintf("%s in %s", cases$code[i], if (is.null(year)) "any year" else year)
    expect_identical(is_defined(cases$code[i], icd = 10, year = year),
                     as.logical(cases$defined[i]), label = label)
    expect_identical(is_billable(cases$code[i], icd = 10, year = year),
                     as.logical(cases$billable[i]), label = label)
    expect_identical(explain_code(cases$code[i], icd = 10, year = year),
                     cases$desc[i], label = label)
  }
  # The cases with a year in one call, a year per code; an NA year gives NA.
  years <- ifelse(nzchar(cases$year), as.integer(cases$year), NA_integer_)
  known <- !is.na(years)
  expect_identical(is_billable(cases$code, icd = 10, year = years)[known],
                   as.logical(cases$billable)[known])
  expect_identical(is_defined(c("A0471", "A0471"), icd = 10, year = c(2018L, NA)), c(TRUE, NA))
  expect_identical(explain_code(c("A0471", "A0471"), icd = 10, year = c(NA, NA)), c(NA_character_, NA))
  expect_identical(is_defined(factor(cases$code), icd = 10, year = years)[known],
                   as.logical(cases$defined)[known])
})

test_that("ICD-10-CM lookups keep NA, read forced forms and have one description", {
  expect_identical(is_defined(c("E1165", NA), icd = 10), c(TRUE, NA))
  expect_identical(is_billable(c(NA, "E1165"), icd = 10, year = 2016), c(NA, TRUE))
  expect_identical(explain_code(NA, icd = 10), NA_character_)
  expect_identical(is_defined(character(), icd = 10), logical())
  expect_identical(is_defined(c("E11.65", "E1165", "E11"), short_code = TRUE, icd = 10),
                   c(FALSE, TRUE, TRUE))
  expect_identical(is_defined(c("E11.65", "E1165", "E11"), short_code = FALSE, icd = 10),
                   c(TRUE, FALSE, TRUE))
  expect_identical(explain_code("I509", long = FALSE, icd = 10),
                   explain_code("I509", long = TRUE, icd = 10))
})

test_that("a Date is read as its fiscal year, which starts on October 1", {
  # U07.1 (COVID-19) was first listed in FY2021, from 2020-10-01.
  dates <- as.Date(c("2020-09-30", "2020-10-01", "2021-09-30", NA))
  expect_identical(is_billable(rep("U071", 4), icd = 10, year = dates), c(FALSE, TRUE, TRUE, NA))
  expect_identical(is_defined("A0471", icd = 10, year = as.Date("2017-10-01")), TRUE)
  expect_identical(is_defined("A0471", icd = 10, year = as.Date("2017-09-30")), FALSE)
  expect_identical(dxcode:::icd10cm_fiscal_year(as.Date(c("2015-09-30", "2015-10-01")), 2L),
                   c(2015L, 2016L))
  expect_identical(children("U07", icd = 10, year = as.Date("2020-09-30")), character())
})

test_that("ICD-10-CM years and classifications outside the lists are errors", {
  expect_messages(list(
    list(quote(is_billable("E1165", icd = 10, year = 2013)),
         "`year` must be a fiscal year from 2014 to 2027, the years of the ICD-10-CM list, not 2013"),
    list(quote(is_billable("E1165", icd = 10, year = 2028)), "not 2028"),
    list(quote(is_billable("E1165", icd = 10, year = 2016.5)), "not 2016.5"),
    list(quote(explain_code("E1165", icd = 10, year = as.Date("2013-09-30"))),
         "not 2013-09-30 (fiscal year 2013)"),
    list(quote(is_billable(c("E1165", "U071"), icd = 10, year = c(2016, 2031))), "not 2031"),
    list(quote(is_defined("E1165", icd = 10, year = "2016")),
         "`year` must be NULL, a fiscal year or a Date, not a character"),
    list(quote(is_defined("E1165", icd = 10, year = as.POSIXct("2016-01-01", tz = "UTC"))),
         "`year` must be NULL, a fiscal year or a Date, not a POSIXct"),
    list(quote(is_defined("E1165", icd = 10, year = NA_real_)),
         "`year` must be a fiscal year or a Date, not a numeric NA"),
    list(quote(is_defined(c("E1165", "I509", "A00"), icd = 10, year = c(2016, 2017))),
         "`year` must be a single year or one per code (3), not a numeric of length 2"),
    list(quote(children("S72", icd = 10, year = c(2016, 2017))),
         "`year` must be a single year, not a numeric of length 2"),
    list(quote(is_defined("25000", year = 2016)),
         "`year` is for ICD-10-CM codes (icd = 10)"),
    list(quote(children("250", year = 2016)), "`year` is for ICD-10-CM codes (icd = 10)"),
    list(quote(is_defined("25000", icd = 11)), "`icd` must be 9 (ICD-9-CM) or 10 (ICD-10), not 11"),
    list(quote(explain_code("25000", icd = "10")), "`icd` must be 9 (ICD-9-CM) or 10 (ICD-10), not a character"),
    list(quote(explain_code("E1165", icd = 10, long = NA)), "`long` must be TRUE or FALSE"),
    list(quote(is_defined(1165, icd = 10)), "`x` must be a character vector or factor of codes")
  ))
})

test_that("ICD-10-CM children are the listed codes under a code, in byte order", {
  list <- icd10cm_codes$code
  expect_identical(children("S72", icd = 10), list[startsWith(list, "S72")])
  expect_identical(children("S72", icd = 10, defined = TRUE), children("S72", icd = 10))
  # Codes under a code not listed itself (the placeholder X), and two codes
  # whose children overlap, each child once.
  expect_identical(children("E0837X", icd = 10), c("E0837X1", "E0837X2", "E0837X3", "E0837X9"))
  expect_identical(children(c("A047", "A04", "A0471", NA), icd = 10), list[startsWith(list, "A04")])
  listed_2016 <- icd10cm_codes$first_year <= 2016 & icd10cm_codes$last_year >= 2016
  expect_identical(children("H4011", icd = 10, year = 2016),
                   list[startsWith(list, "H4011") & listed_2016])
  expect_false("A0471" %in% children("A04", icd = 10, year = 2016))
  expect_identical(children("S72.00", short_code = FALSE, icd = 10)[1:3],
                   c("S72.00", "S72.001", "S72.001A"))
  expect_identical(children(" u07 ", icd = 10), c("U07", "U070", "U071"))
  expect_identical(children(character(), icd = 10), character())
  # Each child in the form of its code; in short form when codes of both forms
  # give it.
  expect_identical(children(c("U07", "A04.71"), icd = 10), c("A04.71", "U07", "U070", "U071"))
  expect_identical(children(c("A04.7", "A047"), icd = 10), c("A047", "A0471", "A0472"))
  expect_identical(children(c("A04.7", "A0471"), icd = 10), c("A04.7", "A0471", "A04.72"))
  expect_messages(list(
    list(quote(children(c("S72", "foo", "E1.1"), icd = 10)),
         "`x` must hold ICD-10-CM codes, not 'foo', 'E1.1'"),
    list(quote(children("S72.0", short_code = TRUE, icd = 10)),
         "`x` must hold ICD-10-CM codes in short form, not 'S72.0'"),
    list(quote(children("S720", short_code = FALSE, icd = 10)),
         "`x` must hold ICD-10-CM codes in decimal form, not 'S720'")
  ))
})

test_that("the build script keeps the ranges of years and rejects inconsistent ones", {
  script <- test_path("..", "..", "data-raw", "icd10cm.R")
  skip_if_not(file.exists(script), "data-raw is not part of this copy")
  build <- function(rows) {
    dir <- tempfile("icd10cm")
    dir.create(dir)
    on.exit(unlink(dir, recursive = TRUE))
    paths <- file.path(dir, c("codes.tsv", "out.rda"))
    writeLines(c(paste("code", "full_code", "first_year", "last_year", "billable_first_year",
                       "billable_last_year", "desc", sep = "\t"), rows), paths[1])
    out <- suppressWarnings(system2(file.path(R.home("bin"), "Rscript"),
                                    c("--vanilla", shQuote(normalizePath(script)), shQuote(paths)),
                                    stdout = TRUE, stderr = TRUE))
    if (!file.exists(paths[2])) return(paste(out, collapse = "\n"))
    env <- new.env()
    load(paths[2], envir = env)
    env$icd10cm_codes
  }
  codes <- build(c("A047\tA04.7\t2014\t2027\t2014\t2017\tEnterocolitis due to Clostridium difficile",
                   "A00\tA00\t2014\t2027\t\t\tCholera",
                   "A0471\tA04.71\t2018\t2027\t2018\t2027\tEnterocolitis, recurrent"))
  expect_identical(codes, data.frame(
    code = c("A00", "A047", "A0471"), first_year = c(2014L, 2014L, 2018L),
    last_year = c(2027L, 2027L, 2027L), billable_first_year = c(NA, 2014L, 2018L),
    billable_last_year = c(NA, 2017L, 2027L),
    desc = c("Cholera", "Enterocolitis due to Clostridium difficile", "Enterocolitis, recurrent")))
  expect_match(build("A0471\tA04.71\t2018\t2027\t2017\t2027\tEnterocolitis, recurrent"),
               "billable years outside the listed years: A0471", fixed = TRUE)
  expect_match(build("A0471\tA047.1\t2018\t2027\t2018\t2027\tEnterocolitis, recurrent"),
               "decimal form differs from the code: A0471", fixed = TRUE)
})

test_that("texts that share a place of the lookups' memo or of a list index are told apart", {
  set.seed(18)
  candidates <- paste0(sample(LETTERS, 4000, TRUE), sprintf("%02d", sample(0:99, 4000, TRUE)),
                       sample(c("", 0:9), 4000, TRUE))
  # 64 texts get a memo of 128 places; a list of 4 codes an index of 16.
  cases <- list(list(table = "memo", places = 128, alike = 4, listed = 2, texts = 64),
                list(table = "code index", places = 16, alike = 8, listed = 4, texts = 64))
  for (case in cases) {
    alike <- sharing_home(case$table, candidates, case$places, case$alike)
    listed <- alike[seq_len(case$listed)]
    texts <- sample(alike, case$texts, TRUE)
    expect_identical(dx("icd10cmRows", dx("icd10cmIndex", listed), texts, NA),
                     match(dxcode:::icd10_short_form(texts), listed), label = case$table)
  }
  # The reader's memo, on texts that are not their own short form: each text
  # read alone (too few texts for a memo) is the reference.
  alike <- sharing_home("memo", paste0(" ", tolower(candidates), "."), 128, 4)
  texts <- sample(c(alike, paste0(alike, "9")), 64, TRUE)
  expect_identical(dxcode:::icd10_short_form(texts),
                   vapply(texts, dxcode:::icd10_short_form, "", USE.NAMES = FALSE))
})

test_that("the native index routines stop with an R error on any other argument", {
  index <- dxcode:::icd10cm_hash()
  expect_messages(list(
    list(quote(dx("icd10cmRows", NULL, "E1165", NA)), "must be an ICD-10-CM code index"),
    list(quote(dx("icd10cmRows", new("externalptr"), "E1165", NA)),
         "must be an ICD-10-CM code index"),
    list(quote(dx("icd10cmRows", index, 1L, NA)), "`x` must be a character vector"),
    list(quote(dx("icd10cmRows", index, "E1165", c(TRUE, FALSE))),
         "`short_code` must be TRUE, FALSE or NA"),
    list(quote(dx("icd10cmShort", list("E1165"), NA)), "`x` must be a character vector"),
    list(quote(dx("icd10cmShort", "E1165", 1)), "`short_code` must be TRUE, FALSE or NA"),
    list(quote(dx("icd10cmIndex", c("A00", NA))), "the code list holds NA"),
    list(quote(dx("icd10cmIndex", 1:3)), "`x` must be a character vector")
  ))
  # A list index answers like match() on it, the first of a code listed twice.
  small <- dx("icd10cmIndex", c("B20", "A00", "e11", "A00", "E1165", " I50"))
  texts <- c("a00", "E11.65", "B20", "e11", "E11", "I50", NA)
  expect_identical(dx("icd10cmRows", small, texts, NA),
                   match(dxcode:::icd10_short_form(texts), c("B20", "A00", "e11", "A00", "E1165", " I50")))
  # Many repeats of a few texts, in the many forms a column can hold them.
  texts <- sample(c("E1165", "e11.65", " I509", "I50.9 ", "x", NA, "", "U071"), 5000, TRUE)
  expect_identical(dx("icd10cmRows", index, texts, NA),
                   match(dxcode:::icd10_short_form(texts), icd10cm_codes$code))
})
