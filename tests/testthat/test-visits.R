# The identifier and code columns of visit data: named, or guessed by their
# names and content, and the calls that stop where the guess cannot tell.

test_that("the code columns are guessed by content and reported once", {
  dx <- c("4280", "25000", "4019", "V1001", "E8001", "0389")
  n <- length(dx)
  base <- data.frame(visit_id = paste0("v", seq_len(n)))
  cases <- list(
    list(cbind(base, diag = dx), "code = \"diag\""),
    list(cbind(base, sex = c("M", "F"), when = as.character(Sys.Date() + seq_len(n)), dx = dx),
         "code = \"dx\""),
    list(cbind(base, dx1 = dx, dx2 = rev(dx), DX_3 = NA_character_, age = 40L + seq_len(n)),
         "code = c(\"dx1\", \"dx2\")"),
    list(cbind(base, PR1 = rev(dx), DRG = "470", proc_code = dx, code = factor(dx)),
         "code = \"code\""),
    list(cbind(base, age = as.character(40L + seq_len(n)), zip = "10025", dx = dx),
         "code = \"dx\""),
    # CMS DE-SynPUF names its procedure columns ICD9_PRCDR_CD_1 ...
    list(cbind(base, ICD9_DGNS_CD_1 = dx, ICD9_PRCDR_CD_1 = rev(dx), ICD9_DGNS_CD_2 = rev(dx)),
         "code = c(\"ICD9_DGNS_CD_1\", \"ICD9_DGNS_CD_2\")")
  )
  for (case in cases) {
    expect_message(comorbid(case[[1]], list(chf = "428"), as_data_frame = FALSE),
                   sprintf("Using id = \"visit_id\", %s, icd = 9 (guessed from the data; give `id`, `code` and `icd` to choose, or quiet = TRUE)",
                           case[[2]]), fixed = TRUE)
    expect_silent(comorbid(case[[1]], list(chf = "428"), quiet = TRUE, as_data_frame = FALSE))
  }
  expect_silent(comorbid(cases[[1]][[1]], list(chf = "428"), id = "visit_id", code = "diag",
                        icd = 9, as_data_frame = FALSE))
  # One message per call, also through the wrappers and scores.
  for (f in list(comorbid_charlson, charlson_score, van_walraven_score, long_to_wide))
    expect_length(testthat::capture_messages(f(cases[[3]][[1]])), 1L)
})

test_that("columns that cannot be told apart stop the call, naming them", {
  dx <- c("4280", "25000", "4019", "V1001")
  expect_messages(list(
    list(quote(comorbid(data.frame(subject_id = 1:4, hadm_id = 11:14, icd9_code = dx), "charlson", as_data_frame = FALSE)),
         "`x` has several identifier columns ('subject_id', 'hadm_id'); say which one identifies a visit with `id =` (for example id = \"hadm_id\")"),
    list(quote(comorbid(data.frame(id = 1:4, dx1 = dx, dx2 = dx, admit_dx = dx), "charlson", as_data_frame = FALSE)),
         "`x` has code columns of different names ('dx1', 'dx2', 'admit_dx'); say which hold the diagnosis codes with `code =`"),
    list(quote(comorbid(data.frame(id = 1:4, sex = "F", variable = paste0("dx", 1:4), when = Sys.Date()), "charlson", as_data_frame = FALSE)),
         "`x` has no column of diagnosis codes: none of 'sex', 'variable', 'when' holds mostly defined ICD-9-CM or ICD-10-CM codes; name the code column with `code =`"),
    list(quote(comorbid(data.frame(id = 1:4, dx = c(4280, 25000, 4019, 389)), "charlson", as_data_frame = FALSE)),
         "`x$dx` holds numbers, but codes must be text: numbers lose leading zeros (0389 becomes 389, another code); read the column as character"),
    list(quote(comorbid(data.frame(id = 1:4, dx = c(4280, 25000, 4019, 389)), "charlson", code = "dx", as_data_frame = FALSE)),
         "`x$dx` holds numbers, but codes must be text: numbers lose leading zeros (0389 becomes 389, another code); read the column as character"),
    list(quote(comorbid(data.frame(visit_id = 1:4), "charlson", as_data_frame = FALSE)),
         "`x` has no column of diagnosis codes: it has no column besides 'visit_id'; name the code column with `code =`"),
    list(quote(comorbid(data.frame(n = 1, code = "250"), "charlson", as_data_frame = FALSE)),
         "`x` must have an identifier column; none of 'visit_id', 'visit', 'id', 'patient_id', 'patient', 'encounter_id', 'encounter', 'admission_id', 'admission', 'hadm_id', 'episode', 'key', 'key_nis' or a name ending in 'id' found among 'n', 'code'; name it with `id =`")
  ))
  # The MIMIC-style table works once the admission is named.
  mimic <- data.frame(subject_id = c(1, 1, 1), hadm_id = c(10L, 11L, 10L),
                      icd9_code = c("4280", "25000", "1970"))
  expect_identical(charlson_score(mimic, id = "hadm_id", quiet = TRUE), c(`10` = 7L, `11` = 1L))
})

