# Example visit data for documentation, the demo and benchmarks.

#' Simulated visit data
#'
#' Makes visit data in long form that look like US adult inpatient discharge
#' data: visits of 1 to about `2 * codes_per_visit - 1` codes each (on average
#' about `codes_per_visit`), rows of a visit adjacent. Each visit is drawn
#' condition by condition, then code by code within each condition it has:
#' a few codes of a condition are common, most are rare (the unspecified
#' codes lead). The visit's other codes come from a long tail over the
#' billable codes that are in no Charlson or Elixhauser category: 14,567
#' billable ICD-9-CM codes of [dxcodeHierarchy] in all, or, with `icd = 10`,
#' the codes of [icd10cm_codes] billable in the latest fiscal year.
#' Conditions cluster: a visit with one is more likely to have others, as
#' in hospital data, and the severe ones (complicated diabetes, renal
#' failure, cancers, paralysis, liver disease, AIDS) cluster more.
#' The data come from R's random number generator: call [set.seed()] first
#' for the same data.
#'
#' @section Prevalences:
#' The share of visits with each condition aims at typical prevalences among
#' US adult inpatients, as national discharge data report them (the
#' Elixhauser categories of Quan et al. 2005, then four Charlson categories
#' that Elixhauser lacks). 60% of diabetes is complicated (`diabc`), 15% of
#' hypertension (`hypc`).
#'
#' | condition | category | share of visits |
#' |---|---|---|
#' | hypertension (any) | `hypunc`, `hypc` | 50% |
#' | diabetes (any) | `diabunc`, `diabc` | 25% |
#' | fluid and electrolyte disorders | `fed` | 25% |
#' | cardiac arrhythmias | `carit` | 20% |
#' | chronic pulmonary disease | `cpd` | 18% |
#' | deficiency anaemia | `dane` | 15% |
#' | heart failure | `chf` | 12% |
#' | renal failure | `rf` | 12% |
#' | obesity | `obes` | 12% |
#' | depression | `depre` | 12% |
#' | hypothyroidism | `hypothy` | 12% |
#' | other neurological disorders | `ond` | 7% |
#' | valvular disease, peripheral vascular disorders, coagulopathy, drug abuse | `valv`, `pvd`, `coag`, `drug` | 5% each |
#' | liver disease, alcohol abuse, psychoses, weight loss | `ld`, `alcohol`, `psycho`, `wloss` | 4% each |
#' | rheumatoid arthritis and collagen vascular diseases | `rheumd` | 3% |
#' | solid tumour without metastasis | `solidtum` | 3% |
#' | metastatic cancer, paralysis, pulmonary circulation disorders | `metacanc`, `para`, `pcd` | 2.5% each |
#' | blood loss anaemia | `blane` | 1.5% |
#' | lymphoma | `lymph` | 1% |
#' | peptic ulcer disease without bleeding | `pud` | 0.5% |
#' | AIDS/HIV | `aids` | 0.3% |
#' | myocardial infarction (Charlson) | `mi` | 10% |
#' | cerebrovascular disease (Charlson) | `cevd` | 10% |
#' | dementia (Charlson) | `dementia` | 6% |
#' | other malignancies, such as leukaemia (Charlson) | `canc` | 6% |
#'
#' A condition's codes are those of its category alone, so that each
#' condition adds to no other category of the same map. Visits with few codes
#' (`codes_per_visit` below about 3) hold fewer conditions than the table
#' says, since a visit has at most `2 * codes_per_visit - 1` codes. The
#' Charlson index ([charlson_score()]) is then 0 for about 43% of visits, 1
#' or 2 for about a third, 3 or 4 for about 13% and 5 or more for about 10%.
#' The shares come out a little below the table where a condition would
#' need more than certainty in the sickest visits (hypertension is about
#' 47%).
#'
#' With `extra = TRUE` each visit also has a principal diagnosis, its first
#' row, drawn from common reasons for admission: sepsis, pneumonia, heart
#' failure, COPD, myocardial infarction, stroke, hip fracture, cellulitis,
#' urinary tract infection, chest pain, osteoarthritis of the knee and
#' childbirth. Those of heart failure, COPD, myocardial infarction and stroke
#' add to the prevalence of their condition.
#'
#' @param n_visits The number of visits, a whole number.
#' @param codes_per_visit The average number of codes per visit, a whole
#'   number; every visit has at most `2 * codes_per_visit - 1` codes (one more
#'   with `extra = TRUE`), and all of them must fit the rows of a data frame.
#' @param short_code `TRUE` for codes in short form (`25000`, `E119`), `FALSE`
#'   for decimal form (`250.00`, `E11.9`).
#' @param icd `9` for ICD-9-CM codes, `10` for ICD-10-CM codes.
#' @param extra `TRUE` to add a principal diagnosis (the first row of each
#'   visit) and the columns `principal`, `poa`, `age` and `sex`.
#' @return A data frame with the character columns `visit_id` and `code`;
#'   with `extra = TRUE` also `principal` (logical: `TRUE` on the row of the
#'   principal diagnosis), `poa` (character: present on admission, `"Y"`
#'   yes, `"N"` no, `"U"` unknown, `"W"` clinically undetermined), `age`
#'   (integer, in years; the same on all rows of a visit) and `sex`
#'   (character, `"F"` or `"M"`).
#' @examples
#' set.seed(42)
#' visits <- example_visits(5)
#' head(visits)
#' example_visits(2, short_code = FALSE)
#' head(example_visits(3, icd = 10, extra = TRUE))
#'
#' # Prevalences near those of the table
#' set.seed(1)
#' flags <- comorbid_elixhauser(example_visits(5000), quiet = TRUE)
#' round(100 * colMeans(flags[-1]))
#' @export
example_visits <- function(n_visits = 1000, codes_per_visit = 10, short_code = TRUE,
                           icd = 9, extra = FALSE) {
  max_rows <- .Machine$integer.max
  if (!is_whole_number(n_visits, 0, max_rows))
    abort("`n_visits` must be a whole number from 0 to %d, not %s", max_rows,
          describe_number(n_visits), arg = "n_visits")
  # Visits have up to 2 * codes_per_visit - 1 codes; all rows must fit a data frame.
  max_codes <- floor((max_rows / max(n_visits, 1) + 1) / 2)
  if (!is_whole_number(codes_per_visit, 1, max_codes))
    abort("`codes_per_visit` must be a whole number from 1 to %s for %s visits, not %s",
          count_text(max_codes), count_text(n_visits), describe_number(codes_per_visit),
          arg = "codes_per_visit")
  check_flag(short_code, "short_code")
  icd <- check_icd(icd)
  check_flag(extra, "extra")
  if (extra && n_visits * (2 * codes_per_visit) > max_rows)
    abort("`n_visits` times `2 * codes_per_visit` must be at most %d with extra = TRUE", max_rows,
          arg = "n_visits")
  rows <- n_visits * codes_per_visit
  what <- function() sprintf("result of example_visits() (about %s rows: %s visits of %s codes)",
                             count_text(rows), count_text(n_visits), count_text(codes_per_visit))
  # Per row the drawn index, the code and the visit id; per visit its id text.
  check_memory(24 * rows + 72 * n_visits, what)
  allocating(what, draw_visits(n_visits, codes_per_visit, short_code, icd, extra))
}

