# A result that cannot be allocated: a clear message naming what was being
# built, and nothing of the call left behind. The child runs on one thread
# (each thread reserves address space) under an address-space limit a little
# above its own size once the inputs are made.

test_that("failed allocations name the result and release everything", {
  skip_if(grepl("asan", Sys.getenv("LD_PRELOAD")), "the address sanitizer needs unlimited address space")
  setup <- "
    n <- 200000
    wide <- data.frame(visit_id = c(rep('big', n), sprintf('v%06d', seq_len(n))),
                       code = sprintf('%05d', seq_len(2 * n)))
    codes <- rep_len(c('250.00', '401.1', 'V10.01'), 2e7)
    size_kb <- function(field) {
      line <- grep(field, readLines('/proc/self/status'), value = TRUE)
      as.numeric(gsub('[^0-9]', '', line))
    }"
  size <- in_child(paste(setup, "; size_kb('VmSize')"), env = "OMP_NUM_THREADS=1")
  got <- in_child(paste(setup, "
    failure <- function(expr) tryCatch({ expr; 'no error' }, error = conditionMessage)
    calls <- list(
      long_to_wide = function() failure(long_to_wide(wide, id = 'visit_id', code = 'code', quiet = TRUE)),
      decimal_to_short = function() failure(decimal_to_short(codes)),
      engine = function() failure(.Call('dxcode_dxcodeLongToWideCpp', wide, 'visit_id', 'code',
                                        FALSE, PACKAGE = 'dxcode')))
    lapply(calls, function(call) {
      messages <- replicate(10, call())
      invisible(gc())
      before <- size_kb('VmRSS')
      messages <- c(messages, replicate(30, call()))
      invisible(gc())
      list(messages = unique(messages), growth_kb = size_kb('VmRSS') - before)
    })"), env = "OMP_NUM_THREADS=1", memory_kb = size + 64 * 1024)
  expect_identical(got$long_to_wide$messages,
                   "cannot allocate the 200001 x 200000 result of long_to_wide")
  expect_identical(got$decimal_to_short$messages,
                   "cannot allocate the 20000000-code result of decimal_to_short")
  expect_match(got$engine$messages, "^cannot allocate vector of size")
  for (name in names(got)) expect_lt(got[[name]]$growth_kb, 8 * 1024, label = name)
})

# The table routine's result under R's own vector memory limit, in a fresh R
# process.
test_that("a result beyond R's vector memory limit fails with R's own message", {
  messages <- in_child("
    mem.maxVSize(100)
    visits <- data.frame(visit = sprintf('v%05d', 1:20000), code = 1L)
    message_of <- function(expr) tryCatch({ expr; NA_character_ }, error = conditionMessage)
    c(r = message_of(logical(20000 * 2000)),
      dxcode = message_of(.Call('dxcode_dxcodeComorbidShortCpp', visits, rep(list(1L), 2000),
                                'visit', 'code', 1L, 256L, 1L, TRUE, PACKAGE = 'dxcode')))")
  expect_match(messages[["r"]], "memory")
  expect_identical(messages[["dxcode"]], messages[["r"]])
})
