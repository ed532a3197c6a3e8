# Comorbidity flags per visit: the call's maps read under the rules of each
# classification (R/classification.R), and the one pass over the rows
# (comorbid_pass()).

#' Comorbidities of visits
#'
#' Flags, for every visit, each comorbidity of `map` that holds any code of
#' the visit. A map code stands for itself and all its children (see
#' [children()]), so a map may list categories such as `"250"` for all of
#' diabetes, or ranges such as `"401-405"`. Codes may be ICD-9-CM or ICD-10
#' (ICD-10-CM and WHO ICD-10): see Classification.
#'
#' A code falls under a map's root by its characters, whether or not the
#' code lists define it: `"3425"`, which ICD-9-CM does not define (its codes
#' under 342.x have five characters), counts as hemiplegia under the
#' Charlson root `342`, as a truncated or locally extended code in claims
#' would. [is_defined()] tells such codes apart where that matters.
#'
#' The shipped maps are those of Quan et al. (2005): `"charlson"`, the 17
#' categories of the Charlson index, and `"elixhauser"`, the 31 categories of
#' the Elixhauser comorbidities (30 comorbidities, hypertension split into
#' uncomplicated and complicated), each in an enhanced ICD-9-CM and an ICD-10
#' list.
#'
#' @section Classification:
#' `icd = 9` reads every code as ICD-9-CM, `icd = 10` as ICD-10. With the
#' default `icd = NULL` the classification is decided from the distinct codes
#' of all code columns taken as a whole, never code by code: codes only
#' ICD-9-CM can hold (`4280`) against codes only ICD-10 can hold (`I509`),
#' the many V and E codes that are valid in both (`V1001`, `E8020`) being
#' settled by the code lists where they can be. The data are ICD-10 only
#' when no code is ICD-9-CM alone, and the other way round; the decision is
#' reported in the message that names guessed columns. Codes of both
#' classifications stop the call with their counts and examples, as do codes
#' that could each be either.
#'
#' Data that span a change of classification (US claims of October 2015) are
#' read in one call per era, or with `icd` naming a column that holds 9 or
#' 10 for each row (as MIMIC-IV's `icd_version`): each row's codes are then
#' read by the rules of their classification. With `icd = NULL`, a column
#' named like one (`icd_version`, `icdv`, `icd_ver`, in any case) whose
#' values are all 9 or 10, as numbers or texts, is taken as `icd`, and the
#' message on guesses names it; a column of other values (`NA` among them) is
#' not, and the classification is decided from the codes.
#'
#' With a column of versions as `icd`, a shipped map by name gives each
#' classification its own list, and a map of one's own is read under both
#' classifications, each entry going to the classification that holds it, so
#' one map may list the codes of both eras. For MIMIC-IV's diagnoses:
#'
#' ```
#' own <- list(heart_failure = c("428", "I50"), diabetes = c("250", "E08-E13"),
#'             mi = c("410", "I21"))
#' comorbid(diagnoses_icd, own, id = "hadm_id", code = "icd_code", icd = "icd_version")
#' ```
#'
#' An entry of ICD-9-CM's shape alone (`"428"`) or of ICD-10's alone (`"I50"`, `"E11.9"`)
#' goes to that one. A V or E code of both shapes is ICD-9-CM where the
#' ICD-9-CM list defines it, written with its whole major (`"E000"`; `"E00"` and
#' `"E08-E13"` are ICD-10), and ICD-10 unless ICD-9-CM alone defines it (`"V1001"`).
#' One that both lists define (`"V10"`, `"E890"`) counts under both, and a message
#' names it: in decimal form an E code is read by one (`"E89.0"` is ICD-10,
#' `"E890.0"` ICD-9-CM), or give one call per era. With `icd = 9` or `icd = 10`,
#' an entry that only the other classification holds stops the call. This path
#' makes one pass over the rows per classification, so it takes about twice
#' the time of the others.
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
#' that ICD-9-CM (see [dxcodeHierarchy]) or ICD-10-CM defines, in either
#' form. The
#' identifier column and columns named like procedures or groupers (`PR1`,
#' `PX1`, `proc*`, `prcdr*`, `drg*`, `cpt*`, `hcpcs*`) are left out. Several
#' code columns must share a name stem (`dx1`, `dx2`, ...); otherwise, or
#' when no column qualifies, `comorbid()` stops and asks for `code`. When `id`
#' is not given, the one column named like an identifier (`visit_id`,
#' `patient_id`, `encounter`, any name ending in `id`, ...) is used; with more
#' than one such column (`subject_id` and `hadm_id`) it stops and asks for
#' `id`. Guessed columns are reported with a message, which `quiet = TRUE`
#' silences.
#' Numeric code columns are refused: numbers lose leading zeros (`0389`
#' becomes `389`, another code). This holds for a column that shares the name
#' stem of the guessed code columns too: a sparse `DX23` whose few codes are
#' all digits comes back from `data.table::fread()` or `readr::read_csv()` as
#' integers, and is refused until read as text (`colClasses`, `col_types`);
#' such a column that holds no value at all (all `NA`, of any type) is left
#' out, since it flags nothing. A text column of that stem whose sample holds
#' no value but whose other rows do (a rare code in `DX25`) is a code column.
#'
#' Columns are found by name, so a name that two columns of `x` share stops
#' the call when the call would read it (as `id`, `code`, `icd`, or a
#' guessed column), naming it; names that the call does not read may repeat.
#' A comorbidity may not be named like the id column, whatever the form of
#' the result.
#'
#' @section Code forms:
#' Codes are trimmed and upper-cased, then read in short form (`25000`) or
#' decimal form (`250.00`). With `short_code = NULL` each code is read by its
#' own form: with a `.` it is decimal, without one short. This cannot misread
#' an ICD-9-CM code, because a decimal code without a point is a major, the
#' same in both forms; nor an ICD-10 code, whose point follows its category
#' of three characters (`E11.9`, `E119`). `TRUE` or `FALSE` force one form.
#' When more than 5% of
#' the non-missing codes cannot be read in the form used, a warning gives
#' their number and a few examples; such codes flag nothing.
#'
#' @section Rows of the result:
#' With `aggregate = TRUE` (the default) each identifier is one visit, placed
#' where it first appears, wherever its rows are. `aggregate = FALSE` makes
#' every run of adjacent rows with the same identifier one visit: it is the
#' faster path for data already grouped by visit, and gives a further row for
#' an identifier that comes back after another, with a warning that counts
#' such identifiers. `NA` identifiers form one visit whose identifier is
#' `NA`. Identifiers of `bit64::integer64` are 64-bit integers (bit64 need not be
#' loaded); the row names give their digits.
#'
#' @param x Visit data: a data frame, tibble or data.table (or a named list of
#'   equal-length vectors), long or wide.
#' @param map The comorbidity map: a named list with one character vector of
#'   codes per comorbidity, each code a code in either form (`"428"`,
#'   `"428.0"`, `"v1001"`, `"I50"`, `"E11.9"`), the published `"428.x"` or
#'   `"I21.x"`, or a range (`"401-405"`, `"401.0-401.9"`, `"I20-I25"`,
#'   `"E10.0-E10.9"`); or the name of a shipped map: `"charlson"` (17
#'   categories) or `"elixhauser"` (31 categories, Quan 2005), for the
#'   classification of the codes, or one of
#'   `"charlson_icd9"`, `"charlson_icd10"`, `"elixhauser_icd9"`,
#'   `"elixhauser_icd10"` (see [charlson_map], [charlson_icd10_map]).
#' @param id The name of the identifier column, or the names of several
#'   columns whose combination identifies a visit (`c("subject_id",
#'   "hadm_id")`; in memory only, not for a database table). By default the
#'   one column named like an identifier. A visit of several columns comes
#'   back with each of them, named and typed as in `x` (a data frame), or
#'   with row names that join their values with `"/"` (`"7/10"` for subject
#'   7, admission 10; a matrix has one text per row).
#' @param code The name of the code column, or a character vector of names of
#'   code columns (wide data). By default found by content (see Columns).
#' @param icd The classification of the codes: `9` (ICD-9-CM), `10` (ICD-10,
#'   ICD-10-CM), the name of a column of `x` holding 9 or 10 for each row, or
#'   `NULL` to take the column of versions named like `icd_version`, or else
#'   decide it from the codes as a whole (see Classification).
#' @param short_code `NULL` to read each code by its own form, `TRUE` to read
#'   all codes as short codes, `FALSE` as decimal codes.
#' @param short_map The same for the codes of `map`; ignored for a shipped map.
#' @param aggregate `TRUE` for one row per identifier wherever its rows are,
#'   `FALSE` for one row per run of adjacent rows with the same identifier.
#' @param hierarchy `TRUE` to clear, for the shipped maps of either
#'   classification, the milder flag of
#'   each pair where the more severe one is set: for `"charlson"` `mld` under
#'   `msld`, `diab` under `diabwc`, `canc` under `metacanc`; for
#'   `"elixhauser"` `hypunc` under `hypc`, `diabunc` under `diabc`, `solidtum`
#'   under `metacanc`. An error with a map of one's own. The scores always
#'   count only the more severe flag of a pair, whatever `hierarchy` says.
#'   The peers differ here: `medicalcoder` always applies the hierarchy to
#'   its flags, `comorbidity` only with `assign0 = TRUE`, dxcode with
#'   `hierarchy = TRUE`; compare flags of the same setting.
#' @param as_data_frame `TRUE` to return a data frame whose first column is
#'   the identifier (named and typed like the identifier column of `x`),
#'   followed by one logical column per comorbidity.
#' @param threads `NULL` for the OpenMP runtime's default number of threads,
#'   or the number of threads of this call.
#' @param quiet `TRUE` to say nothing about guessed columns, the guessed
#'   classification, and the entries of a map of one's own that count under
#'   both classifications (with a column of versions as `icd`).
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
#'
#' # ICD-10-CM codes, and both eras in one table with a column of versions
#' visits10 <- data.frame(visit_id = c("a", "a", "b"), code = c("I21.4", "E11.9", "I50.9"))
#' comorbid(visits10, "charlson")[, c("mi", "chf", "diab")]
#' both <- data.frame(hadm_id = c(1, 1, 2), icd_code = c("41001", "I509", "4280"),
#'                    icd_version = c(9, 10, 9))
#' comorbid(both, "charlson", icd = "icd_version")[, c("mi", "chf")]
#' @export
comorbid <- function(x, map, id = NULL, code = NULL, icd = NULL, short_code = NULL,
                     short_map = NULL, aggregate = TRUE, hierarchy = FALSE,
                     as_data_frame = FALSE, threads = NULL, quiet = FALSE) {
  short_code <- check_form(short_code, "short_code")
  short_map <- check_form(short_map, "short_map")
  aggregate <- check_flag(aggregate, "aggregate")
  hierarchy <- check_flag(hierarchy, "hierarchy")
  as_data_frame <- check_flag(as_data_frame, "as_data_frame")
  threads <- check_threads(threads)
  quiet <- check_flag(quiet, "quiet")
  if (is.character(icd)) check_string(icd, "icd") else if (!is.null(icd)) icd <- check_icd(icd)
  icd_guessed <- is.null(icd) && !is.null(icd <- find_version_column(x))
  by_column <- is.character(icd)
  if (is_db_table(x))
    return(comorbid_db(x, map, id = id, code = code, icd = icd, short_code = short_code,
                       short_map = short_map, hierarchy = hierarchy, aggregate = aggregate,
                       quiet = quiet, icd_guessed = icd_guessed))
  used_method <- map_method(map)
  pairs <- if (hierarchy) hierarchy_pairs(used_method) else NULL
  maps <- read_maps(map, short_map, icd, quiet)
  columns <- visit_columns(x, id, code, quiet, exclude = if (by_column) icd, report = FALSE)
  check_id_not_category(columns$id, map_categories(map))
  # The pass keeps only the flags of classify(): the classification it used
  # comes back through `used`.
  used <- new.env(parent = emptyenv())
  classify_as <- function(given) function(distinct, counts) {
    check_column_texts(distinct, columns$codes)
    step <- classify_texts(distinct, counts, given, short_code, maps)
    used$icd <- step$icd
    step$flags
  }
  run <- function(codes, given)
    comorbid_pass(columns$ids, codes, classify_as(given), aggregate = aggregate,
                  threads = threads, as_data_frame = as_data_frame)
  if (!by_column) {
    pass <- run(columns$codes, icd)
  } else {
    # Rows of each classification in a pass of their own, the other rows'
    # codes hidden: both passes group the same identifiers into the same
    # visits, so their flags combine cell by cell.
    is10 <- icd_column_values(x[[check_icd_column(x, icd)]], icd, length(columns$ids))
    hide <- function(rows) lapply(columns$codes, function(column) {
      column[rows] <- NA
      column
    })
    pass <- run(hide(is10), 9L)
    flags10 <- run(hide(!is10), 10L)$flags
    pass$flags <- if (as_data_frame) Map(`|`, pass$flags, flags10) else pass$flags | flags10
  }
  guessed <- c(columns$guessed, icd_guess_text(icd, used$icd %||% 9L, icd_guessed))
  report_guesses(guessed, quiet)
  flags <- apply_flag_rules(clear_milder(pass$flags, pairs), used_method)
  if (!aggregate) warn_recurring_ids(ids_at(columns$ids, pass$first), columns$id)
  ids <- visit_ids(columns, pass$first)
  if (!as_data_frame) {
    dimnames(flags) <- list(id_text(ids), colnames(flags))
    return(flags)
  }
  structure(c(ids, flags), class = "data.frame", row.names = .set_row_names(length(ids[[1L]])))
}

