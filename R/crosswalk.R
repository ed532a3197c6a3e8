# Codes of one classification translated into the other by CMS's General
# Equivalence Mappings (the data set icd_gems): icd_crosswalk() for codes in
# memory or in a database, translate_map() for a map of one's own. Codes are
# looked up in the native hash index of src/icd10cm.cpp, as the ICD-10-CM
# lookups are; the GEM rows of each reading (direction, exact, combinations)
# are laid out once per session, by source code, with the index of their
# sources.

#' Translate codes between ICD-9-CM and ICD-10-CM with CMS's GEMs
#'
#' Looks each code up in CMS's General Equivalence Mappings ([icd_gems]) and
#' gives its targets in the other classification: one row per code and
#' target, in the order of `codes`.
#'
#' Codes are read in either form (each by its own: a code with a point is
#' decimal) and any case, trimmed of blanks. Targets come in the form of
#' their code: `"073.0"` gives `"A70"` and `"J17"` in decimal form, `"0730"`
#' in short form (which is the same for these two).
#'
#' @section Rows without a target:
#' A code keeps one row with an `NA` target, and says why in `reason`:
#' * `"not in the GEM"`: the GEM does not list the code (a code of a later
#'   fiscal year than the GEM's, a text that is no code, `NA`); the flags
#'   are `NA` too;
#' * `"no map"`: CMS marks the code as having no target (`no_map` is
#'   `TRUE`, the other flags are CMS's);
#' * `"approximate only"`: with `exact = TRUE`, every target of the code is
#'   approximate; the flags are `NA`.
#'
#' @section Combinations:
#' Some codes are expressed only by several codes of the other classification
#' together (`combination` is `TRUE`): ICD-9-CM 0730 (ornithosis with
#' pneumonia) is A70 (ornithosis) with J17 (pneumonia in diseases classified
#' elsewhere). CMS writes each way of combining as a numbered `scenario`, and
#' within it numbered choice lists (`choice_list`): one code of each choice
#' list of a scenario, together, expresses the code. `combinations = "all"`
#' gives every scenario's rows; `"first"` only those of scenario 1.
#'
#' @section Direction:
#' `"forward"` reads the GEM whose source is the codes' own classification
#' (for ICD-9-CM codes the file from ICD-9-CM to ICD-10-CM, for ICD-10-CM
#' codes the file from ICD-10-CM to ICD-9-CM). `"backward"` reads the other
#' file in reverse: the targets of a code are the codes whose rows list it as
#' their target, each once, approximate unless some row is exact; a reversed
#' row carries no combination, so `combination`, `scenario` and
#' `choice_list` are `NA`. `"both"` is the union of the two, the common
#' practice for translating code lists: the forward rows, then the reversed
#' pairs that they lack (a forward row of no map goes where reversed rows
#' give the code targets).
#'
#' @section Headers:
#' A code that is a header (a category or subcategory, not billable) in the
#' code list of the GEM's release (ICD-10-CM of FY2016, see [icd_gems];
#' ICD-9-CM's final release) stands for the billable codes below it: each is
#' looked up in its place, and its rows hold that billable code in `code`
#' (in the header's form), with a message.
#'
#' @section Database tables:
#' When `codes` is a lazy table of `dbplyr` with one column of codes, the
#' result is a lazy table of the same columns, joined inside the engine: the
#' distinct code texts are fetched, translated in R as above, and the rows
#' of each go back to the connection as a small temporary table (as
#' [comorbid()] does with its code table, see [comorbid_database]), which the
#' rows of `codes` join on their raw text (`NULL` codes too). The rows come
#' back in no particular order; flags are booleans where the engine has them
#' (SQLite gives 1 and 0). [drop_dxcode_tables()] drops the temporary tables.
#'
#' @param codes A character vector or factor of codes, or a lazy table of
#'   one column of codes.
#' @param from `9` (ICD-9-CM) or `10` (ICD-10-CM), the classification of
#'   `codes`; `NULL` guesses it from the codes (with a message), as
#'   [comorbid()] guesses `icd`, or takes the other one than `to`.
#' @param to The classification of the targets, the other one than `from`;
#'   `NULL` for the other one.
#' @param exact `TRUE` to keep only the targets that are not approximate.
#' @param combinations `"all"` for the rows of every scenario of a
#'   combination, `"first"` for those of the first scenario only.
#' @param direction `"forward"`, `"backward"` or `"both"`: which GEM is read
#'   (see the section Direction).
#' @param quiet `TRUE` to say nothing of the guess of `from` and of the
#'   headers expanded.
#' @return A data frame with the columns `code` (the code as given, or the
#'   billable code of a header), `target` (the code of the other
#'   classification, in the form of `code`; `NA` for a code without a
#'   target), `approximate`, `no_map` and `combination` (logical: CMS's
#'   flags of the row), `scenario` and `choice_list` (integer: the numbers of
#'   a combination row, 0 for another row of the forward file) and `reason`
#'   (`NA` where there is a target; see the section Rows without a target).
#'   A lazy table of the same columns for a lazy table of codes.
#' @seealso [translate_map()] to translate a map of one's own, [icd_gems] for
#'   the table itself.
#' @examples
#' icd_crosswalk(c("0730", "428.0", "4280", "V2389", "0739"))
#' icd_crosswalk("A02.1")
#' icd_crosswalk(c("0730", "073"), from = 9, combinations = "first")
#' icd_crosswalk(c("4019", "25000"), exact = TRUE, direction = "both")
#' @export
icd_crosswalk <- function(codes, from = NULL, to = NULL, exact = FALSE,
                          combinations = c("all", "first"),
                          direction = c("forward", "backward", "both"), quiet = FALSE) {
  reading <- crosswalk_reading(
    check_choice(direction, "direction", c("forward", "backward", "both")),
    exact = check_flag(exact, "exact"),
    first_only = check_choice(combinations, "combinations", c("all", "first")) == "first")
  quiet <- check_flag(quiet, "quiet")
  if (in_database(codes)) return(keeping_random_seed(crosswalk_db)(codes, from, to, reading, quiet))
  # The encodings of a character vector are checked on its distinct texts,
  # and the codes again, for the row to name, only if one is invalid.
  if (!is.character(codes)) codes <- check_codes(codes, "codes")
  texts <- unique(codes)
  if (first_invalid_text(texts) > 0L) check_codes(codes, "codes")
  from <- crosswalk_from(texts, from, to, quiet)
  crosswalk_rows(texts, match(codes, texts), from, reading, quiet)$frame
}

