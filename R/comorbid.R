# Comorbidity flags per visit: the user's map read into short-form roots,
# codes judged against it, and the one pass over the rows (comorbid_pass()).

#' Comorbidities of visits
#'
#' Flags, for every visit, each comorbidity of `map` that holds any code of
#' the visit. A map code stands for itself and all its children (see
#' [children()]), so a map may list categories such as `"250"` for all of
#' diabetes, or ranges such as `"401-405"`.
#'
#' `x` may also be a lazy table of a database (`dbplyr`: DuckDB, PostgreSQL,
#' SQLite, Spark, ...): the flags are then computed inside the database and
#' come back as a lazy table, see [comorbid_database].
#'
#' @section Columns:
#' `x` may be long (one row per visit and code) or wide (one row per visit,
#' codes in several columns such as `dx1` to `dx25`): all code columns of a
#' row count for that row's identifier, so both forms give the same flags.
#' When `code` is not given, the code columns are found by their content:
#' each character or factor column is judged on a fixed sample of about
#' 2,000 of its non-missing values, and counts when most of them are codes
#' that ICD-9-CM defines (see [dxcodeHierarchy]), in either form. The
#' identifier column and columns named like procedures or groupers (`PR1`,
#' `proc*`, `drg*`, `cpt*`, `hcpcs*`) are left out. Several code columns must
#' share a name stem (`dx1`, `dx2`, ...); otherwise, or when no column
#' qualifies, `comorbid()` stops and asks for `code`. When `id` is not given,
#' the one column named like an identifier (`visit_id`, `patient_id`,
#' `encounter`, any name ending in `id`, ...) is used; with more than one
#' such column (`subject_id` and `hadm_id`) it stops and asks for `id`. Guessed
#' columns are reported with a message, which `quiet = TRUE` silences.
#' Numeric code columns are refused: numbers lose leading zeros (`0389`
#' becomes `389`, another code).
#'
#' @section Code forms:
#' Codes are trimmed and upper-cased, then read in short form (`25000`) or
#' decimal form (`250.00`). With `short_code = NULL` each code is read by its
#' own form: with a `.` it is decimal, without one short. This cannot misread
#' an ICD-9-CM code, because a decimal code without a point is a major, the
#' same in both forms. `TRUE` or `FALSE` force one form. When more than 5% of
#' the non-missing codes cannot be read in the form used, a warning gives
#' their number and a few examples; such codes flag nothing.
#'
#' @section Rows of the result:
#' With `aggregate = TRUE` (the default) each identifier is one visit, placed
#' where it first appears, wherever its rows are. `aggregate = FALSE` makes
#' every run of adjacent rows with the same identifier one visit: it is the
#' faster path for data already grouped by visit, and gives a further row for
#' an identifier that comes back after another. `NA` identifiers form one
#' visit whose identifier is `NA`.
#'
#' @param x Visit data: a data frame, tibble or data.table (or a named list of
#'   equal-length vectors), long or wide.
#' @param map The comorbidity map: a named list with one character vector of
#'   codes per comorbidity, each code a code in either form (`"428"`,
#'   `"428.0"`, `"v1001"`), the published `"428.x"`, or a range (`"401-405"`,
#'   `"401.0-401.9"`); or the name of a shipped map, `"charlson"` or
#'   `"elixhauser"` (see [charlson_map]).
#' @param id The name of the identifier column. By default the one column
#'   named like an identifier.
#' @param code The name of the code column, or a character vector of names of
#'   code columns (wide data). By default found by content (see Columns).
#' @param short_code `NULL` to read each code by its own form, `TRUE` to read
#'   all codes as short codes, `FALSE` as decimal codes.
#' @param short_map The same for the codes of `map`; ignored for a shipped map.
#' @param aggregate `TRUE` for one row per identifier wherever its rows are,
#'   `FALSE` for one row per run of adjacent rows with the same identifier.
#' @param hierarchy `TRUE` to clear, for the shipped maps, the milder flag of
#'   each pair where the more severe one is set: for `"charlson"` `mld` under
#'   `msld`, `diab` under `diabwc`, `canc` under `metacanc`; for
#'   `"elixhauser"` `hypunc` under `hypc`, `diabunc` under `diabc`, `solidtum`
#'   under `metacanc`. An error with a map of one's own.
#' @param as_data_frame `TRUE` to return a data frame whose first column is
#'   the identifier (named and typed like the identifier column of `x`),
#'   followed by one logical column per comorbidity.
#' @param threads `NULL` for the OpenMP runtime's default number of threads,
#'   or the number of threads of this call.
#' @param quiet `TRUE` to say nothing about guessed columns.
#' @return A logical matrix with one row per visit and one column per
#'   comorbidity; the row names are the identifiers (as text) and the column
#'   names the names of `map`. Or, with `as_data_frame = TRUE`, a data frame.
#'   Codes that are `NA`, unreadable or in no comorbidity flag nothing.
#' @seealso [comorbid_charlson()], [charlson_score()], [long_to_wide()],
#'   [comorbid_database] for tables in a database
#' @examples
#' visits <- data.frame(
#'   visit_id = c("a", "a", "b", "c", "c"),
#'   code = c("25000", "4011", "4280", "V1001", "0389")
#' )
#' map <- list(diabetes = "250", hypertension = "401-405", heart_failure = "428")
#' comorbid(visits, map)
#'
#' # Wide claims, decimal and short codes mixed, rows of a patient apart
#' claims <- data.frame(patient = c(7, 8, 7), dx1 = c("250.01", "428.0", "4019"),
#'                      dx2 = c(NA, "401.9", NA))
#' comorbid(claims, map, id = "patient", code = c("dx1", "dx2"))
#' comorbid(claims, map, as_data_frame = TRUE, quiet = TRUE)
#' @export
comorbid <- function(x, map, id = NULL, code = NULL, short_code = NULL, short_map = NULL,
                     aggregate = TRUE, hierarchy = FALSE, as_data_frame = FALSE,
                     threads = NULL, quiet = FALSE) {
  short_code <- check_form(short_code, "short_code")
  aggregate <- check_flag(aggregate, "aggregate")
  hierarchy <- check_flag(hierarchy, "hierarchy")
  as_data_frame <- check_flag(as_data_frame, "as_data_frame")
  threads <- check_threads(threads)
  if (is_db_table(x))
    return(comorbid_db(x, map, id = id, code = code, short_code = short_code,
                       short_map = short_map, hierarchy = hierarchy, aggregate = aggregate,
                       quiet = quiet))
  pairs <- if (hierarchy) hierarchy_pairs(map) else NULL
  map <- resolve_map(map, short_map)
  columns <- visit_columns(x, id, code, quiet)
  classify <- function(distinct, counts) {
    short <- icd9_short_form(distinct, short_code)
    warn_unreadable(distinct, short, counts, short_code)
    short_flags(short, map)
  }
  pass <- comorbid_pass(columns$ids, columns$codes, classify, aggregate = aggregate,
                        threads = threads, as_data_frame = as_data_frame)
  flags <- clear_milder(pass$flags, pairs)
  ids <- columns$ids[pass$first]
  if (!as_data_frame) {
    dimnames(flags) <- list(ids_as_character(ids), names(map))
    return(flags)
  }
  structure(c(structure(list(ids), names = columns$id), flags),
            class = "data.frame", row.names = .set_row_names(length(ids)))
}

