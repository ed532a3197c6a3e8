# Comorbidities of a table that lives in a database (any DBI connection, via
# dbplyr). The ICD rules stay in R: the distinct code texts of the table are
# few, so they are fetched, classified with classify_texts() exactly as in
# memory, and sent back as a small temporary table of code text -> 0/1 per
# comorbidity. The engine then only joins on the raw text, groups by id and
# takes the maximum of each comorbidity (or ORs their bits). The result is a
# lazy table.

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
#' per comorbidity). The query then reads the rows once: it left-joins them to
#' the code table on the raw code text (an equality join, which every engine
#' can run as a hash join), so that rows without a flagged code keep their
#' id, groups by id (`NULL` ids form one group, as in memory) and takes the
#' maximum of each column. On DuckDB, whose `bit_or()` ORs integers in a
#' `GROUP BY`, the code table holds the flags as the bits of one integer
#' column per 31 comorbidities instead, and one `bit_or()` gathers them all.
#' A hierarchy (`hierarchy = TRUE`, or the method's own rule) clears the milder
#' flag of each pair where the more severe one is set, as a `CASE WHEN`. No ICD
#' rule is written in SQL, and the query uses only standard SQL (`UNION ALL`,
#' joins, `GROUP BY`, `MAX`, `COALESCE`, `CASE`; `bit_or()` and `&` on
#' DuckDB), so it runs on any engine that dbplyr translates for. Every column
#' and table name is quoted by the connection, never pasted into the query.
#'
#' With `icd` naming a column of classifications (9 or 10 in each row, as
#' MIMIC-IV's `icd_version`, numbers or texts), the distinct pairs of code
#' text and classification are fetched instead, the codes of each
#' classification are read under that classification's map as in memory, and
#' the code table holds the classification beside the code text: the rows
#' join on both. A value other than 9 or 10 (or `NULL`) stops the call,
#' naming the column and the value.
#'
#' With `poa` or `primary` naming columns (see [comorbid()]), their values
#' are fetched beside the code texts in the same way, as distinct rows of
#' code text and value with their counts, and read in R by the rules of
#' memory; the code table holds the values beside the code text, and the rows
#' join on all of them. Since a `NULL` value (unknown presence, a secondary
#' diagnosis) must find its row too, these joins treat `NULL` as equal to
#' `NULL` (`IS NOT DISTINCT FROM`, or the engine's own form of it). A
#' principal diagnosis in a code column of its own (wide data) is left out of
#' the stacked codes.
#'
#' @section Temporary tables:
#' The code table is a temporary table named `dxcode_flags_` followed by a
#' hash of its content, so calls with the same map on the same distinct codes
#' share one table. A call that fails or is interrupted drops the table it
#' made. The tables of successful calls live as long as the connection,
#' since the lazy results read them; `drop_dxcode_tables(con)` drops them all
#' at once (lazy results made before then can no longer be computed, though
#' collected or computed ones keep their rows).
#'
#' [comorbid_baseline()] of database tables keeps the claims that fall in a
#' window in a temporary table named `dxcode_reads_` followed by a suffix of
#' its own (with `code` given, only the columns that the flags read), so that
#' the claims are read once: the codes are counted and flagged from that
#' table. It lives as long as the connection too, and
#' `drop_dxcode_tables(con)` drops it with the code tables.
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
#'   result is computed. The code table lives on in the connection (see
#'   Temporary tables).
#' * Comorbidity names that differ only by case (`a` and `A`), or a name
#'   like the id column's in any case, are an error: SQLite and DuckDB do not
#'   tell such names apart.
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
#' drop_dxcode_tables(con)
#' DBI::dbDisconnect(con)
NULL

# A database table's visits are identified by one column: a combination of
# columns is grouped in memory only.
check_db_id <- function(id) {
  if (length(id) > 1L)
    abort(paste("`id` must name one column for a database table, not %d; add a column of",
                "the combination (for example with dplyr::mutate()) and name it"), length(id),
                arg = "id", kind = "database")
  invisible(id)
}


