# Visit data as users hold it: finding the identifier and code columns (by
# name for the identifier, by content for the codes), and grouping rows into
# visits.

# Names that mark an identifier column when none is given, lower-cased.
# Besides these, any name ending in "id" after a separator or in camel case
# (patient_id, visit.id, VisitID, encounterId) counts.
# HCUP's KEY and KEY_NIS among them (CMS's CLM_ID, BENE_ID and DESYNPUF_ID
# end in "id").
visit_column_names <- c("visit_id", "visit", "id", "patient_id", "patient", "encounter_id",
                        "encounter", "admission_id", "admission", "hadm_id", "episode", "key",
                        "key_nis")

is_id_name <- function(nms) {
  tolower(nms) %in% visit_column_names | grepl("(^|[._ ])[Ii][Dd]$|[a-z]I[Dd]$", nms)
}

# Columns named like procedures or groupers (PR1, I10_PR1, proc_code,
# icd9_proc, ICD9_PRCDR_CD_1, PX1, DRG, ms_drg, cpt, hcpcs_cd): their values
# are often valid diagnosis codes too, so content alone cannot tell them
# apart.
is_procedure_name <- function(nms) {
  words <- strsplit(tolower(gsub("([a-z])([A-Z])", "\\1_\\2", nms)), "[^a-z]+")
  vapply(words, function(w) any(w %in% c("pr", "px") | grepl("^(proc|prcdr|drg|cpt|hcpcs)", w)), NA)
}

# The stem of a column name: lower-cased, without trailing digits and
# separators, so that dx1, DX_2 and dx25 share the stem "dx".
name_stem <- function(nms) sub("[._ ]*[0-9]*$", "", tolower(nms))

# How many non-missing values of a column the guess judges: enough to tell,
# few enough that ten million rows cost nothing.
code_sample_size <- 2000L

# Up to `size` non-missing, non-blank values of `column` as texts, taken at
# evenly spaced rows (the same rows on every call). When the rows read first
# hold too few values, 8 times as many rows are read, at most; a sparse
# column is judged on what they hold.
column_sample <- function(column, size = code_sample_size) {
  n <- length(column)
  for (rows in c(2L, 16L) * size) {
    # Steps of at least one row: no row is read twice.
    at <- as.integer(seq.int(1, n, length.out = min(n, rows)))
    values <- column[at]
    values <- if (is.factor(values)) as.character(values)
              else if (is.numeric(values)) format_whole(values)
              else values
    values <- values[!is.na(values)]
    values <- values[grepl("[^[:space:]]", values)]
    if (length(values) >= size || length(at) >= n) break
  }
  values[seq_len(min(length(values), size))]
}

# Whole numbers as the texts of their digits; other numbers as NA.
format_whole <- function(x) {
  out <- rep(NA_character_, length(x))
  whole <- !is.na(x) & x == trunc(x) & abs(x) < 1e15
  out[whole] <- format(x[whole], scientific = FALSE, trim = TRUE)
  out
}

# For each sample of a list of column samples: TRUE when most of its values
# are codes that ICD-9-CM or ICD-10-CM defines, an ICD-9-CM code written with
# its full major (so that ages such as "45" do not pass as "045"). All
# samples are read in one go.
looks_like_codes <- function(samples) {
  values <- unlist(samples, use.names = FALSE)
  distinct <- unique(values)
  at <- match(values, distinct)
  column <- factor(rep.int(seq_along(samples), lengths(samples)), levels = seq_along(samples))
  share <- function(defined)
    vapply(split(defined[at], column), function(d) if (length(d)) mean(d) else 0, 0)
  # Most texts are defined short codes as they stand; only the others are read.
  defined <- icd9_is_defined_short(distinct) %in% TRUE
  other <- which(!defined & nchar(gsub(" ", "", distinct, fixed = TRUE, useBytes = TRUE),
                                    type = "bytes") >= 3L)
  defined[other] <- icd9_is_defined_short(icd9_short_form(distinct[other])) %in% TRUE
  # A column of ICD-9-CM codes is told without the ICD-10-CM list: only the
  # texts of the columns not yet told are looked up there.
  told <- share(defined) > 0.5
  other <- which(!defined & distinct %in% values[!told[column]])
  defined[other] <- icd10_is_defined_short(icd10_short_form(distinct[other])) %in% TRUE
  unname(share(defined) > 0.5)
}

