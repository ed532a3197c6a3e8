# Present on admission (`poa`) and the principal diagnosis (`primary`).

# A toy method whose conditions follow their own rule: dm counts whatever
# the presence on admission, hf and mi only when present, and I21.0 (an mi)
# is exempt. I11.0 stands for a combination code of hf and dm.
poa_toy <- function() {
  dxcode:::method_row(
    "poatoy", "POA toy",
    maps = list(`9` = list(hf = "428", dm = "250", mi = "410"),
                `10` = list(hf = c("I50", "I110"), dm = c("E11", "I110"), mi = "I21")),
    poa = list(rule = "per_condition", required = c("hf", "mi"), exempt = list(mi = c("41000", "I210"))))
}

local_poa_toy <- function(envir = parent.frame()) {
  dxcode:::add_method(poa_toy())
  withr::defer(rm(list = "poatoy", envir = dxcode:::method_table), envir = envir)
}

test_that("present-on-admission values read as letters, 1/0 or TRUE/FALSE, in AHRQ's three classes", {
  # 1 present, 0 not present, 2 no indicator (blank, NA, and the marks of
  # exempt claims E, 1, X among letters).
  cases <- list(
    list(c("Y", "W", "N", "U", "", NA), c(1L, 1L, 0L, 0L, 2L, 2L)),
    list(c(" y", "w ", "n", "u", "  "), c(1L, 1L, 0L, 0L, 2L)),
    list(factor(c("Y", "N", NA, "W")), c(1L, 0L, 2L, 1L)),
    list(c("Y", "E", "1", "X", " x", "e"), c(1L, 2L, 2L, 2L, 2L, 2L)),
    list(c("1", "0", NA, " 1"), c(1L, 0L, 2L, 1L)),
    list(c(1, 0, NA), c(1L, 0L, 2L)),
    list(c(1L, 0L, NA), c(1L, 0L, 2L)),
    list(c(TRUE, FALSE, NA), c(1L, 0L, 2L))
  )
  for (case in cases) {
    read <- dxcode:::read_poa_column(case[[1]], "poa", length(case[[1]]))
    expect_identical(dxcode:::poa_column_classes(list(read), "poa", quiet = TRUE)[[1]], case[[2]],
                     label = deparse(case[[1]]))
  }
  # The same through comorbid(): chf of one code per visit.
  visits <- data.frame(visit_id = 1:6, code = "I50.1", poa = c("Y", "W", "N", "U", "", NA))
  expect_identical(unname(comorbid(visits, "charlson", poa = "poa", quiet = TRUE, as_data_frame = FALSE)[, "chf"]),
                   c(TRUE, TRUE, FALSE, FALSE, FALSE, FALSE))
})

test_that("the rules of presence on admission: all conditions, or each its own", {
  local_poa_toy()
  visits <- data.frame(
    visit_id = c(1, 1, 2, 3, 4, 5, 5, 6, 7),
    code = c("I50.1", "E11.9", "I21.0", "I21.4", "I11.0", "I50.1", "I50.1", "I11.0", "E11.9"),
    poa = c("N", "N", "N", "N", "N", "N", "Y", "Y", "Y"))
  flags <- function(hf, dm, mi)
    matrix(c(hf, dm, mi), ncol = 3L, dimnames = list(as.character(1:7), c("hf", "dm", "mi")))
  f <- FALSE
  t <- TRUE
  cases <- list(
    # Every code counts without poa, and with poa = TRUE.
    list("poatoy", NULL, flags(c(t, f, f, t, t, t, f), c(t, f, f, t, f, t, t), c(f, t, t, f, f, f, f))),
    list("poatoy", TRUE, flags(c(t, f, f, t, t, t, f), c(t, f, f, t, f, t, t), c(f, t, t, f, f, f, f))),
    # dm whatever the POA, the exempt I21.0 whatever the POA, hf and other mi
    # codes only when present; one present row of a visit suffices (5); the
    # combination code not present flags its neutral condition only (4).
    list("poatoy", "poa", flags(c(f, f, f, f, t, t, f), c(t, f, f, t, f, t, t), c(f, t, f, f, f, f, f))),
    list("poatoy", FALSE, flags(c(f, f, f, f, f, f, f), c(t, f, f, t, f, t, t), c(f, t, f, f, f, f, f)))
  )
  for (case in cases)
    expect_identical(comorbid(visits, case[[1]], poa = case[[2]], icd = 10, quiet = TRUE, as_data_frame = FALSE), case[[3]],
                     label = format(case[[2]] %||% "NULL"))
  # A map of one's own, like the shipped maps, counts only codes present.
  map <- list(hf = "I50", dm = "E11", mi = "I21")
  expect_identical(comorbid(visits, map, poa = "poa", icd = 10, quiet = TRUE, as_data_frame = FALSE),
                   flags(c(f, f, f, f, t, f, f), c(f, f, f, f, f, f, t), c(f, f, f, f, f, f, f)))
  present <- visits
  present$code[present$poa != "Y"] <- NA
  for (method in c("charlson", "elixhauser"))
    expect_identical(comorbid(visits, method, poa = "poa", icd = 10, quiet = TRUE, as_data_frame = FALSE),
                     comorbid(present, method, icd = 10, quiet = TRUE, as_data_frame = FALSE), label = method)
})

