# The Hospital Frailty Risk Score: its categories as a method of ICD-10 only,
# the score and risk group of hand-made visits, ages, and a plain-R reference
# on random ICD-10-CM data, in memory and in databases.

# One visit per fixture, its codes and the score and risk group the published
# points give it.
fixtures <- list(
  list(visit = "three categories", codes = c("F00.1", "G81.90", "W19.XXXA"), score = 14.7,
       risk = "intermediate"),
  list(visit = "a category twice", codes = c("S42.001A", "s422", " S42 "), score = 2.3,
       risk = "low"),
  list(visit = "codes of no category", codes = c("I10", "E11.9", NA, ""), score = 0, risk = "low"),
  list(visit = "just under 5", codes = c("I69.00", "R63.0", "R11.0"), score = 4.9, risk = "low"),
  # 3.7 + 0.9 + 0.4 is 5.000000000000001 in doubles, added one by one.
  list(visit = "exactly 5", codes = c("I6901", "R630", "E8300"), score = 5, risk = "intermediate"),
  # 15.000000000000002 in doubles, added one by one.
  list(visit = "exactly 15", codes = c("R29.0", "F05", "S42.001A", "E87.1", "J96.00", "W06.XXXA", "R02"),
       score = 15, risk = "intermediate"),
  list(visit = "just over 15",
       codes = c("R29.0", "F05", "S42.001A", "E87.1", "J96.00", "W06.XXXA", "R02", "R50.2"),
       score = 15.1, risk = "high"),
  list(visit = "WHO-only categories", codes = c("F00.0", "U80.1"), score = 7.9, risk = "intermediate")
)
fixture_visits <- data.frame(
  visit_id = rep(vapply(fixtures, `[[`, "", "visit"), lengths(lapply(fixtures, `[[`, "codes"))),
  code = unlist(lapply(fixtures, `[[`, "codes")))
fixture_scores <- setNames(vapply(fixtures, `[[`, 0, "score"), vapply(fixtures, `[[`, "", "visit"))

test_that("hand-made visits get the score and risk group of their categories' points", {
  score <- hfrs_score(fixture_visits, icd = 10, quiet = TRUE)
  expect_identical(score, fixture_scores)
  framed <- hfrs_score(fixture_visits, icd = 10, as_data_frame = TRUE, quiet = TRUE)
  expect_identical(names(framed), c("visit_id", "hfrs", "hfrs_risk"))
  expect_identical(as.character(framed$hfrs_risk), vapply(fixtures, `[[`, "", "risk"))
  expect_identical(levels(framed$hfrs_risk), c("low", "intermediate", "high"))
  expect_true(is.ordered(framed$hfrs_risk))
  # From the flags, in either shape, as from the visits.
  flags <- comorbid(fixture_visits, "hfrs", icd = 10, quiet = TRUE, as_data_frame = FALSE)
  expect_identical(colnames(flags), names(hfrs_icd10_map))
  expect_identical(sum(flags["a category twice", ]), 1L)
  expect_identical(hfrs_score(flags), fixture_scores)
  expect_identical(hfrs_score(comorbid(fixture_visits, "hfrs", icd = 10, as_data_frame = TRUE,
                                       quiet = TRUE)), fixture_scores)
})

test_that("the risk groups have their edges at 5 and 15", {
  expect_identical(as.character(hfrs_risk(c(0, 4.9, 5, 15, 15.1, 40, NA))),
                   c("low", "low", "intermediate", "intermediate", "high", "high", NA))
  expect_error(hfrs_risk("5"), "`score` must be numeric", fixed = TRUE)
})

