# Medicare risk scores of CMS's Hierarchical Condition Category models V24
# and V28 (Part C): the condition categories (CCs) of a beneficiary's
# ICD-10-CM codes, then CMS's age/sex edits, V28's HCC223 rule, the
# hierarchies, the segment, and the sum of the relative factors that apply.
#
# The CCs come from the one pass of comorbid(): each model and payment year
# is a method of exact code lists ("cms_hcc_v28_py2026"), one condition per
# CC ("cc226_v28"), the codes under an age/sex edit in conditions of their
# own ("edit1_v28"), which the beneficiary's age and sex resolve afterwards.
# Everything after the pass is per beneficiary: in memory in native code
# (src/hcc.cpp) on the bit masks of the pass's visits, which the call plan
# asks for, with the model's tables as plain vectors (hcc_native_tables()); in a
# database as SQL on the flag columns (hcc_sql_steps()). The demographic
# terms are computed in R in both engines, once per cell: a distinct
# combination of the demographic columns.

# The payment years whose tables ship (data-raw/hcc.R), and the models scored.
hcc_payment_years <- 2026L
hcc_scored_models <- c("V24", "V28")

# The segments, as CMS's coefficient prefixes name them.
hcc_segments <- c("CNA", "CND", "CFA", "CFD", "CPA", "CPD", "INS", "NE", "SNPNE")

# The V24/V28 blends (non-PACE Medicare Advantage) confirmed by CMS: payment
# year 2026 is 100% V28. The commonly quoted 2024 and 2025 splits are not
# confirmed, and no normalisation factor is: they are the user's to give.
hcc_confirmed_blends <- list(`2026` = c(V24 = 0, V28 = 1))

# V28 keeps HCC223 (heart assist device or artificial heart) only beside one
# of the other heart-failure CCs, before the hierarchies.
hcc_requirements <- list(V28 = list(`223` = c(221L, 222L, 224L, 225L, 226L)))

# Dual codes: full-benefit (F) and partial-benefit (P) duals, non-dual (N).
hcc_dual_codes <- c("00" = "N", "01" = "P", "02" = "F", "03" = "P", "04" = "F", "05" = "P",
                    "06" = "P", "08" = "F")

# ---- The model as data ---------------------------------------------------------

hcc_cache <- new.env(parent = emptyenv())

# The rows of the data set `name` of the model and payment year.
hcc_rows <- function(name, model, year) {
  all <- shipped_data(name)
  all[all$model == model & all$payment_year == year, , drop = FALSE]
}

# The facts of one model and payment year, read once per session: its CCs,
# the codes of each (those under an age/sex edit apart, in edit groups), the
# hierarchy, the groups and interactions, and the coefficients as a matrix
# of segments by variables (0 where a segment lacks a variable).
hcc_facts <- function(model, year) {
  key <- paste(model, year)
  if (!is.null(hcc_cache[[key]])) return(hcc_cache[[key]])
  codes <- hcc_rows("cms_hcc_codes", model, year)
  edits <- hcc_rows("cms_hcc_edits", model, year)
  coefficients <- hcc_rows("cms_hcc_coefficients", model, year)
  ccs <- sort(unique(codes$cc))
  edited <- codes$code %in% edits$code
  plain <- codes[!edited, ]
  # Codes of one edit group share their usual CCs and their edit rows.
  usual <- tapply(codes$cc[edited], codes$code[edited],
                  function(cc) paste(sort(cc), collapse = " "))
  rules <- tapply(seq_len(nrow(edits)), edits$code, function(rows)
    paste(edits$sex[rows], edits$age_min[rows], edits$age_max[rows], edits$action[rows],
          edits$cc[rows], collapse = ";"))
  edit_codes <- sort(unique(edits$code))
  signature <- paste(usual[edit_codes], rules[edit_codes], sep = "|")
  signature[is.na(usual[edit_codes])] <- NA # a code the model maps nowhere
  groups <- split(edit_codes, factor(signature, unique(signature[!is.na(signature)])))
  edit_groups <- lapply(seq_along(groups), function(k) {
    first <- edits[edits$code == groups[[k]][1L], ]
    list(name = sprintf("edit%d_%s", k, tolower(model)), codes = groups[[k]],
         usual = sort(unique(codes$cc[codes$code %in% groups[[k]]])),
         sex = first$sex, age_min = first$age_min, age_max = first$age_max,
         override = first$cc[1L])
  })
  variables <- unique(coefficients$variable)
  coef <- matrix(0, length(hcc_segments), length(variables),
                 dimnames = list(hcc_segments, variables))
  coef[cbind(match(coefficients$segment, hcc_segments), match(coefficients$variable, variables))] <-
    coefficients$value
  group_rows <- hcc_rows("cms_hcc_groups", model, year)
  hierarchy <- hcc_rows("cms_hcc_hierarchies", model, year)
  facts <- list(
    model = model, year = year, ccs = ccs,
    cc_codes = split(plain$code, factor(plain$cc, ccs)),
    edit_groups = edit_groups,
    hierarchy = hierarchy[order(hierarchy$parent, hierarchy$child), c("parent", "child")],
    requirements = hcc_requirements[[model]] %||% list(),
    groups = split(group_rows$cc, group_rows$group),
    interactions = hcc_rows("cms_hcc_interactions", model, year)[c("variable", "first", "second")],
    coef = coef, cells = hcc_cells(coefficients))
  hcc_cache[[key]] <- facts
  facts
}

# The demographic cells of a model's coefficients, read from their names:
# continuing enrollees' "F70_74" (sex, ages 70 to 74; "95_GT" is 95 and
# over) and new enrollees' "MCAID_NORIGDIS_NEF65" (Medicaid, not originally
# disabled, female, 65). A key per cell (hcc_cell_key()) and its value.
hcc_cells <- function(coefficients) {
  pattern <- "^((N?MCAID)_(N?ORIGDIS)_NE)?([FM])([0-9]+)(_([0-9]+|GT))?$"
  rows <- coefficients[grepl(pattern, coefficients$variable) &
                         coefficients$segment %in% hcc_segments, ]
  part <- function(k) sub(pattern, sprintf("\\%d", k), rows$variable)
  new <- nzchar(part(1L))
  list(key = hcc_cell_key(match(rows$segment, hcc_segments), match(part(4L), c("M", "F")),
                          as.integer(part(5L)), new & part(2L) == "MCAID",
                          new & part(3L) == "ORIGDIS"),
       value = rows$value, lower = sort(unique(as.integer(part(5L)[!new]))),
       lower_new = sort(unique(as.integer(part(5L)[new]))))
}

