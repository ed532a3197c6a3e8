# Argument fuzzer for every routine of the installed routine table.
#
#   Rscript tests/fuzz.R [routine ...]
#
# Each routine (all of them, or those named) is called DXCODE_FUZZ_CALLS times
# (10000) with argument lists of its arity drawn from a pool of hostile values
# and, for a share of the arguments, from the routine's valid arguments, so
# that calls get past the first checks. Every call must return a value or
# raise an R error. A failure is: a crash of the R process, a run that does not
# finish within DXCODE_FUZZ_TIMEOUT seconds (a hang), an error value (class
# "try-error" or "interrupted-error", not carried over from an argument)
# returned instead of raised, or an R interrupt. The arguments of call k depend
# only on the seed and k, so one call reproduces alone:
#
#   Rscript tests/fuzz.R --child <routine> <out.rds> <k> <k>
#
# Each routine runs in a child R process (DXCODE_FUZZ_JOBS at once, 4) with 2
# OpenMP threads, under `timeout` and an address-space limit of
# DXCODE_FUZZ_MEMORY_MB (8000; 0 for none, as a sanitizer build needs), so a
# runaway allocation fails as an R error instead of exhausting the machine.
# With DXCODE_FUZZ_VALGRIND=<dir> the children run under valgrind
# (DXCODE_VALGRIND_OPTIONS) and log into <dir>. Counts print per routine and in
# total; the status is non-zero on any failure. The error messages seen, with
# their counts, go to .lib-fuzz/messages.txt.

args <- commandArgs(trailingOnly = TRUE)
# This script's path, whether R runs it as Rscript (--file=) or as R -f.
script <- local({
  all <- commandArgs()
  path <- c(sub("^--file=", "", grep("^--file=", all, value = TRUE)), all[which(all == "-f") + 1L])
  normalizePath(path[1L])
})
suppressPackageStartupMessages(library(dxcode))
for (helper in c("helper-call.R", "helper-routines.R")) source(file.path(dirname(script), "testthat", helper))
seed <- as.integer(Sys.getenv("DXCODE_FUZZ_SEED", "20261221"))
setting <- function(name, default) as.numeric(Sys.getenv(name, default))

# ---- The pool ---------------------------------------------------------------

marked <- function(bytes, encoding) {
  x <- rawToChar(as.raw(bytes))
  Encoding(x) <- encoding
  x
}

# Methods that misbehave when the entry layer converts through R.
as.character.dxfuzz_fails <- function(x, ...) stop("as.character refused")
as.list.dxfuzz_fails <- function(x, ...) stop("as.list refused")
as.character.dxfuzz_liar <- function(x, ...) list(1, "a")
as.list.dxfuzz_liar <- function(x, ...) 1:3

