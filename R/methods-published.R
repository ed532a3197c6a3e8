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
# AIDS only beside HIV.
aids_needs_hiv <- function(flags) {
  if (is.list(flags)) flags$aidsoi <- flags$aidsoi & flags$hiv
  else flags[, "aidsoi"] <- flags[, "aidsoi"] & flags[, "hiv"]
  flags
}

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
      flag_rules = if (name == "charlson_cdmf2019") list(aids_needs_hiv) else list(),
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
  at <- lapply(codes$source, function(source) which(walk$source == source))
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
