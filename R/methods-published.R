# The published Charlson and Elixhauser methods as rows of the method table
# (R/methods.R): their facts are rows of method_facts whose lists are made
# from the shipped data sets comorbidity_codes, comorbidity_conditions and
# comorbidity_method_weights (R/data.R), which list every code that counts,
# headers included, so their lists match codes exactly (match = "codes").

# The facts of the published methods (the rows of method_facts whose lists
# come from comorbidity_codes).
published_methods <- function() method_facts[method_facts$lists %in% "comorbidity_codes", ]

# The order of the conditions in the flags: today's maps' order, then the
# conditions they lack.
condition_order <- list(
  charlson = c("mi", "chf", "pvd", "cevd", "dementia", "cpd", "rheumd", "pud", "mld", "diab",
               "diabwc", "hp", "rend", "canc", "msld", "metacanc", "aids", "hiv", "aidsoi",
               "rendmod", "rendsev", "ocpd"),
  elixhauser = c("chf", "carit", "valv", "pcd", "pvd", "hypunc", "hypc", "para", "ond", "cpd",
                 "diabunc", "diabc", "hypothy", "rf", "ld", "pud", "aids", "lymph", "metacanc",
                 "solidtum", "rheumd", "coag", "obes", "wloss", "fed", "blane", "dane",
                 "alcohol", "drug", "psycho", "depre", "leuk", "nsitu", "cevd", "dementia",
                 "mld", "msld", "thyoth", "neuromovt", "seizure", "rfmod", "rfsev"))

# Glasheen 2019's AIDS list holds the AIDS-defining illnesses: they count as
# AIDS only beside HIV. An expression, so that it runs in a database too.
aids_needs_hiv <- function() expression_rule(list(list(aidsoi = quote(aidsoi & hiv))), keep = TRUE)

# The row of the published method `name`, its lists made when first asked
# for.
published_method_row <- function(name) {
  row <- fact_method_row(name, fact_lists(name, function(icd) function() published_map(name, icd)))
  procedures <- fact_lists(name, function(icd) function() published_procedure_map(name, icd),
                           procedure = TRUE)
  if (length(procedures)) row$procedure_maps <- procedures
  row
}

# The family of each method of `name` ("charlson", "elixhauser").
method_family <- function(name) method_facts$family[match(name, method_facts$name)]

# Lists made once per session: reading the shipped data costs more than a
# call's classify step.
published_cache <- new.env(parent = emptyenv())

# The rows of the shipped codes of the method `name` (diagnoses; procedure
# rows are kept in the data for procedure codes) joined with the conditions
# each source condition stands for: a helper of a combination code gives one
# row per condition it stands for. Columns icd, code, condition, poa_exempt.
published_rows <- function(name, procedure = FALSE) {
  key <- paste0(if (procedure) "procedure rows:" else "rows:", name)
  if (!is.null(published_cache[[key]])) return(published_cache[[key]])
  codes <- shipped_data("comorbidity_codes")
  codes <- codes[codes$method == name & codes$dx == if (procedure) 0L else 1L, ]
  walk <- shipped_data("comorbidity_conditions")
  walk <- walk[walk$family == method_family(name), ]
  at <- split(seq_len(nrow(walk)), factor(walk$source, levels = unique(walk$source)))
  at <- unname(at[match(codes$source, names(at))])
  at[vapply(at, is.null, NA)] <- list(integer())
  rows <- rep.int(seq_len(nrow(codes)), lengths(at))
  out <- data.frame(icd = codes$icd[rows], code = codes$code[rows],
                    condition = walk$condition[unlist(at)], poa_exempt = codes$poa_exempt[rows],
                    stringsAsFactors = FALSE)
  published_cache[[key]] <- out
  out
}

