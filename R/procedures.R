# Procedure codes: how they are read (ICD-9-CM procedures, ICD-10-PCS), and
# the columns that hold them. A procedure code is never read as a diagnosis:
# "38.93" as a procedure is not 389.3. Diagnosis and procedure cells go to
# one pass, the role of each cell a state of the cell (code_roles()), and
# each text is read by the rules of its role (classify_roles()).

# ICD-9-CM procedure codes: two digits, then up to two more, after a point
# in decimal form (38.93, short 3893). ICD-10-PCS codes: seven characters,
# digits and letters other than I and O, in one form only (02YA0Z0).
icd9_procedure_short <- "^[0-9]{2}[0-9]{0,2}$"
icd9_procedure_decimal <- "^[0-9]{2}\\.[0-9]{0,2}$"
pcs_shape <- "^[0-9A-HJ-NP-Z]{7}$"

# The short forms (without the point) of procedure texts, trimmed and
# upper-cased, NA where a text is no procedure code of the classification
# `icd` (9: ICD-9-CM, 10: ICD-10-PCS), or, with `icd = NULL`, of either one:
# the shapes of the two never meet. `short_code` as for diagnoses: NULL reads
# each text by its own form (a point makes it decimal), TRUE or FALSE one form
# for all (a code of ICD-10-PCS has no point, so reads in both).
procedure_short_form <- function(x, icd = NULL, short_code = NULL) {
  text <- toupper(trim_blanks(as.character(x)))
  decimal <- grepl(".", text, fixed = TRUE)
  read9 <- if (is.null(short_code)) ifelse(decimal, grepl(icd9_procedure_decimal, text),
                                           grepl(icd9_procedure_short, text))
           else if (short_code) grepl(icd9_procedure_short, text)
           else grepl(icd9_procedure_decimal, text) | grepl("^[0-9]{2}$", text)
  read10 <- grepl(pcs_shape, text)
  keep <- if (is.null(icd)) read9 | read10 else if (icd == 9L) read9 else read10
  out <- rep(NA_character_, length(text))
  out[keep %in% TRUE] <- sub(".", "", text[keep %in% TRUE], fixed = TRUE)
  out
}

# The classification of procedure short forms by their shape: 10 for
# ICD-10-PCS, 9 for ICD-9-CM, NA for NA.
procedure_icd <- function(short) ifelse(nchar(short) == 7L, 10L, 9L)

# The classify step of procedure texts (the counterpart of classify_texts()):
# the flags of distinct texts under the procedure lists of the method `row`
# (procedure_map()), read under the classification `icd` (that of the
# diagnoses), or each by its shape when `icd` is NULL. Warns when more than
# 5% of the cells cannot be read as procedure codes. `columns`: the names of
# the flag columns, those of the diagnoses' flags.
classify_procedures <- function(texts, counts, icd, short_code, row, columns) {
  short <- procedure_short_form(texts, icd, short_code)
  kind <- if (is.null(icd)) "procedure" else c(`9` = "ICD-9-CM procedure", `10` = "ICD-10-PCS")[[as.character(icd)]]
  warn_unread(texts, unreadable_codes(texts, short), counts,
              sprintf("%s codes", kind), "flag nothing")
  flags <- matrix(FALSE, length(texts), length(columns), dimnames = list(NULL, columns))
  of <- procedure_icd(short)
  for (number in c(9L, 10L)) {
    rows <- which(of == number)
    map <- procedure_map(row, number)
    if (length(rows) && length(map))
      flags[rows, ] <- listed_code_flags(short[rows], map)[, columns, drop = FALSE]
  }
  flags
}

# The procedure list of the method `row` for the classification `icd`: a
# named list of short forms per flag column (held, or made by a function),
# or NULL when it reads none.
procedure_map <- function(row, icd) {
  method_list(row, row[[code_role_table()$procedure$lists]][[as.character(icd)]])
}

# TRUE when the method `row` reads procedure codes.
reads_procedures <- function(row) length(row[[code_role_table()$procedure$lists]]) > 0L

# ---- Columns of procedure codes ---------------------------------------------

# Columns named like ICD procedure codes (I10_PR1, PR1, ICD9_PRCDR_CD_1, PX1,
# proc_code), not groupers or other codes (drg, cpt, hcpcs).
is_icd_procedure_name <- function(nms) {
  words <- strsplit(tolower(gsub("([a-z])([A-Z])", "\\1_\\2", nms)), "[^a-z]+")
  vapply(words, function(w) any(w %in% c("pr", "px") | grepl("^(proc|prcdr)", w)) &&
           !any(grepl("^(drg|cpt|hcpcs)", w)), NA)
}

