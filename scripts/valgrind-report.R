# Reads the valgrind logs of a test run (arguments: the log files) and fails
# when one of them holds an invalid memory access anywhere, or an uninitialised
# value, a definitely lost or a possibly lost block whose stack passes through
# dxcode's code.
# R's own reports of the last two kinds are listed but do not fail the run.
logs <- commandArgs(trailingOnly = TRUE)
own_frame <- paste0("dxcode\\.so|", normalizePath("src"), "/|", normalizePath("inst/include"), "/")
always_bad <- "^(Invalid (read|write|free)|Mismatched free|Source and destination overlap|.*unaddressable)"
bad_in_own_code <- "uninitialised|definitely lost|possibly lost"

# The reports of one log: blocks of lines between the empty "==pid== " lines.
reports_of <- function(log) {
  lines <- sub("^==[0-9]+== ?", "", grep("^==[0-9]+==", readLines(log), value = TRUE))
  block <- cumsum(lines == "")
  blocks <- split(lines[lines != ""], block[lines != ""])
  Filter(function(b) grepl(paste0(always_bad, "|", bad_in_own_code), b[1L]), blocks)
}

failing <- 0L
for (log in logs) {
  for (report in reports_of(log)) {
    fails <- grepl(always_bad, report[1L]) || any(grepl(own_frame, report[-1L]))
    failing <- failing + fails
    cat(if (fails) "FAIL" else "not in dxcode, not counted", ": ", log, "\n", paste0("  ", report, "\n"), sep = "")
  }
}
cat(sprintf("valgrind: %d report(s) against dxcode in %d log(s)\n", failing, length(logs)))
quit(status = if (failing > 0L) 1L else 0L)
