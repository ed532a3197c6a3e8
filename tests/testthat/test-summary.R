# Random Charlson flags with a cohort's exposure, some rows NA as after a
# left join.
random_flags <- function(n, seed) {
  set.seed(seed)
  categories <- names(charlson_map)
  flags <- as.data.frame(lapply(stats::setNames(runif(length(categories), 0.02, 0.4), categories),
                                function(p) runif(n) < p))
  cbind(data.frame(patient = sample(1e6, n), exposed = sample(c("yes", "no", NA), n, replace = TRUE),
                   stringsAsFactors = FALSE), flags)
}

# A summary's table as a plain data frame.
unclass_frame <- function(x) {
  attributes(x)[c("score", "method", "by")] <- NULL
  class(x) <- "data.frame"
  x
}

# The plain-R table: per group and condition, the count and share of rows.
reference_counts <- function(flags, group, categories) {
  out <- do.call(rbind, lapply(sort(unique(group), na.last = TRUE), function(g) {
    rows <- if (is.na(g)) is.na(group) else group %in% g
    data.frame(group = g, condition = categories,
               count = vapply(categories, function(c) sum(flags[rows, c] %in% TRUE), 0L),
               visits = sum(rows), stringsAsFactors = FALSE)
  }))
  out$percent <- 100 * out$count / out$visits
  rownames(out) <- NULL
  out
}

test_that("the summary counts each condition like plain R, by group and overall", {
  flags <- random_flags(3000, 1)
  categories <- names(charlson_map)
  labels <- unname(attr(charlson_map, "labels"))
  got <- unclass_frame(comorbidity_summary(flags, by = "exposed", method = "charlson"))
  expected <- reference_counts(flags, flags$exposed, categories)
  expect_s3_class(comorbidity_summary(flags), "comorbidity_summary")
  expect_identical(got$exposed, expected$group)
  expect_identical(got[c("condition", "count", "visits")], expected[c("condition", "count", "visits")])
  expect_equal(got$percent, expected$percent)
  expect_identical(got$label, rep(labels, 3))
  overall <- comorbidity_summary(flags, method = "charlson")
  expect_named(overall, c("condition", "label", "count", "visits", "percent"))
  expect_identical(overall$count, unname(vapply(categories, function(c) sum(flags[[c]]), 0L)))
  # The same from a matrix with a vector of groups, and without a method.
  matrix_flags <- as.matrix(flags[categories])
  by_vector <- comorbidity_summary(matrix_flags, by = flags$exposed)
  expect_identical(by_vector$group, got$exposed)
  expect_identical(unclass_frame(by_vector)[c("condition", "label", "count", "visits", "percent")],
                   got[c("condition", "label", "count", "visits", "percent")])
  expect_identical(unclass_frame(comorbidity_summary(flags[-2])), unclass_frame(comorbidity_summary(matrix_flags)))
  # Groups keep the type of their column.
  flags$arm <- flags$patient %% 2L == 0L
  expect_identical(comorbidity_summary(flags, by = "arm", method = "charlson")$arm,
                   rep(c(FALSE, TRUE), each = length(categories)))
})

test_that("the score's distribution per group agrees with the score functions", {
  flags <- random_flags(2000, 2)
  got <- attr(comorbidity_summary(flags, by = "exposed", method = "charlson"), "score")
  score <- charlson_score(flags, id = "patient")
  for (g in list("no", "yes", NA)) {
    rows <- if (is.na(g)) is.na(flags$exposed) else flags$exposed %in% g
    s <- score[rows]
    row <- got[if (is.na(g)) is.na(got$exposed) else got$exposed %in% g, ]
    expect_identical(row$visits, sum(rows))
    expect_equal(c(row$mean, row$sd, row$q1, row$median, row$q3),
                 c(mean(s), sd(s), quantile(s, c(0.25, 0.5, 0.75), names = FALSE)))
    bands <- as.vector(table(cut(s, c(-Inf, 0, 2, 4, Inf))))
    expect_identical(unlist(row[c("index_0", "index_1_2", "index_3_4", "index_5_plus")], use.names = FALSE),
                     bands)
    expect_equal(unlist(row[grep("^percent_", names(row))], use.names = FALSE), 100 * bands / sum(rows))
  }
  elixhauser <- comorbid_elixhauser(example_visits(300), as_data_frame = TRUE, quiet = TRUE)
  vw <- attr(comorbidity_summary(elixhauser, method = "elixhauser"), "score")
  expect_named(vw, c("score", "visits", "mean", "sd", "q1", "median", "q3"))
  expect_equal(vw$mean, mean(van_walraven_score(elixhauser)))
})

