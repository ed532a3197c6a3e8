# Random visit data with known majors and minors, so that a plain-R reference
# can tell which map roots each code falls under.
majors <- c("001", "012", "250", "401", "428", "999", "V01", "V10", "E800", "E012")
unpadded <- c("1", "12", "250", "401", "428", "999", "V1", "V10", "E800", "E12")

random_minors <- function(major, lengths = 0:2) {
  len <- sample(lengths, length(major), replace = TRUE)
  len[startsWith(major, "E")] <- pmin(len[startsWith(major, "E")], 1L)
  substr(sprintf("%02d", sample.int(100L, length(major), replace = TRUE) - 1L), 1L, len)
}

decimal_of <- function(major, minor) {
  paste0(major, ifelse(nzchar(minor), ".", ""), minor)
}

set.seed(20)
n_rows <- 600
sizes <- sample.int(9L, 120L, replace = TRUE)
sizes <- sizes[cumsum(sizes) <= n_rows]
n_rows <- sum(sizes)
row_ids <- rep(sprintf("p%03d", seq_along(sizes)), sizes)
row_major <- sample(majors, n_rows, replace = TRUE)
row_minor <- random_minors(row_major)
bad <- sample.int(n_rows, 12L)
row_short <- paste0(row_major, row_minor)
# Decimal codes come partly without their leading zeros.
strip <- sample(c(TRUE, FALSE), n_rows, replace = TRUE)
row_decimal <- decimal_of(ifelse(strip, unpadded[match(row_major, majors)], row_major), row_minor)
row_short[bad] <- row_decimal[bad] <- c(NA, "", "abcdef", "E", NA, "V", "1234567", NA, "", NA, "x", NA)

map_major <- lapply(1:6, function(i) sample(majors, sample.int(3L, 1L)))
map_prefix <- lapply(map_major, random_minors)
names(map_major) <- names(map_prefix) <- paste0("c", 1:6)
map_short <- Map(paste0, map_major, map_prefix)
map_decimal <- Map(decimal_of, map_major, map_prefix)

# The flags by plain R: a code falls under a root when it has the root's major
# and its minor starts with the root's minor. `rows` holds id, major, minor
# and bad (malformed or NA code) per row; `groups` numbers the visits.
reference_flags <- function(rows, groups) {
  flags <- vapply(names(map_major), function(name) {
    hit <- Reduce(`|`, Map(function(major, prefix) rows$major == major & startsWith(rows$minor, prefix),
                           map_major[[name]], map_prefix[[name]]), FALSE)
    as.vector(tapply(hit & !rows$bad, groups, any))
  }, logical(max(groups)))
  matrix(flags, ncol = length(map_major),
         dimnames = list(rows$id[!duplicated(groups)], names(map_major)))
}
run_numbers <- function(ids) cumsum(c(TRUE, ids[-1] != ids[-length(ids)]))
rows <- data.frame(id = row_ids, major = row_major, minor = row_minor,
                   bad = seq_len(n_rows) %in% bad, short = row_short, decimal = row_decimal)

test_that("comorbid() agrees with a plain-R reference in both code forms and map forms", {
  expected <- reference_flags(rows, run_numbers(rows$id))
  expect_true(any(expected) && !all(expected))
  cases <- expand.grid(short_code = c(TRUE, FALSE), short_map = c(TRUE, FALSE),
                       factor = c(TRUE, FALSE))
  for (i in seq_len(nrow(cases))) {
    case <- cases[i, ]
    codes <- if (case$short_code) rows$short else rows$decimal
    visits <- data.frame(visit_id = rows$id, code = codes, stringsAsFactors = case$factor)
    map <- if (case$short_map) map_short else map_decimal
    expect_identical(comorbid(visits, map, short_code = case$short_code, short_map = case$short_map),
                     expected, label = paste(names(case), case, collapse = " "))
  }
})

test_that("comorbid() groups returning visits by runs, or by identifier with aggregate", {
  shuffled <- rows[sample.int(n_rows), ]
  visits <- shuffled[c("id", "short")]
  expect_identical(comorbid(visits, map_short), reference_flags(shuffled, run_numbers(shuffled$id)))
  expect_identical(comorbid(visits, map_short, aggregate = TRUE),
                   reference_flags(shuffled, match(shuffled$id, unique(shuffled$id))))
})

