# Comorbidities computed inside a database equal those computed in memory, on
# every engine that is installed.


for (engine in names(db_engines)) {
  test_that(sprintf("%s: random visits flag as in memory, ids of any type", engine), {
    con <- local_db(engine)
    set.seed(18)
    own <- list(hf = "428", dm = "2500", kidney = "V42", ext = "E812")
    # More flags than the 31 bits of one integer column, each code in two.
    roots <- unique(unlist(dxcode:::shipped_map("elixhauser", 9L)))[1:71]
    many <- stats::setNames(lapply(1:70, function(k) roots[k:(k + 1L)]), sprintf("c%02d", 1:70))
    cases <- list(
      list(map = "charlson", character_ids = FALSE, hierarchy = FALSE, icd = 9),
      list(map = "charlson", character_ids = TRUE, hierarchy = TRUE, icd = 9),
      list(map = "elixhauser", character_ids = FALSE, hierarchy = TRUE, icd = 9),
      list(map = "elixhauser", character_ids = TRUE, hierarchy = FALSE, icd = 9),
      list(map = "charlson", character_ids = FALSE, hierarchy = TRUE, icd = NULL),
      list(map = own, character_ids = TRUE, hierarchy = FALSE, icd = NULL),
      list(map = many, character_ids = FALSE, hierarchy = FALSE, icd = 9)
    )
    for (case in cases) {
      map <- if (is.list(case$map)) case$map else dxcode:::shipped_map(case$map)
      data <- random_db_visits(3000L, map, case$character_ids)
      visits <- db_table(con, data)
      result <- suppressWarnings(
        comorbid(visits, case$map, id = "id", code = c("dx1", "dx2"), icd = case$icd,
                 hierarchy = case$hierarchy, quiet = TRUE))
      expect_s3_class(result, "tbl_lazy")
      expect_equal(collected_flags(result, "id"),
                   memory_flags(data, case$map, id = "id", code = c("dx1", "dx2"),
                                icd = case$icd, hierarchy = case$hierarchy),
                   label = sprintf("%s %s icd = %s", engine,
                                   if (is.list(case$map)) "own map" else case$map,
                                   format(case$icd %||% "NULL")))
    }
  })

  test_that(sprintf("%s: a call on database tables leaves R's random numbers as they were", engine), {
    con <- local_db(engine)
    data <- data.frame(id = c(1, 1, 2, 3), dx1 = c("4280", "25000", "1749", NA),
                       day = c(0, 10, 20, 30), stringsAsFactors = FALSE)
    visits <- db_table(con, data)
    cohort <- db_table(con, data.frame(id = c(1, 2), index = c(15, 25)), "cohort")
    calls <- list(
      comorbid = function() comorbid(visits, "charlson", id = "id", code = "dx1", icd = 9,
                                     quiet = TRUE),
      baseline = function() comorbid_baseline(visits, cohort, "charlson", id = "id", date = "day",
                                              index_date = "index", window = c(-365, -1), code = "dx1",
                                              icd = 9, quiet = TRUE),
      crosswalk = function() icd_crosswalk(dplyr::select(visits, "dx1"), from = 9, quiet = TRUE))
    for (name in names(calls)) {
      set.seed(7)
      seed <- .Random.seed
      suppressWarnings(calls[[name]]())
      expect_identical(.Random.seed, seed, label = sprintf("%s %s", engine, name))
    }
  })

  test_that(sprintf("%s: codes needing normalisation match, unreadable texts are named", engine), {
    con <- local_db(engine)
    data <- data.frame(id = c(1L, 1L, 2L, 3L, 4L, 5L),
                       code = c(" 428.0 ", "v420", "250.00", "25000 ", "4O28", NA))
    visits <- db_table(con, data)
    map <- list(chf = "428", rend = "V42", diab = "250")
    expect_warning(result <- comorbid(visits, map, id = "id", code = "code", quiet = TRUE),
                   "ICD-9-CM.*4O28")
    expect_equal(collected_flags(result, "id"),
                 data.frame(id = 1:5, chf = c(TRUE, FALSE, FALSE, FALSE, FALSE),
                            rend = c(TRUE, FALSE, FALSE, FALSE, FALSE),
                            diab = c(FALSE, TRUE, TRUE, FALSE, FALSE)))
    # The form of every code can be forced: "250.00" read as short is no code.
    expect_equal(collected_flags(suppressWarnings(
      comorbid(visits, map, id = "id", code = "code", short_code = TRUE, quiet = TRUE)), "id")$diab,
      c(FALSE, FALSE, TRUE, FALSE, FALSE))
  })

  test_that(sprintf("%s: names unsafe in SQL are quoted, not pasted", engine), {
    con <- local_db(engine)
    id <- "pat\"id'; --"
    code <- "dx 'code\"; DROP TABLE visits; --"
    data <- stats::setNames(data.frame(c("a", "a", "b", "c"), c("4280", "25000", "4019", NA)),
                            c(id, code))
    visits <- db_table(con, data)
    map <- stats::setNames(list("428", "250"), c("heart \"failure\"; --", "dia'betes"))
    result <- comorbid(visits, map, id = id, code = code, quiet = TRUE)
    expect_equal(collected_flags(result, id),
                 stats::setNames(data.frame(c("a", "b", "c"), c(TRUE, FALSE, FALSE),
                                            c(TRUE, FALSE, FALSE)), c(id, names(map))))
    expect_true(DBI::dbExistsTable(con, "visits"))
  })
}

