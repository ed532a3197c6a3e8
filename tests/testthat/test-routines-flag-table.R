# Comorbidity flags per visit, against a plain-R reference.

error_message <- function(expr) tryCatch({ expr; NA_character_ }, error = conditionMessage)

test_that("flags, visit ids and map names match the reference", {
  set.seed(4)
  visits <- random_visits(100, sprintf("v%02d", 1:40), c(1:60, NA))
  map <- list(a = sample(60, 8), b = sample(60, 20), none = integer(0), dup = c(5L, 5L, 9L))
  cases <- expand.grid(aggregate = c(FALSE, TRUE), chunk_size = c(1L, 3L, 10000L))
  for (k in seq_len(nrow(cases))) {
    expected <- comorbid_reference(visits$visit, visits$code, map, cases$aggregate[k])
    expect_identical(comorbid_cpp(visits, map, cases$aggregate[k], cases$chunk_size[k]), expected,
                     label = paste("aggregate", cases$aggregate[k], "chunk", cases$chunk_size[k]))
  }
})

test_that("thousands of returning visit ids", {
  set.seed(9)
  visits <- random_visits(3000, sprintf("id%04d", 1:2500), 1:50)
  map <- list(a = 1:10, b = 20:45)
  for (aggregate in c(FALSE, TRUE))
    expect_identical(comorbid_cpp(visits, map, aggregate),
                     comorbid_reference(visits$visit, visits$code, map, aggregate))
})

test_that("visit ids whose texts share a whole hash stay apart", {
  twins <- unlist(visit_hash_twins(2))
  set.seed(22)
  visits <- random_visits(200, c(twins, sprintf("w%d", 1:20)), 1:12, longest = 3)
  map <- list(a = 1:4, b = 5:8, c = 9:12)
  for (aggregate in c(FALSE, TRUE))
    expect_identical(comorbid_cpp(visits, map, aggregate),
                     comorbid_reference(visits$visit, visits$code, map, aggregate))
})

test_that("more than 64 comorbidities, NA and far-apart codes", {
  set.seed(44)
  codes <- c(-2e9L, 2e9L, NA, 1:30)
  visits <- random_visits(150, sprintf("v%03d", 1:100), codes)
  near <- setNames(lapply(1:70, function(i) sample(30, 3)), sprintf("c%d", 1:70))
  far <- lapply(near, function(m) c(m, sample(codes[1:3], 1)))
  for (map in list(near, far, list(na = NA_integer_), list(low = -2e9L, high = 2e9L)))
    for (aggregate in c(FALSE, TRUE))
      expect_identical(comorbid_cpp(visits, map, aggregate, 7L),
                       comorbid_reference(visits$visit, visits$code, map, aggregate))
})

test_that("edge shapes of visits and maps", {
  map <- list(x = c(5L, 9L), y = 3L)
  one_visit <- data.frame(visit = c("a", "a"), code = c(9L, 4L))
  no_rows <- matrix(logical(0), 0, 2, dimnames = list(NULL, c("x", "y")))
  cases <- list(
    list(visits = data.frame(visit = character(0), code = integer(0)), map = map, expected = no_rows),
    list(visits = list(visit = c("a", "b")), map = map, expected = no_rows),
    list(visits = one_visit, map = list(),
         expected = matrix(logical(0), 1, 0, dimnames = list("a", NULL))),
    list(visits = one_visit, map = unname(map),
         expected = matrix(c(TRUE, FALSE), 1, dimnames = list("a", NULL))),
    list(visits = one_visit, map = list(x = integer(0), y = 4L),
         expected = matrix(c(FALSE, TRUE), 1, dimnames = list("a", c("x", "y")))),
    list(visits = data.frame(visit = c("a", "b", "b"), code = factor(c("k", "j", "m"))),
         map = list(j = 1L, k = 2L, m = 3L),
         expected = matrix(c(FALSE, TRUE, TRUE, FALSE, FALSE, TRUE), 2,
                           dimnames = list(c("a", "b"), c("j", "k", "m")))),
    list(visits = data.frame(visit = c("a", "b"), code = c(3L, 7L)),
         map = list(d = c(3, 7), l = TRUE),
         expected = matrix(c(TRUE, TRUE, FALSE, FALSE), 2, dimnames = list(c("a", "b"), c("d", "l")))))
  for (case in cases)
    expect_identical(comorbid_cpp(case$visits, case$map), case$expected)
})

