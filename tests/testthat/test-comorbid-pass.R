# The native pass behind comorbid() against a slow plain-R reference.

pass <- dxcode:::comorbid_pass

# Visits as R's match() sees ids (NA one id, -0 == 0, latin1 == UTF-8 twin),
# codes as R's unique() sees their texts, the flags by one tabulate() per
# comorbidity.
pass_reference <- function(ids, codes, classify, aggregate = TRUE, as_data_frame = FALSE) {
  n <- length(ids)
  # 64-bit integers compare by their digits, as bit64 writes them.
  if (inherits(ids, "integer64")) ids <- bit64::as.character.integer64(ids)
  key <- match(ids, unique(ids))
  opens <- if (aggregate) !duplicated(key) else c(TRUE, key[-1L] != key[-n])[seq_len(n)]
  first <- which(opens)
  group <- if (aggregate) match(key, key[first]) else cumsum(opens)
  cells <- as.character(unlist(lapply(codes, function(x) enc2utf8(as.character(x)))))
  distinct <- unique(cells[!is.na(cells)])
  flags <- classify(distinct, tabulate(match(cells, distinct), length(distinct)))
  cell_group <- rep(group, length(codes))
  cell_code <- match(cells, distinct)
  visits <- length(first)
  out <- matrix(FALSE, visits, ncol(flags))
  if (!is.null(colnames(flags))) colnames(out) <- colnames(flags)
  for (k in seq_len(ncol(flags)))
    out[, k] <- tabulate(cell_group[flags[cell_code, k] %in% TRUE], visits) > 0
  if (as_data_frame) {
    out <- lapply(seq_len(ncol(out)), function(k) out[, k])
    names(out) <- colnames(flags)
  }
  list(flags = out, first = first)
}

# Three comorbidities read off the text of a code.
classify_text <- function(distinct, counts) {
  stopifnot(is.character(distinct), !anyNA(distinct), is.integer(counts),
            length(counts) == length(distinct), all(Encoding(distinct) != "latin1"))
  cbind(two = startsWith(distinct, "2"), ends_one = endsWith(distinct, "1"),
        long = nchar(distinct) > 4)
}

code_pool <- c("25000", "2501", "4011", "V1001", "E8001", "2", "", " ", "NA", NA)
id_kinds <- list(
  character = function(k) c(sprintf("id%d", seq_len(k - 2)), "NA", NA)[seq_len(k)],
  factor = function(k) factor(sprintf("f%02d", seq_len(k)), levels = sprintf("f%02d", k:1)),
  integer = function(k) c(seq_len(k - 1) * 7L, NA),
  double = function(k) c(-0, 0, NaN, NA, seq_len(k - 4) / 4),
  logical = function(k) c(TRUE, FALSE, NA),
  date = function(k) as.Date("2020-01-01") + c(seq_len(k - 1), NA),
  raw = function(k) as.raw(seq_len(k)))
# 64-bit integers whose bits read as doubles are -0 (NA), NaN (negatives) or
# one double for two integers (beyond 2^53).
if (requireNamespace("bit64", quietly = TRUE))
  id_kinds$integer64 <- function(k) {
    bit64::as.integer64(c("0", NA, "-1", "-2", "5", "-4503599627370497", "9007199254740992",
                          "9007199254740993", "-9007199254740993", "9223372036854775807",
                          "-9223372036854775807", "4294967296")[seq_len(k)])
  }
layouts <- list(
  character = function(n) list(sample(code_pool, n, TRUE)),
  factor = function(n) list(factor(sample(code_pool, n, TRUE), exclude = NULL)),
  several = function(n) list(sample(code_pool, n, TRUE), factor(sample(code_pool[-1], n, TRUE)),
                             sample(c(code_pool, "4019"), n, TRUE)))

# A map of `width` comorbidities, each text of the code pool in about a
# third of them at random (any other text in none), the same on every call.
classify_random <- function(width) {
  texts <- c(code_pool[!is.na(code_pool)], "4019")
  flags <- matrix(runif(length(texts) * width) < 1 / 3, length(texts), width,
                  dimnames = list(NULL, sprintf("c%03d", seq_len(width))))
  function(distinct, counts) {
    out <- flags[match(distinct, texts), , drop = FALSE]
    out[is.na(out)] <- FALSE
    out
  }
}