test_that("visits under 75 or without an age get NA, said in one message", {
  visits <- data.frame(visit_id = c(1, 1, 2, 3, 3, 4), code = c("F05", "W19XXXA", "F05", "F05", "G8190", "F05"),
                       age = c(74, 80, 74.9, NA, 90, NA))
  # Visit 1's age is its largest; visit 3 has one known age; visit 4 none.
  expect_warning(
    messages <- testthat::capture_messages(score <- hfrs_score(visits, age = "age", icd = 10,
                                                               quiet = TRUE)),
    "1 visit of `x$visit_id` holds more than one age in `x$age`; each visit takes the largest",
    fixed = TRUE)
  expect_identical(score, c(`1` = 6.4, `2` = NA, `3` = 7.6, `4` = NA))
  expect_identical(messages, paste("2 of 4 visits get an NA score (1 under 75 and 1 without an age",
                                   "in `x$age`): the score is meant for people aged 75 or older\n"))
  expect_silent(hfrs_score(visits[visits$age %in% 80, ], age = "age", icd = 10, quiet = TRUE))
  # A visit of a composite id takes the ages of its rows too, for the frailty
  # score and the Charlson age score alike.
  composite <- transform(visits, subject = visit_id %% 2, admission = visit_id)
  expect_identical(suppressWarnings(suppressMessages(
    unname(hfrs_score(composite, id = c("subject", "admission"), code = "code", age = "age", icd = 10,
                      quiet = TRUE)))), unname(score))
  ages <- function(id) suppressWarnings(comorbidity_score(composite, "charlson_quan2011", id = id,
                                                          code = "code", age = "age", icd = 10,
                                                          quiet = TRUE)$age_score)
  expect_identical(ages(c("subject", "admission")), ages("visit_id"))
  # 75 is the first age scored.
  edge <- data.frame(visit_id = 1:2, code = "F05", age = c(75, 74))
  expect_identical(suppressMessages(hfrs_score(edge, age = "age", icd = 10, quiet = TRUE)),
                   c(`1` = 3.2, `2` = NA))
  # Visits are runs of rows with aggregate = FALSE.
  runs <- visits[c(1, 3, 2), ]
  expect_identical(suppressWarnings(suppressMessages(unname(hfrs_score(runs, age = "age", icd = 10,
                                                                        aggregate = FALSE, quiet = TRUE)))),
                   c(NA, NA, 3.2))
  expect_messages(list(
    list(quote(hfrs_score(transform(visits, age = as.character(age)), age = "age", quiet = TRUE)),
         "`x$age` must hold ages in years as numbers, not a character of length 6"),
    list(quote(hfrs_score(visits, age = "years", quiet = TRUE)), "`age` must name a column of `x`; 'years' not found"),
    list(quote(hfrs_score(comorbid(visits, "hfrs", quiet = TRUE, as_data_frame = FALSE), age = "age")),
         "`age` needs `x` to be a data frame with the column 'age'")))
})

test_that("ICD-9-CM codes stop the score and the flags, whether given, guessed or by row", {
  visits9 <- data.frame(visit_id = c(1, 1, 2), code = c("4280", "25000", "V1001"))
  both <- data.frame(visit_id = c(1, 2), code = c("4280", "F05"), icd = c(9, 10))
  only_10 <- "the method \"hfrs\" (Hospital Frailty Risk Score) reads ICD-10 codes only, not ICD-9-CM codes"
  expect_messages(list(
    list(quote(hfrs_score(visits9, icd = 9, quiet = TRUE)), only_10),
    list(quote(comorbid(visits9, "hfrs", icd = 9, quiet = TRUE, as_data_frame = FALSE)), only_10),
    list(quote(comorbid(visits9, "hfrs_icd10", icd = 9, quiet = TRUE, as_data_frame = FALSE)),
         "the map \"hfrs_icd10\" is for another classification than `icd = 9`"),
    list(quote(hfrs_score(visits9, quiet = TRUE)),
         "the codes are ICD-9-CM: 3 distinct codes only ICD-9-CM can hold ('4280', '25000', 'V1001'); the method \"hfrs\" (Hospital Frailty Risk Score) reads ICD-10 codes only"),
    # Guessed codes of both are counted as comorbid() counts them.
    list(quote(hfrs_score(data.frame(visit_id = 1:4, code = c("E029", "F05.0", "I50.9", "R26.89")), quiet = TRUE)),
         "the codes mix ICD-9-CM and ICD-10: 1 distinct code only ICD-9-CM can hold ('E029') and 3 distinct codes only ICD-10 can hold ('F05.0', 'I50.9', 'R26.89'); the method \"hfrs\" (Hospital Frailty Risk Score) reads ICD-10 codes only"),
    list(quote(hfrs_score(both, icd = "icd", quiet = TRUE)), only_10),
    list(quote(comorbid(both, "hfrs", icd = "icd", as_data_frame = TRUE, quiet = TRUE)), only_10)))
  # Codes that either classification could hold are read as ICD-10 here; a
  # column of versions holding only 10 reads every row.
  either <- data.frame(visit_id = 1:2, code = c("E800", "V10"))
  expect_identical(hfrs_score(either, quiet = TRUE), c(`1` = 0, `2` = 0))
  expect_identical(hfrs_score(both[2, ], icd = "icd", quiet = TRUE), c(`2` = 3.2))
})

