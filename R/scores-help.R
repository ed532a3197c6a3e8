# Written by data-raw/methods-help.R from the table of methods
# (data-raw/comorbidity-methods/methods.tsv): edit that and run it again
# rather than edit this file.

#' @name comorbidity_score
#' @rdname comorbidity_score
#' @section Default scores:
#' Every method gives by default (`scores = TRUE` in [comorbid()], and the
#' flags over time) its default scores, whose names are the same on every
#' method of a family: `cci` for Charlson, `van_walraven` or AHRQ's
#' `mortality` and `readmission` for Elixhauser. Its other scores are given
#' when `scores` names them. `"elixhauser_ahrq"` weighs each visit by the
#' release of its fiscal year; the PCCC methods have no score.
#'
#' | method | default scores | weights | other scores by name |
#' |---|---|---|---|
#' | `charlson` | `cci` | Charlson 1987 (`charlson1987`) | `charlson1987`, `quan2011` |
#' | `charlson_beyrer2021` | `cci` | the method's own (see [comorbidity_methods]) |  |
#' | `charlson_cdmf2019` | `cci` | the method's own (see [comorbidity_methods]) |  |
#' | `charlson_deyo1992` | `cci` | the method's own (see [comorbidity_methods]) |  |
#' | `charlson_ludvigsson2021` | `cci` | the method's own (see [comorbidity_methods]) |  |
#' | `charlson_mimicivcode` | `cci` | the method's own (see [comorbidity_methods]) |  |
#' | `charlson_quan2005` | `cci` | the method's own (see [comorbidity_methods]) |  |
#' | `charlson_quan2011` | `cci` | the method's own (see [comorbidity_methods]) |  |
#' | `charlson_sundararajan2004` | `cci` | the method's own (see [comorbidity_methods]) |  |
#' | `elixhauser` | `van_walraven` | van Walraven 2009 (`vanwalraven2009`) |  |
#' | `elixhauser_ahrq_icd10` | `mortality`, `readmission` | the method's own (see [comorbidity_methods]) |  |
#' | `elixhauser_ahrq_web` | `mortality`, `readmission` | the method's own (see [comorbidity_methods]) |  |
#' | `elixhauser_ahrq2022` | `mortality`, `readmission` | the method's own (see [comorbidity_methods]) |  |
#' | `elixhauser_ahrq2023` | `mortality`, `readmission` | the method's own (see [comorbidity_methods]) |  |
#' | `elixhauser_ahrq2024` | `mortality`, `readmission` | the method's own (see [comorbidity_methods]) |  |
#' | `elixhauser_ahrq2025` | `mortality`, `readmission` | the method's own (see [comorbidity_methods]) |  |
#' | `elixhauser_ahrq2026` | `mortality`, `readmission` | the method's own (see [comorbidity_methods]) |  |
#' | `elixhauser_elixhauser1998` | `van_walraven` | van Walraven 2009 (`vanwalraven2009`) | `mortality`, `readmission` |
#' | `elixhauser_quan2005` | `van_walraven` | van Walraven 2009 (`vanwalraven2009`) | `mortality`, `readmission` |
#' | `hfrs` | `hfrs` | the method's own (see [comorbidity_methods]) |  |
NULL
