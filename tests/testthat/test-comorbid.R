# Random visit data with known majors and minors, so that a plain-R reference
# can tell which map roots each code falls under.
majors <- c("001", "012", "250", "401", "428", "999", "V01", "V10", "E800", "E012")
unpadded <- c("1", "12", "250", "401", "428", "999", "V1", "V10", "E800", "E12")

random_minors <- function(major, lengths = 0:2) {
  len <- sample(lengths, length(major), replace = TRUE)
  len[startsWith(major, "E")] <- pmin(len[startsWith(major, "E")], 1L)
  substr(sprintf("%02d", sample.int(100L, length(major), replace = TRUE) - 1L), 1L, len)
}

decimal_of <- function(major, minor) {
  paste0(major, ifelse(nzchar(minor), ".", ""), minor)
}

set.seed(20)
n_rows <- 600
sizes <- sample.int(9L, 120L, replace = TRUE)
sizes <- sizes[cumsum(sizes) <= n_rows]
n_rows <- sum(sizes)
row_ids <- rep(sprintf("p%03d", seq_along(sizes)), sizes)
row_major <- sample(majors, n_rows, replace = TRUE)
row_minor <- random_minors(row_major)
bad <- sample.int(n_rows, 12L)
row_short <- paste0(row_major, row_minor)
# Decimal codes come partly without their leading zeros, and in either case.
strip <- sample(c(TRUE, FALSE), n_rows, replace = TRUE)
row_decimal <- decimal_of(ifelse(strip, unpadded[match(row_major, majors)], row_major), row_minor)
row_decimal <- ifelse(strip, tolower(row_decimal), row_decimal)
row_short[bad] <- row_decimal[bad] <- c(NA, "", "abcdef", "E", NA, "V", "1234567", NA, "", NA, "x", NA)
row_mixed <- ifelse(sample(c(TRUE, FALSE), n_rows, replace = TRUE), row_short, row_decimal)

map_major <- lapply(1:6, function(i) sample(majors, sample.int(3L, 1L)))
map_prefix <- lapply(map_major, random_minors)
names(map_major) <- names(map_prefix) <- paste0("c", 1:6)
map_short <- Map(paste0, map_major, map_prefix)
map_decimal <- Map(decimal_of, map_major, map_prefix)
map_mixed <- Map(function(s, d) ifelse(seq_along(s) %% 2L == 0L, s, d), map_short, map_decimal)

# The flags by plain R: a code falls under a root when it has the root's major
# and its minor starts with the root's minor. `rows` holds id, major, minor
# and bad (malformed or NA code) per row; `groups` numbers the visits.
reference_flags <- function(rows, groups) {
  flags <- vapply(names(map_major), function(name) {
    hit <- Reduce(`|`, Map(function(major, prefix) rows$major == major & startsWith(rows$minor, prefix),
                           map_major[[name]], map_prefix[[name]]), FALSE)
    as.vector(tapply(hit & !rows$bad, groups, any))
  }, logical(max(groups)))
  matrix(flags, ncol = length(map_major),
         dimnames = list(rows$id[!duplicated(groups)], names(map_major)))
}
run_numbers <- function(ids) cumsum(c(TRUE, ids[-1] != ids[-length(ids)]))
rows <- data.frame(id = row_ids, major = row_major, minor = row_minor,
                   bad = seq_len(n_rows) %in% bad, short = row_short, decimal = row_decimal,
                   mixed = row_mixed)
# The random codes are ICD-9-CM texts, some of them (E12.3) ICD-10 codes too.

test_that("comorbid() agrees with a plain-R reference in every code form and map form", {
  expected <- reference_flags(rows, run_numbers(rows$id))
  expect_true(any(expected) && !all(expected))
  cases <- expand.grid(codes = c("short", "decimal", "mixed"), map = c("short", "decimal", "mixed"),
                       factor = c(TRUE, FALSE), stringsAsFactors = FALSE)
  forms <- list(short = TRUE, decimal = FALSE, mixed = NULL)
  maps <- list(short = map_short, decimal = map_decimal, mixed = map_mixed)
  for (i in seq_len(nrow(cases))) {
    case <- cases[i, ]
    visits <- data.frame(visit_id = rows$id, code = rows[[case$codes]],
                         stringsAsFactors = case$factor)
    label <- paste(names(case), case, collapse = " ")
    # Each code read by its own form, and the form forced where it is known.
    expect_identical(comorbid(visits, maps[[case$map]], icd = 9, quiet = TRUE, as_data_frame = FALSE), expected, label = label)
    expect_identical(comorbid(visits, maps[[case$map]], short_code = forms[[case$codes]],
                              short_map = forms[[case$map]], aggregate = FALSE, icd = 9, quiet = TRUE, as_data_frame = FALSE),
                     expected, label = label)
  }
})