test_that("the pass equals the reference for every id type, code layout, grouping and thread count", {
  set.seed(16)
  for (kind in names(id_kinds)) for (layout in names(layouts)) {
    pool <- id_kinds[[kind]](12)
    # Runs of 1 to 4 rows; ids come back later.
    ids <- rep(sample(pool, 300, TRUE), sample(4, 300, TRUE))
    codes <- layouts[[layout]](length(ids))
    # Maps of 1 to 130 comorbidities: one, two, three and four 32-bit halves.
    widths <- c(sample(32, 1), sample(33:64, 1), sample(65:96, 1), sample(97:130, 1))
    classifiers <- c(list(text = classify_text), setNames(lapply(widths, classify_random), widths))
    for (aggregate in c(TRUE, FALSE)) for (map in names(classifiers)) {
      expected <- pass_reference(ids, codes, classifiers[[map]], aggregate)
      for (threads in c(1, 2, 8))
        expect_identical(pass(ids, codes, classifiers[[map]], aggregate, threads), expected,
                         label = sprintf("%s ids, %s codes, map %s, aggregate %s, %d threads", kind,
                                         layout, map, aggregate, threads))
    }
  }
})

test_that("visits of long runs, as in rows grouped by visit, equal the reference", {
  set.seed(61)
  for (kind in c("character", "factor", "integer", "double")) for (layout in names(layouts)) {
    # Runs of 4 to 12 rows, most of them visits of their own: the pass places
    # whole runs instead of single rows.
    ids <- rep(sample(id_kinds[[kind]](150), 100, TRUE), sample(4:12, 100, TRUE))
    codes <- layouts[[layout]](length(ids))
    for (classify in list(classify_text, classify_random(sample(33:130, 1))))
      for (aggregate in c(TRUE, FALSE)) for (threads in c(1, 8))
        expect_identical(pass(ids, codes, classify, aggregate, threads),
                         pass_reference(ids, codes, classify, aggregate),
                         label = sprintf("%s ids, %s codes, aggregate %s, %d threads", kind, layout,
                                         aggregate, threads))
  }
})

test_that("rows grouped by visit in order of id, or nearly, equal the reference", {
  set.seed(62)
  latin1 <- c("caf\xe9", "na\xefve")
  Encoding(latin1) <- "latin1"
  # Non-ASCII ids in order of their bytes, each held in two encodings.
  kinds <- c(id_kinds, list(two_encodings = function(k) c(latin1, enc2utf8(latin1), sprintf("z%02d", seq_len(k - 4)))))
  # Distinct ids in increasing or decreasing order, or in no order; and
  # sorted ids of which one row lies apart, at the end.
  by_bytes <- function(u, decreasing = FALSE)
    u[order(if (is.raw(u)) as.integer(u) else u, method = "radix", decreasing = decreasing)]
  orders <- list(increasing = by_bytes, decreasing = function(u) by_bytes(u, decreasing = TRUE),
                 unordered = function(u) sample(u))
  for (kind in names(kinds)) for (order in c(names(orders), "late row")) {
    pool <- unique(kinds[[kind]](12))
    sorted <- orders[[if (order == "late row") "increasing" else order]](pool)
    ids <- rep(sorted, sample(4:12, length(sorted), TRUE))
    if (order == "late row") ids <- c(ids[-2L], ids[2L])
    codes <- layouts$several(length(ids))
    for (aggregate in c(TRUE, FALSE)) for (threads in c(1, 8))
      expect_identical(pass(ids, codes, classify_text, aggregate, threads),
                       pass_reference(ids, codes, classify_text, aggregate),
                       label = sprintf("%s ids %s, aggregate %s, %d threads", kind, order, aggregate,
                                       threads))
  }
})

test_that("visits of many ids, a table that must grow, ids and codes in two encodings equal the reference", {
  set.seed(64)
  latin1 <- sprintf("caf\xe9%04d", 1:300)
  Encoding(latin1) <- "latin1"
  # More distinct ids than a table sized for one visit holds on 8 threads.
  ascii <- sprintf("v%05d", 1:25000)
  pools <- list(ascii = ascii, two_encodings = c(ascii[-(1:600)], latin1, enc2utf8(latin1)),
                integer = sample(1e7, 25000), double = sample(1e7, 25000) / 4)
  for (kind in names(pools)) for (order in c("grouped", "shuffled")) {
    ids <- rep(pools[[kind]], sample(2:4, length(pools[[kind]]), TRUE))  # over 65,536 rows
    if (order == "shuffled") ids <- sample(ids)
    # Codes in two encodings too, read by threads of their own blocks.
    codes <- c(layouts$several(length(ids)),
               list(sample(c(code_pool, latin1[1:40], enc2utf8(latin1[1:40])), length(ids), TRUE)))
    for (aggregate in c(TRUE, FALSE)) {
      expected <- pass_reference(ids, codes, classify_text, aggregate)
      for (threads in c(1, 2, 8)) for (visits in list(NULL, 1))
        expect_identical(pass(ids, codes, classify_text, aggregate, threads, expected_visits = visits),
                         expected,
                         label = sprintf("%s ids %s, aggregate %s, %d threads, table for %s visits",
                                         kind, order, aggregate, threads, format(visits)))
    }
  }
})