test_that("the principal diagnosis is left out, in long and in wide data", {
  local_poa_toy()
  long <- data.frame(visit_id = c(1, 1, 2, 2, 3, 3), code = c("I50.1", "E11.9", "I50.1", "I50.1", "I21.0", "E11.9"),
                     principal = c(1, 0, 1, 0, NA, 1))
  expected <- matrix(c(FALSE, TRUE, FALSE, TRUE, FALSE, FALSE, FALSE, FALSE, TRUE), 3L,
                     dimnames = list(c("1", "2", "3"), c("hf", "dm", "mi")))
  # NA is not principal; the same code once principal, once not, counts.
  expect_identical(comorbid(long, "poatoy", primary = "principal", icd = 10, quiet = TRUE, as_data_frame = FALSE), expected)
  long$principal <- long$principal == 1
  expect_identical(comorbid(long, "poatoy", primary = "principal", icd = 10, quiet = TRUE, as_data_frame = FALSE), expected)
  wide <- data.frame(visit_id = c(1, 2, 3), dx1 = c("I50.1", "I50.1", "E11.9"),
                     dx2 = c("E11.9", "I50.1", "I21.0"))
  expected["3", "dm"] <- FALSE
  expect_identical(comorbid(wide, "poatoy", primary = "dx1", icd = 10, quiet = TRUE, as_data_frame = FALSE), expected)
  # Without `primary` every code counts.
  expect_true(all(comorbid(wide, "poatoy", icd = 10, quiet = TRUE, as_data_frame = FALSE)[, "hf"] == c(TRUE, TRUE, FALSE)))
  # With poa too: the principal is left out whatever its presence.
  wide$poa1 <- c("Y", "Y", "Y")
  wide$poa2 <- c("Y", "N", "N")
  expect_identical(
    comorbid(wide, "poatoy", primary = "dx1", poa = c("poa1", "poa2"), icd = 10, quiet = TRUE, as_data_frame = FALSE),
    matrix(c(FALSE, FALSE, FALSE, TRUE, FALSE, FALSE, FALSE, FALSE, TRUE), 3L,
           dimnames = list(c("1", "2", "3"), c("hf", "dm", "mi"))))
})

test_that("poa and primary errors name the argument, the column and the values", {
  visits <- data.frame(visit_id = c(1, 1, 2), code = c("I50.1", "E11.9", "I21.0"),
                       poa = c("Y", "Q", "2"), letters_digits = c("Y", "0", "N"),
                       numbers = c(1, 2, 0), flag = c(1, 0, 3), text = c("a", "b", "c"))
  visits <- c(as.list(visits), list(short = c("Y", "N")))
  wide <- data.frame(visit_id = 1:2, dx1 = c("I50.1", "I21.0"), dx2 = c("E11.9", NA),
                     poa1 = c("Y", "N"), poa2 = c("Y", "N"), dx_other = c("I10", NA))
  cases <- list(
    list(visits, list(poa = "poa"), "`x\\$poa` \\(`poa`\\) must hold present-on-admission values.*not 'Q' \\(1 row\\), '2' \\(1 row\\)"),
    list(visits, list(poa = "numbers"), "`x\\$numbers` \\(`poa`\\).*not '2' \\(1 row\\)"),
    list(visits, list(poa = "letters_digits"), "`x\\$letters_digits` \\(`poa`\\) holds '0' beside AHRQ's letters \\('Y' in `x\\$letters_digits`\\)"),
    list(visits, list(poa = "short"), "`x\\$short` \\(`poa`\\) must hold one value per row: its length is 2, for 3 rows"),
    list(visits, list(poa = "missing"), "`poa` must name a column of `x`; 'missing' not found"),
    list(visits, list(poa = 1), "`poa` must be TRUE or FALSE, not a numeric"),
    list(visits, list(poa = "code", code = "code"), "`poa` names the code column 'code'"),
    list(wide, list(poa = "poa1", code = c("dx1", "dx2")),
         "`poa` has no column for the code column 'dx2'"),
    list(wide, list(poa = "poa1", code = c("dx1", "dx_other")),
         "`poa` names 1 column \\('poa1'\\) for 2 code columns \\('dx1', 'dx_other'\\)"),
    list(wide, list(poa = c("poa1", "poa2", "poa2"), code = c("dx1", "dx2")),
         "`poa` names 3 columns"),
    list(visits, list(primary = "missing"), "`primary` must name a column of `x`; 'missing' not found"),
    list(visits, list(primary = "flag"), "`x\\$flag` \\(`primary`\\) must hold TRUE/FALSE or 1/0.*not 3 \\(row 3\\)"),
    list(visits, list(primary = "text"), "`primary` must name a code column.*`x\\$text` is a character"),
    list(wide, list(primary = "poa1", code = c("dx1", "dx2")),
         "`primary` names 'poa1', which is no code column: with several code columns"),
    list(visits, list(primary = c("a", "b")), "`primary` must be a single string")
  )
  for (case in cases)
    expect_error(do.call(comorbid, c(list(case[[1]], "charlson", icd = 10, quiet = TRUE), case[[2]])),
                 case[[3]], label = deparse(case[[2]]))
})