# The database engine: comorbid() of a lazy table, from the plan `plan`
# (comorbid_plan(), its columns read by plan_cells()); the scores it asks
# for are summed in the database.
comorbid_db <- function(x, plan, finish = TRUE) {
  keys <- plan$keys
  # Further columns that the rows are grouped by beside the id (the index
  # date of a window), set by the flags over time.
  group <- plan$group
  stacked <- db_stacked_roles(x, plan$columns$id, plan$admission, keys$code, keys$version,
                              keys$role, plan$dx, plan$pr, group)
  by <- c(keys$code, names(keys$version), plan$admission$keys, keys$role)
  counted <- db_count_codes(stacked, by)
  known <- !is.na(counted[[keys$code]])
  if (plan$by_column) {
    # Every row of `x` is stacked once per code column.
    rows <- counted$count / length(plan$admission$code)
    is10 <- db_icd_values(counted[[names(keys$version)]], plan$icd, rows)[known]
  }
  counted <- counted[known, , drop = FALSE]
  codes <- as.character(counted[[keys$code]])
  # Procedure rows: those of the procedure columns (role 0), or those that
  # the column `dx` marks 0.
  is_dx <- if (is.null(keys$role)) rep(TRUE, length(codes))
           else if (is.null(plan$dx)) counted[[keys$role]] %in% 1
           else diagnosis_rows(db_whole_numbers(counted[[keys$role]]), plan$dx, codes)
  # The state of each distinct row (see code_states()); present on
  # admission and principal are said of diagnoses only, and procedures take
  # the state after those of diagnoses, as in memory.
  state <- plan$admission$states(counted, plan$free, plan$quiet)
  state[!is_dx] <- diagnosis_state_count(plan$free)
  # The columns of the sequela rule (sequela_columns()) go up with the flags.
  sequela <- if (plan$free) plan$rule$sequela
  columns_up <- c(keys$categories, if (!is.null(sequela)) sequela_names)
  used <- new.env(parent = emptyenv())
  flags <- matrix(FALSE, length(codes), length(columns_up), dimnames = list(NULL, columns_up))
  parts <- row_parts(plan, if (plan$by_column) is10)
  # A part without rows is not asked for: a method may lack its classification.
  if (plan$by_column) parts <- Filter(function(part) is.null(part$rows) || any(part$rows), parts)
  for (part in parts) {
    rows <- if (is.null(part$rows)) rep(TRUE, length(codes)) else part$rows
    flags[rows, ] <- distinct_row_flags(codes[rows], counted$count[rows], state[rows], is_dx[rows],
                                        part_classifier(plan, part, used), columns_up)
    warn_unread_part(plan, used)
  }
  report_plan(plan, if (!plan$by_column) used$icd %||% 9L)
  con <- dbplyr::remote_con(x)
  layout <- db_flag_layout(con, columns_up, c(plan$columns$id, group, by))
  flag_table <- db_flag_table(counted[by], flags, layout)
  uploaded <- db_upload_flags(con, flag_table)
  # A table made by this call goes again if the call fails or is interrupted
  # before the lazy result that refers to it exists.
  done <- FALSE
  if (uploaded$created) on.exit(if (!done) db_drop_table(con, uploaded$name), add = TRUE)
  visit <- c(plan$columns$id, group)
  out <- db_flag_query(x, uploaded$table, visit, stacked, by, columns_up,
                       na_matches = if (length(plan$admission$keys)) "na" else "never",
                       sequela = sequela, layout = layout,
                       none = plan$admission$none && !length(plan$pr))
  out <- finish_flags_db(out, plan$method, plan$clears, visit, plan$scores, map_method(plan$map))
  done <- TRUE
  out
}

# The names that the stacked codes of a lazy table take beside the columns
# of the plan `plan` (plan_cells()): `keys` of the plan holds the
# comorbidities (`categories`), the column of code texts (`code`), the
# classification (`version`, c(new name = column of `x`), under a column
# of classifications) and the role (`role`, with procedure columns or
# `dx`); `admission` those of present on admission and the principal
# diagnosis (db_admission_keys()); `pr` and `dx` the columns of
# procedures, NULL for a method of diagnoses only; `procedures`, the
# procedure columns as the messages tell them.
db_cell_keys <- function(x, plan) {
  columns <- plan$columns
  method <- plan$method
  if (!is.null(columns$pr)) plan$pr <- columns$pr
  plan$procedures <- list(guessed = if (length(columns$pr)) sprintf("pr = %s", deparse_names(plan$pr)),
                          unsaid = reads_procedures(method) && !length(plan$pr) && is.null(plan$dx))
  if (!reads_procedures(method)) plan$pr <- plan$dx <- NULL
  # The shipped maps' categories are named alike in both classifications.
  categories <- if (plan$subconditions) names(method_map(method, names(method$maps)[1L]))
                else map_categories(plan$map)
  check_db_names(columns$id, categories)
  taken <- c(columns$id, plan$group, categories)
  code <- free_name("code", taken)
  version <- if (plan$by_column) stats::setNames(plan$icd, free_name("icd", c(taken, code)))
  plan$admission <- db_admission_keys(columns, plan$poa, plan$primary, method,
                                      c(taken, code, names(version)))
  role <- if (length(plan$pr) || !is.null(plan$dx))
    free_name("role", c(taken, code, names(version), plan$admission$keys))
  plan$has_procedures <- !is.null(role)
  plan$keys <- list(categories = categories, code = code, version = version, role = role)
  plan
}

