# Comorbidities over time: flags of the claims in a window before each
# cohort row's index date, and flags carried across a patient's encounters.
#
# Both make one comorbid() pass over the rows, with each (person, time) pair
# as a visit and the flags taken before the hierarchy and the method's flag
# rules; the native windowFlags() then ORs, for each window, the flags of the
# person's pairs inside it (src/windows.cpp). The hierarchy, the flag rules
# and the scores act on the combined flags, as comorbid() has them act on a
# visit's. The claims are never joined to the cohort: one native scan of
# their ids and dates (windowReach()) keeps those that some window of their
# person can read, and only those go to the pass.

#' Baseline comorbidities of a cohort
#'
#' For each row of `cohort` (a person and an index date: cohort entry, a
#' first prescription, surgery), the comorbidity flags and scores of the
#' person's claims whose date lies in a window around the index date: by
#' default `c(-365, -1)`, the 365 days before the index date up to the day
#' before it. The claims are not joined to the cohort: each (person, date) of
#' the claims is flagged once, and each window ORs the flags of its dates.
#'
#' @section Windows:
#' `window = c(from, to)` counts days relative to the index date, both ends
#' included: `c(-365, -1)` leaves the index day out, `c(-365, 0)` takes it
#' in, `c(-Inf, -1)` is all history before the index date, `c(-180, Inf)` all
#' claims from 180 days before on. A cohort row without claims in its window
#' (or without claims at all) gets `FALSE` for every comorbidity and a score
#' of 0. A person may have several cohort rows; each gets its own row.
#'
#' @section Dates:
#' Dates are `Date` (data.table's `IDate` is one), or `POSIXct`, which is read
#' as the calendar date in its own time zone (its `tzone` attribute; UTC when
#' it has none). Text is refused (convert it with `as.Date()`, giving `format`
#' for other forms than `"2024-03-01"`), as are numbers (`as.Date(x, origin
#' = "1970-01-01")` if they count days since 1970). `NA` and infinite dates
#' are refused, with their count: drop or fill those rows first.
#'
#' @param claims Claims: a data frame (tibble, data.table, or a named list of
#'   equal-length vectors) with a person identifier, a date and codes, long or
#'   wide as [comorbid()] takes them; or a lazy table of a database (see
#'   Database).
#' @param cohort The cohort: a data frame with a person identifier and an
#'   index date, one or more rows per person; or a lazy table of the same
#'   connection as `claims`.
#' @param map The comorbidity map or method, as for [comorbid()].
#' @param id The name of the person identifier column of both `claims` and
#'   `cohort`, or two names: `c(claims column, cohort column)`. By default the
#'   one column of `claims` named like an identifier (see [comorbid()]).
#' @param date The name of the date column of `claims`.
#' @param index_date The name of the index date column of `cohort`.
#' @param window Two whole numbers of days relative to the index date, the
#'   first and the last day of the window, both included; `-Inf` leaves the
#'   start open, `Inf` the end.
#' @param hierarchy As for [comorbid()]: clears the milder flag of each pair
#'   of the method where the more severe one is set, in the combined flags.
#' @param threads,quiet As for [comorbid()].
#' @param ... Further arguments of [comorbid()] for reading the claims:
#'   `code`, `icd`, `short_code`, `short_map`, `scores` (by default the
#'   method's default scores), and so on (not `aggregate`, `as_data_frame` or
#'   `shape`, which it sets itself). With
#'   `"elixhauser_ahrq"`, `year` is a single fiscal year or a `Date`, or a
#'   column of the claims (as [comorbid()] reads it): each (person, date) is
#'   then read under the release of its first row, and the scores of a
#'   cohort row weigh by the release of its index date's fiscal year (of an
#'   encounter, by its own release).
#' @return A data frame of the kind of `cohort` (a tibble, a data.table or a
#'   data.frame) with one row per cohort row, in the order of `cohort`:
#'   every column of `cohort`, in its order (so that the result joins back
#'   to it, or stands in for it), then one logical column
#'   per comorbidity, and for a shipped method its default scores as
#'   [comorbidity_score()] names them (`cci` for the Charlson methods,
#'   `van_walraven` or `mortality` and `readmission` for the Elixhauser
#'   ones), or those `scores` names (through `...`, as [comorbid()] takes
#'   it), which count each pair of a milder and a more severe form once
#'   whatever `hierarchy` says. No comorbidity or score may be named like a
#'   column of `cohort`. For lazy tables, a lazy table of the same columns,
#'   in no particular order.
#' @section Database:
#' With lazy tables of `dbplyr`, the range join of the claims to the
#' distinct (person, index date) pairs of the cohort runs in the engine, and
#' the flags come as from [comorbid()] on a database (see
#' [comorbid_database]): the ICD rules are read in R on the distinct codes.
#' The date columns must be dates in the engine, where a date plus a number
#' of days is a date.
#' @seealso [comorbid_history()] for flags carried across encounters.
#' @examples
#' claims <- data.frame(
#'   patient_id = c(1, 1, 1, 2, 2),
#'   date = as.Date(c("2023-03-01", "2023-11-20", "2024-02-01", "2023-06-01", "2021-01-05")),
#'   code = c("4280", "25000", "1970", "5715", "4011")
#' )
#' cohort <- data.frame(patient_id = c(1, 2, 3, 1),
#'                      start = as.Date(c("2024-02-01", "2024-01-01", "2024-01-01", "2023-12-01")))
#' comorbid_baseline(claims, cohort, "charlson", date = "date", index_date = "start",
#'                   quiet = TRUE)[, c("patient_id", "start", "chf", "diab", "cci")]
#' # All history, the index day included
#' comorbid_baseline(claims, cohort, list(chf = "428", cancer = "140-199"),
#'                   date = "date", index_date = "start", window = c(-Inf, 0), quiet = TRUE)
#' @export
comorbid_baseline <- function(claims, cohort, map, id = NULL, date, index_date,
                              window = c(-365, -1), hierarchy = NULL, threads = NULL,
                              quiet = FALSE, ...) {
  call <- over_time_call("comorbid_baseline", map, hierarchy, threads, quiet, list(...))
  if (call$first_seen) refuse_first_seen()
  window <- check_window(window)
  engine_of(claims)$baseline(claims, cohort, call$map, id, date, index_date, window,
                             call$hierarchy, call$threads, call$quiet, call$forwarded,
                             call$scores)
}