for (engine in names(db_engines)) {
  test_that(sprintf("%s: a column of classifications reads each row as in memory", engine), {
    con <- local_db(engine)
    set.seed(22)
    own <- list(mi = c("410.x", "I21-I22"), hf = c("428", "I50.x"), dm = c("250.4", "E11.2"),
                ext = c("E812", "W19"))
    cases <- list(
      list(map = "charlson", version = "integer", hierarchy = TRUE),
      list(map = "elixhauser", version = "double", hierarchy = FALSE),
      list(map = own, version = "character", hierarchy = FALSE)
    )
    for (case in cases) {
      name <- if (is.character(case$map)) case$map else "charlson"
      data <- random_db_versions(2000L, name, get(paste0("as.", case$version)))
      visits <- db_table(con, data)
      result <- suppressWarnings(
        comorbid(visits, case$map, id = "id", code = c("dx1", "dx2"), icd = "version",
                 hierarchy = case$hierarchy, quiet = TRUE))
      expect_equal(collected_flags(result, "id"),
                   memory_flags(data, case$map, id = "id", code = c("dx1", "dx2"), icd = "version",
                                hierarchy = case$hierarchy),
                   label = sprintf("%s %s %s", engine, name, case$version))
    }
    # The scores take the column of classifications too.
    expected <- suppressWarnings(charlson_score(data, id = "id", code = c("dx1", "dx2"),
                                                icd = "version", as_data_frame = TRUE))
    scores <- as.data.frame(dplyr::collect(suppressWarnings(
      charlson_score(visits, id = "id", code = c("dx1", "dx2"), icd = "version"))))
    scores <- scores[order(scores$id, method = "radix"), ]
    rownames(scores) <- NULL
    expect_equal(scores, expected[order(expected$id, method = "radix"), ], ignore_attr = TRUE)
  })

  test_that(sprintf("%s: values of the column of classifications other than 9 or 10 stop", engine), {
    con <- local_db(engine)
    data <- data.frame(id = c(1, 2, 2, 3, 4), dx = c("4280", "I509", "I10", "4019", NA),
                       version = c(9, 10, 10, 9, 9))
    cases <- list(
      list(at = 4L, value = 11, rows = "1 row"),
      list(at = c(2L, 3L, 5L), value = NA, rows = "3 rows"),
      list(at = c(1L, 2L), value = 0, rows = "2 rows")
    )
    for (case in cases) {
      bad <- data
      bad$version[case$at] <- case$value
      visits <- db_table(con, bad)
      shown <- if (is.na(case$value)) "NA" else sprintf("'%s'", case$value)
      expect_error(comorbid(visits, "charlson", id = "id", code = "dx", icd = "version"),
                   sprintf("`x$version` (`icd`) must hold 9 (ICD-9-CM) or 10 (ICD-10) in every row, not %s (%s)",
                           shown, case$rows), fixed = TRUE)
      # The same value stops the call in memory.
      expect_error(comorbid(bad, "charlson", id = "id", code = "dx", icd = "version"),
                   sprintf("must hold 9 (ICD-9-CM) or 10 (ICD-10) in every row, not %s (row %d",
                           shown, case$at[1L]), fixed = TRUE)
    }
    texts <- db_table(con, transform(data, version = c("9", "10", "10", "9", "ICD9")))
    expect_error(comorbid(texts, "charlson", id = "id", code = "dx", icd = "version"),
                 "not 'ICD9' (1 row)", fixed = TRUE)
    visits <- db_table(con, data)
    expect_error(comorbid(visits, "charlson", id = "id", code = "dx", icd = "icd_version"),
                 "`icd` must name a column of `x`; 'icd_version' not found", fixed = TRUE)
    expect_identical(dxcode_tables(con), character())
  })

  test_that(sprintf("%s: calls share one code table by content, and a failed call leaves none", engine), {
    con <- local_db(engine)
    visits <- db_table(con, data.frame(id = c(1, 1, 2, 3), code = c("4280", "25000", "4011", "1970")))
    first <- comorbid(visits, "charlson", id = "id", code = "code", icd = 9)
    again <- comorbid(visits, "charlson", id = "id", code = "code", icd = 9, hierarchy = TRUE)
    score <- charlson_score(visits, id = "id", code = "code", icd = 9)
    expect_length(dxcode_tables(con), 1L)
    expect_equal(collected_flags(again, "id"), collected_flags(first, "id"))
    elixhauser <- comorbid(visits, "elixhauser", id = "id", code = "code", icd = 9)
    made <- dxcode_tables(con)
    expect_length(made, 2L)
    # A failure or an interrupt once the table is made drops it, unless an
    # earlier call made it: its lazy results still read it.
    local_trace("db_flag_query", quote(stop("the connection was lost")))
    own <- list(chf = "428", htn = "401")
    expect_error(comorbid(visits, own, id = "id", code = "code", icd = 9), "the connection was lost")
    expect_error(comorbid(visits, "charlson", id = "id", code = "code", icd = 9),
                 "the connection was lost")
    local_trace("db_flag_query", quote(rlang::interrupt()))
    expect_identical(tryCatch(comorbid(visits, own, id = "id", code = "code", icd = 9),
                              interrupt = function(e) "interrupted"), "interrupted")
    expect_setequal(dxcode_tables(con), made)
    expect_equal(collected_flags(first, "id")$chf, c(TRUE, FALSE, FALSE))
    expect_equal(as.data.frame(dplyr::collect(dplyr::arrange(score, id)))$cci, c(2L, 0L, 6L))
    expect_identical(sort(drop_dxcode_tables(con)), sort(made))
    expect_identical(dxcode_tables(con), character())
    expect_identical(drop_dxcode_tables(visits), character())
    expect_true(DBI::dbExistsTable(con, "visits"))
  })

  test_that(sprintf("%s: the hierarchy reads every flag before any is cleared, as in memory", engine), {
    con <- local_db(engine)
    # b is milder than a and more severe than c; d is milder than both a and c.
    grid <- expand.grid(a = c(FALSE, TRUE), b = c(FALSE, TRUE), c = c(FALSE, TRUE),
                        d = c(FALSE, TRUE))
    flags <- db_table(con, data.frame(id = seq_len(nrow(grid)), grid), "flags")
    for (pairs in list(c(b = "a", c = "b"), c(c = "b", b = "a", d = "a", d = "c"),
                       c(a = "b", b = "a"))) {
      got <- as.data.frame(dplyr::collect(dplyr::arrange(dxcode:::clear_milder_db(flags, pairs), id)))
      expected <- dxcode:::clear_milder(as.matrix(grid), pairs)
      expect_identical(names(got), c("id", names(grid)))
      expect_identical(unname(as.matrix(got[-1L]) == 1), unname(expected),
                       label = paste(names(pairs), pairs, collapse = ", "))
    }
  })

  test_that(sprintf("%s: baseline windows keep their claims in one table, dropped on failure", engine), {
    con <- local_db(engine)
    reads_tables <- function() grep("^dxcode_reads_", DBI::dbListTables(con), value = TRUE)
    claims <- data.frame(person = c(1L, 1L, 2L, 2L, 3L, NA),
                         date = as.Date("2020-01-01") + c(0L, 200L, 10L, 400L, 5L, 5L),
                         code = c("4280", "25000", "4011", "1970", "4280", "4280"),
                         note = "not read")
    cohort <- data.frame(person = c(1L, 2L, 2L, 4L), start = as.Date("2020-03-01") + c(0L, 0L, 400L, 0L))
    claims_db <- db_table(con, claims, "claims")
    cohort_db <- db_table(con, cohort, "cohort")
    call <- function(x, y) comorbid_baseline(x, y, "charlson", id = "person", date = "date",
                                             index_date = "start", code = "code", icd = 9,
                                             quiet = TRUE)
    got <- call(claims_db, cohort_db)
    expect_length(reads_tables(), 1L)
    # Only the columns that the flags read are kept.
    expect_setequal(DBI::dbListFields(con, reads_tables()), c(".person", ".index", "code"))
    got <- as.data.frame(dplyr::collect(dplyr::arrange(got, person, start)))
    expected <- call(claims, cohort)
    for (name in setdiff(names(expected), c("person", "start")))
      expect_equal(if (is.logical(expected[[name]])) as.logical(got[[name]]) else got[[name]],
                   expected[[name]], label = name)
    local_trace("db_flag_query", quote(stop("the connection was lost")))
    expect_error(call(claims_db, cohort_db), "the connection was lost")
    expect_length(reads_tables(), 1L)
    expect_length(grep("^dxcode_reads_", drop_dxcode_tables(con)), 1L)
    expect_identical(reads_tables(), character())
  })

  test_that(sprintf("%s: names that differ only by case stop before the upload", engine), {
    con <- local_db(engine)
    data <- data.frame(id = c(1, 2, 3), code = c("4280", "4011", "E119"), icd = c(9, 9, 10))
    visits <- db_table(con, data)
    cases <- list(
      list(map = list(a = "428", A = "401"), id = "id",
           error = "`map` has the comorbidities 'a' and 'A', whose names differ only by case"),
      list(map = list(chf = "428", htn = "401", CHF = "402"), id = "id",
           error = "`map` has the comorbidities 'chf' and 'CHF'"),
      list(map = list(ID = "428"), id = "id",
           error = "`map` has a comorbidity named like the id column 'id' ('ID': a database"),
      list(map = list(id = "428"), id = "id",
           error = "`map` has a comorbidity named like the id column 'id'; rename one")
    )
    for (case in cases)
      expect_error(comorbid(visits, case$map, id = case$id, code = "code", icd = 9),
                   case$error, fixed = TRUE)
    expect_identical(dxcode_tables(con), character())
    # The names the path gives its own columns keep clear of the map's.
    own <- list(CODE = c("428", "E11"), ICD = "401", N = "250")
    expect_equal(collected_flags(comorbid(visits, own, id = "id", code = "code", icd = "icd"), "id"),
                 memory_flags(data, own, id = "id", code = "code", icd = "icd"))
    # And of the id's and the flags', in the columns of bits of DuckDB.
    named <- stats::setNames(data, c("bits1", "code", "icd"))
    bits <- list(bits2 = "428", BITS3 = "401", e11 = "E11")
    expect_equal(collected_flags(comorbid(db_table(con, named, "named"), bits, id = "bits1",
                                          code = "code", icd = "icd"), "bits1"),
                 memory_flags(named, bits, id = "bits1", code = "code", icd = "icd"))
  })

  test_that(sprintf("%s: messages and warnings come in the order of memory", engine), {
    con <- local_db(engine)
    # One unreadable text each: engines return distinct codes in an order of
    # their own, and so the examples of a warning of several.
    cases <- list(
      list(code = c("4280", "2500", "4019", "hello", "V700"), icd = NULL),
      list(code = c("I50.9", "E11.9", "I10", "hello", "Z00.0"), icd = NULL),
      list(code = c("4280", "2500", "4019", "4O28", "V700"), icd = 9)
    )
    for (case in cases) {
      data <- data.frame(visit_id = c(1, 1, 2, 3, 3), dx = case$code)
      memory <- conditions_of(comorbid(data, "charlson", icd = case$icd))
      expect_identical(sub(":.*", "", memory), c("warning", "message"))
      expect_identical(conditions_of(comorbid(db_table(con, data), "charlson", icd = case$icd)),
                       memory, label = paste(engine, case$code[1L]))
    }
  })

  test_that(sprintf("%s: counts in messages have thousands marks", engine), {
    con <- local_db(engine)
    visits <- db_table(con, data.frame(id = seq_len(200001L), code = c(rep("4O28", 2e5), "4280")))
    expect_warning(comorbid(visits, "charlson", id = "id", code = "code", icd = 9),
                   "200,000 of 200,001 non-missing codes (100.0%) cannot be read", fixed = TRUE)
  })
}