test_that("comorbid() makes one row per identifier, or one per run with aggregate = FALSE", {
  shuffled <- rows[sample.int(n_rows), ]
  visits <- shuffled[c("id", "short")]
  expect_identical(comorbid(visits, map_short, icd = 9, quiet = TRUE, as_data_frame = FALSE),
                   reference_flags(shuffled, match(shuffled$id, unique(shuffled$id))))
  expect_warning(by_runs <- comorbid(visits, map_short, aggregate = FALSE, icd = 9, quiet = TRUE, as_data_frame = FALSE),
                 "identifiers of `x$id` come back more than once", fixed = TRUE)
  expect_identical(by_runs, reference_flags(shuffled, run_numbers(shuffled$id)))
})

claims <- make_claims()
claims_long <- melt_by_hand(claims)
claims_short <- unlist(claims[-1L], use.names = FALSE)
claims_group <- rep(seq_len(nrow(claims)), ncol(claims) - 1L)
claims_flags <- flags_by_hand(claims_short, claims_group, charlson_map)
rownames(claims_flags) <- claims$claim_id
claims_scores <- setNames(score_by_hand(claims_flags), claims$claim_id)

test_that("every input of real claims gives the flags worked out by hand", {
  expect_true(sum(claims_scores > 0) > 50)
  decimal_claims <- claims
  decimal_claims[-1L] <- lapply(claims[-1L], decimal_by_hand)
  mixed_case <- claims
  mixed_case[-1L] <- lapply(claims[-1L], function(x) ifelse(seq_along(x) %% 2L == 0L,
                                                             tolower(x), decimal_by_hand(x)))
  unsorted <- claims_long[sample.int(nrow(claims_long)), c("code", "claim_id")]
  cases <- list(
    `long data of melt() or pivot_longer(): claim_id, variable, code` = claims_long,
    `long data with a sex column` = transform(claims_long[c("claim_id", "code")],
                                              sex = rep_len(c("M", "F"), nrow(claims_long))),
    `wide claims dx1..dx25` = claims,
    `wide claims with factor columns` = as.data.frame(lapply(claims, factor)),
    `decimal codes` = decimal_claims,
    `decimal, short, lower-case codes mixed` = mixed_case,
    `unsorted rows` = unsorted
  )
  if (requireNamespace("data.table", quietly = TRUE))
    cases$`data.table::melt()` <- data.table::melt(data.table::as.data.table(claims),
                                                    id.vars = "claim_id")
  if (requireNamespace("tibble", quietly = TRUE))
    cases$`tibble of wide claims` <- tibble::as_tibble(claims)
  # Unsorted rows give the claims in another order.
  for (name in names(cases)) {
    flags <- comorbid_charlson(cases[[name]], quiet = TRUE, as_data_frame = FALSE)
    expect_identical(flags[claims$claim_id, ], claims_flags, label = name)
    expect_identical(charlson_score(cases[[name]], quiet = TRUE)[claims$claim_id], claims_scores,
                     label = name)
  }
})

test_that("wide and long claims give identical flags, scores and data frames", {
  for (f in list(comorbid_charlson, comorbid_elixhauser, charlson_score, van_walraven_score)) {
    wide <- f(claims, as_data_frame = TRUE, quiet = TRUE)
    long <- f(claims_long, as_data_frame = TRUE, quiet = TRUE)
    expect_identical(wide, long)
    expect_identical(f(claims, id = "claim_id", code = paste0("dx", 1:25), aggregate = FALSE, quiet = TRUE),
                     f(claims_long, quiet = TRUE))
  }
})

