# Writes R/methods-help.R, the roxygen block of the help page
# ?comorbidity_methods, and R/scores-help.R, the section of ?comorbidity_score
# on each method's default scores, from the table of methods
# (data-raw/comorbidity-methods/methods.tsv, shipped as method_facts) and the
# rows, lists and weights the installed package builds from it. The prose is
# data-raw/methods-help.txt, whose lines {{...}} are filled in here.
# Run from the package root after the table or the lists change, with the
# package installed in .lib, then render the page with roxygen2:
#   R_LIBS=.lib Rscript data-raw/methods-help.R
#   R_LIBS=.lib Rscript -e 'roxygen2::roxygenise(roclets = "rd")'
ns <- asNamespace("dxcode")
facts <- ns$method_facts
codes <- dxcode::comorbidity_codes

words <- function(text) ns$fact_words(text)
ticked <- function(x) if (length(x)) paste0("`", x, "`") else character()
count <- function(n, what) sprintf("%s %s%s", formatC(n, big.mark = ",", format = "d"), what,
                                   ifelse(n == 1, "", "s"))
# "a, b and c"
listing <- function(x) if (length(x) < 2L) x else paste(paste(x[-length(x)], collapse = ", "), "and", x[length(x)])
diagnosis_name <- function(icd) ns$classification(as.integer(icd))$name
procedure_name <- function(icd) c(`9` = "ICD-9-CM procedures", `10` = "ICD-10-PCS")[[icd]]

# The number of distinct listed codes of the method `name` per classification.
listed <- function(name, icds, dx) vapply(icds, function(icd) length(unique(
  codes$code[codes$method == name & codes$icd == as.integer(icd) & codes$dx == dx])), 0)

# The sentences of the facts of the published method `name`.
method_text <- function(name) {
  fact <- ns$method_fact(name)
  row <- ns$method(name)
  icds <- words(fact$icd)
  procedures <- words(fact$procedures)
  conditions <- names(ns$method_map(row, icds[1L]))
  weights <- vapply(names(row$scores), function(score) {
    w <- ns$method_weights(row, score)
    sprintf("%s: %s", score, paste(names(w), w, collapse = ", "))
  }, "")
  pairs <- row$hierarchy
  poa <- ns$method_poa(row)
  required <- poa$required
  c(sprintf("%s. %s.", fact$title, sub("\\.$", "", fact$source)),
    sprintf("Classifications: %s.", paste(sprintf("%s (%s)", vapply(icds, diagnosis_name, ""),
                                                  count(listed(name, icds, 1L), "code")),
                                          collapse = ", ")),
    if (length(procedures))
      sprintf("Procedure codes: %s, read from `pr` or `dx` (see the section Procedure codes of [comorbid()]).",
              paste(sprintf("%s (%s)", vapply(procedures, procedure_name, ""),
                            count(listed(name, procedures, 0L), "code")), collapse = ", ")),
    sprintf("Conditions (%d): %s.", length(conditions), paste(ticked(conditions), collapse = ", ")),
    sprintf("Weights: %s.", paste(weights, collapse = "; ")),
    sprintf("Hierarchy: %s (cleared %s).", paste(names(pairs), "under", pairs, collapse = ", "),
            if (row$clears) "by default" else "by the scores, and by `hierarchy = TRUE`"),
    if (poa$rule == "all")
      "With present-on-admission indicators, every condition counts only codes present on admission."
    else sprintf(paste("With present-on-admission indicators, %d conditions count only codes",
                       "present on admission or exempt (%s); the others count every code."),
                 length(required), paste(required, collapse = ", ")))
}

# A roxygen \item of `label` whose text is `text`, wrapped.
item <- function(label, text) {
  lines <- strwrap(sprintf("\\item{`%s`}{%s}", label, paste(text, collapse = " ")), width = 76,
                   exdent = 2L)
  lines
}

every_method <- function() {
  rows <- facts[order(facts$name), ]
  inherit <- function(name) {
    of <- rows$release_of[rows$name == name]
    if (is.na(of)) name else of
  }
  cell <- function(k, column) {
    fact <- ns$method_fact(rows$name[k])
    source <- if (is.na(fact$icd)) ns$method(ns$fiscal_releases(fact$name)[[1L]]) else NULL
    value <- if (is.null(source)) fact[[column]] else switch(
      column, icd = paste(names(source$maps), collapse = " "),
      procedures = paste(names(source$procedure_maps), collapse = " "),
      match = source$match, scores = paste(names(source$scores), collapse = " "))
    value
  }
  lines <- vapply(seq_len(nrow(rows)), function(k) {
    icd <- words(cell(k, "icd"))
    procedures <- words(cell(k, "procedures"))
    sprintf("| `%s` | %s | %s | %s | %s | %s |", rows$name[k], rows$title[k],
            paste(vapply(icd, diagnosis_name, ""), collapse = ", "),
            if (length(procedures)) paste(vapply(procedures, procedure_name, ""), collapse = ", ")
            else "",
            c(roots = "roots", codes = "exact codes")[[cell(k, "match")]],
            if (is.na(cell(k, "scores"))) "none"
            else paste(ticked(sub("=.*$", "", words(cell(k, "scores")))), collapse = ", "))
  }, "")
  c("Every method by name: its classifications of diagnoses and of procedures",
    "(the codes read from `pr` or `dx`, see the section Procedure codes of",
    "[comorbid()]), how its lists match codes (roots standing for their",
    "children, or exact codes), and its scores ([comorbidity_score()]). The",
    "PCCC methods are described in [pccc_methods], the frailty score in",
    "[hfrs_score()].", "",
    "| method | title | diagnoses | procedures | lists match | scores |",
    "|---|---|---|---|---|---|", lines)
}