# comorbid_baseline() of claims in memory, with the arguments it has checked
# (`scores` as comorbid() takes it, NULL for the method's default scores).
baseline_memory <- function(claims, cohort, map, id, date, index_date, window, hierarchy,
                            threads, quiet, forwarded, scores) {
  check_table(claims, "claims")
  check_table(cohort, "cohort")
  ids <- over_time_ids(claims, cohort, id, quiet)
  check_string(date, "date")
  check_string(index_date, "index_date")
  check_column_of(claims, date, "date", "claims")
  check_column_of(cohort, index_date, "index_date", "cohort")
  dates <- sprintf("claims$%s", date)
  day_numbers <- date_numbers(claims[[date]], dates)
  check_finite_times(day_numbers, dates)
  index <- as_days(cohort[[index_date]], sprintf("cohort$%s", index_date))
  check_finite_times(index, sprintf("cohort$%s", index_date))
  if (length(day_numbers) != length(claims[[ids$claims]]))
    abort("`claims$%s` and `claims$%s` must have the same length", ids$claims, date,
          arg = "date", kind = "column")
  check_person_ids(claims[[ids$claims]], cohort[[ids$cohort]], ids)
  used_method <- over_time_method(map, forwarded)
  pairs <- used_pairs(used_method, hierarchy)
  scores <- over_time_scores(scores, map, used_method)
  check_result_names(map, names(cohort), scores)

  # Windows as open intervals of days.
  lower <- index + window[[1L]] - 1
  upper <- index + window[[2L]] + 1
  reach <- claims_in_reach(claims[[ids$claims]], day_numbers, cohort[[ids$cohort]], lower, upper,
                           ids, dates, threads)
  # The pass reads the codes of the claims in reach; their ids become the
  # visits, their dates are read already.
  if (!is.null(reach$rows)) {
    columns <- as.list(claims)[setdiff(names(claims), c(ids$claims, date))]
    claims <- lapply(columns, ids_at, reach$rows)
  }
  found <- dated_flags(claims, map, ids$claims, reach$person, reach$day, threads, quiet, forwarded,
                       whole = TRUE)
  flags <- dx_call("dxcode_windowFlags", found$person, found$time, found$flags,
                   reach$cohort, lower, upper, native_threads(threads))
  flags <- finish_flags(flags, used_method, pairs)
  # With a column of years, a cohort row is weighed by the release of the
  # fiscal year of its index date (a method of releases keeps `year` among
  # the forwarded arguments only when it names a column).
  release <- if (is_release_method(map) && !is.null(forwarded[["year"]]))
    unname(method(map)$releases[as.character(release_years(
      cohort[[index_date]], sprintf("`cohort$%s` (the index dates, with `year` a column)",
                                    index_date), method(map)$releases))])
  # The cohort's own columns first, so that the result joins back to it.
  memory_result(cohort, as.list(cohort), c(flags, release_scores(flags, used_method, release, scores)),
                as_data_frame = TRUE)
}