# The identifiers and the code columns of visit data `x`, with the names of
# the columns they came from and the guesses made ("id = ...", "code =
# ..."). `id` names one column, `code` one or more; a column not given is
# guessed, never from the columns `exclude`. With `report`, the guesses are
# reported at once (report_guesses()); a caller that guesses more reports
# them all itself. `filled(names)` tells for each column whether it holds
# any value (a database table answers for all its rows, not for the sample
# `x`). `threads` key a composite identifier (composite_key()).
# Every column the call reads must have a name of its own (check_column(),
# check_unique_name()): `x[[name]]` reads the first of several columns of one
# name, and the others would be left out without a word.
visit_columns <- function(x, id, code, quiet = FALSE, exclude = NULL, report = TRUE,
                          filled = function(names) columns_filled(x, names), threads = NULL) {
  nms <- names(x)
  if (!is.list(x) || is.null(nms))
    abort("`x` must be a data frame (or named list) of visits and codes, not %s", describe(x),
          arg = "x")
  quiet <- check_flag(quiet, "quiet")
  guessed <- character()
  if (is.null(id)) {
    id <- guess_id_column(nms)
    guessed <- sprintf("id = \"%s\"", id)
  } else {
    id <- check_id_names(x, id)
  }
  parts <- lapply(id, function(name) {
    ids <- x[[name]]
    if (!is.atomic(ids) || is.null(ids) || is.complex(ids))
      abort("`x$%s` must be a vector of identifiers, not %s", name, describe(ids),
            arg = "id", kind = "column")
    if (length(ids) != length(x[[id[1L]]]))
      abort("`x$%s` and `x$%s` must have the same length, not %d and %d", id[1L], name,
            length(x[[id[1L]]]), length(ids), arg = "id", kind = "column")
    ids
  })
  names(parts) <- id
  ids <- if (length(parts) == 1L) parts[[1L]] else composite_key(parts, threads)
  if (is.null(code)) {
    code <- guess_role_columns(x, "diagnosis", c(id, exclude), filled)
    guessed <- c(guessed, sprintf("code = %s", deparse_names(code)))
  } else {
    if (!is.character(code) || !length(code) || anyNA(code))
      abort("`code` must name one or more columns of `x`, not %s", describe(code), arg = "code")
    for (name in code) check_column(x, name, "code")
  }
  codes <- lapply(code, function(name) check_code_column(x[[name]], name, length(ids), id[1L]))
  names(codes) <- code
  if (report) report_guesses(guessed, quiet)
  list(ids = ids, id_parts = parts, codes = codes, id = id, code = code, guessed = guessed)
}

# `id` as given: the name of one column, or of several whose combination
# identifies a visit (a subject and an admission).
check_id_names <- function(x, id) {
  if (!is.character(id) || !length(id) || anyNA(id))
    abort("`id` must name one or more columns of `x`, not %s", describe(id), arg = "id")
  if (anyDuplicated(id))
    abort("`id` must name distinct columns; '%s' appears twice", id[anyDuplicated(id)], arg = "id")
  for (name in id) check_column(x, name, "id")
  id
}

# One identifier per row for the combination of the identifier columns
# `parts` (a named list): an integer that is equal exactly where every part
# is equal (as match() compares each part's id_values()), NA of a part being
# a value of its own, numbered from 1 in order of first appearance. Keyed
# natively on `threads` threads (NULL: OpenMP's default); a factor of a type
# other than integer is read by its values in R first.
composite_key <- function(parts, threads = NULL) {
  parts <- lapply(unname(parts), function(part)
    if (is.factor(part) && !is.integer(part)) id_values(part) else part)
  key <- dx_call("dxcode_compositeIds", parts, native_threads(threads))
  if (is.null(key)) abort("malformed factor", arg = "id")
  key
}

# The identifiers of the visits whose first rows are `rows`, one vector per
# identifier column, each of the type the user gave.
visit_ids <- function(columns, rows) lapply(columns$id_parts, ids_at, rows)

# The identifiers of visits (visit_ids()) as the text of row names and
# names: one column's identifiers as themselves (ids_as_character()), a
# combination's as its parts joined by "/" ("7/10" for subject 7, admission
# 10).
id_text <- function(ids) {
  if (length(ids) == 1L) return(ids_as_character(ids[[1L]]))
  do.call(paste, c(lapply(unname(ids), ids_as_character), sep = "/"))
}