# The names of the comorbidities of a map of one's own or of a shipped map's
# name, whose categories are named alike in both classifications.
map_categories <- function(map) {
  names(if (is.list(map)) map else standard_map(map, map_name_icd(map) %||% 9L))
}

# The identifier column and the comorbidities share the columns of a data
# frame of flags (and of a database's result): a category may not take the
# identifier's name. Refused for a matrix too, so that the two forms of a
# call's result never differ in whether they can be made.
check_id_not_category <- function(id, categories) {
  clash <- id[id %in% categories]
  if (length(clash))
    abort("`map` has a comorbidity named like the id column '%s'; rename one of them", clash[1L])
  invisible(id)
}

# Names of columns of classifications (MIMIC-IV's icd_version), lower-cased.
version_column_pattern <- "^icd[._ ]?(v|ver|vers|version)$"

# The column of `x` (a data frame or a database table) that holds the
# classification of each row when `icd` is not given: the one column named
# like a column of versions whose values are all 9 or 10 (numbers, texts or
# a factor); NULL when there is no such column, or several, or other values
# (the classification is then guessed from the codes).
find_version_column <- function(x) {
  if (!is.list(x) && !is_db_table(x)) return(NULL)
  nms <- colnames(x) %||% names(x)
  hit <- nms[grepl(version_column_pattern, tolower(nms))]
  if (length(hit) != 1L) return(NULL)
  values <- if (is_db_table(x)) dplyr::pull(dplyr::distinct(dplyr::select(x, dplyr::all_of(hit))))
            else x[[hit]]
  if (!is.atomic(values) || is.object(values) && !is.factor(values)) return(NULL)
  values <- unique(as.character(values))
  if (length(values) && all(values %in% c("9", "10"))) hit else NULL
}