test_that("a database table: no aggregate = FALSE, checked columns, names that collide", {
  con <- local_db("sqlite")
  visits <- db_table(con, data.frame(id = c(1, 2), code = c("4280", "4011"), n = c(3, 4)))
  expect_error(comorbid(visits, "charlson", aggregate = FALSE, quiet = TRUE),
               "`aggregate = FALSE` has no meaning for a database table")
  expect_error(comorbid(visits, "charlson", id = "visit"),
               "`id` must name a column of `x`; 'visit' not found")
  expect_error(comorbid(visits, "charlson", id = "id", code = c("code", "dx9")),
               "'dx9' not found")
  expect_error(comorbid(visits, "charlson", id = "id", code = "n"),
               "`x\\$n` holds numbers, but codes must be text")
  expect_error(comorbid(visits, list(id = "428"), id = "id", code = "code"),
               "comorbidity named like the id column 'id'")
  for (call in list(quote(comorbid(visits, "charlson", id = c("id", "n"), code = "code")),
                    quote(charlson_score(visits, id = c("id", "n"), code = "code"))))
    expect_error(eval(call), "`id` must name one column for a database table, not 2", fixed = TRUE)
  expect_message(result <- comorbid(visits, list(code = "428", n = "401")),
                 'Using id = "id", code = "code"')
  expect_equal(collected_flags(result, "id"),
               data.frame(id = c(1, 2), code = c(TRUE, FALSE), n = c(FALSE, TRUE)))
})