test_that("NA visit ids read as the text NA", {
  visits <- data.frame(visit = c(NA, NA, "NA", "b", NA), code = 1:5)
  map <- list(one = 1L, three = 3L, five = 5L)
  expect_identical(
    comorbid_cpp(visits, map, aggregate = FALSE),
    matrix(c(TRUE, FALSE, FALSE, FALSE, FALSE, TRUE, FALSE, FALSE, FALSE, FALSE, FALSE, TRUE), 4,
           dimnames = list(c("NA", "NA", "b", "NA"), names(map))))
  expect_identical(
    comorbid_cpp(visits, map, aggregate = TRUE),
    matrix(c(TRUE, FALSE, TRUE, FALSE, TRUE, FALSE), 2, dimnames = list(c("NA", "b"), names(map))))
})

test_that("equal bytes in different declared encodings are distinct ids until aggregated", {
  latin1 <- "caf\xe9"
  Encoding(latin1) <- "latin1"
  bytes <- "caf\xe9"
  Encoding(bytes) <- "bytes"
  native <- rawToChar(charToRaw(latin1))
  visits <- data.frame(visit = c(latin1, bytes, native), code = 1:3)
  map <- list(a = 1L, b = 3L)
  separate <- comorbid_cpp(visits, map, aggregate = FALSE)
  joined <- comorbid_cpp(visits, map, aggregate = TRUE)
  expect_identical(unname(separate), matrix(c(TRUE, FALSE, FALSE, FALSE, FALSE, TRUE), 3))
  expect_identical(unname(joined), matrix(c(TRUE, TRUE), 1))
  for (ids in list(rownames(separate), rownames(joined))) {
    expect_identical(Encoding(ids), rep("unknown", length(ids)))
    expect_true(all(vapply(ids, function(id) identical(charToRaw(id), charToRaw(native)), TRUE)))
  }
})

test_that("unusable inputs fail with exact messages", {
  visits <- data.frame(visit = c("a", "b"), code = 1:2)
  map <- list(x = 1L)
  cases <- list(
    list(call = quote(comorbid_cpp(visits, map, visit_field = "nope")),
         message = "expecting vsexp to be character vector"),
    list(call = quote(comorbid_cpp(data.frame(visit = factor(c("a", "b")), code = 1:2), map)),
         message = "expecting vsexp to be character vector"),
    list(call = quote(comorbid_cpp(visits, list(x = "1"))), message = "not compatible with requested type"),
    list(call = quote(comorbid_cpp(visits, list(x = list(1L)))), message = "not compatible with requested type"),
    list(call = quote(comorbid_cpp(data.frame(visit = c("a", "b"), code = c("1", "2")), map)),
         message = "code column 'code' must be an integer vector or a factor"),
    list(call = quote(comorbid_cpp(data.frame(visit = c("a", "b"), code = c(1, 2)), map)),
         message = "code column 'code' must be an integer vector or a factor"),
    list(call = quote(comorbid_cpp(list(visit = "a", code = 1:2), map)),
         message = "visit column 'visit' is shorter than code column 'code'"),
    list(call = quote(comorbid_cpp(visits, map, chunk_size = 0L)), message = "chunkSize must be at least 1"),
    list(call = quote(comorbid_cpp(visits, map, chunk_size = NA_integer_)), message = "chunkSize must be at least 1"))
  for (case in cases)
    expect_identical(error_message(eval(case$call)), case$message, label = deparse(case$call))
})

test_that("an R error raised by a user's t reaches R unchanged", {
  assign("t", function(x) stop("user t failed: 100% %s"), envir = globalenv())
  on.exit(rm("t", envir = globalenv()))
  expect_identical(error_message(comorbid_cpp(data.frame(visit = "a", code = 1L), list(x = 1L))),
                   "user t failed: 100% %s")
})

test_that("an interrupt inside t ends the call as an interrupt", {
  assign("t", function(x) signalCondition(structure(list(), class = c("interrupt", "condition"))),
         envir = globalenv())
  on.exit(rm("t", envir = globalenv()))
  expect_identical(tryCatch(comorbid_cpp(data.frame(visit = "a", code = 1L), list(x = 1L)),
                            interrupt = function(e) "interrupted"), "interrupted")
})

