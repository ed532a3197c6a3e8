# The comorbidity methods, as a table: a shipped method and a map of one's own
# are both a row, a list of the same fields, so that comorbid(), its
# wrappers, the scores and the database path ask the row rather than name a
# method. The facts of the shipped methods (names, titles, classifications,
# pairs, scores, rules) are data: the table method_facts (R/sysdata.rda, built
# from data-raw/comorbidity-methods/methods.tsv), of which each method's
# file makes its row (fact_method_row()). The fields:
#   name        the name comorbid() takes ("charlson"); "<name>_icd<number>"
#               names its list of one classification ("charlson_icd10")
#   title       the display name ("Charlson")
#   maps        its code lists, named by the number of their classification:
#               the name of a shipped data set, a named list of codes, or a
#               function that makes the list when first asked for
#   match       how its entries match codes: "roots", each entry standing
#               for itself and all its children (what the classifications'
#               short_flags() read), or "codes", each entry a code that
#               matches only itself (listed_code_flags()). The only statement
#               of it: method_list() marks the lists of a method of "codes"
#               with an attribute "match", which the classify step reads
#   hierarchy   c(milder = "more severe"): pairs whose milder flag clears
#               where the more severe one is set; a milder condition may
#               have several more severe ones. NULL for a map of one's own,
#               which has none
#   clears      TRUE when the method's own output clears the milder flags
#               (what comorbid(hierarchy = NULL) does); scores always clear
#   scores      its score columns and their weights: c(column = scheme),
#               the scheme a weight scheme of comorbidity_weights
#               (c(cci = "charlson1987")), else a score of the method's own
#               in comorbidity_method_weights ("cci", "mortality",
#               "readmission") or of its `weights` (method_weights())
#   default_scores  the columns of the scores given when none is named, one
#               name per family ("cci", "van_walraven", or "mortality" and
#               "readmission")
#   flag_rules  rules on the flags (expression_rule(): they run in R and as
#               SQL), applied in order after the pass, before the hierarchy
#   poa         the rule of present-on-admission indicators: list(rule =
#               "all") when every condition counts only codes present on
#               admission; list(rule = "per_condition", required = the
#               conditions that need it, exempt = list(<condition> = short
#               codes exempt from it)) for AHRQ's releases; NULL for a map of
#               one's own, which counts only codes present on admission (the
#               rule "all"; R/poa.R)
#   source      the publication or release of its lists, for the help page
#   drops_primary  whether the principal diagnosis is left out when
#               comorbid() is given `primary` (a method of diagnoses that
#               are comorbidities, as Charlson's and Elixhauser's), or counts
#   procedure_maps  its lists of procedure codes, as `maps` (R/procedures.R);
#               empty for a method of diagnoses only
#   subconditions  NULL, or a function giving the row whose flags hold the
#               subconditions too (comorbid(subconditions = TRUE))
#   conditions  NULL when its flag columns are its conditions; else a
#               function giving list(name, column, label) of the conditions
#               a summary shows and the flag column of each (PCCC's
#               `<condition>_dxpr_or_tech`; comorbidity_summary())
# and, only in the rows that need them:
#   weights     function(score) giving the weights of the score `score` named
#               by condition, where they are no shipped scheme (the frailty
#               score's points, R/frailty.R)
#   score_scale the unit of the weights: a score is their sum divided by it
#               (10 for the frailty score's points, summed in tenths)
#   releases    for a method of releases by fiscal year only ("elixhauser_ahrq",
#               which has no list of its own): the method of each year,
#               named by the year (release_choice(), row_releases())
method_table <- new.env(parent = emptyenv())

# Makes `row` (method_row()) the method of its name.
add_method <- function(row) {
  assign(row$name, row, envir = method_table)
  invisible(row)
}

method_row <- function(name, title, maps, hierarchy = character(),
                       scores = structure(character(), names = character()),
                       default_scores = names(scores), match = "roots", flag_rules = list(),
                       clears = FALSE, poa = list(rule = "all"), source = NA_character_,
                       drops_primary = TRUE) {
  list(name = name, title = title, maps = maps, match = match, hierarchy = hierarchy,
       clears = clears, scores = scores, default_scores = default_scores,
       flag_rules = flag_rules, poa = poa, source = source,
       drops_primary = drops_primary, procedure_maps = list(), subconditions = NULL,
       conditions = NULL)
}

