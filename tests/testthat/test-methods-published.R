# The published Charlson and Elixhauser methods: exact matching of their
# lists, their hierarchies, weights and age score, as worked examples, by a
# slow reference, and against medicalcoder where it is installed.

# One visit per case: its codes, read under `icd`, give the flags named in
# `flagged` after the method's hierarchy, and the scores in `scores`.
published_cases <- function() {
  case <- function(method, icd, codes, flagged, scores = list(), age = NA)
    list(method = method, icd = icd, codes = codes, flagged = flagged, scores = scores, age = age)
  list(
    # Matching: every listed form counts, an extension that no list holds does not.
    case("charlson_quan2005", 9, "428.0", "chf"),
    case("charlson_quan2005", 9, "4280", "chf"),
    case("charlson_quan2005", 9, "428", "chf"),
    case("charlson_quan2005", 9, "42800", character()),
    case("charlson_quan2005", 9, "428.00", character()),
    case("charlson_quan2005", 10, "I50.9", "chf"),
    case("charlson_quan2005", 10, "I509", "chf"),
    case("charlson_quan2005", 10, "I50.90", character()),
    case("charlson_quan2005", 10, "I5090", character()),
    # Trimmed and upper-cased, as every code of the package.
    case("charlson_quan2005", 10, " i50.9", "chf"),
    case("elixhauser_quan2005", 9, "4280", "chf"),
    case("elixhauser_quan2005", 9, "42800", character()),
    # Charlson hierarchies and weights.
    case("charlson_quan2005", 10, c("E10.0", "E10.2"), "diabwc", list(num_cmrb = 1, cci = 2)),
    case("charlson_quan2005", 10, c("B18", "I85.0"), "msld", list(num_cmrb = 1, cci = 3)),
    case("charlson_quan2005", 10, c("C00", "C77"), "metacanc", list(num_cmrb = 1, cci = 6)),
    case("charlson_quan2011", 10, c("E10.0", "E10.2"), "diabwc", list(cci = 1)),
    case("charlson_quan2011", 10, c("B18", "I85.0"), "msld", list(cci = 4)),
    case("charlson_quan2011", 10, c("C00", "C77"), "metacanc", list(cci = 6)),
    # Glasheen 2019: AIDS only beside HIV; AIDS clears HIV and severe clears
    # mild to moderate renal disease (medicalcoder keeps both: 9 and 4).
    case("charlson_cdmf2019", 10, "A15.0", character(), list(num_cmrb = 0, cci = 0)),
    case("charlson_cdmf2019", 10, "B20", "hiv", list(num_cmrb = 1, cci = 3)),
    case("charlson_cdmf2019", 10, c("B20", "A15.0"), "aidsoi", list(num_cmrb = 1, cci = 6)),
    case("charlson_cdmf2019", 10, c("N03", "N19"), "rendsev", list(num_cmrb = 1, cci = 3)),
    case("charlson_ludvigsson2021", 10, c("J43", "J41"), c("cpd", "ocpd"), list(cci = 2)),
    case("charlson_sundararajan2004", 10, "C77", "metacanc", list(cci = 3)),
    # Quan-era Elixhauser: one hypertension, arrhythmia counted.
    case("elixhauser_quan2005", 10, c("E10.9", "E10.2"), "diabc",
         list(mortality = -3, readmission = 9)),
    case("elixhauser_quan2005", 10, c("C00", "C77"), "metacanc",
         list(mortality = 14, readmission = 21)),
    case("elixhauser_quan2005", 10, "I10", "hypunc", list(num_cmrb = 1)),
    case("elixhauser_quan2005", 10, c("I10", "I11.9"), "hypc",
         list(num_cmrb = 1, mortality = -1, readmission = -1)),
    case("elixhauser_quan2005", 10, c("C81", "C77"), c("lymph", "metacanc"),
         list(mortality = 20, readmission = 37)),
    case("elixhauser_quan2005", 10, "I47", "carit", list(num_cmrb = 1, mortality = 0)),
    case("elixhauser_elixhauser1998", 9, "4262", "carit", list(num_cmrb = 1)),
    # AHRQ: its hierarchy, combination codes and cerebrovascular routes.
    case("elixhauser_ahrq2025", 10, c("D00.1", "C01"), "solidtum"),
    case("elixhauser_ahrq2025", 10, c("N19", "N18.4"), "rfsev",
         list(mortality = 7, readmission = 8)),
    case("elixhauser_ahrq2025", 10, c("C81.00", "C77.0"), c("lymph", "metacanc")),
    case("elixhauser_ahrq2026", 10, "I11.0", c("chf", "hypc"),
         list(num_cmrb = 2, mortality = 15, readmission = 7)),
    case("elixhauser_ahrq2026", 10, "I13.2", c("chf", "hypc", "rfsev"),
         list(num_cmrb = 3, mortality = 22, readmission = 15)),
    case("elixhauser_ahrq2026", 10, "I12.0", c("hypc", "rfsev")),
    case("elixhauser_ahrq2026", 10, "K70.10", c("alcohol", "mld")),
    case("elixhauser_ahrq2026", 10, "F11.150", c("drug", "psycho"), list(mortality = -16)),
    case("elixhauser_ahrq2026", 10, "M32.11", c("valv", "rheumd")),
    case("elixhauser_ahrq2026", 10, "G93.45", c("ond", "seizure")),
    case("elixhauser_ahrq2026", 10, "K76.82", c("mld", "ond")),
    case("elixhauser_ahrq2026", 10, "I27.840", c("mld", "pcd")),
    case("elixhauser_ahrq2025", 10, "I27.840", character()),
    case("elixhauser_ahrq2026", 10, "G45.0", "cevd"),
    case("elixhauser_ahrq2026", 10, "I69.910", "cevd"),
    case("elixhauser_ahrq2026", 10, "I69.331", c("cevd", "para"),
         list(num_cmrb = 2, mortality = 9)),
    case("elixhauser_ahrq2026", 10, c("G45.0", "I69.910"), "cevd",
         list(num_cmrb = 1, mortality = 5)),
    case("elixhauser_ahrq2022", 10, c("I50.1", "I11.0"), c("chf", "hypc"),
         list(mortality = 16, readmission = 7)),
    case("elixhauser_ahrq2025", 10, c("I50.1", "I11.0"), c("chf", "hypc"),
         list(mortality = 15, readmission = 7)),
    # The age score, bands closed on the left (medicalcoder: 50 -> 0, 60 -> 1, 80 -> 3).
    case("charlson_quan2005", 10, "Z00.0", character(),
         list(num_cmrb = 0, cci = 0, age_score = 3, cci_age = 3), age = 75),
    case("charlson_quan2005", 10, "I21.0", "mi", list(cci = 1, age_score = 1, cci_age = 2), age = 59),
    case("charlson_quan2005", 10, "Z00.0", character(), list(age_score = 0), age = 49.9),
    case("charlson_quan2005", 10, "Z00.0", character(), list(age_score = 1), age = 50),
    case("charlson_quan2005", 10, "Z00.0", character(), list(age_score = 1), age = 50.01),
    case("charlson_quan2005", 10, "Z00.0", character(), list(age_score = 2), age = 60),
    case("charlson_quan2005", 10, "Z00.0", character(), list(age_score = 3), age = 70),
    case("charlson_quan2005", 10, "Z00.0", character(), list(age_score = 4), age = 80),
    case("charlson_quan2005", 10, "Z00.0", character(), list(age_score = 4), age = 80.01),
    case("charlson_quan2005", 10, "Z00.0", character(), list(age_score = 0), age = -1),
    case("charlson_quan2005", 10, "I21.0", "mi",
         list(cci = 1, age_score = NA_integer_, cci_age = NA_integer_), age = NA_real_)
  )
}

