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
  attributes(x)[c("overall", "score", "overall_score", "method", "by")] <- NULL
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
         "`method` must be one of 'charlson', 'charlson_beyrer2021', "),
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

test_that("a Table 1 of every family: full labels, default scores, PCCC rolled up, overall, std. difference", {
  set.seed(36)
  visits <- example_visits(800, icd = 10, extra = TRUE)
  visits$arm <- ifelse(match(visits$visit_id, unique(visits$visit_id)) %% 3 == 0, "b", "a")
  pccc <- pccc_conditions
  cases <- list(
    list(method = "charlson_quan2011", scores = "cci",
         labels = function(names) unname(attr(dxcode:::shipped_map("charlson_quan2011", 10),
                                              "labels")[names])),
    list(method = "elixhauser_ahrq2025", scores = c("mortality", "readmission"),
         labels = function(names) unname(attr(dxcode:::shipped_map("elixhauser_ahrq2025", 10),
                                              "labels")[names])),
    list(method = "pccc_v3.1", scores = character(),
         labels = function(names) pccc$condition_label[match(names, pccc$condition)]))
  for (case in cases) {
    flags <- suppressWarnings(comorbid(visits, case$method, id = "visit_id", code = "code",
                                       icd = 10, quiet = TRUE))
    arm <- visits$arm[match(flags$visit_id, visits$visit_id)]
    got <- comorbidity_summary(flags, by = arm, method = case$method)
    overall <- attr(got, "overall")
    # PCCC's columns roll up to its 11 conditions, by diagnoses or technology.
    names <- if (startsWith(case$method, "pccc")) sort(unique(pccc$condition))
             else dxcode:::map_categories(case$method)
    columns <- if (startsWith(case$method, "pccc")) paste0(names, "_dxpr_or_tech") else names
    expect_identical(overall$condition, names, label = case$method)
    expect_identical(overall$label, case$labels(names), label = case$method)
    # In full, from the conditions of the family.
    expect_false(anyNA(overall$label))
    expect_true(all(overall$label %in% c(comorbidity_conditions$label, pccc$condition_label)))
    expect_identical(overall$count, vapply(columns, function(k) sum(flags[[k]]), 0L,
                                           USE.NAMES = FALSE))
    # The standardized difference against plain R, group "a" first.
    p <- lapply(c("a", "b"), function(g) colMeans(as.matrix(flags[arm == g, columns])))
    plain <- (p[[1]] - p[[2]]) / sqrt((p[[1]] * (1 - p[[1]]) + p[[2]] * (1 - p[[2]])) / 2)
    plain[p[[1]] == p[[2]]] <- 0
    expect_equal(overall$std_diff, unname(plain), label = case$method)
    # The default scores, their difference too.
    score <- attr(got, "score")
    expect_identical(unique(score$score), if (length(case$scores)) case$scores, label = case$method)
    for (name in case$scores) {
      values <- suppressWarnings(comorbidity_score(visits, case$method, id = "visit_id",
                                                   code = "code", icd = 10, quiet = TRUE))[[name]]
      m <- vapply(c("a", "b"), function(g) mean(values[arm == g]), 0)
      v <- vapply(c("a", "b"), function(g) stats::var(values[arm == g]), 0)
      whole <- attr(got, "overall_score")
      expect_equal(whole$mean[whole$score == name], mean(values))
      expect_equal(whole$std_diff[whole$score == name], unname((m[1] - m[2]) / sqrt(sum(v) / 2)),
                   label = paste(case$method, name))
    }
    # From visit data, the same.
    from_visits <- comorbidity_summary(visits, by = "arm", method = case$method, id = "visit_id",
                                       code = "code", icd = 10, quiet = TRUE)
    expect_identical(attr(from_visits, "overall"), overall, label = case$method)
    # The printed table: the groups' sizes, Overall, the difference, full labels.
    shown <- as.data.frame(got)
    expect_identical(names(shown), c("condition", sprintf("a (n = %d)", sum(arm == "a")),
                                     sprintf("b (n = %d)", sum(arm == "b")),
                                     sprintf("Overall (n = %d)", nrow(flags)), "std. difference"))
    expect_identical(shown$condition[seq_along(names)], case$labels(names))
    expect_identical(nrow(shown), length(names) + 2L * length(case$scores))
    if (requireNamespace("knitr", quietly = TRUE))
      expect_true(any(grepl(case$labels(names)[1L], knitr::kable(shown), fixed = TRUE)))
  }
  # Without two groups there is no difference.
  expect_null(attr(comorbidity_summary(flags, method = "pccc_v3.1"), "overall")$std_diff)
})

test_that("a summary of no visit lists every condition with 0, as one of a visit does", {
  visits <- data.frame(visit_id = "v1", code = "I50.9")
  for (method in c("charlson", "elixhauser_ahrq2025", "pccc_v3.1")) {
    one <- comorbidity_summary(visits, method = method, code = "code", icd = 10, quiet = TRUE)
    none <- comorbidity_summary(visits[0, ], method = method, code = "code", icd = 10,
                                quiet = TRUE)
    expect_identical(none$condition, one$condition, label = method)
    expect_identical(none$count, integer(nrow(one)), label = method)
    expect_identical(none$visits, integer(nrow(one)), label = method)
    expect_identical(one$visits, rep(1L, nrow(one)), label = method)
    expect_output(print(none), "Overall (n = 0)", fixed = TRUE)
  }
})

test_that("the plot shows each group's size and Wilson intervals", {
  flags <- random_flags(300, 7)
  summary <- comorbidity_summary(flags, by = "exposed", method = "charlson")
  seen <- new.env()
  graphics <- asNamespace("graphics")
  suppressMessages({
    trace("legend", bquote(assign("legend", legend, envir = .(seen))), where = graphics,
          print = FALSE)
    trace("arrows", bquote(assign("arrows", list(x0, x1), envir = .(seen))), where = graphics,
          print = FALSE)
  })
  withr::defer(suppressMessages({
    untrace("legend", where = graphics)
    untrace("arrows", where = graphics)
  }))
  png <- tempfile(fileext = ".png")
  grDevices::png(png, width = 800, height = 600)
  plot(summary)
  grDevices::dev.off()
  legend <- seen$legend
  arrows <- seen$arrows
  sizes <- table(factor(flags$exposed, exclude = NULL))
  expect_setequal(legend, sprintf("%s (n = %d)", c("no", "yes", "NA"),
                                  c(sizes[["no"]], sizes[["yes"]], sum(is.na(flags$exposed)))))
  # The intervals hold the share of each bar: Wilson's of a count against plain R.
  wilson <- dxcode:::wilson_interval(10, 50)
  expect_equal(unlist(wilson), 100 * c(lower = 0.1124, upper = 0.3304), tolerance = 1e-3)
  expect_true(all(arrows[[1]] <= arrows[[2]]))
  expect_length(arrows[[1]], 3L * length(charlson_map))
})

test_that("the crosswalk takes a published method's name as well as a family", {
  walk <- comorbidity_crosswalk("charlson_quan2005")
  family <- comorbidity_crosswalk("charlson")
  expect_true(all(walk$family == "charlson"))
  expect_identical(walk, {
    rows <- family[vapply(strsplit(family$methods, " "), function(m) "charlson_quan2005" %in% m, NA), ]
    rownames(rows) <- NULL
    rows
  })
  expect_true(nrow(walk) > 0L && nrow(walk) < nrow(family))
  expect_error(comorbidity_crosswalk("quan2005"),
               "`family` must be one of 'charlson', 'elixhauser' or the name of a published method",
               fixed = TRUE)
})
