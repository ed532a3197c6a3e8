# Argument checks shared by the exported functions. Each returns the value in
# the shape the routines take, or stops with a message naming the argument.

abort <- function(fmt, ...) stop(sprintf(fmt, ...), call. = FALSE)

# Codes arrive as character vectors or factors; a vector of NA alone (typed
# logical by R) counts as codes too.
check_codes <- function(x, arg = "x") {
  if (is.factor(x)) return(as.character(x))
  if (is.character(x)) return(x)
  if (is.atomic(x) && !is.object(x) && all(is.na(x))) return(as.character(x))
  abort("`%s` must be a character vector or factor of codes, not %s", arg, describe(x))
}

check_flag <- function(x, arg) {
  if (!is.logical(x) || length(x) != 1L || is.na(x))
    abort("`%s` must be TRUE or FALSE, not %s", arg, describe(x))
  x
}

check_string <- function(x, arg) {
  if (!is.character(x) || length(x) != 1L || is.na(x))
    abort("`%s` must be a single string, not %s", arg, describe(x))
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

# The form of codes: NULL (each code read by its own form), TRUE or FALSE.
check_form <- function(x, arg) if (is.null(x)) NULL else check_flag(x, arg)