test_that("the worked examples of the published methods give their flags and scores", {
  for (case in published_cases()) {
    visits <- data.frame(visit_id = "v", code = case$codes, age = case$age)
    label <- paste(case$method, paste(case$codes, collapse = " "), case$age)
    flags <- comorbid(visits, case$method, code = "code", icd = case$icd, hierarchy = TRUE,
                      quiet = TRUE, as_data_frame = FALSE)
    expect_identical(colnames(flags)[flags[1, ]], colnames(flags)[colnames(flags) %in% case$flagged],
                     label = label)
    expect_setequal(colnames(flags)[flags[1, ]], case$flagged)
    if (!length(case$scores)) next
    age <- if (!identical(case$age, NA)) "age"
    scores <- comorbidity_score(visits, case$method, age = age, code = "code", icd = case$icd,
                                quiet = TRUE,
                                scores = c("num_cmrb", names(dxcode:::method(case$method)$scores)))
    for (score in names(case$scores))
      expect_identical(scores[[score]], as.integer(case$scores[[score]]),
                       label = paste(label, score))
  }
})

test_that("AHRQ's releases clear the milder flag by default, the other methods keep both", {
  cases <- list(
    list("elixhauser_ahrq2025", c("D00.1", "C01"), NULL, c("solidtum")),
    list("elixhauser_ahrq2025", c("D00.1", "C01"), FALSE, c("nsitu", "solidtum")),
    list("elixhauser_ahrq_icd10", c("N19", "N18.4"), NULL, c("rfsev")),
    list("elixhauser_quan2005", c("E10.9", "E10.2"), NULL, c("diabunc", "diabc")),
    list("elixhauser_quan2005", c("E10.9", "E10.2"), TRUE, c("diabc")),
    list("charlson_quan2011", c("B18", "I85.0"), NULL, c("mld", "msld")),
    list("charlson_cdmf2019", c("B20", "A15.0"), NULL, c("hiv", "aidsoi")),
    list("charlson_cdmf2019", c("B20", "A15.0"), TRUE, c("aidsoi")),
    list("charlson", c("B18", "I85.0"), NULL, c("mld", "msld")),
    list("elixhauser", c("E10.9", "E10.2"), NULL, c("diabunc", "diabc"))
  )
  for (case in cases) {
    visits <- data.frame(visit_id = "v", code = case[[2]])
    flags <- comorbid(visits, case[[1]], icd = 10, hierarchy = case[[3]], quiet = TRUE, as_data_frame = FALSE)
    expect_setequal(colnames(flags)[flags[1, ]], case[[4]])
  }
  # The wrappers take the same default.
  visits <- data.frame(visit_id = "v", code = c("B18", "I85.0"))
  expect_identical(comorbid_charlson(visits, icd = 10, quiet = TRUE, as_data_frame = FALSE),
                   comorbid(visits, "charlson", icd = 10, hierarchy = FALSE, quiet = TRUE, as_data_frame = FALSE))
})

