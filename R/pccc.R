# The Pediatric Complex Chronic Conditions (PCCC) of Feudtner and
# colleagues, versions 2.0, 2.1, 3.0 and 3.1, as rows of the method table.
# Their lists (pccc_codes) name every code that counts, diagnoses and
# procedures, so codes match exactly (listed_code_flags()). The pass flags internal columns per
# condition, by the kind of code:
#   <c>          a code of condition c that is no technology-dependence code
#   <c>+tech     a technology-dependence code of c that is also a transplant
#                code (counted as any transplant code is, never held back)
#   <c>+gated    another technology-dependence code of c
#   any_transplant  any transplant code
# and, with subconditions, <c>.<s> (codes of subcondition s of c that are not
# held back) and <c>.<s>+gated (those that are). The method's flag rule
# turns them into the published columns: version 2 counts every code;
# version 3 counts a held-back code only when some condition is flagged by a
# code that is not one (a transplant code included).

# The names of the PCCC versions, the methods whose lists come from pccc_codes.
pccc_versions <- function() method_facts$name[method_facts$lists %in% "pccc_codes"]

# The conditions, in the order of the result's columns.
pccc_condition_names <- function() sort(unique(shipped_data("pccc_conditions")$condition))

# The rows of pccc_codes of the version `version`.
pccc_version_rows <- function(version) {
  codes <- shipped_data("pccc_codes")
  codes[codes[[version]], , drop = FALSE]
}

# The internal column of each row of `rows` (pccc_version_rows()): that of
# its condition, or with `subconditions` that of its subcondition.
pccc_internal_columns <- function(rows, subconditions) {
  base <- if (subconditions) paste(rows$condition, rows$subcondition, sep = ".") else rows$condition
  gated <- rows$tech_dep & !rows$transplant
  kind <- if (subconditions) ifelse(gated, "+gated", "")
          else ifelse(gated, "+gated", ifelse(rows$tech_dep, "+tech", ""))
  paste0(base, kind)
}

# The names of the internal columns of a version, in a fixed order: per
# condition its three kinds, then any_transplant, then with `subconditions`
# those of the subconditions. Kinds that no code of the version has are left
# out, so that the pass holds no column that is always FALSE.
pccc_columns <- function(version, subconditions = FALSE) {
  rows <- pccc_version_rows(version)
  present <- unique(pccc_internal_columns(rows, FALSE))
  columns <- c(outer(c("", "+tech", "+gated"), pccc_condition_names(),
                     function(kind, condition) paste0(condition, kind)))
  columns <- c(columns[columns %in% present], "any_transplant")
  if (!subconditions) return(columns)
  pairs <- shipped_data("pccc_conditions")
  pairs <- pairs[order(pairs$condition, pairs$subcondition), ]
  sub <- c(rbind(paste(pairs$condition, pairs$subcondition, sep = "."),
                 paste0(paste(pairs$condition, pairs$subcondition, sep = "."), "+gated")))
  c(columns, sub[sub %in% unique(pccc_internal_columns(rows, TRUE)) |
                   !grepl("+gated", sub, fixed = TRUE)])
}

# The code list of a version for the classification `icd`, of diagnoses or
# of procedures: a named list of short forms per internal column, all the
# columns of pccc_columns() present (empty where no code of this kind goes).
pccc_map <- function(version, icd, procedure, subconditions = FALSE) {
  key <- paste(version, icd, procedure, subconditions)
  if (is.null(pccc_cache[[key]]))
    pccc_cache[[key]] <- make_pccc_map(version, icd, procedure, subconditions)
  pccc_cache[[key]]
}

# Lists made once per session: making one costs more than a call's classify
# step.
pccc_cache <- new.env(parent = emptyenv())

make_pccc_map <- function(version, icd, procedure, subconditions) {
  rows <- pccc_version_rows(version)
  rows <- rows[rows$icd == icd & rows$procedure == procedure, , drop = FALSE]
  columns <- pccc_columns(version, subconditions)
  by <- function(column) factor(column, levels = columns)
  map <- split(rows$code, by(pccc_internal_columns(rows, FALSE)))
  map$any_transplant <- unique(rows$code[rows$transplant])
  if (subconditions) {
    sub <- split(rows$code, by(pccc_internal_columns(rows, TRUE)))
    map[names(map) != "any_transplant"] <- Map(c, map[names(map) != "any_transplant"],
                                               sub[names(map) != "any_transplant"])
  }
  lapply(map[columns], unique)
}