test_that("poa does not apply to comorbid(x, \"hfrs\") either, and is said to be ignored", {
  visits <- data.frame(visit_id = c(1, 2), code = c("F05.0", "R26.89"), p = c("N", "Q"))
  expect_warning(flags <- comorbid(visits, "hfrs", code = "code", poa = "p", icd = 10, quiet = TRUE),
                 "`poa` does not apply to the Hospital Frailty Risk Score", fixed = TRUE)
  expect_identical(flags, comorbid(visits, "hfrs", code = "code", icd = 10, quiet = TRUE))
})

test_that("poa does not apply and is said to be ignored; other extra arguments stop", {
  expect_warning(score <- hfrs_score(fixture_visits, icd = 10, poa = "poa", quiet = TRUE),
                 "`poa` does not apply to the Hospital Frailty Risk Score", fixed = TRUE)
  expect_identical(score, fixture_scores)
  expect_error(hfrs_score(fixture_visits, icd = 10, weights = "x"),
               "`weights` is no argument of hfrs_score() or comorbid()", fixed = TRUE)
})

# The score by plain R: the first three characters of each code, trimmed,
# upper-cased and without its point, matched against the categories with
# %in%, each category once per visit, the points summed in tenths.
reference_scores <- function(ids, codes) {
  points <- attr(hfrs_icd10_map, "points")
  category <- substr(gsub(".", "", toupper(trimws(codes)), fixed = TRUE), 1L, 3L)
  hit <- category %in% names(points)
  pairs <- unique(data.frame(id = ids[hit], category = category[hit]))
  tenths <- tapply(round(10 * points[pairs$category]), factor(pairs$id, unique(ids)), sum)
  tenths[is.na(tenths)] <- 0
  structure(as.vector(tenths) / 10, names = as.character(unique(ids)))
}

# Random visits of ICD-10-CM codes: listed codes, about a third of them below
# a category of the score, the categories themselves and WHO-only codes, in
# short or decimal form, some in lower case or with blanks.
random_frailty_visits <- function(n_rows, n_visits) {
  listed <- icd10cm_codes$code
  below <- listed[substr(listed, 1L, 3L) %in% names(hfrs_icd10_map)]
  pool <- c(sample(listed, 3000L), sample(below, 1500L), names(hfrs_icd10_map), "F001", "U800")
  codes <- sample(pool, n_rows, replace = TRUE)
  decimal <- stats::runif(n_rows) < 0.5 & nchar(codes) > 3L
  codes[decimal] <- paste0(substr(codes[decimal], 1L, 3L), ".", substring(codes[decimal], 4L))
  lower <- stats::runif(n_rows) < 0.1
  codes[lower] <- tolower(codes[lower])
  padded <- stats::runif(n_rows) < 0.05
  codes[padded] <- paste0(" ", codes[padded], " ")
  data.frame(id = sample(n_visits, n_rows, replace = TRUE), code = codes)
}

