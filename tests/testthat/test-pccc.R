pccc_flags <- function(codes, version, pr = FALSE, icd = 10, ...) {
  visits <- data.frame(id = 1L, code = codes, dx = as.integer(!pr))
  comorbid(visits, version, id = "id", code = "code", dx = "dx", icd = icd,
           as_data_frame = TRUE, quiet = TRUE, ...)
}

# The columns of a one-visit result that are set (TRUE, or a count above 0).
set_columns <- function(flags) {
  values <- unlist(flags[1L, -1L])
  names(values)[values > 0]
}

test_that("PCCC flags the worked examples of versions 2 and 3", {
  cases <- list(
    list("a diagnosis", "pccc_v3.1", "J84.111", c("respiratory_dxpr_only", "respiratory_dxpr_or_tech")),
    list("a code of version 3 only", "pccc_v2.1", "J84.111", character()),
    list("no condition", "pccc_v3.1", "Z00.00", character()),
    list("a tech code alone", "pccc_v3.1", "Z96.41", character()),
    list("a tech code alone, version 2", "pccc_v2.1", "Z96.41", c("metabolic", "any_tech_dep")),
    list("a tech code with another condition", "pccc_v3.1", c("Z96.41", "J84.111"),
         c("metabolic_tech_only", "metabolic_dxpr_or_tech", "respiratory_dxpr_only",
           "respiratory_dxpr_or_tech", "any_tech_dep")),
    list("a tech code with another condition, renal", "pccc_v3.0", c("Z99.2", "J84.111"),
         c("renal_tech_only", "renal_dxpr_or_tech", "respiratory_dxpr_only",
           "respiratory_dxpr_or_tech", "any_tech_dep")),
    list("a tech code with its own condition's code", "pccc_v3.1", c("H49.811", "Z96.41"),
         c("metabolic_dxpr_and_tech", "metabolic_dxpr_or_tech", "any_tech_dep")),
    list("a transplant code alone", "pccc_v3.1", "Z94.0",
         c("renal_dxpr_only", "renal_dxpr_or_tech", "any_transplant")),
    list("a transplant code alone, version 2", "pccc_v2.0", "Z94.0",
         c("misc", "renal", "any_tech_dep", "any_transplant")),
    list("a tech code alone that is a transplant code", "pccc_v3.1", "V43.2",
         c("cvd_tech_only", "cvd_dxpr_or_tech", "any_tech_dep", "any_transplant")),
    list("a transplant tech code opens the way for another condition's tech procedure",
         "pccc_v3.1", c("V43.2", "02.2"),
         c("cvd_tech_only", "cvd_dxpr_or_tech", "neuromusc_tech_only", "neuromusc_dxpr_or_tech",
           "any_tech_dep", "any_transplant"), pr = c(FALSE, TRUE)))
  for (case in cases) {
    flags <- pccc_flags(case[[3]], case[[2]], pr = case$pr %||% FALSE,
                        icd = if (case[[3]][1] == "V43.2") 9 else 10)
    conditions <- setdiff(case[[4]], c("any_tech_dep", "any_transplant"))
    conditions <- if (startsWith(case[[2]], "pccc_v3")) grep("_or_tech$", conditions, value = TRUE) else conditions
    expected <- c(case[[4]], if (length(conditions)) c("num_cmrb", "cmrb_flag"))
    expect_setequal(set_columns(flags), expected)
    expect_identical(flags$num_cmrb, length(conditions), label = case[[1]])
  }
})

