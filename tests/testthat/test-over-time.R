# Baseline windows and carried flags against slow plain-R references that
# subset the claims of each cohort row or encounter and call comorbid() on
# them; the bad inputs; the carried flags of a worked record of six
# encounters.

# Claims of persons 1..`persons` over three years, codes from a pool of which
# half flag a Charlson comorbidity, in long form.
random_dated_claims <- function(rows, persons, seed) {
  set.seed(seed)
  billable <- dxcodeHierarchy$dxcode[dxcodeHierarchy$billable]
  in_charlson <- Reduce(`|`, lapply(unlist(charlson_map), function(r) startsWith(billable, r)))
  pool <- c(sample(billable[in_charlson], 60L), sample(billable[!in_charlson], 60L))
  data.frame(person = sample(persons, rows, replace = TRUE),
             date = as.Date("2020-01-01") + sample(0:1095, rows, replace = TRUE),
             code = sample(c(pool, NA), rows, replace = TRUE))
}

# The flags and scores of the rows `rows` of `claims` taken as one visit, as
# a one-row list; FALSE and 0 without rows. The hierarchy and the scores are
# worked out by hand (helper-claims.R).
one_visit <- function(claims, rows, map, hierarchy) {
  categories <- dxcode:::map_categories(map)
  flags <- matrix(FALSE, 1L, length(categories), dimnames = list(NULL, categories))
  if (length(rows)) {
    visit <- claims[rows, , drop = FALSE]
    visit$person <- rep(1, nrow(visit))
    flags[] <- comorbid(visit, map, id = "person", code = "code", icd = 9, threads = 1, quiet = TRUE, as_data_frame = FALSE)
  }
  out <- as.list(as.data.frame(flags))
  if (!identical(map, "charlson")) return(out)
  if (hierarchy) for (milder in names(charlson_pairs))
    out[[milder]] <- out[[milder]] & !out[[charlson_pairs[[milder]]]]
  c(out, list(charlson1987 = score_by_hand(flags), quan2011 = score_by_hand(flags, "quan2011")))
}

# The rows of a list of one-row lists, stacked into columns.
stack_rows <- function(rows) {
  lapply(stats::setNames(nm = names(rows[[1L]])), function(k)
    unname(unlist(lapply(rows, `[[`, k))))
}

baseline_by_hand <- function(claims, cohort, map, window, hierarchy) {
  stack_rows(lapply(seq_len(nrow(cohort)), function(r) {
    offset <- as.numeric(claims$date - cohort$start[r])
    rows <- which(claims$person == cohort$person[r] & offset >= window[1] & offset <= window[2])
    one_visit(claims, rows, map, hierarchy)
  }))
}

test_that("baseline windows agree with comorbid() on each cohort row's claims", {
  claims <- random_dated_claims(600, 40, seed = 26)
  # Persons without claims (41, 42), several rows per person, index days on
  # claim days and between them.
  set.seed(27)
  cohort <- data.frame(person = c(sample(40, 30, replace = TRUE), 41, 42, 7, 7, 7),
                       start = as.Date("2020-06-01") + c(sample(0:900, 30, replace = TRUE),
                                                          10, 20, 0, 0, 400))
  cohort$start[1:5] <- claims$date[match(cohort$person[1:5], claims$person)]
  windows <- list(c(-365, -1), c(-365, 0), c(-Inf, -1), c(-Inf, 0), c(-30, 30), c(0, Inf),
                  c(-Inf, Inf), c(5, 10), c(0, 0))
  cases <- expand.grid(window = seq_along(windows), map = c("charlson", "own"),
                       hierarchy = c(FALSE, TRUE), stringsAsFactors = FALSE)
  cases <- cases[!(cases$map == "own" & cases$hierarchy), ]
  own <- list(chf = "428", diabetes = "250", cancer = "140-209", renal = c("582", "585"))
  for (i in seq_len(nrow(cases))) {
    window <- windows[[cases$window[i]]]
    map <- if (cases$map[i] == "own") own else "charlson"
    expected <- c(list(person = cohort$person, start = cohort$start),
                  baseline_by_hand(claims, cohort, map, window, cases$hierarchy[i]))
    for (threads in c(1, 2, 8)) {
      got <- comorbid_baseline(claims, cohort, map, id = "person", date = "date",
                               index_date = "start", window = window,
                               hierarchy = cases$hierarchy[i], threads = threads, code = "code",
                               icd = 9, quiet = TRUE,
                               scores = if (identical(map, "charlson")) c("charlson1987", "quan2011"))
      expect_s3_class(got, "data.frame")
      expect_identical(as.list(got), expected,
                       label = sprintf("window c(%s), %s, hierarchy %s, %d threads",
                                       paste(window, collapse = ", "), cases$map[i],
                                       cases$hierarchy[i], threads))
    }
  }
})

# One person's claims on the days just inside and just outside the window
# c(-365, -1): 366 and 365 days before the index date, the day before it and
# the index day itself.
window_edges <- list(
  claims = data.frame(person = 1, date = as.Date("2021-07-01") - c(366, 365, 1, 0),
                      code = c("25000", "4280", "4011", "5715")),
  cohort = data.frame(person = 1, start = as.Date("2021-07-01")),
  map = list(diabetes = "250", chf = "428", hypertension = "401", liver = "571"),
  flags = list(diabetes = FALSE, chf = TRUE, hypertension = TRUE, liver = FALSE))

edge_baseline <- function(claims, cohort) {
  comorbid_baseline(claims, cohort, window_edges$map, id = "person", date = "date",
                    index_date = "start", window = c(-365, -1), code = "code", icd = 9,
                    quiet = TRUE)
}

test_that("a window holds its first and last days and no day beyond", {
  got <- edge_baseline(window_edges$claims, window_edges$cohort)
  expect_identical(as.list(got[names(window_edges$flags)]), window_edges$flags)
})