hostile_pool <- function() {
  latin1 <- marked(c(0x56, 0x31, 0x30, 0xe9), "latin1")            # "V10" and e-acute
  utf8 <- enc2utf8("E8\u00e900")
  bytes <- marked(c(0xff, 0xfe, 0x32, 0x35, 0x30), "bytes")
  high <- marked(c(0x32, 0x35, 0x80, 0x30, 0x30), "unknown")       # invalid in UTF-8
  visits <- function(visit, code) data.frame(visit = visit, code = code, stringsAsFactors = FALSE)
  list(
    null = NULL,
    na = NA, na_integer = NA_integer_, na_real = NA_real_, na_character = NA_character_,
    na_complex = NA_complex_, na_in_codes = c("250", NA, "V10"),
    logical0 = logical(), integer0 = integer(), double0 = numeric(), character0 = character(),
    complex0 = complex(), raw0 = raw(), list0 = list(),
    true = TRUE, false = FALSE, two_logicals = c(TRUE, FALSE),
    zero = 0, zero_int = 0L, one_int = 1L, minus_one = -1, minus_one_int = -1L,
    fraction = 3.7, negative_fraction = -0.5, moderate = 1e5, moderate_int = 100000L,
    huge = 1e10, minus_huge = -1e10, enormous = 1e300, minus_enormous = -1e300,
    inf = Inf, minus_inf = -Inf, nan = NaN, two_pow_53 = 2^53, double_max = .Machine$double.xmax,
    int_min = -.Machine$integer.max, doubles = c(1.5, NA, -2), complex = 1+2i, raw = as.raw(c(0, 255)),
    empty_text = "", space = " ", white = " \t\n\r\f\v", dot = ".", dots = "..", letter_v = "V",
    letter_e = "e", visit_name = "visit", code_name = "code", minus_code = "-250", exp_code = "1e5",
    hex_code = "0x1F", long_e = "E8000000000", v_dot = "V.1", percent = "%s%s%n%d%%",
    padded = "   v10.1   ", codes = c("25000", "V1001", "E8001", "001", "V01", "E800", "4011"),
    decimal_codes = c("250.00", "V10.01", "E800.1", ".5", "250.", "E.", " 401.1"),
    long_text = strrep("9", 1e5), long_v = strrep("V", 1e5), long_space = strrep(" ", 1e4),
    latin1 = latin1, utf8 = utf8, bytes = bytes, high_bytes = high,
    mixed_encodings = c(latin1, utf8, bytes, high, "250", NA),
    many_codes = rep(c("2", "V1", "E80", "25000", NA, ""), length.out = 2000),
    many_ints = seq(-1000L, 1000L),
    named_codes = c(a = "250", b = "V10"), matrix_codes = matrix(c("250", "V10", "E800", "1"), 2),
    factor = factor(c("V10", "E800", "250")), factor0 = factor(character()),
    factor_na = factor(c(NA, "V10"), exclude = NULL), ordered = factor(c("b", "a"), ordered = TRUE),
    env = new.env(), global_env = globalenv(), empty_env = emptyenv(),
    builtin = sum, closure = function(x) x, symbol = quote(x), call = quote(stop("evaluated")),
    expression = expression(1 + 1), int_matrix = matrix(1:4, 2), date = Sys.Date(),
    try_error = structure("boom %s", class = "try-error"),
    interrupted_error = structure("", class = "interrupted-error"),
    classed_list = structure(list(1), class = "foo"),
    fails_conversion = structure(1:2, class = "dxfuzz_fails"),
    lies_in_conversion = structure(1:2, class = "dxfuzz_liar"),
    list_mixed = list(1, "a", NULL, list(2)), list_of_nulls = list(NULL, NULL),
    list_of_env = list(a = new.env()), deep_list = Reduce(function(x, i) list(x), 1:50, list()),
    parts = list(major = c("250", "V10", "E800"), minor = c("00", "1", "")),
    parts_ragged = list(major = c("250", "V10", "E800"), minor = "1"),
    parts_ragged2 = list(major = "250", minor = c("1", "2", "3", "4")),
    parts_no_minor = list(major = c("250", "V10")), parts_numeric = list(major = 1:3, minor = 4:6),
    parts_frame = data.frame(major = c("250", NA), minor = c(NA, "1")),
    map = list(a = 1:3, b = c(2L, 9L)), map_unnamed = list(1:3, 5L),
    map_extreme = list(a = c(-2147483647L, 2147483647L), b = NA_integer_),
    map_text = list(a = c("x", "1")), map_nested = list(a = list(1, 2)),
    map_with_null = list(a = NULL, b = 1L), map_doubles = list(a = c(1.5, 1e10, -1)),
    visits_int = visits(c("a", "a", "b", "a"), c(1L, 2L, 3L, 9L)),
    visits_text = visits(c("a", "b", "a"), c("250", "V10", NA)),
    visits_missing_columns = data.frame(x = 1:2), visits_empty = data.frame(),
    visits_zero_rows = visits(character(), integer()),
    visits_factor_ids = data.frame(visit = factor(c("a", "b")), code = 1:2),
    visits_numeric_ids = data.frame(visit = c(1, 2), code = 1:2),
    visits_double_codes = visits(c("a", "b"), c(1.5, 2)),
    visits_factor_codes = data.frame(visit = c("a", "b"), code = factor(c("V10", "E800"))),
    visits_na = visits(c(NA, "a", NA), c(NA, 1L, -5L)),
    visits_ragged = list(visit = c("a", "b", "c"), code = 1L),
    visits_ragged2 = list(visit = "a", code = 1:5),
    visits_unnamed = list(c("a", "b"), 1:2),
    visits_duplicate_names = structure(list("a", 1L, 2L), names = c("visit", "code", "code")),
    visits_list_codes = list(visit = c("a", "b"), code = list(1, "x")),
    visits_many = visits(sprintf("v%d", rep(1:500, each = 4)), rep(1:50, 40)))
}

