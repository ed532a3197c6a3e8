# The plan of a call: every argument of comorbid() that says what to compute,
# checked once, and the engine that computes it (in memory, or in the
# database that holds `x`). Every entry point (comorbid(), the wrappers, the
# scores, the flags over time) builds its call of comorbid() from the
# arguments it forwards through `...` (forwarded_args()), so that each takes
# every argument of comorbid() that applies to it. What the plan reads in
# `x` (columns of each role, code cells, parts of the rows) is resolved once
# for both engines (plan_cells(), row_parts()), and both read each part of
# the rows through one classify step (part_classifier()).

# The names of comorbid()'s arguments after `x` and `map`, in its order.
comorbid_argument_names <- function() names(formals(comorbid))[-(1:2)]

# The plan of comorbid(x, map, ...) from `args`, a named list of any of its
# arguments (the others take comorbid()'s defaults): an environment of the
# arguments, checked in the order whose first fault is reported, with
# * `engine`: the engine of `x` (engine_of()), and `database`: TRUE when it
#   is the database engine;
# * `icd_guessed`: TRUE when `icd` is a column of versions found by its name;
# * `by_column`: TRUE when `icd` names a column of classifications;
# * `year_column`: the column of fiscal years of a method of releases, or
#   NULL (a single year has chosen the release, which is then `map`);
# * `scores`: the names of the score columns to add after the flags;
# * `pairs`: FALSE; a caller that reads the flags as (visit, condition)
#   pairs sets it TRUE (the frailty score), which the in-memory engine
#   honours and the database engine, whose flags are a lazy table, ignores;
# * `masks`: FALSE; likewise for a caller that reads the visits' bit masks
#   (hcc_score()).
comorbid_plan <- function(x, map, args = list()) {
  defaults <- as.list(formals(comorbid))[comorbid_argument_names()]
  # An environment, whose `$` matches names exactly and keeps NULL values:
  # `plan$pr` is never `plan$primary`.
  plan <- list2env(utils::modifyList(defaults, args, keep.null = TRUE),
                   envir = new.env(parent = emptyenv()))
  plan$quiet <- check_flag(plan$quiet, "quiet")
  plan$map <- map <- map_name_choice(map, plan$quiet)
  plan$short_code <- check_optional_flag(plan$short_code, "short_code")
  plan$short_map <- check_optional_flag(plan$short_map, "short_map")
  plan$aggregate <- check_flag(plan$aggregate, "aggregate")
  plan$hierarchy <- check_optional_flag(plan$hierarchy, "hierarchy")
  plan$as_data_frame <- check_output_form(plan$as_data_frame)
  plan$shape <- check_shape(plan$shape, plan$as_data_frame)
  if (check_flag(plan$first_seen, "first_seen")) refuse_first_seen()
  plan$threads <- check_threads(plan$threads)
  plan$poa <- check_poa(plan$poa)
  if (!is.null(plan$poa) && is_map_name(map) && poa_not_applying(map_method(map))) {
    warn_poa_not_applying(map_method(map))
    plan$poa <- NULL
  }
  plan$subconditions <- check_flag(plan$subconditions, "subconditions")
  if (!is.null(plan$primary)) check_string(plan$primary, "primary")
  if (!is.null(plan$dx)) check_string(plan$dx, "dx")
  pr <- plan$pr
  if (!is.null(pr) && (!is.character(pr) || !length(pr) || anyNA(pr)))
    abort("`pr` must be NULL or name one or more columns of `x`, not %s", describe(pr),
          arg = "pr")
  icd <- plan$icd
  if (is.character(icd)) check_string(icd, "icd") else if (!is.null(icd)) icd <- check_icd(icd)
  plan$engine <- engine_of(x)
  plan$database <- plan$engine$name == "database"
  plan$icd_guessed <- is.null(icd) && !is.null(icd <- find_version_column(x, plan$database))
  plan$icd <- icd
  plan$by_column <- is.character(icd)
  # A method of releases by fiscal year takes one release for a single year,
  # or one per visit from a column of years.
  plan$year_column <- NULL
  if (!is.null(plan$year) || is_release_method(map)) {
    chosen <- release_choice(map, plan$year)
    if (is.character(chosen)) plan$map <- chosen else plan$year_column <- chosen$column
    if (!is.null(plan$year_column) && (plan$by_column || plan$database))
      abort("`year` as a column of `x` cannot be combined with %s",
            if (plan$by_column) "a column of classifications as `icd`" else "a database table",
            arg = "year")
  }
  plan$scores <- check_scores(plan$scores, plan$map, plan$as_data_frame, plan$year_column)
  if (plan$shape == "long" && length(plan$scores))
    abort(paste("`scores` cannot be given with `shape = \"long\"`, whose rows are conditions;",
                "comorbidity_score() gives the scores of each visit"), arg = "scores",
          kind = "argument")
  plan$pairs <- FALSE
  plan$masks <- FALSE
  plan
}

