# Which functions of dxcode's namespace a call runs through, counted the same
# way for any build: every function of the namespace is traced (trace()),
# the entries recorded in order; each function's file is read from the R/
# sources of the git revision REV of this repository. Prints the distinct
# functions entered, the entries, the distinct files, the changes of file
# from one entry to the next, and the native calls (entries of dx_call(),
# the one door to the native library).
#
#   R_LIBS=<library of the build> Rscript scripts/trace-calls.R REV [call]
#   call: "comorbid" (AHRQ with POA, default) or "baseline" (the README's
#   comorbid_baseline() example); with a third argument "list", the
#   entries are printed too.

args <- commandArgs(trailingOnly = TRUE)
rev <- args[1L]
call <- if (length(args) >= 2L) args[2L] else "comorbid"
suppressPackageStartupMessages(library(dxcode))

# The file of each function defined at the top level of R/ at `rev`.
files <- system2("git", c("ls-tree", "--name-only", rev, "R/"), stdout = TRUE)
file_of <- character()
for (file in files) {
  text <- system2("git", c("show", paste0(rev, ":", file)), stdout = TRUE)
  defined <- sub("^`?([A-Za-z0-9._]+)`?\\s*(<-|=).*", "\\1",
                 grep("^`?[A-Za-z0-9._]+`?\\s*(<-|=)", text, value = TRUE))
  file_of[defined] <- basename(file)
}

set.seed(1)
x <- example_visits(1000, icd = 10, extra = TRUE)
claims <- data.frame(patient_id = c(1, 1, 2), code = c("4280", "25040", "5715"),
                     date = as.Date(c("2023-05-02", "2024-01-31", "2023-12-01")))
cohort <- data.frame(patient_id = c(1, 2, 3), start = as.Date("2024-02-01"))
run <- switch(call,
  comorbid = function() comorbid(x, "elixhauser_ahrq2025", poa = "poa", primary = "principal",
                                 icd = 10),
  baseline = function() comorbid_baseline(claims, cohort, "charlson", date = "date",
                                          index_date = "start", quiet = TRUE))
# One call before tracing, so that what runs once per session is not counted.
invisible(suppressMessages(run()))

ns <- asNamespace("dxcode")
entered <- character()
record <- function(name) entered[length(entered) + 1L] <<- name
for (name in ls(ns, all.names = TRUE)) {
  if (!is.function(get(name, ns)) || is.primitive(get(name, ns))) next
  suppressMessages(trace(name, tracer = as.call(list(record, name)), where = ns, print = FALSE))
}
invisible(suppressMessages(run()))
for (name in unique(entered)) suppressMessages(untrace(name, where = ns))

where <- unname(file_of[entered])
where[is.na(where)] <- "?"
cat(sprintf("%s at %s: %d functions entered (%d entries) in %d files, %d changes of file, %d native calls\n",
            call, rev, length(unique(entered)), length(entered), length(unique(where)),
            sum(where[-1L] != where[-length(where)]), sum(entered == "dx_call")))
if (length(args) >= 3L && args[3L] == "list") writeLines(paste(entered, where))