# One message for all the guesses of a call ("id = ...", "icd = 10"), naming
# the arguments that choose instead.
report_guesses <- function(guessed, quiet) {
  if (!length(guessed) || quiet) return(invisible())
  args <- paste0("`", sub(" .*$", "", guessed), "`")
  args <- if (length(args) == 1L) args
          else paste(paste(args[-length(args)], collapse = ", "), "and", args[length(args)])
  message(sprintf("Using %s (guessed from the data; give %s to choose, or quiet = TRUE)",
                  paste(guessed, collapse = ", "), args))
}

deparse_names <- function(nms) {
  quoted <- paste0("\"", nms, "\"", collapse = ", ")
  if (length(nms) == 1L) quoted else sprintf("c(%s)", quoted)
}

quote_names <- function(nms) paste0("'", nms, "'", collapse = ", ")

# The names `nms` quoted for a message, a long list cut to the first few,
# those named like identifiers or keys first, and the count of the others.
quote_some_names <- function(nms, shown = 8L) {
  if (length(nms) <= shown) return(quote_names(nms))
  likely <- grepl("id|key|num|nr", nms, ignore.case = TRUE)
  first <- c(nms[likely], nms[!likely])[seq_len(shown)]
  sprintf("%s and %s others", quote_names(first), format_count(length(nms) - shown))
}

guess_id_column <- function(nms) {
  hit <- unique(nms[is_id_name(nms)])
  if (!length(hit))
    abort(paste0("`x` must have an identifier column; none of %s or a name ending in 'id' ",
                 "found among %s; name it with `id =`"),
          quote_names(visit_column_names), quote_some_names(nms), arg = "id", kind = "column")
  if (length(hit) > 1L)
    abort(paste0("`x` has several identifier columns (%s); say which one identifies a visit ",
                 "with `id =` (for example id = \"%s\")"), quote_names(hit), hit[length(hit)],
                 arg = "id", kind = "column")
  check_unique_name(nms, hit, "id")
}

# The roles of code columns, one row each: how the guess of columns
# (guess_role_columns()) knows them by name (`is_name`) and by content
# (`looks_like`, on samples of values), the argument that names them, the
# words of its messages, what it does when no column qualifies (`none`), the
# field of the method row that holds their code lists, and whether presence
# on admission and the principal diagnosis are said of them. A cell's role
# travels beside its text as a state of the cell (code_roles()).
code_role_table <- function() list(
  diagnosis = list(arg = "code", columns = "code columns", codes = "diagnosis codes",
                   is_name = function(nms) !is_procedure_name(nms) & !is_poa_name(nms),
                   looks_like = looks_like_codes, none = abort_no_code_columns,
                   lists = "maps", poa = TRUE, primary = TRUE),
  procedure = list(arg = "pr", columns = "procedure columns", codes = "procedure codes",
                   is_name = is_icd_procedure_name, looks_like = looks_like_procedures,
                   none = function(...) character(), lists = "procedure_maps", poa = FALSE,
                   primary = FALSE)
)

# The columns of `x` that hold the codes of the role `role` (a name of
# code_role_table()), judged by their content: character or factor columns,
# other than those of `exclude` (the identifier first, and any other column
# set aside), named as the role's columns may be, whose sample holds mostly
# its codes. Several such columns must share a name stem (dx1 ... dx25). The
# other columns of that stem are sparse ones (DX23 of 25) whose sample says
# nothing: a text column whose sample is empty but that holds values
# (`filled(names)`, for the whole column) is a code column too; a column of
# another type (integers, when a CSV reader finds only digits in it) stops
# the call as a numeric code column does; a column without any value flags
# nothing and is left out. Without any such column, the role's `none` says
# what follows.
guess_role_columns <- function(x, role, exclude, filled = function(names) columns_filled(x, names)) {
  row <- code_role_table()[[role]]
  nms <- names(x)
  considered <- !nms %in% exclude & row$is_name(nms)
  text <- vapply(x, function(col) is.character(col) || is.factor(col), NA)
  samples <- lapply(.subset(x, considered & text), column_sample)
  found <- nms[considered & text][row$looks_like(samples)]
  if (!length(found)) return(row$none(x, exclude, considered, text))
  stems <- unique(name_stem(found))
  if (length(stems) > 1L)
    abort(paste0("`x` has %s of different names (%s); say which hold the %s with `%s =`"),
          row$columns, quote_names(found), row$codes, row$arg, arg = row$arg, kind = "column")
  judged <- nms[considered & text][lengths(samples) > 0L]
  siblings <- unique(nms[considered & name_stem(nms) == stems & !nms %in% c(found, judged)])
  for (name in siblings) check_unique_name(nms, name, row$arg)
  siblings <- siblings[filled(siblings)]
  for (name in siblings[!siblings %in% nms[text]])
    check_code_column(x[[name]], name, length(x[[exclude[1L]]]), exclude[1L], beside = found,
                      arg = row$arg)
  found <- unique(nms[nms %in% c(found, siblings)])
  for (name in found) check_unique_name(nms, name, row$arg)
  found
}

