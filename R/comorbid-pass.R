# The pass of comorbid() over the rows, in R: the cells of all code columns
# are numbered by their distinct texts, the texts classified once, and each
# cell that flags anything sets its visit's flags.

comorbid_pass <- function(ids, codes, classify, aggregate = TRUE, threads = NULL,
                          as_data_frame = FALSE) {
  n <- length(ids)
  lengths <- vapply(codes, length, 0L)
  if (any(lengths != n))
    abort("the code columns must have the length of the identifiers (%d), not %s", n,
          paste(lengths[lengths != n], collapse = ", "))
  groups <- visit_groups(ids, aggregate)
  visits <- length(groups$first)

  # The non-missing cells of each column: their rows, and their texts as
  # indices into the column's distinct texts.
  cells <- lapply(codes, function(column) {
    if (is.factor(column)) {
      index <- unclass(column)
      attributes(index) <- NULL
      if (any(index < 1L | index > nlevels(column), na.rm = TRUE)) abort("malformed factor")
      rows <- if (anyNA(index)) which(!is.na(index)) else seq_len(n)
      if (length(rows) < n) index <- index[rows]
      return(list(rows = rows, index = index, texts = enc2utf8(levels(column))))
    }
    rows <- if (anyNA(column)) which(!is.na(column)) else seq_len(n)
    index <- factor_like(if (length(rows) < n) column[rows] else column)
    list(rows = rows, index = as.vector(index), texts = enc2utf8(attr(index, "levels")))
  })
  all_texts <- unique(unlist(lapply(cells, `[[`, "texts"), use.names = FALSE))
  all_texts <- all_texts[!is.na(all_texts)]
  numbers <- lapply(cells, function(cell) match(cell$texts, all_texts)[cell$index])
  counts <- Reduce(`+`, lapply(numbers, tabulate, nbins = length(all_texts)),
                   integer(length(all_texts)))
  used <- counts > 0L
  flags <- classify(all_texts[used], as.integer(counts[used]))
  if (!is.logical(flags) || !is.matrix(flags) || nrow(flags) != sum(used))
    abort("`classify` must return a logical matrix with one row per distinct code")
  categories <- ncol(flags)

  # The categories of each text, one column per rank (most texts have one).
  of_text <- matrix(NA_integer_, length(all_texts), max(1L, rowSums(flags)))
  set <- which(flags, arr.ind = TRUE)
  set <- set[order(set[, 1L]), , drop = FALSE]
  rank <- sequence(tabulate(set[, 1L], nrow(flags)))
  of_text[cbind(which(used)[set[, 1L]], rank)] <- set[, 2L]

  out <- matrix(FALSE, visits, categories)
  for (k in seq_along(cells)) {
    for (r in seq_len(ncol(of_text))) {
      category <- of_text[numbers[[k]], r]
      hit <- which(!is.na(category))
      if (!length(hit)) next
      visit <- groups$group[cells[[k]]$rows[hit]]
      out[visit + (category[hit] - 1) * visits] <- TRUE
    }
  }
  colnames(out) <- colnames(flags)
  if (as_data_frame) {
    out <- lapply(seq_len(categories), function(k) out[, k])
    names(out) <- colnames(flags)
  }
  list(flags = out, first = groups$first)
}