test_that("HCUP's and CMS's identifier names are identifiers; long lists of columns are cut", {
  for (id in c("KEY", "KEY_NIS", "CLM_ID", "DESYNPUF_ID", "BENE_ID")) {
    x <- structure(data.frame(1:2, c("I50.9", "E11.9"), AGE = c(70, 80)), names = c(id, "DX1", "AGE"))
    expect_message(comorbid(x, "charlson", icd = 10), sprintf('id = "%s"', id), fixed = TRUE,
                   label = id)
  }
  # 79 columns, none an identifier: the message names a few, the likely first.
  x <- as.data.frame(structure(as.list(seq_len(79)), names = c(sprintf("COL%02d", 1:77), "HOSP_NUM", "DX1")))
  x$DX1 <- "I50.9"
  expect_error(comorbid(x, "charlson", icd = 10),
               "found among 'HOSP_NUM', 'COL01', 'COL02', 'COL03', 'COL04', 'COL05', 'COL06', 'COL07' and 71 others; name it with `id =`",
               fixed = TRUE)
  x$id <- 1
  x$DX1 <- 7
  expect_error(comorbid(x, "charlson", icd = 10, code = NULL),
               "none of 'HOSP_NUM', 'COL01', 'COL02', 'COL03', 'COL04', 'COL05', 'COL06', 'COL07' and 71 others holds mostly",
               fixed = TRUE)
})

test_that("a code column named as `poa` is named when no other code column is found", {
  x <- data.frame(id = 1:2, code = c("I50.9", "E11.9"), p = c("Y", "N"))
  expect_error(comorbid(x, "charlson", poa = "code", quiet = TRUE),
               "`x` has no column of diagnosis codes besides 'code', which `poa` names", fixed = TRUE)
})

test_that("names of procedure and grouper columns are told from diagnosis columns", {
  procedures <- c("PR1", "I10_PR1", "pr_2", "proc_code", "icd9_proc", "procedure", "ProcCode",
                  "ICD9_PRCDR_CD_1", "ICD_PRCDR_CD", "PRCDR_CD", "PX1", "I9_PX_3", "DRG",
                  "ms_drg", "cpt", "HCPCS_CD_1")
  diagnoses <- c("dx1", "DX_25", "I10_DX1", "icd9_code", "icd_code", "ICD9_DGNS_CD_1",
                 "PRNCPAL_DGNS_CD", "ADMTNG_ICD9_DGNS_CD", "diag", "admit_dx", "primary_dx",
                 "code", "prev_dx", "price")
  expect_identical(dxcode:::is_procedure_name(c(procedures, diagnoses)),
                   rep(c(TRUE, FALSE), c(length(procedures), length(diagnoses))))
})

