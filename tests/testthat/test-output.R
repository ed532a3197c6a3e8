# The form of the flags and scores: by default a data frame of the input's
# kind whose first columns are the identifiers as the user holds them; a
# logical matrix on request.

output_map <- list(chf = "428", diabetes = "250", renal = c("582", "585"))

# Visits of `n` rows with ids of the kind `id_kind`, several rows per visit in
# any order, and codes that flag the map's categories or nothing.
output_visits <- function(n, id_kind, seed) {
  set.seed(seed)
  raw <- sample(c(3L, 17L, 5L, 1000003L, 42L, 8L, NA), n, replace = TRUE)
  ids <- switch(id_kind,
    integer = raw,
    double = raw + 0.5,
    character = paste0("v", raw),
    factor = factor(paste0("v", raw), levels = paste0("v", c(8L, 42L, 5L, 3L, 17L, 1000003L))),
    integer64 = bit64::as.integer64(raw) * 10000000L)
  codes <- sample(c("4280", "25000", "5859", "5820", "V700", "0010", NA), n, replace = TRUE)
  data.frame(admission = ids, dx = codes, stringsAsFactors = FALSE)
}

as_kind <- function(x, kind) switch(kind,
  data.frame = x,
  tibble = tibble::as_tibble(x),
  data.table = data.table::as.data.table(x),
  list = as.list(x))

expected_class <- function(kind) switch(kind,
  data.frame = "data.frame",
  tibble = c("tbl_df", "tbl", "data.frame"),
  data.table = c("data.table", "data.frame"),
  list = "data.frame")

test_that("flags come as a data frame of the input's kind, ids as the user holds them", {
  cases <- expand.grid(kind = c("data.frame", "tibble", "data.table", "list"),
                       id_kind = c("integer", "double", "character", "factor", "integer64"),
                       stringsAsFactors = FALSE)
  for (i in seq_len(nrow(cases))) {
    kind <- cases$kind[i]
    id_kind <- cases$id_kind[i]
    if (kind %in% c("tibble", "data.table")) skip_if_not_installed(kind)
    if (id_kind == "integer64") skip_if_not_installed("bit64")
    visits <- output_visits(200, id_kind, seed = i)
    label <- paste(kind, id_kind)
    x <- as_kind(visits, kind)
    got <- comorbid(x, output_map, id = "admission", code = "dx", icd = 9, quiet = TRUE)
    matrix_form <- comorbid(x, output_map, id = "admission", code = "dx", icd = 9, quiet = TRUE,
                            as_data_frame = FALSE)
    expect_identical(class(got), expected_class(kind), label = label)
    expect_identical(names(got), c("admission", names(output_map)), label = label)
    # The ids of the visits in order of first appearance, of the user's type.
    first <- !duplicated(if (id_kind == "integer64") as.character(visits$admission) else visits$admission)
    expect_identical(got$admission, visits$admission[first], label = label)
    expect_identical(unname(as.matrix(as.data.frame(got)[names(output_map)])),
                     unname(matrix_form), label = label)
    expect_identical(got, comorbid(x, output_map, id = "admission", code = "dx", icd = 9,
                                   quiet = TRUE, as_data_frame = TRUE), label = label)
    # Row numbers, not the identifiers as texts.
    expect_identical(.row_names_info(got, 1L), -nrow(got), label = label)
  }
})