test_that("a database table's column of versions is found by its name and values", {
  con <- local_db("sqlite")
  data <- data.frame(hadm_id = c(11, 11, 12), icd_code = c("41001", "4280", "I5022"),
                     icd_version = c(9, 9, 10))
  visits <- db_table(con, data)
  expect_message(result <- comorbid(visits, "charlson"),
                 'Using id = "hadm_id", code = "icd_code", icd = "icd_version" (guessed', fixed = TRUE)
  expect_equal(collected_flags(result, "hadm_id"),
               memory_flags(data, "charlson", icd = "icd_version"))
  data$icd_version <- c(9, 9, 11)
  expect_error(comorbid(db_table(con, data, "other"), "charlson", quiet = TRUE),
               "the codes mix ICD-9-CM and ICD-10")
})

test_that("a database table of ICD-10 codes: the classification is guessed or given, as in memory", {
  con <- local_db("sqlite")
  data <- data.frame(claim_id = c(1, 1, 2, 3, 4), dx = c("I50.9", "e1121 ", "I21.0", NA, "C78.0"))
  visits <- db_table(con, data)
  expect_message(result <- comorbid(visits, "charlson", hierarchy = TRUE),
                 'Using id = "claim_id", code = "dx", icd = 10')
  expect_equal(collected_flags(result, "claim_id"),
               memory_flags(data, "charlson", icd = 10, hierarchy = TRUE))
  expect_equal(collected_flags(comorbid(visits, "charlson_icd10", icd = 10, quiet = TRUE), "claim_id"),
               memory_flags(data, "charlson", icd = 10))
  expect_error(comorbid(visits, "charlson", icd = "icd_version", quiet = TRUE),
               "`icd` must name a column of `x`; 'icd_version' not found")
  mixed <- db_table(con, data.frame(id = 1:2, dx = c("I50.9", "428.0")), "mixed")
  expect_error(comorbid(mixed, "charlson", quiet = TRUE), "icd")
})

