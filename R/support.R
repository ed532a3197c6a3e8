# Random codes for tests and benchmarks, and the thread settings.

#' Random code-like texts
#'
#' Draws `n` texts that look like short codes from R's random number generator,
#' so [set.seed()] makes them reproducible. `"N"` gives numbers 0 to 99999,
#' `"V"` gives V0 to V9999, `"E"` gives E0 to E9999, and `"mixed"` draws each
#' kind with equal chance (V and E up to V10000 and E10000). The texts are not
#' zero-padded and need not be defined codes.
#'
#' @param n The number of codes: a whole number from 0 to 2147483647.
#' @param kind The kind of codes: `"mixed"`, `"N"` (numeric), `"V"` or `"E"`.
#' @return A character vector of length `n`.
#' @examples
#' set.seed(1)
#' random_short_codes(5)
#' random_short_codes(3, kind = "V")
#' @export
random_short_codes <- function(n, kind = c("mixed", "N", "V", "E")) {
  if (!is.numeric(n) || length(n) != 1L || is.na(n) || n < 0 || n != trunc(n) ||
      n > .Machine$integer.max)
    abort("`n` must be a whole number from 0 to %d, not %s", .Machine$integer.max,
          describe_number(n), arg = "n")
  kinds <- c(mixed = "dxcode_dxcodeRandomShort", N = "dxcode_dxcodeRandomShortN",
             V = "dxcode_dxcodeRandomShortV", E = "dxcode_dxcodeRandomShortE")
  kind <- check_choice(kind, "kind", names(kinds))
  # A std::string of a short text and a pointer of the result per code.
  what <- function() sprintf("%s random codes of random_short_codes()", count_text(n))
  check_memory(40 * n, what)
  dx_build(what, kinds[[kind]], as.double(n))
}

#' Thread settings of the parallel runtime
#'
#' What the OpenMP runtime offers this R process. [comorbid()] runs with
#' `max_threads` threads, which the environment variable `OMP_NUM_THREADS`
#' sets when R starts.
#'
#' @return A named list of three integers: `cores`, the number of processors
#'   available; `max_threads`, the number of threads a parallel computation
#'   gets; `schedule_chunk_size`, the chunk size of the runtime's schedule
#'   setting (`OMP_SCHEDULE`), which is not a thread count.
#' @examples
#' omp_info()
#' @export
omp_info <- function() {
  list(cores = dx_call("dxcode_getOmpCores"),
       max_threads = dx_call("dxcode_getOmpMaxThreads"),
       schedule_chunk_size = dx_call("dxcode_getOmpThreads"))
}