# The two engines, chosen by the class of the input: for each entry point,
# the function that computes in memory and the one that computes in the
# database that holds a lazy table of dbplyr (or sparklyr). A further engine
# is a further element with the same functions.
engine_table <- function() list(
  memory = list(name = "memory", flags = comorbid_memory, score = standard_score_memory,
                method_scores = method_scores_memory, hfrs = hfrs_memory,
                baseline = baseline_memory, history = history_memory,
                labels = label_columns, summary = summary_in_memory),
  database = c(list(name = "database"), lapply(list(
    flags = comorbid_db, score = standard_score_db, method_scores = method_scores_db,
    hfrs = hfrs_db, baseline = baseline_db, history = history_db, labels = label_db_columns,
    summary = summary_in_database), keeping_random_seed))
)

# `f`, leaving R's random number stream as it found it: the uploads of
# dbplyr and the database drivers draw random numbers (for the names of
# tables), which would otherwise change what a user's next sample() gives.
keeping_random_seed <- function(f) function(...) {
  seed <- get0(".Random.seed", envir = globalenv(), inherits = FALSE)
  on.exit(if (is.null(seed)) suppressWarnings(rm(".Random.seed", envir = globalenv()))
          else assign(".Random.seed", seed, envir = globalenv()))
  f(...)
}

# TRUE when `x` goes to the database engine: for the functions beside
# comorbid() (crosswalks, risk scores) that choose their own path.
in_database <- function(x) engine_of(x)$name == "database"

# TRUE for the lazy tables of dbplyr (and sparklyr, whose tables are
# tbl_lazy too): the inputs of the database engine.
is_db_table <- function(x) inherits(x, c("tbl_sql", "tbl_lazy"))

# The engine of `x`: its functions (engine_table()).
engine_of <- function(x) engine_table()[[if (is_db_table(x)) "database" else "memory"]]

# The flags of the plan `plan` for `x`, by the engine of its class; with
# `finish = FALSE` (memory only), the flags of the pass before the method's
# flag rules, the hierarchy and the scores, for the flags over time to
# combine first.
run_plan <- function(x, plan, finish = TRUE) {
  out <- plan$engine$flags(x, plan_cells(x, plan), finish)
  if (plan$shape == "long") long_flags(out, plan) else out
}

# The arguments of comorbid() that the entry point `fun` forwards from its
# `...` (`args`, a list): each named as comorbid() names it, exactly, so
# that partial matching never takes one argument for another; unnamed ones
# take comorbid()'s order after `x` and `map` (as `id`, `code`, ...), unless
# `positional` is FALSE. `own` names the arguments that `fun` sets itself.
# Returns `args`, every element named.
forwarded_args <- function(args, fun, own = character(), positional = TRUE) {
  nms <- names(args) %||% rep("", length(args))
  if (!positional && !all(nzchar(nms)))
    abort("the further arguments of %s() must be named arguments of comorbid()", fun, arg = NULL)
  set <- intersect(nms, own)
  if (length(set))
    abort("`%s` cannot be given to %s(), which sets it itself", set[1L], fun, arg = set[1L])
  known <- comorbid_argument_names()
  unknown <- setdiff(nms[nzchar(nms)], known)
  if (length(unknown))
    abort("`%s` is no argument of %s() or comorbid()", unknown[1L], fun, arg = unknown[1L])
  free <- setdiff(known, c(nms, own))
  unnamed <- which(!nzchar(nms))
  if (length(unnamed) > length(free))
    abort("%s() was given %d unnamed arguments, more than comorbid() takes", fun,
          length(unnamed), arg = NULL)
  nms[unnamed] <- free[seq_along(unnamed)]
  names(args) <- nms
  args
}