# An integer key of a demographic cell: the segment's number, sex (1 male,
# 2 female), the lowest age of the cell's band, and for new enrollees
# Medicaid and originally disabled.
hcc_cell_key <- function(segment, sex, lower, medicaid, origdis) {
  ((segment * 4L + sex) * 200L + lower) * 4L + medicaid * 2L + origdis
}

# The row of the method table of the CCs of `models` (one or both) in
# `year`, whose list matches codes exactly (R/methods.R).
hcc_method_name <- function(models, year) {
  if (length(models) == 2L) sprintf("cms_hcc_py%d", year)
  else sprintf("cms_hcc_%s_py%d", tolower(models), year)
}

hcc_method <- function(models, year) {
  method_row(hcc_method_name(models, year),
             sprintf("CMS-HCC %s condition categories, payment year %d",
                     paste(models, collapse = " and "), year),
             maps = list(`10` = function() hcc_pass_map(models, year)), match = "codes",
             # Every diagnosis counts, whatever its presence on admission or
             # its rank.
             poa = list(rule = "per_condition", required = character(), exempt = list()),
             drops_primary = FALSE,
             source = "CMS risk adjustment model software, as tabled in data-raw/cms-hcc/")
}

add_hcc_methods <- function() {
  for (year in hcc_payment_years)
    for (models in list("V24", "V28", hcc_scored_models)) add_method(hcc_method(models, year))
}

# The map of the pass: for each model, one condition per CC of the codes
# not under an edit, then one per edit group.
hcc_pass_map <- function(models, year) {
  key <- paste("map", paste(models, collapse = " "), year)
  if (!is.null(hcc_cache[[key]])) return(hcc_cache[[key]])
  parts <- lapply(models, function(model) {
    facts <- hcc_facts(model, year)
    c(structure(facts$cc_codes, names = hcc_cc_column(facts$ccs, model)),
      structure(lapply(facts$edit_groups, `[[`, "codes"),
                names = vapply(facts$edit_groups, `[[`, "", "name")))
  })
  map <- unlist(parts, recursive = FALSE)
  map <- structure(map, match = "codes", listed = listed_codes(map))
  hcc_cache[[key]] <- map
  map
}

hcc_cc_column <- function(cc, model) sprintf("cc%d_%s", cc, tolower(model))
hcc_column <- function(cc, model) sprintf("hcc%d_%s", cc, tolower(model))