test_that("a name two columns share stops the call when the call reads it", {
  dup <- function(...) data.frame(..., check.names = FALSE)
  two_dx <- dup(visit_id = 1:2, dx = c("4280", "25000"), dx = c("1970", "4019"))
  shared <- function(n, name, arg)
    sprintf("`x` has %d columns named '%s' (`%s`): only one could be read; give each column a name of its own",
            n, name, arg)
  expect_messages(list(
    list(quote(comorbid(two_dx, "charlson", as_data_frame = FALSE)), shared(2, "dx", "code")),
    list(quote(comorbid(two_dx, "charlson", code = "dx", as_data_frame = FALSE)), shared(2, "dx", "code")),
    list(quote(charlson_score(two_dx)), shared(2, "dx", "code")),
    list(quote(long_to_wide(two_dx)), shared(2, "dx", "code")),
    list(quote(long_to_wide(two_dx, code = "dx")), shared(2, "dx", "code")),
    # A shared name that is not judged as codes, beside one that is.
    list(quote(comorbid(dup(id = 1:2, dx = c("4280", "25000"), dx = 1:2), "charlson", as_data_frame = FALSE)),
         shared(2, "dx", "code")),
    list(quote(comorbid(dup(id = 1:2, dx1 = c("4280", "25000"), dx2 = NA, dx2 = c(NA, 1970)),
                        "charlson", as_data_frame = FALSE)),
         shared(2, "dx2", "code")),
    list(quote(comorbid(dup(visit_id = 1:2, visit_id = 3:4, dx = c("4280", "250")), "charlson", as_data_frame = FALSE)),
         shared(2, "visit_id", "id")),
    list(quote(comorbid(dup(v = 1:2, v = 3:4, dx = c("4280", "250")), "charlson", id = "v", as_data_frame = FALSE)),
         shared(2, "v", "id")),
    list(quote(comorbid(dup(id = 1:2, dx = c("4280", "I509"), icd = c(9, 10), icd = c(9, 10)),
                        "charlson", icd = "icd", as_data_frame = FALSE)),
         shared(2, "icd", "icd")),
    list(quote(charlson_score(dup(comorbid_charlson(two_dx[-2], as_data_frame = TRUE, quiet = TRUE),
                                  visit_id = 3:4), id = "visit_id")),
         shared(2, "visit_id", "id"))
  ))
  # Names the call does not read may repeat; the flags are those without them.
  noted <- dup(two_dx[-3], note = c("a", "b"), note = c("c", "d"), n = 1:2, n = 3:4)
  expect_identical(comorbid(noted, "charlson", quiet = TRUE, as_data_frame = FALSE),
                   comorbid(two_dx[-3], "charlson", quiet = TRUE, as_data_frame = FALSE))
  expect_identical(long_to_wide(noted, quiet = TRUE), long_to_wide(two_dx[-3], quiet = TRUE))
})

test_that("numeric columns named like the guessed code columns stop the call, empty ones do not", {
  nis <- data.frame(KEY_NIS = 1:3, DX1 = c("4019", "25000", "V3000"))
  flags_dx1 <- comorbid_charlson(nis, id = "KEY_NIS", quiet = TRUE, as_data_frame = FALSE)
  numbers <- function(column, beside)
    sprintf("`x$%s`, named like the code column %s, holds numbers, but codes must be text: numbers lose leading zeros (0389 becomes 389, another code); read the column as character (`colClasses` of data.table::fread(), `col_types` of readr::read_csv())",
            column, beside)
  # A CSV reader gives sparse columns of digits as integers, empty ones as logical.
  expect_messages(list(
    list(quote(comorbid_charlson(cbind(nis, DX2 = c(NA, 4280L, NA), DX3 = NA), id = "KEY_NIS", as_data_frame = FALSE)),
         numbers("DX2", "'DX1'")),
    list(quote(comorbid_charlson(cbind(nis, DX_3 = c(NA, NA, 1970)), id = "KEY_NIS", as_data_frame = FALSE)),
         numbers("DX_3", "'DX1'")),
    list(quote(charlson_score(cbind(nis, DX2 = nis$DX1, dx9 = c(NA, NA, 1970)), id = "KEY_NIS")),
         sub("column ", "columns ", numbers("dx9", "'DX1', 'DX2'"))),
    list(quote(long_to_wide(cbind(nis, DX2 = c(NA, 4280L, NA)), id = "KEY_NIS")),
         numbers("DX2", "'DX1'")),
    list(quote(comorbid_charlson(cbind(nis, DX2 = c(NA, TRUE, NA)), id = "KEY_NIS", as_data_frame = FALSE)),
         "`x$DX2` must hold codes as a character vector or factor, not a logical of length 3")
  ))
  # Columns without any value flag nothing and are left out quietly; other
  # stems are no code columns.
  quiet_cases <- list(cbind(nis, DX2 = NA_integer_, DX3 = NA, DX4 = NA_real_),
                      cbind(nis, DX2 = NA_character_, age = c(40L, 51L, 62L), ndx = 1L))
  for (visits in quiet_cases) {
    expect_message(flags <- comorbid_charlson(visits, id = "KEY_NIS", as_data_frame = FALSE), "code = \"DX1\",",
                   fixed = TRUE)
    expect_identical(flags, flags_dx1)
  }
})