test_that("baseline dates of every kind, ids of another name in the cohort, wide claims", {
  claims <- data.frame(pid = c("a", "a", "b", "b"),
                       when = as.Date(c("2021-01-01", "2021-06-30", "2021-06-01", "2021-07-01")),
                       dx1 = c("4280", "25000", "4011", "5715"), dx2 = c(NA, "1970", NA, NA))
  cohort <- data.frame(person = c("b", "a", "c"), day = as.Date(c("2021-07-01", "2021-07-01", "2021-07-01")))
  expected <- list(person = cohort$person, day = cohort$day,
                   chf = c(FALSE, TRUE, FALSE), diabetes = c(FALSE, TRUE, FALSE),
                   hypertension = c(TRUE, FALSE, FALSE), liver = c(FALSE, FALSE, FALSE))
  # b's liver code is of the index day, which the window leaves out.
  map <- list(chf = "428", diabetes = "250", hypertension = "401", liver = "571")
  # 23:30 in New York on June 30 is July 1 in UTC; read in its own zone it
  # stays June 30, inside a window that ends the day before the index date.
  late <- as.POSIXct(c("2021-01-01 12:00", "2021-06-30 23:30", "2021-06-01 12:00",
                       "2021-07-01 08:00"), tz = "America/New_York")
  dates <- list(Date = claims$when, IDate = structure(as.integer(claims$when), class = c("IDate", "Date")),
                POSIXct = late, fractional = structure(as.numeric(claims$when) + 0.7, class = "Date"))
  for (kind in names(dates)) {
    claims$when <- dates[[kind]]
    got <- comorbid_baseline(claims, cohort, map, id = c("pid", "person"), date = "when",
                             index_date = "day", quiet = TRUE)
    expect_identical(as.list(got), expected, label = kind)
  }
  # A POSIXct without a zone is read in UTC.
  claims$when <- as.POSIXct(c("2021-01-01 12:00", "2021-06-30 23:30", "2021-06-01 12:00",
                              "2021-07-01 08:00"), tz = "UTC")
  attr(claims$when, "tzone") <- NULL
  withr::with_timezone("America/New_York", {
    got <- comorbid_baseline(claims, cohort, map, id = c("pid", "person"), date = "when",
                             index_date = "day", quiet = TRUE)
  })
  expect_identical(as.list(got), expected)
  # The cohort keeps its columns as they are: a tibble's, a factor of ids.
  cohort$person <- factor(cohort$person)
  got <- comorbid_baseline(claims, cohort, map, id = c("pid", "person"), date = "when",
                           index_date = "day", quiet = TRUE)
  expect_identical(got$person, cohort$person)
  expect_identical(got$chf, expected$chf)
})

test_that("baseline windows read ids of every kind as the integer ids they stand for", {
  claims <- random_dated_claims(800, 50, seed = 41)
  claims$person[c(3, 9)] <- NA
  set.seed(42)
  cohort <- data.frame(person = c(sample(50, 40, replace = TRUE), 51, 7),
                       start = as.Date("2020-06-01") + sample(0:900, 42, replace = TRUE))
  int64 <- function(v) structure(vapply(v, function(x)
    if (is.na(x)) readBin(as.raw(c(rep(0, 7), 0x80)), "double")
    else readBin(writeBin(as.integer(c(x, 1L)), raw()), "double"), 0), class = "integer64")
  kinds <- list(
    double = function(v) as.numeric(v),
    wide = function(v) v * 50000000,
    fraction = function(v) v + 0.5,
    text = function(v) ifelse(is.na(v), NA, sprintf("p%03d", v)),
    accented = function(v) enc2utf8(ifelse(is.na(v), NA, sprintf("J\u00e9r\u00f4me %03d", v))),
    factor = function(v) factor(ifelse(is.na(v), NA, sprintf("p%03d", v))),
    int64 = int64)
  expected <- comorbid_baseline(claims, cohort, "charlson", id = "person", date = "date",
                                index_date = "start", code = "code", icd = 9, quiet = TRUE)
  for (kind in names(kinds)) for (threads in c(1, 3)) {
    x <- claims
    x$person <- kinds[[kind]](claims$person)
    y <- cohort
    y$person <- kinds[[kind]](cohort$person)
    got <- comorbid_baseline(x, y, "charlson", id = "person", date = "date", index_date = "start",
                             code = "code", icd = 9, threads = threads, quiet = TRUE)
    expect_identical(got$person, y$person, label = kind)
    expect_identical(got[-1L], expected[-1L], label = paste(kind, threads, "threads"))
  }
  # Integer ids beside double ones, either way round.
  y <- cohort
  y$person <- as.numeric(cohort$person)
  got <- comorbid_baseline(claims, y, "charlson", id = "person", date = "date", index_date = "start",
                           code = "code", icd = 9, quiet = TRUE)
  expect_identical(got[-1L], expected[-1L])
})

history_by_hand <- function(x, map, lookback, day, hierarchy) {
  key <- paste(x$person, as.numeric(x$time))
  first <- which(!duplicated(key))
  stack_rows(lapply(first, function(r) {
    before <- as.numeric(x$time[r]) - as.numeric(x$time)
    rows <- which(x$person == x$person[r] & before >= 0 &
                  (is.null(lookback) | before < (lookback %||% 0) * day))
    c(list(person = x$person[r], time = x$time[r]), one_visit(x, rows, map, hierarchy))
  }))
}

test_that("carried flags agree with comorbid() on each encounter and the earlier ones", {
  base <- random_dated_claims(250, 20, seed = 9)
  orders <- list(
    Date = list(time = base$date, day = 1),
    POSIXct = list(time = as.POSIXct(base$date) + sample(0:3, 250, replace = TRUE) * 21600,
                   day = 86400),
    number = list(time = as.numeric(base$date - min(base$date)) %/% 7, day = NA))
  cases <- expand.grid(order = names(orders), lookback = c(NA, 1, 90, 365),
                       hierarchy = c(FALSE, TRUE), stringsAsFactors = FALSE)
  cases <- cases[!(cases$order == "number" & !is.na(cases$lookback)), ]
  for (i in seq_len(nrow(cases))) {
    # Ids of text are numbered through a table, whole numbers by their value.
    x <- data.frame(person = if (i %% 2) base$person else sprintf("p%02d", base$person),
                    code = base$code)
    x$time <- orders[[cases$order[i]]]$time
    lookback <- if (!is.na(cases$lookback[i])) cases$lookback[i]
    expected <- history_by_hand(x, "charlson", lookback, orders[[cases$order[i]]]$day,
                                cases$hierarchy[i])
    if (cases$order[i] == "Date") expected$time <- .Date(expected$time)
    if (cases$order[i] == "POSIXct") expected$time <- .POSIXct(expected$time)
    for (threads in c(1, 2, 8)) {
      got <- comorbid_history(x, "charlson", id = "person", order = "time", lookback = lookback,
                              hierarchy = cases$hierarchy[i], threads = threads, code = "code",
                              icd = 9, quiet = TRUE, scores = c("charlson1987", "quan2011"))
      expect_equal(as.list(got), expected,
                   label = sprintf("%s order, lookback %s, hierarchy %s, %d threads",
                                   cases$order[i], cases$lookback[i], cases$hierarchy[i], threads))
    }
  }
})