# The pairs (milder = more severe) of a shipped map given by name or as the
# shipped list itself; a map of one's own has none.
hierarchy_pairs <- function(map) {
  for (name in names(standard_map_data)) {
    if (identical(map, name) || identical(map, standard_map(name)))
      return(score_hierarchy[[name]])
  }
  abort("`hierarchy = TRUE` needs a shipped map (\"charlson\" or \"elixhauser\"), not a map of one's own")
}

# Clears each milder flag where its more severe partner is set, in a flag
# matrix or a list of flag columns.
clear_milder <- function(flags, pairs) {
  for (milder in names(pairs)) {
    if (is.list(flags)) flags[[milder]] <- flags[[milder]] & !flags[[pairs[[milder]]]]
    else flags[, milder] <- flags[, milder] & !flags[, pairs[[milder]]]
  }
  flags
}

# Warns once when more than 5% of the non-missing codes (cells, counted by
# `counts`) cannot be read in the form used.
warn_unreadable <- function(texts, short, counts, short_code) {
  bad <- unreadable_codes(texts, short)
  if (!any(bad)) return(invisible())
  filled <- sum(counts[grepl("[^[:space:]]", texts)])
  rows <- sum(counts[bad])
  if (rows <= 0.05 * filled) return(invisible())
  form <- if (is.null(short_code)) "ICD-9-CM codes"
          else if (short_code) "short ICD-9-CM codes (short_code = TRUE)"
          else "decimal ICD-9-CM codes (short_code = FALSE)"
  warning(sprintf("%s of %s non-missing codes (%.1f%%) cannot be read as %s and flag nothing, for example %s",
                  format(rows, big.mark = ","), format(filled, big.mark = ","),
                  100 * rows / filled, form, quote_names(texts[bad][seq_len(min(sum(bad), 5L))])),
          call. = FALSE)
}