#' Medicare risk scores: CMS-HCC V24 and V28
#'
#' `hcc_score()` computes, per beneficiary, the raw risk score of CMS's
#' Hierarchical Condition Category models V24 (the 2020 CMS-HCC model) and
#' V28 (the 2024 model) of Medicare Part C, from the beneficiary's ICD-10-CM
#' diagnoses and demographics, with the tables of payment year 2026; and,
#' given the normalisation factors, the normalised, coding-adjusted and
#' blended score.
#'
#' @section The computation:
#' 1. Each code maps to no, one or two condition categories (CCs) of the
#'    model ([cms_hcc_codes]), matched exactly after trimming, upper-casing
#'    and reading either form (`E11.9`, `E119`). Unmapped codes add nothing;
#'    a code counts once however often it appears. Every code of the table
#'    counts, whatever the date of service: the diagnoses are taken as
#'    already eligible (no filtering of claims by bill type or procedure) and
#'    valid for their fiscal year.
#' 2. The age/sex edits ([cms_hcc_edits]) change the CC of a code for some
#'    ages or sexes: invalid (no CC) or another CC (D66 of a woman is CC48 in
#'    V24, CC112 in V28).
#' 3. V28 keeps HCC223 only beside CC 221, 222, 224, 225 or 226.
#' 4. The hierarchies ([cms_hcc_hierarchies]) run as CMS's software runs
#'    them: parents in ascending order, each clearing its children only while
#'    it is still present itself. For V28 CCs 62, 63 and 202 this keeps 62
#'    and 202 (63 clears 202 only if 62 has not cleared 63 first).
#' 5. The segment: `NE` for a new enrollee (`SNPNE` in a chronic-condition
#'    SNP, `csnp`), else `INS` for a long-term institutional beneficiary,
#'    else community: `C`, then `N` (non-dual), `F` (full-benefit dual: codes
#'    02, 04, 08) or `P` (partial: 01, 03, 05, 06), then `A` (aged 65 or
#'    over) or `D` (under 65): `CNA`, `CND`, `CFA`, `CFD`, `CPA`, `CPD`.
#' 6. The terms of the segment ([cms_hcc_coefficients]): the sex and age
#'    cell; `OriginallyDisabled_Female`/`_Male` in the aged community
#'    segments (OREC 1, not disabled); in `INS` `LTIMCAID` (any dual code but
#'    00) and `ORIGDS`; each HCC; each interaction ([cms_hcc_interactions])
#'    the segment has; the count of payment HCCs `D1` to `D10P` (V24: the
#'    community segments; V28: community and `INS`). Disabled means under 65
#'    with OREC other than 0. New enrollees get one cell of Medicaid,
#'    originally disabled (65 or over with OREC 1), sex and age (a
#'    64-year-old with OREC 0 in the cell of 65), and nothing from diagnoses.
#' 7. The raw score is the sum of the factors that apply. CMS publishes them
#'    to 3 decimals, so raw scores are exact to 3 decimals and given rounded
#'    there.
#'
#' @section Normalised and blended score:
#' With `normalization`, each model's raw score is divided by its factor and
#' rounded to 3 decimals (`normalized_v24`, `normalized_v28`); the blend
#' weighs them (`blend`, rounded to 3 decimals) and the coding-pattern
#' adjustment multiplies by `1 - coding_adjustment`, rounded to 3 decimals
#' (`risk_score`), half-way values upwards (in memory and in every database
#' alike). CMS rounds at each of these steps as far as is known; it is not
#' confirmed in a CMS document. No normalisation factor ships: none was
#' confirmed in a CMS Rate Announcement, so `normalization` has no default
#' and, without it, the result holds the raw scores alone and a message says
#' so (`quiet = TRUE` silences it). The blend of payment year 2026 is 100%
#' V28 (confirmed); `coding_adjustment` is the statutory minimum of 5.9%
#' that CMS applied in 2024 to 2026 to Medicare Advantage plans (not to
#' PACE, whose blend differs too: give `blend` and `coding_adjustment`).
#'
#' @section Not covered:
#' The ESRD model (ESRD V24) and the Part D model (RxHCC V08) ship as tables
#' ([cms_hcc_codes] and the others, models `"ESRD_V24"` and `"RxHCC_V08"`)
#' but are not scored: their segment rules are not set down, and RxHCC's
#' factors appear twice with different values (probably MA-PD and PDP) that
#' nothing labels. Beneficiaries in ESRD status belong to the ESRD model:
#' `hcc_score()` scores whoever it is given with the CMS-HCC model. CMS's
#' optional edits of the Medicare Code Editor (`SEDITS`) and frailty factors
#' are not applied.
#'
#' @section In a database:
#' With `x` a lazy table (see [comorbid_database]), the distinct codes are
#' classified once as [comorbid()] does, and the edits, hierarchies,
#' interactions, counts and sums are computed in SQL; `beneficiaries` is a
#' lazy table of the same connection or a data frame, which is copied to it.
#' The demographic terms come from the distinct combinations of the
#' demographic columns, computed in R and joined back. The result is a lazy
#' table; flags are 0/1 where the engine has no boolean type.
#'
#' @param x Diagnoses: a data frame (long or wide) or lazy table, read as
#'   [comorbid()] reads it (`id`, `code`, `icd`, `short_code`, `quiet`, ...
#'   in `...`).
#' @param beneficiaries One row per beneficiary: the identifier column, named
#'   as the identifier column of `x`, and the demographic columns. Every
#'   beneficiary is scored, with or without diagnoses; an identifier of `x`
#'   that `beneficiaries` lacks stops the call.
#' @param model `"V24"`, `"V28"`, or both (the default).
#' @param payment_year The payment year of the tables: 2026.
#' @param normalization `NULL`, or the normalisation factor of each model
#'   scored, named by model: `c(V24 = , V28 = )` (see Normalised and blended
#'   score).
#' @param coding_adjustment The MA coding-pattern adjustment, a proportion.
#' @param blend The weight of each model in the blended score, named by model;
#'   `NULL` for the payment year's confirmed blend (2026: `c(V24 = 0, V28 =
#'   1)`).
#' @param hccs `TRUE` to add one logical column per HCC of each model after
#'   the hierarchies (`hcc85_v24`, `hcc226_v28`); shown for new enrollees
#'   too, although their score does not use them.
#' @param age,sex,orec,dual,institutional,new_enrollee The names of the
#'   columns of `beneficiaries`: age in whole years as of February 1 of the
#'   payment year; sex (`1`/`"M"`, `2`/`"F"`); the original reason for
#'   entitlement (0 old age, 1 disability, 2 ESRD, 3 disability and ESRD); the
#'   Medicaid dual code (`"00"` to `"06"`, `"08"`, or `0` to `8` as numbers),
#'   or a logical (Medicaid or not), which serves the `INS` and `NE` segments
#'   only: a community beneficiary needs the code of full or partial benefit;
#'   whether long-term institutional (90 days or more); whether a new enrollee
#'   (less than 12 months of Part B in the data year). Logical columns may be
#'   0/1. Any other value, `NA` among them, stops the call, naming the column
#'   and the value.
#' @param csnp `NULL` (no beneficiary is in a chronic-condition SNP), or the
#'   name of a logical column: new enrollees of a C-SNP are scored in the
#'   `SNPNE` segment.
#' @param ... Arguments of [comorbid()] for reading `x`: `id`, `code`, `icd`,
#'   `short_code`, `threads`, `quiet`.
#' @return A data frame of the kind of `beneficiaries`, one row per
#'   beneficiary in its order: the identifier, `segment`, `raw_v24` and/or
#'   `raw_v28`; with `normalization`, `normalized_v24`/`normalized_v28` and,
#'   when every model the blend weighs is normalised, `risk_score`; with
#'   `hccs`, the HCC columns. A lazy table for a lazy `x`.
#' @seealso The data sets [cms_hcc_codes]; `comorbid(x, "cms_hcc_v28_py2026")`
#'   gives the CCs of each visit before edits and hierarchies (the codes of
#'   the age/sex edits in columns `edit<k>_v28` of their own).
#' @examples
#' diagnoses <- data.frame(id = c(1, 1, 1, 2), code = c("E11.9", "I50.9", "N18.30", "D66"))
#' people <- data.frame(id = c(1, 2, 3), age = c(72, 70, 66), sex = c("F", "F", "M"),
#'                      orec = c(0, 0, 1), dual = c("00", "00", "00"),
#'                      institutional = FALSE, new_enrollee = c(FALSE, FALSE, TRUE))
#' hcc_score(diagnoses, people, id = "id", code = "code")
#' # 1.045 stands for illustration: give CMS's factor of the payment year.
#' scores <- hcc_score(diagnoses, people, model = "V28", normalization = c(V28 = 1.045),
#'                     hccs = TRUE, quiet = TRUE)
#' scores[, c("id", "segment", "raw_v28", "risk_score", "hcc38_v28", "hcc226_v28")]
#' @export
hcc_score <- function(x, beneficiaries, model = c("V24", "V28"), payment_year = 2026,
                      normalization = NULL, coding_adjustment = 0.059, blend = NULL,
                      hccs = FALSE, age = "age", sex = "sex", orec = "orec", dual = "dual",
                      institutional = "institutional", new_enrollee = "new_enrollee",
                      csnp = NULL, ...) {
  models <- check_hcc_models(model)
  year <- check_payment_year(payment_year)
  hccs <- check_flag(hccs, "hccs")
  reading <- check_reading_args(list(...))
  if (length(reading$id) > 1L)
    abort("`id` must name one column for hcc_score(), not %d: `beneficiaries` joins by it",
          length(reading$id), arg = "id")
  columns <- check_beneficiary_columns(list(age = age, sex = sex, orec = orec, dual = dual,
                                            institutional = institutional,
                                            new_enrollee = new_enrollee, csnp = csnp))
  finish <- hcc_finish_steps(models, year, normalization, coding_adjustment, blend,
                             quiet = isTRUE(reading$quiet))
  facts <- lapply(structure(models, names = models), hcc_facts, year = year)
  # comorbid()'s plan of the CCs; in memory its flags come as the pass's
  # bit masks of the visits, which the native step reads as they are.
  plan <- comorbid_plan(x, hcc_method_name(models, year), c(reading, list(hierarchy = FALSE)))
  plan$masks <- TRUE
  flags <- run_plan(x, plan)
  if (in_database(x))
    return(keeping_random_seed(hcc_score_db)(x, flags, beneficiaries, facts, columns, finish, hccs))
  if (in_database(beneficiaries))
    abort(paste("`beneficiaries` is a database table and `x` is not: give both in memory",
                "(dplyr::collect()) or both in the database"), arg = "beneficiaries")
  id <- names(flags$ids)[1L]
  visits <- flags$ids[[1L]]
  people <- read_beneficiaries(beneficiaries, id, columns, distinct = visits, cells = TRUE,
                               threads = reading$threads)
  # The beneficiary of each visit; none to look up where the beneficiaries
  # are the visits in their order.
  at <- if (!identical(visits, people$id)) match(visits, people$id)
  if (anyNA(at))
    abort_missing_beneficiaries(sum(is.na(at)), visits[which(is.na(at))[1L]])
  demographics <- hcc_demographics(people, facts, rows = people$first)
  tables <- lapply(facts, function(model) {
    c(hcc_native_tables(model, attr(flags$masks, "conditions")),
      list(demographic = demographics$score[[model$model]],
           holds = as.logical(unlist(lapply(model$edit_groups, hcc_edit_holds, age = people$age,
                                            sex = people$sex)))))
  })
  scores <- dx_call("dxcode_hccScores", flags$masks, at,
                    list(cell = people$cell, segment = demographics$segment,
                         disabled = demographics$disabled),
                    unname(tables), hccs, if (is.null(reading$threads)) 0L else reading$threads)
  out <- list(people$id, hcc_segments[demographics$segment][people$cell])
  names(out) <- c(id, "segment")
  for (k in seq_along(models)) out[[paste0("raw_", tolower(models[k]))]] <- scores[[k]]$raw
  for (step in finish) for (name in names(step)) out[[name]] <- eval(step[[name]], out, baseenv())
  if (hccs)
    for (k in seq_along(models))
      out[hcc_column(facts[[k]]$ccs, models[k])] <- scores[[k]]$hccs
  like_input(plain_frame(out), beneficiaries)
}