# The conditions of the method `name`, in the order of its family, with their
# labels (the crosswalk's labels of its source conditions).
published_conditions <- function(name) {
  rows <- published_rows(name)
  weights <- shipped_data("comorbidity_method_weights")
  present <- union(rows$condition, weights$condition[weights$method == name])
  family <- method_family(name)
  order <- condition_order[[family]]
  conditions <- order[order %in% present]
  walk <- shipped_data("comorbidity_conditions")
  walk <- walk[walk$family == family & !walk$helper, ]
  sources <- unique(shipped_data("comorbidity_codes")$source[
    shipped_data("comorbidity_codes")$method == name])
  own <- walk[walk$source %in% sources, ]
  label <- own$label[match(conditions, own$condition)]
  other <- is.na(label)
  label[other] <- walk$label[match(conditions[other], walk$condition)]
  structure(label, names = conditions)
}

# The list of the method `name` for the classification `icd`: one vector of
# short codes per condition, every condition of the method a name, with the
# labels in the attribute "labels".
published_map <- function(name, icd) {
  key <- paste0("map:", name, ":", icd)
  if (!is.null(published_cache[[key]])) return(published_cache[[key]])
  labels <- published_conditions(name)
  rows <- published_rows(name)
  rows <- rows[rows$icd == as.integer(icd), ]
  map <- lapply(names(labels), function(condition)
    unique(rows$code[rows$condition == condition]))
  map <- structure(map, names = names(labels), labels = labels)
  published_cache[[key]] <- map
  map
}

# The list of procedure codes of the method `name` for the classification
# `icd`, with the conditions of its list of diagnoses (published_map()).
published_procedure_map <- function(name, icd) {
  labels <- published_conditions(name)
  rows <- published_rows(name, procedure = TRUE)
  rows <- rows[rows$icd == as.integer(icd), ]
  map <- lapply(names(labels), function(condition) unique(rows$code[rows$condition == condition]))
  structure(map, names = names(labels))
}

# AHRQ's rule of present-on-admission indicators for the release `name`:
# the conditions that need one, and per condition the codes exempt from it
# (short form, ICD-10-CM).
published_poa <- function(name) {
  walk <- shipped_data("comorbidity_conditions")
  walk <- walk[walk$family == "elixhauser" & !walk$helper, ]
  list(rule = "per_condition",
       required = function() {
         conditions <- names(published_conditions(name))
         conditions[conditions %in% walk$condition[walk$poa_required %in% TRUE]]
       },
       exempt = function() {
         rows <- published_rows(name)
         rows <- rows[rows$poa_exempt %in% TRUE, ]
         split(rows$code, factor(rows$condition, names(published_conditions(name))))
       },
       # A sequela of cerebrovascular disease counts only without an acute
       # cerebrovascular code not present on admission (sequela_columns()).
       sequela = function() {
         codes <- shipped_data("comorbidity_codes")
         codes <- codes[codes$method == name & codes$dx == 1L, ]
         list(condition = "cevd",
              sequela = unique(codes$code[codes$source %in% c("CBVD_SQLA", "CBVD_SQLAPARALYSIS")]),
              acute = unique(codes$code[codes$source == "CBVD_POA"]))
       })
}