test_that("database scores, from visits or from flags by name or label, equal those in memory", {
  con <- local_db("sqlite")
  set.seed(3)
  data <- random_db_visits(2000L, dxcode:::shipped_map("charlson"))
  visits <- db_table(con, data)
  sorted <- function(x) {
    x <- as.data.frame(dplyr::collect(x))
    x <- x[order(x$id, method = "radix"), , drop = FALSE]
    rownames(x) <- NULL
    x
  }
  expected <- sorted(suppressWarnings(charlson_score(data, "quan2011", id = "id", code = c("dx1", "dx2"),
                                                     as_data_frame = TRUE, quiet = TRUE)))
  expect_equal(sorted(suppressWarnings(charlson_score(visits, "quan2011", id = "id",
                                                      code = c("dx1", "dx2"), quiet = TRUE))), expected)
  flag_table <- suppressWarnings(comorbid_charlson(visits, id = "id", code = c("dx1", "dx2"),
                                                   quiet = TRUE))
  expect_equal(sorted(charlson_score(flag_table, "quan2011")), expected)
  labelled <- suppressWarnings(comorbid_charlson(visits, id = "id", code = c("dx1", "dx2"),
                                                 labels = TRUE, quiet = TRUE))
  expect_equal(colnames(labelled), c("id", unname(attr(charlson_map, "labels"))))
  expect_equal(sorted(charlson_score(labelled, "quan2011")), expected)
  expect_error(charlson_score(flag_table, code = "dx1"), "`code` must not be given")
})