# ---- Arguments -----------------------------------------------------------------

check_hcc_models <- function(model) {
  if (!is.character(model) || !length(model) || anyNA(model) ||
      !all(model %in% hcc_scored_models) || anyDuplicated(model))
    abort("`model` must be \"V24\", \"V28\" or both, not %s",
          if (is.character(model)) paste(quote_value(model), collapse = ", ") else describe(model),
          arg = "model", kind = "method")
  intersect(hcc_scored_models, model)
}

check_payment_year <- function(year) {
  if (!is_whole_number(year, 0, 9999) || !year %in% hcc_payment_years)
    abort("`payment_year` must be a payment year whose tables ship (%s), not %s",
          paste(hcc_payment_years, collapse = ", "), describe_number(year),
          arg = "payment_year", kind = "method")
  as.integer(year)
}

# The arguments of `...`: comorbid()'s arguments for reading `x`; those that
# would change what the pass gives are hcc_score()'s to decide.
check_reading_args <- function(args) {
  if (length(args) && (is.null(names(args)) || !all(nzchar(names(args)))))
    abort("the arguments in `...` must be named (`id`, `code`, `icd`, ...)", arg = "...")
  fixed <- c("map", "hierarchy", "as_data_frame", "scores", "subconditions", "year", "aggregate",
             "short_map")
  bad <- intersect(names(args), fixed)
  if (length(bad))
    abort("`%s` is not an argument of hcc_score(): the model decides it", bad[1L], arg = bad[1L])
  forwarded_args(args, "hcc_score", positional = FALSE)
}

# The names of the demographic columns, each a single string (`csnp` may be
# NULL).
check_beneficiary_columns <- function(columns) {
  for (arg in names(columns))
    if (!(arg == "csnp" && is.null(columns[[arg]]))) check_string(columns[[arg]], arg)
  columns
}