# How icd_crosswalk() reads the GEMs: the direction, whether approximate
# targets are left out and whether only the first scenario of a combination
# is kept.
crosswalk_reading <- function(direction, exact = FALSE, first_only = FALSE) {
  list(direction = direction, exact = exact, first_only = first_only)
}

# The classification of the codes: `from` as given, or the other one than
# `to`, or guessed from the distinct texts (with the message of the other
# guesses); `to` must be the other one.
crosswalk_from <- function(texts, from, to, quiet) {
  if (!is.null(to)) to <- check_icd(to, "to")
  if (!is.null(from)) {
    from <- check_icd(from, "from")
  } else if (!is.null(to)) {
    from <- other_classification(to)
  } else {
    from <- as.vector(guess_icd(texts, distinct = TRUE, arg = "from"))
    report_guesses(sprintf("from = %d", from), quiet)
  }
  if (!is.null(to) && to == from)
    abort("`to` must be the other classification than the codes' (`from = %d`), not %d",
          from, to, arg = "to")
  from
}

# The one classification other than `icd`.
other_classification <- function(icd) setdiff(classification_numbers(), icd)

# ---- The rows of a translation ----------------------------------------------

# icd_crosswalk() of the distinct texts `texts` of `from`, the code of each
# place of the input being texts[at] (`counts` the places of each text): a
# list of the data frame `frame` and `per_input`, the number of rows of each
# code of the input.
crosswalk_rows <- function(texts, at, from, reading, quiet,
                           counts = tabulate(at, length(texts))) {
  lookup <- gem_lookup(from, reading)
  short <- icd_short_form(texts, from)
  warn_unread(texts, unreadable_codes(texts, short), counts,
              sprintf("%s codes", classification(from)$name), "have no target")
  items <- crosswalk_items(texts, short, lookup, from, quiet)
  # The rows of each item, then those of each distinct text (its items'), then
  # those of each code of the input.
  first <- lookup$first[items$place]
  count <- lookup$count[items$place]
  unlisted <- is.na(items$place)
  first[unlisted] <- lookup$unlisted
  count[unlisted] <- 1L
  item_rows <- rep.int(first, count) + sequence(count) - 1L
  row_item <- rep.int(seq_along(first), count)
  text_count <- tabulate(items$text[row_item], length(texts))
  text_start <- cumsum(text_count) - text_count
  n <- text_count[at]
  picked <- rep.int(text_start[at], n) + sequence(n)
  rows <- item_rows[picked]
  item <- row_item[picked]
  columns <- lookup$columns
  target <- columns$target[rows]
  if (any(items$decimal)) {
    decimal <- which(items$decimal[item])
    target[decimal] <- columns$target_decimal[rows[decimal]]
  }
  frame <- plain_frame(list(
    code = items$code[item], target = target, approximate = columns$approximate[rows],
    no_map = columns$no_map[rows], combination = columns$combination[rows],
    scenario = columns$scenario[rows], choice_list = columns$choice_list[rows],
    reason = columns$reason[rows]))
  list(frame = frame, per_input = n)
}