test_that("a sparse text column named like the code columns counts even when its sample is empty", {
  n <- 100000L
  visits <- data.frame(visit_id = seq_len(n), DX1 = rep_len(c("4019", "25000"), n),
                       DX2 = NA_character_, DX3 = "")
  # Rows between those that the guess samples: its sample of DX2 is empty.
  sampled <- as.integer(seq.int(1, n, length.out = 16L * dxcode:::code_sample_size))
  visits$DX2[setdiff(seq_len(n), sampled)[c(1L, 500L, 9000L)]] <- "4280"
  expect_length(dxcode:::column_sample(visits$DX2), 0L)
  expect_message(flags <- comorbid_charlson(visits, as_data_frame = FALSE), 'code = c("DX1", "DX2"),', fixed = TRUE)
  expect_identical(flags, comorbid_charlson(visits, code = c("DX1", "DX2", "DX3"), quiet = TRUE, as_data_frame = FALSE))
  expect_identical(sum(flags[, "chf"]), 3L)
})

test_that("random wide claims read back as a CSV reader types them are used whole or refused", {
  # type.convert() types columns as fread() and read_csv() do: digits alone
  # become integers (losing leading zeros), empty columns logical.
  set.seed(22)
  pool <- c("4019", "25000", "4280", "0389", "1970", "V3000", "E8889", "42731", "5849")
  digits <- pool[grepl("^[0-9]+$", pool)]
  for (trial in 1:40) {
    n <- sample(c(5L, 60L, 400L), 1L)
    k <- sample(2:6, 1L)
    text <- data.frame(KEY_NIS = seq_len(n), DX1 = sample(pool, n, replace = TRUE))
    for (j in 2:k) {
      column <- rep("", n)
      filled <- which(stats::runif(n) < sample(c(0, 0.02, 0.3), 1L))
      column[filled] <- sample(if (stats::runif(1) < 0.5) digits else pool, length(filled), TRUE)
      text[[paste0("DX", j)]] <- column
    }
    read <- utils::type.convert(text, as.is = TRUE)
    numbers <- names(read)[-1][vapply(read[-1], function(col) is.numeric(col) && !all(is.na(col)), NA)]
    if (is.numeric(read$DX1)) {
      expect_error(comorbid_charlson(read, id = "KEY_NIS", quiet = TRUE, as_data_frame = FALSE), "holds numbers")
    } else if (length(numbers)) {
      expect_error(comorbid_charlson(read, id = "KEY_NIS", quiet = TRUE, as_data_frame = FALSE),
                   sprintf("`x$%s`, named like the code column", numbers[1L]), fixed = TRUE)
    } else {
      expect_identical(comorbid_charlson(read, id = "KEY_NIS", quiet = TRUE, as_data_frame = FALSE),
                       comorbid_charlson(text, id = "KEY_NIS", code = names(text)[-1], quiet = TRUE, as_data_frame = FALSE),
                       label = sprintf("trial %d", trial))
    }
  }
})

test_that("codes read back through data.table::fread() are all used or refused", {
  skip_if_not_installed("data.table")
  x <- data.frame(KEY_NIS = 1:3, DX1 = c("4019", "25000", "V3000"), DX2 = c("", "4280", ""),
                  DX3 = c("", "", "1970"))
  file <- withr::local_tempfile(fileext = ".csv")
  data.table::fwrite(x, file)
  expect_error(comorbid_charlson(data.table::fread(file), id = "KEY_NIS", quiet = TRUE, as_data_frame = FALSE),
               "`x$DX2`, named like the code column 'DX1', holds numbers", fixed = TRUE)
  text <- data.table::fread(file, colClasses = "character")
  flags <- comorbid_charlson(text, id = "KEY_NIS", quiet = TRUE, as_data_frame = FALSE)
  expect_identical(flags, comorbid_charlson(x, id = "KEY_NIS", quiet = TRUE, as_data_frame = FALSE))
  expect_identical(unname(flags[, c("chf", "metacanc")]),
                   cbind(c(FALSE, TRUE, FALSE), c(FALSE, FALSE, TRUE)))
})