# The steps after the raw scores (expressions on the columns, run by eval()
# in memory and by dplyr::mutate() in a database): normalisation, blend and
# coding adjustment, each rounded to 3 decimals.
hcc_finish_steps <- function(models, year, normalization, coding_adjustment, blend, quiet) {
  factors <- function(x, arg) {
    if (!is.numeric(x) || !length(x) || anyNA(x) || any(x <= 0) || is.null(names(x)) ||
        !all(names(x) %in% hcc_scored_models) || anyDuplicated(names(x)))
      abort("`%s` must be a positive number per model, named by model (c(V28 = 1.045)), not %s",
            arg, describe(x), arg = arg)
    x
  }
  if (!is.numeric(coding_adjustment) || length(coding_adjustment) != 1L ||
      is.na(coding_adjustment) || coding_adjustment < 0 || coding_adjustment >= 1)
    abort("`coding_adjustment` must be one proportion from 0 to below 1, not %s",
          describe_number(coding_adjustment), arg = "coding_adjustment")
  if (is.null(blend)) {
    blend <- hcc_confirmed_blends[[as.character(year)]]
    if (is.null(blend))
      abort("`blend` has no confirmed default for payment year %d: give c(V24 = , V28 = )", year,
            arg = "blend")
  } else {
    if (!is.numeric(blend) || anyNA(blend) || any(blend < 0) || is.null(names(blend)) ||
        !all(names(blend) %in% hcc_scored_models) || anyDuplicated(names(blend)) ||
        abs(sum(blend) - 1) > 1e-9)
      abort(paste("`blend` must be weights per model that sum to 1, named by model",
                  "(c(V24 = 0.33, V28 = 0.67)), not %s"), describe(blend), arg = "blend")
  }
  if (is.null(normalization)) {
    if (!quiet)
      message(sprintf(paste("hcc_score(): raw scores only. The normalised and blended `risk_score`",
                            "needs `normalization` (c(%s)): CMS's factors of payment year %d are",
                            "not confirmed here, so none is assumed"),
                      paste0(models, " = ", collapse = ", "), year))
    return(list())
  }
  normalization <- factors(normalization, "normalization")
  unscored <- setdiff(names(normalization), models)
  if (length(unscored))
    abort("`normalization` names %s, which `model` does not score", unscored[1L],
          arg = "normalization")
  # Half-way values round up, whatever the engine's ROUND() does with a
  # double just below or above one: no quotient of 3-decimal numbers, nor a
  # blend of them, comes within 1e-9 of a half-way value without being one.
  to_3 <- function(x) bquote(round(.(x) + 1e-9, 3L))
  normalized <- lapply(names(normalization), function(model)
    to_3(bquote(.(as.name(paste0("raw_", tolower(model)))) / .(normalization[[model]]))))
  names(normalized) <- paste0("normalized_", tolower(names(normalization)))
  weighed <- blend[blend > 0]
  if (!all(names(weighed) %in% names(normalization))) return(list(normalized))
  terms <- lapply(names(weighed), function(model)
    bquote(.(weighed[[model]]) * .(as.name(paste0("normalized_", tolower(model))))))
  blended <- to_3(Reduce(function(a, b) call("+", a, b), terms))
  list(normalized, list(risk_score = to_3(bquote(.(blended) * .(1 - coding_adjustment)))))
}

# ---- Beneficiaries -------------------------------------------------------------

# The beneficiaries' identifiers (`id` NULL: none) and demographic columns,
# read and checked (identifiers identical to `distinct`, ones known to be
# distinct, need no check of repeats):
# a list of id, age, sex (1 male, 2 female), orec (0 to 3), dual ("N", "F",
# "P", or "Y" for a logical TRUE), institutional, new_enrollee and csnp.
# With `cells`, the demographic columns are read once per cell, a distinct
# combination of their values (numbered in order of first appearance), and
# the list holds them per cell, with `cell`, the cell of each beneficiary,
# and `first`, the first row of each cell; `threads` number the cells.
read_beneficiaries <- function(beneficiaries, id, columns, distinct = NULL, cells = FALSE,
                               threads = NULL) {
  if (!is.list(beneficiaries))
    abort("`beneficiaries` must be a data frame of one row per beneficiary, not %s",
          describe(beneficiaries), arg = "beneficiaries")
  column <- function(name, arg) {
    if (!name %in% names(beneficiaries))
      abort_no_beneficiary_column(name, arg)
    beneficiaries[[name]]
  }
  ids <- if (!is.null(id)) column(id, "id")
  if (!identical(ids, distinct) && anyDuplicated(ids))
    abort("`beneficiaries` must have one row per beneficiary: the id %s appears twice",
          quote_value(ids[anyDuplicated(ids)]), arg = "beneficiaries", kind = "column")
  ages <- column(columns$age, "age")
  whole <- is.numeric(ages) && !is.object(ages)
  if (!whole)
    abort("`beneficiaries$%s` (`age`) must hold whole ages in years, not %s (row %d)",
          columns$age, describe(ages), 1L, arg = "age", kind = "column")
  coded <- setdiff(names(columns)[!vapply(columns, is.null, NA)], "age")
  raw <- lapply(structure(coded, names = coded), function(arg) {
    x <- column(columns[[arg]], arg)
    if (!is.factor(x) && (!is.atomic(x) || is.object(x)))
      abort("`beneficiaries$%s` (`%s`) must hold %s, not %s", columns[[arg]], arg,
            hcc_demographic_values[[arg]]$what, describe(x), arg = arg, kind = "column")
    x
  })
  first <- NULL
  cell <- NULL
  if (cells) {
    parts <- c(list(ages), unname(raw))
    threads <- native_threads(threads)
    numbered <- dx_call("dxcode_hccCells", parts, threads)
    if (is.null(numbered)) {
      # Columns of many values: numbered as composite ids are (a factor
      # holding a code outside its levels: each row apart).
      cell <- dx_call("dxcode_compositeIds", parts, threads) %||% seq_along(ages)
      last_first <- rev(seq_along(cell))
      first <- integer(if (length(cell)) max(cell) else 0L)
      first[cell[last_first]] <- last_first
    } else {
      cell <- numbered$cell
      first <- numbered$first
    }
    ages <- ages[first]
  }
  row_of <- function(k) if (is.null(first)) k else first[k]
  bad <- if (is.integer(ages)) which(is.na(ages) | ages < 0L | ages > 200L)
         else which(is.na(ages) | ages < 0 | ages > 200 | ages != trunc(ages))
  if (length(bad))
    abort("`beneficiaries$%s` (`age`) must hold whole ages in years, not %s (row %d)",
          columns$age, quote_value(ages[bad[1L]]), row_of(bad[1L]), arg = "age", kind = "column")
  read <- function(arg) {
    if (is.null(columns[[arg]])) return(logical(length(ages)))
    x <- raw[[arg]]
    if (!is.null(first)) x <- x[first]
    if (is.factor(x)) x <- as.character(x)
    coded_values(x, hcc_demographic_values[[arg]]$values, columns[[arg]], arg,
                 hcc_demographic_values[[arg]]$what, row_of)
  }
  out <- list(id = ids, age = as.integer(ages), sex = read("sex"), orec = read("orec"),
              dual = read("dual"), institutional = read("institutional"),
              new_enrollee = read("new_enrollee"), csnp = read("csnp"))
  if (cells) c(out, list(cell = cell, first = first)) else out
}