# The reference with states: a cell in state j flags what the matrix j + 1 of
# classify() gives its code; the pass of each state's cells alone, ORed.
pass_states_reference <- function(ids, codes, states, classify, aggregate) {
  texts <- unique(unlist(lapply(codes, function(x) enc2utf8(as.character(x)))))
  texts <- texts[!is.na(texts)]
  matrices <- classify(texts, integer(length(texts)))
  out <- NULL
  for (j in seq_along(matrices)) {
    in_state <- Map(function(column, state) replace(as.character(column), state != j - 1L, NA),
                    codes, states)
    alone <- pass_reference(ids, in_state, function(distinct, counts)
      matrices[[j]][match(distinct, texts), , drop = FALSE], aggregate)
    if (!is.null(out)) alone$flags <- alone$flags | out$flags
    out <- alone
  }
  out
}

test_that("with states, a cell flags what its state's matrix gives its code", {
  set.seed(63)
  classifiers <- lapply(1:3, function(i) classify_random(5))
  classify <- function(distinct, counts) lapply(classifiers, function(f) f(distinct, counts))
  for (layout in c("character", "several")) for (k in 1:3) {
    ids <- rep(sample(id_kinds$character(40), 120, TRUE), sample(4, 120, TRUE))
    codes <- layouts[[layout]](length(ids))
    states <- lapply(codes, function(column) sample(0:(k - 1), length(ids), TRUE))
    three <- function(distinct, counts) classify(distinct, counts)[seq_len(k)]
    for (aggregate in c(TRUE, FALSE)) for (threads in c(1, 4))
      expect_identical(pass(ids, codes, three, aggregate, threads, states = states),
                       pass_states_reference(ids, codes, states, three, aggregate),
                       label = sprintf("%s codes, %d states, aggregate %s, %d threads", layout, k,
                                       aggregate, threads))
  }
  # One state for all the cells of a column is that state in each of its rows.
  ids <- rep(sample(id_kinds$character(40), 120, TRUE), sample(4, 120, TRUE))
  codes <- layouts$several(length(ids))
  one <- as.list(rep_len(c(2L, 0L, 1L), length(codes)))
  for (aggregate in c(TRUE, FALSE)) for (threads in c(1, 4))
    expect_identical(pass(ids, codes, classify, aggregate, threads, states = one),
                     pass(ids, codes, classify, aggregate, threads,
                          states = lapply(one, rep, length(ids))))
  expect_error(pass(ids, codes, function(d, n) classify(d, n)[1:2], states = one),
               "not 2 (column 1, row 1)", fixed = TRUE)
  # Without states the result is the pass's of the first matrix alone.
  ids <- rep(1:30, 3)
  codes <- layouts$several(90)
  expect_identical(pass(ids, codes, function(d, n) classify(d, n)[1:2], states = lapply(codes, function(x) integer(90))),
                   pass(ids, codes, function(d, n) classify(d, n)[[1]]))
})

test_that("states that do not fit the pass or classify's states are clear errors", {
  ids <- c(1, 1, 2)
  codes <- list(c("250", "401", NA))
  two <- function(distinct, counts) list(cbind(a = distinct == "250"), cbind(a = distinct == "401"))
  expect_messages(list(
    list(quote(pass(ids, codes, two, states = list())), "`states` must be NULL or a list of 1 state columns"),
    list(quote(pass(ids, codes, two, states = list(c(0, 1, 0)))), "`states[[1]]` must be an integer vector of 3 states"),
    list(quote(pass(ids, codes, two, states = list(0:1))), "`states[[1]]` must be an integer vector of 3 states"),
    list(quote(pass(ids, codes, two, states = list(c(0L, 2L, 0L)))),
         "`states` must hold the states 0 to 1 of the 2 matrices of `classify`, not 2 (column 1, row 2)"),
    list(quote(pass(ids, codes, two, states = list(c(0L, NA, 0L)))), "not NA (column 1, row 2)"),
    list(quote(pass(ids, codes, function(d, n) two(d, n)[[1]], states = list(c(0L, 1L, 0L)))),
         "`classify` must return a list of one matrix per state"),
    list(quote(pass(ids, codes, function(d, n) list(two(d, n)[[1]], cbind(two(d, n)[[1]], b = TRUE)),
                    states = list(c(0L, 1L, 0L)))), "must return matrices of one width (1 columns), not 2 (state 1)")))
})