test_that("the query for Spark uses standard SQL only", {
  skip_without_driver(character())
  con <- dbplyr::simulate_spark_sql()
  visits <- dbplyr::lazy_frame(id = 1, dx1 = "a", dx2 = "b", con = con, .name = "claims")
  flag_table <- dbplyr::lazy_frame(code = "a", mld = 1L, msld = 0L, `odd name` = 0L,
                                   con = con, .name = "dxcode_flags")
  stacked <- dxcode:::db_stacked_codes(visits, "id", c("dx1", "dx2"), "code")
  query <- dxcode:::clear_milder_db(dxcode:::db_flag_query(visits, flag_table, "id", stacked,
                                                           "code", c("mld", "msld", "odd name")),
                                    c(mld = "msld"))
  sql <- as.character(dbplyr::sql_render(query))
  functions <- unique(toupper(regmatches(sql, gregexpr("[A-Za-z_]+(?=\\()", sql, perl = TRUE))[[1L]]))
  expect_setequal(functions, c("MAX", "COALESCE"))
  expect_false(grepl("DISTINCT FROM|<=>", sql))
  expect_match(sql, "UNION ALL", fixed = TRUE)
  expect_match(sql, "CASE WHEN", fixed = TRUE)
  expect_match(sql, "`odd name`", fixed = TRUE)
})

test_that("duckdb: a Parquet file of millions of rows, read in place", {
  con <- local_db("duckdb")
  set.seed(7)
  map <- dxcode:::shipped_map("charlson")
  pool <- c(unlist(lapply(map, function(roots) sample(children(roots), 5L))), "V700", "4011")
  pool <- c(pool, short_to_decimal(pool))
  rows <- 3e6
  data <- data.frame(patient = sample.int(rows / 10, rows, replace = TRUE),
                     dx = sample(pool, rows, replace = TRUE))
  file <- tempfile(fileext = ".parquet")
  withr::defer(unlink(file))
  duckdb::duckdb_register(con, "generated", data)
  DBI::dbExecute(con, paste("COPY generated TO", DBI::dbQuoteString(con, file), "(FORMAT PARQUET)"))
  duckdb::duckdb_unregister(con, "generated")
  claims <- dplyr::tbl(con, dplyr::sql(paste("SELECT * FROM read_parquet(",
                                             DBI::dbQuoteString(con, file), ")")))
  result <- comorbid(claims, "charlson", id = "patient", code = "dx", quiet = TRUE)
  expect_equal(collected_flags(result, "patient"),
               memory_flags(data, "charlson", id = "patient", code = "dx"))
})