# The values each coded demographic column may hold, named by their text
# (coded_values()), and how the messages describe them.
hcc_demographic_values <- local({
  logical_values <- list(values = c("TRUE" = TRUE, "FALSE" = FALSE, "1" = TRUE, "0" = FALSE),
                         what = "TRUE/FALSE or 1/0")
  list(sex = list(values = c("1" = 1L, "2" = 2L, "M" = 1L, "F" = 2L), what = "1/M or 2/F"),
       orec = list(values = c("0" = 0L, "1" = 1L, "2" = 2L, "3" = 3L), what = "0, 1, 2 or 3"),
       dual = list(values = c(hcc_dual_codes, "TRUE" = "Y", "FALSE" = "N"),
                   what = "a dual code (00 to 06, 08) or TRUE/FALSE"),
       institutional = logical_values, new_enrollee = logical_values, csnp = logical_values)
})

# The values of a column read through `values` (named by the text of each
# value, trimmed and upper-cased; one-digit numbers also as two digits), each
# distinct value read once; any other value stops, naming the column and the
# row (`row_of(k)`: the row of `beneficiaries` of element k).
coded_values <- function(x, values, name, arg, what, row_of = identity) {
  distinct <- unique(x)
  text <- toupper(trimws(as.character(distinct)))
  read <- values[text]
  padded <- is.na(read) & grepl("^[0-9]$", text)
  read[padded] <- values[paste0("0", text[padded])]
  bad <- which(is.na(read))
  if (length(bad))
    abort("`beneficiaries$%s` (`%s`) must hold %s, not %s (row %d)", name, arg, what,
          quote_value(distinct[bad[1L]]), row_of(match(distinct[bad[1L]], x)), arg = arg,
          kind = "column")
  unname(read)[match(x, distinct)]
}

# The segment of each beneficiary (its number in hcc_segments), whether
# disabled, and each model's demographic score: the cell, and the
# originally-disabled, Medicaid-institutional and ORIGDS terms. `rows`: the
# row of `beneficiaries` of each person, for the messages.
hcc_demographics <- function(people, facts, rows = seq_along(people$age)) {
  age <- people$age
  new <- people$new_enrollee
  community <- !new & !people$institutional
  dual <- match(people$dual, c("N", "F", "P"))
  unknown <- which(community & is.na(dual))
  if (length(unknown))
    abort(paste("`dual` is TRUE for a community beneficiary (row %d): the community segments",
                "need the dual code, full (02, 04, 08) or partial (01, 03, 05, 06) benefit"),
          min(rows[unknown]), arg = "dual", kind = "column")
  # CNA, CND, CFA, CFD, CPA, CPD are the numbers 1 to 6 of hcc_segments.
  segment <- 2L * dual - 1L + (age < 65L)
  segment[!community] <- 7L
  segment[new] <- 8L + people$csnp[new]
  disabled <- age < 65L & people$orec != 0L
  orig_disabled <- people$orec == 1L & !disabled
  medicaid <- people$dual != "N"
  # A new enrollee of 64 with OREC 0 is in the cell of 65.
  band_age <- age
  band_age[new & age == 64L & people$orec == 0L] <- 65L
  score <- lapply(facts, function(model) {
    cells <- model$cells
    lower <- cells$lower[findInterval(band_age, cells$lower)]
    lower[new] <- cells$lower_new[findInterval(band_age[new], cells$lower_new)]
    key <- hcc_cell_key(segment, people$sex, lower, new & medicaid,
                        new & age >= 65L & people$orec == 1L)
    value <- cells$value[match(key, cells$key)]
    if (anyNA(value))
      stop(sprintf("internal: no demographic cell of %s for row %d", model$model,
                   which(is.na(value))[1L]))
    term <- function(variable, holds) {
      if (!variable %in% colnames(model$coef)) return(0)
      as.vector(model$coef[, variable])[segment] * holds
    }
    value + term("OriginallyDisabled_Female", orig_disabled & people$sex == 2L) +
      term("OriginallyDisabled_Male", orig_disabled & people$sex == 1L) +
      term("LTIMCAID", medicaid) + term("ORIGDS", orig_disabled)
  })
  list(segment = segment, disabled = disabled, score = score)
}

# Whether the age/sex edit `group` holds for beneficiaries of ages `age` and
# sexes `sex`: any of its rows does.
hcc_edit_holds <- function(group, age, sex) {
  holds <- logical(length(age))
  for (k in seq_along(group$sex))
    holds <- holds | ((is.na(group$sex[k]) | sex == group$sex[k]) &
                        (is.na(group$age_min[k]) | age >= group$age_min[k]) &
                        (is.na(group$age_max[k]) | age <= group$age_max[k]))
  holds
}

# ---- In memory -----------------------------------------------------------------