#' Comorbidities carried across encounters
#'
#' For each encounter of a patient, the comorbidities coded at that encounter
#' or at any earlier encounter of the same patient, or only at those within
#' `lookback` days before it. An encounter is a patient (`id`) and a point of
#' the encounter order (`order`): all rows with the same pair are one
#' encounter, long or wide as [comorbid()] takes them. The hierarchy, the
#' method's rules and the scores act on the carried flags of each encounter.
#'
#' @section Order and lookback:
#' `order` names a column of `Date` (or `IDate`), `POSIXct` or numbers
#' (admission numbers, days since a start). Factors and text are refused:
#' their order is that of their levels or of the alphabet ("10" before "2"),
#' seldom the order of time; convert them to dates or numbers first. `NA`
#' values are refused, with their count. `lookback = NULL` carries flags
#' from all earlier encounters; a number of days carries them from the
#' encounters less than that many days before (an encounter exactly
#' `lookback` days before is out). A lookback needs a date order: with
#' numbers, which have no unit, it is an error. A `POSIXct` order counts
#' the days as 24 hours.
#'
#' @section Present on admission:
#' With a `poa` column given (through `...`, as [comorbid()] takes it), a
#' condition counts at the first encounter that codes it only when the code
#' passes the method's rule on present on admission, and at every later
#' encounter within the lookback whatever its POA value: the earlier
#' encounters give their conditions without the rule. This takes a second
#' pass over the rows. Without `poa` every code counts at its own encounter,
#' as in [comorbid()]; to take each condition's first encounter as not
#' present on admission instead, give a `poa` column that says so for every
#' code (medicalcoder's cumulative mode assumes this without POA). AHRQ's
#' rule on sequelae of cerebrovascular disease reads the codes of their own
#' encounter: an acute stroke not present on admission keeps the sequela
#' coded beside it from counting, but does not clear cerebrovascular disease
#' carried from an earlier encounter.
#'
#' @inheritParams comorbid_baseline
#' @param x Encounter data: a data frame (or a named list of equal-length
#'   vectors) with a patient identifier, the encounter order and codes, long
#'   or wide.
#' @param id The name of the patient identifier column. By default the one
#'   column named like an identifier (see [comorbid()]); it must not be the
#'   order.
#' @param order The name of the column that orders a patient's encounters.
#' @param lookback `NULL` for all earlier encounters, or a positive number
#'   of days.
#' @param hierarchy As for [comorbid()], acting on the carried flags.
#' @section First seen:
#' With `first_seen = TRUE` (through `...`), each comorbidity gets a column
#' `<comorbidity>_first_seen`, of the type of the order column: the order
#' value of the earliest encounter within the lookback (the encounter itself
#' included) that coded the condition, `NA` where the carried flag is unset.
#' With `poa`, the encounter itself counts under the POA rule, the earlier
#' ones without it, as for the flags. Not for a database table, nor for the
#' PCCC methods, whose columns are made by rules from their codes.
#' @return A data frame of the kind of `x` (a tibble, a data.table or a
#'   data.frame) with one row per encounter, in the order of first
#'   appearance in `x`: the id and order columns, named and typed as in `x`,
#'   one logical column per comorbidity, for a shipped method its scores (see
#'   [comorbid_baseline()]), and with `first_seen` the columns of First
#'   seen.
#' @seealso [comorbid_baseline()] for windows before an index date.
#' @examples
#' admissions <- data.frame(
#'   patient_id = c(1, 1, 1, 1, 2),
#'   admitted = as.Date(c("2022-01-10", "2022-06-01", "2022-06-01", "2023-09-01", "2022-03-01")),
#'   code = c("4280", "25000", "4011", "V700", "1970")
#' )
#' comorbid_history(admissions, "charlson", order = "admitted",
#'                  quiet = TRUE)[, c("patient_id", "admitted", "chf", "diab", "cci")]
#' # Carried for a year only
#' comorbid_history(admissions, "charlson", order = "admitted", lookback = 365,
#'                  quiet = TRUE)[, c("patient_id", "admitted", "chf", "diab", "cci")]
#' @export
comorbid_history <- function(x, map, id = NULL, order, lookback = NULL, hierarchy = NULL,
                             threads = NULL, quiet = FALSE, ...) {
  call <- over_time_call("comorbid_history", map, hierarchy, threads, quiet, list(...))
  engine_of(x)$history(x, call$map, id, order, lookback, call$hierarchy, call$threads, call$quiet,
                       call$forwarded, call$scores, call$first_seen)
}