test_that("columns named like present-on-admission flags are never guessed as codes", {
  # A POA column of letters, and one of codes named like POA flags.
  wide <- data.frame(visit_id = 1:3, I10_DX1 = c("I50.1", "I21.0", "E11.9"),
                     I10_DX2 = c("E11.9", NA, "I10"), DXPOA1 = c("Y", "N", "Y"),
                     DXPOA2 = c("N", NA, "Y"), dx_poa = c("I50.1", "I21.0", "E11.9"))
  expect_message(comorbid(wide, "charlson", poa = c("DXPOA1", "DXPOA2"), as_data_frame = FALSE),
                 'code = c("I10_DX1", "I10_DX2")', fixed = TRUE)
  expect_message(comorbid(wide, "charlson", as_data_frame = FALSE), 'code = c("I10_DX1", "I10_DX2")', fixed = TRUE)
  long <- data.frame(visit_id = c(1, 1), poa = c("Y", "N"), code = c("I50.1", "E11.9"))
  expect_message(comorbid(long, "charlson", poa = "poa", as_data_frame = FALSE), 'code = "code"', fixed = TRUE)
})

# Plain R: the flags of a method with its own rules of presence, condition by
# condition, from calls without `poa` or `primary` on copies of the data
# whose codes that do not count for the condition are NA: a code counts when
# it is not principal, and present on admission, or its condition needs no
# presence, or the code is exempt for it.
poa_reference <- function(data, method, present, principal) {
  rule <- dxcode:::method_poa(dxcode:::map_method(method))
  short <- dxcode:::icd_short_form(data$code, 10)
  flags_of <- function(keep) {
    data$code[!keep] <- NA
    comorbid(data, method, id = "visit_id", code = "code", icd = 10, quiet = TRUE, as_data_frame = FALSE)
  }
  out <- flags_of(!principal)
  for (condition in colnames(out)) {
    needs <- is.null(rule) || rule$rule == "all" || condition %in% rule$required
    exempt <- short %in% rule$exempt[[condition]]
    out[, condition] <- flags_of(!principal & (present | !needs | exempt))[, condition]
  }
  out
}

test_that("poa and primary agree with plain R on random visits, long and wide", {
  local_poa_toy()
  set.seed(24)
  pool <- c("I50.1", "I501", "E11.9", "E119", "I21.0", "I210", "I21.4", "I11.0", "Z00.0", NA)
  values <- c("Y", "W", "N", "U", "", NA, " y")
  for (trial in 1:20) {
    n <- sample(1:200, 1L)
    long <- data.frame(visit_id = sample(1:40, n, replace = TRUE),
                       code = sample(pool, n, replace = TRUE),
                       poa = sample(values, n, replace = TRUE),
                       principal = sample(c(0, 1, NA), n, replace = TRUE, prob = c(6, 2, 1)))
    present <- toupper(trimws(long$poa)) %in% c("Y", "W")
    principal <- long$principal %in% 1
    for (method in c("poatoy", "charlson", "elixhauser")) {
      expected <- poa_reference(long, method, present, principal)
      for (as_data_frame in c(FALSE, TRUE)) {
        got <- comorbid(long, method, poa = "poa", primary = "principal", icd = 10,
                        as_data_frame = as_data_frame, quiet = TRUE)
        if (as_data_frame) got <- `rownames<-`(as.matrix(got[-1L]), got$visit_id)
        expect_identical(got, expected, label = paste(method, trial, as_data_frame))
      }
    }
    # The same claims in wide form, one row per visit and code position, with
    # a POA column per code column and the principal diagnosis in dx1.
    long <- long[order(long$visit_id), ]
    position <- ave(seq_along(long$visit_id), long$visit_id, FUN = seq_along)
    ids <- unique(long$visit_id)
    wide <- data.frame(visit_id = ids)
    for (j in seq_len(max(position))) {
      at <- match(ids, long$visit_id[position == j])
      wide[[paste0("dx", j)]] <- long$code[position == j][at]
      wide[[paste0("poa", j)]] <- long$poa[position == j][at]
    }
    long$principal <- position == 1L
    dx <- paste0("dx", seq_len(max(position)))
    for (method in c("poatoy", "charlson"))
      expect_identical(
        comorbid(wide, method, code = dx, poa = paste0("poa", seq_along(dx)), primary = "dx1",
                 icd = 10, quiet = TRUE, as_data_frame = FALSE),
        comorbid(long, method, poa = "poa", primary = "principal", icd = 10, quiet = TRUE, as_data_frame = FALSE),
        label = paste("wide and long", method, trial))
  }
})

