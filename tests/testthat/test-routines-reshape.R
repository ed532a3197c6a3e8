# Long-to-wide reshaping of visit data.

long_to_wide <- function(visits, codes, aggregate = FALSE) {
  frame <- data.frame(visit = visits, code = codes, stringsAsFactors = FALSE)
  dx("dxcodeLongToWideCpp", frame, "visit", "code", aggregate)
}

wide_matrix <- function(ids, ...) {
  rows <- list(...)
  width <- max(lengths(rows))
  cells <- unlist(lapply(rows, function(r) c(r, rep(NA_character_, width - length(r)))))
  matrix(cells, nrow = length(rows), byrow = TRUE, dimnames = list(ids, NULL))
}

test_that("long rows become one row per visit, padded with NA", {
  cases <- list(
    list(visits = character(), codes = character(), aggregate = FALSE,
         expected = matrix(NA_character_, 0, 1)),
    list(visits = c("A", "A", "B"), codes = c("x", "y", "z"), aggregate = FALSE,
         expected = wide_matrix(c("A", "B"), c("x", "y"), "z")),
    list(visits = c("A", "B", "A"), codes = c("x", "y", "z"), aggregate = FALSE,
         expected = wide_matrix(c("A", "B", "A"), "x", "y", "z")),
    list(visits = c("A", "B", "A"), codes = c("x", "y", "z"), aggregate = TRUE,
         expected = wide_matrix(c("A", "B"), c("x", "z"), "y")),
    list(visits = c("", "", "B"), codes = c("x", "y", "z"), aggregate = FALSE,
         expected = wide_matrix(c("", "B"), c("x", "y"), "z")),
    # a missing code is the text "NA"; only the filler cells are missing
    list(visits = c("A", "B", "B"), codes = c(NA, "y", NA), aggregate = FALSE,
         expected = wide_matrix(c("A", "B"), "NA", c("y", "NA"))),
    # a missing identifier reads as the text "NA"
    list(visits = c(NA, "NA", "B", NA), codes = c("x", "y", "z", "w"), aggregate = TRUE,
         expected = wide_matrix(c("NA", "B"), c("x", "y", "w"), "z")),
    list(visits = c("A", "A"), codes = c("x", "x"), aggregate = TRUE,
         expected = wide_matrix("A", c("x", "x")))
  )
  for (case in cases) {
    expect_identical(long_to_wide(case$visits, case$codes, case$aggregate), case$expected,
                     info = paste(case$visits, collapse = ","))
  }
})

test_that("visit ids that share a home place of the visit index stay apart", {
  set.seed(15)
  # About 120 rows: an index of 16 places.
  ids <- sharing_home("visit index", sprintf("id%d", 1:2^14), 2^10, 6)
  visits <- rep(sample(ids, 60, TRUE), sample(3, 60, TRUE))
  codes <- sprintf("c%d", seq_along(visits))
  opened <- unique(visits)
  expected <- do.call(wide_matrix, c(list(opened), unname(split(codes, factor(visits, opened)))))
  expect_identical(long_to_wide(visits, codes, aggregate = TRUE), expected)
})

test_that("a named list works like a data frame and extra visit rows are ignored", {
  visit_list <- list(code = c("x", "y"), visit = c("A", "B", "C"))
  expect_identical(dx("dxcodeLongToWideCpp", visit_list, "visit", "code", TRUE),
                   wide_matrix(c("A", "B"), "x", "y"))
})

# The same bytes as a UTF-8, a native and a "bytes" string.
same_bytes <- function(text) {
  utf8 <- enc2utf8(text)
  native <- utf8
  Encoding(native) <- "unknown"
  bytes <- utf8
  Encoding(bytes) <- "bytes"
  c(utf8, native, bytes)
}

test_that("texts compare and are copied as bytes, into native strings", {
  accented <- same_bytes("\u00e9t\u00e9")
  for (aggregate in c(FALSE, TRUE)) {
    wide <- long_to_wide(c(accented, "B", accented[3:1]), c(accented, "x", "y", "z", "w"), aggregate)
    expect_identical(dim(wide), if (aggregate) c(2L, 6L) else c(3L, 3L))
    texts <- c(wide[!is.na(wide)], rownames(wide))
    expect_true(all(Encoding(texts) == "unknown"))
    expect_identical(lapply(wide[1, 1:3], charToRaw), rep(list(charToRaw(accented[1])), 3))
    expect_identical(charToRaw(rownames(wide)[1]), charToRaw(accented[1]))
  }
})