# What each distinct text is looked up as: itself, or, for a header of the
# GEM's code list, each billable code below it. A list, one element per
# item in the order of the texts: `text` (the place of its text), `code` (the
# code shown: the text, or the billable code in the header's form),
# `decimal` (whether the text is in decimal form) and `place` (the code's
# place in the index of `lookup`, NA for a code the GEM does not list).
crosswalk_items <- function(texts, short, lookup, from, quiet) {
  place <- code_places(lookup$index, short, from)
  decimal <- grepl(".", texts, fixed = TRUE)
  items <- list(text = seq_along(texts), code = texts, decimal = decimal, place = place)
  unlisted <- which(is.na(place))
  headers <- unlisted[is_gem_header(short[unlisted], from)]
  if (!length(headers)) return(items)
  under <- codes_under(short[headers], gem_billable_codes(from))
  header <- headers[under$prefix]
  expanded <- unique(header)
  count <- rep.int(1L, length(texts))
  count[expanded] <- tabulate(header, length(texts))[expanded]
  text <- rep.int(seq_along(texts), count)
  at_header <- text %in% expanded
  code <- texts[text]
  code[at_header] <- under$code
  in_decimal <- at_header & decimal[text]
  code[in_decimal] <- classification(from)$convert_form(code[in_decimal], TRUE)
  item_place <- place[text]
  item_place[at_header] <- code_places(lookup$index, under$code, from)
  report_headers(texts[expanded], code[at_header & text == expanded[1L]], length(under$code),
                 from, quiet)
  list(text = text, code = code, decimal = decimal[text], place = item_place)
}

# Says which headers stand for their billable codes (`first`, those of the
# first header; `count` of all).
report_headers <- function(headers, first, count, from, quiet) {
  if (quiet) return(invisible())
  year <- gem_list_year(from)
  message(sprintf(paste("Looking up %s header%s as the %s billable codes below %s in %s",
                        "(%s is %s); their rows hold the billable code in `code` (or quiet = TRUE)"),
                  format_count(length(headers)), if (length(headers) == 1L) "" else "s",
                  format_count(count), if (length(headers) == 1L) "it" else "them",
                  if (is.null(year)) sprintf("the final %s release", classification(from)$name)
                  else sprintf("the %s list of FY%d", classification(from)$name, year),
                  quote_value(headers[1L]), code_examples(first)))
}

# TRUE for the short codes (NA for no code) that are headers in the code list
# of `from` of the GEM's year: defined there, not billable.
is_gem_header <- function(short, from) {
  rules <- classification(from)
  year <- gem_list_year(from)
  given <- !is.na(short)
  header <- given
  header[given] <- rules$is_defined(short[given], TRUE, year) &
    !rules$is_billable(short[given], TRUE, year)
  header
}

# The codes of `codes` (distinct) that start with each of the distinct
# `prefixes`: a list of the pairs, `prefix` (its place) and `code`, ordered by
# prefix, then as `codes`. One match() of the codes' starts per width.
codes_under <- function(prefixes, codes) {
  prefix <- integer()
  code <- integer()
  widths <- nchar(prefixes, type = "bytes")
  for (width in unique(widths)) {
    of_width <- which(widths == width)
    hit <- of_width[match(substr(codes, 1L, width), prefixes[of_width])]
    found <- which(!is.na(hit))
    prefix <- c(prefix, hit[found])
    code <- c(code, found)
  }
  sorted <- order(prefix, code, method = "radix")
  list(prefix = prefix[sorted], code = codes[code[sorted]])
}

# ---- The GEMs laid out for lookups ------------------------------------------

# What the session has built of the GEMs and the code lists: the lookups
# of each reading, the indexes of the groupers (R/ccs.R).
crosswalk_cache <- new.env(parent = emptyenv())

cached <- function(key, make) {
  if (is.null(crosswalk_cache[[key]])) assign(key, make(), envir = crosswalk_cache)
  crosswalk_cache[[key]]
}

