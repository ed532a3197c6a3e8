# Clear messages when a result does not fit in memory. The routines report
# R's own message ("cannot allocate vector of size ...") or the C++ one
# ("std::bad_alloc"); the exported functions say what they were building.

# dx_call(routine, ...), stopping with "cannot allocate the <what()>" should
# memory run out. `what` is a function, so the description (which may count
# rows) is only computed on failure.
dx_build <- function(what, routine, ...) {
  list(...)  # the arguments' own errors are not the routine's
  tryCatch(dx_call(routine, ...), error = function(e) {
    if (!is_allocation_failure(e)) stop(e)
    abort("cannot allocate the %s", what())
  })
}

# dx_build() for the code-form functions: results with one code per code of
# `codes` (a vector, or parts whose first element holds one per code), named
# after the exported function `fun`.
dx_codes <- function(fun, routine, codes, ...) {
  count <- function() if (is.list(codes)) length(codes[[1L]]) else length(codes)
  dx_build(function() sprintf("%s-code result of %s", count_text(count()), fun),
           routine, codes, ...)
}

is_allocation_failure <- function(e) {
  grepl(paste("cannot allocate", "memory exhausted", "vector memory limit", "bad_alloc",
              "vector::reserve", "vector::_M_", sep = "|"),
        conditionMessage(e))
}

# The rows x columns of the wide matrix of visit identifiers `ids`, grouped
# as long_to_wide() groups them (NA read as the text "NA").
wide_shape <- function(ids, aggregate) {
  n <- length(ids)
  if (n == 0L) return("0 x 1")
  ids[is.na(ids)] <- "NA"
  counts <- if (aggregate) tabulate(match(ids, unique(ids)))
            else diff(c(which(c(TRUE, ids[-1L] != ids[-n])), n + 1L))
  sprintf("%s x %s", count_text(length(counts)), count_text(max(counts)))
}

count_text <- function(n) format(n, scientific = FALSE, trim = TRUE)
