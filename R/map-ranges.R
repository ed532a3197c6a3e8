# Published code lists to map roots.
#
# Published comorbidity lists write codes in decimal form: "428.x" is the
# category 428 with everything below it, a code alone stands for itself and
# its children, and a range "a-b" takes in both ends, each read at its own
# length, with their children. The functions below turn such a list into the
# smallest set of short-form roots that covers the same codes, so that a map
# of roots plus "each root stands for its children" flags exactly the listed
# codes. This file has no dependencies: the map build script sources it.

# Width of a full short code and of a major, by the code's letter.
code_widths <- function(letter) {
  list(full = 5L, major = if (letter == "E") 4L else 3L)
}

# One end of a published item, "428.x", "425.4", "V43.4" or "042", as a short
# code with its leading zeros and without the point.
published_end_to_short <- function(end) {
  end <- sub("\\.x$", "", trimws(end))
  if (!grepl("^[VE]?[0-9]+(\\.[0-9]+)?$", end))
    stop(sprintf("cannot read the published code '%s'", end), call. = FALSE)
  letter <- if (grepl("^[VE]", end)) substr(end, 1L, 1L) else ""
  major <- sub("\\..*$", "", end)
  if (nchar(major) != code_widths(letter)$major)
    stop(sprintf("the major of '%s' must have its full width", end), call. = FALSE)
  gsub(".", "", end, fixed = TRUE)
}

# Short-form roots covering the codes from `from` through `to` and their
# children: the prefixes whose whole subtree lies inside the range, found by
# descending from the majors (a root is never shorter than a major). Both ends are short codes of the same letter.
range_to_roots <- function(from, to) {
  letter <- sub("[0-9]+$", "", from)
  if (letter != sub("[0-9]+$", "", to))
    stop(sprintf("the range '%s-%s' mixes kinds of codes", from, to), call. = FALSE)
  widths <- code_widths(letter)
  digits <- widths$full - nchar(letter)
  pad <- function(code, fill) {
    body <- substring(code, nchar(letter) + 1L)
    as.numeric(paste0(body, strrep(fill, digits - nchar(body))))
  }
  low <- pad(from, "0")
  high <- pad(to, "9")
  if (low > high)
    stop(sprintf("the range '%s-%s' is empty", from, to), call. = FALSE)
  cover <- function(prefix) {
    span <- 10^(digits - nchar(prefix))
    first <- as.numeric(prefix) * span
    last <- first + span - 1
    if (last < low || first > high) return(character())
    if (first >= low && last <= high) return(paste0(letter, prefix))
    unlist(lapply(paste0(prefix, 0:9), cover))
  }
  majors <- sprintf(paste0("%0", widths$major - nchar(letter), "d"),
                    seq(floor(low / 10^(widths$full - widths$major)),
                        floor(high / 10^(widths$full - widths$major))))
  unlist(lapply(majors, cover))
}

# Short-form roots of a published list: a character vector of items, or one
# text of items separated by commas ("410.x, 412.x"). The roots come sorted by
# bytes and without duplicates.
published_to_roots <- function(items) {
  items <- trimws(unlist(strsplit(items, ",", fixed = TRUE)))
  items <- items[nzchar(items)]
  roots <- unlist(lapply(strsplit(items, "-", fixed = TRUE), function(ends) {
    if (length(ends) > 2L)
      stop(sprintf("cannot read the published range '%s'",
                   paste(ends, collapse = "-")), call. = FALSE)
    shorts <- vapply(ends, published_end_to_short, "")
    if (length(shorts) == 1L) shorts else range_to_roots(shorts[1L], shorts[2L])
  }))
  sort(unique(as.character(roots)), method = "radix")
}
