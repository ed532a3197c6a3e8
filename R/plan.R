# The plan of a call: every argument of comorbid() that says what to compute,
# checked once, and the engine that computes it (in memory, or in the
# database that holds `x`). Every entry point (comorbid(), the wrappers, the
# scores, the flags over time) builds its call of comorbid() from the
# arguments it forwards through `...` (forwarded_args()), so that each takes
# every argument of comorbid() that applies to it.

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
#   pairs sets it TRUE (hcc_score()), which the in-memory engine honours and
#   the database engine, whose flags are a lazy table, ignores.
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
  database = list(name = "database", flags = comorbid_db, score = standard_score_db,
                  method_scores = method_scores_db, hfrs = hfrs_db,
                  baseline = baseline_db, history = history_db,
                  labels = label_db_columns, summary = summary_in_database)
)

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
  out <- plan$engine$flags(x, plan, finish)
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