# comorbid() of `x` with the map `map` and the arguments `args` (named, as
# forwarded_args() gives them).
comorbid_with <- function(x, map, args) do.call(comorbid, c(list(x, map), args))

# `first_seen` given where no flags are carried across encounters.
refuse_first_seen <- function()
  abort("`first_seen` dates the flags carried across encounters: give it to comorbid_history()",
        arg = "first_seen", kind = "argument")

# ---- What the plan reads in `x` ---------------------------------------------

# The plan `plan` with what it reads in `x`, resolved once for either
# engine, in the order whose first fault is reported: `columns`, the
# identifier and code columns (visit_columns(); on a lazy table from its
# names and a sample, db_columns()); `releases`, the release of each row
# under a column of years (row_releases()); `method`, the method row read
# (with its subconditions); `clears`, the pairs its hierarchy clears;
# `maps`, the map reader; `procedures`, the procedure columns (and whether
# they were guessed, or left unsaid); `rule` and `free`, the rule of
# presence on admission and whether it has flags that need no presence.
# In memory also `cells`, the code cells in their states and roles
# (code_states(), code_roles()), and `is10`, the classification of each row
# under a column of classifications; on a database the names the stacked
# codes take (db_cell_keys()), whose states come from their distinct rows.
plan_cells <- function(x, plan) {
  if (plan$database) {
    need_db_packages()
    check_db_id(plan$id)
    if (!plan$aggregate)
      abort(paste("`aggregate = FALSE` has no meaning for a database table, whose rows",
                  "have no order; every id is one visit wherever its rows are"),
            arg = "aggregate", kind = "database")
  }
  poa <- plan$poa
  read_map <- plan$map
  if (plan$database) {
    plan$method <- map_method(read_map)
    if (plan$subconditions) plan$method <- subcondition_method(plan$method)
    guess_pr <- reads_procedures(plan$method) && is.null(plan$pr) && is.null(plan$dx) &&
      is.null(plan$code)
    plan$columns <- db_columns(x, plan$id, plan$code, exclude = if (plan$by_column) plan$icd,
                               quiet = TRUE, also_exclude = c(admission_columns(poa), plan$group),
                               roles = list(pr = plan$pr, dx = plan$dx), guess_pr = guess_pr)
  } else {
    set_aside <- c(set_aside_as("icd", if (plan$by_column) plan$icd),
                   set_aside_as("year", plan$year_column), set_aside_as("poa", admission_columns(poa)),
                   set_aside_as("pr", plan$pr), set_aside_as("dx", plan$dx))
    plan$columns <- visit_columns(x, plan$id, plan$code, plan$quiet, exclude = set_aside,
                                  report = FALSE, threads = plan$threads)
    if (!is.null(plan$year_column)) {
      plan$releases <- row_releases(x, read_map, plan$year_column, plan$columns$ids,
                                    plan$aggregate, plan$columns$id)
      read_map <- plan$releases$names[1L]
    }
    plan$method <- map_method(read_map)
  }
  plan$clears <- used_pairs(plan$method, plan$hierarchy)
  if (plan$database &&
      !all(vapply(plan$method$flag_rules, function(rule) !is.null(attr(rule, "steps")), NA)))
    abort("the rules on flags of the method \"%s\" do not run in a database yet", plan$method$name,
          arg = "map", kind = "database")
  plan$maps <- read_maps(read_map, plan$short_map, plan$icd, plan$quiet)
  if (plan$subconditions) {
    if (!plan$database) plan$method <- subcondition_method(plan$method)
    plan$maps <- method_reader(plan$maps, plan$method)
  }
  # Codes not present on admission count for the flags that need no presence
  # (cells of state 0), the others for all (see R/poa.R).
  plan$rule <- if (!is.null(poa) && !isTRUE(poa)) method_poa(plan$method)
  plan$free <- (is.character(poa) || identical(poa, FALSE)) && has_poa_free_flags(plan$rule)
  if (plan$database) return(db_cell_keys(x, plan))
  columns <- plan$columns
  check_id_not_category(columns$id, map_categories(read_map))
  plan$procedures <- procedure_columns(x, plan$pr, plan$dx, columns, plan$method,
                                       guess = is.null(plan$code), exclude = set_aside)
  states <- code_states(x, columns, poa, plan$primary, plan$method, plan$free, plan$quiet,
                        plan$threads)
  plan$cells <- code_roles(x, columns, states, plan$procedures$codes, plan$dx,
                           reads_procedures(plan$method), plan$free, plan$threads)
  plan$has_procedures <- "procedure" %in% names(plan$cells$roles)
  if (plan$by_column)
    plan$is10 <- icd_column_values(x[[check_icd_column(x, plan$icd)]], plan$icd,
                                   length(columns$ids))
  plan
}