test_that("columns R holds as deferred texts of numbers equal their plain copies", {
  set.seed(31)
  n <- 3000
  numbers <- list(ids = sample(400, n, TRUE), codes = sample(c(25000, 4011, 42822, 2), n, TRUE))
  # as.character() of numbers gives ALTREP vectors, whose texts R makes on
  # first read; paste0() gives plain ones.
  deferred <- lapply(numbers, as.character)
  plain <- lapply(deferred, paste0)
  for (aggregate in c(TRUE, FALSE)) for (threads in c(1, 4))
    expect_identical(pass(deferred$ids, list(deferred$codes, factor(deferred$codes)), classify_text,
                          aggregate, threads),
                     pass_reference(plain$ids, list(plain$codes, factor(plain$codes)), classify_text,
                                    aggregate),
                     label = sprintf("aggregate %s, %d threads", aggregate, threads))
})

test_that("ids and codes that share a home place in the pass's tables stay apart", {
  set.seed(12)
  places <- 2^12
  codes_alike <- sharing_home("pass keys", sprintf("%05d", 1:2^15), places, 6)
  classify <- function(distinct, counts)
    matrix(outer(distinct, codes_alike, `==`), length(distinct),
           dimnames = list(NULL, sprintf("c%d", seq_along(codes_alike))))
  id_pools <- list(integer = sample(1e6, 2^15), double = sample(1e6, 2^15) / 8,
                   character = sprintf("id%d", 1:2^15))
  for (kind in names(id_pools)) {
    pool <- sharing_home("pass keys", id_pools[[kind]], places, 6)
    ids <- rep(sample(pool, 200, TRUE), sample(3, 200, TRUE))
    codes <- list(sample(codes_alike, length(ids), TRUE))
    for (aggregate in c(TRUE, FALSE)) for (threads in c(1, 4))
      expect_identical(pass(ids, codes, classify, aggregate, threads),
                       pass_reference(ids, codes, classify, aggregate),
                       label = sprintf("%s ids, aggregate %s, %d threads", kind, aggregate, threads))
  }
})

test_that("the count of ids that recur equals the reference's, ids in order or not", {
  set.seed(22)
  recurring <- dxcode:::recurring_ids
  latin1 <- "caf\xe9"
  Encoding(latin1) <- "latin1"
  kinds <- c(id_kinds, list(twins = function(k) c(latin1, enc2utf8(latin1), "cafe", "caf", NA)))
  for (kind in names(kinds)) {
    pool <- kinds[[kind]](12)
    for (size in c(0, 1, 2, 5, 20)) for (draw in 1:20) {
      ids <- sample(pool, size, TRUE)
      if (draw %% 2 == 0)
        ids <- if (is.raw(ids)) as.raw(sort(as.integer(ids))) else sort(ids, na.last = TRUE)
      if (draw %% 4 == 0) ids <- unique(ids)
      key <- if (inherits(ids, "integer64")) bit64::as.character.integer64(ids) else ids
      key <- match(key, unique(key))
      expect_identical(recurring(ids), as.double(length(unique(key[duplicated(key)]))),
                       label = sprintf("%s ids %s", kind, paste(format(ids), collapse = " ")))
    }
  }
})

test_that("data-frame output, many comorbidities and empty inputs keep the reference's shape", {
  set.seed(3)
  ids <- sample(c("a", "b", "c", NA), 500, TRUE)
  codes <- list(sample(code_pool, 500, TRUE), sample(code_pool, 500, TRUE))
  # 70 comorbidities take two mask words.
  classify_wide <- function(distinct, counts) {
    sums <- vapply(distinct, function(d) sum(utf8ToInt(d)), 0)
    out <- outer(sums %% 70, 0:69, `==`)
    colnames(out) <- sprintf("c%02d", 1:70)
    out
  }
  for (aggregate in c(TRUE, FALSE)) {
    expect_identical(pass(ids, codes, classify_text, aggregate, as_data_frame = TRUE),
                     pass_reference(ids, codes, classify_text, aggregate, as_data_frame = TRUE))
    expect_identical(pass(ids, codes, classify_wide, aggregate, threads = 2),
                     pass_reference(ids, codes, classify_wide, aggregate))
  }
  none <- function(distinct, counts) matrix(logical(), length(distinct), 0)
  expect_identical(pass(ids, codes, none), pass_reference(ids, codes, none))
  expect_identical(pass(character(), list(character()), classify_text),
                   pass_reference(character(), list(character()), classify_text))
  expect_identical(pass(1:3, list(), classify_text), pass_reference(1:3, list(), classify_text))
})

