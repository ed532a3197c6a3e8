# Comorbidities of a table that lives in a database (any DBI connection, via
# dbplyr). The ICD rules stay in R: the distinct code texts of the table are
# few, so they are fetched, classified with code_flags() exactly as in memory,
# and sent back as a small temporary table of code text -> 0/1 per
# comorbidity. The engine then only joins on the raw text, groups by id and
# takes the maximum of each comorbidity. The result is a lazy table.

#' Comorbidities inside a database: DuckDB, PostgreSQL, SQLite, Spark
#'
#' When `x` is a lazy table of `dbplyr` (a `tbl_sql`/`tbl_lazy` from any DBI
#' connection, or a `sparklyr` table), [comorbid()], [comorbid_charlson()],
#' [comorbid_elixhauser()], [charlson_score()] and [van_walraven_score()]
#' compute inside the engine that holds the data and return a lazy table:
#' one row per id of `x` (every id, including ids with no flagged code, and
#' `NULL` ids as one id of their own), the id column named as in `x`, then one
#' column per comorbidity. `dplyr::collect()` brings it into R;
#' `dplyr::compute()` or a write keeps it in the database.
#'
#' @section How it works:
#' The distinct code texts of the code columns (one `GROUP BY` over the codes:
#' thousands to tens of thousands even for billions of rows), with how many
#' rows hold each, are fetched into R and read
#' and normalised there by the same code as in memory: spaces, lower case,
#' decimal or short form. The codes that flag a comorbidity go back to the
#' connection as a small temporary table (raw code text, then one 0/1 column
#' per comorbidity). The query then joins the rows on the raw code text, groups
#' by id and takes the maximum of each column, and joins that onto the
#' distinct ids of `x` (equality joins only, which every engine can run as hash
#' joins; the rows of `NULL` ids are aggregated on their own, since `NULL`
#' equals nothing in SQL); `hierarchy = TRUE` clears the
#' milder flag of each pair where the more severe one is set, as a `CASE
#' WHEN`. No ICD rule is written in SQL, and the query uses only standard SQL
#' (`UNION ALL`, joins, `GROUP BY`, `MAX`, `COALESCE`, `CASE`), so it runs on
#' any engine that dbplyr translates for. Every column and table name is
#' quoted by the connection, never pasted into the query.
#'
#' @section Where it differs from memory:
#' * Rows come back in no particular order: sort by id (`dplyr::arrange()`)
#'   when you need an order.
#' * `aggregate = FALSE` has no meaning (table rows have no order) and is an
#'   error; every id is one visit wherever its rows are.
#' * Several `code` columns are stacked with `UNION ALL` inside the query.
#' * Flags are boolean where the engine has a boolean type; SQLite returns
#'   1/0 (use `as.logical()` after `collect()`).
#' * The call reads the table twice: once for its distinct codes, once when the
#'   result is computed. The temporary table lives as long as the connection.
#'
#' @section DuckDB, Parquet and CSV files larger than memory:
#' ```
#' con <- DBI::dbConnect(duckdb::duckdb())
#' claims <- dplyr::tbl(con, dplyr::sql("SELECT * FROM read_parquet('claims/*.parquet')"))
#' flags <- comorbid(claims, "charlson", id = "patient_id", code = "dx1")
#' dplyr::collect(flags)        # or dplyr::compute(flags, name = "charlson")
#' ```
#' `read_csv_auto('claims/*.csv')` does the same for CSV files. DuckDB streams
#' the files; the memory of the R process stays that of the distinct codes and
#' of the result.
#'
#' @section PostgreSQL:
#' The group by id of millions of ids spills to disk under PostgreSQL's
#' default `work_mem` of 4 MB and is then many times slower; for tens of
#' millions of rows, give the session more first:
#' `DBI::dbExecute(con, "SET work_mem = '1GB'")`.
#'
#' @section Spark:
#' With `sparklyr`, `x` is a Spark table (`dplyr::tbl(sc, "claims")` or
#' `sparklyr::spark_read_parquet(sc, "claims", "hdfs:///claims/", memory =
#' FALSE)`); on a cluster, connect with `sparklyr::spark_connect(master =
#' "yarn")` (or the cluster's master URL, or Databricks' `method =
#' "databricks"`). The distinct codes come to the driver's R session, the
#' code table goes back with `copy_to()` (small enough for Spark to broadcast
#' to every executor), and the join and group by run on the executors. Write
#' the result with `sparklyr::spark_write_parquet()` or `sparklyr::spark_write_table()`
#' rather than collecting billions of rows.
#'
#' @name comorbid_database
#' @examplesIf requireNamespace("RSQLite", quietly = TRUE) && requireNamespace("dbplyr", quietly = TRUE)
#' con <- DBI::dbConnect(RSQLite::SQLite(), ":memory:")
#' DBI::dbWriteTable(con, "visits", data.frame(
#'   id = c(1, 1, 2, 3), code = c("250.00", "4280", "4011", NA)))
#' visits <- dplyr::tbl(con, "visits")
#' flags <- comorbid(visits, "charlson", id = "id", code = "code")
#' dplyr::collect(dplyr::arrange(flags, id))
#' dplyr::collect(charlson_score(visits, id = "id", code = "code"))
#' DBI::dbDisconnect(con)
NULL

