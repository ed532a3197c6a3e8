# Child R processes with an environment of their own, a time limit, a memory
# limit or a real user interrupt. Shared with bench/interrupts.R.

child_libs <- function() {
  paste0("R_LIBS=", shQuote(paste(.libPaths(), collapse = .Platform$path.sep)))
}

# Runs `expr` (text) in a child Rscript with `env` set, under `ulimit -v
# memory_kb` when given; returns the value the child saved. Fails when the
# child fails or has not ended after `timeout` seconds (then it is killed).
# The time limit is coreutils' timeout(1), which exits with 124 as
# system2(timeout =) does, and R waits in a plain waitpid(). system2()'s own
# limit waits in sigsuspend() for SIGCHLD, which may be handed to another
# thread of this process (an OpenMP pool left by data.table::fread() or a
# parallel call): under valgrind the wait then lasted the whole limit though
# the child had ended.
in_child <- function(expr, env = character(0), timeout = 120, memory_kb = NULL) {
  out <- tempfile(fileext = ".rds")
  on.exit(unlink(out))
  script <- sprintf("suppressPackageStartupMessages(library(dxcode)); saveRDS({%s}, %s)",
                    expr, deparse(out))
  rscript <- paste(shQuote(file.path(R.home("bin"), "Rscript")), "-e", shQuote(script))
  limit <- if (!is.null(memory_kb)) sprintf("ulimit -v %.0f && ", memory_kb) else ""
  timed <- sprintf("exec timeout --kill-after=10 %.0f ", timeout)
  status <- system2("bash", c("-c", shQuote(paste0(limit, timed, rscript))),
                    env = c(child_libs(), env), stdout = FALSE, stderr = FALSE)
  if (status == 124) stop("child R process did not end within ", timeout, " s: ", expr)
  if (status != 0) stop("child R process failed: ", expr)
  readRDS(out)
}

# Runs `setup` then `job` (R code, as text) in a fresh R process, the job
# inside tryCatch(interrupt =), sends the process SIGINT `delay` seconds after
# the job began, and returns what happened: `outcome` ("interrupted" when the
# handler ran, "finished", or "timeout" when the process did not end within
# `timeout` seconds and was killed), `reaction` (seconds from the signal to
# the end of the handler; NA when the job ended before the signal) and
# `seconds` (from the job's start to its end).
interrupt_child <- function(setup, job, delay = 1, timeout = 60, env = character()) {
  dir <- tempfile("sigint")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  file <- function(name) deparse(file.path(dir, name))
  writeLines(c(
    "suppressPackageStartupMessages(library(dxcode))",
    setup,
    sprintf("writeLines(as.character(Sys.getpid()), %s)", file("pid.tmp")),
    sprintf("file.rename(%s, %s)", file("pid.tmp"), file("pid")),
    "began <- as.numeric(Sys.time())",
    sprintf("outcome <- tryCatch({ %s; 'finished' }, interrupt = function(e) 'interrupted')", job),
    "ended <- as.numeric(Sys.time())",
    sprintf("saveRDS(list(outcome = outcome, began = began, ended = ended), %s)", file("out.tmp")),
    sprintf("file.rename(%s, %s)", file("out.tmp"), file("out"))),
    file.path(dir, "child.R"))
  system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", shQuote(file.path(dir, "child.R"))),
          env = c(child_libs(), env), stdout = FALSE, stderr = FALSE, wait = FALSE)
  wait_for <- function(path, seconds) {
    deadline <- Sys.time() + seconds
    while (!file.exists(path) && Sys.time() < deadline) Sys.sleep(0.01)
    file.exists(path)
  }
  if (!wait_for(file.path(dir, "pid"), timeout)) stop("the child R process did not start its job")
  pid <- as.integer(readLines(file.path(dir, "pid")))
  sent <- NA_real_
  if (!wait_for(file.path(dir, "out"), delay)) {  # no signal once the job is over
    sent <- as.numeric(Sys.time())
    tools::pskill(pid, tools::SIGINT)
  }
  if (!wait_for(file.path(dir, "out"), timeout)) {
    tools::pskill(pid, tools::SIGKILL)
    return(list(outcome = "timeout", reaction = NA_real_, seconds = NA_real_))
  }
  child <- readRDS(file.path(dir, "out"))
  list(outcome = child$outcome, reaction = child$ended - sent, seconds = child$ended - child$began)
}