test_that("poa and primary reach the wrappers and the scores", {
  visits <- data.frame(visit_id = c(1, 1, 2), code = c("I50.1", "E11.9", "I21.0"),
                       poa = c("Y", "N", "Y"), principal = c(0, 0, 1))
  expect_identical(comorbid_charlson(visits, poa = "poa", primary = "principal", quiet = TRUE, as_data_frame = FALSE),
                   comorbid(visits, "charlson", poa = "poa", primary = "principal", quiet = TRUE, as_data_frame = FALSE))
  expect_identical(comorbid_elixhauser(visits, poa = "poa", quiet = TRUE, as_data_frame = FALSE)[, "chf"], c(`1` = TRUE, `2` = FALSE))
  expect_identical(charlson_score(visits, poa = "poa", primary = "principal", quiet = TRUE),
                   c(`1` = 1L, `2` = 0L))
  expect_identical(van_walraven_score(visits, poa = FALSE, quiet = TRUE), c(`1` = 0L, `2` = 0L))
  flags <- comorbid_charlson(visits, quiet = TRUE, as_data_frame = FALSE)
  expect_error(charlson_score(flags, poa = "poa"), "`poa` must not be given when `x` holds comorbidity flags")
})

test_that("the guess of the classification reads the codes that count", {
  # With a column of classifications, each classification's rows in passes of
  # their own, each with its own rule of presence.
  local_poa_toy()
  both <- data.frame(hadm_id = c(1, 1, 2, 2), code = c("4280", "I50.1", "25000", "I21.4"),
                     version = c(9, 10, 9, 10), poa = c("N", "Y", "N", "N"))
  expect_identical(comorbid(both, "poatoy", icd = "version", poa = "poa", quiet = TRUE, as_data_frame = FALSE),
                   matrix(c(TRUE, FALSE, FALSE, TRUE, FALSE, FALSE), 2L,
                          dimnames = list(c("1", "2"), c("hf", "dm", "mi"))))
})