test_that("a published list matches codes exactly, as a slow reference says, on random codes", {
  set.seed(24)
  for (method in c("charlson_quan2005", "elixhauser_quan2005", "elixhauser_ahrq2024",
                   "charlson_deyo1992")) {
    for (icd in names(dxcode:::method(method)$maps)) {
      map <- dxcode:::shipped_map(method, as.integer(icd))
      listed <- unique(unlist(map))
      # Listed codes, the same with one more character, and their prefixes.
      codes <- sample(listed, 400, replace = TRUE)
      codes <- c(codes, paste0(codes[1:100], "0"), paste0(codes[101:200], "X"),
                 substr(codes[201:300], 1, 3), "", NA)
      short <- dxcode:::icd_short_form(codes, as.integer(icd))
      expected <- vapply(map, function(list) !is.na(short) & short %in% list,
                         logical(length(codes)))
      visits <- data.frame(visit_id = seq_along(codes), code = codes)
      # The codes with a letter added are no ICD-9-CM codes: a warning counts them.
      flags <- suppressWarnings(comorbid(visits, method, icd = as.integer(icd), hierarchy = FALSE,
                                         quiet = TRUE, as_data_frame = FALSE))
      expect_identical(unname(flags), unname(expected), label = paste(method, icd))
    }
  }
})

test_that("every published method has its conditions in each classification and weights for them", {
  weights <- comorbidity_method_weights
  for (name in dxcode:::published_methods()$name) {
    row <- dxcode:::method(name)
    maps <- lapply(names(row$maps), function(icd) dxcode:::shipped_map(name, as.integer(icd)))
    for (map in maps) expect_identical(names(map), names(maps[[1]]), label = name)
    for (score in row$scores) {
      conditions <- weights$condition[weights$method == name & weights$score == score]
      expect_true(all(conditions %in% names(maps[[1]])), label = paste(name, score))
    }
    expect_true(all(unlist(row$hierarchy) %in% names(maps[[1]])), label = name)
    expect_true(all(names(row$hierarchy) %in% names(maps[[1]])), label = name)
  }
})