test_that("procedure and diagnosis texts that look alike flag by their role", {
  cases <- data.frame(role = c("diagnosis", "procedure"), decimal = c("332.1", "33.21"))
  expected <- list(c("neuromusc", "num_cmrb", "cmrb_flag"),
                   c("respiratory", "any_tech_dep", "num_cmrb", "cmrb_flag"))
  for (i in seq_len(nrow(cases))) {
    pr <- cases$role[i] == "procedure"
    for (text in c("3321", cases$decimal[i]))
      expect_setequal(set_columns(pccc_flags(text, "pccc_v2.1", pr = pr, icd = 9)), expected[[i]])
  }
  # A procedure's point after two digits is no diagnosis's: 33.21 is no 332.1.
  expect_setequal(set_columns(pccc_flags("33.21", "pccc_v2.1", icd = 9)), character())
  # With no role given, every code is a diagnosis, and the call says so.
  visits <- data.frame(id = 1, code = "3321")
  expect_message(flags <- comorbid(visits, "pccc_v2.1", icd = 9, id = "id", code = "code", as_data_frame = FALSE),
                 "Reading every code as a diagnosis.*`pr`.*`dx`")
  expect_true(flags[1, "neuromusc"] && !flags[1, "respiratory"])
  expect_no_message(comorbid(visits, "charlson", icd = 9, id = "id", code = "code", as_data_frame = FALSE))
})

# Random visits of PCCC codes of one classification, diagnoses and procedures,
# with codes of no list, codes in the other role, in both forms, in lower
# case and with blanks; few codes per visit, so that tech codes often come
# alone. `clean` keeps the codes as the lists write them.
random_pccc_visits <- function(icd, visits = 150, per_visit = 1.6, clean = FALSE) {
  codes <- pccc_codes[pccc_codes$icd == icd, ]
  n <- round(visits * per_visit)
  pick <- function(k, procedure) {
    rows <- codes[codes$procedure == procedure, ]
    i <- sample(nrow(rows), k, replace = TRUE, prob = ifelse(rows$tech_dep, 4, 1))
    ifelse(runif(k) < 0.5, rows$code[i], rows$full_code[i])
  }
  dx <- rbinom(n, 1, 0.75)
  code <- character(n)
  code[dx == 1] <- pick(sum(dx == 1), FALSE)
  code[dx == 0] <- pick(sum(dx == 0), TRUE)
  others <- if (icd == 10) list(c("Z00.00", "J06.9", "S72001A"), c("0DTJ4ZZ", "3E0234Z"))
            else list(c("4659", "780.60", "V20.2"), c("99.04", "8872"))
  other <- runif(n) < 0.3
  code[other & dx == 1] <- sample(others[[1]], sum(other & dx == 1), TRUE)
  code[other & dx == 0] <- sample(others[[2]], sum(other & dx == 0), TRUE)
  # Codes of the other role, in short form (a short text reads alike in both).
  swap <- runif(n) < 0.1
  code[swap] <- pick(sum(swap), TRUE)[seq_len(sum(swap))]
  code[swap & dx == 0] <- pick(sum(swap & dx == 0), FALSE)
  code[swap] <- gsub(".", "", code[swap], fixed = TRUE)
  if (!clean) {
    messy <- runif(n) < 0.2
    code[messy] <- paste0(" ", tolower(code[messy]), " ")
  }
  data.frame(id = sample(visits, n, TRUE), code = code, dx = dx,
             poa = ifelse(dx == 1, rbinom(n, 1, 0.7), 1L))
}