# For each of a list of column samples: TRUE when most of its values have
# the shape of procedure codes. ICD-9-CM majors alone ("38") do not count,
# so that columns of small numbers (days, counts) read as text pass for none.
looks_like_procedures <- function(samples) {
  vapply(samples, function(values) {
    short <- procedure_short_form(values)
    length(values) > 0L && mean(!is.na(short) & nchar(short) >= 3L) > 0.5
  }, NA, USE.NAMES = FALSE)
}

# ---- Roles of code cells ------------------------------------------------------

# TRUE where the values of the column `name` (`dx`) mark a diagnosis: 1 or
# TRUE for a diagnosis, 0 or FALSE for a procedure (role_row_states()).
diagnosis_rows <- function(values, name, codes) role_row_states(values, name, codes, 1L, 0L) == 1L

# The state of each row of the code column `codes` whose role the column
# `name` (`dx`, its values `values`) says: 1 or TRUE, a diagnosis, in its
# state of `diagnosis` (one per row, or one for all); 0 or FALSE, a
# procedure, in the state `procedure`. Any other value, NA included, stops
# the call where the row holds a code, naming the value and its row: a code
# of unknown role would be read under one role or the other. Beside no code
# it is left (the row is read in neither role). Read natively on `threads`
# threads.
role_row_states <- function(values, name, codes, diagnosis, procedure, threads = NULL) {
  n <- length(codes)
  check_row_length(values, name, "dx", n)
  ok <- (is.logical(values) || is.numeric(values) && !is.object(values)) && length(values) == n
  if (!ok)
    abort(paste("`x$%s` (`dx`) must be a column of 1 (diagnosis) and 0 (procedure) or",
                "TRUE/FALSE per row, not %s"), name, describe(values), arg = "dx", kind = "column")
  read <- dx_call("dxcode_roleStates", values, codes, as.integer(diagnosis), as.integer(procedure),
                  native_threads(threads))
  if (read$bad > 0)
    abort(paste("`x$%s` (`dx`) must hold 1 (diagnosis) or 0 (procedure) in every row with a",
                "code, not %s (row %s%s)"), name, format(values[read$first]),
          format_count(read$first),
          if (read$bad > 1) sprintf(" and %s more", format_count(read$bad - 1)) else "",
          arg = "dx", kind = "column")
  read$states
}

# The flags of a classify step over the texts `distinct` of a pass of
# diagnoses and procedures (code_roles()), `counts` the cells of each:
# `further` (state_texts()) gives the texts and counts of the cells of
# procedures, whose role is a state of the cell; the other cells are
# diagnoses. The diagnoses are read by `diagnoses(texts, counts)`, which
# gives a list of flag matrices (one per state of diagnosis cells, see
# comorbid_states()) and the classification used; the procedures by
# classify_procedures() under that classification (`given`, else the one the
# diagnoses gave, else each by its shape), in one further matrix when
# `procedures` (the pass holds procedure columns). A text in cells of both
# roles is read in each, with the counts of its cells in each. `columns`(icd)
# names the flag columns.
classify_roles <- function(distinct, counts, further, given, diagnoses, short_code, row, columns,
                           procedures = FALSE) {
  if (!procedures) return(diagnoses(distinct, counts))
  cells <- role_counts(distinct, further$procedure)
  diagnosis <- counts > cells
  step <- diagnoses(distinct[diagnosis], (counts - cells)[diagnosis])
  procedure <- cells > 0L
  known <- given %||% (if (any(diagnosis)) step$icd)
  names <- columns(known %||% 9L)
  flags <- classify_procedures(distinct[procedure], cells[procedure], known, short_code, row,
                               names)
  # Only the cells that are set move: most texts flag nothing.
  whole <- function(part, rows) {
    out <- matrix(FALSE, length(distinct), length(names), dimnames = list(NULL, names))
    set <- which(part, arr.ind = TRUE)
    column <- match(colnames(part), names)[set[, 2L]]
    out[cbind(which(rows)[set[, 1L]], column)[!is.na(column), , drop = FALSE]] <- TRUE
    out
  }
  step$flags <- c(lapply(step$flags, whole, diagnosis), list(whole(flags, procedure)))
  step
}