test_that("a data.table result takes `:=` at once, and a tibble prints as one", {
  skip_if_not_installed("data.table")
  skip_if_not_installed("tibble")
  visits <- output_visits(50, "integer", seed = 1)
  flags <- comorbid(data.table::as.data.table(visits), output_map, id = "admission", code = "dx",
                    icd = 9, quiet = TRUE, as_data_frame = TRUE)
  # Over-allocated, as setDT() leaves a data.table, so that columns are added in place.
  expect_gt(data.table::truelength(flags), length(flags))
  # `:=` as a user's code runs it, in an environment that knows data.table.
  user <- new.env(parent = globalenv())
  user$flags <- flags
  expect_silent(evalq(flags[, any_flag := chf | diabetes | renal], user))
  expect_identical(user$flags$any_flag, flags$chf | flags$diabetes | flags$renal)
  expect_silent(data.table::set(flags, j = "n", value = 1L))
  expect_identical(data.table::key(flags), NULL)
  user$keyed <- comorbid(data.table::as.data.table(visits, key = "dx"), output_map,
                         id = "admission", code = "dx", icd = 9, quiet = TRUE, as_data_frame = TRUE)
  expect_null(data.table::key(user$keyed))
  expect_silent(evalq(keyed[, n := .N], user))
  skip_if_not_installed("dplyr")
  grouped <- dplyr::group_by(tibble::as_tibble(visits), dx)
  tib <- comorbid(grouped, output_map, id = "admission", code = "dx", icd = 9, quiet = TRUE,
                  as_data_frame = TRUE)
  expect_identical(class(tib), c("tbl_df", "tbl", "data.frame"))
  expect_match(format(tib)[1L], "A tibble: ", fixed = TRUE)
})

test_that("composite ids keep both columns; the wrappers and the PCCC columns follow the default", {
  skip_if_not_installed("tibble")
  visits <- tibble::tibble(subject = c(7L, 7L, 8L, 7L), hadm = c("a", "b", "a", "a"),
                           code = c("4280", "25000", "1970", "5723"))
  flags <- comorbid_charlson(visits, id = c("subject", "hadm"), quiet = TRUE)
  expect_s3_class(flags, "tbl_df")
  expect_identical(flags$subject, c(7L, 7L, 8L))
  expect_identical(flags$hadm, c("a", "b", "a"))
  expect_identical(names(flags)[-(1:2)], names(charlson_map))
  labelled <- comorbid_elixhauser(visits, id = c("subject", "hadm"), labels = TRUE, quiet = TRUE)
  expect_identical(names(labelled)[1:3], c("subject", "hadm", "Congestive heart failure"))
  matrix_form <- comorbid_charlson(visits, id = c("subject", "hadm"), quiet = TRUE,
                                   as_data_frame = FALSE)
  expect_identical(rownames(matrix_form), c("7/a", "7/b", "8/a"))
  pccc <- data.frame(id = c(1L, 1L, 2L), code = c("Z96.41", "J84.111", "Z96.41"))
  framed <- comorbid(pccc, "pccc_v3.1", id = "id", code = "code", icd = 10, quiet = TRUE)
  expect_true(all(c("id", "num_cmrb", "cmrb_flag") %in% names(framed)))
  expect_identical(framed$num_cmrb, c(2L, 0L))
  expect_false("num_cmrb" %in% colnames(comorbid(pccc, "pccc_v3.1", id = "id", code = "code",
                                                  icd = 10, quiet = TRUE, as_data_frame = FALSE)))
})

test_that("scores from a data frame of flags keep the id's name, type and the input's kind", {
  skip_if_not_installed("tibble")
  skip_if_not_installed("data.table")
  visits <- data.frame(HADM_ID = c(10L, 10L, 11L, 12L), code = c("4280", "1970", "25040", "V700"))
  kinds <- list(data.frame = identity, tibble = tibble::as_tibble,
                data.table = data.table::as.data.table)
  for (kind in names(kinds)) {
    flags <- comorbid_charlson(kinds[[kind]](visits), quiet = TRUE)
    scores <- list(charlson_score(flags, as_data_frame = TRUE),
                   comorbidity_score(flags, "charlson"),
                   van_walraven_score(comorbid_elixhauser(kinds[[kind]](visits), quiet = TRUE),
                                      as_data_frame = TRUE))
    for (score in scores) {
      expect_identical(class(score), expected_class(kind), label = kind)
      expect_identical(score$HADM_ID, c(10L, 11L, 12L), label = kind)
    }
    expect_identical(scores[[1L]]$cci, c(7L, 2L, 0L), label = kind)
    # The vector form is named by the ids, aligned with the flags.
    expect_identical(charlson_score(flags), c(`10` = 7L, `11` = 2L, `12` = 0L), label = kind)
  }
  composite <- data.frame(subject = c(1L, 1L, 2L), hadm = c(5, 6, 5), code = c("4280", "1970", "V700"))
  expect_identical(names(charlson_score(composite, id = c("subject", "hadm"), quiet = TRUE)),
                   c("1/5", "1/6", "2/5"))
  expect_identical(names(hfrs_score(transform(composite, code = c("F05.0", "W19", "I10")),
                                    id = c("subject", "hadm"), quiet = TRUE)),
                   c("1/5", "1/6", "2/5"))
})

