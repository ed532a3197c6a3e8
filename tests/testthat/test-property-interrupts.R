# A real SIGINT (as from Ctrl-C) during a long call reaches the caller's
# tryCatch(interrupt =) handler, and the call stops soon after it. Each job
# would run 14 to 20 seconds uninterrupted; the signal comes after 1 second.

# Integer visit ids (R turns them into deferred texts) and factor codes: big
# inputs held in little memory.
long_visits <- "
  n <- 4e7
  visits <- list(visit_id = rep(seq_len(n / 10), each = 10),
                 code = structure(rep_len(1:5, n), class = 'factor',
                                  levels = c('25000', '4011', '4280', 'V1001', '0389')))"

test_that("an interrupt during a long call reaches the caller's handler", {
  jobs <- list(
    list(setup = c("set.seed(1)",
                   "per_million <- system.time(random_short_codes(1e6))[['elapsed']]"),
         job = "random_short_codes(round(20 / per_million * 1e6))"),
    # The pass of comorbid() takes about a second here: twenty of them.
    list(setup = long_visits, job = "for (i in 1:20) comorbid(visits, 'charlson', quiet = TRUE)"),
    list(setup = c(long_visits, "visits$code <- unclass(visits$code)",
                   "visits$visit_id <- as.character(visits$visit_id)"),
         job = paste(".Call('dxcode_dxcodeComorbidShortCpp', visits, list(a = 1L, b = 2:3),",
                     "'visit_id', 'code', 1L, 256L, 1L, FALSE, PACKAGE = 'dxcode')")),
    list(setup = long_visits, job = "long_to_wide(visits, quiet = TRUE)"))
  for (job in jobs) {
    got <- interrupt_child(job$setup, job$job, delay = 1, env = "OMP_NUM_THREADS=2")
    expect_identical(got$outcome, "interrupted", label = job$job)
    expect_lt(got$seconds, 6, label = job$job)
  }
})