test_that("a comorbidity named like the id column is refused in either form of the result", {
  visits <- data.frame(visit_id = c("a", "b"), mi = c("41001", "4280"))
  expect_messages(list(
    list(quote(comorbid(visits, list(visit_id = "410", chf = "428"), code = "mi", as_data_frame = FALSE)),
         "`map` has a comorbidity named like the id column 'visit_id'; rename one of them"),
    list(quote(comorbid(visits, list(visit_id = "410"), code = "mi", as_data_frame = TRUE)),
         "`map` has a comorbidity named like the id column 'visit_id'; rename one of them"),
    list(quote(comorbid(visits, list(visit_id = "410"), code = "mi", icd = 9, as_data_frame = FALSE)),
         "`map` has a comorbidity named like the id column 'visit_id'; rename one of them"),
    list(quote(comorbid_charlson(visits, id = "mi", code = "visit_id", as_data_frame = FALSE)),
         "`map` has a comorbidity named like the id column 'mi'; rename one of them"),
    list(quote(charlson_score(data.frame(chf = 1:2, dx = c("4280", "250")), id = "chf")),
         "`map` has a comorbidity named like the id column 'chf'; rename one of them"),
    list(quote(comorbid(transform(visits, v = c(9, 9)), "charlson", id = "mi", code = "visit_id", icd = "v", as_data_frame = FALSE)),
         "`map` has a comorbidity named like the id column 'mi'; rename one of them")
  ))
})

test_that("unreadable codes warn once above 5% of the non-missing codes", {
  visits <- data.frame(id = rep(1:30, each = 2), code = c(rep("250.00", 57), "abc", NA, " "))
  expect_silent(comorbid(visits, "charlson", quiet = TRUE, as_data_frame = FALSE))
  expect_warning(comorbid(visits, "charlson", short_code = TRUE, quiet = TRUE, as_data_frame = FALSE),
                 paste("58 of 58 non-missing codes (100.0%) cannot be read as short ICD-9-CM codes",
                       "(short_code = TRUE) and flag nothing, for example '250.00', 'abc'"),
                 fixed = TRUE)
  visits$code[1:5] <- c("x1", "x2", "x3", "x4", "x1")
  expect_warning(comorbid(visits, "charlson", quiet = TRUE, as_data_frame = FALSE),
                 paste("6 of 58 non-missing codes (10.3%) cannot be read as ICD-9-CM codes and",
                       "flag nothing, for example 'x1', 'x2', 'x3', 'x4', 'abc'"), fixed = TRUE)
})

test_that("the warning of unreadable codes is the one of their texts read again", {
  set.seed(61)
  odd <- c("abc", "", " ", "x1", "250.00", "I21.4", "25000")
  pool <- list(`9` = c(sample(dxcodeHierarchy$dxcode, 30), odd),
               `10` = c(sample(icd10cm_codes$code, 30), odd))
  first_warning <- function(expr) tryCatch({ expr; NULL }, warning = conditionMessage)
  for (icd in 9:10) for (short_code in list(NULL, TRUE, FALSE)) for (i in 1:4) {
    x <- data.frame(id = sample(1:10, 40, TRUE), dx1 = sample(pool[[icd - 8L]], 40, TRUE),
                    dx2 = sample(c(pool[[icd - 8L]], NA), 40, TRUE))
    # The texts of the cells, column by column in order of first appearance,
    # each read afresh.
    texts <- c(x$dx1, x$dx2)
    counts <- table(factor(texts, levels = unique(texts[!is.na(texts)])))
    expected <- first_warning(dxcode:::warn_unreadable_texts(names(counts), as.vector(counts),
                                                             short_code, icd))
    got <- first_warning(comorbid(x, "charlson", id = "id", code = c("dx1", "dx2"), icd = icd,
                                  short_code = short_code, quiet = TRUE, as_data_frame = FALSE))
    expect_identical(got, expected, info = paste(icd, deparse(short_code), i))
  }
})

