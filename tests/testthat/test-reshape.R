# Long-to-wide reshaping of visit data.

long_to_wide <- function(visits, codes, aggregate = FALSE) {
  frame <- data.frame(visit = visits, code = codes, stringsAsFactors = FALSE)
  dxcode:::dx_call("dxcode_dxcodeLongToWideCpp", frame, "visit", "code", aggregate)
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

test_that("a named list works like a data frame and extra visit rows are ignored", {
  visit_list <- list(code = c("x", "y"), visit = c("A", "B", "C"))
  expect_identical(dxcode:::dx_call("dxcode_dxcodeLongToWideCpp", visit_list, "visit", "code", TRUE),
                   wide_matrix(c("A", "B"), "x", "y"))
})

test_that("texts are copied as bytes into native strings", {
  accented <- enc2utf8("\u00e9t\u00e9")
  wide <- long_to_wide(accented, accented)
  expect_identical(charToRaw(wide[1, 1]), charToRaw(accented))
  expect_identical(charToRaw(rownames(wide)), charToRaw(accented))
  expect_identical(Encoding(c(wide[1, 1], rownames(wide))), c("unknown", "unknown"))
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
      expect_error(dxcode:::dx_call("dxcode_dxcodeLongToWideCpp", case$frame, case$visit, "code", aggregate),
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
