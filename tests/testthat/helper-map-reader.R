# The map reader that reads one entry at a time: slow, plainly right, kept as
# the reference that the vectorised reader of R/classification.R is compared
# with (test-map-reader.R). Its functions live in an environment whose parent
# is the package's namespace, so that the code readers they call
# (icd9_short_form(), icd10_short_form(), check_map(), abort() ...) are the
# package's own. reference_map_reader$resolve_map(map, short_map, icd) and
# reference_map_reader$icd_split_map(map, short_map) give what the package
# gives, or stop with the same message.
reference_map_reader <- local({
  reader <- new.env(parent = asNamespace("dxcode"))
  eval(quote({

resolve_map <- function(map, short_map = NULL, icd = 9) {
  icd <- check_icd(icd)
  if (is_map_name(map)) return(shipped_map(map, icd))
  short_map <- check_optional_flag(short_map, "short_map")
  map <- check_map(map)
  rules <- classification(icd)
  entry_roots <- if (icd == 9L) icd9_entry_roots else icd10_entry_roots
  if (!is.null(rules$foreign_entry))
    for (name in names(map)) check_map_classification(map[[name]], name, short_map, rules)
  roots <- lapply(names(map), function(name)
    entry_roots(map[[name]], short_map, sprintf("map$%s", name)))
  structure(roots, names = names(map))
}

check_map_classification <- function(entries, category, short_map, rules) {
  classes <- map_entry_classes(entries, short_map)
  other <- classes$reads10 & !classes[[rules$held]]
  if (!any(other)) return(invisible())
  abort(rules$foreign_entry, category, quote_value(entries[other][1L]))
}

# Width of a full short code and of a major, by the code's letter.
code_widths <- function(letter) {
  list(full = 5L, major = if (letter == "E") 4L else 3L)
}

# Short-form roots covering the codes from `from` through `to` and their
# children: the prefixes whose whole subtree lies inside the range, found by
# descending from the majors (a root is never shorter than a major). Both ends are short codes of the same letter.
icd9_range_roots <- function(from, to) {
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

# The short-form roots of the entries of one map category, distinct: each
# entry a code (read by `short_map` as codes are by icd9_short_form()), a
# published "428.x", or a range "a-b" of two such codes; anything else
# stops, naming the category (`arg`) and the entry.
icd9_entry_roots <- function(entries, short_map = NULL, arg = "map") {
  unique(as.character(unlist(lapply(entries, icd9_entry_root, short_map = short_map, arg = arg),
                             use.names = FALSE)))
}

icd9_entry_root <- function(entry, short_map, arg) {
  fail <- function(why)
    abort("`%s` holds %s, which is %s", arg, quote_value(entry), why)
  short <- icd9_entry_ends(entry, short_map)[[1L]]
  if (is.null(short)) fail("neither a code nor a range of codes")
  if (length(short) == 1L) return(as.vector(short))
  tryCatch(icd9_range_roots(short[1L], short[2L]),
           error = function(e) fail(sprintf("no range of codes: %s", conditionMessage(e))))
}

# The ends of each ICD-9-CM map entry ("428.x", "V10.01", "401-405") in
# short form, as a list: NULL for an entry that is neither a code nor a
# range of codes. The attribute "padded" is TRUE when reading filled in a
# major's leading zeros ("42" is 042, "E00" is E000).
icd9_entry_ends <- function(entries, short_map = NULL) {
  if (!length(entries)) return(list())
  text <- toupper(trim_blanks(entries))
  pieces <- strsplit(text, "\\s*-\\s*")
  ends <- sub("[.]X$", "", unlist(pieces))
  short <- icd9_short_form(ends, short_map)
  entry <- rep.int(seq_along(entries), lengths(pieces))
  readable <- lengths(pieces) == 1L + grepl("-", text, fixed = TRUE) &
    !tabulate(entry[is.na(short)], length(entries))
  padded <- tabulate(entry[which(short != gsub(".", "", ends, fixed = TRUE))], length(entries)) > 0L
  out <- vector("list", length(entries))
  out[readable] <- lapply(which(readable), function(i)
    structure(short[entry == i], padded = padded[i]))
  out
}

# A code as a number: its characters as base-36 digits, padded to the full
# width with `fill`, so that numbers order codes as bytes do. 36^7 is well
# within the integers a double holds exactly.
icd10_code_number <- function(code, fill) {
  padded <- paste0(code, strrep(fill, icd10_width - nchar(code)))
  digits <- matrix(match(unlist(strsplit(padded, "")), icd10_alphabet) - 1,
                   nrow = icd10_width)
  colSums(digits * 36^((icd10_width - 1L):0))
}

# Short-form roots covering the codes from `from` through `to` (short forms),
# each end read at its own length with its children, in the order of bytes:
# digits before letters, so that C7A comes after C79 and before C80. The
# roots are the prefixes whose whole subtree lies inside the range, found by
# descending from the categories (a root is never shorter than a category).
icd10_range_roots <- function(from, to) {
  low <- icd10_code_number(from, "0")
  high <- icd10_code_number(to, "Z")
  if (low > high) abort("the range '%s-%s' is empty", from, to)
  cover <- function(prefixes) {
    first <- icd10_code_number(prefixes, "0")
    last <- icd10_code_number(prefixes, "Z")
    inside <- first >= low & last <= high
    partial <- !inside & last >= low & first <= high
    deeper <- if (any(partial))
      cover(paste0(rep(prefixes[partial], each = length(icd10_alphabet)), icd10_alphabet))
    c(prefixes[inside], deeper)
  }
  category_span <- 36^(icd10_width - 3L)
  numbers <- seq(floor(low / category_span), floor(high / category_span))
  categories <- vapply(numbers, function(n)
    paste(icd10_alphabet[c(n %/% 1296, n %/% 36 %% 36, n %% 36) + 1], collapse = ""), "")
  categories <- categories[grepl(paste0("^", icd10_category_pattern, "$"), categories)]
  sort(cover(categories), method = "radix")
}

# The short-form roots of the entries of one map category: codes in either
# form (or the form `short_map` says), and ranges "I20-I25" or
# "E10.0-E10.9". Any text that is no code or range (NA among them), and a
# range whose ends are in the wrong order, stop, naming the category.
icd10_entry_roots <- function(entries, short_map = NULL, arg = "map") {
  roots <- unlist(lapply(entries, function(entry) {
    short <- icd10_entry_ends(entry, short_map)[[1L]]
    if (is.null(short))
      abort("`%s` holds %s, which is no ICD-10 code or range", arg, quote_value(entry))
    if (length(short) == 1L) return(short)
    tryCatch(icd10_range_roots(short[1L], short[2L]), error = function(e)
      abort("`%s` holds %s, which is no range of codes: %s", arg, quote_value(entry), conditionMessage(e)))
  }))
  minimal_roots(as.character(roots))
}

# The ends of each ICD-10 map entry in short form, as a list: NULL for an
# entry that is no code or range. A lower-case ".x" ends a published
# category ("I21.x" is I21); an upper-case X is a character of a code
# (J09.X).
icd10_entry_ends <- function(entries, short_map = NULL) {
  if (!length(entries)) return(list())
  categories <- gsub("\\.x([ \t\r\n]*(-|$))", "\\1", entries)
  pieces <- strsplit(categories, "-", fixed = TRUE)
  short <- icd10_short_form(unlist(pieces), short_map)
  entry <- rep.int(seq_along(entries), lengths(pieces))
  # strsplit() drops an empty last end: "I21-" has one end, yet a dash.
  dashes <- nchar(gsub("[^-]", "", categories))
  readable <- lengths(pieces) == dashes + 1L & dashes <= 1L &
    !tabulate(entry[is.na(short)], length(entries))
  out <- vector("list", length(entries))
  out[readable] <- split(short, factor(entry, seq_along(entries)))[readable]
  unname(out)
}

# Sorted distinct roots without those that a shorter root already covers.
minimal_roots <- function(roots) {
  roots <- sort(unique(roots), method = "radix")
  covered <- rep(FALSE, length(roots))
  for (width in sort(unique(nchar(roots))))
    covered <- covered | (nchar(roots) > width &
                          substr(roots, 1L, width) %in% roots[nchar(roots) == width])
  roots[!covered]
}
# Which classifications hold each entry of one map category (codes and
# ranges, no NA): logical vectors `in9` and `in10`, and `reads9`, `reads10`
# for the entries that have the shape of each. An entry of one shape alone
# belongs to that classification. One of both shapes (a V or E code such as
# V10, E890 or E8020) is settled by the code lists: ICD-9-CM holds it where
# its list defines it, written with its whole major (E000: "E00" or "E08.x"
# are ICD-10 to the eye, whatever zeros ICD-9-CM would fill in), and ICD-10
# wherever ICD-9-CM does not hold it alone, that is where the ICD-10-CM list
# defines it too or ICD-9-CM does not. WHO categories missing from the
# ICD-10-CM list (E14) thus stay ICD-10.
map_entry_classes <- function(entries, short_map = NULL) {
  ends9 <- icd9_entry_ends(entries, short_map)
  ends10 <- icd10_entry_ends(entries, short_map)
  reads9 <- !vapply(ends9, is.null, NA)
  reads10 <- !vapply(ends10, is.null, NA)
  in9 <- reads9
  in10 <- reads10
  both <- which(reads9 & reads10)
  if (length(both)) {
    in9[both] <- ends_defined(ends9[both], 9L)
    in10[both] <- !in9[both] | ends_defined(ends10[both], 10L)
  }
  list(in9 = in9, in10 = in10, reads9 = reads9, reads10 = reads10)
}

# TRUE for the entries (a list of their ends in short form) that the code
# list of `icd` defines: a code of the list starts with the first end, and
# the list defines the major (the category) of the last: an entry may be a
# root above the codes of the list, and a published range may end past its
# last code (E950.0-E959.9). An ICD-9-CM end whose major's zeros were filled
# in is written as no ICD-9-CM code is.
ends_defined <- function(ends, icd) {
  known <- code_list_starts(icd)
  first <- vapply(ends, `[`, "", 1L)
  last <- vapply(ends, function(end) end[length(end)], "")
  padded <- vapply(ends, function(end) isTRUE(attr(end, "padded")), NA)
  first %in% known$starts & classification(icd)$major(last) %in% known$codes & !padded
}

# The codes of the shipped list of `icd` and every start of them
# of three or more characters, built once: maps are read on every call.
code_list_cache <- new.env(parent = emptyenv())

code_list_starts <- function(icd) {
  key <- as.character(icd)
  if (is.null(code_list_cache[[key]])) {
    codes <- classification(icd)$codes()
    starts <- unique(unlist(lapply(3:icd10_width, function(width)
      substr(codes[nchar(codes) >= width], 1L, width))))
    code_list_cache[[key]] <- list(codes = codes, starts = starts)
  }
  code_list_cache[[key]]
}

# A user's map for visits of both classifications (an icd column gives each
# row's): the entries of each category as two user maps, list(`9` = ...,
# `10` = ...), each entry in the maps of the classifications that hold it
# (map_entry_classes()). The attribute "both" names the entries that both
# hold, as "`map$<category>` '<entry>', ...". An entry neither reads stops,
# naming its category. Each of the two maps is read by resolve_map() under
# its classification.
icd_split_map <- function(map, short_map = NULL) {
  map <- check_map(map)
  classes <- lapply(map, map_entry_classes, short_map = short_map)
  for (name in names(map)) {
    neither <- !classes[[name]]$in9 & !classes[[name]]$in10
    if (any(neither))
      abort("`map$%s` holds %s, which is no ICD-9-CM or ICD-10 code or range", name,
            quote_value(map[[name]][neither][1L]))
  }
  held_by <- function(held) structure(lapply(names(map), function(name)
    map[[name]][classes[[name]][[held]]]), names = names(map))
  both <- unlist(lapply(names(map), function(name) {
    entries <- map[[name]][classes[[name]]$in9 & classes[[name]]$in10]
    if (length(entries)) sprintf("`map$%s` %s", name, shown_entries(entries))
  }))
  structure(list(`9` = held_by("in9"), `10` = held_by("in10")), both = both)
}

  }), envir = reader)
  reader
})