test_that("classify is called once with the distinct texts and their counts", {
  calls <- list()
  record <- function(distinct, counts) {
    calls[[length(calls) + 1L]] <<- list(distinct, counts)
    classify_text(distinct, counts)
  }
  pass(c(1, 1, 2), list(c("2501", NA, "2501"), factor(c("4011", "2501", NA))), record)
  expect_identical(calls, list(list(c("2501", "4011"), c(3L, 1L))))
})

test_that("strings equal in R are one id and one code; NA is not the text \"NA\"", {
  latin1 <- "caf\xe9"
  Encoding(latin1) <- "latin1"
  utf8 <- enc2utf8(latin1)
  seen <- NULL
  classify <- function(distinct, counts) {
    seen <<- list(distinct, counts)
    cbind(cafe = distinct == utf8)
  }
  for (aggregate in c(TRUE, FALSE)) {
    out <- pass(c(latin1, utf8, "b", latin1), list(c(latin1, "x", utf8, NA)), classify, aggregate)
    expect_identical(out$first, if (aggregate) c(1L, 3L) else c(1L, 3L, 4L))
    expect_identical(out$flags[, "cafe"], if (aggregate) c(TRUE, TRUE) else c(TRUE, TRUE, FALSE))
    expect_identical(seen, list(c(utf8, "x"), c(2L, 1L)))
    expect_identical(Encoding(seen[[1]]), c("UTF-8", "unknown"))
  }
  out <- pass(c(NA, "x", "NA", NA), list(c("NA", NA, "2", "2")), function(d, n) cbind(na = d == "NA"))
  expect_identical(out, list(flags = matrix(c(TRUE, FALSE, FALSE), dimnames = list(NULL, "na")),
                             first = 1:3))
})

test_that("malformed input gives clear errors", {
  for (bad in list(0L, 3L, -1L)) {
    codes <- structure(c(1L, bad), levels = c("250", "401"), class = "factor")
    expect_error(pass(1:2, list(codes), classify_text), "malformed factor", fixed = TRUE)
  }
  expect_error(pass(1:3, list(c("250", "401", NA), "250"), classify_text),
               "as many rows as `ids` (3); code column 2 has 1", fixed = TRUE)
  expect_error(pass(1:2, list(1:2), classify_text), "code column 1 must be a character vector or a factor")
  expect_error(pass(list(1, 2), list(c("1", "2")), classify_text), "`ids` must be an atomic vector")
  expect_error(pass(1:2, list(c("1", "2")), classify_text, threads = 0), "`threads` must be NULL or")
  expect_error(pass(1:2, list(c("1", "2")), function(d, n) stop("no map here")), "no map here")
  expect_error(pass(1:2, list(c("1", "2")), function(d, n) d), "must return a logical matrix")
  expect_error(pass(1:2, list(c("1", "2")), function(d, n) matrix(NA, length(d), 1)),
               "not NA (row 1, column 1)", fixed = TRUE)
  expect_error(dx("comorbidPass", 1:2, list(c("1", "2")), classify_text, TRUE, 1L, 4L, NULL, 0L),
               "`form` must be 0 (a matrix), 1 (columns), 2 (pairs) or 3 (masks), not 4", fixed = TRUE)
})

test_that("errors of the native routines come without the internal call, as abort()'s do", {
  factor_of <- function(bad) structure(c(1L, bad), levels = c("250", "401"), class = "factor")
  cases <- list(
    list(quote(pass(1:2, list(factor_of(3L)), classify_text)), "malformed factor"),
    list(quote(pass(1:3, list(c("250", "401", NA), "250"), classify_text)), "as many rows as `ids`"),
    list(quote(pass(1:2, list(1:2), classify_text)), "code column 1 must be a character vector"),
    list(quote(pass(1:2, list(c("1", "2")), function(d, n) stop("no map here"))), "no map here"),
    list(quote(pass(1:2, list(c("1", "2")), function(d, n) d)), "must return a logical matrix"),
    list(quote(pass(1:2, list(c("1", "2")), function(d, n) matrix(NA, length(d), 1))), "not NA"),
    list(quote(pass(as.complex(1:2), list(c("1", "2")), classify_text)), "`ids` must be an atomic vector of"),
    list(quote(dxcode:::dx_call("dxcode_int64Text", 1:2)), "must be a double vector"),
    list(quote(dxcode:::dx_call("dxcode_icd10cmShort", list("E1165"), NA)), "must be a character vector"),
    list(quote(dxcode:::dx_call("dxcode_dxcodeShortToDecimal", list("250"))), "not compatible with STRSXP"))
  for (case in cases) {
    err <- tryCatch(eval(case[[1L]]), error = identity)
    expect_s3_class(err, "simpleError")
    expect_match(conditionMessage(err), case[[2L]], fixed = TRUE, label = deparse(case[[1L]]))
    expect_null(conditionCall(err), label = deparse(case[[1L]]))
  }
})