# The rows of the shipped methods, one per row of method_facts, filled in
# when the package loads. The column `lists` says what a method's lists are
# made from, and so which file makes its row; a method of releases
# (`release_of` of others) comes after its releases, whose row it takes.
add_shipped_methods <- function() {
  makers <- list(comorbidity_codes = published_method_row, pccc_codes = pccc_method,
                 hfrs_icd10_map = hfrs_method)
  own <- !is.na(method_facts$lists)
  for (name in method_facts$name[own]) {
    maker <- makers[[method_facts$lists[method_facts$name == name]]] %||% data_set_method_row
    add_method(maker(name))
  }
  for (name in method_facts$name[!own]) add_method(release_method_row(name))
}

# The facts of the method `name`, its row of method_facts, as a list.
method_fact <- function(name) {
  # Column by column: a row of a data frame is slow to take when the package
  # loads, for every method.
  at <- match(name, method_facts$name)
  lapply(method_facts, `[[`, at)
}

# A list of words of method_facts ("9 10", "cci"): character() for NA.
fact_words <- function(text) if (is.na(text)) character() else strsplit(text, " ", fixed = TRUE)[[1L]]

# The row of the method `name` from its facts, with the code lists `maps`
# (named by classification) and the flag rules `flag_rules` before those
# its facts name.
fact_method_row <- function(name, maps, flag_rules = list()) {
  fact <- method_fact(name)
  pairs <- strsplit(fact_words(fact$hierarchy), "<", fixed = TRUE)
  hierarchy <- if (length(pairs)) structure(vapply(pairs, `[`, "", 2L),
                                            names = vapply(pairs, `[`, "", 1L))
               else character()
  # The table names the makers of the rules: each gives a rule that runs on
  # flags in R and as SQL.
  named_rules <- lapply(fact_words(fact$flag_rules), function(maker)
    get(maker, envir = environment(method_row), mode = "function")())
  poa <- switch(fact$poa, all = list(rule = "all"), ahrq = published_poa(name),
                none = list(rule = "per_condition", required = character(), exempt = list()))
  # A score is its column's name, or "column=scheme".
  scores <- fact_words(fact$scores)
  scores <- structure(sub("^.*=", "", scores), names = sub("=.*$", "", scores))
  method_row(name, fact$title, maps = maps, hierarchy = hierarchy, scores = scores,
             default_scores = fact_words(fact$default_scores), match = fact$match, flag_rules = c(flag_rules, named_rules), clears = fact$clears,
             poa = poa, source = fact$source, drops_primary = fact$drops_primary)
}

# The lists of the method `name` for each of its classifications (the
# column `icd`, or `procedures` with `procedure`): the value of `make(icd)`,
# named by the classification.
fact_lists <- function(name, make, procedure = FALSE) {
  fact <- method_fact(name)
  icds <- fact_words(if (procedure) fact$procedures else fact$icd)
  structure(lapply(icds, make), names = icds)
}

# The row of a method whose lists are shipped data sets, one per
# classification in the order of its `icd` ("charlson": charlson_map and
# charlson_icd10_map).
data_set_method_row <- function(name) {
  fact <- method_fact(name)
  fact_method_row(name, structure(as.list(fact_words(fact$lists)), names = fact_words(fact$icd)))
}

# The row of the method `name`, a name of method_names().
method <- function(name) get(name, envir = method_table, inherits = FALSE)

# The names of the methods, in alphabetical order.
method_names <- function() sort(ls(method_table))

# Every name of a shipped map that comorbid() takes: the methods' names,
# then the name of each of their lists of one classification.
map_names <- function() {
  methods <- method_names()
  c(methods, unlist(lapply(methods, function(name)
    sprintf("%s_icd%s", name, names(method(name)$maps)))))
}