# ---- One routine in this process ---------------------------------------------

# Messages may hold the bytes of hostile texts in any encoding.
printable <- function(text) substr(gsub("[\r\n]", " ", iconv(text, "", "ASCII", sub = "byte")), 1L, 100L)

describe <- function(x) {
  text <- paste(deparse(x, nlines = 1L, width.cutoff = 60L), collapse = "")
  if (nchar(text, type = "bytes") > 60) text <- paste0(substr(text, 1, 57), "...")
  text
}

# Argument i of a call: the routine's valid argument i or a pool value; the
# share of valid arguments changes from call to call, so that some calls have
# one hostile argument among valid ones and get deep. The names say which
# values were drawn.
draw_args <- function(valid, pool) {
  share <- sample(c(0.2, 0.6, 0.9), 1L)
  picks <- lapply(seq_along(valid), function(i) {
    if (runif(1) < share) list(name = "valid", value = valid[i])
    else { k <- sample(length(pool), 1L); list(name = names(pool)[k], value = pool[k]) }
  })
  list(names = vapply(picks, `[[`, "", "name"),
       values = unname(do.call(c, c(list(list()), lapply(picks, `[[`, "value")))))
}

# A returned error or interrupt value, unless the value merely keeps the class
# of an argument (dxcodeDecimalToShort keeps its input's attributes).
failure_classes <- c("try-error", "interrupted-error")
is_failure_value <- function(value, args) {
  carried <- unlist(lapply(args, function(a) intersect(class(a), failure_classes)))
  inherits(value, setdiff(failure_classes, carried))
}

fuzz_routine <- function(name, out, from, to) {
  table <- routine_table()
  i <- match(name, table$name)
  if (is.na(i)) stop("no routine ", name, " in the routine table")
  valid <- valid_args(table, i)
  pool <- hostile_pool()
  progress <- file(paste0(out, ".progress"), "w")
  outcomes <- character()
  messages <- character()
  failures <- list()
  for (k in from:to) {
    set.seed(seed + k)
    drawn <- draw_args(valid, pool)
    writeLines(as.character(k), progress)
    flush(progress)
    outcome <- withCallingHandlers(
      tryCatch({
        value <- call_routine(name, drawn$values)
        if (is_failure_value(value, drawn$values))
          list(kind = "error value", detail = describe(value)) else list(kind = "returned")
      }, error = function(e) list(kind = "error", detail = conditionMessage(e)),
         interrupt = function(e) list(kind = "interrupt", detail = "")),
      warning = function(w) invokeRestart("muffleWarning"))
    outcomes[k - from + 1L] <- outcome$kind
    if (outcome$kind == "error") messages <- c(messages, printable(outcome$detail))
    if (!outcome$kind %in% c("returned", "error"))
      failures[[length(failures) + 1L]] <- sprintf("call %d (%s): %s %s", k,
        paste(drawn$names, collapse = ", "), outcome$kind, outcome$detail)
  }
  close(progress)
  saveRDS(list(calls = length(outcomes), returned = sum(outcomes == "returned"),
               errors = sum(outcomes == "error"), failures = unlist(failures),
               messages = table(messages)), out)
}

# ---- All routines, each in a child process ------------------------------------

# With DXCODE_FUZZ_VALGRIND set to a directory, each child runs under valgrind
# with these options and logs there (the valgrind check reads the logs).
valgrind_logs <- Sys.getenv("DXCODE_FUZZ_VALGRIND")
valgrind_options <- Sys.getenv("DXCODE_VALGRIND_OPTIONS", "valgrind")

