# The table of classifications: the shipped rows offer the same rules, and a
# classification added as one row is read by comorbid() like the shipped ones.

test_that("the shipped classifications offer the same rules", {
  rules9 <- dxcode:::classification(9L)
  rules10 <- dxcode:::classification(10L)
  expect_identical(names(rules9), names(rules10))
  expect_identical(c(rules9$name, rules10$name), c("ICD-9-CM", "ICD-10"))
  expect_identical(dxcode:::classification_numbers(), c(9L, 10L))
})

# A toy classification: "T" and one to three digits; a map entry is a code
# that stands for itself and the codes that extend it.
toy_short_form <- function(x, short_code = NULL) {
  x <- toupper(trimws(x))
  x[!grepl("^T[0-9]{1,3}$", x)] <- NA
  x
}

toy_rules <- list(
  name = "TOY",
  short_form = toy_short_form,
  map_roots = function(map, short_map, args, ends) {
    Map(function(entries, arg) {
      roots <- toy_short_form(entries)
      if (anyNA(roots)) stop(sprintf("`%s` holds no toy code", arg), call. = FALSE)
      unique(roots)
    }, map, args)
  },
  short_flags = function(short, map) {
    flags <- vapply(map, function(roots)
      Reduce(`|`, lapply(roots, function(root) startsWith(short, root) %in% TRUE),
             logical(length(short))), logical(length(short)))
    matrix(flags, length(short), length(map), dimnames = list(NULL, names(map)))
  })

test_that("a classification added as one row of the table is read by comorbid()", {
  dxcode:::add_classification(99L, toy_rules)
  on.exit(rm("99", envir = dxcode:::classification_table))
  visits <- data.frame(id = c(1, 1, 2, 3, 3, 4), code = c("T12", " t3", "T40", "4280", NA, "T9"))
  map <- list(low = "T1", mid = c("T3", "T4"))
  expect_warning(flags <- comorbid(visits, map, id = "id", code = "code", icd = 99, as_data_frame = FALSE),
                 "TOY codes")
  expect_identical(unname(flags), matrix(c(TRUE, FALSE, FALSE, FALSE, TRUE, TRUE, FALSE, FALSE), 4L))
  expect_identical(dimnames(flags), list(c("1", "2", "3", "4"), c("low", "mid")))
  expect_identical(is_valid_code(c("T12", "I21", "T1234"), icd = 99), c(TRUE, FALSE, FALSE))
  expect_messages(list(
    list(quote(comorbid(visits, list(low = "X1"), id = "id", code = "code", icd = 99, as_data_frame = FALSE)),
         "`map$low` holds no toy code"),
    list(quote(comorbid(visits, map, id = "id", code = "code", icd = 98, as_data_frame = FALSE)),
         "`icd` must be 9 (ICD-9-CM) or 10 (ICD-10) or 99 (TOY), not 98")))
})

# ---- Maps read as vectors, against the reader of one entry at a time --------

# Random map entries of the classification `icd`: codes of its list cut to
# any length, in short or decimal form, any case, padded with blanks;
# published "428.x" and "I21.x"; ranges of two such codes in either order
# (empty ranges among them); and, now and then, an entry that no reader
# takes, one of the other classification, or one of the texts both read
# (V and E codes).
random_entries <- function(n, icd) {
  codes <- if (icd == 9) dxcodeHierarchy$dxcode else unique(icd10cm_codes$code)
  major <- if (icd == 9) function(code) ifelse(startsWith(code, "E"), 4L, 3L) else function(code) 3L
  code <- function(k) {
    short <- sample(codes, k, replace = TRUE)
    cut <- pmax(major(short), nchar(short) - sample(0:3, k, replace = TRUE))
    short <- substr(short, 1L, cut)
    decimal <- runif(k) < 0.5 & nchar(short) > major(short)
    short[decimal] <- paste0(substr(short[decimal], 1L, major(short[decimal])), ".",
                             substring(short[decimal], major(short[decimal]) + 1L))
    published <- runif(k) < 0.1 & nchar(short) == major(short)
    short[published] <- paste0(short[published], ".x")
    lower <- runif(k) < 0.2
    short[lower] <- tolower(short[lower])
    short
  }
  entries <- code(n)
  ranged <- runif(n) < 0.3
  # Ends of one major, of neighbouring ones, or of any two codes.
  near <- function(from) {
    others <- codes[startsWith(codes, substr(toupper(from), 1L, 2L))]
    if (length(others)) sample(others, 1L) else sample(codes, 1L)
  }
  ends <- vapply(entries[ranged], function(from) if (runif(1) < 0.8) near(from) else code(1L), "")
  # Mostly in order (by their texts, which is nearly the order of codes).
  key <- function(end) toupper(gsub(".", "", sub("[.]x$", "", end), fixed = TRUE))
  swap <- xor(key(ends) < key(entries[ranged]), runif(sum(ranged)) < 0.02)
  dash <- sample(c("-", " - ", "- "), sum(ranged), replace = TRUE)
  entries[ranged] <- ifelse(swap, paste0(ends, dash, entries[ranged]), paste0(entries[ranged], dash, ends))
  blank <- runif(n) < 0.1
  entries[blank] <- paste0(" ", entries[blank], "\t")
  odd <- runif(n) < 0.015
  entries[odd] <- sample(c("foo", "", "I2", "401-", "401-402-403", "-4019", "I21-", "I21-I22-I23",
                           "I2-I25", "V42.0-420.9", "E11.9", "I21", "I10-I15", "E00-E03", "4280",
                           "V1001", "v10.01", "E8489", "E890", "V10", "E000", "E9500-E9599",
                           "E950.0-E959.9", "V01-V09", "42", "E00", "E08.x", "J09.X", "Z99-A01",
                           "C49-C50", "E8001", "e800-E801.3"), sum(odd), replace = TRUE)
  entries
}