# The names of the result's columns of a version: per condition one column
# (version 2) or four (version 3), then any_tech_dep, any_transplant,
# num_cmrb, cmrb_flag, and with `subconditions` one column per condition and
# subcondition, "<condition>.<subcondition>".
pccc_steps <- function(version, subconditions = FALSE) {
  columns <- pccc_columns(version, subconditions)
  conditions <- pccc_condition_names()
  term <- function(name) if (name %in% columns) as.name(name)
  any_of <- function(terms) {
    terms <- Filter(Negate(is.null), terms)
    if (length(terms)) Reduce(function(a, b) call("|", a, b), terms)
  }
  # FALSE in every row, written as the logic of a column so that it is a
  # vector in R and a column in SQL.
  none <- function(condition) call("&", FALSE, as.name(condition))
  or_none <- function(expr, condition) if (is.null(expr)) none(condition) else expr
  v3 <- startsWith(version, "pccc_v3")
  open <- list()
  first <- list()
  if (v3) {
    # Held-back codes count only where some condition has a code that is not
    # held back.
    open$.open <- any_of(lapply(conditions, function(c) any_of(list(term(c), term(paste0(c, "+tech"))))))
    for (c in conditions) {
      gated <- term(paste0(c, "+gated"))
      first[[paste0(".tech:", c)]] <- or_none(any_of(list(
        term(paste0(c, "+tech")), if (!is.null(gated)) call("&", gated, quote(.open)))), c)
    }
  }
  out <- list()
  has <- list()
  for (c in conditions) {
    if (v3) {
      dx <- as.name(c)
      tech <- as.name(paste0(".tech:", c))
      out[[paste0(c, "_dxpr_only")]] <- call("&", dx, call("!", tech))
      out[[paste0(c, "_tech_only")]] <- call("&", tech, call("!", dx))
      out[[paste0(c, "_dxpr_and_tech")]] <- call("&", dx, tech)
      has[[c]] <- out[[paste0(c, "_dxpr_or_tech")]] <- call("|", dx, tech)
    } else {
      has[[c]] <- out[[c]] <- any_of(lapply(c("", "+tech", "+gated"), function(kind)
        term(paste0(c, kind))))
    }
  }
  out$any_tech_dep <- if (v3) any_of(lapply(conditions, function(c) as.name(paste0(".tech:", c))))
                      else or_none(any_of(lapply(conditions, function(c)
                        any_of(list(term(paste0(c, "+tech")), term(paste0(c, "+gated")))))), conditions[1L])
  out$any_transplant <- quote(any_transplant)
  out$num_cmrb <- Reduce(function(a, b) call("+", a, b),
                         lapply(has, function(expr) call("as.integer", expr)))
  out$cmrb_flag <- any_of(has)
  if (subconditions) {
    pairs <- unique(sub("+gated", "", grep(".", columns, fixed = TRUE, value = TRUE), fixed = TRUE))
    for (pair in pairs) {
      gated <- term(paste0(pair, "+gated"))
      out[[pair]] <- any_of(list(term(pair), if (!is.null(gated))
        if (v3) call("&", gated, quote(.open)) else gated))
    }
  }
  Filter(length, list(open, first, out))
}

# The row of the version `version`, with the subcondition columns or not.
pccc_method <- function(version, subconditions = FALSE) {
  lists <- function(procedure) fact_lists(version, function(icd) {
    icd <- as.integer(icd)
    function() pccc_map(version, icd, procedure, subconditions)
  }, procedure)
  row <- fact_method_row(version, lists(FALSE),
                         flag_rules = list(expression_rule(pccc_steps(version, subconditions))))
  row$procedure_maps <- lists(TRUE)
  if (!subconditions) row$subconditions <- function() pccc_method(version, TRUE)
  row$conditions <- pccc_shown_conditions
  row
}

# The conditions of a version as a summary shows them: each of the 11 from
# its column `<condition>_dxpr_or_tech` (by diagnoses or technology), with
# its label.
pccc_shown_conditions <- function() {
  conditions <- pccc_condition_names()
  table <- shipped_data("pccc_conditions")
  list(name = conditions, column = paste0(conditions, "_dxpr_or_tech"),
       label = table$condition_label[match(conditions, table$condition)])
}