test_that("windows of a map of more than 64 comorbidities", {
  # Flags beyond the first word of the masks, around its ends.
  claims <- random_dated_claims(300, 15, seed = 5)
  codes <- unique(stats::na.omit(claims$code))
  set.seed(6)
  map <- lapply(stats::setNames(nm = sprintf("c%03d", 1:130)), function(k) sample(codes, 3))
  cohort <- data.frame(person = c(1:15, 3), start = as.Date("2021-06-01") + c(0:15) * 20)
  for (window in list(c(-365, -1), c(-Inf, 0))) {
    expected <- c(list(person = cohort$person, start = cohort$start),
                  baseline_by_hand(claims, cohort, map, window, FALSE))
    got <- comorbid_baseline(claims, cohort, map, id = "person", date = "date", index_date = "start",
                             window = window, code = "code", icd = 9, quiet = TRUE)
    expect_identical(as.list(got), expected, label = paste(window, collapse = " to "))
  }
})

test_that("a method's rules on flags act on the carried flags, not on each encounter's", {
  # A toy rule: no row is both hf and dm. Acting on each encounter, it would
  # leave dm at encounter 1 carried into encounter 2.
  exclusive <- function(flags) {
    flags[["dm"]] <- flags[["dm"]] & !flags[["hf"]]
    flags
  }
  dxcode:::add_method(dxcode:::method_row("toy", "Toy", maps = list(`9` = list(hf = "428", dm = "250")),
                                          flag_rules = list(exclusive)))
  withr::defer(rm(list = "toy", envir = dxcode:::method_table))
  x <- data.frame(id = c(1, 1), day = as.Date(c("2020-01-01", "2020-02-01")), code = c("25000", "4280"))
  got <- comorbid_history(x, "toy", order = "day", icd = 9, quiet = TRUE)
  expect_identical(got$dm, c(TRUE, FALSE))
  expect_identical(got$hf, c(FALSE, TRUE))
  cohort <- data.frame(id = 1, start = as.Date("2020-03-01"))
  got <- comorbid_baseline(x, cohort, "toy", date = "day", index_date = "start", icd = 9,
                           quiet = TRUE)
  expect_identical(got$dm, FALSE)
})

test_that("carried flags of the worked record of six encounters", {
  # Patient A: C78.4 at encounter 2, I50.40 at 3, both at 5, nothing at 1, 4
  # and 6 (rows without a code). Every code counts: metastatic cancer from
  # encounter 2 on, heart failure from 3 on.
  record <- data.frame(patid = "A", enc = c(1, 2, 3, 4, 5, 5, 6),
                       code = c(NA, "C78.4", "I50.40", NA, "C78.4", "I50.40", NA))
  got <- comorbid_history(record, "charlson", id = "patid", order = "enc", code = "code",
                          icd = 10, quiet = TRUE)
  expect_identical(got$enc, c(1, 2, 3, 4, 5, 6))
  expect_identical(got$chf, c(FALSE, FALSE, TRUE, TRUE, TRUE, TRUE))
  expect_identical(got$metacanc, c(FALSE, TRUE, TRUE, TRUE, TRUE, TRUE))
  # Groups do not share history; encounters come in order of first appearance.
  two <- rbind(record[c(7, 1:6), ], data.frame(patid = "B", enc = 2, code = "E11.9"))
  got <- comorbid_history(two, "charlson", id = "patid", order = "enc", code = "code",
                          icd = 10, quiet = TRUE)
  expect_identical(got$enc, c(6, 1, 2, 3, 4, 5, 2))
  expect_identical(got$chf, c(TRUE, FALSE, FALSE, TRUE, TRUE, TRUE, FALSE))
  expect_identical(got$diab, c(rep(FALSE, 6), TRUE))
})

test_that("with POA, a condition counts at its first encounter only when present on admission", {
  # The worked record (encounters 1 to 6) with its POA values: C78.4 not
  # present at 2, present at 5; I50.40 present at 3, not at 5. A condition
  # not present on admission at its first encounter counts from the next one
  # on, as does a present one.
  record <- data.frame(patid = "A", enc = c(1, 2, 3, 4, 5, 5, 6),
                       code = c(NA, "C78.4", "I50.40", NA, "C78.4", "I50.40", NA),
                       poa = c(NA, 0, 1, NA, 1, 0, NA), none = 0, all = 1)
  cases <- list(
    list(poa = "poa", chf = c(0, 0, 1, 1, 1, 1), metacanc = c(0, 0, 1, 1, 1, 1)),
    list(poa = "none", chf = c(0, 0, 0, 1, 1, 1), metacanc = c(0, 0, 1, 1, 1, 1)),
    list(poa = "all", chf = c(0, 0, 1, 1, 1, 1), metacanc = c(0, 1, 1, 1, 1, 1)))
  for (case in cases) {
    got <- comorbid_history(record, "charlson", id = "patid", order = "enc", code = "code",
                            icd = 10, poa = case$poa, quiet = TRUE)
    expect_identical(got$chf, case$chf == 1, label = paste("chf, poa", case$poa))
    expect_identical(got$metacanc, case$metacanc == 1, label = paste("metacanc, poa", case$poa))
  }
  # The lookback bounds what is carried: with 1 day, only the encounter itself.
  record$enc <- as.Date("2020-01-01") + record$enc * 10
  got <- comorbid_history(record, "charlson", id = "patid", order = "enc", lookback = 1,
                          code = "code", icd = 10, poa = "poa", quiet = TRUE)
  expect_identical(got$chf, c(FALSE, FALSE, TRUE, FALSE, FALSE, FALSE))
  expect_identical(got$metacanc, c(FALSE, FALSE, FALSE, FALSE, TRUE, FALSE))
})