# The code list of the method `row` for the classification `icd`; a method
# without a list of that classification stops.
method_map <- function(row, icd) {
  map <- row$maps[[as.character(icd)]]
  if (is.null(map)) check_method_classification(row, icd)
  method_list(row, map)
}

# A list of the method `row` (an element of its maps or procedure_maps: a
# data set's name, a list, or a function making one) as the classify step
# reads it. A method whose entries match only themselves (the field `match`)
# marks its lists so, in their attribute "match" (short_code_flags()).
method_list <- function(row, map) {
  if (is.null(map)) return(NULL)
  map <- if (is.character(map)) shipped_data(map) else if (is.function(map)) map() else map
  if (identical(row$match, "codes")) attr(map, "match") <- "codes"
  map
}

# The classifications (numbers) the method `row` has code lists of; NULL for
# a map of one's own, which is read under any.
method_classifications <- function(row) {
  if (length(row$maps)) as.integer(names(row$maps))
}

# Stops unless the method `row` has a code list of the classification `icd`,
# naming what the method reads.
check_method_classification <- function(row, icd) {
  icds <- method_classifications(row)
  if (!is.null(icds) && !icd %in% icds)
    abort("the method \"%s\" (%s) reads %s codes only, not %s codes", row$name, row$title,
          paste(vapply(icds, function(k) classification(k)$name, ""), collapse = " or "),
          classification(icd)$name, arg = "map", kind = "method")
  invisible(row)
}

# The code list that names the categories of the method `row`: its list of
# the classification `icd`, by default its first (a method names its
# categories alike in each).
# A method of releases names them as its latest release does.
naming_map <- function(row, icd = NULL) {
  if (!is.null(row$releases)) row <- method(row$releases[[length(row$releases)]])
  method_map(row, icd %||% names(row$maps)[1L])
}

# A map of one's own as a method: the method of the shipped list it is
# identical to, if any (whose hierarchy it then takes); else a row without a
# hierarchy, whose list read_maps() reads under each classification.
user_method <- function(map) {
  # Lists built on first use are those of methods of exact codes, which
  # method_list() marks with an attribute "match": a map without one cannot
  # be identical to them, so they are not built for the comparison.
  built_ok <- !is.null(attr(map, "match"))
  for (name in method_names()) {
    row <- method(name)
    for (icd in names(row$maps)) {
      if (is.function(row$maps[[icd]]) && !built_ok) next
      if (identical(map, method_map(row, icd))) return(row)
    }
  }
  method_row(NA_character_, "a map of one's own", maps = list(), hierarchy = NULL, poa = NULL)
}

# The method of comorbid()'s `map`: a shipped map's name, or a map of one's
# own.
map_method <- function(map) {
  if (is_map_name(map)) method(map_method_name(map)) else user_method(map)
}

# TRUE for a name of a shipped map (one of map_names()): a method's name, or
# a method's name and the suffix of one of its lists. Read from the one
# method it names, not from the list of all names.
is_map_name <- function(map) {
  if (!is.character(map) || length(map) != 1L || is.na(map) || !nzchar(map)) return(FALSE)
  name <- map_method_name(map)
  nzchar(name) && exists(name, envir = method_table, inherits = FALSE) &&
    (name == map || map %in% sprintf("%s_icd%s", name, names(method(name)$maps)))
}

# The method named in a shipped map name: "charlson" of "charlson_icd10". A
# method's own name is never read as a suffixed one ("elixhauser_ahrq_icd10"
# is a method).
map_method_name <- function(name) {
  if (exists(name, envir = method_table, inherits = FALSE)) name else sub("_icd[0-9]+$", "", name)
}

# The classification a shipped map name states (9 or 10), NULL for the
# names without a suffix.
map_name_icd <- function(name) {
  if (map_method_name(name) != name) as.integer(sub("^.*_icd", "", name)) else NULL
}