for (engine in names(db_engines)) {
  test_that(sprintf("%s: numeric columns named like the guessed code columns stop the call, as in memory", engine), {
    con <- local_db(engine)
    nis <- data.frame(KEY_NIS = 1:3, DX1 = c("4019", "25000", "V3000"), DX2 = c(NA, 4280L, NA))
    expect_error(comorbid(db_table(con, nis), "charlson", id = "KEY_NIS"),
                 "`x$DX2`, named like the code column 'DX1', holds numbers", fixed = TRUE)
    # The guess reads a sample of the first rows; whether a column of the
    # sample without values is empty is asked of the whole table.
    rows <- 16L * dxcode:::code_sample_size + 1L
    late <- data.frame(KEY_NIS = seq_len(rows), DX1 = "4019", DX2 = NA_integer_)
    expect_message(flags <- comorbid(db_table(con, late, "late"), "charlson", id = "KEY_NIS"),
                   'code = "DX1"', fixed = TRUE)
    expect_false(any(as.matrix(collected_flags(flags, "KEY_NIS")[-1L])))
    late$DX2[rows] <- 4280L
    expect_error(comorbid(db_table(con, late, "late"), "charlson", id = "KEY_NIS"),
                 "`x$DX2`, named like the code column 'DX1', holds numbers", fixed = TRUE)
    # A text column of the stem, empty in the sample, holds codes further on.
    late$DX2 <- NA_character_
    late$DX2[rows] <- "4280"
    expect_message(flags <- comorbid(db_table(con, late, "late"), "charlson", id = "KEY_NIS"),
                   'code = c("DX1", "DX2")', fixed = TRUE)
    expect_identical(collected_flags(flags, "KEY_NIS")$chf, seq_len(rows) == rows)
  })
}

for (engine in names(db_engines)) {
  test_that(sprintf("%s: present on admission and the principal diagnosis, as in memory", engine), {
    con <- local_db(engine)
    # A method whose conditions each have their own rule: dm counts whatever
    # the presence, the exempt I21.0 too, hf and other mi codes only present.
    dxcode:::add_method(dxcode:::method_row(
      "poatoy", "POA toy", maps = list(`10` = list(hf = c("I50", "I110"), dm = c("E11", "I110"),
                                                   mi = "I21")),
      poa = list(rule = "per_condition", required = c("hf", "mi"), exempt = list(mi = "I210"))))
    withr::defer(rm(list = "poatoy", envir = dxcode:::method_table))
    set.seed(31)
    n <- 400L
    # AHRQ's exempt sequela (I69.331), other sequelae, acute cerebrovascular
    # codes and combination codes among them.
    pool <- c("I50.1", "I501", "E11.9", "I21.0", "I21.4", "I11.0", "Z00.0", NA, "I69.331",
              "I69.910", "G45.0", "I63.442", "K70.10", "I13.2")
    long <- data.frame(id = sample(c(1:60, NA), n, replace = TRUE),
                       code = sample(pool, n, replace = TRUE),
                       poa = sample(c("Y", "W", "N", "U", "", NA, " y"), n, replace = TRUE),
                       poa01 = sample(c(1L, 0L, NA), n, replace = TRUE),
                       principal = sample(c(0L, 1L, NA), n, replace = TRUE))
    wide <- data.frame(id = 1:100, dx1 = sample(pool, 100, replace = TRUE),
                       dx2 = sample(pool, 100, replace = TRUE),
                       poa1 = sample(c("Y", "N", NA), 100, replace = TRUE),
                       poa2 = sample(c("Y", "N", NA), 100, replace = TRUE))
    cases <- list(
      list(long, list(code = "code", poa = "poa")),
      list(long, list(code = "code", poa = "poa01", primary = "principal")),
      list(long, list(code = "code", primary = "principal")),
      list(long, list(code = "code", poa = FALSE)),
      list(wide, list(code = c("dx1", "dx2"), poa = c("poa1", "poa2"), primary = "dx1")),
      list(wide, list(code = c("dx1", "dx2"), poa = c("poa1", "poa2"))),
      list(wide, list(code = "dx1", primary = "dx1"))
    )
    for (case in cases) {
      visits <- db_table(con, case[[1]])
      for (method in c("poatoy", "charlson", "elixhauser_ahrq2025")) {
        args <- c(list(id = "id", icd = 10), case[[2]])
        expect_equal(collected_flags(do.call(comorbid, c(list(visits, method, quiet = TRUE), args)), "id"),
                     do.call(memory_flags, c(list(case[[1]], method), args)),
                     label = paste(engine, method, deparse(case[[2]])))
      }
    }
    long$poa[3] <- "Q"
    expect_error(comorbid(db_table(con, long), "charlson", id = "id", code = "code", icd = 10, poa = "poa"),
                 "`x$poa` (`poa`) must hold present-on-admission values", fixed = TRUE)
  })
}