test_that("the method names keep their meaning, with and without a suffix", {
  expect_identical(dxcode:::shipped_map("charlson", 9L), charlson_map)
  expect_identical(dxcode:::shipped_map("elixhauser_icd10", 10L), elixhauser_icd10_map)
  expect_identical(dxcode:::map_method_name("elixhauser_ahrq_icd10"), "elixhauser_ahrq_icd10")
  expect_identical(dxcode:::map_method_name("elixhauser_ahrq2025_icd10"), "elixhauser_ahrq2025")
  expect_identical(dxcode:::map_method_name("charlson_quan2005_icd9"), "charlson_quan2005")
  expect_identical(dxcode:::shipped_map("charlson_quan2005_icd9", 9L),
                   dxcode:::shipped_map("charlson_quan2005", 9L))
  visits <- data.frame(visit_id = 1:2, code = c("I50.9", "C77"))
  expect_identical(comorbid(visits, "elixhauser_ahrq_icd10", quiet = TRUE, as_data_frame = FALSE),
                   comorbid(visits, "elixhauser_ahrq_icd10_icd10", quiet = TRUE, as_data_frame = FALSE))
  expect_error(comorbid(data.frame(visit_id = 1, code = "4280"), "elixhauser_ahrq2025", icd = 9, as_data_frame = FALSE),
               'the method "elixhauser_ahrq2025" (Elixhauser (AHRQ refined, FY2025)) reads ICD-10 codes only, not ICD-9-CM codes',
               fixed = TRUE)
  expect_error(comorbid(visits, "charlson_deyo1992_icd10", as_data_frame = FALSE),
               '`map` names no shipped method: "charlson_deyo1992_icd10"; the closest names are "charlson_deyo1992_icd9"',
               fixed = TRUE)
})

test_that("the age of a visit is the largest of its rows', with a warning when they differ", {
  visits <- data.frame(id = c(1, 1, 2, 2), code = c("I21.0", "E10.0", "I50.9", "I10"),
                       age = c(45, 72, 66, 66))
  expect_warning(
    scores <- comorbidity_score(visits, "charlson_quan2005", age = "age", icd = 10, quiet = TRUE),
    "1 visit of `x$id` holds more than one age in `x$age`", fixed = TRUE)
  expect_identical(scores$id, c(1, 2))
  expect_identical(scores$age_score, c(3L, 2L))
  expect_identical(scores$cci_age, c(5L, 3L))
  expect_messages(list(
    list(quote(comorbidity_score(visits, "elixhauser_ahrq2025", age = "age", icd = 10)),
         '`age` is read by the Charlson methods only, not by "elixhauser_ahrq2025"'),
    list(quote(comorbidity_score(transform(visits, age = as.character(age)), "charlson_quan2005",
                                 age = "age", icd = 10, quiet = TRUE)),
         "`x$age` (`age`) must hold ages in years as numbers"),
    list(quote(comorbidity_score(visits, "charlson_quan2005", age = "years", icd = 10)),
         "`age` must name a column of `x`; 'years' not found"),
    list(quote(comorbidity_score(visits, "quan2005")),
         "`method` must be the name of a shipped method"),
    list(quote(comorbidity_score(visits, "charlson_icd9")),
         "`method` must be the name of a shipped method")
  ))
})

test_that("the old scores and comorbidity_score() agree", {
  claims <- make_claims()
  quiet <- suppressWarnings
  both <- quiet(comorbidity_score(claims, "charlson", quiet = TRUE,
                                  scores = c("charlson1987", "quan2011")))
  expect_identical(unname(both$charlson1987), unname(quiet(charlson_score(claims, quiet = TRUE))))
  expect_identical(unname(both$quan2011),
                   unname(quiet(charlson_score(claims, "quan2011", quiet = TRUE))))
  vw <- quiet(comorbidity_score(claims, "elixhauser", quiet = TRUE))
  expect_identical(unname(vw$van_walraven), unname(quiet(van_walraven_score(claims, quiet = TRUE))))
  flags <- quiet(comorbid(claims, "elixhauser", hierarchy = TRUE, quiet = TRUE, as_data_frame = FALSE))
  expect_identical(vw$num_cmrb, unname(as.integer(rowSums(flags))))
})