test_that("the worked examples of presence on admission and of the principal diagnosis", {
  # Each case: the method, one visit's codes with their POA (1/0/NA) and
  # principal marks (1/0/NA), and the conditions flagged, after the method's
  # own hierarchy. Where medicalcoder differs, the comment says so.
  cases <- list(
    list("charlson_quan2005", "I50.1", 1, 0, "chf"),
    list("charlson_quan2005", "I50.1", 0, 0, character()),
    list("charlson_quan2005", "I50.1", NA, 0, character()),
    list("elixhauser_ahrq2025", "I50.1", 1, 0, "chf"),
    list("elixhauser_ahrq2025", "I50.1", 0, 0, character()),
    list("elixhauser_ahrq2025", "I50.1", NA, 0, character()),
    list("elixhauser_ahrq2025", c("I50.1", "I50.1"), c(0, 1), c(0, 0), "chf"),
    # One code present suffices beside one of unknown presence (medicalcoder:
    # nothing, the NA clears the condition).
    list("elixhauser_ahrq2025", c("I50.1", "I50.9"), c(1, NA), c(0, 0), "chf"),
    list("charlson_quan2005", c("I50.1", "I50.1"), c(NA, 1), c(0, 0), "chf"),
    # Exempt: every condition of its route counts without presence.
    list("elixhauser_ahrq2025", "I69.331", 0, 0, c("para", "cevd")),
    list("elixhauser_ahrq2025", "I69.910", 0, 0, character()),
    list("elixhauser_ahrq2025", "G45.0", 0, 0, character()),
    list("elixhauser_ahrq2025", "G45.0", 1, 0, "cevd"),
    # Combination codes: each condition under its own rule.
    list("elixhauser_ahrq2026", "I11.0", 1, 0, c("chf", "hypc")),
    list("elixhauser_ahrq2026", "I11.0", 0, 0, "hypc"),
    list("elixhauser_ahrq2026", "I13.2", 1, 0, c("chf", "hypc", "rfsev")),
    list("elixhauser_ahrq2026", "I13.2", 0, 0, "hypc"),
    list("elixhauser_ahrq2026", "K70.10", 1, 0, c("alcohol", "mld")),
    list("elixhauser_ahrq2026", "K70.10", 0, 0, "alcohol"),
    list("elixhauser_ahrq2026", "F11.150", 1, 0, c("drug", "psycho")),
    list("elixhauser_ahrq2026", "F11.150", 0, 0, "drug"),
    list("elixhauser_ahrq2026", "M32.11", 1, 0, c("valv", "rheumd")),
    list("elixhauser_ahrq2026", "M32.11", 0, 0, "rheumd"),
    # A sequela of cerebrovascular disease counts only without an acute
    # cerebrovascular code not present on admission (AHRQ; medicalcoder too).
    list("elixhauser_ahrq2025", "I69.812", 1, 0, "cevd"),
    list("elixhauser_ahrq2025", c("I69.812", "I63.442"), c(1, 0), c(0, 0), character()),
    list("elixhauser_ahrq2025", c("I69.812", "I63.442"), c(1, 1), c(0, 0), "cevd"),
    # An acute code without an indicator leaves the sequela counting (AHRQ's
    # programs; medicalcoder clears it).
    list("elixhauser_ahrq2025", c("I69.812", "I63.442"), c(1, NA), c(0, 0), "cevd"),
    list("elixhauser_ahrq2025", c("I69.331", "I63.442"), c(0, 0), c(0, 0), "para"),
    list("elixhauser_ahrq2025", c("I69.331", "I63.442"), c(0, 1), c(0, 0), c("para", "cevd")),
    # An acute code left out as the principal diagnosis does not count.
    list("elixhauser_ahrq2025", c("I69.812", "I63.442"), c(1, 0), c(0, 1), "cevd"),
    # POA-neutral conditions count whatever the POA.
    list("elixhauser_ahrq2025", "C78.4", 0, 0, "metacanc"),
    # Quan-era Elixhauser counts only codes present (medicalcoder: chf).
    list("elixhauser_quan2005", "I50.1", 0, 0, character()),
    list("elixhauser_quan2005", "I50.1", NA, 0, character()),
    list("elixhauser_elixhauser1998", "4280", 0, 0, character()),
    list("elixhauser_ahrq_web", "4280", 1, 0, "chf"),
    # The principal diagnosis is left out.
    list("charlson_quan2005", "I50.1", 1, 1, character()),
    list("charlson_cdmf2019", "I50.1", 1, 1, character()),
    list("elixhauser_ahrq2025", "I50.1", 1, 1, character()),
    list("elixhauser_quan2005", "I50.1", 1, 1, character()),
    # (E10.9 alone could be either classification: the guess reads only the
    # codes that count, so the classification is given.)
    list("elixhauser_ahrq2025", c("I50.1", "E10.9"), c(1, 1), c(1, 0), "diabunc", 10),
    list("elixhauser_quan2005", c("I50.1", "E10.9"), c(1, 1), c(1, 0), "diabunc", 10),
    list("elixhauser_ahrq2025", c("I50.1", "I50.1"), c(1, 1), c(1, 0), "chf"),
    # NA is not principal (medicalcoder drops the code).
    list("charlson_quan2005", "I50.1", 1, NA, "chf")
  )
  for (case in cases) {
    visits <- data.frame(id = 1, code = case[[2]], poa = case[[3]], pdx = case[[4]])
    flags <- comorbid(visits, case[[1]], id = "id", code = "code", poa = "poa", primary = "pdx",
                      icd = if (length(case) > 5L) case[[6]], quiet = TRUE, as_data_frame = FALSE)
    expect_identical(colnames(flags)[flags[1, ]], case[[5]],
                     label = paste(case[[1]], paste(case[[2]], collapse = " "), "poa",
                                   paste(case[[3]], collapse = " "), "pdx",
                                   paste(case[[4]], collapse = " ")))
  }
  # Without POA the sequela counts beside the acute code.
  visits <- data.frame(id = 1, code = c("I69.812", "I63.442"))
  expect_true(comorbid(visits, "elixhauser_ahrq2025", id = "id", code = "code", quiet = TRUE, as_data_frame = FALSE)[1, "cevd"])
  # The scores follow: ahrq2025 I50.1 present gives mortality 14, else 0.
  visits <- data.frame(id = 1:2, code = "I50.1", poa = c("Y", "N"))
  expect_identical(comorbidity_score(visits, "elixhauser_ahrq2025", poa = "poa", quiet = TRUE)$mortality,
                   c(14L, 0L))
})