# The guess of `icd` for the message: the classification `used` that the
# codes gave, or the column of versions found by its name.
icd_guess_text <- function(icd, used, found) {
  if (found) sprintf("icd = \"%s\"", icd) else if (is.null(icd)) sprintf("icd = %d", used)
}

# The name of the column of `x` that `icd` (a string) names; "9" or "10"
# without such a column is taken for a number written as text.
check_icd_column <- function(x, icd) {
  if (icd %in% c("9", "10") && !icd %in% names(x))
    abort("`icd` must be the number %s or the name of a column of `x`; '%s' is no column", icd, icd)
  check_column(x, icd, "icd")
}

# The classification of each row, from the column `name` of 9 or 10 (numbers,
# texts or a factor): TRUE for ICD-10, FALSE for ICD-9-CM.
icd_column_values <- function(values, name, n) {
  text <- if (is.atomic(values) && length(values) == n) as.character(values)
  if (is.null(text) || is.object(values) && !is.factor(values))
    abort("`x$%s` (`icd`) must be a vector of 9 or 10 per row, not %s", name, describe(values))
  bad <- which(!text %in% c("9", "10"))
  if (length(bad))
    abort_icd_value(name, text[bad[1L]], sprintf("row %d%s", bad[1L],
                    if (length(bad) > 1L) sprintf(" and %s more", format_count(length(bad) - 1L))
                    else ""))
  text == "10"
}