#' Pediatric Complex Chronic Conditions (PCCC)
#'
#' The PCCC methods of Feudtner and colleagues, `"pccc_v2.0"`, `"pccc_v2.1"`,
#' `"pccc_v3.0"` and `"pccc_v3.1"`, as [comorbid()] takes them by name: 11
#' conditions of children (`congeni_genetic`, `cvd`, `gi`, `hemato_immu`,
#' `malignancy`, `metabolic`, `misc`, `neonatal`, `neuromusc`, `renal`,
#' `respiratory`) from ICD-9-CM and ICD-10-CM diagnoses and from ICD-9-CM
#' and ICD-10-PCS procedures (see the section Procedure codes of
#' [comorbid()]: give the procedures with `pr` or `dx`). Their lists
#' ([pccc_codes]) name every code that counts, header codes included, so a
#' code counts only as listed (after trimming, upper-casing, in either form):
#' `428.0` is `cvd`, `428` is not.
#'
#' @section Columns of version 2:
#' One column per condition, set by any code of its list; `any_tech_dep`, set
#' by a technology-dependence code (a device or a dependence on technology,
#' such as Z99.2, dialysis); `any_transplant`, set by a transplant code; then
#' `num_cmrb`, the number of conditions set (in the data frame only: the
#' matrix form is logical, its count is `rowSums()` of the condition
#' columns), and `cmrb_flag`, whether any is. `any_tech_dep` and
#' `any_transplant` are not conditions and are not counted.
#'
#' @section Columns of version 3:
#' A technology-dependence code alone sets nothing: it counts only where some
#' condition is set by a code that is no technology-dependence code. A
#' transplant code is never held back, and it opens the way for the others:
#' V43.2 (a heart replaced by other means, both a transplant and a
#' technology-dependence code) sets `cvd` alone. Each condition `c` has four
#' columns: `c_dxpr_only` (set by codes that are no technology-dependence
#' codes only), `c_tech_only` (by technology-dependence codes only),
#' `c_dxpr_and_tech` (by both kinds), and `c_dxpr_or_tech`, the union, the
#' column that says whether the visit has the condition; the first three
#' never meet. Then `any_tech_dep` (a technology-dependence code that counts),
#' `any_transplant`, `num_cmrb` (the conditions set, data frame only) and
#' `cmrb_flag`. A visit without a condition has `FALSE` in all four columns.
#'
#' @section Subconditions:
#' `subconditions = TRUE` adds one logical column per condition and
#' subcondition of [pccc_conditions], named `"<condition>.<subcondition>"`
#' (`metabolic.device_and_technology_use`), after the method's columns, so
#' that a single result holds both, its rows the same visits in the same
#' order. The data frame (the default) holds the identifier, which joins
#' back to the visits by that column; a matrix (`as_data_frame = FALSE`) keeps
#' the identifiers as row names; a database table gets the same columns. A
#' subcondition is set only where its condition is, by the codes that count
#' for the condition (in version 3, technology-dependence codes only where
#' they count). medicalcoder gives instead a list of 11 data frames, one per
#' condition, of the visits that have it: the columns here hold the same
#' flags, with `FALSE` for the other visits.
#'
#' @section Present on admission:
#' Given `poa`, a diagnosis counts only when present on admission (`Y` or `W`,
#' `1`, `TRUE`); unknown counts as not present. Procedure codes count
#' whatever `poa` says, since presence on admission is said of diagnoses.
#' `primary` does not apply: a principal diagnosis counts.
#'
#' @section Where dxcode differs from medicalcoder:
#' Every flag, count and subcondition agrees with medicalcoder 0.10.0 on
#' random visits of all four versions, with and without POA, given codes as
#' its lists write them, procedures marked as such and the classification.
#' It differs by these decisions:
#' * codes are trimmed and upper-cased (`" z94.0"` counts); medicalcoder
#'   compares texts exactly;
#' * an ICD-9-CM major without its leading zeros is read as the code it
#'   stands for (`42.0` is 042.0), as everywhere in dxcode;
#' * without `pr` or `dx`, every code is a diagnosis, and the call says so;
#'   medicalcoder tries every code in both roles (`3321` then sets both
#'   `neuromusc` and `respiratory`);
#' * without `icd`, the classification is decided from the codes as a whole
#'   (see [comorbid()]); medicalcoder tries every code in both;
#' * procedure codes count whatever `poa` says; medicalcoder applies a POA
#'   value to every row, procedures included (with `poa = FALSE` it flags
#'   nothing at all);
#' * a value of `dx` other than 1 or 0, `NA` included, stops the call where
#'   the row holds a code; medicalcoder drops the row;
#' * the count `num_cmrb` is in the data frame form only, and subconditions
#'   are columns of the result (see Subconditions).
#'
#' @source Feudtner C, Feinstein JA, Zhong W, Hall M, Dai D. Pediatric
#'   complex chronic conditions classification system version 2: updated for
#'   ICD-10 and complex medical technology dependence and transplantation.
#'   BMC Pediatrics 2014;14:199 (version 2). Feudtner C, et al., JAMA Network
#'   Open 2024 (version 3). The code lists are those of medicalcoder 0.10.0
#'   (BSD 3-clause; see `data-raw/comorbidity-methods/`).
#' @seealso [comorbid()], [pccc_codes]
#' @examples
#' visits <- data.frame(
#'   id = c(1, 1, 2, 3, 3),
#'   code = c("Z96.41", "J84.111", "Z96.41", "H49.811", "0BYC0Z0"),
#'   dx = c(1, 1, 1, 1, 0))
#' # A tech code counts beside another condition (1), not alone (2).
#' flags <- comorbid(visits, "pccc_v3.1", id = "id", code = "code", dx = "dx",
#'                   icd = 10)
#' flags[, c("id", "metabolic_tech_only", "respiratory_dxpr_only",
#'           "any_tech_dep", "any_transplant", "num_cmrb")]
#' comorbid(visits, "pccc_v2.1", id = "id", code = "code", dx = "dx",
#'          icd = 10)[, c("id", "metabolic", "respiratory", "any_tech_dep")]
#' subs <- comorbid(visits, "pccc_v3.1", id = "id", code = "code", dx = "dx",
#'                  icd = 10, subconditions = TRUE)
#' subs[, c("id", "metabolic.device_and_technology_use",
#'          "respiratory.transplantation")]
#' @name pccc_methods
NULL

