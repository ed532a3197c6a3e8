# ICD-9-CM and ICD-10 side by side: which classification each code and each
# map entry can belong to, the classification of a set of codes taken as a
# whole, and a map of one's own split between the two for data of both eras.

# Which texts of `x` some form of ICD-9-CM or ICD-10 can hold; NA and blanks
# count as held (they give NA anyway). Warns as comorbid() does when more
# than 5% of the non-missing texts cannot be held, saying what became of them
# (`outcome`), so that text that is no code never silently becomes one.
held_as_codes <- function(x, outcome) {
  distinct <- unique(x)
  at <- match(x, distinct)
  held <- !is.na(icd9_short_form(distinct)) | !is.na(icd10_short_form(distinct)) |
    is_blank(distinct)
  warn_unread(distinct, !held, tabulate(at, length(distinct)),
              "codes of ICD-9-CM or ICD-10", outcome)
  held[at]
}

# The classification each code can belong to: "9" (only ICD-9-CM), "10"
# (only ICD-10) or "either", NA for a text that is neither. A code that reads
# in both forms (a V or E code such as V1001, E8020 or E119) is settled by
# the code lists: defined in one list alone, it belongs to that one; defined
# in both, or in neither, it is "either". The attribute "short" holds the
# short forms of the codes under each classification (list(`9`, `10`)).
icd_code_kinds <- function(codes, short_code = NULL) {
  short10 <- icd10_short_form(codes, short_code)
  short9 <- rep(NA_character_, length(codes))
  maybe9 <- maybe_icd9(short10)
  short9[maybe9] <- icd9_short_form(codes[maybe9], short_code)
  in9 <- !is.na(short9)
  in10 <- !is.na(short10)
  both <- which(in9 & in10)
  if (length(both)) {
    defined9 <- icd9_is_defined_short(short9[both])
    defined10 <- icd10_is_defined_short(short10[both])
    in9[both] <- defined9 | !defined10
    in10[both] <- defined10 | !defined9
  }
  kinds <- rep(NA_character_, length(codes))
  kinds[in9] <- "9"
  kinds[in10] <- "10"
  kinds[in9 & in10] <- "either"
  structure(kinds, short = list(`9` = short9, `10` = short10))
}

# Which texts may have an ICD-9-CM reading, from their ICD-10 readings
# `short10`: a text that reads as ICD-10 from a letter other than V or E has
# none (ICD-9-CM codes start with a digit, V or E), so only the others need
# the slower reader of ICD-9-CM.
maybe_icd9 <- function(short10) {
  which(!grepl("^[A-DF-UW-Z]", short10))
}

# 9 or 10: the classification of a set of codes taken as a whole, from its
# distinct texts. It is decided only when no code belongs to the other one
# alone; codes of both, or only codes that could be either, stop with an
# error that says so. Texts that are no code count for neither; with no code
# at all the choice changes nothing and is 9. For a map of one classification
# only (`within`), it is that one, unless a code only the other holds says
# the codes are of the other, which stops the call. The result carries the
# attributes "counts": the number of distinct codes only ICD-9-CM can hold,
# only ICD-10 can hold, and either; and "short": the short forms of `codes`
# under the classification chosen, as icd_short_form() gives them (not for
# `within`). `distinct = TRUE` says that `codes` are distinct already. `arg`
# names the argument that chooses the classification; only `icd` can also
# name a column of classifications.
guess_icd <- function(codes, short_code = NULL, distinct = FALSE, within = NULL, arg = "icd",
                      method = NULL) {
  given <- as.character(codes)
  codes <- if (distinct) given else unique(given)
  codes <- codes[!is.na(codes)]
  kinds <- icd_code_kinds(codes, short_code)
  kind_number <- match(kinds, c("9", "10", "either"))
  of <- function(kind) codes[which(kind_number == match(kind, c("9", "10", "either")))]
  only9 <- of("9")
  only10 <- of("10")
  either <- of("either")
  counts <- c(icd9 = length(only9), icd10 = length(only10), either = length(either))
  if (length(within) == 1L) {
    held <- list(`9` = only9, `10` = only10)
    other <- setdiff(names(held), as.character(within))
    if (length(held[[other]])) {
      # Described as the guess describes codes of both, with the method.
      own <- held[[as.character(within)]]
      described <- function(icd, codes) sprintf("%s only %s can hold (%s)", count_codes(codes),
                                                 classification(icd)$name, code_examples(codes))
      abort("the codes %s: %s%s; %s reads %s codes only",
            if (length(own)) "mix ICD-9-CM and ICD-10" else paste("are", classification(other)$name),
            described(other, held[[other]]),
            if (length(own)) paste(" and", described(within, own)) else "",
            if (is.null(method)) "the map"
            else sprintf("the method \"%s\" (%s)", method$name, method$title),
            classification(within)$name, arg = "icd", kind = "code")
    }
    return(structure(within, counts = counts))
  }
  if (length(only9) && length(only10))
    abort(paste("the codes mix ICD-9-CM and ICD-10: %s only ICD-9-CM can hold (%s)",
                "and %s only ICD-10 can hold (%s); give `%s = 9` or `%s = 10`",
                "(one call per era)%s"),
          count_codes(only9), code_examples(only9),
          count_codes(only10), code_examples(only10), arg, arg,
          if (arg == "icd") ", or the name of a column holding 9 or 10 per row as `icd`" else "",
          arg = arg, kind = "code")
  if (!length(only9) && !length(only10) && length(either))
    abort("the %s can %s ICD-9-CM or ICD-10 (%s); say which with `%s = 9` or `%s = 10`",
          count_codes(either), if (length(either) == 1L) "be" else "each be",
          code_examples(either), arg, arg, arg = arg, kind = "code")
  icd <- if (length(only10)) 10L else 9L
  short <- attr(kinds, "short")[[as.character(icd)]]
  if (!identical(codes, given)) short <- short[match(given, codes)]
  structure(icd, counts = counts, short = short)
}