test_that("a large column is judged on a sample and sparse columns are still found", {
  n <- 200000
  codes <- rep_len(c("4280", "25000", "4019"), n)
  sparse <- rep(NA_character_, n)
  sparse[seq(1, n, by = 97)] <- "1970"
  big <- data.frame(visit_id = seq_len(n), dx1 = codes, dx2 = sparse)
  expect_message(flags <- comorbid(big, "charlson", as_data_frame = FALSE), "code = c(\"dx1\", \"dx2\")", fixed = TRUE)
  expect_identical(sum(flags[, "metacanc"]), length(seq(1, n, by = 97)))
})

# The texts of identifiers (R/visits.R): row names and names of results.

# How dxcode wrote double identifiers before it wrote them natively: the slow,
# plain-R reference.
ids_text_reference <- function(ids) {
  out <- as.character(ids)
  whole <- which(ids == trunc(ids) & abs(ids) < 1e15)
  out[whole] <- format(ids[whole], scientific = FALSE, trim = TRUE)
  out
}

test_that("double identifiers are written as the plain-R reference writes them", {
  set.seed(41)
  draws <- list(
    small = function(n) as.double(sample(-1e6:1e6, n, TRUE)),
    integer_edge = function(n) sample(c(-2147483647, 2147483647, -2147483648, 2147483648, 0, -0), n, TRUE),
    large = function(n) round(runif(n, -1e15, 1e15)),
    huge = function(n) round(runif(n, 1e15, 1e18)) * sample(c(-1, 1), n, TRUE),
    fractional = function(n) runif(n, -1e6, 1e6) / sample(c(1, 3, 7, 1e6), n, TRUE),
    tiny = function(n) runif(n) * 10^-sample(5:300, n, TRUE),
    special = function(n) sample(c(NA, NaN, Inf, -Inf, -0, 0, 1e5, 1e15, 1e15 - 1, 0.1), n, TRUE))
  # Each kind alone (those of whole numbers that fit an integer come back as
  # R's texts of integers), and all mixed; long enough for several threads.
  cases <- c(lapply(draws, function(draw) draw(1000)),
             list(mixed = unlist(lapply(draws, function(draw) draw(20000)))[sample(140000)],
                  whole_with_na = c(draws$small(70000), NA)[sample(70001)],
                  empty = double()))
  for (name in names(cases)) {
    ids <- cases[[name]]
    expect_identical(dxcode:::ids_as_character(ids), ids_text_reference(ids), label = name)
  }
})

test_that("64-bit integer identifiers are written by their digits, NA as NA", {
  skip_if_not_installed("bit64")
  set.seed(42)
  texts <- c("0", NA, "-1", "2147483647", "-2147483647", "2147483648", "-2147483648",
             "9223372036854775807", "-9223372036854775807",
             as.character(sample(-1e6:1e6, 100, TRUE)))
  for (ids in list(texts, texts[!is.na(texts) & nchar(texts) < 10], c(NA, "5")))
    expect_identical(dxcode:::ids_as_character(bit64::as.integer64(ids)), ids)
})

# The plain-R key of composite ids that the native one replaced: each part
# numbered by its distinct values (id_values()), the numbers combined part by
# part and numbered again.
composite_key_reference <- function(parts) {
  key <- rep.int(1L, length(parts[[1L]]))
  for (part in parts) {
    values <- dxcode:::id_values(part)
    codes <- match(values, unique(values))
    combined <- (key - 1) * max(c(codes, 0L)) + codes
    key <- match(combined, unique(combined))
  }
  key
}