#' Crosswalk of the conditions of the published methods
#'
#' The condition names of the published Charlson and Elixhauser methods (see
#' [comorbidity_methods]) against the names of the source tables: one row
#' per source condition and condition it stands for.
#'
#' @param family `NULL` for both families, `"charlson"` or `"elixhauser"`,
#'   or the name of a published method (`"charlson_quan2005"`,
#'   `"elixhauser_ahrq2025"`), whose own source conditions are then listed.
#' @return A data frame of the columns `family`, `source` (the source
#'   table's name, such as `HTN_CX` or `mst`), `condition` (the name of the
#'   flag, such as `hypc` or `metacanc`), `label`, `helper` (`TRUE` for a
#'   source column that only says which combination code or route matched,
#'   such as `HFHTN_CX` or `CBVD_SQLA`: it shows as the conditions it stands
#'   for) and `poa_required` (AHRQ's rule: `TRUE` when the condition counts
#'   only codes present on admission or exempt; `NA` outside Elixhauser), and
#'   `methods`, the methods that use the source condition.
#' @examples
#' walk <- comorbidity_crosswalk("elixhauser")
#' walk[walk$condition == "chf", c("source", "methods")]
#' comorbidity_crosswalk("charlson_quan2005")[c("source", "condition", "label")]
#' @export
comorbidity_crosswalk <- function(family = NULL) {
  walk <- shipped_data("comorbidity_conditions")
  families <- unique(walk$family)
  published <- published_methods()$name
  one_method <- is.character(family) && length(family) == 1L && family %in% published
  if (!is.null(family) && !one_method) {
    if (!is.character(family) || length(family) != 1L || !family %in% families)
      abort("`family` must be one of %s or the name of a published method (%s), not %s",
            quote_names(families), quote_names(published),
            if (is.character(family) && length(family) == 1L) quote_value(family)
            else describe(family), arg = "family", kind = "method")
  }
  chosen <- if (one_method) method_family(family) else family
  if (!is.null(chosen)) walk <- walk[walk$family == chosen, ]
  codes <- shipped_data("comorbidity_codes")
  used <- split(as.character(codes$method), paste(method_family(as.character(codes$method)),
                                                  codes$source))
  walk$methods <- vapply(paste(walk$family, walk$source), function(key)
    paste(sort(unique(used[[key]])), collapse = " "), "")
  if (one_method)
    walk <- walk[vapply(strsplit(walk$methods, " ", fixed = TRUE), function(m) family %in% m, NA), ]
  rownames(walk) <- NULL
  walk
}

# ---- Releases by fiscal year -------------------------------------------------

# The methods of releases by fiscal year (the rows of method_facts whose
# `release_of` is `name`), named by the year: "elixhauser_ahrq" reads each
# visit under the release of its fiscal year (comorbid(year = )).
fiscal_releases <- function(name) {
  rows <- method_facts[method_facts$release_of %in% name, ]
  rows <- rows[order(rows$fiscal_year), ]
  structure(rows$name, names = rows$fiscal_year)
}

# The row of a method of releases ("elixhauser_ahrq"): no list of its own (so
# no suffixed names); its hierarchy, scores and rule of present-on-admission
# indicators are those of its releases, which share them.
release_method_row <- function(name) {
  releases <- fiscal_releases(name)
  fact <- method_fact(name)
  row <- method(releases[[length(releases)]])
  row$name <- name
  row$title <- fact$title
  row$maps <- list()
  row$releases <- releases
  row$source <- fact$source
  row
}

# TRUE for the name of a method of releases by fiscal year.
is_release_method <- function(map) {
  is.character(map) && length(map) == 1L && !is.na(map) &&
    exists(map, envir = method_table, inherits = FALSE) && !is.null(method(map)$releases)
}

# comorbid()'s `year` for the method `map`: the name of the release of a
# single fiscal year (a number or a Date), or list(column = name) for a
# column of `x` holding each row's year or discharge date.
release_choice <- function(map, year) {
  if (!is_release_method(map))
    abort("`year` picks the release of a method by fiscal year (\"%s\"), not of %s",
          paste(Filter(function(name) !is.null(method(name)$releases), method_names()),
                collapse = "\", \""), if (is.character(map) && length(map) == 1L)
            sprintf("\"%s\"", map) else "a map of one's own", arg = "year")
  if (is.null(year))
    abort("the method \"%s\" needs `year`: a fiscal year, a Date, or the name of a column of years or discharge dates", map,
          arg = "year")
  if (is.character(year)) {
    if (length(year) == 2L && !anyNA(year)) return(list(column = year))
    check_string(year, "year")
    return(list(column = year))
  }
  fiscal <- release_years(year, "`year`", method(map)$releases)
  if (length(fiscal) != 1L) abort("`year` must be a single year, a Date or a column's name, not %s",
                                  describe(year), arg = "year")
  method(map)$releases[[as.character(fiscal)]]
}