# The standard map called `name` under the classification `icd` (9 or 10): a
# named list of short-form roots, each root standing for itself and its
# children, with the category labels in the attribute "labels". A name with
# a suffix that contradicts `icd` is refused.
shipped_map <- function(name, icd = 9L) {
  if (!is_map_name(name))
    abort(paste("`map` must be a named list of codes or the name of a shipped method (%s),",
                "or such a name with the suffix of its list of one classification",
                "(\"charlson_icd10\"); see ?comorbidity_methods"),
          paste0('"', method_names(), '"', collapse = ", "), arg = "map", kind = "method")
  stated <- map_name_icd(name)
  if (!is.null(stated) && stated != icd)
    abort("the map \"%s\" is for another classification than `icd = %d`", name, icd,
          arg = "map", kind = "method")
  row <- method(map_method_name(name))
  check_method_classification(row, icd)
  method_map(row, icd)
}

# The pairs (milder = more severe) of the method of `map` (map_method()); a
# map of one's own has none.
hierarchy_pairs <- function(row) {
  if (is.null(row$hierarchy))
    abort(paste("`hierarchy = TRUE` needs a shipped method with pairs (one of the families %s;",
                "see ?comorbidity_methods), not a map of one's own"),
          paste0('"', unique(method_facts$family[!is.na(method_facts$hierarchy)]), '"',
                 collapse = ", "), arg = "hierarchy")
  row$hierarchy
}

# The pairs that comorbid()'s `hierarchy` clears for the method `row`: NULL
# reads the method's own rule, TRUE and FALSE force it.
used_pairs <- function(row, hierarchy) {
  if (is.null(hierarchy)) hierarchy <- isTRUE(row$clears)
  if (hierarchy) hierarchy_pairs(row) else NULL
}

# The rule of present-on-admission indicators of the method `row` (see the
# field `poa`), its parts made: NULL for a map of one's own.
method_poa <- function(row) {
  if (is.null(row$poa)) return(NULL)
  lapply(row$poa, function(part) if (is.function(part)) part() else part)
}

# The flags (a matrix or a list of flag columns) after the method's rules,
# those of steps (expression_rule()) on `threads` threads.
apply_flag_rules <- function(flags, row, threads = NULL) {
  for (rule in row$flag_rules)
    flags <- if (is.null(attr(rule, "steps"))) rule(flags) else rule(flags, threads)
  flags
}

# The weights of the score scheme `scheme`, named by category.
score_weights <- function(scheme) {
  all <- shipped_data("comorbidity_weights")
  rows <- all[all$weights == scheme, ]
  structure(rows$weight, names = rows$category)
}

# The row of the method `row` whose flags hold its subconditions too; an
# error for a method without subconditions.
subcondition_method <- function(row) {
  if (is.null(row$subconditions))
    abort("`subconditions = TRUE` needs a method with subconditions (%s), not %s",
          paste0('"', Filter(function(name) !is.null(method(name)$subconditions), method_names()),
                 '"', collapse = ", "), if (is.na(row$name)) "a map of one's own"
                                          else sprintf('"%s"', row$name), arg = "subconditions")
  row$subconditions()
}

# A map reader (map_reader()) that gives the lists of the method `row`, after
# the reader `maps` of the call has checked the classification asked for.
method_reader <- function(maps, row) {
  force(maps)
  function(icd) {
    maps(icd)
    method_map(row, icd)
  }
}

# `map` as comorbid() takes it, a name of a shipped map resolved: a name
# that differs from one only by case is read as that one, with a message
# unless `quiet`; any other unknown name stops, suggesting the closest names
# (by edit distance). Lists pass as they are.
map_name_choice <- function(map, quiet = FALSE) {
  if (!is.character(map) || length(map) != 1L || is.na(map) || is_map_name(map)) return(map)
  names <- map_names()
  same <- names[tolower(names) == tolower(map)]
  if (length(same) == 1L) {
    if (!quiet) message(sprintf("Reading `map = \"%s\"` as \"%s\" (quiet = TRUE silences this)",
                                map, same))
    return(same)
  }
  distance <- drop(utils::adist(tolower(map), tolower(names)))
  closest <- names[order(distance)][seq_len(min(3L, sum(distance <= min(distance) + 1L)))]
  abort("`map` names no shipped method: \"%s\"; the closest names are %s (see ?comorbidity_methods)",
        map, paste0('"', closest, '"', collapse = ", "), arg = "map", kind = "method")
}