run_child <- function(name, dir, calls, timeout, memory_mb) {
  out <- file.path(dir, paste0(name, ".rds"))
  unlink(c(out, paste0(out, ".progress")))
  limit <- if (memory_mb > 0) sprintf("ulimit -v %d; ", as.integer(memory_mb * 1024)) else ""
  r <- if (nzchar(valgrind_logs)) {
    sprintf("%s -d %s --vanilla --no-echo -f %s --args", shQuote(file.path(R.home("bin"), "R")),
            shQuote(paste0(valgrind_options, " --log-file=", valgrind_logs, "/fuzz-", name, ".%p.log")),
            shQuote(script))
  } else {
    paste(shQuote(file.path(R.home("bin"), "Rscript")), "--vanilla", shQuote(script))
  }
  command <- sprintf("%sOMP_NUM_THREADS=2 exec timeout %d %s --child %s %s 1 %d",
                     limit, as.integer(timeout), r, name, shQuote(out), as.integer(calls))
  started <- Sys.time()
  log <- file.path(dir, paste0(name, ".log"))
  status <- system2("bash", c("-c", shQuote(command)), stdout = log, stderr = log)
  seconds <- as.numeric(Sys.time() - started, units = "secs")
  if (status == 0L && file.exists(out)) return(c(readRDS(out), list(name = name, seconds = seconds)))
  last <- suppressWarnings(readLines(paste0(out, ".progress")))
  at <- if (length(last)) last[length(last)] else "?"
  kind <- if (status == 124L) sprintf("hang (no end within %d s)", as.integer(timeout))
          else sprintf("crash (exit status %d)", status)
  tail <- paste(utils::tail(readLines(log), 5L), collapse = " | ")
  list(name = name, seconds = seconds, calls = NA, returned = NA, errors = NA, messages = table(character()),
       failures = sprintf("%s at call %s; reproduce with: Rscript tests/fuzz.R --child %s out.rds %s %s; log: %s",
                          kind, at, name, at, at, tail))
}

fuzz_all <- function(names) {
  table <- routine_table()
  if (!length(names)) names <- table$name
  unknown <- setdiff(names, table$name)
  if (length(unknown)) stop("no such routines: ", paste(unknown, collapse = ", "))
  dir <- file.path(getwd(), ".lib-fuzz")
  dir.create(dir, showWarnings = FALSE)
  calls <- setting("DXCODE_FUZZ_CALLS", "10000")
  started <- Sys.time()
  results <- parallel::mclapply(names, run_child, dir = dir, calls = calls,
                                timeout = setting("DXCODE_FUZZ_TIMEOUT", "900"),
                                memory_mb = setting("DXCODE_FUZZ_MEMORY_MB", "8000"),
                                mc.cores = setting("DXCODE_FUZZ_JOBS", "4"), mc.preschedule = FALSE)
  counts <- do.call(rbind, lapply(results, function(r) data.frame(
    routine = r$name, calls = r$calls, returned = r$returned, errors = r$errors,
    failures = length(r$failures), seconds = round(r$seconds, 1))))
  print(counts, row.names = FALSE)
  cat(sprintf("\ntotal: %d routines, %d calls, %d returned, %d errors, %d failures, %.0f s (seed %d)\n",
              nrow(counts), sum(counts$calls, na.rm = TRUE), sum(counts$returned, na.rm = TRUE),
              sum(counts$errors, na.rm = TRUE), sum(counts$failures),
              as.numeric(Sys.time() - started, units = "secs"), seed))
  messages <- unlist(lapply(results, function(r) if (length(r$messages))
    sprintf("%s\t%d\t%s", r$name, as.integer(r$messages), names(r$messages))))
  writeLines(messages, file.path(dir, "messages.txt"))
  failures <- unlist(lapply(results, function(r) if (length(r$failures)) paste(r$name, r$failures, sep = ": ")))
  if (length(failures) || anyNA(counts$calls)) {
    cat("\nFAILURES\n", paste0(utils::head(failures, 50L), "\n"), sep = "")
    quit(status = 1L)
  }
}

if (length(args) && args[1L] == "--child") {
  fuzz_routine(args[2L], args[3L], as.integer(args[4L]), as.integer(args[5L]))
} else {
  fuzz_all(args)
}