test_that("native callers get the visit table, the sorted map and both lookups", {
  client <- load_client("comorbid_client.cpp")
  on.exit(dyn.unload(client[["path"]]))
  stage <- function(routine, ...) .Call(routine, ..., PACKAGE = "comorbid_client")
  rows <- function(ids, codes = seq_along(ids)) list(visit = ids, code = as.integer(codes))
  visit_cases <- list(
    list(rows(c("A", "B", "A")), FALSE, list(codes = list(1L, 2L, 3L), ids = c("A", "B", "A"))),
    list(rows(c("A", "B", "A")), TRUE, list(codes = list(c(1L, 3L), 2L), ids = c("A", "B"))),
    list(rows(c("A", "B", "A", "A")), TRUE, list(codes = list(c(1L, 3L, 4L), 2L), ids = c("A", "B"))),
    list(rows(c("A", "A"), c(5, 5)), FALSE, list(codes = list(c(5L, 5L)), ids = "A")),
    list(rows(c(NA, NA, "NA")), FALSE, list(codes = list(1:2, 3L), ids = c("NA", "NA"))),
    list(rows(c(NA, "B", "NA")), TRUE, list(codes = list(c(1L, 3L), 2L), ids = c("NA", "B"))),
    list(rows(character(0)), TRUE, list(codes = list(), ids = character(0))),
    list(list(visit = "A"), FALSE, list(codes = list(), ids = character(0))),
    list(list(code = 1L), FALSE, "buildVisitCodesVec requires STRSXP"))
  for (case in visit_cases)
    expect_identical(tryCatch(stage("client_build_visits", case[[1]], "visit", "code", case[[2]]),
                              error = conditionMessage), case[[3]])

  expect_identical(stage("client_build_map", list(b = c(3L, NA, 1L, 3L), d = c(7, 3), e = integer(0),
                                                  l = c(TRUE, FALSE))),
                   list(c(NA, 1L, 3L, 3L), c(3L, 7L), integer(0), c(0L, 1L)))
  expect_identical(error_message(stage("client_build_map", list(x = 1L, y = "a"))),
                   "not compatible with requested type")

  set.seed(12)
  visit_codes <- lapply(1:10, function(v) sample(12L, sample(4, 1)))
  map <- list(1:3, integer(0), c(4L, 9L, 12L), 5:8)
  expected <- as.integer(unlist(lapply(visit_codes, function(v)
    vapply(map, function(m) any(v %in% m), TRUE))))
  for (wide in c(FALSE, TRUE))
    for (chunk_size in c(1L, 3L, 100L))
      expect_identical(stage("client_lookup", visit_codes, map, chunk_size, wide, NA_integer_), expected)
  lookup_errors <- list(
    list(wide = FALSE, chunk_size = 0L, count = NA_integer_, message = "chunkSize must be at least 1"),
    list(wide = TRUE, chunk_size = 0L, count = NA_integer_, message = "chunkSize must be at least 1"),
    list(wide = TRUE, chunk_size = 3L, count = 5L,
         message = "comorbidFlags must hold one flag per visit and comorbidity"))
  for (case in lookup_errors)
    expect_identical(error_message(stage("client_lookup", visit_codes, map, case$chunk_size,
                                         case$wide, case$count)), case$message)

  printed <- tempfile()
  sink(printed)
  stage("client_debug_parallel")
  sink()
  expect_identical(readChar(printed, 100), "DXCODE_OPENMP is not defined\n")
})

# The runtime's settings come from the environment: each case in a fresh R
# process.
test_that("the queries report the runtime's settings from the environment", {
  queries <- paste("vapply(c('dxcode_getOmpCores', 'dxcode_getOmpMaxThreads', 'dxcode_getOmpThreads'),",
                   "function(f) .Call(f, PACKAGE = 'dxcode'), 1L)")
  cases <- list(list(env = c("OMP_NUM_THREADS=3", "OMP_SCHEDULE=dynamic,4"), threads = 3L, schedule = 4L),
                list(env = c("OMP_NUM_THREADS=1", "OMP_SCHEDULE=static,2"), threads = 1L, schedule = 2L))
  for (case in cases) {
    answer <- in_child(queries, case$env)
    expect_true(answer[[1]] >= 1L)
    expect_identical(unname(answer[2:3]), c(case$threads, case$schedule))
  }
})