for (engine in names(db_engines)) {
  test_that(sprintf("%s: scores = TRUE adds the scores after the flags as in memory", engine), {
    con <- local_db(engine)
    set.seed(31)
    cases <- list(list(map = "charlson", hierarchy = FALSE, scores = TRUE),
                  list(map = "elixhauser", hierarchy = TRUE, scores = TRUE),
                  list(map = "charlson_quan2011", hierarchy = FALSE, scores = c("cci", "num_cmrb")))
    for (case in cases) {
      data <- random_db_visits(2000L, dxcode:::shipped_map(sub("_.*", "", case$map)))
      expected <- memory_flags(data, case$map, id = "id", code = c("dx1", "dx2"), icd = 9,
                               hierarchy = case$hierarchy, scores = case$scores)
      result <- suppressWarnings(
        comorbid(db_table(con, data), case$map, id = "id", code = c("dx1", "dx2"), icd = 9,
                 hierarchy = case$hierarchy, scores = case$scores, quiet = TRUE))
      expect_s3_class(result, "tbl_lazy")
      got <- as.data.frame(dplyr::collect(result))
      got <- got[order(got$id, method = "radix"), names(expected), drop = FALSE]
      rownames(got) <- NULL
      flags <- names(expected)[vapply(expected, is.logical, NA)]
      got[flags] <- lapply(got[flags], as.logical)
      expect_equal(got, expected, label = paste(engine, case$map))
    }
  })
}

test_that("charlson_cdmf2019's rule of AIDS beside HIV runs in a database as in memory", {
  set.seed(41)
  codes <- c("B20", "A15.0", "B37.1", "I50.9", "N18.6", "C78.0", "E11.9", NA)
  visits <- data.frame(id = sample(40, 200, replace = TRUE),
                       code = sample(codes, 200, replace = TRUE))
  con <- local_db("sqlite")
  DBI::dbWriteTable(con, "visits", visits)
  expected <- comorbid(visits, "charlson_cdmf2019", id = "id", code = "code", icd = 10,
                       scores = TRUE, quiet = TRUE)
  got <- as.data.frame(dplyr::collect(comorbid(dplyr::tbl(con, "visits"), "charlson_cdmf2019",
                                               id = "id", code = "code", icd = 10,
                                               scores = TRUE, quiet = TRUE)))
  got <- got[order(got$id), names(expected)]
  expected <- expected[order(expected$id), ]
  expect_true(any(expected$aidsoi) && !all(expected$aidsoi[expected$hiv]))
  expect_equal(lapply(got, as.numeric), lapply(expected, as.numeric), ignore_attr = TRUE)
  drop_dxcode_tables(con)
})
