# Argument checks shared by the exported functions. Each returns the value in
# the shape the routines take, or stops with a message naming the argument.

# The kinds of error a caller can catch: each raises a condition of class
# c("dxcode_error_<kind>", "dxcode_error", "error", "condition").
error_kinds <- c(
  argument = "an argument's value is unusable",
  column   = "a column is missing or unusable",
  code     = "a code cannot be read",
  method   = "a method or map is unknown or unusable",
  memory   = "memory ran out",
  database = "the database refused a query or a table"
)

# Stops with the message sprintf(fmt, ...) as a classed condition whose `arg`
# names the function argument at fault (for a column, the argument that named
# it), so that callers can tryCatch(..., dxcode_error = ).
abort <- function(fmt, ..., arg = NULL, kind = "argument") {
  if (!kind %in% names(error_kinds)) stop("unknown error kind: ", kind, call. = FALSE)
  message <- sprintf(fmt, ...)
  stop(structure(
    class = c(paste0("dxcode_error_", kind), "dxcode_error", "error", "condition"),
    list(message = message, call = NULL, arg = arg, kind = kind)))
}

# Codes arrive as character vectors or factors; a vector of NA alone (typed
# logical by R) counts as codes too.
# Text invalid in its encoding stops, naming `arg` and its row, or with
# `invalid = "NA"` reads as NA.
check_codes <- function(x, arg = "x", invalid = "stop") {
  codes <- if (is.factor(x)) as.character(x)
           else if (is.character(x)) x
           else if (is.atomic(x) && !is.object(x) && all(is.na(x))) as.character(x)
  if (is.null(codes))
    abort("`%s` must be a character vector or factor of codes, not %s", arg, describe(x), arg = arg)
  row <- first_invalid_text(codes)
  if (row == 0L) return(codes)
  if (invalid == "NA") {
    codes[!validEnc(codes)] <- NA
    return(codes)
  }
  abort(paste("`%s` holds text that is invalid in its encoding in row %s (%s); declare",
              "its encoding (Encoding(), or the `encoding` of the function that read it)"),
        arg, count_text(row), quote_value(codes[row]), arg = arg, kind = "code")
}

# For the distinct texts of code columns (a named list of columns) that the
# pass gives: stops, naming the column and the row, at a text invalid in its
# encoding, as check_codes() does for a vector of codes. The pass's
# translation to UTF-8 writes the bytes of such text as escapes ("<a0>"), so
# only then are the columns themselves read.
check_column_texts <- function(distinct, columns) {
  if (!any(grepl("<", distinct, fixed = TRUE))) return(invisible())
  for (name in names(columns))
    check_codes(columns[[name]], sprintf("x$%s", name))
}

# The index of the first text of `x` that is invalid in its encoding (such as
# Latin-1 bytes read as UTF-8), or 0. The texts are read in blocks, so that
# the check of a long vector holds little memory.
first_invalid_text <- function(x) {
  block <- 65536L
  for (start in seq_len(ceiling(length(x) / block)) * block - block + 1L) {
    rows <- start:min(length(x), start + block - 1L)
    bad <- which(!validEnc(x[rows]))
    if (length(bad)) return(rows[bad[1L]])
  }
  0L
}

check_flag <- function(x, arg) {
  if (!is.logical(x) || length(x) != 1L || is.na(x))
    abort("`%s` must be TRUE or FALSE, not %s", arg, describe(x), arg = arg)
  x
}

check_string <- function(x, arg) {
  if (!is.character(x) || length(x) != 1L || is.na(x))
    abort("`%s` must be a single string, not %s", arg, describe(x), arg = arg)
  x
}

# A short description of a value for messages: its class, and its length
# when that is what is wrong.
describe <- function(x) {
  if (is.null(x)) return("NULL")
  kind <- if (is.factor(x)) "a factor" else sprintf("%s %s", article(class(x)[1L]), class(x)[1L])
  if (is.atomic(x) && length(x) != 1L) sprintf("%s of length %d", kind, length(x))
  else if (is.atomic(x) && is.na(x)) sprintf("%s NA", kind)
  else kind
}

# A number is shown as itself, anything else as describe() says.
describe_number <- function(x) {
  if (is.numeric(x) && length(x) == 1L && !is.na(x)) format(x) else describe(x)
}

# TRUE for one whole number from `lowest` to `highest` (not NA, not infinite).
is_whole_number <- function(x, lowest, highest) {
  is.numeric(x) && length(x) == 1L && !is.na(x) && x == trunc(x) && x >= lowest && x <= highest
}