count_codes <- function(codes) {
  n <- length(codes)
  sprintf("%s distinct code%s", format_count(n), if (n == 1L) "" else "s")
}

code_examples <- function(codes, n = 3L) {
  shown <- paste(quote_value(codes[seq_len(min(n, length(codes)))]), collapse = ", ")
  if (length(codes) > n) paste0(shown, ", ...") else shown
}

# ---- Maps of both classifications -------------------------------------------

# Which classifications hold each map entry (codes and ranges, no NA):
# logical vectors `in9` and `in10`, `reads9`, `reads10` for the entries that
# have the shape of each, and `ends`, the entries' ends under each
# (list(`9` = icd9_entry_ends(), `10` = icd10_entry_ends())). An entry of one shape alone belongs to that
# classification. One of both shapes (a V or E code such as V10, E890 or
# E8020) is settled by the code lists: ICD-9-CM holds it where its list
# defines it, written with its whole major (E000: "E00" or "E08.x" are
# ICD-10 to the eye, whatever zeros ICD-9-CM would fill in), and ICD-10
# wherever ICD-9-CM does not hold it alone, that is where the ICD-10-CM list
# defines it too or ICD-9-CM does not. WHO categories missing from the
# ICD-10-CM list (E14) thus stay ICD-10.
map_entry_classes <- function(entries, short_map = NULL) {
  ends10 <- icd10_entry_ends(entries, short_map)
  # Only entries that may have an ICD-9-CM reading are read as ICD-9-CM.
  maybe9 <- maybe_icd9(ends10$from)
  ends9 <- lapply(icd9_entry_ends(entries[maybe9], short_map), function(column) {
    all <- rep(column[NA_integer_], length(entries))
    all[maybe9] <- column
    all
  })
  ends9$padded[is.na(ends9$padded)] <- FALSE
  reads9 <- !is.na(ends9$from)
  reads10 <- !is.na(ends10$from)
  in9 <- reads9
  in10 <- reads10
  both <- which(reads9 & reads10)
  if (length(both)) {
    in9[both] <- ends_defined(ends9, both, 9L)
    in10[both] <- !in9[both] | ends_defined(ends10, both, 10L)
  }
  list(in9 = in9, in10 = in10, reads9 = reads9, reads10 = reads10,
       ends = list(`9` = ends9, `10` = ends10))
}

# TRUE for the entries `at` of `ends` (their ends in short form, as
# icd9_entry_ends() gives them), entries of both shapes, that the code list
# of `icd` defines: a code of the list starts with the first end, and the
# list defines the major (the category) of the last: an entry may be a root
# above the codes of the list, and a published range may end past its last
# code (E950.0-E959.9). An ICD-9-CM end whose major's zeros were filled in is
# written as no ICD-9-CM code is.
ends_defined <- function(ends, at, icd) {
  known <- code_list_starts(icd)
  first <- ends$from[at]
  last <- ifelse(is.na(ends$to[at]), first, ends$to[at])
  first %in% known$starts & classification(icd)$major(last) %in% known$codes & !ends$padded[at]
}

# The V and E codes of the shipped list of `icd`, and every start of them of
# three or more characters, built once: maps are read on every call. An
# entry of both shapes starts with V or E, so no other code of the lists can
# define it, and the small lists of those codes load at once.
code_list_cache <- new.env(parent = emptyenv())

code_list_starts <- function(icd) {
  key <- as.character(icd)
  if (is.null(code_list_cache[[key]])) {
    codes <- if (icd == 9L) icd9_codes()[grepl("^[VE]", icd9_codes())] else icd10cm_ve_codes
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
  flat <- flat_map(map)
  classes <- map_entry_classes(flat$entries, short_map)
  neither <- which(!classes$in9 & !classes$in10)
  if (length(neither))
    abort("`map$%s` holds %s, which is no ICD-9-CM or ICD-10 code or range",
          names(map)[flat$category[neither[1L]]], quote_value(flat$entries[neither[1L]]),
          arg = "map", kind = "method")
  by_category <- function(held) split(held, factor(flat$category, seq_along(map)))
  held_by <- function(held) structure(Map(`[`, map, by_category(held)), names = names(map))
  both <- by_category(classes$in9 & classes$in10)
  both <- unlist(lapply(which(vapply(both, any, NA)), function(k)
    sprintf("`map$%s` %s", names(map)[k], shown_entries(map[[k]][both[[k]]]))), use.names = FALSE)
  structure(list(`9` = held_by(classes$in9), `10` = held_by(classes$in10)), both = both)
}

# Says once which entries of a split map (icd_split_map()) count under both
# classifications: with a column of versions they flag codes of either era.
report_split_map <- function(split, quiet) {
  both <- attr(split, "both")
  if (!length(both) || quiet) return(invisible())
  message(sprintf(paste("Counting under both ICD-9-CM and ICD-10 the entries whose lists both",
                        "define them: %s (an E code in decimal form is read by one: E89.0 as",
                        "ICD-10, E890.0 as ICD-9-CM; or give one call per era, or quiet = TRUE)"),
                  paste(both, collapse = "; ")))
}

# Up to five entries, quoted, and how many more there are.
shown_entries <- function(entries) {
  shown <- quote_names(entries[seq_len(min(5L, length(entries)))])
  if (length(entries) > 5L) sprintf("%s and %d more", shown, length(entries) - 5L) else shown
}
