# The published Charlson and Elixhauser methods as rows of the method table
# (R/methods.R): their code lists come from the shipped data sets
# comorbidity_codes, comorbidity_conditions and comorbidity_method_weights
# (R/data.R), which list every code that counts, headers included, so their
# lists match codes exactly (match = "codes").

# name, title, source of each published method.
published_methods <- data.frame(
  name = c("charlson_deyo1992", "charlson_quan2005", "charlson_quan2011", "charlson_cdmf2019",
           "charlson_sundararajan2004", "charlson_ludvigsson2021", "charlson_beyrer2021",
           "charlson_mimicivcode",
           "elixhauser_elixhauser1998", "elixhauser_ahrq_web", "elixhauser_quan2005",
           "elixhauser_ahrq2022", "elixhauser_ahrq2023", "elixhauser_ahrq2024",
           "elixhauser_ahrq2025", "elixhauser_ahrq2026", "elixhauser_ahrq_icd10"),
  title = c("Charlson (Deyo 1992)", "Charlson (Quan 2005)", "Charlson (Quan 2011 weights)",
            "Charlson (Glasheen 2019)", "Charlson (Sundararajan 2004, ICD-10-AM)",
            "Charlson (Ludvigsson 2021, ICD-10-SE)", "Charlson (Beyrer 2021)",
            "Charlson (MIMIC-IV code repository)",
            "Elixhauser (1998)", "Elixhauser (AHRQ, ICD-9-CM)", "Elixhauser (Quan 2005)",
            sprintf("Elixhauser (AHRQ refined, FY%d)", 2022:2026),
            "Elixhauser (AHRQ refined, FY2022 to FY2026)"),
  stringsAsFactors = FALSE)

# The pairs (milder = more severe) of each family. Glasheen 2019 splits AIDS
# from HIV and severe from mild to moderate renal disease; AIDS stands for
# HIV with an AIDS-defining illness, so its weight replaces that of HIV, as
# severe renal disease replaces the milder one.
charlson_pairs <- c(diab = "diabwc", mld = "msld", canc = "metacanc")
charlson_cdmf_pairs <- c(charlson_pairs, hiv = "aidsoi", rendmod = "rendsev")
quan_elixhauser_pairs <- c(diabunc = "diabc", solidtum = "metacanc", hypunc = "hypc")
ahrq_pairs <- c(diabunc = "diabc", hypunc = "hypc", mld = "msld", rfmod = "rfsev",
                solidtum = "metacanc", nsitu = "metacanc", nsitu = "solidtum")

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

published_method_rows <- function() {
  lapply(seq_len(nrow(published_methods)), function(k) {
    name <- published_methods$name[k]
    family <- method_family(name)
    ahrq <- grepl("^elixhauser_ahrq[0-9_]", name) && name != "elixhauser_ahrq_web"
    icds <- published_classifications[[name]]
    maps <- lapply(icds, function(icd) function() published_map(name, icd))
    names(maps) <- icds
    row <- method_row(
      name, published_methods$title[k], maps = maps, match = "codes",
      hierarchy = if (family == "charlson") {
        if (name == "charlson_cdmf2019") charlson_cdmf_pairs else charlson_pairs
      } else if (ahrq) ahrq_pairs else quan_elixhauser_pairs,
      clears = ahrq,
      scores = if (family == "charlson") "cci" else c("mortality", "readmission"),
      flag_rules = if (name == "charlson_cdmf2019") list(aids_needs_hiv()) else list(),
      poa = if (ahrq) published_poa(name) else list(rule = "all"),
      source = published_sources[[name]])
    procedures <- published_procedures[[name]]
    if (length(procedures)) {
      row$procedure_maps <- lapply(procedures, function(icd) function()
        published_procedure_map(name, icd))
      names(row$procedure_maps) <- procedures
    }
    row
  })
}

# "charlson" or "elixhauser".
method_family <- function(name) sub("_.*$", "", name)

# The classifications of each method's diagnosis codes.
published_classifications <- list(
  charlson_deyo1992 = "9", charlson_quan2005 = c("9", "10"), charlson_quan2011 = c("9", "10"),
  charlson_cdmf2019 = c("9", "10"), charlson_sundararajan2004 = "10",
  charlson_ludvigsson2021 = "10", charlson_beyrer2021 = "10",
  charlson_mimicivcode = c("9", "10"), elixhauser_elixhauser1998 = "9",
  elixhauser_ahrq_web = "9", elixhauser_quan2005 = c("9", "10"),
  elixhauser_ahrq2022 = "10", elixhauser_ahrq2023 = "10", elixhauser_ahrq2024 = "10",
  elixhauser_ahrq2025 = "10", elixhauser_ahrq2026 = "10", elixhauser_ahrq_icd10 = "10")