test_that("codes first seen past row 65,536 flag their visits on a few hundred thousand rows", {
  set.seed(65536)
  n <- 3e5
  ids <- rep(sprintf("v%06d", sample(6e4)), length.out = n)
  early <- sprintf("%03d", sample(100:199, n, TRUE))
  late <- c("25000", "25001", "4011", "2501")
  codes <- early
  tail_rows <- seq(2e5, n, by = 7)
  codes[tail_rows] <- sample(late, length(tail_rows), TRUE)
  shuffled <- sample(n)
  for (threads in c(1, 8)) {
    expect_identical(pass(ids, list(codes), classify_text, TRUE, threads),
                     pass_reference(ids, list(codes), classify_text, TRUE))
    expect_identical(pass(ids[shuffled], list(codes[shuffled]), classify_text, FALSE, threads),
                     pass_reference(ids[shuffled], list(codes[shuffled]), classify_text, FALSE))
  }
})

test_that("many distinct codes, seen by many threads, keep their order of first appearance", {
  set.seed(150000)
  # More distinct codes than one block of rows, and more strings seen by all
  # threads together than one thread merges: the threads merge and rank them.
  n <- 6e5
  pool <- sprintf("%s%05d", sample(c("2", "4", "V"), 1.5e5, TRUE), seq_len(1.5e5))
  ids <- rep(sprintf("v%06d", sample(1e5)), length.out = n)
  codes <- list(sample(pool, n, TRUE), factor(sample(pool, n, TRUE)))
  seen <- NULL
  classify <- function(distinct, counts) {
    seen <<- list(distinct, counts)
    classify_text(distinct, counts)
  }
  expected <- pass_reference(ids, codes, classify_text, TRUE)
  cells <- unlist(lapply(codes, as.character))
  for (threads in c(1, 2, 8)) {
    expect_identical(pass(ids, codes, classify, TRUE, threads), expected)
    expect_identical(seen, list(unique(cells), tabulate(match(cells, unique(cells)))))
  }
})