# The parts of the rows that go to passes (in memory) or classify steps (on
# a database) of their own, keyed by release and classification: a list of
# list(icd = the classification given, maps = the map reader, rule = the
# rule of presence on admission, rows = the rows of the part, or NULL for
# all). Rows are those of `x` in memory, the distinct rows of a database's
# codes there; `is10` gives their classification under a column of
# classifications. A method with a list of one classification only reads
# the rows of that one in one part; a row of the other stops in its part.
row_parts <- function(plan, is10 = NULL) {
  part <- function(icd, rows = NULL, maps = plan$maps, rule = plan$rule)
    list(icd = icd, maps = maps, rule = rule, rows = rows)
  releases <- plan$releases
  if (!is.null(releases))
    return(lapply(seq_along(releases$names), function(k) {
      release <- releases$names[k]
      part(plan$icd, releases$row == k, read_maps(release, plan$short_map, plan$icd, plan$quiet),
           if (!is.null(plan$rule)) method_poa(method(release)))
    }))
  if (!plan$by_column) return(list(part(plan$icd)))
  has <- attr(plan$maps, "classifications") %||% c(9L, 10L)
  if (!9L %in% has && all(is10)) return(list(part(10L)))
  if (!10L %in% has && !any(is10)) return(list(part(9L)))
  list(part(9L, !is10), part(10L, is10))
}

# The one classify step of both engines, for the part `part` (row_parts())
# of the plan `plan`: a function of the distinct texts of its cells, the
# cells that hold each and `further` (the texts and counts of the cells of
# procedures, state_texts()) that gives a flag matrix per state of a cell
# (comorbid_states()): those of diagnoses, then that of procedures. `used`
# (an environment) keeps the classification used, and the texts read with
# their counts and short forms, for the guess message and for
# warn_unread_part(), which reads the texts of the part at once.
part_classifier <- function(plan, part, used) {
  used$texts <- used$counts <- used$short <- NULL
  given <- part$icd
  diagnoses <- function(texts, counts) {
    # No code to guess from (all NA, or all left out): the method's own
    # classification, ICD-9-CM when it has a list of it.
    if (is.null(given) && !length(texts)) given <- empty_icd(plan$method)
    step <- classify_texts(texts, counts, given, plan$short_code, part$maps, warn = FALSE)
    used$icd <- step$icd
    used$texts <- c(used$texts, texts)
    used$counts <- c(used$counts, counts)
    used$short <- c(used$short, step$short)
    list(flags = state_flags(step, part$rule, plan$free), icd = step$icd)
  }
  function(distinct, counts, further)
    classify_roles(distinct, counts, further, given, diagnoses, plan$short_code, plan$method,
                   function(icd) names(part$maps(icd)),
                   procedures = plan$has_procedures)$flags
}