# The flags of the distinct rows of a database's codes (`codes`, the texts;
# `counts`, the rows holding each; `state`, the state of each, NA for a row
# not read; `is_dx`, TRUE for a diagnosis) from the classify step
# `classify` (part_classifier()), which reads each text once with the
# cells of each role, as the pass in memory gives them: a logical matrix of
# the columns `columns`.
distinct_row_flags <- function(codes, counts, state, is_dx, classify, columns) {
  read <- !is.na(state)
  texts <- unique(codes[read])
  at <- match(codes, texts)
  cells_of <- function(rows) {
    out <- numeric(length(texts))
    sums <- rowsum(counts[rows], at[rows], reorder = FALSE)
    out[as.integer(rownames(sums))] <- sums[, 1L]
    out
  }
  procedure <- cells_of(read & !is_dx)
  further <- list(procedure = list(texts = texts[procedure > 0], counts = procedure[procedure > 0]))
  by_state <- classify(texts, cells_of(read & is_dx) + procedure, further)
  out <- matrix(FALSE, length(codes), length(columns), dimnames = list(NULL, columns))
  for (s in seq_along(by_state)) {
    rows <- which(state %in% (s - 1L))
    if (length(rows)) out[rows, ] <- by_state[[s]][at[rows], columns, drop = FALSE]
  }
  out
}

# Values of a column of roles as a database returned them (integer64,
# doubles, integers, booleans): integer64 as doubles, the rest as they are.
db_whole_numbers <- function(values) {
  if (inherits(values, "integer64")) as.numeric(values) else values
}

# The stacked codes (db_stacked_codes()) of the diagnosis columns, with the
# column `role` (when not NULL): the values of the column `dx`, or 1 for the
# diagnosis columns and 0 for each procedure column of `pr`, stacked below
# them with the other keys empty (procedures have no POA nor principal); the
# columns `group` go with the id.
db_stacked_roles <- function(x, id, admission, key, version, role, dx, pr, group = NULL) {
  also <- c(stats::setNames(group, group), version, admission$also,
            if (!is.null(dx)) stats::setNames(dx, role))
  stacked <- db_stacked_codes(x, id, admission$code, key, also, admission$paired,
                              none = admission$none)
  if (!length(pr)) return(stacked)
  if (is.null(dx)) stacked <- dplyr::mutate(stacked, !!role := 1L)
  order <- colnames(stacked)
  empty <- setdiff(order, c(id, group, key, names(version), role))
  parts <- lapply(pr, function(column) {
    part <- dplyr::select(x, dplyr::all_of(c(stats::setNames(c(id, column), c(id, key)),
                                             stats::setNames(group, group), version)))
    part <- dplyr::mutate(part, !!role := 0L,
                          !!!stats::setNames(rep(list(NA), length(empty)), empty))
    dplyr::select(part, dplyr::all_of(order))
  })
  Reduce(dplyr::union_all, c(list(stacked), parts))
}

# The columns that `poa` and `primary` add to the stacked codes of a lazy
# table (db_stacked_codes()), and how the distinct rows of the keys get
# their states (code_states()), with the arguments comorbid() has checked.
# The values of the columns are read in R, from the distinct rows, by the
# readers of memory. A list: `code`, the code columns to stack (a principal
# column of wide data left out); `none`, TRUE when no column is left; `also`
# and `paired`, the further columns of every part and of each part (one POA
# column per code column, under one name); `keys`, their names; and
# `states(counted, free)`, the state of each distinct row.
db_admission_keys <- function(columns, poa, primary, row, taken) {
  code <- columns$code
  sample <- columns$sample
  out <- list(code = code, none = FALSE, also = NULL, paired = NULL, keys = character())
  poa_key <- NULL
  primary_key <- NULL
  if (is.character(poa)) {
    names <- poa_columns(sample, poa, code)
    poa_key <- free_name("poa", taken)
    taken <- c(taken, poa_key)
    out$paired <- lapply(names, function(name) stats::setNames(name, poa_key))
  }
  if (!is.null(primary) && row$drops_primary) {
    if (primary %in% code) {
      keep <- code != primary
      out$none <- !any(keep)
      if (any(keep)) {
        out$code <- code[keep]
        out$paired <- out$paired[keep]
      }
    } else {
      check_column(sample, primary, "primary")
      if (length(code) > 1L) abort_primary_not_code(primary)
      primary_key <- free_name("primary", taken)
      out$also <- stats::setNames(primary, primary_key)
    }
  }
  out$keys <- c(poa_key, primary_key)
  out$states <- function(counted, free, quiet = TRUE) {
    state <- rep(0L, nrow(counted))
    if (!is.null(poa_key)) {
      class <- db_poa_classes(counted[[poa_key]], counted$count, poa, quiet)
      state <- if (free) class else c(NA_integer_, 0L, NA_integer_)[class + 1L]
    } else if (identical(poa, FALSE)) {
      state[] <- if (free) 0L else NA_integer_
    }
    if (!is.null(primary_key)) {
      values <- counted[[primary_key]]
      if (inherits(values, "integer64")) values <- as.numeric(values)
      state[primary_rows(values, primary, length(values))] <- NA_integer_
    }
    state
  }
  out
}

