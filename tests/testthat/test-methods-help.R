# The help page ?comorbidity_methods (R/methods-help.R, written by
# data-raw/methods-help.R) against the table of methods the package builds its
# rows from: a fact changed in the table without the page written again, or
# a page edited by hand, shows here.

# The installed page as text, one line per paragraph, table row or item, with
# plain quotes and single spaces.
methods_help_lines <- function() {
  rd <- tools::Rd_db("dxcode")[["comorbidity_methods.Rd"]]
  out <- tempfile()
  on.exit(unlink(out))
  old <- options(useFancyQuotes = FALSE)
  on.exit(options(old), add = TRUE)
  tools::Rd2txt(rd, out = out, options = list(width = 100000L, underline_titles = FALSE))
  lines <- gsub("\\s+", " ", trimws(readLines(out, encoding = "UTF-8")))
  lines[nzchar(lines)]
}

test_that("the help page of the methods states the facts of every row of the table", {
  ns <- asNamespace("dxcode")
  facts <- ns$method_facts
  lines <- methods_help_lines()
  # The line of `name` that starts with it: its row of the table of every
  # method, and, for the published methods, its item.
  starting <- function(name) lines[startsWith(lines, sprintf("'%s' ", name))]
  diagnoses <- function(icd) vapply(ns$fact_words(icd), function(k) ns$classification(as.integer(k))$name, "")
  procedures <- function(icd) c(`9` = "ICD-9-CM procedures", `10` = "ICD-10-PCS")[ns$fact_words(icd)]
  codes <- dxcode::comorbidity_codes
  listed <- function(name, icd, dx) length(unique(codes$code[codes$method == name & codes$icd == icd &
                                                               codes$dx == dx]))
  for (k in seq_len(nrow(facts))) {
    fact <- as.list(facts[k, ])
    row <- ns$method(fact$name)
    found <- starting(fact$name)
    expect_true(length(found) >= 1L, label = fact$name)
    table_row <- found[1L]
    # A method of releases states the facts of its releases.
    icd <- paste(names(row$maps), collapse = " ")
    if (!length(row$maps)) icd <- paste(names(ns$method(ns$fiscal_releases(fact$name)[[1L]])$maps),
                                        collapse = " ")
    for (part in c(fact$title, diagnoses(icd), procedures(paste(names(row$procedure_maps), collapse = " ")),
                   c(roots = "roots", codes = "exact codes")[[row$match]], sprintf("'%s'", names(row$scores))))
      expect_true(grepl(part, table_row, fixed = TRUE), label = sprintf("%s: %s", fact$name, part))
    if (!fact$lists %in% "comorbidity_codes") next
    expect_length(found, 2L)
    text <- found[2L]
    expected <- c(
      sprintf("'%s' %s. %s", fact$name, fact$title, sub("\\.$", "", fact$source)),
      sprintf("Classifications: %s.", paste(sprintf(
        "%s (%s codes)", diagnoses(fact$icd),
        vapply(ns$fact_words(fact$icd), function(icd) format(listed(fact$name, as.integer(icd), 1L),
                                                             big.mark = ","), "")), collapse = ", ")),
      sprintf("Conditions (%d): %s.", length(ns$method_map(row, names(row$maps)[1L])),
              paste(sprintf("'%s'", names(ns$method_map(row, names(row$maps)[1L]))), collapse = ", ")),
      sprintf("Hierarchy: %s (cleared %s).", paste(names(row$hierarchy), "under", row$hierarchy,
                                                  collapse = ", "),
              if (fact$clears) "by default" else "by the scores, and by 'hierarchy = TRUE'"),
      if (fact$poa == "all") "every condition counts only codes present on admission."
      else sprintf("%d conditions count only codes present on admission or exempt (%s)",
                   length(ns$method_poa(row)$required), paste(ns$method_poa(row)$required, collapse = ", ")))
    for (score in names(row$scores)) {
      weights <- ns$method_weights(row, score)
      expected <- c(expected, sprintf("%s: %s", score, paste(names(weights), weights, collapse = ", ")))
    }
    # Procedure codes are stated, as read, exactly for the methods with lists of them.
    if (is.na(fact$procedures)) {
      expect_false(grepl("Procedure codes:", text, fixed = TRUE), label = fact$name)
    } else {
      icds <- ns$fact_words(fact$procedures)
      expected <- c(expected, sprintf("Procedure codes: %s, read from 'pr' or 'dx'", paste(sprintf(
        "%s (%d code%s)", procedures(fact$procedures),
        vapply(icds, function(icd) listed(fact$name, as.integer(icd), 0L), 0L),
        ifelse(vapply(icds, function(icd) listed(fact$name, as.integer(icd), 0L), 0L) == 1L, "", "s")),
        collapse = ", ")))
    }
    for (part in expected)
      expect_true(grepl(part, text, fixed = TRUE), label = sprintf("%s: %s", fact$name, part))
  }
  expect_false(any(grepl("not read", lines, fixed = TRUE)))
  # A method of releases names each of its releases.
  for (name in unique(stats::na.omit(facts$release_of))) {
    text <- starting(name)[2L]
    for (release in ns$fiscal_releases(name))
      expect_true(grepl(sprintf("'%s'", release), text, fixed = TRUE), label = release)
  }
})