# comorbid_history() of encounters in memory, with the arguments it has
# checked.
history_memory <- function(x, map, id, order, lookback, hierarchy, threads, quiet, forwarded,
                           scores, first_seen) {
  check_table(x, "x")
  check_string(order, "order")
  check_column_of(x, order, "order", "x")
  id <- history_id(x, id, order, quiet)
  if (length(x[[order]]) != length(x[[id]]))
    abort("`x$%s` and `x$%s` must have the same length", id, order, arg = "order", kind = "column")
  # Rows of one encounter come in runs, mostly: the patients and times are
  # read on the first row of each run.
  runs <- encounter_runs(x[[id]], x[[order]], threads)
  times <- order_times(ids_at(x[[order]], runs), order, lookback)
  patients <- person_numbers(ids_at(x[[id]], runs), threads)
  used_method <- over_time_method(map, forwarded)
  pairs <- used_pairs(used_method, hierarchy)
  scores <- over_time_scores(scores, map, used_method)
  check_result_names(map, c(id, order), scores, "x")

  found <- dated_flags(x, map, id, patients$number, times$values, threads, quiet, forwarded,
                       times$whole, runs)
  # With `poa`, a condition counts at its first encounter only under the POA
  # rule, and at every later one within the lookback whatever its POA: the
  # earlier encounters give their flags without the rule.
  earlier <- found$flags
  if (!is.null(forwarded[["poa"]])) {
    earlier <- dated_flags(x, map, id, patients$number, times$values, threads, TRUE,
                           forwarded[names(forwarded) != "poa"], times$whole, runs)$flags
  }
  reach <- if (is.null(lookback)) Inf else lookback * times$day
  # Without `poa` an encounter's own flags are those it gives the later ones:
  # with whole times, its window takes itself in (up to half a day after it).
  own_inside <- is.null(forwarded[["poa"]]) && times$whole
  flags <- dx_call("dxcode_windowFlags", found$person, found$time, earlier,
                   found$person, found$time - reach, found$time + if (own_inside) 0.5 else 0,
                   native_threads(threads))
  if (!own_inside) flags <- Map(`|`, flags, found$flags)
  flags <- finish_flags(flags, used_method, pairs)
  seen <- if (first_seen) first_seen_times(found, earlier, flags, reach, times$restore)
  encounters <- structure(list(patients$id_of(found$person), times$restore(found$time)),
                          names = c(id, order))
  memory_result(x, encounters, c(flags, release_scores(flags, used_method, found$release, scores),
                                 seen), as_data_frame = TRUE)
}

# The time of the encounter that first coded each condition within the
# lookback of each encounter (`reach` before it, Inf for all), restored to
# the order's type (`restore`), NA where the carried flag (`flags`, after the
# rules and the hierarchy) is unset: the earliest earlier encounter of the
# patient whose flags (`earlier`) hold it, else the encounter itself when its
# own flags (found$flags) do. Columns `<condition>_first_seen`; a method
# whose rules make columns of their own (PCCC) has no encounter that codes
# them, and is refused.
first_seen_times <- function(found, earlier, flags, reach, restore) {
  made <- setdiff(names(flags), names(found$flags))
  if (length(made))
    abort(paste("`first_seen` dates the conditions that codes set, not the columns that the",
                "method's rules make ('%s', ...)"), made[1L], arg = "first_seen", kind = "method")
  # Each (person, time) as one number that sorts by person, then time.
  times <- sort(unique(found$time))
  rank <- match(found$time, times) - 1
  span <- length(times)
  key <- (found$person - 1) * span + rank
  # The rank of the first time inside each encounter's lookback, which leaves
  # out an encounter exactly `reach` before.
  from <- if (is.finite(reach)) findInterval(found$time - reach, times) else rep(0, length(key))
  start <- (found$person - 1) * span + from
  # One sort of the encounters; each condition's hits are taken in its order.
  sorted <- order(key)
  out <- lapply(names(flags), function(condition) {
    hit <- sorted[earlier[[condition]][sorted]]
    # The first earlier hit of the patient at or after the lookback's start.
    first <- findInterval(start - 0.5, key[hit]) + 1L
    inside <- first <= length(hit)
    inside[inside] <- key[hit[first[inside]]] < key[inside]
    value <- rep(NA_real_, length(key))
    value[inside] <- found$time[hit[first[inside]]]
    own <- !inside & found$flags[[condition]]
    value[own] <- found$time[own]
    value[!flags[[condition]]] <- NA
    restore(value)
  })
  structure(out, names = paste0(names(flags), "_first_seen"))
}

# ---- Flags per (person, time) ----------------------------------------------------------