# PCCC by plain R, visit by visit: the rows of the version's list that the
# visit's codes name, in their role (procedures never read POA); version 3
# drops tech codes that are not transplant codes unless some other code is
# left. A data frame like comorbid()'s with subconditions.
pccc_reference <- function(visits, version, icd, poa = FALSE) {
  list <- pccc_codes[pccc_codes[[version]] & pccc_codes$icd == icd, ]
  short <- gsub(".", "", toupper(trimws(visits$code)), fixed = TRUE)
  keys <- paste(visits$dx == 0, short)
  counts <- if (poa) visits$dx == 0 | visits$poa == 1 else rep(TRUE, nrow(visits))
  conditions <- sort(unique(pccc_conditions$condition))
  pairs <- pccc_conditions[order(pccc_conditions$condition, pccc_conditions$subcondition), ]
  v3 <- startsWith(version, "pccc_v3")
  ids <- sort(unique(visits$id))
  held_back <- 0
  rows <- lapply(ids, function(id) {
    hit <- list[paste(list$procedure, list$code) %in% keys[visits$id == id & counts], ]
    held <- hit$tech_dep & !hit$transplant
    if (v3 && all(held)) {
      held_back <<- held_back + any(held)
      hit <- hit[!held, ]
    }
    has <- function(c, tech) any(hit$condition == c & hit$tech_dep == tech)
    out <- list()
    for (c in conditions) {
      if (v3) {
        out[[paste0(c, "_dxpr_only")]] <- has(c, FALSE) && !has(c, TRUE)
        out[[paste0(c, "_tech_only")]] <- has(c, TRUE) && !has(c, FALSE)
        out[[paste0(c, "_dxpr_and_tech")]] <- has(c, FALSE) && has(c, TRUE)
        out[[paste0(c, "_dxpr_or_tech")]] <- has(c, FALSE) || has(c, TRUE)
      } else {
        out[[c]] <- has(c, FALSE) || has(c, TRUE)
      }
    }
    out$any_tech_dep <- any(hit$tech_dep)
    out$any_transplant <- any(hit$transplant)
    out$num_cmrb <- length(unique(hit$condition))
    out$cmrb_flag <- nrow(hit) > 0
    for (p in seq_len(nrow(pairs)))
      out[[paste(pairs$condition[p], pairs$subcondition[p], sep = ".")]] <-
        any(hit$condition == pairs$condition[p] & hit$subcondition == pairs$subcondition[p])
    out
  })
  out <- data.frame(id = ids, do.call(rbind.data.frame, c(rows, list(make.row.names = FALSE))),
                    check.names = FALSE)
  structure(out, `held back` = held_back)
}

# The codes put in the other role make many texts unreadable in theirs: the
# warning that says so is expected there, and only it is muffled.
unread_expected <- function(expr) {
  withCallingHandlers(expr, warning = function(w)
    if (grepl("cannot be read as", conditionMessage(w))) invokeRestart("muffleWarning"))
}

pccc_call <- function(visits, version, icd, poa = FALSE, ...) {
  flags <- unread_expected(comorbid(visits, version, id = "id", code = "code", dx = "dx", icd = icd,
                    poa = if (poa) "poa", subconditions = TRUE, as_data_frame = TRUE,
                    quiet = TRUE, ...))
  flags[order(flags$id), ]
}

test_that("PCCC agrees with a plain-R reference for every version, classification and POA", {
  set.seed(25)
  for (version in dxcode:::pccc_versions()) for (icd in c(9, 10)) for (poa in c(FALSE, TRUE)) {
    visits <- random_pccc_visits(icd)
    expected <- pccc_reference(visits, version, icd, poa)
    flags <- pccc_call(visits, version, icd, poa)
    label <- sprintf("%s, ICD-%d, poa %s", version, icd, poa)
    expect_identical(names(flags), names(expected), label = label)
    rownames(flags) <- NULL
    expect_equal(flags, expected, ignore_attr = TRUE, label = label)
    if (startsWith(version, "pccc_v3")) {
      # The first three of a condition's columns never meet, and the fourth
      # is their union.
      for (c in sort(unique(pccc_conditions$condition))) {
        parts <- flags[paste0(c, c("_dxpr_only", "_tech_only", "_dxpr_and_tech"))]
        expect_identical(rowSums(parts) == 1, flags[[paste0(c, "_dxpr_or_tech")]])
      }
      # The data hold visits whose tech codes are all held back.
      expect_gt(attr(expected, "held back"), 0)
    }
  }
})

test_that("the matrix form holds the flags of the data frame form, without the count", {
  set.seed(3)
  visits <- random_pccc_visits(10)
  frame <- unread_expected(comorbid(visits, "pccc_v3.1", id = "id", code = "code", dx = "dx",
                                    icd = 10, as_data_frame = TRUE, quiet = TRUE))
  matrix <- unread_expected(comorbid(visits, "pccc_v3.1", id = "id", code = "code", dx = "dx",
                                     icd = 10, quiet = TRUE, as_data_frame = FALSE))
  expect_true(is.logical(matrix))
  expect_identical(colnames(matrix), setdiff(names(frame), c("id", "num_cmrb")))
  expect_identical(unname(matrix), unname(as.matrix(frame[colnames(matrix)])))
  expect_identical(rownames(matrix), as.character(frame$id))
})