published_sources <- list(
  charlson_deyo1992 = "Deyo RA, Cherkin DC, Ciol MA. Adapting a clinical comorbidity index for use with ICD-9-CM administrative databases. J Clin Epidemiol 1992;45(6):613-9.",
  charlson_quan2005 = "Quan H, Sundararajan V, Halfon P, et al. Coding algorithms for defining comorbidities in ICD-9-CM and ICD-10 administrative data. Med Care 2005;43(11):1130-9.",
  charlson_quan2011 = "The lists of Quan 2005 with the weights of Quan H, Li B, Couris CM, et al. Updating and validating the Charlson comorbidity index and score for risk adjustment in hospital discharge abstracts using data from 6 countries. Am J Epidemiol 2011;173(6):676-82.",
  charlson_cdmf2019 = "Glasheen WP, Cordier T, Gumpina R, Haugh G, Davis J, Renda A. Charlson Comorbidity Index: ICD-9 update and ICD-10 translation. Am Health Drug Benefits 2019;12(4):188-97.",
  charlson_sundararajan2004 = "Sundararajan V, Henderson T, Perry C, Muggivan A, Quan H, Ghali WA. New ICD-10 version of the Charlson comorbidity index predicted in-hospital mortality. J Clin Epidemiol 2004;57(12):1288-94 (ICD-10-AM).",
  charlson_ludvigsson2021 = "Ludvigsson JF, Appelros P, Askling J, et al. Adaptation of the Charlson Comorbidity Index for register-based research in Sweden. Clin Epidemiol 2021;13:21-41 (ICD-10-SE).",
  charlson_beyrer2021 = "Beyrer J, Manjelievskaia J, Bonafede M, et al. Validation of an International Classification of Disease, 10th revision coding adaptation for the Charlson Comorbidity Index in United States healthcare claims data. Pharmacoepidemiol Drug Saf 2021;30(5):582-93.",
  charlson_mimicivcode = "The Charlson concept of the MIMIC-IV code repository (mimic-code), the lists of Quan 2005 extended.",
  elixhauser_elixhauser1998 = "Elixhauser A, Steiner C, Harris DR, Coffey RM. Comorbidity measures for use with administrative data. Med Care 1998;36(1):8-27.",
  elixhauser_ahrq_web = "AHRQ HCUP Elixhauser Comorbidity Software for ICD-9-CM, as published on its web page.",
  elixhauser_quan2005 = "Quan H, Sundararajan V, Halfon P, et al. Coding algorithms for defining comorbidities in ICD-9-CM and ICD-10 administrative data. Med Care 2005;43(11):1130-9.",
  elixhauser_ahrq2022 = "AHRQ HCUP Elixhauser Comorbidity Software Refined for ICD-10-CM, release of fiscal year 2022.",
  elixhauser_ahrq2023 = "AHRQ HCUP Elixhauser Comorbidity Software Refined for ICD-10-CM, release of fiscal year 2023.",
  elixhauser_ahrq2024 = "AHRQ HCUP Elixhauser Comorbidity Software Refined for ICD-10-CM, release of fiscal year 2024.",
  elixhauser_ahrq2025 = "AHRQ HCUP Elixhauser Comorbidity Software Refined for ICD-10-CM, release of fiscal year 2025.",
  elixhauser_ahrq2026 = "AHRQ HCUP Elixhauser Comorbidity Software Refined for ICD-10-CM, release of fiscal year 2026.",
  elixhauser_ahrq_icd10 = "The union of the lists of AHRQ's refined releases of fiscal years 2022 to 2026.")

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
# short codes per condition, every condition of the method a name, matched
# exactly (attribute "match"), with the labels in "labels".
published_map <- function(name, icd) {
  key <- paste0("map:", name, ":", icd)
  if (!is.null(published_cache[[key]])) return(published_cache[[key]])
  labels <- published_conditions(name)
  rows <- published_rows(name)
  rows <- rows[rows$icd == as.integer(icd), ]
  map <- lapply(names(labels), function(condition)
    unique(rows$code[rows$condition == condition]))
  map <- structure(map, names = names(labels), labels = labels, match = "codes")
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
  structure(map, names = names(labels), match = "codes")
}

# The methods that read procedure codes (charlson_deyo1992's 38.48,
# charlson_beyrer2021's ICD-10-PCS codes), with the classifications of
# their procedure lists.
published_procedures <- list(charlson_deyo1992 = "9", charlson_beyrer2021 = "10")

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
#' @param family `NULL` for both families, or `"charlson"` or
#'   `"elixhauser"`.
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
#' @export
comorbidity_crosswalk <- function(family = NULL) {
  walk <- shipped_data("comorbidity_conditions")
  if (!is.null(family))
    walk <- walk[walk$family == check_choice(family, "family", c("charlson", "elixhauser")), ]
  codes <- shipped_data("comorbidity_codes")
  used <- split(as.character(codes$method), paste(method_family(as.character(codes$method)),
                                                  codes$source))
  walk$methods <- vapply(paste(walk$family, walk$source), function(key)
    paste(sort(unique(used[[key]])), collapse = " "), "")
  rownames(walk) <- NULL
  walk
}