test_that("bad input stops with a message that names it", {
  claims <- data.frame(id = c(1, 1, 2), date = as.Date(c("2020-01-01", "2020-02-01", "2020-03-01")),
                       code = c("4280", "25000", "4011"))
  cohort <- data.frame(id = c(1, 2), start = as.Date(c("2020-06-01", "2020-06-01")))
  baseline <- function(claims = get("claims", parent.frame()), cohort = get("cohort", parent.frame()), ...)
    comorbid_baseline(claims, cohort, "charlson", date = "date", index_date = "start",
                      code = "code", icd = 9, quiet = TRUE, ...)
  text_dates <- transform(claims, date = format(date))
  na_dates <- claims
  na_dates$date[2:3] <- NA
  na_index <- cohort
  na_index$start[1] <- NA
  cases <- list(
    list(quote(baseline(text_dates)), "`claims$date` must hold dates (Date, IDate or POSIXct), not a character of length 3; convert the text with as.Date(claims$date)"),
    list(quote(baseline(transform(claims, date = as.numeric(date)))), "as.Date(claims$date, origin = \"1970-01-01\")"),
    list(quote(baseline(cohort = transform(cohort, start = factor(start)))), "`cohort$start` must hold dates (Date, IDate or POSIXct), not a factor"),
    list(quote(baseline(na_dates)), "`claims$date` has 2 NA values; drop or fill those rows first"),
    list(quote(baseline(cohort = na_index)), "`cohort$start` has 1 NA value; drop or fill those rows first"),
    list(quote(baseline(window = c(-1, -365))), "`window` must start before it ends: c(-1, -365) is empty"),
    list(quote(baseline(window = c(Inf, Inf))), "`window` must start before it ends"),
    list(quote(baseline(window = c(-365.5, 0))), "`window` must count whole days"),
    list(quote(baseline(window = -365)), "`window` must be two numbers of days"),
    list(quote(baseline(cohort = transform(cohort, id = as.character(id)))), "`claims$id` and `cohort$id` must be ids of one kind"),
    list(quote(baseline(cohort = data.frame(id = c(1, NA), start = cohort$start))), "`cohort$id` has 1 NA id"),
    list(quote(baseline(cohort = data.frame(who = 1, start = cohort$start[1]))), "`id` must name a column of `cohort`; 'id' not found"),
    list(quote(comorbid_baseline(claims, cohort, "charlson", date = "day", index_date = "start", quiet = TRUE)), "`date` must name a column of `claims`; 'day' not found"),
    list(quote(comorbid_baseline(claims, cohort, "charlson", date = "date", index_date = "index", quiet = TRUE)), "`index_date` must name a column of `cohort`; 'index' not found"),
    list(quote(baseline(aggregate = FALSE)), "`aggregate` cannot be given to comorbid_baseline()"),
    list(quote(baseline(first_seen = TRUE)), "`first_seen` dates the flags carried across encounters: give it to comorbid_history()"),
    list(quote(baseline(poa_column = "x")), "`poa_column` is no argument of comorbid_baseline() or comorbid()"),
    list(quote(baseline(claims = "claims")), "`claims` must be a data frame"),
    list(quote(comorbid_baseline(claims, cohort, list(start = "428"), date = "date", index_date = "start", quiet = TRUE)), "`map` has a comorbidity named like the column 'start'")
  )
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, label = deparse(case[[1]]))
  expect_warning(baseline(cohort = data.frame(id = 5, start = cohort$start[1])),
                 "no id of `cohort$id` is found in `claims$id`", fixed = TRUE)

  x <- transform(claims, day = date)
  history <- function(x, order = "day", ...)
    comorbid_history(x, "charlson", id = "id", order = order, code = "code", icd = 9, quiet = TRUE, ...)
  cases <- list(
    list(quote(history(transform(x, day = factor(day)))), "`x$day` (`order`) must be dates, times or numbers, not a factor of length 3: a factor sorts by its levels"),
    list(quote(history(transform(x, day = format(day)))), "not a character of length 3: a factor sorts by its levels and text by the alphabet (\"10\" before \"2\")"),
    list(quote(history(transform(x, day = c(1, 2, NA)))), "`x$day` has 1 NA value"),
    list(quote(history(transform(x, day = c(1, 2, 3)), lookback = 30)), "`lookback` counts days, so it needs a date order; `x$day` holds numbers"),
    list(quote(history(x, lookback = 0)), "`lookback` must be NULL or a positive number of days, not 0"),
    list(quote(history(x, lookback = c(1, 2))), "`lookback` must be NULL or a positive number of days"),
    list(quote(history(x, order = "id")), "`order` must be a column of its own, not the id column 'id'"),
    list(quote(history(x, order = "when")), "`order` must name a column of `x`; 'when' not found"),
    list(quote(history(x, hierarchy = NA)), "`hierarchy` must be TRUE or FALSE")
  )
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, label = deparse(case[[1]]))
})

test_that("infinite dates stop both over-time functions alike, with their count", {
  claims <- data.frame(id = c(1, 1, 2), date = as.Date(c("2020-01-01", "2020-02-01", "2020-03-01")),
                       code = c("4280", "25000", "4011"))
  cohort <- data.frame(id = c(1, 2), start = as.Date(c("2020-06-01", "2020-06-01")))
  baseline <- function(claims, cohort)
    comorbid_baseline(claims, cohort, "charlson", date = "date", index_date = "start",
                      code = "code", icd = 9, quiet = TRUE)
  infinite <- claims
  infinite$date[2:3] <- as.Date(c(-Inf, Inf))
  infinite_index <- cohort
  infinite_index$start[2] <- as.Date(Inf)
  expect_messages(list(
    list(quote(baseline(infinite, cohort)), "`claims$date` has 2 infinite values (-Inf or Inf)"),
    list(quote(baseline(claims, infinite_index)), "`cohort$start` has 1 infinite value (-Inf or Inf)"),
    list(quote(comorbid_history(infinite, "charlson", id = "id", order = "date", code = "code",
                                icd = 9, quiet = TRUE)),
         "`x$date` has 2 infinite values (-Inf or Inf)")
  ))
})