# The conditions of the example data (the table of the help page): a
# category of the Elixhauser map (or, for the last four, of the Charlson
# map), the share of visits that have it, and whether it is one of the
# severe conditions, which cluster more. Hypertension and diabetes are one
# condition each, of which a share (`split`) is complicated.
example_conditions <- data.frame(
  category = c("hypunc", "diabunc", "fed", "carit", "cpd", "dane", "chf", "rf", "obes",
               "depre", "hypothy", "ond", "valv", "pvd", "coag", "drug", "ld", "alcohol",
               "psycho", "wloss", "rheumd", "solidtum", "metacanc", "para", "pcd", "blane",
               "lymph", "pud", "aids", "mi", "cevd", "dementia", "canc"),
  complicated = c("hypc", "diabc", rep(NA, 31)),
  split = c(0.15, 0.6, rep(0, 31)),
  map = c(rep("elixhauser", 29), rep("charlson", 4)),
  share = c(0.50, 0.25, 0.25, 0.20, 0.18, 0.15, 0.12, 0.12, 0.12, 0.12, 0.12, 0.07,
            0.05, 0.05, 0.05, 0.05, 0.04, 0.04, 0.04, 0.04, 0.03, 0.03, 0.025, 0.025,
            0.025, 0.015, 0.01, 0.005, 0.003, 0.10, 0.10, 0.06, 0.06),
  stringsAsFactors = FALSE)
example_conditions$severe <- example_conditions$category %in%
  c("diabunc", "rf", "ld", "solidtum", "metacanc", "para", "lymph", "aids", "canc")