test_that("scores = TRUE adds the method's scores after the flags, as comorbidity_score() gives them", {
  cases <- expand.grid(method = c("charlson", "elixhauser", "charlson_quan2011",
                                  "elixhauser_ahrq2025", "hfrs"),
                       hierarchy = c(FALSE, TRUE), stringsAsFactors = FALSE)
  for (i in seq_len(nrow(cases))) {
    method <- cases$method[i]
    set.seed(i)
    icd <- if (method %in% c("hfrs", "elixhauser_ahrq2025")) 10L else 9L
    visits <- if (method %in% c("charlson", "elixhauser", "hfrs"))
      example_visits(n_visits = 300, icd = icd)
      else random_method_visits(method, icd, n = 2000L, visits = 300L)
    id <- names(visits)[1L]
    code <- names(visits)[2L]
    label <- paste(method, cases$hierarchy[i])
    got <- comorbid(visits, method, id = id, code = code, icd = icd, hierarchy = cases$hierarchy[i],
                    scores = TRUE, quiet = TRUE, as_data_frame = TRUE)
    flags <- comorbid(visits, method, id = id, code = code, icd = icd,
                      hierarchy = cases$hierarchy[i], quiet = TRUE, as_data_frame = TRUE)
    scores <- comorbidity_score(visits, method, id = id, code = code, icd = icd, quiet = TRUE)
    expect_identical(got, cbind(flags, scores[-1L]), label = label)
    # Named scores come in the order asked for.
    chosen <- rev(names(scores)[-1L])
    expect_identical(comorbid(visits, method, id = id, code = code, icd = icd, scores = chosen,
                              quiet = TRUE, as_data_frame = TRUE)[chosen],
                     scores[chosen], label = label)
  }
  visits <- data.frame(visit_id = c("a", "a", "b"), code = c("4280", "1970", "V700"))
  expect_identical(comorbid_charlson(visits, scores = "quan2011", labels = TRUE, quiet = TRUE,
                                     as_data_frame = TRUE)[c(1L, 3L, 19L)],
                   data.frame(visit_id = c("a", "b"), `Congestive heart failure` = c(TRUE, FALSE),
                              quan2011 = c(8L, 0L), check.names = FALSE))
})