test_that("elixhauser_ahrq over time: a single year, or a column of years read row by row", {
  # C81.0A is listed from FY2025 on; I50.9 in every release.
  claims <- data.frame(id = c(1, 1, 2, 2), date = as.Date(c("2024-03-01", "2024-11-01", "2024-03-01", "2024-05-01")),
                       code = c("I50.9", "C81.0A", "C81.0A", "I50.9"), fy = c(2024, 2025, 2024, 2024))
  cohort <- data.frame(id = c(1, 2), start = as.Date(c("2025-01-01", "2024-10-02")))
  baseline <- function(map, ...)
    comorbid_baseline(claims, cohort, map, date = "date", index_date = "start", code = "code",
                      icd = 10, quiet = TRUE, ...)
  expect_identical(baseline("elixhauser_ahrq", year = 2025), baseline("elixhauser_ahrq2025"))
  by_row <- baseline("elixhauser_ahrq", year = "fy")
  expect_identical(by_row$lymph, c(TRUE, FALSE))
  expect_identical(by_row$chf, c(TRUE, TRUE))
  # Scores by the release of the index date's fiscal year (FY2025 both).
  flag_columns <- setdiff(names(by_row), c("start", "mortality", "readmission"))
  expect_identical(by_row$mortality,
                   comorbidity_score(by_row[flag_columns], "elixhauser_ahrq2025", id = "id")$mortality)
  expect_false(identical(by_row$mortality,
                         comorbidity_score(by_row[flag_columns], "elixhauser_ahrq2022", id = "id")$mortality))
  history <- function(map, ...)
    comorbid_history(claims, map, id = "id", order = "date", code = "code", icd = 10, quiet = TRUE, ...)
  expect_identical(history("elixhauser_ahrq", year = 2024), history("elixhauser_ahrq2024"))
  carried <- history("elixhauser_ahrq", year = "fy")
  expect_identical(carried$lymph, c(FALSE, TRUE, FALSE, FALSE))
  expect_identical(carried$chf, c(TRUE, TRUE, FALSE, TRUE))
  # Each encounter scored by its own release.
  own <- history("elixhauser_ahrq2025")
  expect_identical(carried$mortality[2], own$mortality[2])
})

# One test per engine: an engine that is not installed skips its own test
# only.
for (engine in c("sqlite", "duckdb")) {
  test_that(sprintf("%s: baseline windows and carried flags of database tables agree with memory",
                    engine), {
    claims <- random_dated_claims(300, 20, seed = 31)
    set.seed(32)
    cohort <- data.frame(person = c(sample(20, 15, replace = TRUE), 21, 4),
                         start = as.Date("2020-09-01") + sample(0:700, 17, replace = TRUE))
    sorted <- function(x, keys) {
      x <- as.data.frame(dplyr::collect(x))
      x <- x[do.call(order, unname(as.list(x[keys]))), , drop = FALSE]
      # SQLite gives dates as numbers and flags as 0/1.
      for (k in keys) x[[k]] <- as.numeric(x[[k]])
      lapply(x, function(column) if (is.logical(column)) as.integer(column) else column)
    }
    con <- local_db(engine)
    # The first and last days of a window, which random dates seldom hit.
    edges <- edge_baseline(db_table(con, window_edges$claims, "edge_claims"),
                           db_table(con, window_edges$cohort, "edge_cohort"))
    expect_identical(lapply(as.data.frame(dplyr::collect(edges))[names(window_edges$flags)], as.logical),
                     window_edges$flags, label = engine)
    DBI::dbWriteTable(con, "claims", claims)
    DBI::dbWriteTable(con, "cohort", cohort)
    for (window in list(c(-365, -1), c(-Inf, 0), c(0, Inf))) {
      for (in_memory_cohort in c(FALSE, TRUE)) {
        got <- comorbid_baseline(dplyr::tbl(con, "claims"),
                                 if (in_memory_cohort) cohort else dplyr::tbl(con, "cohort"),
                                 "charlson", id = "person", date = "date", index_date = "start",
                                 window = window, hierarchy = TRUE, code = "code", icd = 9,
                                 quiet = TRUE)
        expected <- comorbid_baseline(claims, cohort, "charlson", id = "person", date = "date",
                                      index_date = "start", window = window, hierarchy = TRUE,
                                      code = "code", icd = 9, quiet = TRUE)
        expect_equal(sorted(got, c("person", "start")), sorted(expected, c("person", "start")),
                     label = sprintf("%s, window c(%s)", engine, paste(window, collapse = ", ")))
      }
    }
    for (lookback in list(NULL, 90)) {
      got <- comorbid_history(dplyr::tbl(con, "claims"), list(chf = "428", dm = "250"),
                              id = "person", order = "date", lookback = lookback, code = "code",
                              icd = 9, quiet = TRUE)
      expected <- comorbid_history(claims, list(chf = "428", dm = "250"), id = "person",
                                   order = "date", lookback = lookback, code = "code", icd = 9,
                                   quiet = TRUE)
      expect_equal(sorted(got, c("person", "date")), sorted(expected, c("person", "date")),
                   label = sprintf("%s, lookback %s", engine, format(lookback %||% "none")))
    }
    drop_dxcode_tables(con)
  })
}

# ---- Agreement with medicalcoder's cumulative mode ----------------------------------------

# Encounters of a method's codes: the visits of random_method_visits()
# (PCCC: codes of its lists, procedures among them) shared among a few
# patients, each visit an encounter numbered by its place in time, and a POA
# value for each code (procedures present).
random_encounters <- function(method, icd, visits = 400L) {
  if (startsWith(method, "pccc")) {
    codes <- pccc_codes[pccc_codes$icd == icd & pccc_codes[[method]], ]
    n <- visits * 2L
    pick <- sample(nrow(codes), n, replace = TRUE, prob = ifelse(codes$tech_dep, 4, 1))
    x <- data.frame(id = sample(visits, n, replace = TRUE), code = codes$full_code[pick],
                    dx = as.integer(!codes$procedure[pick]))
    other <- runif(n) < 0.3
    x$code[other] <- if (icd == 10) "J06.9" else "780.60"
    x$dx[other] <- 1L
  } else {
    x <- random_method_visits(method, icd, n = visits * 5L, visits = visits)[c("id", "code")]
    x$dx <- 1L
  }
  x$patient <- sample(visits %/% 8L, visits, replace = TRUE)[x$id]
  x$enc <- sample(visits)[x$id]
  x$poa <- ifelse(x$dx == 1L, sample(c(1L, 0L), nrow(x), replace = TRUE, prob = c(2, 1)), 1L)
  x[order(x$patient, x$enc), ]
}

# Columns of scores beside the flags.
score_columns <- c("num_cmrb", "cmrb_flag", "cci", "mortality", "readmission")