test_that("the crosswalk names every source condition of the codes once per family", {
  walk <- comorbidity_crosswalk()
  sources <- unique(paste(sub("_.*$", "", comorbidity_codes$method), comorbidity_codes$source))
  expect_true(all(sources %in% paste(walk$family, walk$source)))
  real <- walk[!walk$helper, ]
  expect_false(anyDuplicated(paste(real$family, real$source)) > 0)
  # Where a condition is one of today's maps, it keeps today's name.
  expect_identical(real$condition[real$family == "charlson" & real$source == "mst"], "metacanc")
  expect_identical(real$condition[real$family == "elixhauser" & real$source == "HF"], "chf")
  expect_identical(sort(walk$condition[walk$source == "HFHTN_CX"]), c("chf", "hypc"))
  expect_match(walk$methods[walk$source == "ocpd"], "^charlson_ludvigsson2021$")
})

# ---- Agreement with medicalcoder --------------------------------------------

# medicalcoder's age points: bands closed on the right.
right_closed_age_points <- function(age) {
  points <- findInterval(age, c(50, 60, 70, 80), left.open = TRUE)
  points[is.na(age)] <- NA
  as.integer(points)
}

test_that("every published method agrees with medicalcoder on random claims, up to the listed decisions", {
  skip_if_not_installed("medicalcoder")
  set.seed(2024)
  for (method in dxcode:::published_methods()$name) {
    for (icd in as.integer(names(dxcode:::method(method)$maps))) {
      label <- paste(method, icd)
      visits <- random_method_visits(method, icd)
      charlson <- startsWith(method, "charlson")
      theirs <- as.data.frame(suppressWarnings(medicalcoder::comorbidities(
        visits, icd.codes = "code", id.vars = "id", icdv = icd, dx = 1L, method = method,
        poa = 1L, primarydx = 0L, age.var = if (charlson) "age")))
      ours <- comorbid(visits, method, id = "id", code = "code", icd = icd, hierarchy = TRUE,
                       as_data_frame = TRUE, quiet = TRUE)
      # The Quan-era Elixhauser methods give van Walraven's score by default;
      # AHRQ's indices by name.
      scores <- comorbidity_score(visits, method, age = if (charlson) "age", id = "id",
                                  code = "code", icd = icd, quiet = TRUE,
                                  scores = if (charlson) TRUE else c("num_cmrb", "mortality", "readmission"))
      at <- match(ours$id, theirs$id)
      expect_false(anyNA(at), label = label)
      theirs <- theirs[at, ]
      # Every condition column of theirs is one of ours; helper columns and
      # combined hypertension show as the conditions they stand for.
      walk <- comorbidity_crosswalk(sub("_.*$", "", method))
      summary <- c("id", "num_cmrb", "cmrb_flag", "cci", "age_score", "mortality_index",
                   "readmission_index", "HTN_C", walk$source[walk$helper])
      columns <- setdiff(names(theirs), summary)
      expect_setequal(walk$condition[match(columns, walk$source)], names(ours)[-1])
      expected <- medicalcoder_flags(theirs, method, names(ours)[-1])
      for (condition in names(ours)[-1])
        expect_identical(ours[[condition]], expected$flags[[condition]],
                         label = paste(label, condition))
      # Arrhythmia counts among the conditions here.
      arrhythmia <- if (is.null(theirs$CARDIAC_ARRHYTHMIAS)) 0L else theirs$CARDIAC_ARRHYTHMIAS
      expect_identical(scores$num_cmrb,
                       as.integer(theirs$num_cmrb - expected$cleared + arrhythmia),
                       label = paste(label, "num_cmrb"))
      if (charlson) {
        # AIDS's weight replaces HIV's (3), severe renal disease the milder one's (1).
        hiv <- if (method == "charlson_cdmf2019")
          3L * (theirs$hiv == 1L & theirs$aids == 1L) + 1L * (theirs$rndm == 1L & theirs$rnds == 1L)
          else 0L
        age_part <- ifelse(is.na(theirs$age_score), 0L, theirs$age_score)
        expect_identical(scores$cci, as.integer(theirs$cci - age_part - hiv), label = paste(label, "cci"))
        ages <- visits$age[match(ours$id, visits$id)]
        expect_identical(theirs$age_score, right_closed_age_points(ages))
        expect_identical(scores$age_score, dxcode:::age_points(ages))
        expect_identical(scores$cci_age, scores$cci + scores$age_score)
      } else {
        expect_identical(scores$mortality, as.integer(theirs$mortality_index),
                         label = paste(label, "mortality"))
        expect_identical(scores$readmission, as.integer(theirs$readmission_index),
                         label = paste(label, "readmission"))
      }
    }
  }
})