test_that("forked workers after a parallel call in the parent return the right answer", {
  skip_on_os("windows")
  same <- in_child("
    pass <- dxcode:::comorbid_pass
    classify <- function(d, n) cbind(two = startsWith(d, '2'))
    set.seed(1)
    ids <- sample(1e4, 2e5, TRUE); codes <- list(sample(c('250', '401', NA), 2e5, TRUE))
    parent <- pass(ids, codes, classify, threads = 4)
    parallel::mclapply(1:2, function(i) identical(pass(ids, codes, classify, threads = 4), parent),
                       mc.cores = 2)", timeout = 60)
  expect_identical(same, list(TRUE, TRUE))
})

test_that("a result too large to allocate is a clear error that leaves no memory held", {
  skip_on_os(c("windows", "mac"))
  skip_if(grepl("asan", Sys.getenv("LD_PRELOAD")), "AddressSanitizer needs an unlimited address space")
  got <- in_child("
    rss <- function() as.numeric(gsub('[^0-9]', '', grep('^VmRSS:', readLines('/proc/self/status'), value = TRUE)))
    ids <- seq_len(1e6); codes <- list(rep('250', 1e6))
    wide <- function(d, n) matrix(TRUE, length(d), 2000)
    fail <- function(pairs = FALSE)
      tryCatch(dxcode:::comorbid_pass(ids, codes, wide, threads = 1, pairs = pairs),
               error = conditionMessage)
    first <- fail(); paired <- fail(TRUE); invisible(gc()); before <- rss()
    for (i in 1:10) c(fail(), fail(TRUE))
    invisible(gc())
    list(message = first, paired = paired, held_kb = rss() - before)", env = "OMP_NUM_THREADS=1",
    memory_kb = 2500000)
  expect_identical(got$message, "cannot allocate the 1000000 x 2000 result of comorbid")
  expect_identical(got$paired, "cannot allocate the 2000000000 flag pairs of comorbid")
  expect_lt(got$held_kb, 20000)
})

test_that("the pass holds every R object it makes through the garbage-collector torture", {
  skip_if_not(identical(Sys.getenv("DXCODE_TORTURE"), "true"), "set DXCODE_TORTURE=true to run")
  latin1 <- "caf\xe9"
  Encoding(latin1) <- "latin1"
  ids <- c("a", latin1, NA, enc2utf8(latin1), "a")
  codes <- list(c("250", latin1, "4011", NA, "V10"), factor(c("2501", NA, "1", "1", "E8001")))
  for (aggregate in c(TRUE, FALSE)) for (as_data_frame in c(TRUE, FALSE)) {
    expected <- pass_reference(ids, codes, classify_text, aggregate, as_data_frame)
    gctorture(TRUE)
    out <- pass(ids, codes, classify_text, aggregate, threads = 2, as_data_frame = as_data_frame)
    gctorture(FALSE)
    expect_identical(out, expected)
  }
  # The texts of 64-bit ids and the count of recurring ones.
  bits <- readBin(writeBin(c(0L, 0L, 0L, NA, -1L, -1L, -1L, -1L), raw(), endian = "little"), "double", 4L,
                  endian = "little")
  gctorture(TRUE)
  texts <- dx("int64Text", bits)
  id_texts <- dx("idTexts", c(1.5, 100000, NA, NaN, -Inf, -0, 2^40))
  states <- lapply(codes, function(column) c(0L, 1L, 1L, 0L, 1L))
  with_states <- pass(ids, codes, function(d, n) list(classify_text(d, n), !classify_text(d, n)),
                      states = states)
  recurring <- dxcode:::recurring_ids(c(ids, ids))
  paired <- pass(ids, codes, classify_text, threads = 2, pairs = TRUE)
  # A composite id whose strings join by their UTF-8 text.
  composite <- dxcode:::composite_key(list(ids, c(1, 1, 2, 1, 1)))
  gctorture(FALSE)
  expect_identical(dxcode:::pairs_as_matrix(paired$flags, length(paired$first)),
                   pass_reference(ids, codes, classify_text)$flags)
  expect_identical(composite, c(1L, 2L, 3L, 2L, 1L))
  expect_identical(texts, c("0", NA, "-1", "-1"))
  expect_identical(id_texts, c(NA, "100000", NA, "NaN", "-Inf", "0", "1099511627776"))
  expect_identical(with_states, pass_states_reference(ids, codes, states, function(d, n)
    list(classify_text(d, n), !classify_text(d, n)), TRUE))
  expect_identical(recurring, 3)
})

# ---- The flags as pairs ----------------------------------------------------------

# The pairs form of comorbid(x, map, ...) through the call plan, as
# hcc_score() asks for it.
comorbid_pairs <- function(x, map, ...) {
  plan <- dxcode:::comorbid_plan(x, map, list(...))
  plan$pairs <- TRUE
  dxcode:::run_plan(x, plan)
}

test_that("the flags as pairs are the flags of comorbid() that are set, for maps of any width", {
  set.seed(64)
  billable <- icd10cm_codes$code[!is.na(icd10cm_codes$billable_last_year)]
  pool <- sample(billable, 400L)
  random_map <- function(width)
    structure(lapply(seq_len(width), function(k) sample(pool, 12L)), names = sprintf("c%03d", seq_len(width)))
  # Visits 1 to 300, a tenth of them without a code (NA cells only), codes
  # of no condition among the others.
  visit <- sort(sample(300L, 2500L, replace = TRUE))
  code <- sample(c(pool, sample(billable, 200L)), length(visit), replace = TRUE)
  code[visit %% 10L == 0L] <- NA
  long <- data.frame(id = visit, code = code)
  rank <- stats::ave(visit, visit, FUN = seq_along)
  wide <- data.frame(id = unique(visit))
  for (k in seq_len(max(rank))) wide[[paste0("dx", k)]] <- code[rank == k][match(wide$id, visit[rank == k])]
  shapes <- list(long = list(x = long, code = "code"), wide = list(x = wide, code = names(wide)[-1L]),
                 shuffled = list(x = long[sample(nrow(long)), ], code = "code"))
  for (width in c(5L, 70L, 130L)) for (shape in names(shapes)) for (threads in 1:2) {
    map <- random_map(width)
    x <- shapes[[shape]]$x
    args <- list(id = "id", code = shapes[[shape]]$code, icd = 10, quiet = TRUE, threads = threads)
    dense <- do.call(comorbid, c(list(x, map), args))
    got <- do.call(comorbid_pairs, c(list(x, map), args))
    expect_identical(got$ids, list(id = dense$id), label = sprintf("%s, %d conditions", shape, width))
    flags <- as.matrix(dense[-1L])
    dimnames(flags) <- list(NULL, names(map))
    expect_identical(dxcode:::pairs_as_matrix(got$pairs, nrow(dense)), flags,
                     label = sprintf("%s, %d conditions, %d threads", shape, width, threads))
    expect_false(is.unsorted(as.integer(got$pairs$condition) * 1e6 + got$pairs$visit, strictly = TRUE))
  }
  # A map of both classifications read by a column of versions: a pass per
  # classification, whose pairs are merged.
  both <- data.frame(id = c(1L, 1L, 2L, 3L, 3L), code = c("4280", "I509", "25000", NA, "E119"),
                     icd_version = c(9, 10, 9, 10, 10))
  map <- list(chf = c("428", "I50"), diabetes = c("250", "E11"))
  got <- comorbid_pairs(both, map, id = "id", code = "code", icd = "icd_version", quiet = TRUE)
  dense <- comorbid(both, map, id = "id", code = "code", icd = "icd_version", quiet = TRUE,
                    as_data_frame = FALSE)
  expect_identical(dxcode:::pairs_as_matrix(got$pairs, 3L), unname(dense) |> `colnames<-`(names(map)))
  expect_identical(got$pairs$visit, c(1L, 2L, 3L))
  expect_identical(as.character(got$pairs$condition), c("chf", "diabetes", "diabetes"))
})

# ---- The flags as masks ----------------------------------------------------------

test_that("the flags as masks are the flags of comorbid(), bit by bit, for maps of any width", {
  set.seed(65)
  billable <- icd10cm_codes$code[!is.na(icd10cm_codes$billable_last_year)]
  pool <- sample(billable, 300L)
  visit <- sort(sample(200L, 1500L, replace = TRUE))
  code <- sample(c(pool, sample(billable, 100L)), length(visit), replace = TRUE)
  code[visit %% 10L == 0L] <- NA
  long <- data.frame(id = visit, code = code)
  # Sorted rows go by runs of ids, shuffled ones by the table of visits;
  # without aggregation each run is a visit. 64 and 65 conditions fill one
  # word and start a second.
  cases <- expand.grid(width = c(3L, 64L, 65L, 130L), shuffled = c(FALSE, TRUE),
                       aggregate = c(TRUE, FALSE), threads = 1:2)
  for (k in seq_len(nrow(cases))) {
    case <- cases[k, ]
    map <- structure(lapply(seq_len(case$width), function(j) sample(pool, 10L)),
                     names = sprintf("c%03d", seq_len(case$width)))
    x <- if (case$shuffled) long[sample(nrow(long)), ] else long
    args <- list(id = "id", code = "code", icd = 10, quiet = TRUE, threads = case$threads,
                 aggregate = case$aggregate)
    label <- paste(names(case), unlist(case), collapse = ", ")
    dense <- suppressWarnings(do.call(comorbid, c(list(x, map), args)))
    plan <- dxcode:::comorbid_plan(x, map, args)
    plan$masks <- TRUE
    got <- suppressWarnings(dxcode:::run_plan(x, plan))
    expect_identical(got$ids, list(id = dense$id), label = label)
    expect_identical(dim(got$masks), c(8L * ((case$width + 63L) %/% 64L), nrow(dense)), label = label)
    flags <- as.matrix(dense[-1L])
    dimnames(flags) <- list(NULL, names(map))
    expect_identical(dxcode:::masks_as_matrix(got$masks), flags, label = label)
  }
  # A pass per classification, whose masks are merged.
  both <- data.frame(id = c(1L, 1L, 2L, 3L, 3L), code = c("4280", "I509", "25000", NA, "E119"),
                     icd_version = c(9, 10, 9, 10, 10))
  map <- list(chf = c("428", "I50"), diabetes = c("250", "E11"))
  plan <- dxcode:::comorbid_plan(both, map, list(id = "id", code = "code", icd = "icd_version",
                                                 quiet = TRUE))
  plan$masks <- TRUE
  got <- dxcode:::run_plan(both, plan)
  expect_identical(dxcode:::masks_as_matrix(got$masks),
                   cbind(chf = c(TRUE, FALSE, FALSE), diabetes = c(FALSE, TRUE, TRUE)))
})