# The classes (poa_classes) of the distinct values of the POA columns of a
# lazy table (`values`, `counts` the rows holding each), read as in memory,
# the coding decided across all the columns, which are stacked in one. A
# wrong value names its column when `poa` names one, else all of them.
db_poa_classes <- function(values, counts, poa, quiet) {
  if (inherits(values, "integer64")) values <- as.numeric(values)
  name <- if (length(poa) == 1L) poa else paste(poa, collapse = "`, `x$")
  poa_column_classes(list(read_poa_column(values, name, length(values), counts)), name, quiet)[[1L]]
}

# The distinct values of the columns `keys` of the stacked rows, with the
# number of rows holding each as a double (engines return counts as integers,
# doubles or integer64): a data frame of `keys`, then `count`.
db_count_codes <- function(stacked, keys) {
  counted <- as.data.frame(dplyr::collect(
    dplyr::count(stacked, dplyr::across(dplyr::all_of(keys)), name = free_name("n", keys))))
  out <- counted[keys]
  out$count <- as.numeric(counted[[length(keys) + 1L]])
  out
}

# Stops when two names of the result or of the code table differ only by case:
# SQLite and DuckDB do not tell such names apart even quoted.
check_db_names <- function(id, categories) {
  check_id_not_category(id, categories)
  folded <- tolower(categories)
  same <- which(duplicated(folded))
  if (length(same))
    abort(paste("`map` has the comorbidities '%s' and '%s', whose names differ only by case,",
                "which a database does not tell apart; rename one of them"),
          categories[match(folded[same[1L]], folded)], categories[same[1L]],
          arg = "map", kind = "method")
  clash <- which(folded == tolower(id))
  if (length(clash))
    abort(paste("`map` has a comorbidity named like the id column '%s' ('%s': a database does",
                "not tell names apart by case); rename one of them"), id, categories[clash[1L]],
                arg = "map", kind = "method")
}

# The classification of each distinct value of the column `name` of
# classifications that a database returned (numbers or texts), `rows` the
# number of rows holding each: TRUE for ICD-10. Any other value stops with
# the error that a column in memory gets, naming the value and its rows.
db_icd_values <- function(values, name, rows) {
  if (inherits(values, "integer64")) values <- as.character(values)
  if (!is.atomic(values) || is.object(values))
    abort("`x$%s` (`icd`) must be a column of 9 or 10 per row, not %s", name, describe(values),
          arg = "icd", kind = "column")
  text <- as.character(values)
  bad <- !text %in% c("9", "10")
  if (any(bad)) {
    value <- text[bad][1L]
    same <- bad & (if (is.na(value)) is.na(text) else text %in% value)
    first <- sum(rows[same])
    others <- sum(rows[bad & !same])
    abort_icd_value(name, value,
                    sprintf("%s row%s%s", format_count(first), if (first == 1) "" else "s",
                            if (others > 0) sprintf(" and %s more", format_count(others)) else ""))
  }
  text == "10"
}

# The comorbidity columns of a lazy table of flags of a standard map, named by
# their labels: comorbid_charlson(labels = TRUE) of a database table.
label_db_columns <- function(flags, name) {
  label_of <- attr(shipped_map(name), "labels")
  dplyr::rename(flags, dplyr::all_of(stats::setNames(names(label_of), unname(label_of))))
}

# standard_score() of a lazy table: a lazy table of the id and the score.
standard_score_db <- function(x, name, score, score_name, args, as_data_frame)
  comorbidity_score_db(x, name, method_weights(method(name), score), score_name, args)

