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

  # Several columns become one: their non-missing cells, with their rows.
  cell_rows <- seq_len(n)
  if (length(codes) > 1L) {
    at <- lapply(codes, function(column) which(!is.na(column)))
    codes <- list(unlist(Map(function(column, rows) as.character(column[rows]), codes, at),
                         use.names = FALSE))
    cell_rows <- unlist(at, use.names = FALSE)
  }
  # The non-missing cells of each column: their rows, and their texts as
  # indices into the column's distinct texts.
  cells <- lapply(codes, function(column) {
    if (is.factor(column)) {
      index <- unclass(column)
      attributes(index) <- NULL
      if (any(index < 1L | index > nlevels(column), na.rm = TRUE)) abort("malformed factor")
      texts <- levels(column)
    } else {
      index <- factor_like(column)
      texts <- attr(index, "levels")
      index <- as.vector(index)
    }
    if (!anyNA(index)) return(list(rows = cell_rows, index = index, texts = enc2utf8(texts)))
    present <- which(!is.na(index))
    list(rows = cell_rows[present], index = index[present], texts = enc2utf8(texts))
  })
  all_texts <- unique(unlist(lapply(cells, `[[`, "texts"), use.names = FALSE))
  all_texts <- all_texts[!is.na(all_texts)]
  counts <- integer(length(all_texts))
  for (k in seq_along(cells)) {
    at <- match(cells[[k]]$texts, all_texts)
    tally <- tabulate(cells[[k]]$index, length(at))
    counts[at[!is.na(at)]] <- counts[at[!is.na(at)]] + tally[!is.na(at)]
    cells[[k]]$at <- at
  }
  used <- counts > 0L
  flags <- classify(all_texts[used], counts[used])
  if (!is.logical(flags) || !is.matrix(flags) || nrow(flags) != sum(used))
    abort("`classify` must return a logical matrix with one row per distinct code")
  categories <- ncol(flags)

  # The categories of each classified text, one column per rank (most texts
  # have one), and for each text its row there or NA when it flags nothing.
  set <- which(flags, arr.ind = TRUE)
  set <- set[order(set[, 1L]), , drop = FALSE]
  of_text <- matrix(NA_integer_, nrow(flags), max(1L, rowSums(flags)))
  of_text[cbind(set[, 1L], sequence(tabulate(set[, 1L], nrow(flags))))] <- set[, 2L]
  row_of_text <- rep(NA_integer_, length(all_texts))
  row_of_text[used] <- ifelse(rowSums(flags) > 0L, seq_len(nrow(flags)), NA_integer_)

  out <- matrix(FALSE, visits, categories)
  for (cell in cells) {
    row <- row_of_text[cell$at][cell$index]
    hit <- which(!is.na(row))
    if (!length(hit)) next
    row <- row[hit]
    visit <- groups$group[cell$rows[hit]]
    for (r in seq_len(ncol(of_text))) {
      category <- of_text[row, r]
      set <- which(!is.na(category))
      out[visit[set] + (category[set] - 1) * visits] <- TRUE
    }
  }
  colnames(out) <- colnames(flags)
  if (as_data_frame) {
    out <- lapply(seq_len(categories), function(k) out[, k])
    names(out) <- colnames(flags)
  }
  list(flags = out, first = groups$first)
}