test_that("PCCC agrees with medicalcoder for every version, with and without POA", {
  skip_if_not_installed("medicalcoder")
  set.seed(2025)
  for (version in dxcode:::pccc_versions()) for (icd in c(9, 10)) for (poa in c(FALSE, TRUE)) {
    # medicalcoder reads codes as the lists write them, and POA of
    # procedures too: procedures are given as present.
    visits <- random_pccc_visits(icd, visits = 300, clean = TRUE)
    theirs <- suppressWarnings(medicalcoder::comorbidities(
      visits, icd.codes = "code", id.vars = "id", dx.var = "dx", method = version,
      icdv = as.integer(icd), subconditions = TRUE,
      poa.var = if (poa) "poa", poa = if (!poa) 1L))
    ours <- pccc_call(visits, version, icd, poa)
    conditions <- as.data.frame(theirs$conditions)
    conditions <- conditions[order(conditions$id), ]
    label <- sprintf("%s, ICD-%d, poa %s", version, icd, poa)
    expect_identical(as.numeric(ours$id), as.numeric(conditions$id), label = label)
    for (column in setdiff(names(conditions), "id"))
      expect_identical(as.integer(ours[[column]]), as.integer(conditions[[column]]),
                       label = sprintf("%s: %s", label, column))
    for (condition in names(theirs$subconditions)) {
      sub <- as.data.frame(theirs$subconditions[[condition]])
      for (column in setdiff(names(sub), "id")) {
        expected <- rep(0L, nrow(ours))
        expected[match(sub$id, ours$id)] <- as.integer(sub[[column]])
        expect_identical(as.integer(ours[[paste(condition, column, sep = ".")]]), expected,
                         label = sprintf("%s: %s.%s", label, condition, column))
      }
    }
  }
})

test_that("procedures in columns of their own flag as procedures in rows do", {
  set.seed(4)
  long <- random_pccc_visits(10)
  long <- long[order(long$id), ]
  wide <- data.frame(id = sort(unique(long$id)))
  for (role in c("dx", "pr")) {
    rows <- long[long$dx == (role == "dx"), ]
    k <- ave(seq_along(rows$id), rows$id, FUN = seq_along)
    for (j in seq_len(max(k))) {
      column <- rows$code[k == j][match(wide$id, rows$id[k == j])]
      wide[[paste0(role, j)]] <- column
    }
  }
  dx_columns <- grep("^dx", names(wide), value = TRUE)
  pr_columns <- grep("^pr", names(wide), value = TRUE)
  from_wide <- unread_expected(comorbid(wide, "pccc_v3.1", id = "id", code = dx_columns,
                                        pr = pr_columns, icd = 10, subconditions = TRUE,
                                        quiet = TRUE, as_data_frame = FALSE))
  from_long <- unread_expected(comorbid(long, "pccc_v3.1", id = "id", code = "code", dx = "dx",
                                        icd = 10, subconditions = TRUE, quiet = TRUE, as_data_frame = FALSE))
  expect_identical(from_wide, from_long[rownames(from_wide), ])
})