# A native hash index of the distinct short codes `short` of the
# classification `icd` (src/icd10cm.cpp, the index of the ICD-10-CM lookups),
# and the places in it of other short codes (NA for those it does not hold).
code_index <- function(short, icd) {
  dx_call("dxcode_icd10cmIndex", classification(icd)$index_key(short))
}

code_places <- function(index, short, icd) {
  dx_call("dxcode_icd10cmRows", index, classification(icd)$index_key(short), TRUE)
}

# The fiscal year of the GEMs (the data set's attribute, see data-raw/crosswalks.R).
gem_release_year <- function() attr(shipped_data("icd_gems"), "release_year")

# The year of the code list of `icd` that the GEMs were made with, as its
# lookups take it: the GEMs' year where the list changes by year
# (ICD-10-CM), NULL where there is one list (ICD-9-CM's final release).
gem_list_year <- function(icd) if (is.null(classification(icd)$year_refused)) gem_release_year()

# The billable codes of `icd` in the GEMs' year, sorted by bytes.
gem_billable_codes <- function(icd) {
  cached(paste("billable", icd), function() {
    rules <- classification(icd)
    codes <- rules$codes()
    codes[rules$is_billable(codes, TRUE, gem_list_year(icd))]
  })
}

# The level of icd_gems$direction whose sources are codes of `from`.
gem_direction <- function(from) sprintf("icd%d_to_icd%d", from, other_classification(from))

gem_columns <- c("source", "target", "approximate", "no_map", "combination", "scenario",
                 "choice_list")

# The GEM rows that map codes of `from` in `direction` (see icd_crosswalk()),
# sorted by source, each source's rows in their order: "forward" the file
# from `from`; "backward" the file into `from` reversed, without its rows of
# no map, each pair once, exact where any of its rows is; "both" the
# forward rows, then the reversed pairs they lack.
gem_rows <- function(from, direction) {
  gems <- shipped_data("icd_gems")
  own <- gems[gems$direction == gem_direction(from), gem_columns]
  if (direction == "forward") return(own)
  into <- gems[gems$direction == gem_direction(other_classification(from)) & !gems$no_map, ]
  reversed <- data.frame(source = into$target, target = into$source,
                         approximate = into$approximate, no_map = FALSE, combination = NA,
                         scenario = NA_integer_, choice_list = NA_integer_,
                         stringsAsFactors = FALSE)
  reversed <- reversed[order(reversed$source, reversed$target, reversed$approximate,
                             method = "radix"), ]
  n <- nrow(reversed)
  again <- c(FALSE, reversed$source[-1L] == reversed$source[-n] &
                      reversed$target[-1L] == reversed$target[-n])
  reversed <- reversed[!again, ]
  if (direction == "backward") return(reversed)
  pair <- function(rows) paste(rows$source, rows$target)
  added <- reversed[!pair(reversed) %in% pair(own), ]
  own <- own[!(own$no_map & own$source %in% added$source), ]
  both <- rbind(own, added)
  # Radix orders are stable: a source's forward rows stay first.
  both[order(both$source, method = "radix"), ]
}

# The lookup of codes of `from` under a reading of the GEMs (crosswalk_reading()):
# `index`, the native index of the sources; `first` and `count`, the rows of
# each source in `columns` (the columns of the result, the target in short
# and in decimal form, and `reason`); `unlisted`, the row of a code that the
# GEM does not list. A source whose rows are all left out (approximate, under
# `exact`) keeps one row without a target.
gem_lookup <- function(from, reading) {
  key <- paste("lookup", from, reading$direction, reading$exact, reading$first_only)
  cached(key, function() {
    rows <- gem_rows(from, reading$direction)
    sources <- unique(rows$source)
    keep <- rep(TRUE, nrow(rows))
    if (reading$exact) keep <- !rows$approximate | rows$no_map
    if (reading$first_only) keep <- keep & (is.na(rows$scenario) | rows$scenario <= 1L)
    rows <- rows[keep, ]
    left_out <- setdiff(sources, rows$source)
    none <- as.list(rows[0L, ])
    none[] <- lapply(none, function(column) column[NA_integer_])
    if (length(left_out)) {
      rows <- rbind(rows, plain_frame(c(list(source = left_out),
                                        lapply(none[-1L], rep, length(left_out)))))
      rows <- rows[order(rows$source, method = "radix"), ]
    }
    reason <- ifelse(rows$no_map %in% TRUE, "no map",
                     ifelse(is.na(rows$target), "approximate only", NA_character_))
    columns <- c(as.list(rows[gem_columns[-1L]]), list(reason = reason))
    columns <- lapply(columns, function(column) c(column, column[NA_integer_]))
    columns$reason[length(columns$reason)] <- "not in the GEM"
    target <- columns$target
    columns$target_decimal <- target
    given <- which(!is.na(target))
    columns$target_decimal[given] <-
      classification(other_classification(from))$convert_form(target[given], TRUE)
    list(index = code_index(sources, from), first = match(sources, rows$source),
         count = tabulate(match(rows$source, sources), length(sources)),
         columns = columns, unlisted = length(columns$target))
  })
}