# The warning about unreadable codes of the texts that the classify step of
# a part (part_classifier()) read.
warn_unread_part <- function(plan, used)
  warn_unreadable_texts(used$texts, used$counts, plan$short_code, used$icd, used$short)

# The messages of a call after its flags, in this order: the guessed
# columns and classification (`used_icd`, the one the codes gave), that every
# code was read as a diagnosis, and where an AHRQ release differs from
# AHRQ's program.
report_plan <- function(plan, used_icd) {
  report_guesses(c(plan$columns$guessed, plan$procedures$guessed,
                   icd_guess_text(plan$icd, used_icd, plan$icd_guessed)), plan$quiet)
  report_roles(plan$procedures, plan$quiet)
  report_ahrq_differences(plan$method, plan$poa, plan$primary, plan$columns$code, plan$quiet)
}

# ---- Arguments and columns of the plan ---------------------------------------

# The columns `columns` that the argument `arg` names, named by it: the
# guess of code columns leaves them out, and says so when it finds none.
set_aside_as <- function(arg, columns) if (length(columns)) structure(columns, names = rep(arg, length(columns)))

# The names of the score columns that `scores` asks comorbid() to add after
# the flags of the shipped map `map`, as comorbidity_score() names them: none
# for FALSE, every one of the method's for TRUE. Scores are numbers, which a
# logical matrix cannot hold, and a map of one's own has no weights.
check_scores <- function(scores, map, as_data_frame, year_column = NULL) {
  if (identical(scores, FALSE)) return(character())
  check_score_names(scores)
  if (!is_map_name(map))
    abort("`scores` needs a shipped method; a map of one's own has no weights to score by",
          arg = "scores")
  row <- method(map_method_name(map))
  if (!length(row$scores))
    abort("`scores`: the method \"%s\" has no scores (see ?comorbidity_methods for those that do)",
          map, arg = "scores")
  if (!as_data_frame)
    abort(paste("`scores` needs the data frame output, not `as_data_frame = FALSE`: a logical",
                "matrix cannot hold scores (comorbidity_score() gives them apart)"), arg = "scores")
  if (!is.null(year_column))
    abort("`scores` with `year` as a column of `x`: call comorbidity_score(year = %s)",
          deparse_names(year_column), arg = "scores")
  chosen_scores(scores, row, map)
}

# The classification of a call without any code: 9, or the one classification
# of a method without a list of ICD-9-CM.
empty_icd <- function(row) {
  listed <- names(row$maps)
  if (!length(listed) || "9" %in% listed) 9L else as.integer(listed[1L])
}

# The names of the comorbidities of a map of one's own or of a shipped map's
# name: those of the method's list of the classification the name states,
# else of its first list (a method names its categories alike in each).
map_categories <- function(map) {
  if (is.list(map)) return(names(map))
  names(naming_map(map_method(map), map_name_icd(map)))
}

# The identifier column and the comorbidities share the columns of a data
# frame of flags (and of a database's result): a category may not take the
# identifier's name. Refused for a matrix too, so that the two forms of a
# call's result never differ in whether they can be made.
check_id_not_category <- function(id, categories) {
  clash <- id[id %in% categories]
  if (length(clash))
    abort("`map` has a comorbidity named like the id column '%s'; rename one of them", clash[1L],
          arg = "map", kind = "method")
  invisible(id)
}

# Names of columns of classifications (MIMIC-IV's icd_version), lower-cased.
version_column_pattern <- "^icd[._ ]?(v|ver|vers|version)$"

# The column of `x` (a data frame or a database table) that holds the
# classification of each row when `icd` is not given: the one column named
# like a column of versions whose values are all 9 or 10 (numbers, texts or
# a factor); NULL when there is no such column, or several, or other values
# (the classification is then guessed from the codes).
find_version_column <- function(x, database = FALSE) {
  if (!is.list(x) && !database) return(NULL)
  nms <- colnames(x) %||% names(x)
  hit <- nms[grepl(version_column_pattern, tolower(nms))]
  if (length(hit) != 1L) return(NULL)
  values <- if (database) dplyr::pull(dplyr::distinct(dplyr::select(x, dplyr::all_of(hit))))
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
