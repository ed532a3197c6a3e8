# Charlson and van Walraven scores.

# A comorbidity matrix of the map's categories, one row per element of
# `visits` (a named list of the categories flagged in each visit).
flag_matrix <- function(visits, map) {
  categories <- names(dxcode:::shipped_map(map))
  flags <- t(vapply(visits, function(hit) categories %in% hit,
                    logical(length(categories))))
  dimnames(flags) <- list(names(visits), categories)
  flags
}

weights_of <- function(scheme) {
  rows <- comorbidity_weights[comorbidity_weights$weights == scheme, ]
  setNames(rows$weight, rows$category)
}

test_that("the weights give the published extreme scores", {
  charlson_all <- flag_matrix(list(all = names(charlson_map)), "charlson")
  expect_identical(charlson_score(charlson_all), c(all = 29L))
  expect_identical(charlson_score(charlson_all, weights = "quan2011"), c(all = 24L))

  walraven <- weights_of("vanwalraven2009")
  expect_identical(c(sum(walraven[walraven < 0]), sum(walraven[walraven > 0])),
                   c(-19L, 89L))
  extremes <- flag_matrix(list(all = names(elixhauser_map),
                               negative = names(walraven)[walraven < 0],
                               positive = names(walraven)[walraven > 0]),
                          "elixhauser")
  # Solid tumour does not count next to metastatic cancer: 89 - 4.
  expect_identical(van_walraven_score(extremes),
                   c(all = 85L - 19L, negative = -19L, positive = 85L))
})

test_that("of each pair only the more severe category counts", {
  cases <- list(
    list("charlson1987", c("mld", "msld"), 3L),
    list("charlson1987", "mld", 1L),
    list("charlson1987", c("diab", "diabwc"), 2L),
    list("charlson1987", c("canc", "metacanc"), 6L),
    list("charlson1987", "canc", 2L),
    list("quan2011", c("mld", "msld"), 4L),
    list("quan2011", c("canc", "metacanc", "aids"), 10L),
    list("vanwalraven2009", c("solidtum", "metacanc"), 12L),
    list("vanwalraven2009", "solidtum", 4L),
    list("vanwalraven2009", c("solidtum", "chf"), 11L)
  )
  for (case in cases) {
    scheme <- case[[1]]
    score <- if (scheme == "vanwalraven2009")
      van_walraven_score(flag_matrix(list(v = case[[2]]), "elixhauser"))
    else charlson_score(flag_matrix(list(v = case[[2]]), "charlson"), weights = scheme)
    expect_identical(score, c(v = case[[3]]), info = paste(scheme, case[[2]]))
  }
})

# Hand-made visits with their scores worked out from the published weights.
hand_made <- data.frame(
  visit_id = c("v1", "v1", "v1", "v1", "v2", "v2", "v2", "v2", "v3", "v3", "v4"),
  code = c("41011", "4280", "25040", "25000",   # mi, chf, diabwc over diab
           "1970", "1749", "5712", "5723",      # metacanc over canc, msld over mld
           "042", "7100",                       # aids, rheumd
           "V700")                              # nothing
)
hand_made_scores <- list(
  charlson1987 = c(v1 = 4L, v2 = 9L, v3 = 7L, v4 = 0L),
  quan2011 = c(v1 = 3L, v2 = 10L, v3 = 5L, v4 = 0L),
  vanwalraven2009 = c(v1 = 7L, v2 = 23L, v3 = 0L, v4 = 0L)
)