# medicalcoder's cumulative flags of `x` (patient, enc, code, dx, poa), as the
# columns of dxcode's result `ours` in its row order: conditions of the
# published methods through their crosswalk, PCCC's conditions and
# subconditions by name. `poa`: the name of a POA column, a number for all
# codes, or NULL for none.
medicalcoder_history <- function(x, method, icd, poa, ours) {
  pccc <- startsWith(method, "pccc")
  theirs <- suppressWarnings(medicalcoder::comorbidities(
    x, icd.codes = "code", id.vars = c("patient", "enc"), dx.var = "dx", icdv = as.integer(icd),
    method = method, flag.method = "cumulative", subconditions = pccc,
    poa.var = if (is.character(poa)) poa, poa = if (is.numeric(poa)) poa,
    primarydx = if (!pccc) 0L))
  key <- function(d) paste(d$patient, d$enc)
  if (!pccc) {
    theirs <- as.data.frame(theirs)
    theirs <- theirs[match(key(ours), key(theirs)), ]
    conditions <- setdiff(names(ours), c("patient", "enc", score_columns))
    return(as.data.frame(medicalcoder_flags(theirs, method, conditions)$flags))
  }
  conditions <- as.data.frame(theirs$conditions)
  columns <- setdiff(names(conditions), c("patient", "enc", "num_cmrb", "cmrb_flag"))
  out <- lapply(conditions[match(key(ours), key(conditions)), columns],
                function(v) v == 1L)
  for (condition in names(theirs$subconditions)) {
    sub <- as.data.frame(theirs$subconditions[[condition]])
    at <- match(key(ours), key(sub))
    for (column in setdiff(names(sub), c("patient", "enc")))
      out[[paste(condition, column, sep = ".")]] <- !is.na(at) & sub[[column]][at] %in% 1L
  }
  as.data.frame(out)
}

test_that("carried flags agree with medicalcoder's cumulative mode on random encounters", {
  skip_if_not_installed("medicalcoder")
  set.seed(2026)
  cases <- data.frame(method = c("charlson_quan2005", "charlson_quan2005", "pccc_v3.1", "pccc_v3.1",
                                 "elixhauser_ahrq2025"),
                      icd = c(9, 10, 9, 10, 10))
  for (i in seq_len(nrow(cases))) {
    method <- cases$method[i]
    icd <- cases$icd[i]
    x <- random_encounters(method, icd)
    x$none <- 0L
    # medicalcoder reads POA of procedures too: they are given as present.
    x$none_theirs <- as.integer(x$dx == 0L)
    history <- function(poa) {
      got <- comorbid_history(x, method, id = "patient", order = "enc", code = "code", dx = "dx",
                              icd = icd, poa = poa, hierarchy = TRUE,
                              subconditions = startsWith(method, "pccc"), quiet = TRUE)
      got[setdiff(names(got), score_columns)]
    }
    # With POA; without, medicalcoder takes each condition's first encounter
    # as not present, which is dxcode given POA "not present" everywhere,
    # and every code counts as in dxcode when medicalcoder is told all are
    # present.
    without <- if (startsWith(method, "pccc")) "none_theirs"
    for (poa in list(list("poa", "poa"), list("none", without), list(NULL, 1L))) {
      ours <- history(poa[[1]])
      expected <- medicalcoder_history(x, method, icd, poa[[2]], ours)
      label <- sprintf("%s, ICD-%d, poa %s", method, icd, format(poa[[1]] %||% "none given"))
      expect_setequal(names(expected), setdiff(names(ours), c("patient", "enc")))
      # Decision: AHRQ's rule on sequelae reads the codes of their encounter;
      # medicalcoder has it clear cerebrovascular disease carried from an
      # earlier encounter when an acute code is not present at this one.
      sequela <- dxcode:::method_poa(dxcode:::method(method))$sequela
      if (!is.null(sequela)) {
        column <- if (is.null(poa[[1]])) NULL else x[[poa[[1]]]]
        acute <- gsub(".", "", x$code, fixed = TRUE) %in% sequela$acute & column %in% 0L
        acute <- paste(ours$patient, ours$enc) %in% paste(x$patient, x$enc)[acute]
        carried <- c(FALSE, ours$cevd[-nrow(ours)]) & c(FALSE, ours$patient[-1] == ours$patient[-nrow(ours)])
        decided <- acute & carried & !expected$cevd
        expected$cevd[decided] <- TRUE
      }
      for (column in names(expected))
        expect_identical(ours[[column]], expected[[column]], label = paste(label, column))
    }
    # Carrying and POA both matter in these data.
    alone <- comorbid(transform(x, visit = paste(patient, enc)), method, id = "visit",
                      code = "code", dx = "dx", icd = icd, hierarchy = TRUE,
                      as_data_frame = TRUE, quiet = TRUE)
    expect_gt(sum(as.matrix(ours[names(expected)[1:3]])), sum(as.matrix(alone[names(expected)[1:3]])))
    expect_false(identical(history("poa"), history(NULL)))
  }
})

test_that("carried flags of the worked record of six encounters agree with medicalcoder", {
  skip_if_not_installed("medicalcoder")
  record <- data.frame(patient = "A", enc = c(1, 2, 3, 4, 5, 5, 6),
                       code = c(NA, "C78.4", "I50.40", NA, "C78.4", "I50.40", NA),
                       dx = 1L, poa = c(NA, 0L, 1L, NA, 1L, 0L, NA), none = 0L)
  # <heart failure><metastatic cancer> at encounters 1 to 6, by POA given.
  cases <- data.frame(
    method = rep(c("pccc_v3.0", "charlson_quan2011", "elixhauser_ahrq2025"), each = 3),
    hf = rep(c("cvd", "chf", "chf"), each = 3), mets = rep(c("malignancy", "metacanc", "metacanc"), each = 3),
    poa = rep(c("poa", "none", "all"), 3), stringsAsFactors = FALSE)
  wanted <- list(
    poa = c("00", "00", "11", "11", "11", "11"),
    none = c("00", "00", "01", "11", "11", "11"),
    all = c("00", "01", "11", "11", "11", "11"))
  for (i in seq_len(nrow(cases))) {
    method <- cases$method[i]
    ours <- comorbid_history(record, method, id = "patient", order = "enc", code = "code",
                             dx = "dx", icd = 10, poa = if (cases$poa[i] != "all") cases$poa[i],
                             hierarchy = TRUE, subconditions = startsWith(method, "pccc"),
                             quiet = TRUE)
    theirs_poa <- switch(cases$poa[i], poa = "poa", none = NULL, all = 1L)
    expected <- medicalcoder_history(record, method, 10, theirs_poa, ours)
    label <- paste(method, cases$poa[i])
    expect_setequal(names(expected), setdiff(names(ours), c("patient", "enc", score_columns)))
    for (column in names(expected))
      expect_identical(ours[[column]], expected[[column]], label = paste(label, column))
    # AHRQ's metastatic cancer is POA-neutral: flagged at its first encounter
    # whatever its POA.
    want <- wanted[[cases$poa[i]]]
    if (method == "elixhauser_ahrq2025") want[2:3] <- paste0(substr(want[2:3], 1, 1), "1")
    hf <- if (startsWith(method, "pccc")) paste0(cases$hf[i], "_dxpr_or_tech") else cases$hf[i]
    mets <- if (startsWith(method, "pccc")) paste0(cases$mets[i], "_dxpr_or_tech") else cases$mets[i]
    expect_identical(paste0(as.integer(ours[[hf]]), as.integer(ours[[mets]])), want, label = label)
  }
})