test_that("every published method agrees with medicalcoder given POA and a principal diagnosis, up to the listed decisions", {
  skip_if_not_installed("medicalcoder")
  set.seed(2025)
  for (method in dxcode:::published_methods()$name) {
    quan_era <- method %in% c("elixhauser_quan2005", "elixhauser_elixhauser1998",
                              "elixhauser_ahrq_web")
    for (icd in as.integer(names(dxcode:::method(method)$maps))) {
      visits <- random_method_visits(method, icd, n = 3000L, visits = 500L)
      sequela <- dxcode:::method_poa(dxcode:::method(method))$sequela
      if (!is.null(sequela) && icd == 10L) {
        # Visits of a sequela beside acute codes, for AHRQ's rule of
        # cerebrovascular disease.
        extra <- data.frame(id = rep(max(visits$id) + 1:60, each = 2L),
                            code = c(rbind(sample(sequela$sequela, 60L, replace = TRUE),
                                           sample(sequela$acute, 60L, replace = TRUE))),
                            age = 70)
        visits <- rbind(visits, extra)
      }
      visits$poa <- sample(c(1L, 0L, NA), nrow(visits), replace = TRUE, prob = c(6, 3, 1))
      visits$pdx <- sample(c(0L, 1L, NA), nrow(visits), replace = TRUE, prob = c(7, 2, 1))
      for (primary in c(FALSE, TRUE)) {
        label <- paste(method, icd, if (primary) "with primary" else "POA only")
        # The documented decisions where dxcode differs (helper-methods.R).
        theirs_data <- medicalcoder_poa_input(visits, method)
        theirs <- as.data.frame(suppressWarnings(medicalcoder::comorbidities(
          theirs_data, icd.codes = "code", id.vars = "id", icdv = icd, dx = 1L,
          method = method, poa.var = "poa",
          primarydx.var = if (primary) "pdx", primarydx = if (!primary) 0L)))
        ours <- comorbid(visits, method, id = "id", code = "code", icd = icd, hierarchy = TRUE,
                         poa = "poa", primary = if (primary) "pdx", as_data_frame = TRUE,
                         quiet = TRUE)
        theirs <- theirs[match(ours$id, theirs$id), ]
        expected <- medicalcoder_flags(theirs, method, names(ours)[-1])
        for (condition in names(ours)[-1])
          expect_identical(ours[[condition]], expected$flags[[condition]],
                           label = paste(label, condition))
        # POA matters in these data: some visit loses a flag.
        if (!primary)
          expect_true(any(as.matrix(ours[-1]) <
                            as.matrix(comorbid(visits, method, id = "id", code = "code", icd = icd,
                                               hierarchy = TRUE, as_data_frame = TRUE,
                                               quiet = TRUE)[-1])), label = label)
      }
    }
  }
})

# AHRQ's rule of cerebrovascular disease under POA, one visit per case:
# CBVD = CBVD_POA or (not CBVD_POA and not CBVD_NPOA and CBVD_SQLA), where
# only an acute code marked N or U sets CBVD_NPOA. The sequelae I69.351 and
# I69.812 and I69.331 are exempt; I63.311 and I63.442 are acute codes. Each
# blank case also runs with E, 1 and X in place of the blank (letters
# elsewhere in the call decide the coding: "1" is the mark of an exempt
# claim, no indicator).
cevd_rule_cases <- function() {
  cases <- list(
    list(c("I69.351", "I63.311"), c("Y", ""), TRUE),   # sequela Y + acute blank
    list(c("I69.812", "I63.442"), c("Y", "N"), FALSE),
    list(c("I69.812", "I63.442"), c("Y", "U"), FALSE),
    list(c("I63.442", "I63.311"), c("Y", "N"), TRUE),   # acute Y + acute N
    list("I63.442", "", FALSE),                         # acute blank alone
    list("I69.331", "", TRUE)                           # exempt sequela, blank
  )
  blank <- Filter(function(case) "" %in% case[[2]], cases)
  for (mark in c("E", "1", "X"))
    cases <- c(cases, lapply(blank, function(case) {
      case[[2]][case[[2]] == ""] <- mark
      case
    }))
  ids <- rep(seq_along(cases), lengths(lapply(cases, `[[`, 1L)))
  list(visits = data.frame(id = ids, code = unlist(lapply(cases, `[[`, 1L)),
                           poa = unlist(lapply(cases, `[[`, 2L)),
                           date = as.Date("2024-03-01") + ids),
       expected = vapply(cases, `[[`, NA, 3L),
       labels = vapply(cases, function(case) paste(case[[1]], case[[2]], collapse = " + "), ""))
}