test_that("unusable visit data is refused with a clear message", {
  codes <- c("x", "y")
  cases <- list(
    list(frame = data.frame(visit = c("A", "B"), code = codes), visit = "v",
         message = "visitIds should be pre-converted to str - which is necessary for matrix rowname output anyway"),
    list(frame = data.frame(visit = 1:2, code = codes), visit = "visit",
         message = "visitIds should be pre-converted to str - which is necessary for matrix rowname output anyway"),
    list(frame = data.frame(visit = factor(c("A", "B")), code = codes), visit = "visit",
         message = "visitIds should be pre-converted to str - which is necessary for matrix rowname output anyway"),
    list(frame = list(visit = c("A", "B"), dx = codes), visit = "visit",
         message = "code column 'code' is missing"),
    list(frame = data.frame(visit = c("A", "B"), code = factor(codes)), visit = "visit",
         message = "code column 'code' must be a character vector, not integer"),
    list(frame = list(visit = "A", code = codes), visit = "visit",
         message = "visit column 'visit' is shorter than code column 'code': 1 against 2 rows")
  )
  for (case in cases) {
    for (aggregate in c(FALSE, TRUE)) {
      expect_error(dx("dxcodeLongToWideCpp", case$frame, case$visit, "code", aggregate),
                   case$message, fixed = TRUE)
    }
  }
})

# Reshaping in plain R: visits are runs of equal identifiers, or with
# aggregation every identifier is one visit in order of first appearance.
wide_by_split <- function(visits, codes, aggregate) {
  ids <- ifelse(is.na(visits), "NA", visits)
  group <- if (aggregate) factor(ids, levels = unique(ids)) else cumsum(c(TRUE, ids[-1] != ids[-length(ids)]))
  rows <- split(ifelse(is.na(codes), "NA", codes), group)
  row_ids <- if (aggregate) levels(group) else ids[!duplicated(group)]
  do.call(wide_matrix, c(list(row_ids), unname(rows)))
}

test_that("random visit data reshapes as split() groups it", {
  set.seed(20)
  n <- 3000
  visits <- rep(sample(c(sprintf("P%03d", 1:150), NA), 900, replace = TRUE), times = sample(1:6, 900, replace = TRUE))[1:n]
  codes <- sample(c(sprintf("%05d", sample.int(99999, 200)), NA), n, replace = TRUE)
  for (aggregate in c(FALSE, TRUE)) {
    expect_identical(long_to_wide(visits, codes, aggregate), wide_by_split(visits, codes, aggregate),
                     info = paste("aggregate", aggregate))
  }
})

test_that("direct callers of the two stages get the same results and their errors", {
  client <- load_client("reshape_client.cpp")
  on.exit(dyn.unload(client[["path"]]))
  stage <- function(routine, ...) .Call(routine, ..., PACKAGE = "reshape_client")
  two_stages <- function(visits, codes, aggregate) {
    long <- stage("client_long_to_ragged", list(visit = visits, code = codes), "visit", "code",
                  aggregate, FALSE)
    stage("client_ragged_to_wide", long$ragged, long$width, long$ids)
  }

  expect_identical(stage("client_long_to_ragged", list(v = c("A", "B", "A"), c = c("x", NA, "z")),
                         "v", "c", TRUE, FALSE),
                   list(width = 2L, ragged = list(c("x", "z"), "NA"), ids = c("A", "B")))
  set.seed(5)
  visits <- c(sample(c(same_bytes("\u00e9"), "B", NA, "NA"), 400, replace = TRUE))
  codes <- sample(c(same_bytes("\u00e8"), "1", NA), 400, replace = TRUE)
  for (aggregate in c(FALSE, TRUE)) {
    expect_identical(two_stages(visits, codes, aggregate), long_to_wide(visits, codes, aggregate))
  }
  expect_identical(stage("client_ragged_to_wide", list("a", c("b", "c")), 2L, character()),
                   matrix(c("a", "b", NA, "c"), 2))

  failures <- list(
    list(routine = "client_long_to_ragged", args = list(list(v = 1:2, c = c("x", "y")), "v", "c", FALSE, FALSE),
         message = "need string input to longToRagged\n"),
    list(routine = "client_long_to_ragged", args = list(list(v = "A", c = "x"), "v", "c", TRUE, TRUE),
         message = "longToRagged fills empty lists of visits and identifiers only"),
    list(routine = "client_ragged_to_wide", args = list(list("a", c("b", "c")), 2L, c("A", "B", "C")),
         message = "dimension extent is '2' while length of names is '3'"),
    list(routine = "client_ragged_to_wide", args = list(list(), 1L, "A"),
         message = "dimension extent is '0' while length of names is '1'"),
    list(routine = "client_ragged_to_wide", args = list(list(c("a", "b")), 1L, "A"),
         message = "a visit has more codes than the 1 columns of the wide matrix"),
    list(routine = "client_ragged_to_wide", args = list(list(), -1L, character()),
         message = "the width of the wide matrix must not be negative")
  )
  for (failure in failures) {
    expect_identical(do.call(stage, c(failure$routine, failure$args)), list(error = failure$message))
  }
})
