# Real user interrupts in a child R process. Shared with bench/interrupts.R.

# Runs `setup` then `job` (R code, as text) in a fresh R process, the job
# inside tryCatch(interrupt =), sends the process SIGINT `delay` seconds after
# the job began, and returns what happened: `outcome` ("interrupted" when the
# handler ran, "finished", or "timeout" when the process did not end within
# `timeout` seconds and was killed), `reaction` (seconds from the signal to
# the end of the handler) and `seconds` (from the job's start to its end).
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
  libs <- paste0("R_LIBS=", shQuote(paste(.libPaths(), collapse = .Platform$path.sep)))
  system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", shQuote(file.path(dir, "child.R"))),
          env = c(libs, env), stdout = FALSE, stderr = FALSE, wait = FALSE)
  wait_for <- function(path, seconds) {
    deadline <- Sys.time() + seconds
    while (!file.exists(path) && Sys.time() < deadline) Sys.sleep(0.01)
    file.exists(path)
  }
  if (!wait_for(file.path(dir, "pid"), timeout)) stop("the child R process did not start its job")
  pid <- as.integer(readLines(file.path(dir, "pid")))
  Sys.sleep(delay)
  sent <- as.numeric(Sys.time())
  tools::pskill(pid, tools::SIGINT)
  if (!wait_for(file.path(dir, "out"), timeout)) {
    tools::pskill(pid, tools::SIGKILL)
    return(list(outcome = "timeout", reaction = NA_real_, seconds = NA_real_))
  }
  child <- readRDS(file.path(dir, "out"))
  list(outcome = child$outcome, reaction = child$ended - sent, seconds = child$ended - child$began)
}