# ---- Database tables --------------------------------------------------------

# icd_crosswalk() of a lazy table of one column of codes: its distinct texts
# are translated in R and their rows uploaded as a temporary table (as
# comorbid()'s code table is, R/comorbid-db.R), which the table's rows join on
# their raw text, NULL with NULL.
crosswalk_db <- function(x, from, to, reading, quiet) {
  need_db_packages()
  column <- colnames(x)
  if (length(column) != 1L)
    abort(paste("`codes` must be a lazy table of one column of codes, not of %d (%s);",
                "select the code column with dplyr::select()"),
          length(column), paste(column, collapse = ", "), arg = "codes", kind = "column")
  counted <- db_count_codes(x, column)
  texts <- as.character(counted[[column]])
  from <- crosswalk_from(texts, from, to, quiet)
  found <- crosswalk_rows(texts, seq_along(texts), from, reading, quiet, counts = counted$count)
  key <- free_name("text", names(found$frame))
  table <- c(stats::setNames(list(rep.int(texts, found$per_input)), key), found$frame)
  con <- dbplyr::remote_con(x)
  uploaded <- db_upload_flags(con, plain_frame(table))
  # A table made by this call goes again if the call fails or is
  # interrupted before the lazy result that refers to it exists.
  done <- FALSE
  if (uploaded$created) on.exit(if (!done) db_drop_table(con, uploaded$name), add = TRUE)
  rows <- dplyr::select(x, dplyr::all_of(stats::setNames(column, key)))
  out <- dplyr::inner_join(rows, uploaded$table, by = key, na_matches = "na")
  out <- dplyr::select(out, dplyr::all_of(names(found$frame)))
  done <- TRUE
  out
}

# ---- Maps translated --------------------------------------------------------