# Stops at a value of the column `name` of classifications that is neither 9
# nor 10, `where` saying which rows hold it.
abort_icd_value <- function(name, value, where)
  abort("`x$%s` (`icd`) must hold 9 (ICD-9-CM) or 10 (ICD-10) in every row, not %s (%s)",
        name, quote_value(value), where)

# The map reader (map_reader()) of a call whose classification is `icd`: 9,
# 10, a column's name (both classifications, a map of one's own split between
# them) or NULL (guessed later). Maps are read at once wherever the
# classification is known, so that a wrong entry stops the call before any
# row is read.
read_maps <- function(map, short_map, icd, quiet) {
  by_column <- is.character(icd)
  split <- if (by_column && !is_map_name(map)) icd_split_map(map, short_map)
  report_split_map(split, quiet)
  maps <- map_reader(map, short_map, split)
  if (by_column) {
    maps(9L)
    maps(10L)
  } else if (!is.null(icd)) {
    maps(icd)
  } else if (!is_map_name(map)) {
    check_map(map)
  }
  maps
}

# The resolved map of each classification (9 or 10) as a function of it,
# each read when first asked for: a shipped map by name resolves to the list
# of that classification; a map of one's own is read under it, or, for
# visits of both classifications, `split` (icd_split_map()) gives the
# entries each classification reads.
map_reader <- function(map, short_map, split = NULL) {
  resolved <- list()
  function(icd) {
    key <- as.character(icd)
    if (is.null(resolved[[key]]))
      resolved[[key]] <<- resolve_map(if (is.null(split)) map else split[[key]], short_map, icd)
    resolved[[key]]
  }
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
  checked <- lapply(names(map), function(name) {
    entries <- check_codes(map[[name]], sprintf("map$%s", name))
    if (anyNA(entries)) abort("`map$%s` holds NA, which is no code (NA)", name)
    entries
  })
  names(checked) <- names(map)
  checked
}