# The flags of each (person, time) pair of the rows of `x`, before the
# hierarchy and the method's flag rules: one comorbid() pass over `x` with
# the pair as the visit. `person` numbers each row's person (NA: a row that
# no window reads), `time` its time (whole days, or any numbers); with
# `runs`, the first rows of runs of rows of one pair, those of each run.
# Returns the person and time of each pair and a list of flag columns over
# the pairs.
dated_flags <- function(x, map, id, person, time, threads, quiet, forwarded, whole = FALSE,
                        runs = NULL) {
  times <- time_numbers(time, whole)
  persons <- max(0L, person, na.rm = TRUE)
  if (persons * times$count >= 2^53)
    abort("too many persons and distinct times (%s and %s) for one call; split the data by person",
          format_count(persons), format_count(times$count), arg = NULL)
  key <- (person - 1) * times$count + times$number
  # Integer visits where they fit: the pass reads them faster than doubles.
  if (persons * times$count < .Machine$integer.max) key <- as.integer(key)
  if (!is.null(runs)) key <- rep.int(key, diff(c(runs, length(x[[id]]) + 1L)))
  visits <- as.list(x)
  visits[[id]] <- key
  plan <- comorbid_plan(visits, map, c(list(id = id, aggregate = TRUE, hierarchy = FALSE,
                                             as_data_frame = TRUE, threads = threads,
                                             quiet = quiet), forwarded))
  found <- run_plan(visits, plan, finish = FALSE)
  release <- pair_releases(visits, map, plan$year_column, visits[[id]])
  key <- found[[1L]]
  flags <- as.list(found)[-1L]
  if (anyNA(key)) {
    known <- !is.na(key)
    key <- key[known]
    flags <- lapply(flags, function(column) column[known])
  }
  # Integer keys split by integer arithmetic, without a copy as doubles.
  count <- if (is.integer(key)) as.integer(times$count) else times$count
  list(person = as.integer(key %/% count + 1L),
       time = times$values[key %% count + 1L], flags = flags, release = release)
}

# The claims that some window of their person can read: those of persons of
# the cohort, dated inside the span from the earliest start to the latest end
# of the person's windows (open intervals `lower`, `upper` of the cohort
# rows). Returns the claims' `rows` (NULL for all), the `person` and `day` of
# each, and the person of each cohort row. One native scan of the ids and
# days (src/windows.cpp), of the ids or of their numbers by match(). Without any
# claim in reach, all go to the pass, whose column guess needs rows to read,
# none of them of a person.
claims_in_reach <- function(claims_ids, day_numbers, cohort_ids, lower, upper, ids, dates,
                            threads) {
  keys <- reach_keys(claims_ids, cohort_ids)
  scan <- function(claims, cohort) dx_call("dxcode_windowReach", claims, day_numbers, cohort,
                                           lower, upper, native_threads(threads))
  reach <- scan(keys$claims, keys$cohort)
  # Ids the scan does not compare itself (logical, classed, or texts not in
  # ASCII) are numbered by match() in order of first appearance in the
  # cohort, which the scan's numbering keeps.
  if (is.null(reach)) {
    persons <- unique(keys$cohort)
    reach <- scan(match(keys$claims, persons), match(keys$cohort, persons))
  }
  check_missing_count(reach$missing, dates)
  if (length(claims_ids) && length(cohort_ids) && reach$matched == 0)
    warning(sprintf(paste("no id of `cohort$%s` is found in `claims$%s`: every cohort row gets",
                          "no comorbidity; are these the same ids?"), ids$cohort, ids$claims),
            call. = FALSE)
  if (!length(reach$rows))
    return(list(rows = NULL, person = rep(NA_integer_, length(day_numbers)),
                day = floor(as.numeric(day_numbers)), cohort = reach$cohortPerson))
  list(rows = reach$rows, person = reach$person, day = reach$day, cohort = reach$cohortPerson)
}

# The ids of claims and cohort as values that compare as the user reads
# them, of one type: factors by their labels, 64-bit integers by their bits
# (their digits beside other ids), integers beside doubles as doubles.
reach_keys <- function(claims_ids, cohort_ids) {
  if (!(is_int64(claims_ids) && is_int64(cohort_ids))) {
    claims_ids <- comparable_ids(claims_ids)
    cohort_ids <- comparable_ids(cohort_ids)
    if (is.integer(claims_ids) != is.integer(cohort_ids) && is.numeric(claims_ids) &&
        is.numeric(cohort_ids)) {
      claims_ids <- as.double(claims_ids)
      cohort_ids <- as.double(cohort_ids)
    }
  }
  list(claims = claims_ids, cohort = cohort_ids)
}

# The times as numbers 0, 1, ... that keep their order: whole days as their
# distance from the first day, other numbers as their rank. `values` maps a
# number + 1 back to its time.
time_numbers <- function(time, whole = FALSE) {
  if (!length(time)) return(list(number = numeric(), count = 1, values = numeric()))
  low <- min(time)
  span <- max(time) - low + 1
  if (span <= 1e8 && (whole || all(time == trunc(time))))
    return(list(number = time - low, count = span, values = low + seq_len(span) - 1))
  values <- sort(unique(time))
  list(number = match(time, values) - 1, count = length(values), values = values)
}