test_that("scores = TRUE stops where there is no score or nowhere to put one", {
  visits <- data.frame(visit_id = c("a", "a", "b"), code = c("4280", "1970", "V700"),
                       fy = c(2024, 2024, 2025))
  expect_messages(list(
    list(quote(comorbid(visits, "charlson", scores = TRUE, as_data_frame = FALSE, quiet = TRUE)),
         "`scores` needs the data frame output, not `as_data_frame = FALSE`: a logical matrix cannot hold scores (comorbidity_score() gives them apart)"),
    list(quote(comorbid(visits, list(chf = "428"), scores = TRUE, quiet = TRUE, as_data_frame = TRUE)),
         "`scores` needs a shipped method; a map of one's own has no weights to score by"),
    list(quote(comorbid(visits, "pccc_v3.1", scores = TRUE, quiet = TRUE, as_data_frame = TRUE)),
         "`scores`: the method \"pccc_v3.1\" has no scores (see ?comorbidity_methods for those that do)"),
    list(quote(comorbid_charlson(visits, scores = c("quan2011", "mortality"), quiet = TRUE, as_data_frame = TRUE)),
         "`scores` names no score of \"charlson\": 'mortality'; its scores are 'num_cmrb', 'cci', 'charlson1987', 'quan2011'"),
    list(quote(comorbid(visits, "charlson", scores = NA, quiet = TRUE, as_data_frame = TRUE)),
         "`scores` must be TRUE, FALSE or the names of scores, not a logical NA"),
    list(quote(comorbid(visits, "elixhauser_ahrq", year = "fy", scores = TRUE, quiet = TRUE,
                        as_data_frame = TRUE)),
         "`scores` with `year` as a column of `x`: call comorbidity_score(year = \"fy\")"),
    list(quote(comorbid(visits, "charlson", as_data_frame = NA, quiet = TRUE)),
         "`as_data_frame` must be TRUE or FALSE, not a logical NA")))
})

test_that("claims -> flags -> left join to a cohort -> score, with no glue", {
  skip_if_not_installed("dplyr")
  claims <- data.frame(HADM_ID = c(10L, 10L, 11L, 12L, 12L),
                       ICD9_CODE = c("4280", "1970", "25040", "V700", "4280"))
  cohort <- data.frame(HADM_ID = c(13L, 12L, 11L, 10L), exposed = c(TRUE, FALSE, TRUE, FALSE))
  expected <- c(0L, 1L, 2L, 7L)
  kinds <- list(data.frame = identity)
  if (requireNamespace("tibble", quietly = TRUE)) kinds$tibble <- tibble::as_tibble
  if (requireNamespace("data.table", quietly = TRUE)) kinds$data.table <- data.table::as.data.table
  for (kind in names(kinds)) {
    as_kind <- kinds[[kind]]
    joined <- as_kind(cohort) |>
      dplyr::left_join(comorbid_charlson(as_kind(claims), scores = c("num_cmrb", "charlson1987"),
                                         quiet = TRUE, as_data_frame = TRUE), by = "HADM_ID")
    expect_identical(joined$HADM_ID, cohort$HADM_ID, label = kind)
    # Members without claims hold NA flags, and NA scores from the join itself.
    expect_identical(joined$charlson1987, c(NA, 1L, 2L, 7L), label = kind)
    expect_message(scored <- charlson_score(joined, as_data_frame = TRUE),
                   "1 row of `x` holds NA flags", fixed = TRUE)
    expect_identical(class(scored), class(as_kind(cohort)), label = kind)
    expect_identical(scored$HADM_ID, cohort$HADM_ID, label = kind)
    expect_identical(scored$cci, expected, label = kind)
    with_score <- dplyr::mutate(joined, charlson = charlson_score(joined, quiet = TRUE))
    expect_identical(unname(with_score$charlson), expected, label = kind)
  }
})

test_that("flags over time come as the kind of the cohort or of the encounters", {
  skip_if_not_installed("tibble")
  skip_if_not_installed("data.table")
  claims <- data.frame(patient_id = c(1L, 1L, 2L), date = as.Date(c("2023-05-02", "2024-01-31", "2023-12-01")),
                       code = c("4280", "25040", "5715"))
  cohort <- data.frame(patient_id = c(1L, 2L, 3L), start = as.Date("2024-02-01"))
  for (kind in c("data.frame", "tibble", "data.table")) {
    baseline <- comorbid_baseline(claims, as_kind(cohort, kind), "charlson", date = "date",
                                  index_date = "start", code = "code", quiet = TRUE,
                                  scores = "charlson1987")
    expect_identical(class(baseline), expected_class(kind), label = kind)
    expect_identical(baseline$patient_id, cohort$patient_id, label = kind)
    expect_identical(baseline$charlson1987, c(3L, 1L, 0L), label = kind)
    history <- comorbid_history(as_kind(claims, kind), "charlson", order = "date", code = "code",
                                quiet = TRUE)
    expect_identical(class(history), expected_class(kind), label = kind)
    expect_identical(history$chf, c(TRUE, TRUE, FALSE), label = kind)
  }
})