# The fiscal years of `values` (numbers, or Dates read as the fiscal year
# that starts on October 1), each one of `releases`; any other stops, naming
# `what`, the value and the years there are.
release_years <- function(values, what, releases) {
  fiscal <- if (inherits(values, "Date")) fiscal_year_of(values) else if (is.numeric(values) && !is.object(values)) values
  else abort("%s must hold fiscal years or Dates, not %s", what, describe(values), arg = "year")
  bad <- is.na(fiscal) | !as.character(fiscal) %in% names(releases)
  if (any(bad)) {
    shown <- if (inherits(values, "Date")) sprintf("%s (fiscal year %s)", format(values[bad][1L]),
                                                   fiscal[bad][1L])
             else format(values[bad][1L])
    abort(paste("%s must hold fiscal years from %s to %s, the releases shipped, not %s%s;",
                "for other years name a release, or the union \"elixhauser_ahrq_icd10\""),
          what, names(releases)[1L], names(releases)[length(releases)], shown,
          if (sum(bad) > 1L) sprintf(" (and %s more rows)", format_count(sum(bad) - 1L)) else "",
          arg = "year")
  }
  as.integer(fiscal)
}

# The release of each row of `x` under the method `map`: that of the fiscal
# year of its visit's first row in the column `year`; visits whose rows fall
# in several releases are counted in a warning. list(names = the releases
# present, row = the index in `names` of each row's release, visit = that of
# each visit).
row_releases <- function(x, map, year, ids, aggregate, id) {
  for (name in year) {
    check_column(x, name, "year")
    check_row_length(x[[name]], name, "year", length(ids))
  }
  releases <- method(map)$releases
  fiscal <- if (length(year) == 1L)
    release_years(x[[year]], sprintf("`x$%s` (`year`)", year), releases)
  else release_years(quarter_fiscal_years(x[[year[1L]]], x[[year[2L]]], year),
                     sprintf("`x$%s` with `x$%s` (`year`)", year[1L], year[2L]), releases)
  groups <- visit_groups(ids, aggregate)
  first <- fiscal[groups$first]
  # No row: the latest release, whose 0 rows of flags any release would give.
  if (!length(first))
    return(list(names = unname(releases[length(releases)]), row = integer(), visit = integer()))
  spread <- fiscal != first[groups$group]
  if (any(spread)) {
    visits <- length(unique(groups$group[spread]))
    warning(sprintf(paste("%s visit%s of `x$%s` hold%s rows of more than one fiscal year in",
                          "`x$%s`; each visit is read under the release of its first row"),
                    format_count(visits), if (visits == 1L) "" else "s", id,
                    if (visits == 1L) "s" else "", paste(year, collapse = "` and `x$")),
            call. = FALSE)
  }
  present <- sort(unique(first))
  visit <- match(first, present)
  list(names = unname(releases[as.character(present)]), row = visit[groups$group], visit = visit)
}

# The fiscal years of HCUP's calendar years `year` and quarters `quarter`
# (the columns `names`), as AHRQ's programs read them: the fourth quarter
# (October to December) belongs to the next fiscal year. A quarter other
# than 1 to 4 (HCUP writes missing values as negative codes) stops the call
# with the count of such rows.
quarter_fiscal_years <- function(year, quarter, names) {
  if (!is.numeric(quarter) || is.object(quarter))
    abort("`x$%s` (`year`) must hold the quarters 1 to 4 as numbers, not %s", names[2L],
          describe(quarter), arg = "year", kind = "column")
  if (!is.numeric(year) || is.object(year))
    abort("`x$%s` (`year`) must hold calendar years as numbers, not %s", names[1L],
          describe(year), arg = "year", kind = "column")
  bad <- is.na(quarter) | !quarter %in% 1:4
  if (any(bad))
    abort("`x$%s` (`year`) must hold the quarters 1 to 4, not %s (%s row%s)", names[2L],
          format(quarter[bad][1L]), format_count(sum(bad)), if (sum(bad) == 1) "" else "s",
          arg = "year", kind = "column")
  year + (quarter == 4)
}