test_that("a database table gets the in-memory flags and scores of the published methods", {
  skip_without_driver("RSQLite")
  engines <- c("sqlite", if (db_packages_installed("duckdb")) "duckdb")
  set.seed(7)
  cases <- list(list("charlson_quan2011", 9L), list("elixhauser_ahrq2025", 10L),
                list("elixhauser_quan2005", 10L), list("charlson_beyrer2021", 10L))
  for (engine in engines) {
    con <- local_db(engine)
    for (case in cases) {
      data <- random_method_visits(case[[1]], case[[2]], n = 1500L, visits = 200L)[c("id", "code")]
      data$code[sample(nrow(data), 50)] <- NA
      # A milder condition under two severe ones (AHRQ's in situ cancer).
      data <- rbind(data, data.frame(id = -1, code = c("D00.1", "C01", "C77.0")),
                    data.frame(id = -2, code = c("D00.1", "C01")))
      for (hierarchy in list(NULL, FALSE, TRUE)) {
        label <- paste(engine, case[[1]], format(hierarchy %||% "NULL"))
        expect_equal(collected_flags(comorbid(db_table(con, data), case[[1]], id = "id",
                                              code = "code", icd = case[[2]],
                                              hierarchy = hierarchy, quiet = TRUE, as_data_frame = FALSE), "id"),
                     memory_flags(data, case[[1]], id = "id", code = "code", icd = case[[2]],
                                  hierarchy = hierarchy),
                     label = label)
      }
      in_db <- as.data.frame(dplyr::collect(comorbidity_score(db_table(con, data), case[[1]],
                                                              id = "id", code = "code",
                                                              icd = case[[2]], quiet = TRUE)))
      in_db <- in_db[order(in_db$id, method = "radix"), ]
      in_memory <- comorbidity_score(data, case[[1]], id = "id", code = "code", icd = case[[2]],
                                     quiet = TRUE)
      in_memory <- in_memory[order(in_memory$id, method = "radix"), ]
      for (score in names(in_memory)[-1])
        expect_equal(as.integer(in_db[[score]]), in_memory[[score]],
                     label = paste(engine, case[[1]], score))
    }
  }
})

test_that("elixhauser_ahrq reads each visit under the release of its fiscal year", {
  set.seed(11)
  visits <- random_method_visits("elixhauser_ahrq_icd10", 10L, n = 3000L, visits = 400L)
  fiscal <- sample(2022:2026, 400, replace = TRUE)
  visits$fy <- fiscal[visits$id]
  # The last day of FY2022 and the first of FY2023, and so on.
  edge <- as.Date(c("2022-09-30", "2022-10-01", "2023-10-01", "2024-09-30", "2025-10-01"))
  visits$discharged <- as.Date(sprintf("%d-03-15", visits$fy))
  visits$discharged[visits$id <= 5] <- edge[visits$id[visits$id <= 5]]
  visits$fy[visits$id <= 5] <- c(2022L, 2023L, 2024L, 2024L, 2026L)[visits$id[visits$id <= 5]]
  by_release <- function(scores) {
    out <- do.call(rbind, lapply(split(visits, visits$fy), function(part) {
      method <- sprintf("elixhauser_ahrq%d", part$fy[1])
      if (scores) comorbidity_score(part, method, id = "id", code = "code", icd = 10L, quiet = TRUE)
      else comorbid(part, method, id = "id", code = "code", icd = 10L, as_data_frame = TRUE,
                    quiet = TRUE)
    }))
    out <- out[order(out$id), ]
    rownames(out) <- NULL
    out
  }
  sorted <- function(out) {
    out <- out[order(out$id), ]
    rownames(out) <- NULL
    out
  }
  for (year in c("fy", "discharged")) {
    expect_identical(sorted(comorbid(visits, "elixhauser_ahrq", id = "id", code = "code",
                                     icd = 10L, year = year, as_data_frame = TRUE, quiet = TRUE)),
                     by_release(FALSE), label = year)
    expect_identical(sorted(comorbidity_score(visits, "elixhauser_ahrq", id = "id", code = "code",
                                              icd = 10L, year = year, quiet = TRUE)),
                     by_release(TRUE), label = year)
  }
  one <- visits[visits$fy == 2024, ]
  expect_identical(comorbid(one, "elixhauser_ahrq", year = 2024, icd = 10L, quiet = TRUE, as_data_frame = FALSE),
                   comorbid(one, "elixhauser_ahrq2024", icd = 10L, quiet = TRUE, as_data_frame = FALSE))
  expect_identical(comorbid(one, "elixhauser_ahrq", year = as.Date("2023-10-01"), icd = 10L,
                            quiet = TRUE, as_data_frame = FALSE),
                   comorbid(one, "elixhauser_ahrq2024", icd = 10L, quiet = TRUE, as_data_frame = FALSE))
})