# A user's map or a shipped map's name as a named list of distinct short-form
# roots, each standing for itself and its children. Every entry of a user's
# map is a code (read by `short_map` as codes are by icd9_short_form()), a
# published "428.x", or a range "a-b" of two such codes; anything else stops
# with an error naming the category and the entry.
resolve_map <- function(map, short_map = NULL, icd = 9) {
  if (!identical(icd, 9) && !identical(icd, 9L)) abort("`icd` must be 9, not %s", describe_number(icd))
  if (is.character(map) && length(map) == 1L && !is.na(map)) return(standard_map(map))
  short_map <- check_form(short_map, "short_map")
  map <- check_map(map)
  roots <- lapply(names(map), function(name) {
    entries <- map[[name]]
    unique(as.character(unlist(lapply(entries, map_entry_roots, short_map = short_map,
                                      category = name), use.names = FALSE)))
  })
  structure(roots, names = names(map))
}

map_entry_roots <- function(entry, short_map, category) {
  fail <- function(why)
    abort("`map$%s` holds '%s', which is %s", category, entry, why)
  if (is.na(entry)) fail("no code (NA)")
  text <- toupper(trimws(entry))
  ends <- sub("[.]X$", "", strsplit(text, "\\s*-\\s*")[[1L]])
  if (length(ends) != 1L + grepl("-", text, fixed = TRUE)) fail("neither a code nor a range of codes")
  short <- icd9_short_form(ends, short_map)
  if (anyNA(short)) fail("neither a code nor a range of codes")
  if (length(short) == 1L) return(short)
  tryCatch(range_to_roots(short[1L], short[2L]),
           error = function(e) fail(sprintf("no range of codes: %s", conditionMessage(e))))
}

# Flags of codes under a resolved map (see resolve_map()): a logical matrix
# with one row per code and one column per category. Codes are raw texts in
# either form, read as icd9_short_form() reads them.
code_flags <- function(codes, map, short_code = NULL) {
  short_flags(icd9_short_form(as.character(codes), short_code), map)
}

# Flags of short codes (padded majors, NA for no code): a code falls under a
# root when the root is a prefix of it, roots being never shorter than a
# major.
short_flags <- function(short, map) {
  roots <- unique(unlist(map, use.names = FALSE))
  member <- matrix(FALSE, length(roots), length(map))
  member[cbind(match(unlist(map, use.names = FALSE), roots),
               rep.int(seq_along(map), lengths(map)))] <- TRUE
  flags <- matrix(FALSE, length(short), length(map), dimnames = list(NULL, names(map)))
  for (width in 3:5) {
    at <- match(substr(short, 1L, width), roots)
    hit <- which(!is.na(at) & nchar(short) >= width)
    if (length(hit)) flags[hit, ] <- flags[hit, , drop = FALSE] | member[at[hit], , drop = FALSE]
  }
  flags
}

# A character vector as integer indices into its distinct values, the way a
# factor holds them, without sorting the levels. Real code columns repeat a
# few thousand codes: those of the first rows are matched against a small
# table, and only the rows they miss are hashed again.
factor_like <- function(x) {
  lev <- unique(x[seq_len(min(length(x), 65536L))])
  index <- match(x, lev)
  missing <- which(is.na(index))
  if (length(missing)) {
    rest <- x[missing]
    more <- unique(rest)
    index[missing] <- length(lev) + match(rest, more)
    lev <- c(lev, more)
  }
  structure(index, levels = lev)
}

check_map <- function(map) {
  if (is.character(map))
    abort("`map` must be a named list of codes or the name of a shipped map, not %s",
          describe(map))
  if (!is.list(map) ||
      (length(map) && (is.null(names(map)) || anyNA(names(map)) || !all(nzchar(names(map))))))
    abort("`map` must be a named list with one character vector of codes per comorbidity")
  if (anyDuplicated(names(map)))
    abort("`map` must have distinct names; '%s' appears twice",
          names(map)[anyDuplicated(names(map))])
  checked <- lapply(names(map), function(name) check_codes(map[[name]], sprintf("map$%s", name)))
  names(checked) <- names(map)
  checked
}