test_that("hand-made visits get their known scores from every kind of input", {
  charlson_flags <- comorbid_charlson(hand_made, quiet = TRUE, as_data_frame = FALSE)
  elixhauser_flags <- comorbid_elixhauser(hand_made, quiet = TRUE, as_data_frame = FALSE)
  charlson_frame <- comorbid_charlson(hand_made, as_data_frame = TRUE, quiet = TRUE)
  numbers <- function(flags, to) { flags[] <- to(flags); flags }
  inputs <- list(
    list(hand_made, hand_made),
    list(charlson_flags, elixhauser_flags),
    list(comorbid_charlson(hand_made, labels = TRUE, quiet = TRUE, as_data_frame = FALSE),
         comorbid_elixhauser(hand_made, labels = TRUE, quiet = TRUE, as_data_frame = FALSE)),
    list(charlson_frame,
         comorbid_elixhauser(hand_made, as_data_frame = TRUE, labels = TRUE, quiet = TRUE)),
    # Flags as 0/1 integers or numbers, in a matrix or a data frame.
    list(numbers(charlson_flags, as.integer), numbers(elixhauser_flags, as.double)),
    list(cbind(charlson_frame[1], lapply(charlson_frame[-1], as.integer)),
         as.data.frame(elixhauser_flags + 0))
  )
  for (input in inputs) {
    for (scheme in c("charlson1987", "quan2011"))
      expect_identical(unname(charlson_score(input[[1]], weights = scheme, quiet = TRUE)),
                       unname(hand_made_scores[[scheme]]), info = scheme)
    expect_identical(unname(van_walraven_score(input[[2]], quiet = TRUE)),
                     unname(hand_made_scores$vanwalraven2009))
  }
  decimal <- transform(hand_made, code = short_to_decimal(code))
  expect_identical(charlson_score(decimal, short_code = FALSE, quiet = TRUE),
                   hand_made_scores$charlson1987)
  expect_identical(van_walraven_score(decimal, quiet = TRUE), hand_made_scores$vanwalraven2009)
})

test_that("scores come as a data frame with the visit identifier first", {
  visits <- data.frame(admission = c(5L, 5L, 2L), dx = c("4280", "1970", "042"))
  cases <- list(
    list(charlson_score(visits, id = "admission", code = "dx", as_data_frame = TRUE, quiet = TRUE),
         data.frame(admission = c(5L, 2L), cci = c(7L, 6L))),
    list(van_walraven_score(visits, id = "admission", code = "dx", as_data_frame = TRUE, quiet = TRUE),
         data.frame(admission = c(5L, 2L), van_walraven = c(19L, 0L))),
    list(charlson_score(comorbid_charlson(hand_made, quiet = TRUE, as_data_frame = FALSE), as_data_frame = TRUE),
         data.frame(visit_id = paste0("v", 1:4),
                    cci = unname(hand_made_scores$charlson1987))),
    list(charlson_score(transform(hand_made, visit_id = factor(visit_id)),
                        as_data_frame = TRUE, quiet = TRUE),
         data.frame(visit_id = factor(paste0("v", 1:4)),
                    cci = unname(hand_made_scores$charlson1987))),
    list(charlson_score(cbind(comorbid_charlson(hand_made, as_data_frame = TRUE, quiet = TRUE),
                              other = 1)[c(2:18, 1, 19)], as_data_frame = TRUE),
         data.frame(visit_id = paste0("v", 1:4),
                    cci = unname(hand_made_scores$charlson1987))),
    list(charlson_score(hand_made[0, ], code = "code", quiet = TRUE),
         structure(integer(), names = character())),
    list(van_walraven_score(hand_made[0, ], code = "code", as_data_frame = TRUE, quiet = TRUE),
         data.frame(visit_id = character(), van_walraven = integer()))
  )
  for (case in cases) expect_identical(case[[1]], case[[2]])
})

test_that("NA flags of a data frame count as absent, said once with the number of rows", {
  flags <- comorbid_charlson(hand_made, code = "code", as_data_frame = TRUE, quiet = TRUE)
  # A cohort joined to the flags: visits without codes get NA flags.
  cohort <- data.frame(visit_id = c("none", flags$visit_id, "nothing"), age = 50)
  joined <- merge(cohort, flags, by = "visit_id", all.x = TRUE, sort = FALSE)
  expect_true(anyNA(joined$chf))
  expected <- charlson_score(flags, as_data_frame = TRUE)
  for (as_numbers in c(FALSE, TRUE)) {
    x <- joined
    if (as_numbers) x[names(charlson_map)] <- lapply(x[names(charlson_map)], as.integer)
    messages <- testthat::capture_messages(score <- charlson_score(x, as_data_frame = TRUE))
    expect_identical(messages, paste("2 rows of `x` hold NA flags (as after a left join, for",
                                     "visits without codes); NA counts as absent\n"))
    known <- score[match(flags$visit_id, score$visit_id), ]
    rownames(known) <- NULL
    expect_identical(known, expected)
    expect_identical(score$cci[score$visit_id %in% c("none", "nothing")], c(0L, 0L))
    expect_silent(charlson_score(x, quiet = TRUE))
  }
  expect_message(van_walraven_score(merge(cohort[1:2, ], comorbid_elixhauser(hand_made,
                   code = "code", as_data_frame = TRUE, quiet = TRUE), all.x = TRUE)),
                 "^1 row of `x` holds NA flags")
})