# The checked arguments of the flags over time (`fun`, the entry point, for
# messages; `dots`, its `...`): the method or map as over_time_release()
# resolves it, the arguments forwarded to comorbid() for the pass of each
# date, and apart from them `scores` (NULL for the method's defaults) and
# `first_seen`, which act on the carried flags.
over_time_call <- function(fun, map, hierarchy, threads, quiet, dots) {
  if (!is.null(hierarchy)) hierarchy <- check_flag(hierarchy, "hierarchy")
  threads <- check_threads(threads)
  quiet <- check_flag(quiet, "quiet")
  forwarded <- forwarded_args(dots, fun, own = over_time_own, positional = FALSE)
  release <- over_time_release(map, forwarded, quiet)
  forwarded <- release$forwarded
  list(map = release$map, hierarchy = hierarchy, threads = threads, quiet = quiet,
       forwarded = forwarded[!names(forwarded) %in% c("scores", "first_seen")],
       scores = forwarded[["scores"]],
       first_seen = check_flag(forwarded[["first_seen"]] %||% FALSE, "first_seen"))
}

# The map of flags over time and the arguments forwarded to comorbid(): a
# method of releases by fiscal year reads the one release of a single
# `year`, since the flags of a window combine visits and one release's rules
# and scores read them.
over_time_release <- function(map, forwarded, quiet = TRUE) {
  map <- map_name_choice(map, quiet)
  if (is.null(forwarded[["year"]]) && !is_release_method(map))
    return(list(map = map, forwarded = forwarded))
  chosen <- release_choice(map, forwarded[["year"]])
  # A column of years: each (person, date) is read under the release of its
  # first row, as comorbid() reads a visit.
  if (!is.character(chosen)) return(list(map = map, forwarded = forwarded, year = chosen$column))
  list(map = chosen, forwarded = forwarded[names(forwarded) != "year"])
}

# The release of each pair of dated_flags() (`key`, the pair of each row of
# `visits`, NA for rows that no window reads), under the method of releases
# `map` and its column of years `year`: that of the pair's first row, the
# pairs in the order the pass gives them. NULL without a column of years.
pair_releases <- function(visits, map, year, key) {
  if (is.null(year)) return(NULL)
  # The pass has said already which visits span releases.
  releases <- suppressWarnings(row_releases(visits, map, year, key, TRUE, ".pair"))
  first <- visit_groups(key, TRUE)$first
  releases$names[releases$visit][!is.na(key[first])]
}

# The scores of flags (a list of columns) of the method `row`, each row of
# flags weighed by its release `release` (the names of the releases of a
# method of releases, one per row), or by `row` when `release` is NULL.
release_scores <- function(flags, row, release, scores = row$default_scores) {
  if (is.null(release) || !length(release)) return(method_scores(flags, row, scores))
  out <- NULL
  for (name in unique(release)) {
    weighed <- method_scores(flags, method(name), scores)
    at <- release == name
    if (is.null(out)) out <- weighed
    else for (score in names(out)) out[[score]][at] <- weighed[[score]][at]
  }
  out
}

# The score columns of flags over time: those `scores` names, as comorbid()
# takes it, by default the default scores of the method `row`.
over_time_scores <- function(scores, map, row) {
  if (is.null(scores)) row$default_scores else check_scores(scores, map, TRUE)
}

# The method row whose rules act on the combined flags: with `subconditions`,
# the row that keeps the subconditions' columns, as comorbid() takes it.
over_time_method <- function(map, forwarded) {
  row <- map_method(map)
  if (isTRUE(forwarded[["subconditions"]])) subcondition_method(row) else row
}

# ---- Checks -------------------------------------------------------------------------------

# The arguments of comorbid() that the flags over time set themselves.
over_time_own <- c("x", "aggregate", "as_data_frame", "shape")

# A table in memory: a data frame, or a plain named list of columns (a lazy
# table of a database is a classed list, and no table in memory).
check_table <- function(x, arg) {
  if (!is.data.frame(x) && !(is.list(x) && !is.object(x) && !is.null(names(x))))
    abort("`%s` must be a data frame (or a named list of columns), not %s", arg, describe(x),
          arg = arg)
  invisible(x)
}

# `name`, a column of the table `table` (named `what` in messages).
check_column_of <- function(x, name, arg, what) {
  if (!name %in% names(x))
    abort("`%s` must name a column of `%s`; '%s' not found", arg, what, name,
          arg = arg, kind = "column")
  check_unique_name(names(x), name, arg)
}

check_window <- function(window) {
  if (!is.numeric(window) || length(window) != 2L || anyNA(window))
    abort("`window` must be two numbers of days, c(from, to), not %s", describe(window),
          arg = "window")
  finite <- window[is.finite(window)]
  if (any(finite != trunc(finite)))
    abort("`window` must count whole days, not %s", paste(format(window), collapse = " to "),
          arg = "window")
  if (window[[1L]] == Inf || window[[2L]] == -Inf || window[[1L]] > window[[2L]])
    abort("`window` must start before it ends: c(%s, %s) is empty",
          format(window[[1L]]), format(window[[2L]]), arg = "window")
  as.numeric(window)
}

