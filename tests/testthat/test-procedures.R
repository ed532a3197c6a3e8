# Procedure codes: their shapes, and the methods besides PCCC that read them.

test_that("procedure codes are read by their shape, trimmed, in either case and form", {
  cases <- data.frame(
    text =    c("38.93", "3893", " 38.93 ", "38.9", "389",  "02ya0z0", "02YA0Z0", "02YA0Z", "02YI0Z0",
                "389.3", "3.893", "38933", NA,     "",    "38.",   "38"),
    icd9 =    c("3893",  "3893", "3893",    "389",  "389",  NA,        NA,        NA,       NA,
                NA,      NA,      NA,     NA,     NA,    "38",    "38"),
    pcs =     c(NA,      NA,     NA,        NA,     NA,     "02YA0Z0", "02YA0Z0", NA,       NA,
                NA,      NA,      NA,     NA,     NA,    NA,      NA))
  expect_identical(dxcode:::procedure_short_form(cases$text, 9L), cases$icd9)
  expect_identical(dxcode:::procedure_short_form(cases$text, 10L), cases$pcs)
  expect_identical(dxcode:::procedure_short_form(cases$text), ifelse(is.na(cases$icd9), cases$pcs, cases$icd9))
  # One form for all: a short code has no point, a decimal code has one after
  # its two digits (or is a major alone).
  expect_identical(dxcode:::procedure_short_form(c("3893", "38.93", "38"), 9L, short_code = TRUE),
                   c("3893", NA, "38"))
  expect_identical(dxcode:::procedure_short_form(c("3893", "38.93", "38"), 9L, short_code = FALSE),
                   c(NA, "3893", "38"))
})

test_that("Charlson methods read their procedure codes as procedures only", {
  cases <- data.frame(
    method = c("charlson_deyo1992", "charlson_deyo1992", "charlson_deyo1992",
               "charlson_beyrer2021", "charlson_beyrer2021", "charlson_quan2005"),
    code = c("38.48", "3848", "38.48", "04R007Z", "04r007z ", "38.48"),
    icd = c(9, 9, 9, 10, 10, 9),
    dx = c(0, 0, 1, 0, 1, 0),
    pvd = c(TRUE, TRUE, FALSE, TRUE, FALSE, FALSE))
  for (i in seq_len(nrow(cases))) {
    visits <- data.frame(id = 1, code = cases$code[i], dx = cases$dx[i])
    flags <- suppressWarnings(comorbid(visits, cases$method[i], id = "id", code = "code",
                                       dx = "dx", icd = cases$icd[i], quiet = TRUE))
    expect_identical(unname(flags[1, "pvd"]), cases$pvd[i],
                     label = paste(cases$method[i], cases$code[i], cases$dx[i]))
  }
  # A procedure column beside the diagnoses.
  visits <- data.frame(id = 1:2, dx1 = c("4019", "25000"), pr1 = c("3848", "3893"))
  flags <- comorbid(visits, "charlson_deyo1992", id = "id", code = "dx1", pr = "pr1",
                    icd = 9, quiet = TRUE)
  expect_identical(unname(flags[, "pvd"]), c(TRUE, FALSE))
})

test_that("a cell's role is its state, not a mark in its text", {
  # A diagnosis text that starts with a control character is an unreadable
  # diagnosis, with or without procedure cells beside it.
  x <- data.frame(id = c(1, 1), code = c("B20", "\00100160J0"))
  expect_warning(flags <- comorbid(x, "pccc_v3.1", code = "code", icd = 10, quiet = TRUE),
                 "cannot be read as ICD-10 codes")
  expect_false(flags$neuromusc_tech_only)
  x$pr <- c("00160J0", NA)
  expect_warning(flags <- comorbid(x, "pccc_v3.1", code = "code", pr = "pr", icd = 10,
                                   quiet = TRUE), "cannot be read as ICD-10 codes")
  expect_true(flags$neuromusc_tech_only)
  # One text in both roles is read in each: 443.9 is peripheral vascular
  # disease as a diagnosis, 44.39 no such procedure; 38.48 the other way round.
  both <- data.frame(id = 1:2, dx1 = c("3848", "4439"), pr1 = c("4439", "3848"))
  flags <- comorbid(both, "charlson_deyo1992", id = "id", code = "dx1", pr = "pr1", icd = 9,
                    quiet = TRUE)
  expect_identical(flags$pvd, c(FALSE, TRUE))
  # The role column's message says "length", as those of poa, primary and year.
  expect_error(comorbid(list(id = 1:2, code = c("B20", "I10"), d = 1), "pccc_v3.1", code = "code",
                        dx = "d", icd = 10, quiet = TRUE),
               "`x$d` (`dx`) must hold one value per row: its length is 1, for 2 rows", fixed = TRUE)
})

test_that("the roles of rows and the texts of a state, read natively, agree with plain R on random columns", {
  set.seed(9)
  texts <- c("3893", "I509", "0BYC0Z0", " z94.0", "4280")
  for (n in c(1L, 70000L)) for (threads in c(1L, 2L)) {
    codes <- sample(c(texts, NA), n, replace = TRUE)
    good <- sample(c(0, 1), n, replace = TRUE)
    for (values in list(good, as.integer(good), good == 1)) for (diagnosis in list(0L, sample(c(0:2, NA), n, TRUE))) {
      got <- dxcode:::role_row_states(values, "dx", codes, diagnosis, 3L, threads)
      expect_identical(got, ifelse(values == 0, 3L, rep_len(diagnosis, n)), label = n)
    }
    # Another value beside a code stops the call at its first row; beside no
    # code it is left.
    bad <- good
    bad[sample(n, min(n, 3L))] <- sample(c(NA, 2), min(n, 3L), replace = TRUE)
    at <- which((is.na(bad) | !bad %in% c(0, 1)) & !is.na(codes))
    if (length(at)) {
      expect_error(dxcode:::role_row_states(bad, "dx", codes, 0L, 3L, threads),
                   sprintf("not %s (row %s%s)", format(bad[at[1L]]), format(at[1L], big.mark = ","),
                           if (length(at) > 1L) sprintf(" and %d more", length(at) - 1L) else ""),
                   fixed = TRUE, class = "dxcode_error_column")
    } else {
      expect_identical(dxcode:::role_row_states(bad, "dx", codes, 0L, 3L, threads),
                       ifelse(bad %in% 0, 3L, 0L))
    }
    # The texts of the cells in state 1, column by column in order of first
    # appearance, NA codes left out.
    columns <- list(codes, factor(sample(c(texts, NA), n, TRUE), levels = c(texts, "unused")),
                    sample(c(texts, NA), n, TRUE))
    states <- list(sample(0:1, n, TRUE), sample(c(1L, NA), n, TRUE), 1L)
    cells <- unlist(lapply(seq_along(columns), function(j)
      as.character(columns[[j]])[rep_len(states[[j]], n) %in% 1L]))
    cells <- cells[!is.na(cells)]
    expect_identical(dxcode:::state_texts(columns, states, 1L, threads),
                     list(texts = unique(cells), counts = as.numeric(table(cells)[unique(cells)])),
                     label = n)
    expect_identical(dxcode:::state_texts(columns, states, 2L, threads),
                     list(texts = character(), counts = numeric()))
  }
})
