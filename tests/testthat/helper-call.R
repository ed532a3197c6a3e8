# Calls an entry routine of the native library by its exported name.
dx <- function(routine, ...) .Call(paste0("dxcode_", routine), ..., PACKAGE = "dxcode")

# Runs R code in a fresh R process with this test process's library paths and
# returns what it printed (stdout and stderr).
run_r <- function(code, env = character()) {
  script <- tempfile(fileext = ".R")
  on.exit(unlink(script))
  writeLines(code, script)
  suppressWarnings(system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", script),
                           stdout = TRUE, stderr = TRUE, env = c(child_libs(), env)))
}