# charlson_score() and van_walraven_score() of a database table: a lazy table
# of the id column and the score, the sum of the weights of the flags, a
# milder category counting only where its severe partner is absent. `x` is
# visit data (`args` as comorbid() takes them), or a lazy table of flags
# with the map's columns, by short name or label, and its id column (by
# default the first other column). `weights` are named by category; the sum
# is divided by `scale` (for weights given in tenths).
comorbidity_score_db <- function(x, map_name, weights, score_name, args = list(), scale = 1) {
  check_db_id(args$id)
  map <- naming_map(method(map_name))
  categories <- names(map)
  columns <- if (all(categories %in% colnames(x))) categories
             else if (all(attr(map, "labels") %in% colnames(x))) unname(attr(map, "labels"))
  if (is.null(columns)) {
    flags <- comorbid_with(x, map_name, args)
    columns <- categories
  } else {
    given <- flag_input_args(args, keep = c("id", "quiet", "aggregate", "threads"))
    if (length(given))
      abort("`%s` must not be given when `x` holds comorbidity flags", given[1L], arg = given[1L])
    flags <- x
  }
  names(columns) <- categories
  score <- weighted_sum_db(weights, method(map_name)$hierarchy, columns)
  if (scale != 1) score <- call("/", score, as.numeric(scale))
  id <- args$id %||% setdiff(colnames(flags), columns)[1L]
  dplyr::transmute(flags, !!!stats::setNames(list(as.name(id), score), c(id, score_name)))
}

need_db_packages <- function() {
  missing <- c("DBI", "dbplyr", "dplyr")[!vapply(c("DBI", "dbplyr", "dplyr"),
                                                 requireNamespace, NA, quietly = TRUE)]
  if (length(missing))
    abort("a database table needs the package%s %s: install.packages(%s)",
          if (length(missing) > 1L) "s" else "", paste(missing, collapse = ", "),
          paste0('"', missing, '"', collapse = ", "), arg = NULL, kind = "database")
}

# The id column and the code columns of a lazy table, checked and guessed as
# in memory (by content) on a sample of its first rows; `exclude` names a
# column that holds no codes (the column of classifications), which must exist.
# Whether a column holds any value is asked of the whole table when the sample
# holds none. `roles` names the columns of `pr` and `dx`, which must exist;
# with `guess_pr`, the procedure columns are guessed too (`pr` of the result).
db_columns <- function(x, id, code, quiet, exclude = NULL, also_exclude = NULL,
                       roles = list(), guess_pr = FALSE) {
  # Columns guessed by content read many rows; named ones are read for their
  # types only.
  size <- if (is.null(code) || guess_pr) 16L * code_sample_size else code_sample_size
  sample <- as.data.frame(dplyr::collect(utils::head(x, size)))
  if (!is.null(exclude)) check_icd_column(sample, exclude)
  for (name in also_exclude) check_column(sample, name, "poa")
  for (arg in names(roles)) for (name in roles[[arg]]) check_column(sample, name, arg)
  also_exclude <- c(also_exclude, unlist(roles, use.names = FALSE))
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
  columns <- visit_columns(sample, id, code, quiet, exclude = c(exclude, also_exclude),
                           report = FALSE, filled = filled)
  pr <- if (guess_pr) guess_role_columns(sample, "procedure", c(columns$id, columns$code, exclude,
                                                                also_exclude), filled)
  list(id = columns$id, code = columns$code, guessed = columns$guessed, sample = sample[0L, ],
       pr = pr)
}

# `name`, or the first of ".name", "..name", ... not among `taken`, compared
# as a database compares names, without regard to case.
free_name <- function(name, taken) {
  while (tolower(name) %in% tolower(taken)) name <- paste0(".", name)
  name
}

# The id and code of every row and code column, one code column under the
# other (UNION ALL), the code column named `key`; `also` names further
# columns of `x` to keep, by their new names (c(new = "old")), and `paired`
# (a list parallel to `code`) the further column of each part. With `none`,
# no row (every code column is left out).
db_stacked_codes <- function(x, id, code, key, also = NULL, paired = NULL, none = FALSE) {
  parts <- lapply(seq_along(code), function(j)
    dplyr::select(x, dplyr::all_of(c(stats::setNames(c(id, code[j]), c(id, key)), also,
                                     paired[[j]]))))
  stacked <- Reduce(dplyr::union_all, parts)
  if (none) utils::head(stacked, 0L) else stacked
}

# The code table to upload: the rows of `keys` (the raw code text, and the
# classification where a column gives it) that flag something, then the flags
# as `layout` (db_flag_layout()) holds them: an integer 0/1 column per
# comorbidity (integers, since not every engine takes the maximum of
# booleans), or the bits of a few integer columns.
db_flag_table <- function(keys, flags, layout = NULL) {
  keep <- rowSums(flags) > 0L
  table <- keys[keep, , drop = FALSE]
  if (is.null(layout)) {
    for (category in colnames(flags)) table[[category]] <- as.integer(flags[keep, category])
  } else {
    for (column in layout$columns) {
      held <- layout$column == column
      table[[column]] <- as.integer(flags[keep, layout$categories[held], drop = FALSE] %*%
                                      layout$bit[held])
    }
  }
  rownames(table) <- NULL
  table
}