# The id columns of claims and cohort: `id` names one column of both, or
# c(claims, cohort); by default the identifier column of the claims.
over_time_ids <- function(claims, cohort, id, quiet) {
  if (is.null(id)) {
    id <- guess_id_column(names(claims))
    report_guesses(sprintf("id = \"%s\"", id), quiet)
  }
  if (!is.character(id) || !length(id) %in% 1:2 || anyNA(id))
    abort("`id` must name the id column of `claims` and `cohort`, or be c(claims column, cohort column), not %s",
          describe(id), arg = "id")
  ids <- list(claims = id[[1L]], cohort = id[[length(id)]])
  check_column_of(claims, ids$claims, "id", "claims")
  check_column_of(cohort, ids$cohort, "id", "cohort")
  ids
}

# The patient id column of encounter data: given, or guessed; never the order.
history_id <- function(x, id, order, quiet) {
  if (is.null(id)) {
    id <- guess_id_column(setdiff(names(x), order))
    report_guesses(sprintf("id = \"%s\"", id), quiet)
  }
  check_string(id, "id")
  check_column_of(x, id, "id", "x")
  if (id == order)
    abort("`order` must be a column of its own, not the id column '%s'", id, arg = "order")
  id
}

# The result holds the columns `taken` (the cohort's, or the id and order
# columns of encounters) beside the comorbidities and the score columns
# `scores`: none of those may take their names.
check_result_names <- function(map, taken, scores = character(), table = "cohort") {
  clash <- intersect(map_categories(map), taken)
  if (length(clash))
    abort("`map` has a comorbidity named like the column '%s' of the result; rename one of them",
          clash[1L], arg = "map", kind = "method")
  clash <- intersect(scores, taken)
  if (length(clash))
    abort(paste("`%s` has a column '%s', the name of a score of the result; rename it, or",
                "leave the score out with `scores`"), table, clash[1L],
          arg = table, kind = "column")
  invisible()
}

# ---- Dates and orders ---------------------------------------------------------------------

# Dates as whole days since 1970-01-01 (doubles): a Date (IDate) by its day,
# a POSIXct by its calendar date in its own time zone (UTC without one).
as_days <- function(values, what) {
  days <- date_numbers(values, what)
  days <- if (is.integer(days)) as.numeric(days) else floor(days)
  check_no_missing_times(days, what)
  days
}

# The numbers of dates as a Date holds them (integer or double days, not yet
# floored or checked for NA); a POSIXct made a Date first.
date_numbers <- function(values, what) {
  if (inherits(values, "POSIXct")) {
    zone <- attr(values, "tzone")[1L]
    if (is.null(zone) || is.na(zone) || !nzchar(zone)) zone <- "UTC"
    values <- as.Date(values, tz = zone)
  }
  if (!inherits(values, "Date")) abort_not_dates(values, what)
  days <- unclass(values)
  if (!is.null(attributes(days))) attributes(days) <- NULL
  days
}

# The argument that names the column `what` ("claims$date"): `date` of the
# claims, `index_date` of the cohort, `order` of encounters.
column_arg <- function(what) {
  unname(c(claims = "date", cohort = "index_date", x = "order")[sub("\\$.*$", "", what)])
}

abort_not_dates <- function(values, what) {
  how <- if (is.character(values) || is.factor(values))
    sprintf("convert the text with as.Date(%s), giving `format` for other forms than \"2024-03-01\" (format = \"%%m/%%d/%%Y\")", what)
  else if (is.numeric(values))
    sprintf("if the numbers count days since 1970, convert them with as.Date(%s, origin = \"1970-01-01\")", what)
  else sprintf("convert it with as.Date(%s)", what)
  abort("`%s` must hold dates (Date, IDate or POSIXct), not %s; %s", what, describe(values), how,
        arg = column_arg(what), kind = "column")
}

check_no_missing_times <- function(times, what) {
  if (anyNA(times)) check_missing_count(sum(is.na(times)), what)
  invisible()
}

# Stops at infinite times (`times`, numbers not NA) of the column `what`,
# with their count: a window or an order cannot place them.
check_finite_times <- function(times, what) {
  # The smallest and the largest are finite exactly when every value is;
  # min() and max() read the times without the copies that range() makes.
  # Without any value they are infinite, with a warning, and the count
  # below finds none.
  if (!is.double(times) ||
      all(is.finite(suppressWarnings(c(min(times, na.rm = TRUE), max(times, na.rm = TRUE))))))
    return(invisible())
  infinite <- sum(is.infinite(times))
  if (infinite)
    abort(paste("`%s` has %s infinite value%s (-Inf or Inf), which no window or order can place;",
                "drop or fix those rows first"),
          what, format_count(infinite), if (infinite == 1) "" else "s",
          arg = column_arg(what), kind = "column")
  invisible()
}

check_missing_count <- function(missing, what) {
  if (missing)
    abort("`%s` has %s NA value%s; drop or fill those rows first", what, format_count(missing),
          if (missing == 1) "" else "s", arg = column_arg(what), kind = "column")
  invisible()
}