test_that("random ICD-10-CM visits score as the plain-R reference scores them", {
  set.seed(29)
  for (size in c(50L, 5000L)) {
    visits <- random_frailty_visits(size, size %/% 5L)
    expected <- reference_scores(visits$id, visits$code)
    expect_identical(hfrs_score(visits, icd = 10, quiet = TRUE), expected)
    expect_identical(hfrs_score(visits, quiet = TRUE), expected)
    framed <- hfrs_score(visits, icd = 10, as_data_frame = TRUE, quiet = TRUE)
    expect_identical(framed$hfrs_risk, hfrs_risk(unname(expected)))
  }
})

test_that("visit data scores as its flags score, whatever argument reads the visits", {
  set.seed(31)
  visits <- random_frailty_visits(3000L, 400L)
  visits$part <- visits$id %% 3L
  visits$code2 <- sample(visits$code)
  visits$icd <- 10L
  cases <- list(list(id = "id", code = "code"),
                list(id = c("part", "id"), code = "code"),
                list(id = "id", code = c("code", "code2")),
                list(id = "id", code = "code", icd = "icd"),
                list(id = "id", code = "code", aggregate = FALSE))
  for (args in cases) {
    label <- paste(names(args), vapply(args, paste, "", collapse = "+"), collapse = ", ")
    read <- function(f, ...) suppressWarnings(do.call(f, c(list(visits), list(...), args, quiet = TRUE)))
    flags <- read(comorbid, map = "hfrs")
    expect_identical(read(hfrs_score, as_data_frame = TRUE),
                     hfrs_score(flags, id = args$id, as_data_frame = TRUE), label = label)
    expect_identical(read(hfrs_score), hfrs_score(read(comorbid, map = "hfrs", as_data_frame = FALSE)),
                     label = label)
  }
})

for (engine in c("sqlite", "duckdb")) {
  test_that(sprintf("%s: random ICD-10-CM visits score in the database as the reference scores them", engine), {
    con <- local_db(engine)
    set.seed(30)
    visits <- random_frailty_visits(3000L, 600L)
    expected <- reference_scores(visits$id, visits$code)
    table <- db_table(con, visits)
    scores <- as.data.frame(dplyr::collect(hfrs_score(table, id = "id", code = "code", icd = 10,
                                                      quiet = TRUE)))
    scores <- scores[order(scores$id), ]
    expect_equal(scores$hfrs, unname(expected[order(as.integer(names(expected)))]), tolerance = 1e-12)
    expect_equal(collected_flags(comorbid(table, "hfrs", id = "id", code = "code", quiet = TRUE), "id"),
                 memory_flags(visits, "hfrs", id = "id", code = "code"))
    expect_error(hfrs_score(table, id = "id", code = "code", age = "age"),
                 "`age` is not offered for a database table", fixed = TRUE)
  })
}

test_that("the two-year lookback carries each category 730 days over a person's admissions", {
  admissions <- data.frame(
    patient = c(1, 1, 1, 2),
    admitted = as.Date(c("2020-01-10", "2021-06-01", "2023-03-01", "2021-01-01")),
    code = c("F05.0", "W19.XXXA", "R26.89", "G81.9"))
  got <- comorbid_history(admissions, "hfrs", id = "patient", order = "admitted",
                          lookback = 730, code = "code", quiet = TRUE)
  # 2021-06-01 is 508 days after 2020-01-10 (F05 carried); 2023-03-01 is 638
  # days after 2021-06-01 (W19 carried) and 1146 after 2020-01-10 (F05 not).
  expect_identical(got$F05, c(TRUE, TRUE, FALSE, FALSE))
  expect_identical(got$W19, c(FALSE, TRUE, TRUE, FALSE))
  points <- attr(hfrs_icd10_map, "points")
  expect_equal(got$hfrs, c(points[["F05"]], points[["F05"]] + points[["W19"]],
                           points[["W19"]] + points[["R26"]], points[["G81"]]))
})