# The connections whose engine ORs integers in a GROUP BY (bit_or): one
# aggregate there gathers 31 flags, where MAX takes one per flag.
bit_or_connections <- "duckdb_connection"

# How the code table holds the flags `categories` on `con`: NULL for one 0/1
# column per flag, taken by MAX; on an engine of bit_or_connections, a list
# of the integer columns of bits (`columns`, named clear of `taken` and of
# the flags), and per flag (`categories`) its column and its bit.
db_flag_layout <- function(con, categories, taken) {
  if (!inherits(con, bit_or_connections) || !length(categories)) return(NULL)
  at <- seq_along(categories) - 1L
  columns <- character()
  for (k in seq_len(max(at %/% 31L) + 1L))
    columns[k] <- free_name(sprintf("bits%d", k), c(taken, categories, columns))
  list(columns = columns, categories = categories, column = columns[at %/% 31L + 1L],
       bit = as.integer(2^(at %% 31L)))
}

# The code table as a temporary table of the connection, named by a hash of
# its content: calls with the same map and the same distinct codes find the
# table of the first and use it again. A list of the lazy table, its name and
# whether this call made it.
db_upload_flags <- function(con, table) {
  name <- paste0(db_table_prefix, rlang::hash(table))
  if (DBI::dbExistsTable(con, name))
    return(list(table = dplyr::tbl(con, name), name = name, created = FALSE))
  made <- FALSE
  # A table half made by a failed or interrupted upload goes at once.
  on.exit(if (!made) db_drop_table(con, name), add = TRUE)
  # Should an engine hide a temporary table from dbExistsTable(), the table
  # made again holds the same rows.
  uploaded <- dplyr::copy_to(con, table, name = name, temporary = TRUE, overwrite = TRUE)
  made <- TRUE
  list(table = uploaded, name = name, created = TRUE)
}

db_table_prefix <- "dxcode_flags_"
db_reads_prefix <- "dxcode_reads_"

# Drops the table `name` of `con` if it exists; a failure to drop it (a
# connection lost, say) is not the error that the caller reports.
db_drop_table <- function(con, name) {
  try(if (DBI::dbExistsTable(con, name)) DBI::dbRemoveTable(con, name), silent = TRUE)
  invisible()
}

#' @rdname comorbid_database
#' @param con A DBI connection, or a lazy table of one.
#' @return `drop_dxcode_tables()`: the names of the tables it dropped,
#'   invisibly.
#' @export
drop_dxcode_tables <- function(con) {
  if (is_db_table(con)) con <- dbplyr::remote_con(con)
  need_db_packages()
  if (!inherits(con, "DBIConnection"))
    abort("`con` must be a DBI connection or a lazy table of one, not %s", describe(con),
          arg = "con")
  names <- grep(paste0("^(", db_table_prefix, "|", db_reads_prefix, ")"), DBI::dbListTables(con),
                value = TRUE)
  for (name in names) DBI::dbRemoveTable(con, name)
  invisible(names)
}

# The lazy query: every id of `x` (one column, or the columns that together
# name a visit) with the flags of its rows, as booleans for the finishing step
# (finish_flags_db()), after the sequela rule `sequela` (of
# sequela_columns(), or NULL). The stacked rows are joined to the code table
# on the columns `by` (plain equality, which every engine can hash; `NULL`
# equal to `NULL` with na_matches = "na"), so that rows of no flagged code
# keep their id, and grouped by id: `NULL` ids are one visit, as in memory.
# The flags are the maximum of each 0/1 column, or with `layout`
# (db_flag_layout()) the bits of the OR of each integer column. With `none`,
# no code column is read: every id of `x` without flags.
db_flag_query <- function(x, flag_table, id, stacked, by, categories, na_matches = "never",
                          sequela = NULL, layout = NULL, none = FALSE) {
  if (none) {
    out <- dplyr::distinct(dplyr::select(x, dplyr::all_of(id)))
    out <- dplyr::mutate(out, !!!stats::setNames(rep(list(FALSE), length(categories)), categories))
  } else {
    rows <- dplyr::group_by(dplyr::left_join(stacked, flag_table, by = by, na_matches = na_matches),
                            !!!rlang::syms(id))
    out <- if (is.null(layout)) {
      dplyr::summarise(rows, dplyr::across(dplyr::all_of(categories),
                                           ~ coalesce(max(.x, na.rm = TRUE), 0L) == 1L),
                       .groups = "drop")
    } else {
      # Each flag reads its bit of the OR of its column, all in the GROUP BY
      # itself: the engine computes each OR once.
      column <- DBI::dbQuoteIdentifier(dbplyr::remote_con(x), layout$column)
      set <- lapply(sprintf("(COALESCE(bit_or(%s), 0) & %d) <> 0", column, layout$bit), dbplyr::sql)
      dplyr::summarise(rows, !!!stats::setNames(set, categories), .groups = "drop")
    }
  }
  if (is.null(sequela)) return(out)
  # The sequela rule (sequela_rule()), as in memory.
  out <- db_rule(out, sequela_rule(sequela), id)
  dplyr::select(out, -dplyr::all_of(sequela_names))
}