test_that("a visit of several fiscal years takes its first row's; years without a release stop", {
  visits <- data.frame(id = c(1, 1, 2), code = c("I27.840", "I27.840", "I50.9"),
                       fy = c(2026, 2025, 2025))
  expect_warning(flags <- comorbid(visits, "elixhauser_ahrq", year = "fy", quiet = TRUE, as_data_frame = FALSE),
                 "1 visit of `x$id` holds rows of more than one fiscal year in `x$fy`", fixed = TRUE)
  expect_identical(unname(flags[, "mld"]), c(TRUE, FALSE))
  # C81.0A is listed from FY2025 on: on the second row of a visit that opens
  # in FY2024 it flags nothing, in one that opens in FY2025 it flags.
  lymphoma <- function(fy) {
    spanning <- data.frame(id = 1, code = c("Z00.00", "C81.0A"), fy = fy)
    suppressWarnings(comorbid(spanning, "elixhauser_ahrq", year = "fy", quiet = TRUE,
                              as_data_frame = FALSE))[1, "lymph"]
  }
  expect_false(lymphoma(c(2024, 2025)))
  expect_true(lymphoma(c(2025, 2024)))
  expect_messages(list(
    list(quote(comorbid(visits, "elixhauser_ahrq", quiet = TRUE, as_data_frame = FALSE)),
         'the method "elixhauser_ahrq" needs `year`'),
    list(quote(comorbid(visits, "elixhauser_ahrq", year = 2021, quiet = TRUE, as_data_frame = FALSE)),
         "`year` must hold fiscal years from 2022 to 2026, the releases shipped, not 2021"),
    list(quote(comorbid(transform(visits, fy = c(2026, 2027, NA)), "elixhauser_ahrq", year = "fy",
                        quiet = TRUE, as_data_frame = FALSE)),
         "`x$fy` (`year`) must hold fiscal years from 2022 to 2026, the releases shipped, not 2027 (and 1 more rows)"),
    list(quote(comorbid(visits, "elixhauser_ahrq", year = as.Date("2021-09-30"), quiet = TRUE, as_data_frame = FALSE)),
         "not 2021-09-30 (fiscal year 2021)"),
    list(quote(comorbid(visits, "charlson", year = 2024, quiet = TRUE, as_data_frame = FALSE)),
         '`year` picks the release of a method by fiscal year ("elixhauser_ahrq"), not of "charlson"'),
    list(quote(comorbid(visits, "elixhauser_ahrq", year = "fiscal", quiet = TRUE, as_data_frame = FALSE)),
         "`year` must name a column of `x`; 'fiscal' not found"),
    list(quote(comorbid(visits, "elixhauser_ahrq", year = "fy", icd = "fy", quiet = TRUE, as_data_frame = FALSE)),
         "`year` as a column of `x` cannot be combined with a column of classifications")
  ))
})

test_that("HCUP's calendar YEAR with the quarter DQTR: October to December belong to the next fiscal year", {
  # C81.0A is listed from FY2025 on.
  visits <- data.frame(KEY = 1:4, DX1 = "C81.0A", YEAR = c(2024, 2024, 2025, 2023),
                       DQTR = c(4, 3, 1, 4))
  flags <- comorbid(visits, "elixhauser_ahrq", id = "KEY", code = "DX1", icd = 10,
                    year = c("YEAR", "DQTR"), quiet = TRUE)
  expect_identical(flags$lymph, c(TRUE, FALSE, TRUE, FALSE))
  visits$fy <- c(2025, 2024, 2025, 2024)
  expect_identical(flags, comorbid(visits, "elixhauser_ahrq", id = "KEY", code = "DX1", icd = 10,
                                   year = "fy", quiet = TRUE))
  expect_identical(comorbidity_score(visits, "elixhauser_ahrq", id = "KEY", code = "DX1", icd = 10,
                                     year = c("YEAR", "DQTR"), quiet = TRUE),
                   comorbidity_score(visits, "elixhauser_ahrq", id = "KEY", code = "DX1", icd = 10,
                                     year = "fy", quiet = TRUE))
  visits$DQTR <- c(4, -9, 5, -9)
  expect_error(comorbid(visits, "elixhauser_ahrq", id = "KEY", code = "DX1", icd = 10,
                        year = c("YEAR", "DQTR"), quiet = TRUE),
               "`x$DQTR` (`year`) must hold the quarters 1 to 4, not -9 (3 rows)", fixed = TRUE)
})