#' Comorbidity methods
#'
#' The comorbidity methods that [comorbid()], [comorbid_charlson()],
#' [comorbid_elixhauser()], [comorbidity_score()] and the database path take
#' by name: today's `"charlson"` and `"elixhauser"` (the enhanced ICD-9-CM
#' and the ICD-10 coding algorithms of Quan 2005, whose lists of roots take
#' in each root's children, see [charlson_map]), and the published Charlson
#' and Elixhauser methods below, whose lists enumerate every code that
#' counts, header codes included ([comorbidity_codes]). A published list
#' matches codes exactly, after trimming, upper-casing and reading either
#' form: `"428"`, `"4280"` and `"428.0"` are `chf` under
#' `"charlson_quan2005"`, while `"42800"` and `"I50.90"`, which no
#' classification defines, are nothing. Every name takes the suffix of one
#' classification too (`"charlson_quan2005_icd10"`).
#'
#' A condition has one name across the methods of a family, today's where
#' the condition is one of today's maps; the crosswalk to the source
#' tables' names is in the section Conditions and in
#' [comorbidity_crosswalk()].
#'
#' @section Methods:
#' Each method's source, classifications (with the number of listed
#' diagnosis codes), conditions, weights, hierarchy (pairs "milder under more
#' severe") and rule of present-on-admission indicators.
#' The procedure codes of `charlson_deyo1992` (38.48) and
#' `charlson_beyrer2021` (ICD-10-PCS) are in [comorbidity_codes] but not
#' read: both methods read diagnoses.
#'
#' \describe{
#' \item{`charlson_deyo1992`}{Charlson (Deyo 1992). Deyo RA, Cherkin DC,
#'   Ciol MA. Adapting a clinical comorbidity index for use with ICD-9-CM
#'   administrative databases. J Clin Epidemiol 1992;45(6):613-9.
#'   Classifications: ICD-9-CM (1,239 codes). Conditions (17): `mi`, `chf`,
#'   `pvd`, `cevd`, `dementia`, `cpd`, `rheumd`, `pud`, `mld`, `diab`,
#'   `diabwc`, `hp`, `rend`, `canc`, `msld`, `metacanc`, `aids`. Weights:
#'   cci: aids 6, canc 2, cevd 1, chf 1, cpd 1, dementia 1, diab 1, diabwc
#'   2, hp 2, metacanc 6, mi 1, mld 1, msld 3, pud 1, pvd 1, rend 2, rheumd
#'   1; hierarchy: diab under diabwc, mld under msld, canc under metacanc
#'   (cleared by the scores, and by `hierarchy = TRUE`). POA rule: every
#'   condition counts only codes present on admission.}
#' \item{`charlson_quan2005`}{Charlson (Quan 2005). Quan H, Sundararajan
#'   V, Halfon P, et al. Coding algorithms for defining comorbidities in
#'   ICD-9-CM and ICD-10 administrative data. Med Care 2005;43(11):1130-9.
#'   Classifications: ICD-9-CM (1,372 codes), ICD-10 (4,211 codes).
#'   Conditions (17): `mi`, `chf`, `pvd`, `cevd`, `dementia`, `cpd`,
#'   `rheumd`, `pud`, `mld`, `diab`, `diabwc`, `hp`, `rend`, `canc`,
#'   `msld`, `metacanc`, `aids`. Weights: cci: aids 6, canc 2, cevd 1, chf
#'   1, cpd 1, dementia 1, diab 1, diabwc 2, hp 2, metacanc 6, mi 1, mld 1,
#'   msld 3, pud 1, pvd 1, rend 2, rheumd 1; hierarchy: diab under diabwc,
#'   mld under msld, canc under metacanc (cleared by the scores, and by
#'   `hierarchy = TRUE`). POA rule: every condition counts only codes present on
#'   admission.}
#' \item{`charlson_quan2011`}{Charlson (Quan 2011 weights). The lists of
#'   Quan 2005 with the weights of Quan H, Li B, Couris CM, et al. Updating
#'   and validating the Charlson comorbidity index and score for risk
#'   adjustment in hospital discharge abstracts using data from 6
#'   countries. Am J Epidemiol 2011;173(6):676-82. Classifications:
#'   ICD-9-CM (1,372 codes), ICD-10 (4,211 codes). Conditions (17): `mi`,
#'   `chf`, `pvd`, `cevd`, `dementia`, `cpd`, `rheumd`, `pud`, `mld`,
#'   `diab`, `diabwc`, `hp`, `rend`, `canc`, `msld`, `metacanc`, `aids`.
#'   Weights: cci: aids 4, canc 2, cevd 0, chf 2, cpd 1, dementia 2, diab
#'   0, diabwc 1, hp 2, metacanc 6, mi 0, mld 2, msld 4, pud 0, pvd 0, rend
#'   1, rheumd 1; hierarchy: diab under diabwc, mld under msld, canc under
#'   metacanc (cleared by the scores, and by `hierarchy = TRUE`). POA rule:
#'   every condition counts only codes present on admission.}
#' \item{`charlson_cdmf2019`}{Charlson (Glasheen 2019). Glasheen WP,
#'   Cordier T, Gumpina R, Haugh G, Davis J, Renda A. Charlson Comorbidity
#'   Index: ICD-9 update and ICD-10 translation. Am Health Drug Benefits
#'   2019;12(4):188-97. Classifications: ICD-9-CM (2,044 codes), ICD-10
#'   (4,183 codes). Conditions (19): `mi`, `chf`, `pvd`, `cevd`,
#'   `dementia`, `cpd`, `rheumd`, `pud`, `mld`, `diab`, `diabwc`, `hp`,
#'   `canc`, `msld`, `metacanc`, `hiv`, `aidsoi`, `rendmod`, `rendsev`.
#'   Weights: cci: aidsoi 6, canc 2, cevd 1, chf 1, cpd 1, dementia 1, diab
#'   1, diabwc 2, hiv 3, hp 2, metacanc 6, mi 1, mld 1, msld 3, pud 1, pvd
#'   1, rendmod 1, rendsev 3, rheumd 1; hierarchy: diab under diabwc, mld
#'   under msld, canc under metacanc, hiv under aidsoi, rendmod under
#'   rendsev (cleared by the scores, and by `hierarchy = TRUE`). POA rule: every
#'   condition counts only codes present on admission.}
#' \item{`charlson_sundararajan2004`}{Charlson (Sundararajan 2004,
#'   ICD-10-AM). Sundararajan V, Henderson T, Perry C, Muggivan A, Quan H,
#'   Ghali WA. New ICD-10 version of the Charlson comorbidity index
#'   predicted in-hospital mortality. J Clin Epidemiol 2004;57(12):1288-94
#'   (ICD-10-AM). Classifications: ICD-10 (3,238 codes). Conditions (17):
#'   `mi`, `chf`, `pvd`, `cevd`, `dementia`, `cpd`, `rheumd`, `pud`, `mld`,
#'   `diab`, `diabwc`, `hp`, `rend`, `canc`, `msld`, `metacanc`, `aids`.
#'   Weights: cci: aids 6, canc 2, cevd 1, chf 1, cpd 1, dementia 1, diab
#'   1, diabwc 2, hp 2, metacanc 3, mi 1, mld 1, msld 3, pud 1, pvd 1, rend
#'   2, rheumd 1; hierarchy: diab under diabwc, mld under msld, canc under
#'   metacanc (cleared by the scores, and by `hierarchy = TRUE`). POA rule:
#'   every condition counts only codes present on admission.}
#' \item{`charlson_ludvigsson2021`}{Charlson (Ludvigsson 2021, ICD-10-SE).
#'   Ludvigsson JF, Appelros P, Askling J, et al. Adaptation of the
#'   Charlson Comorbidity Index for register-based research in Sweden. Clin
#'   Epidemiol 2021;13:21-41 (ICD-10-SE). Classifications: ICD-10 (4,704
#'   codes). Conditions (18): `mi`, `chf`, `pvd`, `cevd`, `dementia`,
#'   `cpd`, `rheumd`, `pud`, `mld`, `diab`, `diabwc`, `hp`, `rend`, `canc`,
#'   `msld`, `metacanc`, `aids`, `ocpd`. Weights: cci: aids 6, canc 2, cevd
#'   1, chf 1, cpd 1, dementia 1, diab 1, diabwc 2, hp 2, metacanc 6, mi 1,
#'   mld 1, msld 3, ocpd 1, pud 1, pvd 1, rend 2, rheumd 1; hierarchy: diab
#'   under diabwc, mld under msld, canc under metacanc (cleared by the
#'   scores, and by `hierarchy = TRUE`). POA rule: every condition counts only
#'   codes present on admission.}
#' \item{`charlson_beyrer2021`}{Charlson (Beyrer 2021). Beyrer J,
#'   Manjelievskaia J, Bonafede M, et al. Validation of an International
#'   Classification of Disease, 10th revision coding adaptation for the
#'   Charlson Comorbidity Index in United States healthcare claims data.
#'   Pharmacoepidemiol Drug Saf 2021;30(5):582-93. Classifications: ICD-10
#'   (2,793 codes). Conditions (17): `mi`, `chf`, `pvd`, `cevd`,
#'   `dementia`, `cpd`, `rheumd`, `pud`, `mld`, `diab`, `diabwc`, `hp`,
#'   `rend`, `canc`, `msld`, `metacanc`, `aids`. Weights: cci: aids 6, canc
#'   2, cevd 1, chf 1, cpd 1, dementia 1, diab 1, diabwc 2, hp 2, metacanc
#'   6, mi 1, mld 1, msld 3, pud 1, pvd 1, rend 2, rheumd 1; hierarchy:
#'   diab under diabwc, mld under msld, canc under metacanc (cleared by the
#'   scores, and by `hierarchy = TRUE`). POA rule: every condition counts only
#'   codes present on admission.}
#' \item{`charlson_mimicivcode`}{Charlson (MIMIC-IV code repository). The
#'   Charlson concept of the MIMIC-IV code repository (mimic-code), the
#'   lists of Quan 2005 extended. Classifications: ICD-9-CM (1,372 codes),
#'   ICD-10 (4,244 codes). Conditions (17): `mi`, `chf`, `pvd`, `cevd`,
#'   `dementia`, `cpd`, `rheumd`, `pud`, `mld`, `diab`, `diabwc`, `hp`,
#'   `rend`, `canc`, `msld`, `metacanc`, `aids`. Weights: cci: aids 6, canc
#'   2, cevd 1, chf 1, cpd 1, dementia 1, diab 1, diabwc 2, hp 2, metacanc
#'   6, mi 1, mld 1, msld 3, pud 1, pvd 1, rend 2, rheumd 1; hierarchy:
#'   diab under diabwc, mld under msld, canc under metacanc (cleared by the
#'   scores, and by `hierarchy = TRUE`). POA rule: every condition counts only
#'   codes present on admission.}
#' \item{`elixhauser_elixhauser1998`}{Elixhauser (1998). Elixhauser A,
#'   Steiner C, Harris DR, Coffey RM. Comorbidity measures for use with
#'   administrative data. Med Care 1998;36(1):8-27. Classifications:
#'   ICD-9-CM (1,386 codes). Conditions (31): `chf`, `carit`, `valv`,
#'   `pcd`, `pvd`, `hypunc`, `hypc`, `para`, `ond`, `cpd`, `diabunc`,
#'   `diabc`, `hypothy`, `rf`, `ld`, `pud`, `aids`, `lymph`, `metacanc`,
#'   `solidtum`, `rheumd`, `coag`, `obes`, `wloss`, `fed`, `blane`, `dane`,
#'   `alcohol`, `drug`, `psycho`, `depre`. Weights: mortality: aids 0,
#'   alcohol -1, blane -3, chf 9, coag 11, cpd 3, dane -2, depre -5, diabc
#'   -3, diabunc 0, drug -7, fed 11, hypc -1, hypothy 0, hypunc -1, ld 4,
#'   lymph 6, metacanc 14, obes -5, ond 5, para 5, pcd 6, psycho -5, pud 0,
#'   pvd 3, rf 6, rheumd 0, solidtum 7, valv 0, wloss 9; readmission: aids
#'   19, alcohol 6, blane 3, chf 13, coag 7, cpd 8, dane 9, depre 4, diabc
#'   9, diabunc 6, drug 14, fed 8, hypc -1, hypothy 0, hypunc -1, ld 10,
#'   lymph 16, metacanc 21, obes -3, ond 7, para 6, pcd 5, psycho 10, pud
#'   0, pvd 4, rf 15, rheumd 4, solidtum 15, valv 0, wloss 10; hierarchy:
#'   diabunc under diabc, solidtum under metacanc, hypunc under hypc
#'   (cleared by the scores, and by `hierarchy = TRUE`). POA rule: every
#'   condition counts only codes present on admission.}
#' \item{`elixhauser_ahrq_web`}{Elixhauser (AHRQ, ICD-9-CM). AHRQ HCUP
#'   Elixhauser Comorbidity Software for ICD-9-CM, as published on its web
#'   page. Classifications: ICD-9-CM (1,575 codes). Conditions (30): `chf`,
#'   `valv`, `pcd`, `pvd`, `hypunc`, `hypc`, `para`, `ond`, `cpd`,
#'   `diabunc`, `diabc`, `hypothy`, `rf`, `ld`, `pud`, `aids`, `lymph`,
#'   `metacanc`, `solidtum`, `rheumd`, `coag`, `obes`, `wloss`, `fed`,
#'   `blane`, `dane`, `alcohol`, `drug`, `psycho`, `depre`. Weights:
#'   mortality: aids 0, alcohol -1, blane -3, chf 9, coag 11, cpd 3, dane
#'   -2, depre -5, diabc -3, diabunc 0, drug -7, fed 11, hypc -1, hypothy
#'   0, hypunc -1, ld 4, lymph 6, metacanc 14, obes -5, ond 5, para 5, pcd
#'   6, psycho -5, pud 0, pvd 3, rf 6, rheumd 0, solidtum 7, valv 0, wloss
#'   9; readmission: aids 19, alcohol 6, blane 3, chf 13, coag 7, cpd 8,
#'   dane 9, depre 4, diabc 9, diabunc 6, drug 14, fed 8, hypc -1, hypothy
#'   0, hypunc -1, ld 10, lymph 16, metacanc 21, obes -3, ond 7, para 6,
#'   pcd 5, psycho 10, pud 0, pvd 4, rf 15, rheumd 4, solidtum 15, valv 0,
#'   wloss 10; hierarchy: diabunc under diabc, solidtum under metacanc,
#'   hypunc under hypc (cleared by the scores, and by `hierarchy = TRUE`).
#'   With present-on-admission indicators, every condition counts only codes present on admission.}
#' \item{`elixhauser_quan2005`}{Elixhauser (Quan 2005). Quan H,
#'   Sundararajan V, Halfon P, et al. Coding algorithms for defining
#'   comorbidities in ICD-9-CM and ICD-10 administrative data. Med Care
#'   2005;43(11):1130-9. Classifications: ICD-9-CM (1,624 codes), ICD-10
#'   (5,290 codes). Conditions (31): `chf`, `carit`, `valv`, `pcd`, `pvd`,
#'   `hypunc`, `hypc`, `para`, `ond`, `cpd`, `diabunc`, `diabc`, `hypothy`,
#'   `rf`, `ld`, `pud`, `aids`, `lymph`, `metacanc`, `solidtum`, `rheumd`,
#'   `coag`, `obes`, `wloss`, `fed`, `blane`, `dane`, `alcohol`, `drug`,
#'   `psycho`, `depre`. Weights: mortality: aids 0, alcohol -1, blane -3,
#'   chf 9, coag 11, cpd 3, dane -2, depre -5, diabc -3, diabunc 0, drug
#'   -7, fed 11, hypc -1, hypothy 0, hypunc -1, ld 4, lymph 6, metacanc 14,
#'   obes -5, ond 5, para 5, pcd 6, psycho -5, pud 0, pvd 3, rf 6, rheumd
#'   0, solidtum 7, valv 0, wloss 9; readmission: aids 19, alcohol 6, blane
#'   3, chf 13, coag 7, cpd 8, dane 9, depre 4, diabc 9, diabunc 6, drug
#'   14, fed 8, hypc -1, hypothy 0, hypunc -1, ld 10, lymph 16, metacanc
#'   21, obes -3, ond 7, para 6, pcd 5, psycho 10, pud 0, pvd 4, rf 15,
#'   rheumd 4, solidtum 15, valv 0, wloss 10; hierarchy: diabunc under
#'   diabc, solidtum under metacanc, hypunc under hypc (cleared by the
#'   scores, and by `hierarchy = TRUE`). POA rule: every condition counts only
#'   codes present on admission.}
#' \item{`elixhauser_ahrq2022`}{Elixhauser (AHRQ refined, FY2022). AHRQ
#'   HCUP Elixhauser Comorbidity Software Refined for ICD-10-CM, release of
#'   fiscal year 2022. Classifications: ICD-10 (4,319 codes). Conditions
#'   (38): `chf`, `valv`, `pcd`, `pvd`, `hypunc`, `hypc`, `para`, `ond`,
#'   `cpd`, `diabunc`, `diabc`, `hypothy`, `pud`, `aids`, `lymph`,
#'   `metacanc`, `solidtum`, `rheumd`, `coag`, `obes`, `wloss`, `blane`,
#'   `dane`, `alcohol`, `drug`, `psycho`, `depre`, `leuk`, `nsitu`, `cevd`,
#'   `dementia`, `mld`, `msld`, `thyoth`, `neuromovt`, `seizure`, `rfmod`,
#'   `rfsev`. Weights: mortality: aids -4, alcohol -1, blane -4, cevd 5,
#'   chf 15, coag 15, cpd 2, dane -3, dementia 5, depre -9, diabc -2,
#'   diabunc 0, drug -7, hypc 1, hypothy -3, hypunc 0, leuk 9, lymph 6,
#'   metacanc 23, mld 2, msld 17, neuromovt -1, nsitu 0, obes -7, ond 23,
#'   para 4, pcd 4, psycho -9, pud 0, pvd 3, rfmod 3, rfsev 8, rheumd -1,
#'   seizure 2, solidtum 10, thyoth -8, valv 0, wloss 14; readmission: aids
#'   5, alcohol 3, blane 2, cevd 0, chf 7, coag 3, cpd 4, dane 5, dementia
#'   1, depre 2, diabc 4, diabunc 0, drug 6, hypc 0, hypothy 0, hypunc 0,
#'   leuk 10, lymph 7, metacanc 11, mld 3, msld 10, neuromovt 1, nsitu 0,
#'   obes -2, ond 2, para 3, pcd 3, psycho 6, pud 2, pvd 1, rfmod 4, rfsev
#'   8, rheumd 2, seizure 5, solidtum 7, thyoth 0, valv 0, wloss 6.
#'   Hierarchy: diabunc under diabc, hypunc under hypc, mld under msld,
#'   rfmod under rfsev, solidtum under metacanc, nsitu under metacanc,
#'   nsitu under solidtum (cleared by default). With present-on-admission indicators, 18 conditions count
#'   only codes present on admission or exempt (chf, valv, pcd, para, ond,
#'   pud, coag, wloss, blane, dane, psycho, cevd, mld, msld, neuromovt,
#'   seizure, rfmod, rfsev); the others count every code.}
#' \item{`elixhauser_ahrq2023`}{Elixhauser (AHRQ refined, FY2023). AHRQ
#'   HCUP Elixhauser Comorbidity Software Refined for ICD-10-CM, release of
#'   fiscal year 2023. Classifications: ICD-10 (4,432 codes). Conditions
#'   (38): `chf`, `valv`, `pcd`, `pvd`, `hypunc`, `hypc`, `para`, `ond`,
#'   `cpd`, `diabunc`, `diabc`, `hypothy`, `pud`, `aids`, `lymph`,
#'   `metacanc`, `solidtum`, `rheumd`, `coag`, `obes`, `wloss`, `blane`,
#'   `dane`, `alcohol`, `drug`, `psycho`, `depre`, `leuk`, `nsitu`, `cevd`,
#'   `dementia`, `mld`, `msld`, `thyoth`, `neuromovt`, `seizure`, `rfmod`,
#'   `rfsev`. Weights: mortality: aids -4, alcohol -1, blane -4, cevd 5,
#'   chf 14, coag 14, cpd 2, dane -3, dementia 5, depre -8, diabc -2,
#'   diabunc 0, drug -7, hypc 1, hypothy -3, hypunc 0, leuk 9, lymph 5,
#'   metacanc 22, mld 2, msld 16, neuromovt -1, nsitu 0, obes -7, ond 22,
#'   para 4, pcd 4, psycho -9, pud 0, pvd 3, rfmod 3, rfsev 7, rheumd 0,
#'   seizure 2, solidtum 10, thyoth -8, valv 0, wloss 13; readmission: aids
#'   5, alcohol 3, blane 2, cevd 0, chf 7, coag 3, cpd 4, dane 5, dementia
#'   1, depre 2, diabc 4, diabunc 0, drug 6, hypc 0, hypothy 0, hypunc 0,
#'   leuk 10, lymph 7, metacanc 11, mld 3, msld 10, neuromovt 1, nsitu 0,
#'   obes -2, ond 2, para 3, pcd 3, psycho 6, pud 2, pvd 1, rfmod 4, rfsev
#'   8, rheumd 2, seizure 5, solidtum 7, thyoth 0, valv 0, wloss 6.
#'   Hierarchy: diabunc under diabc, hypunc under hypc, mld under msld,
#'   rfmod under rfsev, solidtum under metacanc, nsitu under metacanc,
#'   nsitu under solidtum (cleared by default). With present-on-admission indicators, 18 conditions count
#'   only codes present on admission or exempt (chf, valv, pcd, para, ond,
#'   pud, coag, wloss, blane, dane, psycho, cevd, mld, msld, neuromovt,
#'   seizure, rfmod, rfsev); the others count every code.}
#' \item{`elixhauser_ahrq2024`}{Elixhauser (AHRQ refined, FY2024). AHRQ
#'   HCUP Elixhauser Comorbidity Software Refined for ICD-10-CM, release of
#'   fiscal year 2024. Classifications: ICD-10 (4,463 codes). Conditions
#'   (38): `chf`, `valv`, `pcd`, `pvd`, `hypunc`, `hypc`, `para`, `ond`,
#'   `cpd`, `diabunc`, `diabc`, `hypothy`, `pud`, `aids`, `lymph`,
#'   `metacanc`, `solidtum`, `rheumd`, `coag`, `obes`, `wloss`, `blane`,
#'   `dane`, `alcohol`, `drug`, `psycho`, `depre`, `leuk`, `nsitu`, `cevd`,
#'   `dementia`, `mld`, `msld`, `thyoth`, `neuromovt`, `seizure`, `rfmod`,
#'   `rfsev`. Weights: mortality: aids -4, alcohol -1, blane -4, cevd 5,
#'   chf 14, coag 14, cpd 2, dane -3, dementia 5, depre -8, diabc -2,
#'   diabunc 0, drug -7, hypc 1, hypothy -3, hypunc 0, leuk 9, lymph 5,
#'   metacanc 22, mld 2, msld 16, neuromovt -1, nsitu 0, obes -7, ond 22,
#'   para 4, pcd 4, psycho -9, pud 0, pvd 3, rfmod 3, rfsev 7, rheumd 0,
#'   seizure 2, solidtum 10, thyoth -8, valv 0, wloss 13; readmission: aids
#'   5, alcohol 3, blane 2, cevd 0, chf 7, coag 3, cpd 4, dane 5, dementia
#'   1, depre 2, diabc 4, diabunc 0, drug 6, hypc 0, hypothy 0, hypunc 0,
#'   leuk 10, lymph 7, metacanc 11, mld 3, msld 10, neuromovt 1, nsitu 0,
#'   obes -2, ond 2, para 3, pcd 3, psycho 6, pud 2, pvd 1, rfmod 4, rfsev
#'   8, rheumd 2, seizure 5, solidtum 7, thyoth 0, valv 0, wloss 6.
#'   Hierarchy: diabunc under diabc, hypunc under hypc, mld under msld,
#'   rfmod under rfsev, solidtum under metacanc, nsitu under metacanc,
#'   nsitu under solidtum (cleared by default). With present-on-admission indicators, 18 conditions count
#'   only codes present on admission or exempt (chf, valv, pcd, para, ond,
#'   pud, coag, wloss, blane, dane, psycho, cevd, mld, msld, neuromovt,
#'   seizure, rfmod, rfsev); the others count every code.}
#' \item{`elixhauser_ahrq2025`}{Elixhauser (AHRQ refined, FY2025). AHRQ
#'   HCUP Elixhauser Comorbidity Software Refined for ICD-10-CM, release of
#'   fiscal year 2025. Classifications: ICD-10 (4,542 codes). Conditions
#'   (38): `chf`, `valv`, `pcd`, `pvd`, `hypunc`, `hypc`, `para`, `ond`,
#'   `cpd`, `diabunc`, `diabc`, `hypothy`, `pud`, `aids`, `lymph`,
#'   `metacanc`, `solidtum`, `rheumd`, `coag`, `obes`, `wloss`, `blane`,
#'   `dane`, `alcohol`, `drug`, `psycho`, `depre`, `leuk`, `nsitu`, `cevd`,
#'   `dementia`, `mld`, `msld`, `thyoth`, `neuromovt`, `seizure`, `rfmod`,
#'   `rfsev`. Weights: mortality: aids -4, alcohol -1, blane -4, cevd 5,
#'   chf 14, coag 14, cpd 2, dane -3, dementia 5, depre -8, diabc -2,
#'   diabunc 0, drug -7, hypc 1, hypothy -3, hypunc 0, leuk 9, lymph 5,
#'   metacanc 22, mld 2, msld 16, neuromovt -1, nsitu 0, obes -7, ond 22,
#'   para 4, pcd 4, psycho -9, pud 0, pvd 3, rfmod 3, rfsev 7, rheumd 0,
#'   seizure 2, solidtum 10, thyoth -8, valv 0, wloss 13; readmission: aids
#'   5, alcohol 3, blane 2, cevd 0, chf 7, coag 3, cpd 4, dane 5, dementia
#'   1, depre 2, diabc 4, diabunc 0, drug 6, hypc 0, hypothy 0, hypunc 0,
#'   leuk 10, lymph 7, metacanc 11, mld 3, msld 10, neuromovt 1, nsitu 0,
#'   obes -2, ond 2, para 3, pcd 3, psycho 6, pud 2, pvd 1, rfmod 4, rfsev
#'   8, rheumd 2, seizure 5, solidtum 7, thyoth 0, valv 0, wloss 6.
#'   Hierarchy: diabunc under diabc, hypunc under hypc, mld under msld,
#'   rfmod under rfsev, solidtum under metacanc, nsitu under metacanc,
#'   nsitu under solidtum (cleared by default). With present-on-admission indicators, 18 conditions count
#'   only codes present on admission or exempt (chf, valv, pcd, para, ond,
#'   pud, coag, wloss, blane, dane, psycho, cevd, mld, msld, neuromovt,
#'   seizure, rfmod, rfsev); the others count every code.}
#' \item{`elixhauser_ahrq2026`}{Elixhauser (AHRQ refined, FY2026). AHRQ
#'   HCUP Elixhauser Comorbidity Software Refined for ICD-10-CM, release of
#'   fiscal year 2026. Classifications: ICD-10 (4,567 codes). Conditions
#'   (38): `chf`, `valv`, `pcd`, `pvd`, `hypunc`, `hypc`, `para`, `ond`,
#'   `cpd`, `diabunc`, `diabc`, `hypothy`, `pud`, `aids`, `lymph`,
#'   `metacanc`, `solidtum`, `rheumd`, `coag`, `obes`, `wloss`, `blane`,
#'   `dane`, `alcohol`, `drug`, `psycho`, `depre`, `leuk`, `nsitu`, `cevd`,
#'   `dementia`, `mld`, `msld`, `thyoth`, `neuromovt`, `seizure`, `rfmod`,
#'   `rfsev`. Weights: mortality: aids -4, alcohol -1, blane -4, cevd 5,
#'   chf 14, coag 14, cpd 2, dane -3, dementia 5, depre -8, diabc -2,
#'   diabunc 0, drug -7, hypc 1, hypothy -3, hypunc 0, leuk 9, lymph 5,
#'   metacanc 22, mld 2, msld 16, neuromovt -1, nsitu 0, obes -7, ond 22,
#'   para 4, pcd 4, psycho -9, pud 0, pvd 3, rfmod 3, rfsev 7, rheumd 0,
#'   seizure 2, solidtum 10, thyoth -8, valv 0, wloss 13; readmission: aids
#'   5, alcohol 3, blane 2, cevd 0, chf 7, coag 3, cpd 4, dane 5, dementia
#'   1, depre 2, diabc 4, diabunc 0, drug 6, hypc 0, hypothy 0, hypunc 0,
#'   leuk 10, lymph 7, metacanc 11, mld 3, msld 10, neuromovt 1, nsitu 0,
#'   obes -2, ond 2, para 3, pcd 3, psycho 6, pud 2, pvd 1, rfmod 4, rfsev
#'   8, rheumd 2, seizure 5, solidtum 7, thyoth 0, valv 0, wloss 6.
#'   Hierarchy: diabunc under diabc, hypunc under hypc, mld under msld,
#'   rfmod under rfsev, solidtum under metacanc, nsitu under metacanc,
#'   nsitu under solidtum (cleared by default). With present-on-admission indicators, 18 conditions count
#'   only codes present on admission or exempt (chf, valv, pcd, para, ond,
#'   pud, coag, wloss, blane, dane, psycho, cevd, mld, msld, neuromovt,
#'   seizure, rfmod, rfsev); the others count every code.}
#' \item{`elixhauser_ahrq_icd10`}{Elixhauser (AHRQ refined, FY2022 to
#'   FY2026). The union of the lists of AHRQ's refined releases of fiscal
#'   years 2022 to 2026. Classifications: ICD-10 (4,571 codes). Conditions
#'   (38): `chf`, `valv`, `pcd`, `pvd`, `hypunc`, `hypc`, `para`, `ond`,
#'   `cpd`, `diabunc`, `diabc`, `hypothy`, `pud`, `aids`, `lymph`,
#'   `metacanc`, `solidtum`, `rheumd`, `coag`, `obes`, `wloss`, `blane`,
#'   `dane`, `alcohol`, `drug`, `psycho`, `depre`, `leuk`, `nsitu`, `cevd`,
#'   `dementia`, `mld`, `msld`, `thyoth`, `neuromovt`, `seizure`, `rfmod`,
#'   `rfsev`. Weights: mortality: aids -4, alcohol -1, blane -4, cevd 5,
#'   chf 14, coag 14, cpd 2, dane -3, dementia 5, depre -8, diabc -2,
#'   diabunc 0, drug -7, hypc 1, hypothy -3, hypunc 0, leuk 9, lymph 5,
#'   metacanc 22, mld 2, msld 16, neuromovt -1, nsitu 0, obes -7, ond 22,
#'   para 4, pcd 4, psycho -9, pud 0, pvd 3, rfmod 3, rfsev 7, rheumd 0,
#'   seizure 2, solidtum 10, thyoth -8, valv 0, wloss 13; readmission: aids
#'   5, alcohol 3, blane 2, cevd 0, chf 7, coag 3, cpd 4, dane 5, dementia
#'   1, depre 2, diabc 4, diabunc 0, drug 6, hypc 0, hypothy 0, hypunc 0,
#'   leuk 10, lymph 7, metacanc 11, mld 3, msld 10, neuromovt 1, nsitu 0,
#'   obes -2, ond 2, para 3, pcd 3, psycho 6, pud 2, pvd 1, rfmod 4, rfsev
#'   8, rheumd 2, seizure 5, solidtum 7, thyoth 0, valv 0, wloss 6.
#'   Hierarchy: diabunc under diabc, hypunc under hypc, mld under msld,
#'   rfmod under rfsev, solidtum under metacanc, nsitu under metacanc,
#'   nsitu under solidtum (cleared by default). With present-on-admission indicators, 18 conditions count
#'   only codes present on admission or exempt (chf, valv, pcd, para, ond,
#'   pud, coag, wloss, blane, dane, psycho, cevd, mld, msld, neuromovt,
#'   seizure, rfmod, rfsev); the others count every code.}
#' }
#'
#' \describe{
#' \item{`elixhauser_ahrq`}{AHRQ's refined releases by fiscal year: each
#'   visit is flagged and weighed under the release of its fiscal year
#'   (`elixhauser_ahrq2022` to `elixhauser_ahrq2026`), from `year` of
#'   [comorbid()] and [comorbidity_score()]: a fiscal year, a `Date`, or a
#'   column of either (discharge dates). Years without a shipped release stop
#'   the call; the union `elixhauser_ahrq_icd10` or a named release reads
#'   them.}
#' }
#'
#' @section Conditions:
#' The name of each condition and the names of the source tables that set it.
#' Source columns joined from two names (`HFHTN_CX`, `DRUG_ABUSEPSYCHOSES`)
#' and the cerebrovascular routes (`CBVD_POA`, `CBVD_SQLA`,
#' `CBVD_SQLAPARALYSIS`) are helpers: a code of theirs sets each condition
#' they stand for (I13.2 sets `chf`, `hypc` and `rfsev`), and they do not
#' show as columns of their own, as AHRQ's software reports only its 38
#' measures. `cevd` of the AHRQ releases is AHRQ's `CBVD`, set by either
#' route. Combined hypertension (`HTN_C`) of the Quan-era Elixhauser methods
#' is no column either: its weight goes to `hypunc` and `hypc`, of which the
#' scores count one.
#'
#' | family | condition | label | source names |
#' |---|---|---|---|
#' | charlson | `mi` | Myocardial infarction | mi |
#' | charlson | `chf` | Congestive heart failure | chf |
#' | charlson | `pvd` | Peripheral vascular disease | pvd |
#' | charlson | `cevd` | Cerebrovascular disease | cebvd |
#' | charlson | `dementia` | Dementia | dem |
#' | charlson | `cpd` | Chronic pulmonary disease | copd |
#' | charlson | `rheumd` | Rheumatic disease | rhd |
#' | charlson | `pud` | Peptic ulcer disease | pud |
#' | charlson | `mld` | Mild liver disease | mld |
#' | charlson | `diab` | Diabetes without chronic complications | dm |
#' | charlson | `diabwc` | Diabetes with chronic complications | dmc |
#' | charlson | `hp` | Hemiplegia or paraplegia | hp |
#' | charlson | `rend` | Renal disease | rnd |
#' | charlson | `canc` | Any malignancy | mal |
#' | charlson | `msld` | Moderate or severe liver disease | msld |
#' | charlson | `metacanc` | Metastatic solid tumour | mst |
#' | charlson | `aids` | AIDS/HIV | aidshiv |
#' | charlson | `hiv` | HIV infection, no AIDS | hiv |
#' | charlson | `aidsoi` | AIDS (HIV with an AIDS-defining infection or cancer) | aids |
#' | charlson | `rendmod` | Renal disease, mild to moderate | rndm |
#' | charlson | `rendsev` | Renal disease, severe | rnds |
#' | charlson | `ocpd` | Other chronic pulmonary disease | ocpd |
#' | elixhauser | `chf` | Congestive heart failure | CHF, HF, HFHTN_CX, HFHTN_CXRENLFL_SEV |
#' | elixhauser | `carit` | Cardiac arrhythmias | CARDIAC_ARRHYTHMIAS |
#' | elixhauser | `valv` | Valvular disease | VALVE, VALVE_AUTOIMMUNE |
#' | elixhauser | `pcd` | Pulmonary circulation disorders | PULMCIRC, LIVER_MLD_PULMCIRC |
#' | elixhauser | `pvd` | Peripheral vascular disorders | PERIVASC |
#' | elixhauser | `hypunc` | Hypertension, uncomplicated | HTN_UNCX |
#' | elixhauser | `hypc` | Hypertension, complicated | HTN_CX, HFHTN_CX, HFHTN_CXRENLFL_SEV, HTN_CXRENLFL_SEV |
#' | elixhauser | `para` | Paralysis | PARA, PARALYSIS, CBVD_SQLAPARALYSIS |
#' | elixhauser | `ond` | Other neurological disorders | NEURO, NEURO_OTH, NEURO_OTH_SEIZ, LIVER_MLD_NEURO |
#' | elixhauser | `cpd` | Chronic pulmonary disease | CHRNLUNG, LUNG_CHRONIC |
#' | elixhauser | `diabunc` | Diabetes, uncomplicated | DM, DIAB_UNCX |
#' | elixhauser | `diabc` | Diabetes, complicated | DMCX, DIAB_CX |
#' | elixhauser | `hypothy` | Hypothyroidism | HYPOTHY, THYROID_HYPO |
#' | elixhauser | `rf` | Renal failure | RENLFAIL |
#' | elixhauser | `ld` | Liver disease | LIVER |
#' | elixhauser | `pud` | Peptic ulcer disease excluding bleeding | ULCER, ULCER_PEPTIC |
#' | elixhauser | `aids` | AIDS/HIV | AIDS |
#' | elixhauser | `lymph` | Lymphoma | LYMPH, CANCER_LYMPH |
#' | elixhauser | `metacanc` | Metastatic cancer | METS, CANCER_METS |
#' | elixhauser | `solidtum` | Solid tumour without metastasis | TUMOR, CANCER_SOLID |
#' | elixhauser | `rheumd` | Rheumatoid arthritis/collagen vascular diseases | ARTH, AUTOIMMUNE, VALVE_AUTOIMMUNE |
#' | elixhauser | `coag` | Coagulopathy | COAG |
#' | elixhauser | `obes` | Obesity | OBESE |
#' | elixhauser | `wloss` | Weight loss | WGHTLOSS |
#' | elixhauser | `fed` | Fluid and electrolyte disorders | LYTES |
#' | elixhauser | `blane` | Blood loss anaemia | BLDLOSS |
#' | elixhauser | `dane` | Deficiency anaemia | ANEMDEF |
#' | elixhauser | `alcohol` | Alcohol abuse | ALCOHOL, ALCOHOLLIVER_MLD |
#' | elixhauser | `drug` | Drug abuse | DRUG, DRUG_ABUSE, DRUG_ABUSEPSYCHOSES |
#' | elixhauser | `psycho` | Psychoses | PSYCH, PSYCHOSES, DRUG_ABUSEPSYCHOSES |
#' | elixhauser | `depre` | Depression | DEPRESS |
#' | elixhauser | `leuk` | Leukaemia | CANCER_LEUK |
#' | elixhauser | `nsitu` | Solid tumour without metastasis, in situ | CANCER_NSITU |
#' | elixhauser | `cevd` | Cerebrovascular disease | CBVD, CBVD_POA, CBVD_SQLA, CBVD_SQLAPARALYSIS |
#' | elixhauser | `dementia` | Dementia | DEMENTIA |
#' | elixhauser | `mld` | Liver disease, mild | LIVER_MLD, ALCOHOLLIVER_MLD, LIVER_MLD_NEURO, LIVER_MLD_PULMCIRC |
#' | elixhauser | `msld` | Liver disease, moderate to severe | LIVER_SEV |
#' | elixhauser | `thyoth` | Other thyroid disorders | THYROID_OTH |
#' | elixhauser | `neuromovt` | Neurological disorders affecting movement | NEURO_MOVT |
#' | elixhauser | `seizure` | Seizures and epilepsy | NEURO_SEIZ, NEURO_OTH_SEIZ |
#' | elixhauser | `rfmod` | Renal failure, moderate | RENLFL_MOD |
#' | elixhauser | `rfsev` | Renal failure, severe | RENLFL_SEV, HFHTN_CXRENLFL_SEV, HTN_CXRENLFL_SEV |
#'
#' @section Decisions:
#' Where these methods differ from the peer package medicalcoder (0.10.0),
#' on purpose:
#' * codes are trimmed and upper-cased before they are looked up (`" i50.9"`
#'   is `chf`);
#' * flags keep both conditions of a pair unless `hierarchy = TRUE`, except
#'   for the AHRQ releases, whose own output clears the milder one; scores
#'   always clear it;
#' * `charlson_cdmf2019`: AIDS (`aidsoi`) clears HIV (`hiv`) and severe renal
#'   disease (`rendsev`) the milder one (`rendmod`), in the flags with
#'   `hierarchy = TRUE` and in the scores: AIDS is HIV with an AIDS-defining
#'   illness, and its weight 6 stands for both (medicalcoder adds 3 + 6);
#' * cardiac arrhythmia (`carit`) counts in `num_cmrb`, like every flagged
#'   condition, though it has no weight;
#' * the age score closes its bands on the left (60 years give 2 points,
#'   medicalcoder 1), and a visit whose rows hold different ages takes the
#'   age of its first row, with a warning (medicalcoder returns a row per
#'   age);
#' * the Charlson score is `cci` without the age points, `cci_age` with them;
#' * a method without a list of the codes' classification stops
#'   (`"elixhauser_ahrq2025"` of ICD-9-CM codes) rather than flag nothing.
#' @seealso [comorbidity_codes] for the lists, [comorbidity_crosswalk()],
#'   [comorbidity_score()]
#' @examples
#' visits <- data.frame(visit_id = c("a", "a", "b"), code = c("I13.2", "E11.9", "I69.331"))
#' comorbid(visits, "elixhauser_ahrq2025", quiet = TRUE)[, c("chf", "hypc", "rfsev", "cevd", "para")]
#' comorbidity_score(visits, "elixhauser_ahrq2025", quiet = TRUE)
#' @name comorbidity_methods
NULL