# ---- Flags over time ------------------------------------------------------

# comorbid_baseline() of lazy tables (`threads` is the engine's own): the
# claims joined in the engine to the distinct (person, index date) pairs of
# the cohort whose window holds their date, flagged by comorbid() with the
# pair as the visit, joined back onto the cohort's rows. A cohort in memory
# goes to the connection first. The claims in the windows are kept in a
# temporary table, so that the claims are read once: their codes are counted
# and flagged from it.
baseline_db <- function(claims, cohort, map, id, date, index_date, window, hierarchy, threads,
                        quiet, forwarded, scores) {
  need_db_packages()
  con <- dbplyr::remote_con(claims)
  if (!is_db_table(cohort)) {
    check_table(cohort, "cohort")
    cohort <- as.data.frame(cohort)
    cohort <- dplyr::copy_to(con, cohort, name = paste0("dxcode_cohort_", rlang::hash(cohort)),
                             temporary = TRUE, overwrite = TRUE)
  }
  if (is.null(id)) {
    id <- guess_id_column(colnames(claims))
    report_guesses(sprintf("id = \"%s\"", id), quiet)
  }
  ids <- list(claims = id[[1L]], cohort = id[[length(id)]])
  check_db_column(claims, ids$claims, "id", "claims")
  check_db_column(claims, date, "date", "claims")
  check_db_column(cohort, ids$cohort, "id", "cohort")
  check_db_column(cohort, index_date, "index_date", "cohort")
  check_result_names(map, colnames(cohort), over_time_scores(scores, map, map_method(map)))
  keys <- c(ids$cohort, index_date)
  windows <- dplyr::distinct(dplyr::select(cohort, dplyr::all_of(c(.person = ids$cohort,
                                                                     .index = index_date))))
  # An open end of the window is never compared.
  edge <- function(days) if (is.finite(days)) call("+", as.name(".index"), as.integer(days))
                         else as.name(".index")
  windows <- dplyr::mutate(windows, .from = !!edge(window[[1L]]), .to = !!edge(window[[2L]]))
  reads <- claims_in_windows(db_read_columns(claims, c(ids$claims, date), forwarded), ids$claims,
                             date, windows, window)
  reads <- db_keep_rows(con, reads)
  # The table goes again if the call fails or is interrupted before the lazy
  # result that reads it exists.
  done <- FALSE
  on.exit(if (!done) db_drop_table(con, reads$name), add = TRUE)
  # Every column of the cohort, then the flags and scores of its window.
  out <- window_flags_db(reads$table, cohort, keys, map, hierarchy, quiet, forwarded, scores)
  done <- TRUE
  out
}

# The columns of `x` that comorbid() with the arguments `forwarded` reads,
# beside the columns `keep`: with the code columns named, those that the
# arguments name and a column of classifications it may find by its name;
# otherwise all, since it guesses the code columns among them.
db_read_columns <- function(x, keep, forwarded) {
  if (is.null(forwarded[["code"]])) return(x)
  icd <- forwarded[["icd"]]
  named <- c(forwarded[["code"]], if (is.character(icd)) icd, forwarded[["primary"]],
             forwarded[["pr"]], forwarded[["dx"]])
  columns <- colnames(x)
  found <- if (is.null(icd)) columns[grepl(version_column_pattern, tolower(columns))]
  dplyr::select(x, dplyr::all_of(intersect(columns, c(keep, named, found))))
}

# The claims whose date lies in a window (`windows`: .person, .index, .from,
# .to, from the cohort): their other columns, then .person and .index. The
# date column is left out.
claims_in_windows <- function(claims, claims_id, date, windows, window) {
  taken <- c(".from", ".to", ".person", ".index")
  clash <- intersect(setdiff(colnames(claims), c(claims_id, date)), taken)
  if (length(clash))
    abort("`claims` has a column named '%s', which the call uses itself; rename it", clash[1L],
          arg = "claims", kind = "column")
  joined <- dplyr::inner_join(claims, windows, by = stats::setNames(".person", claims_id))
  day <- as.name(date)
  if (is.finite(window[[1L]])) joined <- dplyr::filter(joined, !!day >= .data$.from)
  if (is.finite(window[[2L]])) joined <- dplyr::filter(joined, !!day <= .data$.to)
  joined <- dplyr::select(joined, -dplyr::all_of(date), -".from", -".to")
  dplyr::rename(joined, .person = dplyr::all_of(claims_id))
}

