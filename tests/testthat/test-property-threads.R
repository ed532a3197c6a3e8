# Results under several thread counts and in forked workers, each in a fresh
# R process with an OpenMP environment of its own: across the pass of
# comorbid() and the table routine of flags.

test_that("flags do not depend on the number of threads", {
  set.seed(8)
  visits <- random_visits(40000, sprintf("v%06d", 1:30000), 1:2000, longest = 9)
  map <- lapply(1:30, function(i) sample(2000L, 5 + 16 * i))
  input <- tempfile(fileext = ".rds")
  on.exit(unlink(input))
  saveRDS(list(visits = visits, map = map), input)
  compute <- sprintf("
    input <- readRDS(%s)
    lapply(list(list(TRUE, 7L), list(FALSE, 256L)), function(a)
      .Call('dxcode_dxcodeComorbidShortCpp', input$visits, input$map, 'visit', 'code',
            1L, a[[2]], 1L, a[[1]], PACKAGE = 'dxcode'))", deparse(input))
  results <- lapply(c(1, 2, 8), function(n) in_child(compute, sprintf("OMP_NUM_THREADS=%d", n)))
  expect_identical(results[[1]][[1]], comorbid_reference(visits$visit, visits$code, map, TRUE))
  expect_identical(results[[1]][[2]], comorbid_reference(visits$visit, visits$code, map, FALSE))
  expect_identical(results[[2]], results[[1]])
  expect_identical(results[[3]], results[[1]])
})

test_that("forked workers compute on one thread after the parent's parallel call", {
  got <- in_child("
    set.seed(3)
    visits <- example_visits(20000)
    numbered <- list(visit = visits$visit_id, code = match(visits$code, unique(visits$code)))
    map <- lapply(1:20, function(i) sample(2000L, 50))
    engine <- function() .Call('dxcode_dxcodeComorbidShortCpp', numbered, map, 'visit', 'code',
                               1L, 64L, 1L, TRUE, PACKAGE = 'dxcode')
    parent <- list(engine(), comorbid(visits, 'charlson'))
    workers <- parallel::mclapply(1:2, function(i) list(engine(), comorbid(visits, 'charlson')),
                                  mc.cores = 2)
    list(parent = parent, workers = workers)", env = "OMP_NUM_THREADS=4", timeout = 60)
  expect_length(got$workers, 2L)
  for (worker in got$workers) expect_identical(worker, got$parent)
})