test_that("column guessing finds diagnosis and procedure columns of claims", {
  synpuf <- data.frame(
    DESYNPUF_ID = c("A1", "A1", "B2"), CLM_ID = c("1", "2", "3"),
    ICD9_DGNS_CD_1 = c("3321", "4019", "25000"), ICD9_DGNS_CD_2 = c("V5869", NA, "4280"),
    ICD9_PRCDR_CD_1 = c("0050", "3321", NA), ICD9_PRCDR_CD_2 = c(NA, "9904", NA),
    ICD9_PRCDR_CD_3 = NA_character_, HCPCS_CD_1 = c("99213", "A0425", "99214"))
  expect_message(flags <- comorbid(synpuf, "pccc_v2.1", id = "CLM_ID", as_data_frame = FALSE),
                 paste0('code = c\\("ICD9_DGNS_CD_1", "ICD9_DGNS_CD_2"\\), ',
                        'pr = c\\("ICD9_PRCDR_CD_1", "ICD9_PRCDR_CD_2"\\), icd = 9.*`code`, `pr` and `icd`'))
  expect_identical(flags, comorbid(synpuf, "pccc_v2.1", id = "CLM_ID",
                                   code = c("ICD9_DGNS_CD_1", "ICD9_DGNS_CD_2"),
                                   pr = c("ICD9_PRCDR_CD_1", "ICD9_PRCDR_CD_2"), quiet = TRUE, as_data_frame = FALSE))
  expect_identical(unname(flags[, c("neuromusc", "respiratory", "cvd")]),
                   rbind(c(TRUE, FALSE, TRUE), c(FALSE, TRUE, FALSE), c(FALSE, FALSE, TRUE)))
  hcup <- data.frame(
    KEY_NIS = c(10, 11), I10_DX1 = c("J84111", "Q900"), I10_DX2 = c("Z9641", NA),
    DXPOA1 = c("Y", "Y"), DXPOA2 = c("N", NA), I10_PR1 = c("0BYC0Z0", "02H40JZ"),
    I10_PR2 = c("0B110F4", "0DTJ4ZZ"), PRDAY1 = c(0L, 2L), DRG = c("470", "003"))
  expect_message(flags <- comorbid(hcup, "pccc_v3.1", id = "KEY_NIS", as_data_frame = TRUE),
                 'code = c\\("I10_DX1", "I10_DX2"\\), pr = c\\("I10_PR1", "I10_PR2"\\), icd = 10')
  expect_identical(flags$respiratory_dxpr_and_tech, c(TRUE, FALSE))
  expect_identical(flags$metabolic_tech_only, c(TRUE, FALSE))
  expect_identical(flags$any_transplant, c(TRUE, FALSE))
  expect_identical(flags$cvd_tech_only, c(FALSE, TRUE))
  expect_identical(flags$congeni_genetic_dxpr_only, c(FALSE, TRUE))
  expect_identical(flags$num_cmrb, c(2L, 2L))
  # Methods of diagnoses only guess no procedure columns, as before.
  expect_message(comorbid(hcup, "charlson", id = "KEY_NIS", as_data_frame = FALSE), 'code = c\\("I10_DX1", "I10_DX2"\\), icd = 10 ')
})

test_that("code roles that cannot be told stop the call, naming the column and value", {
  visits <- data.frame(id = 1:3, code = c("3321", "3893", NA), dx = c(1, 2, NA),
                       wide2 = "4019")
  expect_error(comorbid(visits, "pccc_v2.1", id = "id", code = "code", dx = "dx", icd = 9, as_data_frame = FALSE),
               "`x\\$dx` \\(`dx`\\) must hold 1 \\(diagnosis\\) or 0 \\(procedure\\).*not 2 \\(row 2\\)")
  visits$dx[2] <- NA
  expect_error(comorbid(visits, "pccc_v2.1", id = "id", code = "code", dx = "dx", icd = 9, as_data_frame = FALSE),
               "not NA \\(row 2\\)")
  visits$dx <- c("1", "0", "1")
  expect_error(comorbid(visits, "pccc_v2.1", id = "id", code = "code", dx = "dx", icd = 9, as_data_frame = FALSE),
               "`x\\$dx` \\(`dx`\\) must be a column of 1 \\(diagnosis\\) and 0")
  visits$dx <- c(TRUE, FALSE, NA)
  expect_error(comorbid(visits, "pccc_v2.1", id = "id", code = c("code", "wide2"), dx = "dx", icd = 9, as_data_frame = FALSE),
               "`dx` names a column of roles for the rows of one code column")
  expect_error(comorbid(visits, "pccc_v2.1", id = "id", code = "code", pr = "code", icd = 9, as_data_frame = FALSE),
               "`pr` names the code column 'code'")
  expect_error(comorbid(visits, "pccc_v2.1", id = "id", code = "code", pr = "nope", icd = 9, as_data_frame = FALSE),
               "`pr` must name a column of `x`; 'nope' not found")
  expect_error(comorbid(visits, "charlson", id = "id", code = "code", subconditions = TRUE, as_data_frame = FALSE),
               '`subconditions = TRUE` needs a method with subconditions \\("pccc_v2.0".*not "charlson"')
  expect_error(comorbid(visits, "pccc_v2.1", id = "id", code = "code", pr = 1, as_data_frame = FALSE),
               "`pr` must be NULL or name one or more columns")
})