#' Code lists and conditions of the PCCC methods
#'
#' `pccc_codes` lists every code of the four PCCC versions (see
#' [pccc_methods]), one row per code, condition and subcondition, with its
#' flags; a few rows repeat a code with other flags in other versions (T86.10
#' is a technology-dependence code in version 2 only), so the rows of a
#' version are those whose column of that version is `TRUE`.
#' `pccc_conditions` names the conditions and subconditions, with their
#' labels.
#'
#' @format
#' `pccc_codes`: a data frame of 8,913 rows:
#' \describe{
#'   \item{icd}{integer: 9 (ICD-9-CM diagnoses and procedures) or 10
#'     (ICD-10-CM diagnoses, ICD-10-PCS procedures).}
#'   \item{procedure}{logical: `TRUE` for a procedure code.}
#'   \item{code}{character: the code in short form (`"4280"`, `"3893"`,
#'     `"02YA0Z0"`).}
#'   \item{full_code}{character: the code in decimal form (`"428.0"`,
#'     `"38.93"`).}
#'   \item{condition, subcondition}{character: the names of
#'     `pccc_conditions`.}
#'   \item{transplant}{logical: a transplant code.}
#'   \item{tech_dep}{logical: a technology-dependence code.}
#'   \item{pccc_v2.0, pccc_v2.1, pccc_v3.0, pccc_v3.1}{logical: the row
#'     belongs to that version.}
#' }
#'
#' `pccc_conditions`: a data frame of 71 rows, `condition`, `subcondition`,
#' `condition_label` and `subcondition_label`.
#' @source medicalcoder 0.10.0 (`get_pccc_codes()`, `get_pccc_conditions()`;
#'   BSD 3-clause), built by `data-raw/pccc.R`.
#' @examples
#' subset(pccc_codes, code == "Z9641")
#' head(pccc_conditions)
"pccc_codes"

#' @rdname pccc_codes
"pccc_conditions"