test_that("comorbid() takes tibbles, data.tables and visit identifiers of any type", {
  map <- list(diabetes = "250", chf = "428")
  codes <- c("25000", "4280", "4011", "4281")
  expected <- function(ids) matrix(c(TRUE, FALSE, FALSE, TRUE, FALSE, TRUE), 3,
                                   dimnames = list(ids, names(map)))
  cases <- list(
    list(ids = c(100000, 100000, 2e9, 3), names = c("100000", "2000000000", "3")),
    list(ids = c(1.5, 1.5, 2, 3), names = c("1.5", "2", "3")),
    list(ids = factor(c("b", "b", "a", "c")), names = c("b", "a", "c")),
    list(ids = as.Date("2020-01-01") + c(0, 0, 1, 2),
         names = c("2020-01-01", "2020-01-02", "2020-01-03")),
    list(ids = c(TRUE, TRUE, FALSE, NA), names = c("TRUE", "FALSE", "NA"))
  )
  for (case in cases)
    expect_identical(comorbid(data.frame(visit = case$ids, code = codes), map),
                     expected(case$names), label = format(case$ids))
  frames <- list(list(id = c("a", "a", "b", "c"), dx = codes))
  if (requireNamespace("tibble", quietly = TRUE))
    frames <- c(frames, list(tibble::tibble(id = c("a", "a", "b", "c"), dx = codes)))
  if (requireNamespace("data.table", quietly = TRUE))
    frames <- c(frames, list(data.table::data.table(id = c("a", "a", "b", "c"), dx = codes)))
  for (frame in frames)
    expect_identical(comorbid(frame, map), expected(c("a", "b", "c")), label = class(frame)[1])
})

test_that("comorbid() handles empty visits and empty maps", {
  none <- data.frame(visit_id = character(), code = character())
  expect_identical(dim(comorbid(none, list(a = "250", b = "401"))), c(0L, 2L))
  two <- data.frame(visit_id = c("a", "b"), code = c("250", NA))
  expect_identical(dim(comorbid(two, setNames(list(), character()))), c(2L, 0L))
  expect_identical(comorbid(two, list(a = character()))[, "a"], c(a = FALSE, b = FALSE))
})

test_that("comorbid() finds its columns by name, and says what it looked for", {
  map <- list(diabetes = "250")
  cases <- list(
    list(visits = data.frame(n = 1, PatientID = "p", other = 2, dx = "250"), row = "p"),
    list(visits = data.frame(code = "0", encounter = "e", dx = factor("25001")), row = "e"),
    list(visits = data.frame(visit.id = "v", code = "250", id = "w"), row = "v")
  )
  for (case in cases)
    expect_identical(comorbid(case$visits, map), matrix(TRUE, 1, 1, dimnames = list(case$row, "diabetes")))
  expect_identical(rownames(comorbid(data.frame(a = "x", b = "y", c = "250"), map,
                                     visit_name = "b")), "y")
})

test_that("comorbid() rejects bad arguments by name", {
  map <- list(diabetes = "250")
  one <- data.frame(id = "a", code = "250")
  expect_messages(list(
    list(quote(comorbid(data.frame(x = 1, code = "1"), map)),
         paste0("`visits` must be a data frame with a visit column; none of 'visit_id', 'visit', ",
                "'id', 'patient_id', 'patient', 'encounter_id', 'encounter', 'admission_id', ",
                "'admission', 'hadm_id', 'episode' or a name ending in 'id' found; ",
                "name it with `visit_name`")),
    list(quote(comorbid(data.frame(code = "1", id = 1), map)),
         "`visits` must have a code column: a character or factor column after the visit column 'id'; name it with `code_name`"),
    list(quote(comorbid("250", map)),
         "`visits` must be a data frame (or named list) of visits and codes, not a character"),
    list(quote(comorbid(one, map, visit_name = "nope")),
         "`visit_name` must name a column of `visits`; 'nope' not found"),
    list(quote(comorbid(one, map, code_name = 2)), "`code_name` must be a single string, not a numeric"),
    list(quote(comorbid(data.frame(id = 1, dx = 25000), map, code_name = "dx")),
         "`visits$dx` must hold codes as a character vector or factor, not a numeric"),
    list(quote(comorbid(list(id = c("a", "b"), code = "250"), map)),
         "`visits$id` and `visits$code` must have the same length, not 2 and 1"),
    list(quote(comorbid(list(id = list("a"), code = "250"), map)),
         "`visits$id` must be a vector of visit identifiers, not a list"),
    list(quote(comorbid(one, list("250"))),
         "`map` must be a named list with one character vector of codes per comorbidity"),
    list(quote(comorbid(one, c("250", "401"))),
         "`map` must be a named list of codes or the name of a shipped map, not a character of length 2"),
    list(quote(comorbid(one, list(a = "250", a = "401"))),
         "`map` must have distinct names; 'a' appears twice"),
    list(quote(comorbid(one, list(a = 250))),
         "`map$a` must be a character vector or factor of codes, not a numeric"),
    list(quote(comorbid(one, map, short_code = "yes")),
         "`short_code` must be TRUE or FALSE, not a character"),
    list(quote(comorbid(one, map, short_map = NA)), "`short_map` must be TRUE or FALSE, not a logical NA"),
    list(quote(comorbid(one, map, aggregate = c(TRUE, FALSE))),
         "`aggregate` must be TRUE or FALSE, not a logical of length 2")
  ))
})