#' Translate a map of one's own into the other classification
#'
#' Rewrites a map of one's own (a named list of codes and ranges, as
#' [comorbid()] takes it) written in one classification as a map of codes of
#' the other, through CMS's General Equivalence Mappings ([icd_gems]): each
#' entry stands for the billable codes below it in the code list of the
#' GEM's release (ICD-10-CM of FY2016; ICD-9-CM's final release), and each of
#' those codes for its targets ([icd_crosswalk()], every scenario of a
#' combination, approximate targets included). The translated map lists, per
#' category, the distinct targets, sorted.
#'
#' A published method (`"charlson"`, `"elixhauser_ahrq2025"`, ...) keeps its
#' own lists in both classifications, and [comorbid()] reads each code under
#' the list of its own: its name is refused here.
#'
#' The entries that found no target are listed in the attribute
#' `"untranslated"`, with a one-line message: an entry with no billable code
#' of the GEM's release below it (a code of a later fiscal year, a WHO code
#' that ICD-10-CM lacks) or whose codes the GEM does not list gives `"not in
#' the GEM"`; one whose codes CMS marks as having no target gives `"no
#' map"`.
#'
#' In [comorbid()] each code of the translated map stands, as any entry of a
#' map of one's own, for itself and the codes below it: a code of ICD-10-CM
#' that a later fiscal year split (A04.7 into A04.71 and A04.72) takes in its
#' new codes too.
#'
#' @param map A named list of character vectors of codes and ranges, all of
#'   the classification other than `to`.
#' @param to `9` to translate an ICD-10 map into ICD-9-CM, `10` to translate
#'   an ICD-9-CM map into ICD-10-CM.
#' @param direction `"both"` (the union of the two GEMs, the common
#'   practice), `"forward"` or `"backward"`, as [icd_crosswalk()] reads them.
#' @param quiet `TRUE` to say nothing of the entries without a target.
#' @return A named list of character vectors of short codes of the
#'   classification `to`, one per category of `map` (with its attribute
#'   `"labels"` when `map` has one), and the attribute `"untranslated"`: a
#'   data frame of the columns `category`, `entry` and `reason`, one row per
#'   entry without a target.
#' @seealso [icd_crosswalk()]
#' @examples
#' mine <- list(chf = c("I50", "I11.0"), diabetes = "E10-E11", covid = "U07.1")
#' icd9 <- translate_map(mine, to = 9)
#' icd9$chf
#' attr(icd9, "untranslated")
#' translate_map(list(chf = "428", htn = "401-405"), to = 10)$htn
#' @export
translate_map <- function(map, to, direction = c("both", "forward", "backward"),
                          quiet = FALSE) {
  if (is_map_name(map))
    abort(paste("`map` names the published method \"%s\", which keeps its own lists of both",
                "classifications: comorbid() reads each code under the list of its own;",
                "translate_map() is for a map of one's own"), map, arg = "map", kind = "method")
  to <- check_icd(to, "to")
  reading <- crosswalk_reading(check_choice(direction, "direction",
                                            c("both", "forward", "backward")))
  quiet <- check_flag(quiet, "quiet")
  labels <- attr(map, "labels")
  map <- check_map(map)
  from <- other_classification(to)
  flat <- flat_map(map)
  args <- sprintf("map$%s", names(map))[flat$category]
  check_entries_of(flat$entries, args, from, to)
  # Each entry read as a category of its own, so that the report names it.
  roots <- classification(from)$map_roots(as.list(flat$entries), NULL, args)
  root_entry <- rep.int(seq_along(roots), lengths(roots))
  distinct_roots <- unique(unlist(roots, use.names = FALSE))
  under <- codes_under(distinct_roots, gem_billable_codes(from))
  codes <- unique(under$code)
  # Entry -> codes -> targets, as runs of places.
  codes_of_root <- split(match(under$code, codes), factor(under$prefix, seq_along(distinct_roots)))
  picked <- codes_of_root[match(unlist(roots, use.names = FALSE), distinct_roots)]
  code_entry <- rep.int(root_entry, lengths(picked))
  code <- unlist(picked, use.names = FALSE)
  crossed <- crosswalk_rows(codes, seq_along(codes), from, reading, quiet = TRUE)
  found <- crossed$frame
  input <- rep.int(seq_along(codes), crossed$per_input)
  hit <- !is.na(found$target)
  targets_of_code <- split(found$target[hit], factor(input[hit], seq_along(codes)))
  picked <- targets_of_code[code]
  target_entry <- rep.int(code_entry, lengths(picked))
  target <- unlist(picked, use.names = FALSE)
  category <- factor(flat$category[target_entry], seq_along(map))
  translated <- lapply(split(target, category), function(codes)
    sort(unique(codes), method = "radix"))
  names(translated) <- names(map)
  missing <- setdiff(seq_along(flat$entries), target_entry)
  no_map <- unique(code_entry[code %in% input[found$reason %in% "no map"]])
  report <- data.frame(category = names(map)[flat$category[missing]],
                       entry = flat$entries[missing],
                       reason = c("not in the GEM", "no map")[(missing %in% no_map) + 1L],
                       stringsAsFactors = FALSE)
  report_untranslated(report, length(flat$entries), to, quiet)
  if (!is.null(labels)) attr(translated, "labels") <- labels
  structure(translated, untranslated = report)
}

# Stops at the first entry that only `to`, the classification translated
# into, holds: the map must be written in `from`.
check_entries_of <- function(entries, args, from, to) {
  classes <- map_entry_classes(entries)
  theirs <- which(classes[[classification(to)$held]] & !classes[[classification(from)$held]])
  if (length(theirs))
    abort("`%s` holds %s, which is %s: a map translated to `to = %d` is written in %s",
          args[theirs[1L]], quote_value(entries[theirs[1L]]), classification(to)$name, to,
          classification(from)$name, arg = "map", kind = "code")
}

# Says in one line which entries of the map found no target.
report_untranslated <- function(report, entries, to, quiet) {
  if (quiet || !nrow(report)) return(invisible())
  shown <- utils::head(report, 5L)
  message(sprintf(paste0("%s of %s entries of `map` found no %s code in the GEMs: %s%s",
                         " (listed with the reason in the attribute \"untranslated\")"),
                  format_count(nrow(report)), format_count(entries), classification(to)$name,
                  paste(sprintf("`map$%s` %s", shown$category, quote_value(shown$entry)),
                        collapse = ", "),
                  if (nrow(report) > 5L) ", ..." else ""))
}