test_that("a column of years: 0 rows give the 0-row result, a column of the wrong length stops", {
  none <- data.frame(id = numeric(), code = character(), fy = numeric())
  expect_identical(comorbid(none, "elixhauser_ahrq", id = "id", code = "code", icd = 10, year = "fy",
                            quiet = TRUE),
                   comorbid(none, "elixhauser_ahrq2026", id = "id", code = "code", icd = 10,
                            quiet = TRUE))
  visits <- list(id = 1:2, code = c("I10", "I50.9"), fy = 2024, p = TRUE, d = c(1, 1, 0))
  expect_messages(list(
    list(quote(comorbid(visits, "elixhauser_ahrq", id = "id", code = "code", icd = 10, year = "fy")),
         "`x$fy` (`year`) must hold one value per row: its length is 1, for 2 rows"),
    list(quote(comorbid(replace(visits, "fy", list(rep(2024, 3))), "elixhauser_ahrq", id = "id",
                        code = "code", icd = 10, year = "fy")),
         "`x$fy` (`year`) must hold one value per row: its length is 3, for 2 rows"),
    list(quote(comorbid(visits, "charlson", id = "id", code = "code", icd = 10, primary = "p")),
         "`x$p` (`primary`) must hold one value per row: its length is 1, for 2 rows"),
    list(quote(comorbid(visits, "pccc_v3.1", id = "id", code = "code", icd = 10, dx = "d")),
         "`x$d` (`dx`) must hold one value per row: its length is 3, for 2 rows")
  ))
})

test_that("a misspelt method name suggests the closest names; a difference of case alone is read", {
  x <- data.frame(id = 1, code = "I50.9")
  expect_messages(list(
    list(quote(comorbid(x, "charlson_quan2015")),
         '`map` names no shipped method: "charlson_quan2015"; the closest names are "charlson_quan2005", "charlson_quan2011" (see ?comorbidity_methods)'),
    list(quote(comorbid(x, "elixhauser_ahrq_2025")), 'the closest names are "elixhauser_ahrq2025"'),
    list(quote(comorbid(x, "pccc_3.1")), 'the closest names are "pccc_v3.1"'),
    list(quote(comorbid_history(transform(x, t = 1), "charlson_quan2015", order = "t")),
         '`map` names no shipped method: "charlson_quan2015"')
  ))
  expect_message(flags <- comorbid(x, "Charlson", id = "id", code = "code", icd = 10),
                 'Reading `map = "Charlson"` as "charlson"', fixed = TRUE)
  expect_identical(flags, comorbid(x, "charlson", id = "id", code = "code", icd = 10))
  expect_no_message(comorbid(x, "CHARLSON_QUAN2011", id = "id", code = "code", icd = 10, quiet = TRUE))
})

test_that("each method row carries its rule of present-on-admission indicators", {
  poa <- dxcode:::method_poa(dxcode:::method("elixhauser_ahrq2025"))
  expect_identical(poa$rule, "per_condition")
  expect_setequal(poa$required, c("chf", "valv", "pcd", "para", "ond", "rfmod", "rfsev", "msld",
                                  "mld", "pud", "coag", "wloss", "blane", "dane", "psycho",
                                  "cevd", "neuromovt", "seizure"))
  # I69.331 is exempt for both conditions its route sets; I69.910 for none.
  expect_true("I69331" %in% poa$exempt$cevd)
  expect_true("I69331" %in% poa$exempt$para)
  expect_false("I69910" %in% unlist(poa$exempt))
  expect_identical(lengths(poa$exempt)[c("aids", "hypc")], c(aids = 0L, hypc = 0L))
  for (name in c("charlson", "elixhauser", "charlson_quan2011", "elixhauser_quan2005",
                 "elixhauser_elixhauser1998"))
    expect_identical(dxcode:::method_poa(dxcode:::method(name)), list(rule = "all"), label = name)
  expect_null(dxcode:::method_poa(dxcode:::user_method(list(hf = "428"))))
})