# TRUE for the lazy tables of dbplyr (and sparklyr, whose tables are
# tbl_lazy too): the dispatch test of comorbid() and the scores.
is_db_table <- function(x) inherits(x, c("tbl_sql", "tbl_lazy"))

comorbid_db <- function(x, map, id = NULL, code = NULL, short_code = NULL, short_map = NULL,
                        icd = NULL, hierarchy = FALSE, aggregate = TRUE, quiet = FALSE) {
  need_db_packages()
  if (!check_flag(aggregate, "aggregate"))
    abort(paste("`aggregate = FALSE` has no meaning for a database table, whose rows",
                "have no order; every id is one visit wherever its rows are"))
  hierarchy <- check_flag(hierarchy, "hierarchy")
  quiet <- check_flag(quiet, "quiet")
  short_code <- check_form(short_code, "short_code")
  if (is.character(icd))
    abort(paste("`icd` must be 9, 10 or NULL for a database table; for a column of",
                "classifications, call comorbid() once per classification on the rows of each"))
  if (!is.null(icd)) icd <- check_icd(icd)
  columns <- db_columns(x, id, code, quiet = TRUE)
  pairs <- if (hierarchy) hierarchy_pairs(map)
  if (!is.null(icd)) map <- resolve_map(map, short_map = short_map, icd = icd)
  categories <- map_categories(map)
  check_id_not_category(columns$id, categories)
  key <- free_name("code", c(columns$id, categories))

  stacked <- db_stacked_codes(x, columns$id, columns$code, key)
  counted <- dplyr::collect(dplyr::count(stacked, !!as.name(key), name = free_name("n", key)))
  codes <- as.character(counted[[key]])
  known <- !is.na(codes)
  codes <- codes[known]
  guessed <- columns$guessed
  if (is.null(icd)) {
    icd <- guess_icd(codes, short_code)
    map <- resolve_map(map, short_map = short_map, icd = icd)
    guessed <- c(guessed, sprintf("icd = %d", icd))
  }
  report_guesses(guessed, quiet)
  warn_unreadable(codes, icd_short_form(codes, icd, short_code), counted[[2L]][known],
                  short_code, icd)
  flags <- code_flags(codes, map, short_code = short_code, icd = icd)

  flag_table <- db_upload_flags(dbplyr::remote_con(x), codes, flags, key)
  db_flag_query(x, flag_table, columns$id, columns$code, key, names(map), pairs)
}

# The comorbidity columns of a lazy table of flags of a standard map, named by
# their labels: comorbid_charlson(labels = TRUE) of a database table.
label_db_columns <- function(flags, name) {
  label_of <- attr(standard_map(name), "labels")
  dplyr::rename(flags, dplyr::all_of(stats::setNames(names(label_of), unname(label_of))))
}

# charlson_score() and van_walraven_score() of a database table: a lazy table
# of the id column and the score, the sum of the weights of the flags, a
# milder category counting only where its severe partner is absent. `x` is
# visit data (`visit_args` as comorbid() takes them), or a lazy table of flags
# with the map's columns, by short name or label, and its id column (by
# default the first other column).
comorbidity_score_db <- function(x, map_name, scheme, score_name, visit_args = list()) {
  map <- standard_map(map_name)
  categories <- names(map)
  columns <- if (all(categories %in% colnames(x))) categories
             else if (all(attr(map, "labels") %in% colnames(x))) unname(attr(map, "labels"))
  if (is.null(columns)) {
    args <- visit_args[intersect(names(visit_args), c("id", "code", "short_code", "aggregate",
                                                     "quiet"))]
    flags <- do.call(comorbid_db, c(list(x, map_name), args))
    columns <- categories
  } else {
    given <- names(Filter(Negate(is.null), visit_args[c("code", "short_code")]))
    if (length(given)) abort("`%s` must not be given when `x` holds comorbidity flags", given[1L])
    flags <- x
  }
  names(columns) <- categories
  weights <- score_weights(scheme)
  weights <- weights[weights != 0L]
  severe <- score_hierarchy[[map_name]]
  terms <- lapply(names(weights), function(category) {
    counts <- as.name(columns[[category]])
    if (category %in% names(severe))
      counts <- bquote(.(counts) & !.(as.name(columns[[severe[[category]]]])))
    bquote(ifelse(.(counts), .(weights[[category]]), 0L))
  })
  score <- Reduce(function(a, b) call("+", a, b), terms)
  id <- visit_args$id %||% setdiff(colnames(flags), columns)[1L]
  dplyr::transmute(flags, !!!stats::setNames(list(as.name(id), score), c(id, score_name)))
}