test_that("visit data with a method give the summary of their flags, by a column of the visits", {
  set.seed(3)
  visits <- example_visits(1500, codes_per_visit = 6, extra = TRUE)
  flags <- comorbid_charlson(visits, code = "code", as_data_frame = TRUE, quiet = TRUE)
  sex <- visits$sex[match(flags$visit_id, visits$visit_id)]
  from_visits <- comorbidity_summary(visits, by = "sex", method = "charlson", code = "code",
                                     quiet = TRUE)
  from_flags <- comorbidity_summary(flags, by = sex, method = "charlson")
  expect_identical(from_visits$sex, from_flags$group)
  expect_identical(unclass_frame(from_visits)[-1], unclass_frame(from_flags)[-1])
  expect_identical(attr(from_visits, "score")[-1], attr(from_flags, "score")[-1])
  messages <- testthat::capture_messages(
    comorbidity_summary(visits, by = "sex", method = "charlson", code = "code"))
  expect_identical(messages[1], paste('Using id = "visit_id" (guessed from the data; give `id` to',
                                      'choose, or quiet = TRUE)\n'))
  # A grouping column that changes within a visit is refused.
  expect_error(comorbidity_summary(visits, by = "poa", method = "charlson", code = "code", quiet = TRUE),
               "`x$poa` (`by`) must hold one value per visit", fixed = TRUE)
})

test_that("NA flags count as absent with a message, and bad inputs stop by name", {
  flags <- random_flags(50, 4)
  flags[c(3, 9), names(charlson_map)] <- NA
  expect_message(got <- comorbidity_summary(flags, method = "charlson"), "^2 rows of `x` hold NA flags")
  expect_identical(got$count, reference_counts(flags, rep(1, 50), names(charlson_map))$count)
  matrix_flags <- as.matrix(random_flags(5, 5)[names(charlson_map)])
  expect_messages(list(
    list(quote(comorbidity_summary(flags, method = "frailty")),
         "`method` must be one of 'charlson', 'elixhauser', not 'frailty'"),
    list(quote(comorbidity_summary(matrix_flags, by = 1:2)),
         "`by` must name a column of `x` or hold one value per row of flags (5), not an integer of length 2"),
    list(quote(comorbidity_summary(flags, by = "arm")),
         "`by` must name a column of `x` or hold one value per row of flags (one per visit), not 'arm'"),
    list(quote(comorbidity_summary(data.frame(id = 1, code = "4280"))),
         "`x` has no logical column of flags; give flags as TRUE/FALSE, or visit data with `method`"),
    list(quote(comorbidity_summary(flags, method = "charlson", code = "dx")),
         "`code` must not be given when `x` holds comorbidity flags"),
    list(quote(comorbidity_summary("4280")), "`x` must be comorbidity flags or visit data, not a character")
  ))
})

test_that("print() shows the table by group and plot() draws it", {
  flags <- random_flags(400, 6)
  summary <- comorbidity_summary(flags, by = "exposed", method = "charlson")
  printed <- capture.output(print(summary))
  expect_true(any(grepl("Congestive heart failure", printed, fixed = TRUE)))
  expect_true(any(grepl(sprintf("no (n = %d)", sum(flags$exposed %in% "no")), printed, fixed = TRUE)))
  chf <- summary[summary$exposed %in% "yes" & summary$condition == "chf", ]
  expect_true(any(grepl(sprintf("%d (%.1f%%)", chf$count, chf$percent), printed, fixed = TRUE)))
  expect_true(any(grepl("Charlson index", printed, fixed = TRUE)))
  # A part of the table is a plain data frame, which prints as one.
  expect_identical(class(summary[1:3, c("condition", "count")]), "data.frame")
  expect_identical(class(head(summary)), "data.frame")
  expect_output(print(head(summary)), "condition")
  png <- tempfile(fileext = ".png")
  grDevices::png(png, width = 800, height = 600)
  expect_identical(plot(summary), summary)
  grDevices::dev.off()
  expect_gt(file.size(png), 1000)
})