# Stops when `x` has no column of diagnosis codes (among the columns
# `considered`, of which `text` are text): a column of numbers that holds
# codes stops as such, a column of codes that another argument names (a name
# of `exclude`) is named.
abort_no_code_columns <- function(x, exclude, considered, text) {
  nms <- names(x)
  numbers <- considered & vapply(x, function(col) is.numeric(col) && !is.object(col), NA)
  numbers <- nms[numbers][looks_like_codes(lapply(.subset(x, numbers), column_sample))]
  if (length(numbers))
    check_code_column(x[[numbers[1L]]], numbers[1L], length(x[[exclude[1L]]]), exclude[1L])
  others <- nms[!nms %in% exclude]
  # A column of codes that an argument names for another role.
  set <- exclude[nzchar(names(exclude) %||% character(length(exclude)))]
  set <- set[set %in% nms[text]]
  codes_set <- set[looks_like_codes(lapply(.subset(x, set), column_sample))]
  if (length(codes_set))
    abort(paste("`x` has no column of diagnosis codes besides '%s', which `%s` names; name the",
                "code column with `code =`, and give `%s` its own column"), codes_set[1L],
          names(codes_set)[1L], names(codes_set)[1L], arg = names(codes_set)[1L], kind = "column")
  abort("`x` has no column of diagnosis codes: %s; name the code column with `code =`",
        if (length(others)) sprintf("none of %s holds mostly defined ICD-9-CM or ICD-10-CM codes",
                                    quote_some_names(others))
        else sprintf("it has no column besides %s", quote_names(exclude)),
        arg = "code", kind = "column")
}

# For each column of `x` named `names`: TRUE when it holds any value, a text
# that is not blank or a number, FALSE when it holds none.
columns_filled <- function(x, names) {
  vapply(names, function(name) {
    values <- x[[name]]
    values <- if (is.factor(values)) as.character(values) else values
    values <- values[!is.na(values)]
    if (is.character(values)) any(grepl("[^[:space:]]", values[nzchar(values)])) else length(values) > 0L
  }, NA, USE.NAMES = FALSE)
}

check_column <- function(x, name, arg) {
  check_string(name, arg)
  if (!name %in% names(x))
    abort("`%s` must name a column of `x`; '%s' not found", arg, name, arg = arg, kind = "column")
  check_unique_name(names(x), name, arg)
}

# `name`, when only one of the names `nms` of `x` is `name`.
check_unique_name <- function(nms, name, arg) {
  shared <- sum(nms == name)
  if (shared > 1L)
    abort(paste0("`x` has %d columns named '%s' (`%s`): only one could be read; give each ",
                 "column a name of its own, for example names(x) <- make.unique(names(x))"),
          shared, name, arg, arg = arg, kind = "column")
  name
}

# A code column as character or factor. `beside`: the code columns guessed
# by content, when `name` was taken for sharing their name stem.
check_code_column <- function(codes, name, n, id, beside = NULL, arg = "code") {
  if (is.numeric(codes))
    abort(paste0("`x$%s`%s holds numbers, but codes must be text: numbers lose leading zeros ",
                 "(0389 becomes 389, another code); read the column as character (`colClasses` ",
                 "of data.table::fread(), `col_types` of readr::read_csv())"), name,
          if (length(beside)) sprintf(", named like the code column%s %s,",
                                      if (length(beside) > 1L) "s" else "", quote_names(beside))
          else "", arg = arg, kind = "column")
  if (!is.character(codes) && !is.factor(codes) && !(is.logical(codes) && all(is.na(codes))))
    abort("`x$%s` must hold codes as a character vector or factor, not %s", name, describe(codes),
          arg = arg, kind = "column")
  if (length(codes) != n)
    abort("`x$%s` and `x$%s` must have the same length, not %d and %d", id, name, n,
          length(codes), arg = arg, kind = "column")
  if (is.logical(codes)) as.character(codes) else codes
}