# How strongly conditions cluster: each visit's chances are multiplied by a
# draw of a gamma distribution with mean 1 and this shape (smaller is more
# clustered); those of the severe conditions by its square (scaled to mean
# 1), so that they gather in the sickest visits, as a Charlson index of 5 or
# more in about a tenth of visits shows.
example_frailty_shape <- 2.2

# Common principal diagnoses of adult admissions: ICD-9-CM and ICD-10-CM
# code, and weight.
example_reasons <- data.frame(
  reason = c("sepsis", "pneumonia", "heart failure", "COPD", "myocardial infarction",
             "stroke", "hip fracture", "cellulitis", "urinary tract infection", "chest pain",
             "osteoarthritis of the knee", "childbirth"),
  icd9 = c("0389", "486", "42833", "49121", "41071", "43491", "8208", "6826", "5990",
           "78650", "71536", "650"),
  icd10 = c("A419", "J189", "I5033", "J441", "I214", "I639", "S72001A", "L03115", "N390",
            "R079", "M1711", "O80"),
  weight = c(10, 6, 6, 4, 4, 4, 3, 3, 3, 3, 4, 10),
  stringsAsFactors = FALSE)

draw_visits <- function(n_visits, codes_per_visit, short_code, icd, extra) {
  pools <- example_pools(icd)
  most <- 2L * as.integer(codes_per_visit) - 1L
  sizes <- sample.int(most, n_visits, replace = TRUE)
  # The codes of the visits' conditions: visit number and code, per condition.
  frailty <- stats::rgamma(n_visits, shape = example_frailty_shape, rate = example_frailty_shape)
  # The square of a gamma variable of mean 1 has mean 1 + 1 / shape.
  severe_frailty <- frailty^2 / (1 + 1 / example_frailty_shape)
  visit <- list()
  code <- list()
  for (k in seq_len(nrow(example_conditions))) {
    condition <- example_conditions[k, ]
    risk <- if (condition$severe) severe_frailty else frailty
    has <- which(stats::runif(n_visits) < condition$share * risk)
    category <- rep(condition$category, length(has))
    if (condition$split > 0)
      category[stats::runif(length(has)) < condition$split] <- condition$complicated
    visit[[k]] <- has
    code[[k]] <- character(length(has))
    for (name in unique(category)) {
      at <- category == name
      code[[k]][at] <- skewed_draw(pools$conditions[[name]], sum(at))
    }
  }
  visit <- unlist(visit, use.names = FALSE)
  code <- unlist(code, use.names = FALSE)
  # A visit with more conditions than codes keeps as many as it has codes
  # room for, chosen at random.
  held <- tabulate(visit, n_visits)
  order_in_visit <- order(visit, stats::runif(length(visit)), method = "radix")
  visit <- visit[order_in_visit]
  code <- code[order_in_visit]
  rank <- seq_along(visit) - rep.int(c(0L, cumsum(held))[seq_len(n_visits)], held)
  keep <- rank <= most
  visit <- visit[keep]
  code <- code[keep]
  held <- pmin(held, most)
  tail_counts <- pmax(sizes, held) - held
  tail_visit <- rep.int(seq_len(n_visits), tail_counts)
  tail_codes <- pools$tail[sample.int(length(pools$tail), length(tail_visit), replace = TRUE,
                                      prob = 1 / (seq_along(pools$tail) + 10))]
  visit <- c(visit, tail_visit)
  code <- c(code, tail_codes)
  rows <- order(visit, stats::runif(length(visit)), method = "radix")
  visit <- visit[rows]
  code <- code[rows]
  if (extra) {
    principal <- draw_principal(n_visits, icd)
    visit <- c(seq_len(n_visits), visit)
    code <- c(principal$code, code)
    first <- c(rep(TRUE, n_visits), rep(FALSE, length(rows)))
    rows <- order(visit, !first, method = "radix")
    visit <- visit[rows]
    code <- code[rows]
    first <- first[rows]
  }
  if (!short_code) code <- example_decimal(code, icd)
  out <- data.frame(visit_id = sprintf("v%07d", seq_len(n_visits))[visit], code = code,
                    stringsAsFactors = FALSE)
  if (!extra) return(out)
  out$principal <- first
  # Chronic conditions are present on admission; other secondary codes
  # mostly, some arising during the stay.
  out$poa <- sample(c("Y", "N", "U", "W"), nrow(out), replace = TRUE,
                    prob = c(0.88, 0.08, 0.03, 0.01))
  out$poa[first] <- "Y"
  out$age <- principal$age[visit]
  out$sex <- principal$sex[visit]
  out
}