# ---- Releases by fiscal year -------------------------------------------------

# AHRQ's refined releases by fiscal year: "elixhauser_ahrq" reads each visit
# under the release of its fiscal year (comorbid(year = )).
ahrq_releases <- structure(sprintf("elixhauser_ahrq%d", 2022:2026), names = 2022:2026)

# The row of "elixhauser_ahrq": no list of its own (so no suffixed names);
# its hierarchy, scores and rule of present-on-admission indicators are
# those of its releases, which share them.
release_method_row <- function() {
  row <- method(ahrq_releases[[length(ahrq_releases)]])
  row$name <- "elixhauser_ahrq"
  row$title <- "Elixhauser (AHRQ refined, the release of each visit's fiscal year)"
  row$maps <- list()
  row$releases <- ahrq_releases
  row$source <- "AHRQ HCUP Elixhauser Comorbidity Software Refined for ICD-10-CM, the release of the fiscal year of each visit (FY2022 to FY2026)."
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
  check_column(x, year, "year")
  releases <- method(map)$releases
  fiscal <- release_years(x[[year]], sprintf("`x$%s` (`year`)", year), releases)
  groups <- visit_groups(ids, aggregate)
  first <- fiscal[groups$first]
  spread <- fiscal != first[groups$group]
  if (any(spread)) {
    visits <- length(unique(groups$group[spread]))
    warning(sprintf(paste("%s visit%s of `x$%s` hold%s rows of more than one fiscal year in",
                          "`x$%s`; each visit is read under the release of its first row"),
                    format_count(visits), if (visits == 1L) "" else "s", id,
                    if (visits == 1L) "s" else "", year), call. = FALSE)
  }
  present <- sort(unique(first))
  visit <- match(first, present)
  list(names = unname(releases[as.character(present)]), row = visit[groups$group], visit = visit)
}