need_db_packages <- function() {
  missing <- c("DBI", "dbplyr", "dplyr")[!vapply(c("DBI", "dbplyr", "dplyr"),
                                                 requireNamespace, NA, quietly = TRUE)]
  if (length(missing))
    abort("a database table needs the package%s %s: install.packages(%s)",
          if (length(missing) > 1L) "s" else "", paste(missing, collapse = ", "),
          paste0('"', missing, '"', collapse = ", "))
}

# The id column and the code columns of a lazy table, checked and guessed as
# in memory (by content) on a sample of its first rows. Whether a column
# holds any value is asked of the whole table when the sample holds none.
db_columns <- function(x, id, code, quiet) {
  size <- 16L * code_sample_size
  sample <- as.data.frame(dplyr::collect(utils::head(x, size)))
  filled <- function(names) {
    known <- columns_filled(sample, names)
    ask <- names[!known]
    if (!length(ask) || nrow(sample) < size) return(known)
    # One scan for all the columns asked about.
    counts <- dplyr::collect(dplyr::summarise(x, dplyr::across(
      dplyr::all_of(ask), ~ max(ifelse(is.na(.x), 0L, 1L), na.rm = TRUE))))
    known[!known] <- vapply(ask, function(name) counts[[name]] %in% 1, NA)
    known
  }
  columns <- visit_columns(sample, id, code, quiet, report = FALSE, filled = filled)
  list(id = columns$id, code = columns$code, guessed = columns$guessed)
}

# `name`, or the first of ".name", "..name", ... not among `taken`.
free_name <- function(name, taken) {
  while (name %in% taken) name <- paste0(".", name)
  name
}

# The id and code of every row and code column, one code column under the
# other (UNION ALL), the code column named `key`.
db_stacked_codes <- function(x, id, code, key) {
  parts <- lapply(code, function(column)
    dplyr::select(x, dplyr::all_of(stats::setNames(c(id, column), c(id, key)))))
  Reduce(dplyr::union_all, parts)
}

# The codes that flag something, as a temporary table of the connection:
# the raw text in column `key`, then an integer 0/1 column per comorbidity
# (integers, since not every engine takes the maximum of booleans).
db_upload_flags <- function(con, codes, flags, key) {
  keep <- rowSums(flags) > 0L
  table <- data.frame(codes[keep], stringsAsFactors = FALSE)
  names(table) <- key
  for (category in colnames(flags)) table[[category]] <- as.integer(flags[keep, category])
  dplyr::copy_to(con, table, name = basename(tempfile("dxcode_flags_")), temporary = TRUE)
}

# The lazy query: every distinct id of `x` with the flags of its rows (an
# equality join on the raw code text, group by id, maximum), absent flags
# false, the milder flag of each pair in `pairs` cleared where the severe one
# is set. Joins are all on plain equality, which every engine can hash. NULL
# ids are one visit, as in memory, but match nothing in an equality join:
# their one row is computed on its own from their rows.
db_flag_query <- function(x, flag_table, id, code, key, categories, pairs = NULL) {
  id_name <- as.name(id)
  stacked <- db_stacked_codes(x, id, code, key)
  flag_max <- function(rows)
    dplyr::summarise(dplyr::group_by(rows, !!id_name),
                     dplyr::across(dplyr::all_of(categories), ~ max(.x, na.rm = TRUE)))
  flagged <- flag_max(dplyr::inner_join(stacked, flag_table, by = key))
  ids <- dplyr::distinct(dplyr::filter(dplyr::select(x, dplyr::all_of(id)), !is.na(!!id_name)))
  known <- dplyr::left_join(ids, flagged, by = id)
  unknown <- flag_max(dplyr::left_join(dplyr::filter(stacked, is.na(!!id_name)), flag_table,
                                       by = key))
  out <- dplyr::mutate(dplyr::union_all(known, unknown),
                       dplyr::across(dplyr::all_of(categories), ~ coalesce(.x, 0L)))
  if (length(pairs)) {
    cleared <- lapply(names(pairs), function(mild)
      bquote(ifelse(.(as.name(pairs[[mild]])) == 1L, 0L, .(as.name(mild)))))
    out <- dplyr::mutate(out, !!!stats::setNames(cleared, names(pairs)))
  }
  dplyr::mutate(out, dplyr::across(dplyr::all_of(categories), ~ .x == 1L))
}