test_that("scores refuse inputs they cannot read", {
  elixhauser_flags <- flag_matrix(list(a = "chf", b = "obes"), "elixhauser")
  charlson_flags <- flag_matrix(list(a = "chf", b = "mi"), "charlson")
  unknown <- charlson_flags
  unknown["b", "chf"] <- NA
  columns <- paste("`x` must be visit data or a comorbidity matrix with the",
                   "%s columns (%s)")
  expect_messages(list(
    list(quote(charlson_score(elixhauser_flags)),
         sprintf(columns, "Charlson", paste(names(charlson_map), collapse = ", "))),
    list(quote(van_walraven_score(charlson_flags)),
         sprintf(columns, "Elixhauser", paste(names(elixhauser_map), collapse = ", "))),
    list(quote(charlson_score(charlson_flags * 2L)),
         "`x` must hold flags as TRUE/FALSE or 0/1, not 2 (column 'mi')"),
    list(quote(charlson_score(unknown)), "`x` must hold flags as TRUE/FALSE or 0/1, not NA (column 'chf')"),
    list(quote(van_walraven_score(elixhauser_flags, aggregate = FALSE)),
         "`aggregate` must not be given when `x` holds comorbidity flags"),
    list(quote(van_walraven_score(elixhauser_flags, code = "dx")),
         "`code` must not be given when `x` holds comorbidity flags"),
    list(quote(charlson_score(charlson_flags, as_data_frame = NA)),
         "`as_data_frame` must be TRUE or FALSE, not a logical NA"),
    list(quote(charlson_score(as.data.frame(charlson_flags)[-2])),
         "`x` holds Charlson flags but lacks the category 'chf'; give every category of the map a column"),
    list(quote(van_walraven_score(
      comorbid_elixhauser(hand_made, labels = TRUE, as_data_frame = TRUE, quiet = TRUE)[-(2:3)])),
      "`x` holds Elixhauser flags but lacks the categories 'Congestive heart failure', 'Cardiac arrhythmias';")
  ))
  # Visit data with a column named like one category is still visit data.
  expect_identical(charlson_score(transform(hand_made, chf = "yes"), code = "code", quiet = TRUE),
                   hand_made_scores$charlson1987)
  expect_error(charlson_score(charlson_flags, weights = "quan2005"),
               "`weights` must be one of 'charlson1987', 'quan2011', not 'quan2005'", fixed = TRUE)
  expect_error(charlson_score(charlson_flags, weights = 2011),
               "`weights` must be one of 'charlson1987', 'quan2011', not a numeric", fixed = TRUE)
})

test_that("scores of random flags agree with a plain sum over each visit's conditions", {
  # Dense flags, so that pairs sharing a condition (nsitu below solidtum,
  # itself below metacanc) meet in one visit.
  reference <- function(flags, row) {
    kept <- lapply(seq_len(nrow(flags)), function(i) {
      set <- colnames(flags)[flags[i, ]]
      setdiff(set, names(row$hierarchy)[row$hierarchy %in% set])
    })
    out <- list(num_cmrb = lengths(kept))
    for (score in names(row$scores)) {
      weights <- dxcode:::method_weights(row, score)
      total <- vapply(kept, function(set) sum(weights[intersect(set, names(weights))]),
                      weights[[1L]])
      out[[score]] <- if (is.null(row$score_scale)) total else total / row$score_scale
    }
    out
  }
  set.seed(31)
  for (name in c("charlson", "charlson_cdmf2019", "elixhauser", "elixhauser_ahrq2025",
                 "elixhauser_quan2005", "hfrs")) {
    row <- dxcode:::method(name)
    categories <- dxcode:::map_categories(name)
    visits <- 300L
    flags <- matrix(runif(visits * length(categories)) < 0.3, visits, length(categories),
                    dimnames = list(NULL, categories))
    got <- comorbidity_score(cbind(data.frame(visit = seq_len(visits)), as.data.frame(flags)),
                             name, quiet = TRUE, scores = c("num_cmrb", names(row$scores)))
    expect_identical(as.list(got)[-1L], reference(flags, row), info = name)
  }
})