# A count for messages, with thousands marks and never in scientific notation
# (counts from a database often arrive as doubles or integer64).
format_count <- function(n) format(as.numeric(n), big.mark = ",", scientific = FALSE, trim = TRUE)

article <- function(word) if (grepl("^[aeiouAEIOU]", word)) "an" else "a"

# NULL, or TRUE or FALSE: the form of codes (`short_code`), or a switch whose
# NULL means "the method's own rule" (`hierarchy`).
check_optional_flag <- function(x, arg) if (is.null(x)) NULL else check_flag(x, arg)

# One of `choices` (a character vector): `x` itself, or the first choice when
# `x` is the default vector of all of them.
check_choice <- function(x, arg, choices) {
  if (identical(x, choices)) return(choices[[1L]])
  if (!is.character(x) || length(x) != 1L || is.na(x) || !x %in% choices)
    abort("`%s` must be one of %s, not %s", arg, paste0("'", choices, "'", collapse = ", "),
          if (is.character(x) && length(x) == 1L && !is.na(x)) quote_value(x) else describe(x),
          arg = arg)
  x
}

# ---- Texts of codes --------------------------------------------------------------

# A value of the user's (a code, a map entry) quoted for a message, cut at
# `width` characters with "..." marking the cut, so that a stray megabyte of
# text does not fill the console. Text invalid in its encoding shows its
# bytes as <xx>.
quote_value <- function(x, width = 40L) {
  x <- as.character(x)
  bad <- !is.na(x) & !validEnc(x)
  x[bad] <- iconv(x[bad], "", "ASCII", sub = "byte")
  cut <- !is.na(x) & nchar(x, allowNA = TRUE) > width
  x[cut] <- paste0(substr(x[cut], 1L, width), "...")
  ifelse(is.na(x), "NA", paste0("'", x, "'"))
}

# The blanks trimmed from both ends of a code: the ASCII blanks of trimws() and the
# Unicode spaces that copies from documents and spreadsheets bring along
# (no-break, typographic, ideographic and zero-width spaces, line separators,
# the byte-order mark). The native ICD-10-CM reader (src/icd10cm.cpp) trims
# the same characters.
blank_chars <- "[ \t\r\n\u0085\u00a0\u1680\u2000-\u200b\u2028\u2029\u202f\u205f\u3000\ufeff]"
blank_ends <- paste0("^", blank_chars, "+|", blank_chars, "+$")

# Codes trimmed of blanks at both ends (see trim_wide_blanks()).
trim_blanks <- function(x) trimws(trim_wide_blanks(x))

# The texts of `x` with bytes beyond ASCII as UTF-8, trimmed of blanks at both
# ends, and NA where invalid in its encoding (no code can be such text); ASCII
# texts as they are, for readers that trim ASCII blanks themselves. Texts of
# Latin-1 or another declared encoding are translated first, so that a
# Latin-1 no-break space is trimmed too.
trim_wide_blanks <- function(x) {
  wide <- which(grepl("[^\\x01-\\x7f]", x, perl = TRUE, useBytes = TRUE))
  if (!length(wide)) return(x)
  texts <- enc2utf8(x[wide])
  valid <- validUTF8(texts)
  texts[valid] <- gsub(blank_ends, "", texts[valid], perl = TRUE)
  texts[!valid] <- NA
  x[wide] <- texts
  x
}

# TRUE for texts that are NA, empty or blanks only.
is_blank <- function(x) is.na(x) | !nzchar(trim_blanks(x))

# Warns once when more than 5% of the non-blank texts (cells, counted by
# `counts`) are `unread` (TRUE where a text cannot be read), saying that they
# cannot be read as `read_as` and what became of them (`outcome`).
warn_unread <- function(texts, unread, counts, read_as, outcome) {
  if (!any(unread)) return(invisible())
  filled <- sum(counts[!is_blank(texts)])
  rows <- sum(counts[unread])
  if (rows <= 0.05 * filled) return(invisible())
  warning(sprintf("%s of %s non-missing codes (%.1f%%) cannot be read as %s and %s, for example %s",
                  format_count(rows), format_count(filled),
                  100 * rows / filled, read_as, outcome,
                  paste(quote_value(texts[unread][seq_len(min(sum(unread), 5L))]), collapse = ", ")),
          call. = FALSE)
}

# `x`, or `y` when `x` is NULL.
`%||%` <- function(x, y) if (is.null(x)) y else x