test_that("procedure codes that cannot be read warn as diagnoses do", {
  visits <- data.frame(id = 1:4, code = c("J84.111", "0BYC0Z0", "38.93", "0DTJ4ZZ"), dx = c(1, 0, 0, 0))
  expect_warning(flags <- pccc_flags(visits$code, "pccc_v3.1", pr = visits$dx == 0),
                 "1 of 3 non-missing codes \\(33.3%\\) cannot be read as ICD-10-PCS codes.*'38.93'")
  expect_true(flags$respiratory_dxpr_only)
})

test_that("diagnoses not present on admission do not count, procedures do", {
  # Visit 1's respiratory code was not present, so its tech code is held
  # back; visit 3's procedure counts whatever the column says.
  visits <- data.frame(id = c(1, 1, 2, 2, 3, 3),
                       code = c("J84.111", "Z96.41", "J84.111", "Z96.41", "Q90.0", "0B110F4"),
                       dx = c(1, 1, 1, 1, 1, 0), poa = c("N", "Y", "Y", "Y", "Y", "N"))
  flags <- comorbid(visits, "pccc_v3.1", id = "id", code = "code", dx = "dx", poa = "poa",
                    icd = 10, as_data_frame = TRUE, quiet = TRUE)
  expected <- list(character(),
                   c("metabolic_tech_only", "metabolic_dxpr_or_tech", "respiratory_dxpr_only",
                     "respiratory_dxpr_or_tech", "any_tech_dep", "num_cmrb", "cmrb_flag"),
                   c("congeni_genetic_dxpr_only", "congeni_genetic_dxpr_or_tech",
                     "respiratory_tech_only", "respiratory_dxpr_or_tech", "any_tech_dep",
                     "num_cmrb", "cmrb_flag"))
  for (i in 1:3) expect_setequal(set_columns(flags[i, ]), expected[[i]])
})

test_that("visits of both classifications read procedures under their row's classification", {
  visits <- data.frame(id = c(1, 1, 2, 2), code = c("3321", "3321", "Z96.41", "J84111"),
                       dx = c(0, 1, 1, 1), icd = c(9, 9, 10, 10))
  flags <- comorbid(visits, "pccc_v3.1", id = "id", code = "code", dx = "dx", icd = "icd",
                    quiet = TRUE, as_data_frame = FALSE)
  expect_true(all(flags[1, c("respiratory_tech_only", "neuromusc_dxpr_only")]))
  expect_true(all(flags[2, c("metabolic_tech_only", "respiratory_dxpr_only")]))
  expect_identical(sum(flags[, grep("_or_tech$", colnames(flags))]), 4L)
})

