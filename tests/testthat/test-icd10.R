# ICD-10 codes: their forms, validity, the choice between ICD-9-CM and
# ICD-10 for a set of codes, map prefixes and ranges, and the shipped ICD-10
# maps with the flags they give.

icd10_flags <- function(codes, map, short_code = NULL)
  dxcode:::icd10_code_flags(codes, map, short_code)
resolve_map10 <- function(map) dxcode:::resolve_map(map, icd = 10)

# One table of texts, read in the three forms by the one ICD-10 reader: its
# short forms, is_valid_code() and the lookups of the code list all read
# texts through it.
test_that("codes are read in short and decimal form, trimmed and upper-cased", {
  cases <- read.table(header = TRUE, sep = "|", colClasses = "character",
                      na.strings = "<NA>", strip.white = FALSE, encoding = "UTF-8", text = "
x|either|short|decimal
E11.9|E119|<NA>|E119
e119|E119|E119|<NA>
 s72.001a |S72001A|<NA>|S72001A
S72001A|S72001A|S72001A|<NA>
I21|I21|I21|I21
E11.|E11|<NA>|E11
C4A.0|C4A0|<NA>|C4A0
c4a0|C4A0|C4A0|<NA>
QA0.0|QA00|<NA>|QA00
AB1|AB1|AB1|AB1
ABC|<NA>|<NA>|<NA>
J09.X2|J09X2|<NA>|J09X2
I21.4567|I214567|<NA>|I214567
I214567|I214567|I214567|<NA>
\\tI10\\n|I10|I10|I10
\\u00a0E11.9\\u3000|E119|<NA>|E119
\\ufeff \\u2003e1165\\u200b\\r|E1165|E1165|<NA>
\\u00a0 \\u00a0|<NA>|<NA>|<NA>
E11\\u00a0.9|<NA>|<NA>|<NA>
I2|<NA>|<NA>|<NA>
I21.45678|<NA>|<NA>|<NA>
I2145678|<NA>|<NA>|<NA>
E1.19|<NA>|<NA>|<NA>
.E119|<NA>|<NA>|<NA>
E11.9.|<NA>|<NA>|<NA>
I 21|<NA>|<NA>|<NA>
I21..4|<NA>|<NA>|<NA>
\\u00c911|<NA>|<NA>|<NA>
E\\u00df1|<NA>|<NA>|<NA>
MALE|<NA>|<NA>|<NA>
YES|<NA>|<NA>|<NA>
4280|<NA>|<NA>|<NA>
I21-4|<NA>|<NA>|<NA>
|<NA>|<NA>|<NA>
<NA>|<NA>|<NA>|<NA>
")
  escapes <- c("\\t" = "\t", "\\n" = "\n", "\\r" = "\r", "\\u00a0" = "\u00a0",
               "\\u3000" = "\u3000", "\\ufeff" = "\ufeff", "\\u2003" = "\u2003",
               "\\u200b" = "\u200b", "\\u00c9" = "\u00c9", "\\u00df" = "\u00df")
  for (escape in names(escapes))
    cases$x <- gsub(escape, escapes[[escape]], cases$x, fixed = TRUE)
  forms <- list(either = NULL, short = TRUE, decimal = FALSE)
  for (form in names(forms)) {
    expected <- cases[[form]]
    short_code <- forms[[form]]
    expect_identical(dxcode:::icd10_short_form(cases$x, short_code), expected, label = form)
    expect_identical(is_valid_code(cases$x, icd = 10, short_code = short_code),
                     !is.na(expected), label = form)
    expect_identical(dxcode:::icd10cm_rows(cases$x, short_code),
                     match(expected, icd10cm_codes$code), label = form)
  }
  # The same texts in Latin-1, where they can be written so, read alike.
  latin1 <- !is.na(iconv(cases$x, "UTF-8", "latin1"))
  expect_identical(dxcode:::icd10_short_form(iconv(cases$x[latin1], "UTF-8", "latin1")),
                   cases$either[latin1])
  expect_identical(dxcode:::icd10_short_form(factor(cases$x)), cases$either)
  expect_identical(dxcode:::icd10_short_form(character()), character())
  expect_identical(dxcode:::icd10_decimal_form(c("E119", "s72001a", "I21", "E11.", "X")),
                   c("E11.9", "S72.001A", "I21", "E11", NA))
})

# A slow reader written as patterns, for random texts: blanks trimmed at both
# ends, then a category and up to four characters, with or without the point
# after the category as the form allows.
reference_icd10_short_form <- function(x, short_code = NULL) {
  x <- enc2utf8(x)
  blank <- "[ \t\r\n\u0085\u00a0\u1680\u2000-\u200b\u2028\u2029\u202f\u205f\u3000\ufeff]"
  valid <- !is.na(x) & validUTF8(x)
  x[valid] <- gsub(sprintf("^%s+|%s+$", blank, blank), "", x[valid], perl = TRUE)
  point <- if (is.null(short_code)) "\\.?" else if (short_code) "" else "(\\.|$)"
  pattern <- sprintf("^[A-Za-z]([0-9][0-9A-Za-z]|[A-Za-z][0-9])%s[0-9A-Za-z]{0,4}$", point)
  read <- valid & grepl(pattern, x, perl = TRUE)
  out <- rep(NA_character_, length(x))
  out[read] <- toupper(sub(".", "", x[read], fixed = TRUE))
  out
}

test_that("random messy texts read as the slow reference reads them", {
  set.seed(23)
  pieces <- c(LETTERS, letters, rep(0:9, 3), ".", ".", " ", "\t", "\n", "\r", "-", "x", "X",
              "\u00a0", "\u2003", "\u3000", "\ufeff", "\u200b", "\u0085", "\u2028",
              "\u00e9", "\u00c9", "\u0130", "\u212a", "\u00df", "_")
  n <- 20000
  junk <- vapply(sample(0:10, n, TRUE), function(k) paste(sample(pieces, k, TRUE), collapse = ""), "")
  listed <- sample(icd10cm_codes$code, n, TRUE)
  listed <- ifelse(runif(n) < 0.5 & nchar(listed) > 3L,
                   paste0(substr(listed, 1L, 3L), ".", substring(listed, 4L)), listed)
  listed <- ifelse(runif(n) < 0.3, tolower(listed), listed)
  ends <- c("", " ", "\t", "\u00a0", "\u3000 ", " \ufeff", "\n\u2003", ".", "x", "\u00e9")
  weights <- c(20, rep(1, length(ends) - 1L))
  listed <- paste0(sample(ends, n, TRUE, weights), listed, sample(ends, n, TRUE, weights))
  texts <- c(junk, listed, NA, "E11\xa0", "\xa0E11", "\xc2\xa0E119")
  for (short_code in list(NULL, TRUE, FALSE)) {
    read <- dxcode:::icd10_short_form(texts, short_code)
    expect_identical(read, reference_icd10_short_form(texts, short_code),
                     label = deparse(short_code))
    expect_gt(sum(!is.na(read)), n / 4)
  }
})

test_that("every ICD-10-CM code reads, in short and in decimal form", {
  codes <- icd10cm_codes$code
  expect_identical(dxcode:::icd10_short_form(codes, TRUE), codes)
  decimal <- dxcode:::icd10_decimal_form(codes)
  expect_identical(dxcode:::icd10_short_form(decimal, FALSE), codes)
})

test_that("is_valid_code() tests the form of either classification", {
  x <- c("250.00", "25000", "42", "V10.01", "E8020", "E11.9", "I21.4", "i214", "MALE", NA)
  expect_identical(is_valid_code(x),
                   c(TRUE, TRUE, TRUE, TRUE, TRUE, TRUE, FALSE, FALSE, FALSE, FALSE))
  expect_identical(is_valid_code(x, icd = 10),
                   c(FALSE, FALSE, FALSE, TRUE, TRUE, TRUE, TRUE, TRUE, FALSE, FALSE))
  expect_identical(is_valid_code(c("E11.9", "E119"), icd = 10, short_code = TRUE),
                   c(FALSE, TRUE))
  expect_identical(is_valid_code(factor(c("I50.9", "x")), icd = 10L), c(TRUE, FALSE))
  expect_messages(list(
    list(quote(is_valid_code("I10", icd = 11)),
         "`icd` must be 9 (ICD-9-CM) or 10 (ICD-10), not 11"),
    list(quote(is_valid_code("I10", icd = "10")),
         "`icd` must be 9 (ICD-9-CM) or 10 (ICD-10), not a character"),
    list(quote(is_valid_code("I10", icd = c(9, 10))),
         "`icd` must be 9 (ICD-9-CM) or 10 (ICD-10), not a numeric of length 2"),
    list(quote(is_valid_code("I10", short_code = NA)), "`short_code` must be TRUE or FALSE"),
    list(quote(is_valid_code(1:2)), "`x` must be a character vector or factor of codes")
  ))
})

test_that("a set of codes is ICD-9-CM or ICD-10 only when the other has no code", {
  # Codes whose reading does not depend on the ICD-10-CM list: E8020 and E860
  # are defined in both lists, E119 and E11.9 in ICD-10-CM alone.
  cases <- list(
    list(c("4280", "25000", "V4581"), 9L),
    list(c("4280", "E8020", "E860"), 9L),
    list(c("I50.9", "E11.9", "S72001A"), 10L),
    list(c("I509", "E860", "E8020", NA), 10L),
    list(c("E119"), 10L),
    list(factor(c("e11.9", " I10 ")), 10L),
    list(c("4280", "junk", ""), 9L),
    list(c(NA, "", "junk"), 9L),
    list(character(), 9L)
  )
  for (case in cases)
    expect_identical(as.vector(dxcode:::guess_icd(case[[1]])), case[[2]],
                     info = paste(case[[1]], collapse = " "))
  expect_identical(attr(dxcode:::guess_icd(c("I509", "I509", "E860", "E119")), "counts"),
                   c(icd9 = 0L, icd10 = 2L, either = 1L))
  expect_identical(as.vector(dxcode:::guess_icd(c("E8020", "E119"), short_code = TRUE)), 10L)
})

test_that("mixed or undecidable codes stop with counts and examples", {
  expect_messages(list(
    list(quote(dxcode:::guess_icd(c("4280", "25000", "41001", "5849", "I509", "E8020"))),
         paste('the codes mix ICD-9-CM and ICD-10: 4 distinct codes only ICD-9-CM can',
               "hold ('4280', '25000', '41001', ...) and 1 distinct code only ICD-10 can",
               "hold ('I509'); give `icd = 9` or `icd = 10` (one call per era), or the",
               'name of a column holding 9 or 10 per row as `icd`')),
    list(quote(dxcode:::guess_icd(c("E8020", "E860", "E8020", "V10"))),
         paste("the 3 distinct codes can each be ICD-9-CM or ICD-10 ('E8020', 'E860',",
               "'V10'); say which with `icd = 9` or `icd = 10`")),
    list(quote(dxcode:::guess_icd("E860")),
         "the 1 distinct code can be ICD-9-CM or ICD-10 ('E860'); say which")
  ))
})

test_that("codes of both forms are settled by the ICD-10-CM list", {
  codes <- icd10cm_codes$code
  both <- intersect(dxcodeHierarchy$dxcode, codes)
  expect_length(both, 756L)
  expect_true(all(grepl("^[VE]", both)))
  expect_identical(unique(as.vector(dxcode:::icd_code_kinds(both))), "either")
  # V1001 and E8497 are ICD-9-CM codes that ICD-10-CM does not define.
  expect_identical(as.vector(dxcode:::icd_code_kinds(c("V1001", "E8497", "E1165", "E149"))),
                   c("9", "9", "10", "either"))
  expect_identical(as.vector(dxcode:::guess_icd(c("V1001", "E8020"))), 9L)
})

test_that("map ranges become the roots of the codes between their ends", {
  cases <- list(
    list("I20-I25", paste0("I2", 0:5)),
    list("I20.x-I22.x", c("I20", "I21", "I22")),
    list(" I20.x - I22.x ", c("I20", "I21", "I22")),
    list("E10.0-E10.9", paste0("E10", 0:9)),
    list("e100 - e109", paste0("E10", 0:9)),
    list("I25.2-I25.41", c("I252", "I253", "I2540", "I2541")),
    list("C49-C50", c("C49", paste0("C4", LETTERS), "C50")),
    list("Z99-A01", NULL),
    list("I21.x, I21.4, I25.2", c("I21", "I252")),
    list("J09.X", "J09X")
  )
  for (case in cases) {
    entries <- trimws(strsplit(case[[1]], ",")[[1]])
    if (is.null(case[[2]]))
      expect_error(dxcode:::icd10_entry_roots(entries), "the range 'Z99-A01' is empty",
                   fixed = TRUE)
    else
      expect_identical(dxcode:::icd10_entry_roots(entries), case[[2]], info = case[[1]])
  }
  expect_identical(dxcode:::icd10_entry_roots("E119", short_map = TRUE), "E119")
  expect_messages(list(
    list(quote(dxcode:::icd10_entry_roots("E11.9", short_map = TRUE, arg = "map$diab")),
         "`map$diab` holds 'E11.9', which is no ICD-10 code or range"),
    list(quote(resolve_map10(list(mi = c("I21", "I2-I25")))),
         "`map$mi` holds 'I2-I25', which is no ICD-10 code or range"),
    list(quote(resolve_map10(list(mi = "I21-I22-I23"))),
         "`map$mi` holds 'I21-I22-I23', which is no ICD-10 code or range"),
    list(quote(resolve_map10(list(mi = c("I21-")))),
         "`map$mi` holds 'I21-', which is no ICD-10 code or range"),
    list(quote(resolve_map10(list(mi = c("I21", "")))),
         "`map$mi` holds '', which is no ICD-10 code or range"),
    list(quote(resolve_map10(list(diab = c("E11.9", NA)))),
         "`map$diab` holds NA, which is no code (NA)"),
    list(quote(resolve_map10(list(ihd = c("I20", "I25-I20")))),
         "`map$ihd` holds 'I25-I20', which is no range of codes: the range 'I25-I20' is empty"),
    list(quote(resolve_map10(list("I21"))),
         "`map` must be a named list with one character vector of codes per comorbidity")
  ))
})

test_that("a user map flags the codes that start with its prefixes", {
  map <- resolve_map10(list(ihd = "I20-I25", dm1 = "E10.0-E10.9",
                              chf = c("I50.x", "I11.0")))
  codes <- c("I20.0", "i25.10", "I26", "E10.65", "E10A", "E11.9", "I50.21", "I11.0",
             "I11.9", NA, "bad")
  expect_identical(flag_names(icd10_flags(codes, map)),
                   c("ihd", "ihd", "", "dm1", "", "", "chf", "chf", "", "", ""))
})

test_that("the flags equal a code by code reading of the prefixes", {
  set.seed(11)
  map <- dxcode::elixhauser_icd10_map
  roots <- unlist(map, use.names = FALSE)
  tails <- c("", "0", "9", "1A", "X1A", "00")
  codes <- c(paste0(sample(roots, 3000, replace = TRUE), sample(tails, 3000, replace = TRUE)),
             paste0(sample(LETTERS, 2000, replace = TRUE), sprintf("%02d", sample(0:99, 2000, TRUE)),
                    sample(0:9, 2000, replace = TRUE)))
  expected <- vapply(map, function(prefixes)
    vapply(codes, function(code) any(startsWith(code, prefixes)), NA, USE.NAMES = FALSE),
    logical(length(codes)))
  expect_identical(icd10_flags(codes, map), expected)
  expect_identical(dim(icd10_flags(character(), map)), c(0L, 31L))
})

test_that("the ICD-10 maps have the categories, order and labels of the ICD-9-CM maps", {
  cases <- list(list(charlson_icd10_map, charlson_map),
                list(elixhauser_icd10_map, elixhauser_map))
  for (case in cases) {
    expect_identical(names(case[[1]]), names(case[[2]]))
    expect_identical(attr(case[[1]], "labels"), attr(case[[2]], "labels"))
    roots <- unlist(case[[1]], use.names = FALSE)
    expect_true(all(grepl("^[A-Z][0-9]{2}[0-9]?$", roots)))
  }
  expect_identical(charlson_icd10_map$mi, c("I21", "I22", "I252"))
  expect_identical(dxcode:::shipped_map("charlson", 10L), charlson_icd10_map)
  expect_identical(dxcode:::shipped_map("elixhauser_icd9", 9L), elixhauser_map)
  expect_messages(list(
    list(quote(dxcode:::shipped_map("charlson_icd9", 10L)),
         'the map "charlson_icd9" is for another classification than `icd = 10`'),
    list(quote(dxcode:::shipped_map("quan", 9L)),
         '`map` must be a named list of codes or the name of a shipped method ("charlson"')
  ))
})

test_that("prefix edges of the shipped maps give the published flags", {
  cases <- read.table(header = TRUE, colClasses = "character", text = "
    map        code     flags
    charlson   I25.2    mi
    charlson   I25.1    ''
    charlson   I2510    ''
    charlson   i21.4    mi
    charlson   ' I214 ' mi
    charlson   K70.4    msld
    charlson   K70.3    mld
    charlson   K70.30   mld
    charlson   K70.40   msld
    charlson   E11.9    diab
    charlson   E11.21   diabwc
    charlson   E1122    diabwc
    charlson   E11.65   diab
    charlson   C76.0    canc
    charlson   C77.0    metacanc
    charlson   C78.01   metacanc
    charlson   C79.9    metacanc
    charlson   C80.1    metacanc
    charlson   C81.10   canc
    charlson   C44.91   ''
    charlson   I50.9    chf
    charlson   I5A      ''
    charlson   B20      aids
    elixhauser I10      hypunc
    elixhauser I11.9    hypc
    elixhauser C79.51   metacanc
    elixhauser C34.90   solidtum
    elixhauser E11.9    diabunc
    elixhauser E11.65   diabc
    elixhauser K25.7    pud
    elixhauser K25.4    ''
  ")
  for (map in unique(cases$map)) {
    rows <- cases[cases$map == map, ]
    flags <- icd10_flags(rows$code, getExportedValue("dxcode", paste0(map, "_icd10_map")))
    expect_identical(flag_names(flags), rows$flags, info = map)
  }
})

test_that("the intended overlaps are the only codes in two categories", {
  cases <- read.table(header = TRUE, colClasses = "character", text = "
    map        code  flags
    elixhauser I110  chf,hypc
    elixhauser I130  chf,hypc
    elixhauser I132  chf,hypc
    elixhauser I426  chf,alcohol
    elixhauser I278  pcd,cpd
    elixhauser I279  pcd,cpd
    elixhauser I120  hypc,rf
    elixhauser I131  hypc,rf
    elixhauser G114  para,ond
    elixhauser K700  ld,alcohol
    elixhauser K703  ld,alcohol
    elixhauser K709  ld,alcohol
    elixhauser F204  psycho,depre
    elixhauser F315  psycho,depre
  ")
  for (map in c("charlson", "elixhauser")) {
    shipped <- getExportedValue("dxcode", paste0(map, "_icd10_map"))
    # Every root of the map read as a code: those in two or more categories.
    roots <- sort(unique(unlist(shipped, use.names = FALSE)))
    flags <- icd10_flags(roots, shipped)
    several <- rowSums(flags) > 1L
    rows <- cases[cases$map == map, ]
    expect_identical(roots[several], sort(rows$code), info = map)
    expect_identical(flag_names(flags[several, , drop = FALSE]),
                     rows$flags[order(rows$code)], info = map)
  }
})

# Prefixes of the lists, written for WHO ICD-10, that name codes ICD-10-CM
# does not define: WHO categories (E12 and E14 diabetes, F00 dementia in
# Alzheimer disease, B21, B22 and B24 HIV disease, I64 stroke, J46 status
# asthmaticus, C97 multiple primaries, G22, G41) and WHO fourth characters
# where ICD-10-CM subdivides differently.
who_only_prefixes <- c(
  "B21", "B22", "B24", "C97", "E12", "E14", "F00", "G22", "G41", "I64", "J46",
  "E100", "E107", "E117", "E137", "F051", "F204", "F412", "I792", "I859", "I982",
  "Z491", "Z492", "Z502", "Z721", "Z722")

test_that("every prefix of the ICD-10 maps but the WHO-only ones is in ICD-10-CM", {
  codes <- icd10cm_codes$code
  for (map in list(charlson_icd10_map, elixhauser_icd10_map)) {
    roots <- unique(unlist(map, use.names = FALSE))
    unmatched <- roots[!vapply(roots, function(root) any(startsWith(codes, root)), NA)]
    who_only <- vapply(unmatched, function(root)
      any(startsWith(root, who_only_prefixes)), NA)
    expect_identical(unmatched[!who_only], character(), info = "prefixes not in ICD-10-CM")
  }
  # Each WHO-only prefix is so, and names part of a map.
  all_roots <- unlist(c(charlson_icd10_map, elixhauser_icd10_map), use.names = FALSE)
  for (prefix in who_only_prefixes) {
    expect_false(any(startsWith(codes, prefix)), label = prefix)
    expect_true(any(startsWith(all_roots, prefix)), label = prefix)
  }
})

test_that("ICD-9-CM codes and their ICD-10-CM equivalents give the same Charlson flags", {
  pairs <- read.table(header = TRUE, colClasses = "character", text = "
    icd9   icd10    flags
    41001  I21.09   mi
    41071  I21.4    mi
    412    I25.2    mi
    4280   I50.9    chf
    42822  I50.22   chf
    25040  E11.21   diabwc
    25000  E11.9    diab
    5715   K74.60   mld
    5722   K72.90   msld
    1970   C78.00   metacanc
    042    B20      aids
    49120  J44.9    cpd
  ")
  visits <- data.frame(visit_id = pairs$icd9, code = pairs$icd9)
  flags9 <- comorbid(visits, map = "charlson", quiet = TRUE, as_data_frame = FALSE)
  flags10 <- icd10_flags(pairs$icd10, charlson_icd10_map)
  expect_identical(unname(flags9), unname(flags10))
  expect_identical(flag_names(flags10), pairs$flags)
})

# ICD-10 through the API: shipped maps by name, maps of one's own, the
# hierarchy and scores.

# Pairs of an ICD-9-CM code and an ICD-10-CM equivalent, with the Charlson
# categories the published lists give both.
equivalents <- read.table(header = TRUE, colClasses = "character", text = "
  icd9   icd10    flags
  41001  I21.09   mi
  410.71 I21.4    mi
  4280   I50.9    chf
  428.22 I50.22   chf
  25040  E11.21   diabwc
  250.42 E11.29   diabwc
  25000  E11.9    diab
  5722   K72.90   msld
  1970   C78.00   metacanc
")

test_that("ICD-9-CM codes and their ICD-10-CM equivalents give the same Charlson flags", {
  one_era <- function(codes) comorbid(data.frame(visit_id = seq_along(codes), code = codes),
                                      "charlson", quiet = TRUE, as_data_frame = FALSE)
  flags9 <- one_era(equivalents$icd9)
  flags10 <- one_era(equivalents$icd10)
  expect_identical(flags9, flags10)
  expect_identical(flag_names(flags10), equivalents$flags)
  # Scores too, visit by visit, and the hierarchy under the ICD-10 list.
  expect_identical(charlson_score(data.frame(visit_id = 1:9, code = equivalents$icd10), quiet = TRUE),
                   charlson_score(data.frame(visit_id = 1:9, code = equivalents$icd9), quiet = TRUE))
})

test_that("shipped maps are found by name for either classification", {
  visits10 <- data.frame(visit_id = 1:9, code = equivalents$icd10)
  visits9 <- data.frame(visit_id = 1:9, code = equivalents$icd9)
  by_name <- comorbid(visits10, "charlson", quiet = TRUE, as_data_frame = FALSE)
  expect_identical(comorbid(visits10, "charlson_icd10", icd = 10, quiet = TRUE, as_data_frame = FALSE), by_name)
  expect_identical(comorbid(visits10, charlson_icd10_map, icd = 10, quiet = TRUE, as_data_frame = FALSE), by_name)
  expect_identical(comorbid(visits9, "charlson_icd9", quiet = TRUE, as_data_frame = FALSE),
                   comorbid(visits9, "charlson", icd = 9, quiet = TRUE, as_data_frame = FALSE))
  expect_identical(colnames(comorbid(visits10, "elixhauser_icd10", icd = 10, quiet = TRUE, as_data_frame = FALSE)),
                   names(elixhauser_map))
  expect_messages(list(
    list(quote(comorbid(visits9, "charlson_icd10", quiet = TRUE, as_data_frame = FALSE)),
         'the map "charlson_icd10" is for another classification than `icd = 9`'),
    list(quote(comorbid(visits10, "elixhauser_icd9", icd = 10, as_data_frame = FALSE)),
         'the map "elixhauser_icd9" is for another classification than `icd = 10`'),
    list(quote(comorbid(visits10, "charlson", icd = 11, as_data_frame = FALSE)),
         "`icd` must be 9 (ICD-9-CM) or 10 (ICD-10), not 11")
  ))
})

test_that("the hierarchy and the scores work on ICD-10 visits", {
  visits <- data.frame(visit_id = c("a", "a", "b", "b", "c", "c", "d"),
                       code = c("K70.30", "K70.40", "E11.9", "E11.21", "C34.90", "C78.01", "I10"))
  for (map in list("charlson", "charlson_icd10", charlson_icd10_map)) {
    flags <- comorbid(visits, map, hierarchy = TRUE, icd = 10, quiet = TRUE, as_data_frame = FALSE)
    expect_identical(flag_names(flags), c("msld", "diabwc", "metacanc", ""))
  }
  elix <- comorbid_elixhauser(visits, hierarchy = TRUE, quiet = TRUE, as_data_frame = FALSE)
  expect_identical(flag_names(elix), c("ld,alcohol", "diabc", "metacanc", "hypunc"))
  expect_identical(charlson_score(visits, quiet = TRUE), c(a = 3L, b = 2L, c = 6L, d = 0L))
  expect_identical(charlson_score(visits, weights = "quan2011", icd = 10, quiet = TRUE),
                   c(a = 4L, b = 1L, c = 6L, d = 0L))
  # van Walraven: ld 11, alcohol 0; diabc 0; metacanc 12; hypunc 0.
  expect_identical(van_walraven_score(visits, icd = 10, quiet = TRUE), c(a = 11L, b = 0L, c = 12L, d = 0L))
  expect_error(charlson_score(comorbid_charlson(visits, quiet = TRUE, as_data_frame = FALSE), icd = 10),
               "`icd` must not be given when `x` holds comorbidity flags", fixed = TRUE)
})

test_that("maps of one's own in ICD-10 take prefixes in either form and ranges", {
  visits <- data.frame(visit_id = 1:8,
                       code = c("I20.0", "I25.10", "I26.99", "E10.65", "E1010", "e11.9",
                                "S72.001A", "S72002A"))
  map <- list(ihd = "I20-I25", dm1 = "E10.0-E10.9", dm2 = "E119", hip = "S72.001")
  expect_identical(flag_names(comorbid(visits, map, icd = 10, quiet = TRUE, as_data_frame = FALSE)),
                   c("ihd", "ihd", "", "dm1", "dm1", "dm2", "hip", ""))
  expect_identical(comorbid(visits, list(dm2 = "E119"), short_map = TRUE, quiet = TRUE, as_data_frame = FALSE)[, 1],
                   c(`1` = FALSE, `2` = FALSE, `3` = FALSE, `4` = FALSE, `5` = FALSE,
                     `6` = TRUE, `7` = FALSE, `8` = FALSE))
  expect_error(comorbid(visits, list(dm2 = "E11.9"), short_map = TRUE, icd = 10, as_data_frame = FALSE),
               "`map$dm2` holds 'E11.9', which is no ICD-10 code or range", fixed = TRUE)
  expect_warning(comorbid(data.frame(id = 1:3, dx = c("I10", "4019", "25000")), map, icd = 10,
                          quiet = TRUE, as_data_frame = FALSE),
                 "2 of 3 non-missing codes (66.7%) cannot be read as ICD-10 codes and flag nothing",
                 fixed = TRUE)
})
