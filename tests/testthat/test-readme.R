# The README and the Get started vignette run as printed. A README block of R
# whose lines start with "> " is a session: each command ("> " and its "+ "
# lines) is run in turn, in one session for the whole file, and what it prints
# (output, messages, try()'s errors) must read as the lines after it, timing
# lines of system.time() excepted. A block without prompts is a sketch (a
# cluster, a user's files): shown, not run. The vignette's chunks are run in
# turn, those without `error = TRUE` without an error and every one without a
# warning. Both files live in the source tree only (README.md is not part of
# the built package): the tests skip elsewhere.

source_file <- function(...) {
  path <- test_path("..", "..", ...)
  if (!file.exists(path)) skip(paste(file.path(...), "is not in reach (not a source tree)"))
  path
}

# The fenced blocks of `lang` in the lines of a markdown or R Markdown file,
# each with the text after the language (knitr's chunk options).
fenced_blocks <- function(lines, lang) {
  opens <- grep(sprintf("^```\\{?%s[ ,}]?", lang), lines)
  closes <- grep("^```\\s*$", lines)
  lapply(opens, function(open) {
    close <- closes[closes > open][1L]
    list(options = sub(sprintf("^```\\{?%s,?\\s*", lang), "", sub("\\}\\s*$", "", lines[open])),
         lines = lines[seq_len(close - open - 1L) + open])
  })
}

# A session block as its commands, each with the lines printed after it.
session_steps <- function(lines) {
  starts <- grep("^>( |$)", lines)
  steps <- list()
  for (i in seq_along(starts)) {
    end <- c(starts[-1L] - 1L, length(lines))[i]
    body <- lines[starts[i]:end]
    n <- sum(c(1L, cumprod(grepl("^\\+ ", body[-1L]))))
    steps[[i]] <- list(command = sub("^[>+] ?", "", body[seq_len(n)]),
                       printed = body[-seq_len(n)])
  }
  Filter(function(step) any(nzchar(step$command)), steps)
}

# What `command` prints at R's prompt, evaluated in `env`: the visible value
# of each of its expressions, its messages and warnings, and what try()
# says, in the order they come.
printed_by <- function(command, env) {
  printed <- character()
  out <- textConnection("printed", "w", local = TRUE)
  sink(out)
  old <- options(try.outFile = out, width = 80)
  tryCatch(withCallingHandlers(
    for (expression in parse(text = command)) {
      result <- withVisible(eval(expression, env))
      if (result$visible) print(result$value)
    },
    message = function(m) {
      cat(conditionMessage(m))
      invokeRestart("muffleMessage")
    },
    warning = function(w) {
      cat("Warning message:\n", conditionMessage(w), "\n", sep = "")
      invokeRestart("muffleWarning")
    }),
    finally = {
      options(old)
      sink()
      close(out)
    })
  sub("\\s+$", "", printed)
}

test_that("every session of the README prints what the README shows", {
  readme <- readLines(source_file("README.md"), warn = FALSE)
  # The database session runs on SQLite through dbplyr.
  for (package in c("DBI", "RSQLite", "dbplyr")) skip_if_not_installed(package)
  blocks <- Filter(function(block) any(grepl("^> ", block$lines)), fenced_blocks(readme, "r"))
  expect_gt(length(blocks), 4L)
  env <- new.env(parent = globalenv())
  for (block in blocks) {
    for (step in session_steps(block$lines)) {
      command <- paste(step$command, collapse = "\n")
      printed <- printed_by(command, env)
      if (grepl("system.time(", command, fixed = TRUE)) next
      expect_identical(printed, sub("\\s+$", "", step$printed), label = command)
    }
  }
})

test_that("every chunk of the Get started vignette runs, errors only where it shows them", {
  chunks <- fenced_blocks(readLines(source_file("vignettes", "dxcode.Rmd"), warn = FALSE), "r")
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  env <- new.env(parent = globalenv())
  for (chunk in chunks) {
    options <- chunk$options
    if (grepl("eval\\s*=\\s*FALSE|include\\s*=\\s*FALSE", options)) next
    may_fail <- grepl("error\\s*=\\s*TRUE", options)
    for (expression in as.list(parse(text = chunk$lines))) {
      label <- paste(deparse(expression), collapse = " ")
      result <- tryCatch(withCallingHandlers(
        {
          utils::capture.output(result <- withVisible(eval(expression, env)),
                                if (result$visible) print(result$value))
          "ran"
        },
        message = function(m) invokeRestart("muffleMessage"),
        warning = function(w) stop("warning: ", conditionMessage(w))),
        error = function(e) conditionMessage(e))
      if (!may_fail) expect_identical(result, "ran", label = label)
    }
  }
})