test_that("AHRQ's rule on sequelae reads the codes of their encounter, not the carried ones", {
  # I69.31, a sequela of stroke, at encounter 1; at 2 an acute stroke not
  # present on admission, which keeps the sequela of its own encounter from
  # counting but not cerebrovascular disease carried from encounter 1.
  x <- data.frame(patient = c(1, 1, 1, 2), enc = c(1, 2, 2, 1),
                  code = c("I69.31", "I63.9", "I69.31", "I63.9"), poa = c("Y", "N", "Y", "N"))
  got <- comorbid_history(x, "elixhauser_ahrq2025", id = "patient", order = "enc", code = "code",
                          icd = 10, poa = "poa", quiet = TRUE)
  expect_identical(got$cevd, c(TRUE, TRUE, FALSE))
  alone <- comorbid(x, "elixhauser_ahrq2025", id = "enc", code = "code", icd = 10, poa = "poa",
                    as_data_frame = TRUE, quiet = TRUE)
  expect_identical(alone$cevd[alone$enc == 2], FALSE)
})

test_that("PCCC's subconditions over time are those of comorbid()", {
  x <- data.frame(id = c(1, 1, 2, 3, 3),
                  day = as.Date("2020-01-01") + c(0, 0, 5, 9, 9),
                  code = c("Q90.9", "0BH17EZ", "C91.00", "J96.11", "Z99.11"),
                  dx = c(1, 0, 1, 1, 1))
  alone <- comorbid(x, "pccc_v3.1", id = "id", code = "code", dx = "dx", icd = 10,
                    subconditions = TRUE, as_data_frame = TRUE, quiet = TRUE)
  expect_true(any(grepl(".", names(alone), fixed = TRUE)))
  # One encounter a patient: nothing to carry.
  got <- comorbid_history(x, "pccc_v3.1", order = "day", code = "code", dx = "dx", icd = 10,
                          subconditions = TRUE, quiet = TRUE)
  expect_identical(as.list(got[-2L]), as.list(alone))
  cohort <- data.frame(id = 1:3, start = as.Date("2020-02-01"))
  got <- comorbid_baseline(x, cohort, "pccc_v3.1", date = "day", index_date = "start",
                           code = "code", dx = "dx", icd = 10, subconditions = TRUE, quiet = TRUE)
  expect_equal(as.list(got[-2L]), as.list(alone), ignore_attr = TRUE)
})

# ---- Results that join back ----------------------------------------------------------------

test_that("baseline flags keep every cohort column in its order; history its id and order", {
  claims <- random_dated_claims(300, 20, seed = 36)
  set.seed(36)
  # The index date and the id neither first nor together, beside columns of
  # other types, a person of two rows and one without claims.
  cohort <- data.frame(arm = sample(c("a", "b"), 12, replace = TRUE),
                       start = as.Date("2021-06-01") + sample(0:300, 12, replace = TRUE),
                       weight = runif(12), person = c(sample(20, 10), 3L, 99L),
                       site = factor(sample(c("x", "y"), 12, replace = TRUE)))
  cohort$person[11] <- cohort$person[1]
  flags_of <- function(got) as.list(got)[setdiff(names(got), names(cohort))]
  expected <- comorbid_baseline(claims, cohort[c("person", "start")], "charlson", id = "person",
                                date = "date", index_date = "start", code = "code", icd = 9,
                                quiet = TRUE)
  kinds <- list(data.frame = identity)
  if (requireNamespace("tibble", quietly = TRUE)) kinds$tibble <- tibble::as_tibble
  if (requireNamespace("data.table", quietly = TRUE)) kinds$data.table <- data.table::as.data.table
  for (kind in names(kinds)) {
    y <- kinds[[kind]](cohort)
    got <- comorbid_baseline(claims, y, "charlson", id = "person", date = "date",
                             index_date = "start", code = "code", icd = 9, quiet = TRUE)
    expect_identical(class(got), class(y), label = kind)
    expect_identical(names(got)[seq_along(cohort)], names(cohort), label = kind)
    expect_identical(as.list(got)[names(cohort)], as.list(y), label = kind)
    expect_identical(flags_of(got), as.list(expected)[-(1:2)], label = kind)
  }
  # A column of the cohort may not take the name of a flag or of a score.
  expect_error(comorbid_baseline(claims, transform(cohort, cci = 1), "charlson", id = "person",
                                 date = "date", index_date = "start", code = "code", icd = 9,
                                 quiet = TRUE),
               "`cohort` has a column 'cci', the name of a score of the result", fixed = TRUE)
  expect_error(comorbid_baseline(claims, transform(cohort, chf = 1), "charlson", id = "person",
                                 date = "date", index_date = "start", code = "code", icd = 9,
                                 quiet = TRUE),
               "`map` has a comorbidity named like the column 'chf' of the result", fixed = TRUE)
  # On a database: the same columns, in the same order.
  skip_if_not_installed("RSQLite")
  skip_if_not_installed("dbplyr")
  con <- local_db("sqlite")
  DBI::dbWriteTable(con, "claims", claims)
  DBI::dbWriteTable(con, "cohort", cohort)
  memory <- comorbid_baseline(claims, cohort, "charlson", id = "person", date = "date",
                              index_date = "start", code = "code", icd = 9, quiet = TRUE)
  for (y in list(dplyr::tbl(con, "cohort"), cohort)) {
    got <- as.data.frame(dplyr::collect(comorbid_baseline(
      dplyr::tbl(con, "claims"), y, "charlson", id = "person", date = "date",
      index_date = "start", code = "code", icd = 9, quiet = TRUE)))
    expect_identical(names(got), names(memory))
    got <- got[order(got$person, got$start, got$weight), ]
    want <- memory[order(memory$person, memory$start, memory$weight), ]
    expect_equal(lapply(got[setdiff(names(got), names(cohort))], as.integer),
                 lapply(want[setdiff(names(want), names(cohort))], as.integer))
  }
  drop_dxcode_tables(con)
})