test_that("NA identifiers form one visit, NA and typed like the column in data frames", {
  codes <- c("4280", "25000", "1970", "4019", "042")
  cases <- list(
    list(ids = c("a", NA, "NA", NA, "a"), rows = c("a", NA, "NA")),
    list(ids = c(3L, NA, 5L, NA, 3L), rows = c("3", NA, "5")),
    list(ids = factor(c("x", NA, "y", NA, "x")), rows = c("x", NA, "y")),
    list(ids = as.Date(c("2020-01-01", NA, "2020-01-02", NA, "2020-01-01")),
         rows = c("2020-01-01", NA, "2020-01-02")),
    list(ids = c(1e10, NA, 2.5, NA, 1e10), rows = c("10000000000", NA, "2.5"))
  )
  if (requireNamespace("bit64", quietly = TRUE))
    cases <- c(cases, list(list(ids = bit64::as.integer64(c("9007199254740993", NA, "-1", NA,
                                                             "9007199254740993")),
                                rows = c("9007199254740993", NA, "-1"))))
  for (case in cases) {
    visits <- data.frame(who = case$ids, code = codes)
    flags <- comorbid_charlson(visits, id = "who", code = "code", quiet = TRUE, as_data_frame = FALSE)
    expect_identical(rownames(flags), case$rows, label = class(case$ids)[1])
    expect_identical(unname(flags[, c("chf", "diab", "metacanc", "aids")]),
                     cbind(c(TRUE, FALSE, FALSE), c(FALSE, TRUE, FALSE), c(FALSE, FALSE, TRUE),
                           c(TRUE, FALSE, FALSE)))
    framed <- comorbid_charlson(visits, id = "who", code = "code", as_data_frame = TRUE, quiet = TRUE)
    expect_identical(framed$who, case$ids[c(1, 2, 3)], label = class(case$ids)[1])
    expect_identical(names(framed), c("who", names(charlson_map)))
  }
})

test_that("64-bit integer ids are a visit each, NA and negatives too, named by their digits", {
  skip_if_not_installed("bit64")
  # Read as doubles, NA is -0 (the visit of 0), every negative is NaN, and
  # 2^53 and 2^53 + 1 are one number.
  ids <- bit64::as.integer64(c("0", NA, "-1", "-2", "5", "9007199254740993", "9007199254740992"))
  rows <- c("0", NA, "-1", "-2", "5", "9007199254740993", "9007199254740992")
  codes <- c("4280", "25000", "1970", "042", "5856", "4280", "V1001")
  visits <- data.frame(visit_id = ids, code = codes)
  flags <- comorbid_charlson(visits, quiet = TRUE, as_data_frame = FALSE)
  expect_identical(rownames(flags), rows)
  expect_identical(unname(which(flags[, c("chf", "diab", "metacanc", "aids", "rend")], arr.ind = TRUE)),
                   cbind(c(1L, 6L, 2L, 3L, 4L, 5L), c(1L, 1L, 2L, 3L, 4L, 5L)))
  expect_identical(comorbid_charlson(visits, as_data_frame = TRUE, quiet = TRUE)$visit_id, ids)
  scores <- c(1L, 1L, 6L, 6L, 2L, 1L, 0L)
  expect_identical(charlson_score(visits, quiet = TRUE), setNames(scores, rows))
  expect_identical(charlson_score(comorbid_charlson(visits, as_data_frame = TRUE, quiet = TRUE)),
                   setNames(scores, rows))
  framed <- charlson_score(visits, as_data_frame = TRUE, quiet = TRUE)
  expect_identical(framed$visit_id, ids)
  expect_identical(framed$cci, scores)
  expect_identical(long_to_wide(visits, quiet = TRUE), matrix(codes, dimnames = list(rows, NULL)))
  expect_identical(rownames(long_to_wide(visits[c(1, 2, 2, 7), ], aggregate = FALSE, quiet = TRUE)),
                   rows[c(1, 2, 7)])
})