# The tables of the native step (src/hcc.cpp) of the model `facts`, for the
# pass conditions `conditions` (those of the pass's masks), numbered from 0:
# each condition's bit (a CC in the order of facts$ccs, then the edit
# groups; -1 for another model's), the CCs of the edit groups, the
# requirements, the hierarchy pairs, the groups and the interactions as
# (from, to) pairs, and the factors as segments-by-variables matrices (0
# where a segment lacks one). Made once per model, year and conditions.
hcc_native_tables <- function(facts, conditions) {
  key <- paste(c("native", facts$model, facts$year, conditions), collapse = " ")
  if (!is.null(hcc_cache[[key]])) return(hcc_cache[[key]])
  ccs <- facts$ccs
  cc <- function(x) match(x, ccs) - 1L
  edits <- facts$edit_groups
  bit <- match(conditions, c(hcc_cc_column(ccs, facts$model), vapply(edits, `[[`, "", "name"))) - 1L
  usual <- lapply(edits, function(group) cc(group$usual))
  requirements <- facts$requirements
  needed <- lapply(requirements, cc)
  hierarchy <- facts$hierarchy[facts$hierarchy$parent %in% ccs & facts$hierarchy$child %in% ccs, ]
  groups <- lapply(facts$groups, cc)
  coef <- facts$coef
  interactions <- facts$interactions[facts$interactions$variable %in% colnames(coef), ]
  part <- function(x) ifelse(x == "DISABLED", -1L, match(x, names(groups)) - 1L)
  factors <- function(variables) {
    out <- coef[, match(variables, colnames(coef)), drop = FALSE]
    out[is.na(out)] <- 0
    unname(out)
  }
  tables <- list(
    ccs = length(ccs), edits = length(edits), condition_bit = ifelse(is.na(bit), -1L, bit),
    edit_override = vapply(edits, function(group) if (is.na(group$override)) -1L
                                                  else cc(group$override), 0L),
    usual_edit = rep(seq_along(edits) - 1L, lengths(usual)),
    usual_cc = as.integer(unlist(usual)),
    required_cc = cc(as.integer(names(requirements))),
    needed_requirement = rep(seq_along(needed) - 1L, lengths(needed)),
    needed_cc = as.integer(unlist(needed)),
    hierarchy_parent = cc(hierarchy$parent), hierarchy_child = cc(hierarchy$child),
    groups = length(groups), group = rep(seq_along(groups) - 1L, lengths(groups)),
    group_cc = as.integer(unlist(groups)),
    interaction_first = part(interactions$first), interaction_second = part(interactions$second),
    hcc_coef = factors(paste0("HCC", ccs)), interaction_coef = factors(interactions$variable),
    count_coef = factors(c(paste0("D", 1:9), "D10P")))
  if (anyNA(unlist(tables[vapply(tables, is.integer, NA)])))
    stop(sprintf("internal: the %s tables name a CC or group they lack", facts$model))
  hcc_cache[[key]] <- tables
  tables
}

# ---- In a database -------------------------------------------------------------

# hcc_score() of a lazy table `x` whose CC flags are the lazy table `flags`:
# the demographic terms of each distinct combination of the demographic
# columns are computed in R and joined back; the rest is SQL.
hcc_score_db <- function(x, flags, beneficiaries, facts, columns, finish, hccs) {
  con <- dbplyr::remote_con(flags)
  id <- colnames(flags)[1L]
  demographic <- unlist(columns, use.names = FALSE)
  if (!in_database(beneficiaries)) {
    read_beneficiaries(beneficiaries, id, columns)
    local <- as.data.frame(beneficiaries)[c(id, demographic)]
    beneficiaries <- db_upload_flags(con, local)$table
  } else {
    for (arg in c("id", names(columns)[!vapply(columns, is.null, NA)])) {
      name <- if (arg == "id") id else columns[[arg]]
      if (!name %in% colnames(beneficiaries)) abort_no_beneficiary_column(name, arg)
    }
    rows <- dplyr::pull(dplyr::count(beneficiaries))
    ids <- dplyr::pull(dplyr::count(dplyr::distinct(
      dplyr::select(beneficiaries, dplyr::all_of(id)))))
    if (rows != ids)
      abort("`beneficiaries` must have one row per beneficiary: %s rows repeat an id",
            format_count(rows - ids), arg = "beneficiaries", kind = "column")
  }
  people <- dplyr::select(beneficiaries, dplyr::all_of(c(id, demographic)))
  missing <- dplyr::collect(dplyr::summarise(
    dplyr::anti_join(dplyr::distinct(dplyr::select(x, dplyr::all_of(id))), people, by = id),
    n = dplyr::n(), example = min(.data[[id]], na.rm = TRUE)))
  if (missing$n > 0)
    abort_missing_beneficiaries(missing$n, missing$example)
  combos <- as.data.frame(dplyr::collect(dplyr::distinct(dplyr::select(
    people, dplyr::all_of(demographic)))))
  read <- read_beneficiaries(combos, NULL, columns)
  demographics <- hcc_demographics(read, facts)
  terms <- combos
  terms$.segment <- hcc_segments[demographics$segment]
  terms$.disabled <- demographics$disabled
  for (model in names(facts)) {
    terms[[paste0(".demo_", tolower(model))]] <- demographics$score[[model]]
    for (group in facts[[model]]$edit_groups)
      terms[[paste0(".holds_", group$name)]] <- hcc_edit_holds(group, read$age, read$sex)
  }
  terms <- db_upload_flags(con, terms)$table
  scored <- dplyr::left_join(dplyr::inner_join(people, terms, by = demographic), flags, by = id)
  for (step in hcc_sql_steps(facts)) scored <- dplyr::mutate(scored, !!!step)
  for (step in finish) scored <- dplyr::mutate(scored, !!!step)
  raw <- paste0("raw_", tolower(names(facts)))
  kept <- c(id, "segment", raw, unlist(lapply(finish, names), use.names = FALSE),
            if (hccs) unlist(lapply(facts, function(model) hcc_column(model$ccs, model$model)),
                             use.names = FALSE))
  scored <- dplyr::rename(scored, segment = ".segment")
  dplyr::select(scored, dplyr::all_of(kept))
}

# The SQL of the in-memory step (hccScores() of src/hcc.cpp), as steps of
# expressions on the joined columns (each step one dplyr::mutate(), reading
# the columns of the steps before it): the flags of the pass (NULL for beneficiaries
# without diagnoses) made false, the edits resolved by the `.holds_` columns,
# the requirements, the hierarchy, and the sum of the segment's factors.
hcc_sql_steps <- function(facts) {
  steps <- list()
  for (model in facts) steps <- c(steps, hcc_model_sql_steps(model))
  steps
}