test_that("carried flags keep the id and order columns with their names and types", {
  base <- random_dated_claims(120, 8, seed = 37)
  ids <- list(integer = function(v) v, double = as.numeric, text = function(v) sprintf("p%d", v),
              factor = function(v) factor(sprintf("p%d", v), levels = sprintf("p%d", 8:1)))
  if (requireNamespace("bit64", quietly = TRUE)) ids$integer64 <- bit64::as.integer64
  orders <- list(Date = function(d) d,
                 IDate = function(d) structure(as.integer(d), class = c("IDate", "Date")),
                 POSIXct = function(d) as.POSIXct(d, tz = "Europe/Paris") + 3600,
                 integer = function(d) as.integer(d - min(d)),
                 double = function(d) as.numeric(d - min(d)) / 7)
  for (id in names(ids)) for (order in names(orders)) {
    x <- data.frame(code = base$code)
    x$patient <- ids[[id]](base$person)
    x$seen <- orders[[order]](base$date)
    got <- comorbid_history(x, "charlson", id = "patient", order = "seen", code = "code",
                            icd = 9, quiet = TRUE)
    label <- paste(id, order)
    expect_identical(names(got)[1:2], c("patient", "seen"), label = label)
    first <- !duplicated(paste(x$patient, as.numeric(x$seen)))
    expect_identical(got$patient, x$patient[first], label = label)
    expect_identical(got$seen, x$seen[first], label = label)
  }
})

# ---- First seen ----------------------------------------------------------------------------

test_that("first_seen gives the first encounter in the lookback that coded each condition", {
  base <- random_dated_claims(300, 15, seed = 38)
  own <- list(chf = "428", diabetes = "250", cancer = "140-209", renal = c("582", "585"))
  orders <- list(Date = list(time = base$date, day = 1),
                 POSIXct = list(time = as.POSIXct(base$date, tz = "UTC") + 3600, day = 86400),
                 number = list(time = as.numeric(base$date - min(base$date)) %/% 7, day = NA))
  cases <- expand.grid(order = names(orders), lookback = c(NA, 30, 365), map = c("own", "charlson"),
                       stringsAsFactors = FALSE)
  cases <- cases[!(cases$order == "number" & !is.na(cases$lookback)), ]
  for (i in seq_len(nrow(cases))) {
    x <- data.frame(person = base$person, code = base$code)
    x$time <- orders[[cases$order[i]]]$time
    map <- if (cases$map[i] == "own") own else "charlson"
    lookback <- if (!is.na(cases$lookback[i])) cases$lookback[i]
    hierarchy <- cases$map[i] == "charlson"
    got <- comorbid_history(x, map, id = "person", order = "time", lookback = lookback,
                            hierarchy = hierarchy, code = "code", icd = 9, quiet = TRUE,
                            first_seen = TRUE)
    # The slow way: each encounter's own flags, then per encounter the
    # encounters of its lookback.
    x$encounter <- paste(x$person, as.numeric(x$time))
    own_flags <- comorbid(x, map, id = "encounter", code = "code", icd = 9, quiet = TRUE,
                          as_data_frame = FALSE)
    at <- x[match(rownames(own_flags), x$encounter), c("person", "time")]
    day <- orders[[cases$order[i]]]$day
    categories <- colnames(own_flags)
    expected <- t(vapply(seq_len(nrow(got)), function(e) {
      before <- as.numeric(got$time[e]) - as.numeric(at$time)
      inside <- at$person == got$person[e] & before >= 0 &
        (is.null(lookback) | before < (lookback %||% 0) * day)
      carried <- colSums(own_flags[inside, , drop = FALSE]) > 0
      if (hierarchy) for (milder in names(charlson_pairs))
        carried[[milder]] <- carried[[milder]] & !carried[[charlson_pairs[[milder]]]]
      vapply(categories, function(k) if (carried[[k]])
        min(as.numeric(at$time)[inside & own_flags[, k]]) else NA_real_, 0)
    }, numeric(length(categories))))
    label <- sprintf("%s order, lookback %s, %s", cases$order[i], cases$lookback[i], cases$map[i])
    seen <- got[paste0(categories, "_first_seen")]
    expect_identical(class(seen[[1L]]), class(x$time), label = label)
    expect_equal(unname(as.matrix(as.data.frame(lapply(seen, as.numeric)))), unname(expected),
                 label = label)
    expect_identical(unname(is.na(as.matrix(seen))), unname(!as.matrix(got[categories])),
                     label = label)
  }
  expect_error(comorbid(x, "charlson", code = "code", icd = 9, first_seen = TRUE, quiet = TRUE),
               "`first_seen` dates the flags carried across encounters: give it to comorbid_history()",
               fixed = TRUE)
})

test_that("persons are numbered by first appearance for ids of every kind", {
  set.seed(11)
  dense <- sample(c(3:40, NA), 300, replace = TRUE)
  kinds <- list(dense = dense, sparse = dense * 1e7, fractional = dense + 0.5,
                text = paste0("p", dense), factor = factor(dense, levels = 40:3),
                logical = sample(c(TRUE, FALSE, NA), 300, replace = TRUE), empty = integer())
  if (requireNamespace("bit64", quietly = TRUE)) kinds$int64 <- bit64::as.integer64(dense) * 1e12
  for (kind in names(kinds)) {
    ids <- kinds[[kind]]
    found <- dxcode:::person_numbers(ids)
    # The slow reference: match() against the ids in order of first appearance.
    key <- if (is.factor(ids)) as.character(ids) else ids
    expect_identical(found$number, match(key, unique(key)), label = kind)
    numbers <- seq_len(length(unique(key)))
    expect_identical(found$id_of(numbers), ids[match(numbers, found$number)], label = kind)
  }
})