for (engine in c("sqlite", "duckdb")) {
  test_that(sprintf("%s: PCCC of a database table flags as in memory, procedures in rows or columns",
                    engine), {
    con <- local_db(engine)
    set.seed(6)
    long <- random_pccc_visits(10, visits = 60)
    wide <- data.frame(id = 1:3, dx1 = c("J84111", "Q900", "Z9641"), dx2 = c("Z9641", NA, NA),
                       pr1 = c("0BYC0Z0", "02H40JZ", NA), pr2 = c("0B110F4", NA, NA))
    DBI::dbWriteTable(con, "long", long)
    DBI::dbWriteTable(con, "wide", wide)
    calls <- list(
      list(dplyr::tbl(con, "long"), long, "pccc_v3.1", args = list(code = "code", dx = "dx", poa = "poa")),
      list(dplyr::tbl(con, "long"), long, "pccc_v2.0", args = list(code = "code", dx = "dx")),
      list(dplyr::tbl(con, "wide"), wide, "pccc_v3.0", args = list(code = c("dx1", "dx2"), pr = c("pr1", "pr2"))))
    for (call in calls) {
      args <- c(list(id = "id", icd = 10, subconditions = TRUE, quiet = TRUE), call$args)
      expected <- unread_expected(do.call(comorbid, c(list(call[[2]], call[[3]],
                                                           as_data_frame = TRUE), args)))
      flags <- unread_expected(do.call(comorbid, c(list(call[[1]], call[[3]]), args)))
      flags <- as.data.frame(dplyr::collect(flags))
      flags <- flags[order(flags$id), ]
      expected <- expected[order(expected$id), ]
      expect_identical(names(flags), names(expected))
      for (column in names(expected)[-1])
        expect_identical(as.integer(flags[[column]]), as.integer(expected[[column]]),
                         label = sprintf("%s, %s: %s", engine, call[[3]], column))
    }
    expect_message(comorbid(dplyr::tbl(con, "wide"), "pccc_v3.1", id = "id"),
                   'code = c\\("dx1", "dx2"\\), pr = c\\("pr1", "pr2"\\), icd = 10')
    drop_dxcode_tables(con)
  })
}

test_that("the steps of flag rules give natively what R's evaluation of them gives", {
  # The slow, plain evaluation: each step's expressions over the columns.
  reference <- function(flags, steps, keep) {
    matrix_form <- is.matrix(flags)
    columns <- if (!matrix_form) flags
               else structure(lapply(seq_len(ncol(flags)), function(j) flags[, j]),
                              names = colnames(flags))
    for (step in steps) columns[names(step)] <- lapply(step, eval, envir = columns, enclos = baseenv())
    result <- if (keep) columns else columns[names(steps[[length(steps)]])]
    if (!matrix_form) return(result)
    result <- result[vapply(result, is.logical, NA)]
    matrix(unlist(result, use.names = FALSE), ncol = length(result),
           dimnames = list(NULL, names(result)))
  }
  sequela <- dxcode:::method_poa(dxcode:::method("elixhauser_ahrq2025"))$sequela
  own <- list(list(a = quote(!(x | FALSE) & TRUE), n = quote(as.integer(x) + k)),
              list(x = quote((a | n) & !k), b = quote(n + n)))
  rules <- list(
    list("PCCC 3.1 with subconditions", dxcode:::pccc_steps("pccc_v3.1", TRUE), FALSE),
    list("PCCC 2.0", dxcode:::pccc_steps("pccc_v2.0"), FALSE),
    list("the sequela rule", attr(dxcode:::sequela_rule(sequela), "steps"), TRUE),
    list("a rule of integers, kept", own, TRUE),
    list("a rule of integers", own, FALSE))
  set.seed(11)
  for (rule in rules) for (n in c(0L, 1L, 2049L, 5000L)) {
    names <- unique(unlist(lapply(rule[[2]], function(step) lapply(step, all.vars))))
    flags <- lapply(structure(names, names = names), function(name)
      sample(c(TRUE, FALSE, NA), n, replace = TRUE, prob = c(0.3, 0.65, 0.05)))
    if ("k" %in% names) flags$k <- sample(c(0:3, NA), n, replace = TRUE)
    run <- dxcode:::expression_rule(rule[[2]], keep = rule[[3]])
    label <- sprintf("%s, %d visits", rule[[1]], n)
    expect_false(is.null(dxcode:::run_flag_steps(flags, rule[[2]], rule[[3]])), label = label)
    expect_identical(run(flags), reference(flags, rule[[2]], rule[[3]]), label = label)
    if (!"k" %in% names) {
      matrix_flags <- matrix(unlist(flags), n, length(flags), dimnames = list(NULL, names(flags)))
      expect_identical(run(matrix_flags), reference(matrix_flags, rule[[2]], rule[[3]]),
                       label = paste(label, "as a matrix"))
    }
  }
  # A step of another function runs in R.
  other <- list(list(a = quote(xor(x, y))))
  flags <- list(x = c(TRUE, FALSE), y = c(TRUE, TRUE))
  expect_null(dxcode:::run_flag_steps(flags, other, FALSE))
  expect_identical(dxcode:::expression_rule(other)(flags), list(a = c(FALSE, TRUE)))
})