test_that("64-bit integer ids keep their class and digits without bit64 loaded", {
  got <- in_child("
    # 0, NA (INT64_MIN), -1 and NA as their 32-bit words, low word first.
    words <- c(0L, 0L, 0L, NA, -1L, -1L, 0L, NA)
    ids <- structure(readBin(writeBin(words, raw(), endian = 'little'), 'double', 4L, endian = 'little'),
                     class = 'integer64')
    visits <- list(visit_id = ids, code = c('4280', '25000', '1970', '042'))
    framed <- comorbid_charlson(visits, as_data_frame = TRUE, quiet = TRUE)
    list(loaded = 'bit64' %in% loadedNamespaces(),
         rows = rownames(comorbid_charlson(visits, quiet = TRUE, as_data_frame = FALSE)),
         score = charlson_score(visits, quiet = TRUE),
         wide = rownames(long_to_wide(visits, quiet = TRUE)),
         same = identical(unclass(framed$visit_id), unclass(ids)[1:3]) &&
           identical(class(framed$visit_id), 'integer64'))")
  expect_false(got$loaded)
  expect_identical(got$rows, c("0", NA, "-1"))
  expect_identical(got$score, setNames(c(1L, 7L, 6L), c("0", NA, "-1")))
  expect_identical(got$wide, c("0", NA, "-1"))
  expect_true(got$same)
})

test_that("aggregate = FALSE warns once, with their count, when an identifier's rows lie apart", {
  codes <- c("4280", "25000", "1970", "042", "5856", "4019", "2720")
  counted <- function(expr) {
    said <- character()
    withCallingHandlers(expr, warning = function(w) {
      said <<- c(said, conditionMessage(w))
      invokeRestart("muffleWarning")
    })
    said
  }
  cases <- list(
    list(ids = c("a", "a", "b", "b", "b", "c", NA), recurring = 0L),
    list(ids = c("a", "b", "a", "c", "b", "c", "d"), recurring = 3L),
    list(ids = c(NA, "x", NA, NA, "x", "y", "y"), recurring = 2L),
    list(ids = c(2, 1, 1, 1, 1, -0, 0), recurring = 0L),
    list(ids = factor(c("p", "q", "q", "p", "p", "p", "p")), recurring = 1L))
  for (case in cases) {
    visits <- data.frame(stay = case$ids, dx = codes)
    expected <- if (case$recurring == 0L) character() else
      sprintf("%d identifier%s of `x$stay` come%s back more than once", case$recurring,
              if (case$recurring == 1L) "" else "s", if (case$recurring == 1L) "s" else "")
    label <- paste(format(case$ids), collapse = " ")
    for (run in list(function(a) comorbid_charlson(visits, id = "stay", aggregate = a, quiet = TRUE, as_data_frame = FALSE),
                     function(a) charlson_score(visits, id = "stay", aggregate = a, quiet = TRUE),
                     function(a) long_to_wide(visits, id = "stay", aggregate = a, quiet = TRUE))) {
      said <- counted(run(FALSE))
      expect_length(said, length(expected))
      expect_true(all(startsWith(said, expected)), label = label)
      expect_identical(counted(run(TRUE)), character(), label = label)
    }
  }
})

test_that("hierarchy = TRUE clears the milder flag of each pair of the shipped maps", {
  visits <- data.frame(id = c(1, 1, 1, 1, 2, 3, 3),
                       code = c("5712", "5723", "25000", "25040", "25000", "1749", "1970"))
  plain <- comorbid_charlson(visits, quiet = TRUE, as_data_frame = FALSE)
  cleared <- comorbid(visits, "charlson", hierarchy = TRUE, quiet = TRUE, as_data_frame = FALSE)
  expected <- plain
  expected[1, c("mld", "diab")] <- FALSE
  expected[3, "canc"] <- FALSE
  expect_identical(cleared, expected)
  expect_true(all(plain[1, c("mld", "msld", "diab", "diabwc")]))
  framed <- comorbid_charlson(visits, hierarchy = TRUE, as_data_frame = TRUE, quiet = TRUE)
  rownames(expected) <- NULL
  expect_identical(as.matrix(framed[-1]), expected)
  elix <- comorbid_elixhauser(data.frame(id = 1, code = c("4011", "40211", "25000", "25040", "1749", "1970")),
                              hierarchy = TRUE, quiet = TRUE, as_data_frame = FALSE)
  expect_identical(unname(elix[1, c("hypunc", "hypc", "diabunc", "diabc", "solidtum", "metacanc")]),
                   c(FALSE, TRUE, FALSE, TRUE, FALSE, TRUE))
  expect_identical(unname(comorbid(visits, charlson_map, hierarchy = TRUE, quiet = TRUE, as_data_frame = FALSE)),
                   unname(expected))
  expect_error(comorbid(visits, list(mld = "5712", msld = "5723"), hierarchy = TRUE, as_data_frame = FALSE),
               "`hierarchy = TRUE` needs a shipped method with pairs (one of the families \"charlson\", \"elixhauser\"; see ?comorbidity_methods), not a map of one's own",
               fixed = TRUE)
  # The scores count the severe form alone either way.
  expect_identical(charlson_score(cleared), charlson_score(plain))
})

test_that("threads gives the same flags for any count", {
  one <- comorbid_charlson(claims, threads = 1, quiet = TRUE, as_data_frame = FALSE)
  for (threads in list(NULL, 2L, 3)) expect_identical(comorbid_charlson(claims, threads = threads, quiet = TRUE, as_data_frame = FALSE), one)
})

test_that("ids and codes made by as.character() of numbers give the flags of plain texts", {
  set.seed(32)
  ids <- sample(500, 4000, TRUE)
  codes <- sample(c(25000, 4011, 42822, 5712, 1961, 7100), 4000, TRUE)
  # as.character() of numbers gives vectors whose texts R makes on first read.
  deferred <- data.frame(visit_id = as.character(ids), code = as.character(codes))
  plain <- data.frame(visit_id = paste0(ids), code = paste0(codes))
  expected <- comorbid_charlson(plain, icd = 9, quiet = TRUE, as_data_frame = FALSE)
  expect_true(any(expected) && !all(expected))
  expect_identical(comorbid_charlson(deferred, icd = 9, quiet = TRUE, as_data_frame = FALSE), expected)
})

test_that("comorbid() handles empty visits and empty maps", {
  none <- data.frame(visit_id = character(), code = character())
  expect_identical(dim(comorbid(none, list(a = "250", b = "401"), code = "code", quiet = TRUE, as_data_frame = FALSE)), c(0L, 2L))
  expect_identical(comorbid(none, "charlson", code = "code", as_data_frame = TRUE, quiet = TRUE)$visit_id,
                   character())
  two <- data.frame(visit_id = c("a", "b"), code = c("250", NA))
  expect_identical(dim(comorbid(two, setNames(list(), character()), quiet = TRUE, as_data_frame = FALSE)), c(2L, 0L))
  expect_identical(comorbid(two, list(a = character()), quiet = TRUE, as_data_frame = FALSE)[, "a"], c(a = FALSE, b = FALSE))
})

test_that("comorbid() takes tibbles, data.tables and identifiers of any type", {
  map <- list(diabetes = "250", chf = "428")
  codes <- c("25000", "4280", "4011", "4281")
  expected <- function(ids) matrix(c(TRUE, FALSE, FALSE, TRUE, FALSE, TRUE), 3,
                                   dimnames = list(ids, names(map)))
  cases <- list(
    list(ids = c(100000, 100000, 2e9, 3), names = c("100000", "2000000000", "3")),
    list(ids = c(1.5, 1.5, 2, 3), names = c("1.5", "2", "3")),
    list(ids = factor(c("b", "b", "a", "c")), names = c("b", "a", "c")),
    list(ids = c(TRUE, TRUE, FALSE, NA), names = c("TRUE", "FALSE", NA))
  )
  for (case in cases)
    expect_identical(comorbid(data.frame(visit = case$ids, code = codes), map, quiet = TRUE, as_data_frame = FALSE),
                     expected(case$names), label = format(case$ids))
  frames <- list(list(id = c("a", "a", "b", "c"), dx = codes))
  if (requireNamespace("tibble", quietly = TRUE))
    frames <- c(frames, list(tibble::tibble(id = c("a", "a", "b", "c"), dx = codes)))
  if (requireNamespace("data.table", quietly = TRUE))
    frames <- c(frames, list(data.table::data.table(id = c("a", "a", "b", "c"), dx = codes)))
  for (frame in frames)
    expect_identical(comorbid(frame, map, quiet = TRUE, as_data_frame = FALSE), expected(c("a", "b", "c")),
                     label = class(frame)[1])
})

test_that("comorbid() rejects bad arguments by name", {
  map <- list(diabetes = "250")
  one <- data.frame(id = "a", code = "250")
  expect_messages(list(
    list(quote(comorbid("250", map, as_data_frame = FALSE)),
         "`x` must be a data frame (or named list) of visits and codes, not a character"),
    list(quote(comorbid(one, map, id = "nope", as_data_frame = FALSE)), "`id` must name a column of `x`; 'nope' not found"),
    list(quote(comorbid(one, map, code = c("code", "dx"), as_data_frame = FALSE)), "`code` must name a column of `x`; 'dx' not found"),
    list(quote(comorbid(one, map, code = 2, as_data_frame = FALSE)), "`code` must name one or more columns of `x`, not a numeric"),
    list(quote(comorbid(data.frame(id = 1, dx = Sys.Date()), map, code = "dx", as_data_frame = FALSE)),
         "`x$dx` must hold codes as a character vector or factor, not a Date"),
    list(quote(comorbid(list(id = c("a", "b"), code = "250"), map, as_data_frame = FALSE)),
         "`x$id` and `x$code` must have the same length, not 2 and 1"),
    list(quote(comorbid(list(id = list("a"), code = "250"), map, as_data_frame = FALSE)),
         "`x$id` must be a vector of identifiers, not a list"),
    list(quote(comorbid(list(visit_id = complex(2), code = c("250", "401")), map, as_data_frame = FALSE)),
         "`x$visit_id` must be a vector of identifiers, not a complex of length 2"),
    list(quote(long_to_wide(list(visit_id = 1i, code = "250"))),
         "`x$visit_id` must be a vector of identifiers, not a complex"),
    list(quote(comorbid(one, list("250"), as_data_frame = FALSE)),
         "`map` must be a named list with one character vector of codes per comorbidity"),
    list(quote(comorbid(one, c("250", "401"), as_data_frame = FALSE)),
         "`map` must be a named list of codes or the name of a shipped map, not a character of length 2"),
    list(quote(comorbid(one, list(a = "250", a = "401"), as_data_frame = FALSE)),
         "`map` must have distinct names; 'a' appears twice"),
    list(quote(comorbid(one, list(a = 250), as_data_frame = FALSE)),
         "`map$a` must be a character vector or factor of codes, not a numeric"),
    list(quote(comorbid(one, map, short_code = "yes", as_data_frame = FALSE)),
         "`short_code` must be TRUE or FALSE, not a character"),
    list(quote(comorbid(one, map, short_map = NA, as_data_frame = FALSE)), "`short_map` must be TRUE or FALSE, not a logical NA"),
    list(quote(comorbid(one, map, aggregate = c(TRUE, FALSE), as_data_frame = FALSE)),
         "`aggregate` must be TRUE or FALSE, not a logical of length 2"),
    list(quote(comorbid(one, map, hierarchy = NA, as_data_frame = FALSE)), "`hierarchy` must be TRUE or FALSE, not a logical NA"),
    list(quote(comorbid(one, map, as_data_frame = 1)), "`as_data_frame` must be TRUE or FALSE, not a numeric"),
    list(quote(comorbid(one, map, quiet = "no", as_data_frame = FALSE)), "`quiet` must be TRUE or FALSE, not a character"),
    list(quote(comorbid(one, map, threads = 0, as_data_frame = FALSE)), "`threads` must be NULL or a whole number of at least 1, not 0"),
    list(quote(comorbid(one, map, threads = 1.5, as_data_frame = FALSE)), "`threads` must be NULL or a whole number of at least 1, not 1.5"),
    list(quote(comorbid(one, map, threads = "2", as_data_frame = FALSE)), "`threads` must be NULL or a whole number of at least 1, not a character")
  ))
})

test_that("identifiers and codes equal in R are one, whatever their declared encoding", {
  utf8 <- enc2utf8("caf\u00e9")
  latin1 <- iconv(utf8, "UTF-8", "latin1")
  expect_false(identical(charToRaw(utf8), charToRaw(latin1)))
  visits <- data.frame(visit_id = c(utf8, "b", latin1), code = c("4280", "25000", "1970"))
  flags <- comorbid_charlson(visits, id = "visit_id", code = "code", quiet = TRUE, as_data_frame = FALSE)
  expect_identical(nrow(flags), 2L)
  expect_true(all(flags[1, c("chf", "metacanc")]))
})

test_that("a combination of id columns groups like a pasted key and keeps each column", {
  set.seed(31)
  n <- 3000
  pool <- c("4280", "25000", "25040", "1970", "042", "4019", "41001", "V1001", NA)
  visits <- data.frame(subject = sample(c(1:40, NA), n, replace = TRUE),
                       hadm = sample(c(as.Date("2020-01-01") + 0:9, NA), n, replace = TRUE),
                       ward = factor(sample(c("a", "b", NA), n, replace = TRUE)),
                       code = sample(pool, n, replace = TRUE))
  # The reference: one text per combination, NA written out as a value.
  visits$key <- paste(visits$subject, visits$hadm, visits$ward, sep = "\r")
  id <- c("subject", "hadm", "ward")
  for (aggregate in c(TRUE, FALSE)) {
    reference <- suppressWarnings(comorbid_charlson(visits, id = "key", code = "code",
                                                    aggregate = aggregate, as_data_frame = TRUE, quiet = TRUE))
    got <- suppressWarnings(comorbid_charlson(visits, id = id, code = "code",
                                              aggregate = aggregate, as_data_frame = TRUE, quiet = TRUE))
    first <- match(reference$key, visits$key)
    if (!aggregate) first <- which(!duplicated(cumsum(c(TRUE, visits$key[-1] != visits$key[-n]))))
    expect_identical(got[-(1:3)], reference[-1])
    expect_identical(got[1:3], structure(visits[first, id], row.names = seq_along(first)))
    matrix_form <- suppressWarnings(comorbid_charlson(visits, id = id, code = "code",
                                                      aggregate = aggregate, as_data_frame = FALSE, quiet = TRUE))
    expect_identical(rownames(matrix_form),
                     paste(got$subject, format(got$hadm), as.character(got$ward), sep = "/"))
    expect_identical(unname(matrix_form), unname(as.matrix(reference[-1])))
  }
  flags <- comorbid_charlson(visits, id = id, code = "code", as_data_frame = TRUE, quiet = TRUE)
  score <- charlson_score(visits, id = id, code = "code", as_data_frame = TRUE, quiet = TRUE)
  expect_identical(score[1:3], flags[1:3])
  expect_identical(charlson_score(flags, id = id, as_data_frame = TRUE), score)
  expect_identical(names(charlson_score(visits, id = id, code = "code", quiet = TRUE)),
                   rownames(comorbid_charlson(visits, id = id, code = "code", as_data_frame = FALSE, quiet = TRUE)))
  labelled <- comorbid_charlson(visits, id = id, code = "code", labels = TRUE, as_data_frame = TRUE,
                                quiet = TRUE)
  expect_identical(names(labelled), c(id, unname(attr(charlson_map, "labels"))))
  expect_identical(unname(as.list(labelled)), unname(as.list(flags)))
  wide <- long_to_wide(visits, id = c("subject", "hadm"), code = "code", quiet = TRUE)
  expect_identical(rownames(wide), unique(paste(visits$subject, format(visits$hadm), sep = "/")))
})

test_that("an id of several columns is checked column by column", {
  visits <- data.frame(subject = 1:2, hadm = c(10, 11), code = c("4280", "25000"))
  expect_messages(list(
    list(quote(comorbid(visits, "charlson", id = c("subject", "subject"), as_data_frame = FALSE)),
         "`id` must name distinct columns; 'subject' appears twice"),
    list(quote(comorbid(visits, "charlson", id = c("subject", "nope"), as_data_frame = FALSE)),
         "`id` must name a column of `x`; 'nope' not found"),
    list(quote(comorbid(visits, "charlson", id = character(), as_data_frame = FALSE)),
         "`id` must name one or more columns of `x`, not a character of length 0"),
    list(quote(comorbid(visits, "charlson", id = c("subject", NA), as_data_frame = FALSE)),
         "`id` must name one or more columns of `x`, not a character of length 2"),
    list(quote(comorbid(list(subject = 1:2, hadm = list(1, 2), code = c("4280", "25000")),
                        "charlson", id = c("subject", "hadm"), as_data_frame = FALSE)),
         "`x$hadm` must be a vector of identifiers, not a list"),
    list(quote(comorbid(list(subject = 1:2, hadm = 1, code = c("4280", "25000")),
                        "charlson", id = c("subject", "hadm"), as_data_frame = FALSE)),
         "`x$subject` and `x$hadm` must have the same length, not 2 and 1"),
    list(quote(comorbid(visits, list(hadm = "428"), id = c("subject", "hadm"), as_data_frame = FALSE)),
         "`map` has a comorbidity named like the id column 'hadm'; rename one of them")
  ))
})