# The rows of the lazy query `rows` kept in a temporary table of `con`, named
# dxcode_reads_ and a random suffix (dropped by drop_dxcode_tables()); a
# list of the lazy table and its name. A table half made goes at once.
db_keep_rows <- function(con, rows) {
  # tempfile() names are unique in the session and leave the user's random
  # numbers alone.
  name <- paste0(db_reads_prefix, sub("^file", "", basename(tempfile())))
  made <- FALSE
  on.exit(if (!made) db_drop_table(con, name), add = TRUE)
  table <- dplyr::compute(rows, name = name, temporary = TRUE)
  made <- TRUE
  list(table = table, name = name)
}

# The flags of each window from the rows it reads (`reads`, with the columns
# .person and .index that name the window), joined onto the rows of `pairs`
# by the columns `keys` (its person and index), windows without rows all
# FALSE, then the score columns that `scores` names (over_time_scores()); a
# lazy table of the columns of `pairs`, the flags and the scores.
window_flags_db <- function(reads, pairs, keys, map, hierarchy, quiet, forwarded, scores) {
  if (!is.null(forwarded[["poa"]]))
    abort("`poa` with windows of a database table is not available yet; collect the rows into R",
          arg = "poa", kind = "database")
  plan <- comorbid_plan(reads, map, c(list(id = ".person", hierarchy = hierarchy, quiet = quiet),
                                      forwarded))
  plan$group <- ".index"
  flags <- run_plan(reads, plan)
  categories <- setdiff(colnames(flags), c(".person", ".index"))
  out <- dplyr::left_join(pairs, flags, by = stats::setNames(c(".person", ".index"), keys))
  out <- dplyr::mutate(out, dplyr::across(dplyr::all_of(categories), ~ dplyr::coalesce(.x, FALSE)))
  used_method <- map_method(map)
  scores <- over_time_scores(scores, map, used_method)
  if (length(scores)) out <- dplyr::mutate(out, !!!method_scores_exprs_db(used_method, scores))
  out
}

# comorbid_history() of a lazy table: the rows joined in the engine to the
# distinct encounters of their patient whose order is at or after theirs
# (and within the lookback), flagged by comorbid() with the encounter as the
# visit.
history_db <- function(x, map, id, order, lookback, hierarchy, threads, quiet, forwarded, scores,
                       first_seen) {
  if (first_seen)
    abort("`first_seen` is not available for a database table yet; collect the rows into R",
          arg = "first_seen", kind = "database")
  need_db_packages()
  check_string(order, "order")
  check_db_column(x, order, "order", "x")
  if (is.null(id)) {
    id <- guess_id_column(setdiff(colnames(x), order))
    report_guesses(sprintf("id = \"%s\"", id), quiet)
  }
  check_string(id, "id")
  check_db_column(x, id, "id", "x")
  if (id == order) abort("`order` must be a column of its own, not the id column '%s'", id,
                         arg = "order")
  if (!is.null(lookback) && (!is.numeric(lookback) || length(lookback) != 1L || is.na(lookback) ||
                             lookback <= 0 || lookback != trunc(lookback)))
    abort("`lookback` must be NULL or a positive whole number of days for a database table, not %s",
          describe_number(lookback), arg = "lookback")
  check_result_names(map, c(id, order), over_time_scores(scores, map, map_method(map)), "x")
  keys <- c(id, order)
  encounters <- dplyr::distinct(dplyr::select(x, dplyr::all_of(keys)))
  taken <- c(".person", ".index")
  clash <- intersect(setdiff(colnames(x), keys), taken)
  if (length(clash))
    abort("`x` has a column named '%s', which the call uses itself; rename it", clash[1L],
          arg = "x", kind = "column")
  at <- dplyr::rename(encounters, .person = dplyr::all_of(id), .index = dplyr::all_of(order))
  joined <- dplyr::inner_join(x, at, by = stats::setNames(".person", id))
  when <- as.name(order)
  joined <- dplyr::filter(joined, !!when <= .data$.index)
  if (!is.null(lookback))
    joined <- dplyr::filter(joined, !!when > .data$.index - !!as.integer(lookback))
  reads <- dplyr::rename(dplyr::select(joined, -dplyr::all_of(order)), .person = dplyr::all_of(id))
  window_flags_db(reads, encounters, keys, map, hierarchy, quiet, forwarded, scores)
}

check_db_column <- function(x, name, arg, what) {
  check_string(name, arg)
  if (!name %in% colnames(x))
    abort("`%s` must name a column of `%s`; '%s' not found", arg, what, name,
          arg = arg, kind = "column")
  name
}