test_that("the steps of flag rules read the pass's pairs as they read the columns the pairs make", {
  as_pairs <- function(columns, n, as_matrix = FALSE) {
    at <- lapply(columns, which)
    dxcode:::flag_pairs(list(visit = unlist(at, use.names = FALSE),
                             condition = factor(rep(names(columns), lengths(at)), names(columns))),
                        n, as_matrix)
  }
  sequela <- dxcode:::method_poa(dxcode:::method("elixhauser_ahrq2025"))$sequela
  rules <- list(
    list("PCCC 3.1 with subconditions", dxcode:::pccc_steps("pccc_v3.1", TRUE), FALSE),
    list("PCCC 2.1", dxcode:::pccc_steps("pccc_v2.1"), FALSE),
    list("the sequela rule, kept", attr(dxcode:::sequela_rule(sequela), "steps"), TRUE),
    list("a column given back as it is, and a constant", list(list(a = quote(x), b = quote(TRUE & y))), TRUE))
  set.seed(12)
  for (rule in rules) for (n in c(0L, 1L, 2047L, 2049L, 6000L)) for (threads in c(1L, 2L)) {
    names <- unique(unlist(lapply(rule[[2]], function(step) lapply(step, all.vars))))
    # Flags that no visit holds leave no pair.
    columns <- lapply(structure(names, names = names), function(name)
      if (name == names[1L]) logical(n) else runif(n) < 0.2)
    run <- dxcode:::expression_rule(rule[[2]], keep = rule[[3]])
    label <- sprintf("%s, %d visits, %d threads", rule[[1]], n, threads)
    expect_identical(run(as_pairs(columns, n), threads), run(columns), label = label)
    matrix_flags <- matrix(unlist(columns), n, length(columns), dimnames = list(NULL, names))
    expect_identical(run(as_pairs(columns, n, as_matrix = TRUE), threads), run(matrix_flags),
                     label = paste(label, "as a matrix"))
  }
  # A step of another function reads the pairs as columns, in R.
  other <- dxcode:::expression_rule(list(list(a = quote(xor(x, y)))))
  expect_identical(other(as_pairs(list(x = c(TRUE, FALSE), y = c(TRUE, TRUE)), 2L)),
                   list(a = c(FALSE, TRUE)))
})

test_that("the native steps refuse pairs out of order or out of range", {
  program <- list(c(0L, 1L, -1L))
  run <- function(visit, condition, visits = 3L)
    dxcode:::dx_call("dxcode_flagSteps", list(visit, factor(condition, 1:2)), program, 2L, FALSE,
                     FALSE, 1L, c(visits, 2L))
  expect_identical(run(c(1L, 3L, 2L), c(1L, 1L, 2L)), list(c(TRUE, TRUE, TRUE)))
  cases <- list(
    list(c(3L, 1L), c(1L, 1L), "ordered by condition and within one by visit"),
    list(c(1L, 1L), c(2L, 1L), "ordered by condition and within one by visit"),
    list(c(1L, 1L), c(1L, 1L), "ordered by condition and within one by visit"),
    list(c(1L, 4L), c(1L, 1L), "flag pair 2 names no visit or column"),
    list(c(1L, NA), c(1L, 2L), "flag pair 2 names no visit or column"),
    list(1L, 3L, "flag pair 1 names no visit or column"),
    list(1L, c(1L, 2L), "must be list\\(visit, condition\\) of integers of one length"))
  for (case in cases)
    expect_error(run(case[[1]], case[[2]]), case[[3]], label = paste(case[[1]], collapse = " "))
  expect_error(run(1L, 1L, NA_integer_), "`pairShape` must be the counts")
  # The count of columns is that of the factor's levels, so that a count of
  # no real columns allocates nothing for them.
  expect_error(dxcode:::dx_call("dxcode_flagSteps", list(1L, 1L), program, 2L, FALSE, FALSE, 1L,
                                c(3L, .Machine$integer.max)),
               "must be a factor of one level per flag column")
})
