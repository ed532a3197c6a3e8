# The pass of comorbid() over the rows, in R around the comorbidity engine:
# codes are numbered by their distinct texts, classified once, and the rows
# grouped into visits here; the engine then finds each visit's flags.

comorbid_pass <- function(ids, codes, classify, aggregate = TRUE, threads = NULL,
                          as_data_frame = FALSE) {
  n <- length(ids)
  lengths <- vapply(codes, length, 0L)
  if (any(lengths != n))
    abort("the code columns must have the length of the identifiers (%d), not %s", n,
          paste(lengths[lengths != n], collapse = ", "))
  groups <- visit_groups(ids, aggregate)

  # Each column numbered by its distinct texts, then one numbering of all.
  numbered <- lapply(codes, function(column) {
    if (is.factor(column)) {
      index <- unclass(column)
      attributes(index) <- NULL
      if (any(index < 1L | index > nlevels(column), na.rm = TRUE)) abort("malformed factor")
      list(index = index, levels = enc2utf8(levels(column)))
    } else {
      index <- factor_like(column)
      list(index = as.vector(index), levels = enc2utf8(attr(index, "levels")))
    }
  })
  all_levels <- unique(unlist(lapply(numbered, `[[`, "levels"), use.names = FALSE))
  all_levels <- all_levels[!is.na(all_levels)]
  numbers <- lapply(numbered, function(column) {
    number <- match(column$levels, all_levels)[column$index]
    number[is.na(number)] <- 0L
    number
  })
  counts <- Reduce(`+`, lapply(numbers, tabulate, nbins = length(all_levels)),
                   integer(length(all_levels)))
  used <- counts > 0L
  distinct <- all_levels[used]
  flags <- classify(distinct, as.integer(counts[used]))
  if (!is.logical(flags) || !is.matrix(flags) || nrow(flags) != length(distinct))
    abort("`classify` must return a logical matrix with one row per distinct code")
  renumber <- c(0L, cumsum(used) * used)
  numbers <- lapply(numbers, function(number) renumber[number + 1L])

  frame <- visit_frame(groups$group, numbers, function(number) number == 0L)
  map <- lapply(seq_len(ncol(flags)), function(k) which(flags[, k]))
  names(map) <- colnames(flags)
  out <- dx_call("dxcode_dxcodeComorbidShortCpp", frame, map,
                 "visit", "code", 1L, 256L, 1L, FALSE)
  dimnames(out) <- list(NULL, colnames(flags))
  if (as_data_frame) {
    out <- lapply(seq_len(ncol(out)), function(k) out[, k])
    names(out) <- colnames(flags)
  }
  list(flags = out, first = groups$first)
}