# Identifiers of any type as character, for row names and names. Whole
# doubles are written as integers (100000, not "1e+05") so that they read
# back as themselves; 64-bit integers as their digits; NA stays NA.
ids_as_character <- function(ids) {
  if (is.character(ids)) return(ids)
  if (!is.double(ids) || (is.object(ids) && !is_int64(ids))) return(as.character(ids))
  # Written natively; ids that all fit an integer come back as integers,
  # whose texts R makes as it does those of integer ids.
  out <- dx_call("dxcode_idTexts", ids)
  if (is.integer(out)) return(as.character(out))
  if (is_int64(ids)) return(out)
  # Fractional and huge values as R writes them.
  other <- which(is.na(out) & !is.na(ids))
  if (length(other)) out[other] <- as.character(unclass(ids)[other])
  out
}

# bit64's integer64: 64-bit integers held as the bits of a double vector.
# Read as doubles, its NA is -0 and its negatives are NaN, so they compare by
# their digits; bit64 need not be loaded.
is_int64 <- function(x) is.double(x) && inherits(x, "integer64")

# The identifiers of `rows`, of the type the user gave. Without bit64 loaded,
# `[` would drop the class of integer64 ids.
ids_at <- function(ids, rows) {
  if (!is_int64(ids)) return(ids[rows])
  structure(unclass(ids)[rows], class = oldClass(ids))
}

# The values by which identifiers compare: a factor by its level numbers,
# 64-bit integers by their digits, other classed vectors (Date, POSIXct) by
# their underlying numbers.
id_values <- function(ids) {
  if (is_int64(ids)) return(ids_as_character(ids))
  if (is.factor(ids)) {
    values <- unclass(ids)
    attributes(values) <- NULL
    if (any(values < 1L | values > nlevels(ids), na.rm = TRUE)) abort("malformed factor",
                                                                      arg = "id")
    return(values)
  }
  if (is.object(ids)) {
    ids <- unclass(ids)
    attributes(ids) <- NULL
  }
  ids
}

# Rows grouped into visits: with `aggregate`, one visit per distinct
# identifier in order of first appearance; without, one per run of adjacent
# equal identifiers. NA identifiers form a visit of their own, distinct from
# the text "NA". Returns the visit number of each row and the first row of
# each visit. Values are compared between neighbours, then only the runs'
# first rows are hashed, and not even they when no identifier comes back.
visit_groups <- function(ids, aggregate) {
  values <- id_values(ids)
  n <- length(values)
  if (!n) return(list(group = integer(), first = integer()))
  starts <- if (n == 1L) 1L else {
    same <- values[2:n] == values[seq_len(n - 1L)]
    if (anyNA(same)) {
      missing <- which(is.na(same))
      same[missing] <- is.na(values[missing]) & is.na(values[missing + 1L])
    }
    c(1L, which(!same) + 1L)
  }
  runs <- rep.int(seq_along(starts), diff(c(starts, n + 1L)))
  heads <- values[starts]
  if (!aggregate || !anyDuplicated(heads)) return(list(group = runs, first = starts))
  opens <- !duplicated(heads)
  list(group = match(heads, heads[opens])[runs], first = starts[opens])
}

# With aggregate = FALSE a visit is a run of adjacent rows, so an identifier
# whose rows lie apart comes back once per run: said once, with the count of
# such identifiers. `heads` holds the identifier of each run.
warn_recurring_ids <- function(heads, id) {
  recurring <- recurring_ids(heads)
  if (!recurring) return(invisible())
  columns <- paste0("`x$", id, "`", collapse = " and ")
  warning(sprintf(paste0("%s identifier%s of %s come%s back more than once: with ",
                         "aggregate = FALSE each run of adjacent rows is a visit, and %s rows ",
                         "are not adjacent; sort `x` by %s or use aggregate = TRUE"),
                  format_count(recurring), if (recurring == 1L) "" else "s", columns,
                  if (recurring == 1L) "s" else "", if (recurring == 1L) "its" else "their",
                  paste0("`", id, "`", collapse = ", ")),
          call. = FALSE)
}

# How many distinct identifiers occur more than once in `ids`.
recurring_ids <- function(ids) {
  dx_call("dxcode_recurringIds", if (is_int64(ids)) ids else id_values(ids))
}