# `n` codes of `pool` (codes in order of frequency), the first few common,
# most rare.
skewed_draw <- function(pool, n) {
  pool[sample.int(length(pool), n, replace = TRUE, prob = 1 / seq_along(pool))]
}

# The principal diagnosis of each of `n` visits with the patient's age and
# sex: childbirth for women of 18 to 42 years, the other reasons for adults
# mostly older.
draw_principal <- function(n, icd) {
  reason <- sample.int(nrow(example_reasons), n, replace = TRUE, prob = example_reasons$weight)
  code <- example_reasons[[if (icd == 10L) "icd10" else "icd9"]][reason]
  birth <- example_reasons$reason[reason] == "childbirth"
  age <- as.integer(pmin(100, pmax(18, round(stats::rnorm(n, 66, 15)))))
  age[birth] <- sample(18:42, sum(birth), replace = TRUE)
  sex <- sample(c("F", "M"), n, replace = TRUE, prob = c(0.52, 0.48))
  sex[birth] <- "F"
  list(code = code, age = age, sex = sex)
}

# Short codes of the example pools in decimal form.
example_decimal <- function(codes, icd) {
  if (icd == 10L) return(ifelse(nchar(codes) > 3L,
                                paste0(substr(codes, 1L, 3L), ".", substring(codes, 4L)), codes))
  major <- substr(codes, 1L, ifelse(startsWith(codes, "E"), 4L, 3L))
  minor <- substring(codes, nchar(major) + 1L)
  paste0(major, ifelse(nzchar(minor), ".", ""), minor)
}

example_pool_cache <- new.env(parent = emptyenv())

# The billable codes of classification `icd` in short form, by condition:
# `conditions`, per category of example_conditions, the codes that flag that
# category alone in its map (and, for a Charlson category, no Elixhauser
# one), unspecified codes first, the others in random order; and `tail`, the
# codes in no category of either map, in random order. The pools are made
# once per session; only their order is drawn on each call.
example_pools <- function(icd) {
  key <- as.character(icd)
  if (is.null(example_pool_cache[[key]])) example_pool_cache[[key]] <- example_pool_table(icd)
  table <- example_pool_cache[[key]]
  shuffled <- table[sample.int(nrow(table)), , drop = FALSE]
  shuffled <- shuffled[order(!shuffled$unspecified, method = "radix"), , drop = FALSE]
  list(conditions = split(shuffled$code[!is.na(shuffled$category)],
                          shuffled$category[!is.na(shuffled$category)]),
       tail = shuffled$code[is.na(shuffled$category) & !shuffled$flagged])
}

# The billable codes of `icd` with the example category each belongs to
# alone (NA for none), whether a map flags it at all, and whether its
# description calls it unspecified.
example_pool_table <- function(icd) {
  if (icd == 10L) {
    list10 <- shipped_data("icd10cm_codes")
    latest <- max(list10$billable_last_year, na.rm = TRUE)
    billable <- list10[list10$billable_last_year %in% latest, ]
    codes <- billable$code
    unspecified <- grepl("unspecified", billable$desc, ignore.case = TRUE)
  } else {
    hierarchy <- shipped_data("dxcodeHierarchy")
    billable <- hierarchy[hierarchy$billable, ]
    codes <- billable$dxcode
    unspecified <- grepl("unspecified", billable$long_desc, ignore.case = TRUE)
  }
  visits <- data.frame(visit_id = seq_along(codes), code = codes, stringsAsFactors = FALSE)
  flags <- function(map) comorbid(visits, map, id = "visit_id", code = "code", icd = icd,
                                  short_code = TRUE, as_data_frame = FALSE, quiet = TRUE)
  elixhauser <- flags("elixhauser")
  charlson <- flags("charlson")
  n_elixhauser <- rowSums(elixhauser)
  category <- rep(NA_character_, length(codes))
  alone <- n_elixhauser == 1L
  category[alone] <- colnames(elixhauser)[max.col(elixhauser[alone, , drop = FALSE], ties.method = "first")]
  for (name in example_conditions$category[example_conditions$map == "charlson"]) {
    only <- n_elixhauser == 0L & rowSums(charlson) == 1L & charlson[, name]
    category[only] <- name
  }
  data.frame(code = codes, category = category,
             flagged = n_elixhauser > 0L | rowSums(charlson) > 0L,
             unspecified = unspecified, stringsAsFactors = FALSE)
}