# The encounter order of a column as numbers (`values`), with `day` the
# length of a day in those numbers (NA for numbers that are no dates) and
# `restore` making numbers back into the column's type.
order_times <- function(values, order, lookback) {
  what <- sprintf("x$%s", order)
  if (is.factor(values) || is.character(values))
    abort(paste("`%s` (`order`) must be dates, times or numbers, not %s: a factor sorts by its",
                "levels and text by the alphabet (\"10\" before \"2\"); convert it with as.Date()",
                "or as.numeric()"), what, describe(values), arg = "order", kind = "column")
  if (inherits(values, "POSIXct")) {
    day <- 86400
    zone <- attr(values, "tzone")
    restore <- function(t) structure(t, class = c("POSIXct", "POSIXt"), tzone = zone)
  } else if (inherits(values, "Date")) {
    day <- 1
    date_class <- oldClass(values)
    integer_days <- is.integer(unclass(values))
    restore <- function(t) structure(if (integer_days) as.integer(t) else t, class = date_class)
  } else if (is.numeric(values) && !is.object(values)) {
    day <- NA_real_
    integer_values <- is.integer(values)
    restore <- function(t) if (integer_values) as.integer(t) else t
  } else {
    abort("`%s` (`order`) must be dates, times or numbers, not %s", what, describe(values),
          arg = "order", kind = "column")
  }
  numbers <- unclass(values)
  attributes(numbers) <- NULL
  # A Date is a day, whatever fraction of one it holds.
  whole <- is.integer(numbers) || inherits(values, "Date")
  numbers <- if (is.integer(numbers)) as.numeric(numbers)
             else if (inherits(values, "Date")) floor(numbers) else numbers
  check_no_missing_times(numbers, what)
  check_finite_times(numbers, what)
  if (!is.null(lookback)) {
    if (is.na(day))
      abort(paste("`lookback` counts days, so it needs a date order; `%s` holds numbers,",
                  "which have no unit: make it a Date or POSIXct, or leave `lookback` out"), what,
                  arg = "lookback")
    if (!is.numeric(lookback) || length(lookback) != 1L || is.na(lookback) || lookback <= 0)
      abort("`lookback` must be NULL or a positive number of days, not %s",
            describe_number(lookback), arg = "lookback")
  }
  list(values = numbers, whole = whole, day = day, restore = restore)
}

# The first row of each run of rows with the id and order of the row before
# (every row for columns the native scan does not read).
encounter_runs <- function(ids, order, threads) {
  runs <- dx_call("dxcode_encounterRuns", ids, order, native_threads(threads))
  runs %||% seq_along(ids)
}

# ---- Persons --------------------------------------------------------------------------------

# Ids as values that compare across two tables as the user reads them: a
# factor by its labels, 64-bit integers by their digits.
comparable_ids <- function(ids) {
  if (is.factor(ids)) return(as.character(ids))
  if (is_int64(ids)) return(ids_as_character(ids))
  ids
}

# Ids of claims and cohort compare when both are text or neither is; the
# cohort has no NA id.
check_person_ids <- function(claims_ids, cohort_ids, ids) {
  a <- comparable_ids(ids_at(claims_ids, integer()))
  b <- comparable_ids(ids_at(cohort_ids, integer()))
  if (is.character(a) != is.character(b) || !is.atomic(a) || !is.atomic(b))
    abort(paste("`claims$%s` and `cohort$%s` must be ids of one kind, not %s and %s: convert",
                "one of them (as.character(), as.integer())"),
          ids$claims, ids$cohort, describe(claims_ids), describe(cohort_ids),
          arg = "id", kind = "column")
  missing <- sum(is.na(cohort_ids))
  if (missing)
    abort("`cohort$%s` has %s NA id%s; drop those rows first", ids$cohort, format_count(missing),
          if (missing == 1) "" else "s", arg = "id", kind = "column")
  invisible()
}

# The number of each of `ids` (the person of each row), from 1 in order of
# first appearance, and the id of each number: numbered by the window scan
# as it numbers the persons of a cohort (numberCohort() in src/windows.cpp,
# with no claim to scan), or by match() for ids it does not compare, as
# claims_in_reach() numbers them.
person_numbers <- function(ids, threads = NULL) {
  keys <- reach_keys(ids, ids)$cohort
  bounds <- numeric(length(keys))
  reach <- dx_call("dxcode_windowReach", ids_at(keys, integer()), numeric(), keys, bounds, bounds,
                   native_threads(threads))
  number <- if (is.null(reach)) match(keys, unique(keys)) else reach$cohortPerson
  # The first row of each number: the rows written from the last, so that
  # the first one's write stays.
  first <- integer(max(number, 0L))
  back <- rev(seq_along(number))
  first[number[back]] <- back
  list(number = number, id_of = function(numbers) ids_at(ids, first[numbers]))
}