published_methods <- function() {
  names <- ns$published_methods()$name
  c("\\describe{", unlist(lapply(names, function(name) item(name, method_text(name)))), "}")
}

methods_of_releases <- function() {
  names <- unique(facts$release_of[!is.na(facts$release_of)])
  c("\\describe{", unlist(lapply(names, function(name) {
    releases <- ns$fiscal_releases(name)
    item(name, c(
      sprintf("%s. %s", ns$method_fact(name)$title, ns$method_fact(name)$source),
      sprintf("Each visit is flagged and weighed under the release of its fiscal year (%s),",
              listing(ticked(releases))),
      "from `year` of [comorbid()] and [comorbidity_score()]: a fiscal year, a `Date`, or a",
      "column of either (discharge dates). Years without a shipped release stop the call;",
      "the union `elixhauser_ahrq_icd10` or a named release reads them."))
  })), "}")
}

conditions <- function() {
  walk <- dxcode::comorbidity_conditions
  lines <- unlist(lapply(names(ns$condition_order), function(family) {
    of <- walk[walk$family == family, ]
    present <- ns$condition_order[[family]]
    present <- present[present %in% of$condition]
    vapply(present, function(condition) {
      own <- of[of$condition == condition, ]
      sprintf("| %s | `%s` | %s | %s |", family, condition, own$label[!own$helper][1L],
              paste(own$source, collapse = ", "))
    }, "")
  }))
  c("| family | condition | label | source names |", "|---|---|---|---|", lines)
}

template <- readLines("data-raw/methods-help.txt")
parts <- list(`{{every method}}` = every_method(), `{{published methods}}` = published_methods(),
              `{{methods of releases}}` = methods_of_releases(), `{{conditions}}` = conditions())
stopifnot(all(names(parts) %in% template))
body <- unlist(lapply(template, function(line) if (line %in% names(parts)) parts[[line]] else line))
block <- c("# Written by data-raw/methods-help.R from the table of methods",
           "# (data-raw/comorbidity-methods/methods.tsv) and data-raw/methods-help.txt:",
           "# edit those and run it again rather than edit this file.", "",
           ifelse(nzchar(body), paste("#'", body), "#'"), "#' @name comorbidity_methods", "NULL")
writeLines(block, "R/methods-help.R")
cat(sprintf("R/methods-help.R written: %d methods, %d lines\n", nrow(facts), length(block)))

# The weights of a score column of the method `row`: a shared scheme of
# comorbidity_weights by its publication, else the method's own.
scheme_titles <- c(charlson1987 = "Charlson 1987", quan2011 = "Quan 2011",
                   vanwalraven2009 = "van Walraven 2009")
score_weights_text <- function(row, score) {
  scheme <- row$scores[[score]]
  if (scheme %in% names(scheme_titles)) sprintf("%s (`%s`)", scheme_titles[[scheme]], scheme)
  else "the method's own (see [comorbidity_methods])"
}

# The table of every method with scores: its default score columns, their
# weights, and the other scores `scores` names.
default_scores <- function() {
  rows <- facts[order(facts$name), ]
  rows <- rows[!is.na(rows$scores), ]
  lines <- vapply(rows$name, function(name) {
    row <- ns$method(name)
    defaults <- row$default_scores
    sprintf("| `%s` | %s | %s | %s |", name, paste(ticked(defaults), collapse = ", "),
            paste(unique(vapply(defaults, function(score) score_weights_text(row, score), "")),
                  collapse = "; "),
            paste(ticked(setdiff(names(row$scores), defaults)), collapse = ", "))
  }, "")
  c("Every method gives by default (`scores = TRUE` in [comorbid()], and the",
    "flags over time) its default scores, whose names are the same on every",
    "method of a family: `cci` for Charlson, `van_walraven` or AHRQ's",
    "`mortality` and `readmission` for Elixhauser. Its other scores are given",
    "when `scores` names them. `\"elixhauser_ahrq\"` weighs each visit by the",
    "release of its fiscal year; the PCCC methods have no score.", "",
    "| method | default scores | weights | other scores by name |",
    "|---|---|---|---|", lines)
}

scores_block <- c("# Written by data-raw/methods-help.R from the table of methods",
                  "# (data-raw/comorbidity-methods/methods.tsv): edit that and run it again",
                  "# rather than edit this file.", "",
                  "#' @name comorbidity_score", "#' @rdname comorbidity_score",
                  "#' @section Default scores:",
                  paste("#'", default_scores()), "NULL")
scores_block <- sub("#' $", "#'", scores_block)
writeLines(scores_block, "R/scores-help.R")
cat(sprintf("R/scores-help.R written: %d lines\n", length(scores_block)))