test_that("each family's default score has one name on every method, the others by name", {
  # The default score columns of every method with scores, as the issue of
  # one name per score states them.
  ahrq <- "mortality readmission"
  defaults <- c(charlson = "cci", charlson_beyrer2021 = "cci", charlson_cdmf2019 = "cci",
                charlson_deyo1992 = "cci", charlson_ludvigsson2021 = "cci",
                charlson_mimicivcode = "cci", charlson_quan2005 = "cci", charlson_quan2011 = "cci",
                charlson_sundararajan2004 = "cci", elixhauser = "van_walraven",
                elixhauser_quan2005 = "van_walraven", elixhauser_elixhauser1998 = "van_walraven",
                elixhauser_ahrq_web = ahrq, elixhauser_ahrq2022 = ahrq, elixhauser_ahrq2023 = ahrq,
                elixhauser_ahrq2024 = ahrq, elixhauser_ahrq2025 = ahrq, elixhauser_ahrq2026 = ahrq,
                elixhauser_ahrq_icd10 = ahrq, elixhauser_ahrq = ahrq, hfrs = "hfrs")
  scored <- Filter(function(name) length(dxcode:::method(name)$scores) > 0L,
                   dxcode:::method_names())
  expect_setequal(names(defaults), scored)
  set.seed(36)
  visits <- list(`9` = example_visits(300, icd = 9), `10` = example_visits(300, icd = 10))
  for (name in names(defaults)) {
    # The method of releases reads the release of one year.
    year <- if (name == "elixhauser_ahrq") 2025
    release <- if (is.null(year)) name else "elixhauser_ahrq2025"
    icd <- dxcode:::method_classifications(dxcode:::method(release))[1L]
    x <- visits[[as.character(icd)]]
    columns <- strsplit(defaults[[name]], " ")[[1L]]
    flags <- suppressWarnings(comorbid(x, name, icd = icd, year = year, scores = TRUE,
                                       quiet = TRUE))
    expect_identical(names(flags)[-(1:(length(dxcode:::map_categories(release)) + 1L))],
                     c("num_cmrb", columns), label = name)
    score <- suppressWarnings(comorbidity_score(x, name, icd = icd, year = year, quiet = TRUE))
    expect_identical(as.list(score), as.list(flags)[c("visit_id", "num_cmrb", columns)],
                     label = name)
  }
  # Today's other names, given when asked for: "charlson"'s cci is its
  # charlson1987.
  x <- visits[["9"]]
  named <- comorbidity_score(x, "charlson", scores = c("quan2011", "charlson1987", "cci"),
                             icd = 9, quiet = TRUE)
  expect_named(named, c("visit_id", "quan2011", "charlson1987", "cci"))
  expect_identical(named$cci, named$charlson1987)
  expect_identical(named$quan2011, unname(charlson_score(x, "quan2011", icd = 9, quiet = TRUE)))
  expect_identical(named$cci, unname(charlson_score(x, icd = 9, quiet = TRUE)))
  expect_named(charlson_score(x, "quan2011", icd = 9, quiet = TRUE, as_data_frame = TRUE),
               c("visit_id", "cci"))
  quan <- comorbid(x, "elixhauser_quan2005", icd = 9, scores = c("mortality", "readmission"),
                   quiet = TRUE)
  expect_identical(tail(names(quan), 2L), c("mortality", "readmission"))
  # The default scores over time, the others by name there too.
  cohort <- data.frame(visit_id = unique(x$visit_id)[1:5], when = as.Date("2024-01-01"))
  dated <- transform(x, date = as.Date("2023-12-01"))
  for (scores in list(NULL, c("quan2011", "num_cmrb"))) {
    got <- comorbid_baseline(dated, cohort, "charlson", id = "visit_id", date = "date",
                             index_date = "when", code = "code", icd = 9, quiet = TRUE,
                             scores = scores)
    expect_identical(tail(names(got), length(scores %||% 1L)), scores %||% "cci")
  }
})