test_that("AHRQ's rule of cerebrovascular disease reads three classes of POA values, in memory, on a database and over time", {
  rule <- cevd_rule_cases()
  args <- list(id = "id", code = "code", poa = "poa", icd = 10, quiet = TRUE)
  got <- do.call(comorbid, c(list(rule$visits, "elixhauser_ahrq2025"), args))$cevd
  for (k in seq_along(rule$expected))
    expect_identical(got[k], rule$expected[k], label = paste("memory:", rule$labels[k]))
  history <- comorbid_history(rule$visits, "elixhauser_ahrq2025", id = "id", order = "date",
                              code = "code", poa = "poa", icd = 10, quiet = TRUE)
  expect_identical(history$cevd, rule$expected, label = "comorbid_history()")
  skip_without_driver("RSQLite")
  con <- local_db("sqlite")
  DBI::dbWriteTable(con, "visits", rule$visits[c("id", "code", "poa")])
  db <- dplyr::collect(do.call(comorbid, c(list(dplyr::tbl(con, "visits"), "elixhauser_ahrq2025"),
                                           args)))
  expect_identical(as.logical(db$cevd[order(db$id)]), rule$expected, label = "SQLite")
  # Integer and logical columns keep their meaning: 1 or TRUE present, 0 or
  # FALSE not present, NA no indicator.
  visits <- data.frame(id = c(1, 1, 2, 2), code = c("I69.812", "I63.442", "I69.812", "I63.442"),
                       poa = c(1L, NA, 1L, 0L))
  expect_identical(comorbid(visits, "elixhauser_ahrq2025", id = "id", code = "code", poa = "poa",
                            icd = 10, quiet = TRUE)$cevd, c(TRUE, FALSE))
  visits$poa <- visits$poa == 1L
  expect_identical(comorbid(visits, "elixhauser_ahrq2025", id = "id", code = "code", poa = "poa",
                            icd = 10, quiet = TRUE)$cevd, c(TRUE, FALSE))
})

test_that("E, 1 and X are read as no indicator, with one message that counts them", {
  visits <- data.frame(id = c(1, 1, 2, 3, 3), code = c("I50.1", "I50.9", "I50.1", "I50.1", "E11.9"),
                       poa = c("E", "Y", "X", "1", "x"))
  expect_message(flags <- comorbid(visits, "elixhauser_ahrq2025", id = "id", code = "code", poa = "poa", icd = 10),
                 "Reading 4 present-on-admission values of `x$poa` ('E' 1 row, 'X' 2 rows, '1' 1 row) as no indicator",
                 fixed = TRUE)
  expect_identical(flags$chf, c(TRUE, FALSE, FALSE))
  expect_identical(flags$diabunc, c(FALSE, FALSE, TRUE))
  expect_no_message(comorbid(visits, "elixhauser_ahrq2025", id = "id", code = "code", poa = "poa",
                             icd = 10, quiet = TRUE))
  # The message comes once, from the columns holding the marks.
  wide <- data.frame(KEY = 1:2, DX1 = "I10", DX2 = "I509", DX3 = "E119", DXPOA1 = c("Y", "N"),
                     DXPOA2 = c("E", ""), DXPOA3 = c("1", "1"))
  expect_message(comorbid(wide, "elixhauser_ahrq2025", id = "KEY", code = c("DX1", "DX2", "DX3"),
                          poa = c("DXPOA1", "DXPOA2", "DXPOA3"), primary = "DX1", icd = 10),
                 "Reading 3 present-on-admission values of `x$DXPOA2`, `x$DXPOA3` ('E' 1 row, '1' 2 rows)",
                 fixed = TRUE)
})

test_that("the coding of POA values is decided across all the POA columns of a call", {
  wide <- data.frame(KEY = 1:2, DX1 = "I10", DX2 = "I509", DXPOA1 = c("Y", "N"), DXPOA2 = c("1", ""))
  chf <- function(data) comorbid(data, "elixhauser_ahrq2025", id = "KEY", code = c("DX1", "DX2"),
                                 poa = c("DXPOA1", "DXPOA2"), primary = "DX1", icd = 10,
                                 quiet = TRUE)$chf
  # Letters in DXPOA1: the "1" of DXPOA2 marks an exempt claim, no indicator.
  expect_identical(chf(wide), c(FALSE, FALSE))
  wide$DXPOA2 <- c("1", "Y")
  expect_identical(chf(wide), c(FALSE, TRUE))
  # No letter in any column: 1/0.
  wide$DXPOA1 <- c("1", "0")
  wide$DXPOA2 <- c("1", "")
  expect_identical(chf(wide), c(TRUE, FALSE))
  # A "0" beside letters in another column is neither coding.
  wide$DXPOA1 <- c("Y", "N")
  wide$DXPOA2 <- c("0", "")
  expect_error(chf(wide), "`x$DXPOA2` (`poa`) holds '0' beside AHRQ's letters ('Y' in `x$DXPOA1`)",
               fixed = TRUE)
})