# The cells of each of `distinct` (texts of a pass) among the cells that
# `role` (state_texts() of one role, or NULL for none) counts.
role_counts <- function(distinct, role) {
  out <- integer(length(distinct))
  if (length(role$texts)) out[match(role$texts, distinct)] <- role$counts
  out
}

# The code cells of a call, diagnoses and procedures in one pass: a list of
# `codes` (code columns), `states` (one per column: an integer vector per
# row, or one state for all its cells; NA cells are not read) and `roles`
# (the state of the cells of each role other than diagnosis that the cells
# hold, named by the role of code_role_table()). `columns` and `states` are
# those of the diagnosis columns (code_states()); `pr` holds the procedure
# columns (checked code columns, named), read whatever `poa` and `primary`
# say (a role of which neither is said): their cells take the state after
# those of diagnoses (diagnosis_state_count(`free`)), so that a text reads
# in its role wherever it is. `dx` names a column that splits the rows of
# the one code column into both roles, each row in the state of its role
# (read on `threads` threads). Without `procedures` (a method of diagnoses
# only) the procedure cells are left out.
code_roles <- function(x, columns, states, pr = list(), dx = NULL, procedures = TRUE,
                       free = FALSE, threads = NULL) {
  codes <- columns$codes
  roles <- integer()
  procedure <- if (procedures) role_state("procedure", free) else NA_integer_
  if (!is.null(dx)) {
    if (length(codes) != 1L)
      abort(paste("`dx` names a column of roles for the rows of one code column, but `code`",
                  "names %d (%s); give the procedure columns of wide data with `pr =`"),
            length(codes), quote_names(columns$code), arg = "dx")
    states <- list(role_row_states(x[[check_column(x, dx, "dx")]], dx, codes[[1L]], states[[1L]],
                                   procedure, threads))
    if (procedures) roles <- c(procedure = procedure)
  }
  if (length(pr) && procedures) {
    codes <- c(codes, pr)
    states <- c(states, rep(list(procedure), length(pr)))
    roles <- c(procedure = procedure)
  }
  list(codes = codes, states = states, roles = roles)
}

# The one state of the cells of the role `role` (a name of
# code_role_table()) of which neither presence on admission nor the
# principal diagnosis is said: the state after those of diagnoses
# (diagnosis_state_count(`free`)). The cells of a role of which they are
# said take the states of code_states(), which only diagnosis columns have.
role_state <- function(role, free) {
  row <- code_role_table()[[role]]
  if (row$poa || row$primary)
    abort("the cells of the role \"%s\" take the states of presence on admission", role,
          arg = NULL)
  diagnosis_state_count(free)
}

# The procedure columns of a call: those `pr` names, or, when the method
# `row` reads procedures and neither `pr` nor `dx` says where they are, those
# guessed (guess_role_columns(), when the code columns were guessed
# too). A list of `codes` (the checked columns, named), `guessed` ("pr =
# ..." when guessed) and `unsaid` (TRUE when the method reads procedures but
# every code is read as a diagnosis, which report_roles() says).
procedure_columns <- function(x, pr, dx, columns, row, guess, exclude = NULL) {
  n <- length(columns$ids)
  guessed <- character()
  if (is.null(pr) && is.null(dx) && guess && reads_procedures(row)) {
    pr <- guess_role_columns(x, "procedure", c(columns$id, columns$code, exclude))
    if (length(pr)) guessed <- sprintf("pr = %s", deparse_names(pr))
  }
  taken <- intersect(pr, columns$code)
  if (length(taken))
    abort("`pr` names the code column '%s'; a column holds diagnoses (`code`) or procedures (`pr`)",
          taken[1L], arg = "pr")
  for (name in pr) check_column(x, name, "pr")
  codes <- lapply(pr, function(name) check_code_column(x[[name]], name, n, columns$id,
                                                                     arg = "pr"))
  names(codes) <- pr
  list(codes = codes, guessed = guessed,
       unsaid = reads_procedures(row) && !length(pr) && is.null(dx))
}

# Says that every code was read as a diagnosis, for a method that reads
# procedures too, when no column of procedures was given or found.
report_roles <- function(procedures, quiet) {
  if (quiet || !procedures$unsaid) return(invisible())
  message(paste("Reading every code as a diagnosis: give `pr` (the procedure code columns) or",
                "`dx` (a column of 1 for diagnoses, 0 for procedures) to read procedure codes,",
                "or quiet = TRUE"))
}
