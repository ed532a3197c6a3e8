# Clear messages when a result does not fit in memory. The routines report
# R's own message ("cannot allocate vector of size ..."), "cannot allocate
# memory" for native memory, or "cannot allocate the <what they built>"; the
# exported functions say what they were building.

# dx_call(routine, ...), stopping with "cannot allocate the <what()>" should
# memory run out. `what` is a function, so the description (which may count
# rows) is only computed on failure.
dx_build <- function(what, routine, ...) {
  list(...)  # the arguments' own errors are not the routine's
  allocating(what, dx_call(routine, ...))
}

# Evaluates `expr`, stopping with "cannot allocate the <what()>" should memory
# run out in it.
allocating <- function(what, expr) {
  tryCatch(expr, error = function(e) {
    if (!is_allocation_failure(e)) stop(e)
    abort("cannot allocate the %s", what(), arg = NULL, kind = "memory")
  })
}

# dx_build() for the code-form functions: results with one code per code of
# `codes` (a vector, or parts whose first element holds one per code), named
# after the exported function `fun`.
dx_codes <- function(fun, routine, codes, ...) {
  dx_build(codes_result(fun, codes), routine, codes, ...)
}

# The description of a result of one code per code of `codes`, made by `fun`.
codes_result <- function(fun, codes) {
  function() sprintf("%s-code result of %s",
                     count_text(if (is.list(codes)) length(codes[[1L]]) else length(codes)), fun)
}

is_allocation_failure <- function(e) {
  grepl("cannot allocate|memory exhausted|vector memory limit", conditionMessage(e))
}

# The rows x columns of the wide matrix of visit identifiers `ids`, grouped
# as long_to_wide() groups them, with `per_row` code columns (the columns
# count all cells of a visit, missing ones included).
wide_shape <- function(ids, aggregate, per_row = 1L) {
  ids <- id_values(ids)
  n <- length(ids)
  if (n == 0L) return("0 x 1")
  counts <- if (aggregate) tabulate(match(ids, unique(ids)))
            else diff(c(which(c(TRUE, !identical_neighbours(ids))), n + 1L))
  sprintf("%s x %s", count_text(length(counts)), count_text(per_row * max(counts)))
}

# For each pair of adjacent elements of `ids`, whether they are equal (NA
# equal to NA).
identical_neighbours <- function(ids) {
  a <- ids[-1L]
  b <- ids[-length(ids)]
  (a == b & !is.na(a) & !is.na(b)) | (is.na(a) & is.na(b))
}

count_text <- function(n) format(n, scientific = FALSE, trim = TRUE)

# Stops before a result of about `bytes` is built when it exceeds the memory
# the machine has available, naming what (`what()`) and the size: such a
# result would only grow until the system kills R. Where the available
# memory cannot be read there is no bound here; an allocation that fails is
# then reported by allocating().
check_memory <- function(bytes, what, available = available_memory()) {
  if (!is.na(available) && bytes > available)
    abort("cannot allocate the %s: it needs about %s, more than the %s of memory available",
          what(), format_bytes(bytes), format_bytes(available), arg = NULL, kind = "memory")
  invisible(bytes)
}

# The bytes of memory available for new work (MemAvailable of /proc/meminfo),
# or NA where the system does not say.
available_memory <- function(meminfo = "/proc/meminfo") {
  lines <- tryCatch(suppressWarnings(readLines(meminfo)), error = function(e) character())
  line <- grep("^MemAvailable:", lines, value = TRUE)
  if (length(line) != 1L) return(NA_real_)
  kb <- suppressWarnings(as.numeric(gsub("[^0-9]", "", line)))
  if (is.na(kb)) NA_real_ else 1024 * kb
}

# A size in bytes as "1.5 GB" (units of 1024).
format_bytes <- function(bytes) {
  units <- c("bytes", "kB", "MB", "GB", "TB", "PB")
  power <- max(0, min(length(units) - 1, floor(log(max(bytes, 1), 1024))))
  if (power == 0) return(sprintf("%.0f bytes", bytes))
  sprintf("%.1f %s", bytes / 1024^power, units[power + 1])
}