test_that("POA columns pair with code columns by the numbers their names end in", {
  set.seed(39)
  n <- 60L
  codes <- c("I50.9", "E11.9", "I10", "I63.442", "I69.812", "C78.4", NA)
  wide <- data.frame(KEY = seq_len(n))
  for (j in 1:4) {
    wide[[paste0("I10_DX", j)]] <- sample(codes, n, replace = TRUE)
    wide[[paste0("DXPOA", j)]] <- sample(c("Y", "N", "", "W"), n, replace = TRUE)
  }
  flags <- function(code, poa) comorbid(wide, "elixhauser_ahrq2025", id = "KEY", code = code,
                                        poa = poa, icd = 10, quiet = TRUE, as_data_frame = FALSE)
  in_order <- flags(paste0("I10_DX", 1:4), paste0("DXPOA", 1:4))
  expect_identical(flags(paste0("I10_DX", 1:4), paste0("DXPOA", 4:1)), in_order)
  expect_identical(flags(paste0("I10_DX", c(2, 4, 1, 3)), paste0("DXPOA", 4:1)), in_order)
  # Reversed pairs by position would read other POA values.
  renamed <- wide
  names(renamed) <- sub("^DXPOA", "poa_", names(renamed))
  names(renamed)[names(renamed) %in% paste0("poa_", 1:4)] <- paste0("poa_", c("a", "b", "c", "d"))
  expect_false(identical(comorbid(renamed, "elixhauser_ahrq2025", id = "KEY",
                                  code = paste0("I10_DX", 1:4), poa = paste0("poa_", c("d", "c", "b", "a")),
                                  icd = 10, quiet = TRUE, as_data_frame = FALSE), in_order))
  expect_error(flags(paste0("I10_DX", 1:3), paste0("DXPOA", c(1, 2, 4))),
               "`poa` has no column for the code column 'I10_DX3'", fixed = TRUE)
  expect_error(flags(paste0("I10_DX", 1:2), paste0("DXPOA", 1:3)),
               "`poa` names 'DXPOA3', which no code column pairs with", fixed = TRUE)
})

test_that("an AHRQ release says once what AHRQ's program would do differently", {
  long <- data.frame(id = c(1, 1), code = c("I50.9", "E11.9"), poa = c("Y", "N"))
  wide <- data.frame(id = 1, DX1 = "I50.9", DX2 = "E11.9", DXPOA1 = "Y", DXPOA2 = "N")
  quietly <- function(...) comorbid(..., id = "id", icd = 10)
  expect_message(quietly(long, "elixhauser_ahrq2025", code = "code"),
                 "without `poa` every code counts for the 18 conditions that need presence on admission")
  expect_message(quietly(wide, "elixhauser_ahrq2025", code = c("DX1", "DX2"), poa = c("DXPOA1", "DXPOA2")),
                 "without `primary` the first code column 'DX1' counts, which AHRQ's program always skips")
  messages <- testthat::capture_messages(quietly(wide, "elixhauser_ahrq2025", code = c("DX1", "DX2")))
  expect_length(messages, 1L)
  expect_match(messages, "`poa`.*`primary`")
  expect_no_message(quietly(long, "elixhauser_ahrq2025", code = "code", poa = "poa"))
  expect_no_message(quietly(wide, "elixhauser_ahrq2025", code = c("DX1", "DX2"), poa = c("DXPOA1", "DXPOA2"),
                            primary = "DX1"))
  expect_no_message(quietly(wide, "elixhauser_ahrq2025", code = c("DX1", "DX2"), quiet = TRUE))
  expect_no_message(quietly(wide, "charlson_quan2011", code = c("DX1", "DX2")))
  # The results stay as they are.
  expect_identical(quietly(wide, "elixhauser_ahrq2025", code = c("DX1", "DX2"), quiet = TRUE)$chf, TRUE)
})

test_that("POA states and the states in use, read natively, agree with plain R on random columns", {
  # Plain R: AHRQ's letters, trimmed and upper-cased; blank, NA and the
  # exempt marks are no indicator.
  class_of <- function(values) {
    read <- toupper(trimws(as.character(values)))
    class <- unname(c(Y = 1L, W = 1L, N = 0L, U = 0L, E = 2L, X = 2L, `1` = 2L)[read])
    class[is.na(class)] <- 2L
    class
  }
  set.seed(5)
  pool <- c("Y", "N", "U", "W", "", NA, " y", "w ", "E", "x", "1", "  ")
  for (n in c(0L, 1L, 70000L)) for (threads in c(1L, 2L)) {
    values <- sample(pool, n, replace = TRUE, prob = c(10, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1))
    for (column in list(values, factor(values))) {
      read <- dxcode:::read_poa_column(column, "poa", n, threads = threads)
      label <- sprintf("%d rows, %s, %d threads", n, class(column), threads)
      expect_identical(dxcode:::poa_column_classes(list(read), "poa", quiet = TRUE)[[1]],
                       class_of(values), label = label)
      # The states of a method whose every condition needs presence.
      expect_identical(dxcode:::poa_column_classes(list(read), "poa", quiet = TRUE,
                                                   as_state = function(class) c(NA, 0L, NA)[class + 1L])[[1]],
                       c(NA, 0L, NA)[class_of(values) + 1L], label = label)
    }
    states <- list(sample(c(0:3, NA), n, replace = TRUE), 5L, sample(0:1, n, replace = TRUE), NA_integer_)
    used <- dxcode:::used_states(states, threads)
    all <- unlist(states)
    expect_identical(used$used, sort(unique(all[!is.na(all)])), label = n)
    expect_identical(used$na, anyNA(all), label = n)
  }
})