# A random map of up to six categories of up to eight entries (some empty).
random_map <- function(icd) {
  sizes <- sample(0:8, sample(1:6, 1L), replace = TRUE)
  # Now and then a category of the other classification.
  of <- ifelse(runif(length(sizes)) < 0.05, 19 - icd, icd)
  map <- Map(random_entries, sizes, of)
  names(map) <- sprintf("c%d", seq_along(map))
  map
}

# The value of a call, or its error message.
outcome <- function(call) tryCatch(call, error = function(e) list(error = conditionMessage(e)))

test_that("maps read as vectors equal the reading of one entry at a time", {
  shipped <- list(charlson_map, elixhauser_map, charlson_icd10_map, elixhauser_icd10_map,
                  setNames(list(), character()), list(a = character(), b = character()))
  for (map in shipped)
    for (icd in c(9, 10))
      expect_identical(outcome(dxcode:::resolve_map(unclass(map), icd = icd)),
                       outcome(reference_map_reader$resolve_map(unclass(map), icd = icd)))
  set.seed(31)
  errors <- 0L
  for (i in 1:400) {
    icd <- c(9, 10)[i %% 2L + 1L]
    map <- random_map(icd)
    short_map <- list(NULL, TRUE, FALSE)[[sample(c(1L, 1L, 1L, 2L, 3L), 1L)]]
    got <- outcome(dxcode:::resolve_map(map, short_map, icd))
    expect_identical(got, outcome(reference_map_reader$resolve_map(map, short_map, icd)),
                     info = paste(deparse(map), collapse = ""))
    split <- outcome(dxcode:::icd_split_map(map, short_map))
    expect_identical(split, outcome(reference_map_reader$icd_split_map(map, short_map)),
                     info = paste(deparse(map), collapse = ""))
    errors <- errors + !is.null(got$error)
  }
  # Both readers must have been asked to stop often, and to read often.
  expect_gt(errors, 50L)
  expect_lt(errors, 350L)
})

# ---- Flags of short codes under roots ----------------------------------------

test_that("flags by prefix equal a code by code reading of the roots", {
  set.seed(47)
  codes <- list(`9` = dxcodeHierarchy$dxcode, `10` = unique(icd10cm_codes$code))
  for (icd in names(codes)) for (i in 1:20) {
    pool <- codes[[icd]]
    # Roots cut from codes to any width from a major up, some in several
    # categories, some categories empty.
    picked <- sample(pool, sample(0:60, 1L), replace = TRUE)
    roots <- substr(picked, 1L, pmax(3L, nchar(picked) - sample(0:2, length(picked), replace = TRUE)))
    owner <- sample.int(sample(1:7, 1L), length(roots), replace = TRUE)
    map <- lapply(seq_len(max(c(0L, owner))), function(k) unique(roots[owner == k]))
    names(map) <- sprintf("c%d", seq_along(map))
    short <- c(sample(pool, 300L, replace = TRUE), NA, "", substr(sample(pool, 20L), 1L, 3L))
    expected <- vapply(map, function(category)
      vapply(short, function(code) !is.na(code) && any(startsWith(code, category)), NA,
             USE.NAMES = FALSE), logical(length(short)))
    expected <- matrix(expected, length(short), length(map), dimnames = list(NULL, names(map)))
    expect_identical(dxcode:::prefix_flags(short, map), expected, info = paste(icd, i))
  }
})

test_that("minimal roots of large categories equal a width by width reading", {
  set.seed(53)
  pool <- unique(icd10cm_codes$code)
  for (i in 1:10) {
    # Long blocks: every code under a few categories, their categories and
    # some codes between them as roots too, spread over a few map categories.
    under <- pool[substr(pool, 1L, 3L) %in% sample(unique(substr(pool, 1L, 3L)), 4L)]
    roots <- c(under, unique(substr(under, 1L, 3L)), unique(substr(under, 1L, 5L)),
               sample(pool, 200L))
    category <- sample.int(3L, length(roots), replace = TRUE)
    expected <- lapply(1:3, function(k) reference_map_reader$minimal_roots(roots[category == k]))
    expect_identical(dxcode:::minimal_roots(roots, category, 3L), expected, info = i)
  }
})