hcc_model_sql_steps <- function(facts) {
  model <- facts$model
  name <- function(prefix, cc) as.name(sprintf("%s%s_%s", prefix, cc, tolower(model)))
  any_of <- function(terms) if (length(terms)) Reduce(function(a, b) call("|", a, b), terms)
  cc <- function(x) name("cc", x)
  pass <- c(hcc_cc_column(facts$ccs, model), vapply(facts$edit_groups, `[[`, "", "name"))
  false <- lapply(pass, function(column) bquote(dplyr::coalesce(.(as.name(column)), FALSE)))
  names(false) <- pass
  # Each CC: its own flag, or an edit group's codes whose edit does not
  # hold (their usual CCs) or holds (the CC it gives).
  edited <- list()
  for (group in facts$edit_groups) {
    flag <- as.name(group$name)
    holds <- as.name(paste0(".holds_", group$name))
    for (x in group$usual)
      edited[[as.character(x)]] <- c(edited[[as.character(x)]], bquote(.(flag) & !.(holds)))
    if (!is.na(group$override))
      edited[[as.character(group$override)]] <- c(edited[[as.character(group$override)]],
                                                  bquote(.(flag) & .(holds)))
  }
  edits <- lapply(names(edited), function(x) any_of(c(list(cc(x)), edited[[x]])))
  names(edits) <- hcc_cc_column(as.integer(names(edited)), model)
  needs <- lapply(names(facts$requirements), function(x)
    bquote(.(cc(x)) & (.(any_of(lapply(facts$requirements[[x]], cc))))))
  names(needs) <- hcc_cc_column(as.integer(names(facts$requirements)), model)
  # A parent clears its children at its turn if still present then: alive
  # when present and no parent of its own, earlier in the order, was alive.
  hierarchy <- facts$hierarchy
  parents <- sort(unique(hierarchy$parent))
  level <- integer()
  alive <- list()
  for (p in parents) {
    earlier <- hierarchy$parent[hierarchy$child == p & hierarchy$parent < p]
    level[as.character(p)] <- 1L + max(0L, level[as.character(earlier)])
    alive[[as.character(p)]] <- if (length(earlier))
      bquote(.(cc(p)) & !(.(any_of(lapply(earlier, function(q) name(".alive", q))))))
      else cc(p)
  }
  alive_steps <- lapply(sort(unique(level)), function(k) {
    at <- names(level)[level == k]
    structure(alive[at], names = sprintf(".alive%s_%s", at, tolower(model)))
  })
  final <- lapply(facts$ccs, function(x) {
    by <- hierarchy$parent[hierarchy$child == x]
    if (!length(by)) return(cc(x))
    bquote(.(cc(x)) & !(.(any_of(lapply(by, function(p) name(".alive", p))))))
  })
  names(final) <- hcc_column(facts$ccs, model)
  hcc <- function(x) name("hcc", x)
  groups <- lapply(facts$groups, function(ccs) any_of(lapply(ccs, hcc)))
  names(groups) <- sprintf(".group_%s_%s", names(facts$groups), tolower(model))
  count <- as.name(sprintf(".n_%s", tolower(model)))
  counted <- list(balanced_sum(lapply(facts$ccs, function(x)
    bquote(dplyr::if_else(.(hcc(x)), 1L, 0L)))))
  names(counted) <- as.character(count)
  part <- function(x) if (x == "DISABLED") quote(.disabled)
                      else as.name(sprintf(".group_%s_%s", x, tolower(model)))
  # The factor of a variable in each segment that has it, as a CASE.
  by_segment <- function(values, condition = function(segment) NULL) {
    values <- values[values != 0]
    if (!length(values)) return(NULL)
    arms <- lapply(names(values), function(segment) {
      test <- bquote(.segment == .(segment))
      extra <- condition(segment)
      if (!is.null(extra)) test <- bquote(.(test) & .(extra))
      bquote(.(test) ~ .(values[[segment]]))
    })
    as.call(c(quote(dplyr::case_when), arms, list(quote(TRUE ~ 0))))
  }
  coef <- facts$coef
  factor_of <- function(variable, holds) {
    if (!variable %in% colnames(coef)) return(NULL)
    case <- by_segment(coef[, variable])
    if (!is.null(case)) bquote(dplyr::if_else(.(holds), .(case), 0))
  }
  terms <- c(lapply(facts$ccs, function(x) factor_of(paste0("HCC", x), hcc(x))),
             lapply(seq_len(nrow(facts$interactions)), function(k)
               factor_of(facts$interactions$variable[k],
                         bquote(.(part(facts$interactions$first[k])) &
                                  .(part(facts$interactions$second[k]))))))
  counts <- c(paste0("D", 1:9), "D10P")
  for (k in seq_along(counts)) {
    if (!counts[k] %in% colnames(coef)) next
    test <- if (k == 10L) bquote(.(count) >= 10L) else bquote(.(count) == .(k))
    terms <- c(terms, list(by_segment(coef[, counts[k]], function(segment) test)))
  }
  terms <- Filter(Negate(is.null), terms)
  raw <- list(bquote(round(.(as.name(paste0(".demo_", tolower(model)))) +
                             .(balanced_sum(terms)), 3L)))
  names(raw) <- paste0("raw_", tolower(model))
  c(list(false, edits, needs), alive_steps, list(final, c(groups, counted), raw))
}

# The errors of beneficiaries read in memory and in a database alike: `count`
# ids of `x` without a row (`example` among them), or the column `name` that
# the argument `arg` names missing.
abort_missing_beneficiaries <- function(count, example)
  abort("`beneficiaries` has no row of %s id%s of `x` (%s among them); every id of `x` needs one",
        format_count(count), if (count > 1) "s" else "", quote_value(example),
        arg = "beneficiaries", kind = "column")

abort_no_beneficiary_column <- function(name, arg)
  abort("`beneficiaries` has no column '%s' (`%s`)", name, arg, arg = arg, kind = "column")