test_that("composite ids are keyed as the plain-R reference keys them", {
  set.seed(43)
  latin1 <- c("caf\xe9", "na\xefve")
  Encoding(latin1) <- "latin1"
  bytes <- "caf\xc3\xa9"
  Encoding(bytes) <- "bytes"
  pools <- list(
    integer = c(1L, 2L, 7L, NA, -5L, .Machine$integer.max),
    double = c(-0, 0, NaN, NA, 1.5, -2, 1e300, -Inf),
    character = c("a", "NA", NA, "b", ""),
    two_encodings = c(latin1, enc2utf8(latin1), "a", NA),
    # With a "bytes" string in a vector, R's match() finds the twins of one
    # text in two encodings equal only where their addresses share a place
    # of its table: bytes beside single encodings alone.
    with_bytes = c(latin1, bytes, "a"),
    factor = factor(c("x", "y", NA, "z"), levels = c("z", "y", "x")),
    date = as.Date("2020-01-01") + c(0:3, NA),
    logical = c(TRUE, FALSE, NA),
    raw = as.raw(c(0, 1, 255)))
  if (requireNamespace("bit64", quietly = TRUE))
    pools$integer64 <- bit64::as.integer64(c("0", NA, "-1", "9007199254740993", "9007199254740992"))
  draw <- function(pool, n) pool[sample(length(pool), n, TRUE)]
  # Rows at random, sorted by the parts (runs in order where no NA breaks
  # the order), and in runs of repeated rows.
  layouts <- list(
    shuffled = function(parts) parts,
    sorted = function(parts) {
      values <- lapply(unname(parts), function(part)
        if (is.character(part) || is.raw(part)) match(part, unique(part)) else dxcode:::id_values(part))
      lapply(parts, dxcode:::ids_at, do.call(order, values))
    },
    runs = function(parts) {
      at <- rep(seq_along(parts[[1L]]), sample(1:4, length(parts[[1L]]), TRUE))
      lapply(parts, dxcode:::ids_at, at)
    },
    # In order up to the last row, which repeats the first combination: the
    # order breaks in the last block of rows alone.
    sorted_but_last = function(parts) {
      sorted <- layouts$sorted(parts)
      n <- length(sorted[[1L]])
      lapply(sorted, dxcode:::ids_at, c(seq_len(n), if (n) 1L))
    })
  check <- function(parts, label, threads = 2L)
    for (layout in names(layouts)) {
      laid <- layouts[[layout]](parts)
      expect_identical(dxcode:::composite_key(laid, threads), composite_key_reference(laid),
                       label = paste(label, layout))
    }
  for (a in names(pools)) for (b in names(pools))
    check(list(draw(pools[[a]], 300), draw(pools[[b]], 300)), paste(a, b))
  check(lapply(pools[c("double", "two_encodings", "factor")], draw, 300), "three parts")
  # Many rows: several blocks of rows on each thread, a table that holds
  # thousands of combinations; distinct combinations in increasing order.
  n <- 200000
  check(list(sample(5000L, n, TRUE), draw(c(pools$double, 3:40), n)), "many rows", threads = 3L)
  check(list(sample(c(letters, NA), n, TRUE), as.Date("2020-01-01") + sample(0:99, n, TRUE)),
        "many strings")
  check(list(rep(1:50000, each = 4), rep(c(2.5, 3), n / 2)), "in order")
  check(list(integer(), character()), "no rows")
  # A factor stored as doubles is read as its values; a malformed one stops.
  as_doubles <- structure(c(2, 1, 2), levels = c("a", "b"), class = "factor")
  check(list(as_doubles, c(1L, 1L, 1L)), "factor of doubles")
  malformed <- structure(c(1L, 3L), levels = c("a", "b"), class = "factor")
  for (parts in list(list(malformed, 1:2), list(1:2, structure(c(2, 0), levels = "a", class = "factor"))))
    expect_error(dxcode:::composite_key(parts), "malformed factor", class = "dxcode_error")
})

test_that("comorbid() with composite ids gives each combination's first row and types", {
  set.seed(44)
  n <- 5000
  x <- data.frame(patient = sample(c(1:300, NA), n, TRUE),
                  admitted = as.Date("2020-01-01") + sample(c(0:20, NA), n, TRUE),
                  code = sample(c("4280", "1970", "25000", "V700", NA), n, TRUE))
  for (aggregate in c(TRUE, FALSE)) {
    # Without aggregate the shuffled rows' recurring ids are said in a warning.
    recurring <- if (aggregate) NA else "come back more than once"
    expect_warning(flags <- comorbid(x, "charlson", id = c("patient", "admitted"), code = "code",
                                     aggregate = aggregate, quiet = TRUE), recurring)
    key <- composite_key_reference(x[c("patient", "admitted")])
    expect_warning(by_key <- comorbid(transform(x, key = key), "charlson", id = "key", code = "code",
                                      aggregate = aggregate, quiet = TRUE), recurring)
    first <- match(by_key$key, key)
    if (!aggregate) first <- which(c(TRUE, key[-1L] != key[-n]))
    expect_identical(flags[c("patient", "admitted")], x[first, c("patient", "admitted")],
                     ignore_attr = "row.names")
    expect_identical(flags[-(1:2)], by_key[-1L])
  }
})