test_that("the long shape holds the wide flags melted, for each input kind and on SQLite", {
  set.seed(39)
  visits <- example_visits(300, icd = 10)
  visits$visit_id <- match(visits$visit_id, unique(visits$visit_id)) * 7L
  melted <- function(wide, columns, names, ids) {
    rows <- lapply(seq_len(nrow(wide)), function(i)
      if (any(set <- unlist(wide[i, columns]))) list(i = rep(i, sum(set)), condition = names[set]))
    rows <- Filter(Negate(is.null), rows)
    i <- unlist(lapply(rows, `[[`, "i"))
    c(lapply(as.list(wide)[ids], `[`, i), list(condition = unlist(lapply(rows, `[[`, "condition"))))
  }
  own <- list(chf = "I50", diabetes = c("E10-E14"), cancer = "C00-C97")
  kinds <- c("data.frame", if (requireNamespace("tibble", quietly = TRUE)) "tibble",
             if (requireNamespace("data.table", quietly = TRUE)) "data.table", "list")
  for (map in list("charlson", "elixhauser_ahrq2025", "pccc_v3.1", own)) {
    name <- if (is.character(map)) map else "own"
    pccc <- identical(map, "pccc_v3.1")
    for (kind in kinds) {
      x <- as_kind(visits, kind)
      wide <- suppressWarnings(comorbid(x, map, code = "code", icd = 10, quiet = TRUE))
      long <- suppressWarnings(comorbid(x, map, code = "code", icd = 10, quiet = TRUE,
                                        shape = "long"))
      names <- if (pccc) sort(unique(pccc_conditions$condition))
               else dxcode:::map_categories(if (is.character(map)) map else own)
      columns <- if (pccc) paste0(names, "_dxpr_or_tech") else names
      expect_identical(class(long), expected_class(kind), label = paste(name, kind))
      expect_identical(as.list(long), melted(wide, columns, names, "visit_id"),
                       label = paste(name, kind))
    }
    # A composite identifier keeps each of its columns.
    visits$part <- visits$visit_id %% 2L
    long <- suppressWarnings(comorbid(visits, map, id = c("visit_id", "part"), code = "code",
                                      icd = 10, quiet = TRUE, shape = "long"))
    expect_named(long, c("visit_id", "part", "condition"))
    visits$part <- NULL
    # On SQLite: the same rows, in no particular order.
    skip_if_not_installed("RSQLite")
    skip_if_not_installed("dbplyr")
    con <- local_db("sqlite")
    DBI::dbWriteTable(con, "visits", visits)
    got <- as.data.frame(dplyr::collect(suppressWarnings(comorbid(
      dplyr::tbl(con, "visits"), map, id = "visit_id", code = "code", icd = 10, quiet = TRUE,
      shape = "long"))))
    memory <- suppressWarnings(comorbid(visits, map, code = "code", icd = 10, quiet = TRUE,
                                        shape = "long"))
    got <- got[order(got$visit_id, match(got$condition, names)), ]
    rownames(got) <- NULL
    expect_identical(got, memory, label = paste(name, "on SQLite"))
    drop_dxcode_tables(con)
  }
  expect_messages(list(
    list(quote(comorbid(visits, "charlson", shape = "tall", quiet = TRUE)),
         "`shape` must be one of 'wide', 'long', not 'tall'"),
    list(quote(comorbid(visits, "charlson", shape = "long", as_data_frame = FALSE, quiet = TRUE)),
         "`shape = \"long\"` is a data frame, not `as_data_frame = FALSE`'s logical matrix"),
    list(quote(comorbid(visits, "charlson", shape = "long", scores = TRUE, quiet = TRUE)),
         "`scores` cannot be given with `shape = \"long\"`")))
})

# The matrix form by plain R from the data frame form `frame`, whose first
# column is the identifier: its logical columns, the ids' texts as row names.
matrix_by_hand <- function(frame) {
  flags <- Filter(is.logical, as.list(frame)[-1L])
  matrix(unlist(flags, use.names = FALSE), ncol = length(flags),
         dimnames = list(as.character(frame[[1L]]), names(flags)))
}

test_that("the matrix form of every method holds the data frame's flags, named as its rows and columns", {
  set.seed(35)
  listed <- unique(data.frame(method = as.character(comorbidity_codes$method), icd = comorbidity_codes$icd))
  # Methods without a list in comorbidity_codes: random billable codes.
  billable <- list(`9` = dxcodeHierarchy$dxcode[dxcodeHierarchy$billable],
                   `10` = icd10cm_codes$code[!is.na(icd10cm_codes$billable_first_year)])
  others <- data.frame(method = c("hfrs", "pccc_v3.1", "charlson", "elixhauser"),
                       icd = c(10L, 10L, 9L, 10L))
  cases <- rbind(listed, others)
  for (i in seq_len(nrow(cases))) {
    method <- cases$method[i]
    icd <- cases$icd[i]
    visits <- if (method %in% listed$method) random_method_visits(method, icd, n = 2000L, visits = 300L)
              else data.frame(id = sort(sample.int(300L, 2000L, replace = TRUE)),
                              code = sample(billable[[as.character(icd)]], 2000L, replace = TRUE))
    visits$poa <- sample(c("Y", "N", "U", "W", NA), nrow(visits), replace = TRUE)
    variants <- list(list())
    if (length(dxcode:::method(method)$hierarchy)) variants <- c(variants, list(list(hierarchy = FALSE)))
    if (startsWith(method, "elixhauser_ahrq2")) variants <- c(variants, list(list(poa = "poa")))
    if (startsWith(method, "pccc")) variants <- c(variants, list(list(subconditions = TRUE)))
    for (args in variants) {
      call <- function(as_data_frame) do.call(comorbid, c(list(visits, method, id = "id", code = "code",
                                                              icd = icd, quiet = TRUE,
                                                              as_data_frame = as_data_frame), args))
      frame <- call(TRUE)
      label <- paste(method, icd, paste(names(args), collapse = " "))
      expect_identical(call(FALSE), matrix_by_hand(frame), label = label)
      # The matrix cleared in place leaves nothing behind for the next call.
      expect_identical(call(TRUE), frame, label = label)
    }
  }
})

test_that("the matrix helpers check their input before touching a cell", {
  flags <- matrix(TRUE, 3L, 2L)
  expect_error(dxcode:::clear_cells(flags, c(1, 7)), "`cells` must hold indices of the matrix's 6 cells",
               fixed = TRUE)
  expect_error(dxcode:::clear_cells(flags, c(2L, NA)), "`cells` must hold indices", fixed = TRUE)
  expect_true(all(flags))
  expect_identical(dxcode:::clear_cells(matrix(TRUE, 3L, 2L), c(2L, 6L)),
                   matrix(c(TRUE, FALSE, TRUE, TRUE, TRUE, FALSE), 3L))
  expect_error(dxcode:::columns_as_matrix(list(a = TRUE, b = c(TRUE, FALSE))),
               "element 2 is not", fixed = TRUE)
  # Counts are no flags; a long matrix is copied in blocks on several threads.
  long <- list(a = rep(c(TRUE, FALSE, NA), 200000L), n = 1:600000, b = rep(c(NA, TRUE), 300000L))
  expect_identical(dxcode:::columns_as_matrix(long, threads = 3L),
                   matrix(c(long$a, long$b), ncol = 2L, dimnames = list(NULL, c("a", "b"))))
  expect_identical(dxcode:::columns_as_matrix(list(a = logical())),
                   matrix(logical(), 0L, 1L, dimnames = list(NULL, "a")))
})
