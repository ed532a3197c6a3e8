# The shipped ICD-10 comorbidity maps (found by name with standard_map()).

#' Charlson and Elixhauser comorbidity maps for ICD-10 (Quan 2005)
#'
#' The ICD-10 coding algorithms of Quan et al. (2005) for the Charlson and
#' Elixhauser comorbidities: the same categories, in the same order and with
#' the same labels, as the ICD-9-CM maps [charlson_map] and [elixhauser_map],
#' so that the scores ([charlson_score()], [van_walraven_score()]) use the
#' same weights ([comorbidity_weights]) and the same scoring hierarchy (the
#' more severe category of mld/msld, diab/diabwc, canc/metacanc, and of
#' diabunc/diabc, solidtum/metacanc, hypunc/hypc counts, not both).
#'
#' Each map is a named list with one element per category, named by the
#' category's short name. An element holds the category's prefixes in short
#' form, upper case and without the point: the published `I21.x` is `I21`,
#' `I25.2` is `I252`. A code falls in a category when its short form starts
#' with one of the category's prefixes, so `I252` takes in I25.2 and, in
#' ICD-10-CM, every longer code below it, while I25.1 is not `mi`. The
#' attribute `"labels"` is a named character vector of the category labels.
#'
#' The lists were written for WHO ICD-10 and are used unchanged for ICD-10-CM.
#' A few prefixes name WHO codes that ICD-10-CM does not define (such as
#' `E14`, unspecified diabetes, `F00` for dementia in Alzheimer disease,
#' `B21`, `B22` and `B24` for HIV disease, `I64` and `J46`); they match
#' nothing in ICD-10-CM data.
#'
#' Categories overlap where the coding algorithms intend it. The Charlson
#' categories share no code: K70.4 is `msld`, while K70.0 to K70.3 and K70.9
#' are `mld`. In the Elixhauser map I11.0, I13.0 and I13.2 are `chf` and
#' `hypc`; I42.6 is `chf` and `alcohol`; I27.8 and I27.9 are `pcd` and `cpd`;
#' I12.0 and I13.1 are `hypc` and `rf`; G11.4 is `para` and `ond`; K70.0,
#' K70.3 and K70.9 are `ld` and `alcohol`; F20.4 and F31.5 are `psycho` and
#' `depre`.
#'
#' @format
#' `charlson_icd10_map`: a named list of 17 character vectors (`mi`, `chf`,
#' `pvd`, `cevd`, `dementia`, `cpd`, `rheumd`, `pud`, `mld`, `diab`, `diabwc`,
#' `hp`, `rend`, `canc`, `msld`, `metacanc`, `aids`).
#'
#' `elixhauser_icd10_map`: a named list of 31 character vectors, the
#' categories of [elixhauser_map].
#' @source Quan H, Sundararajan V, Halfon P, et al. Coding algorithms for
#'   defining comorbidities in ICD-9-CM and ICD-10 administrative data.
#'   Med Care 2005;43(11):1130-9 (the ICD-10 coding algorithms).
#' @seealso [charlson_map] for ICD-9-CM, [is_valid_code()] for the forms of
#'   ICD-10 codes.
#' @examples
#' charlson_icd10_map$mi
#' attr(charlson_icd10_map, "labels")[["mi"]]
#' identical(names(elixhauser_icd10_map), names(elixhauser_map))
"charlson_icd10_map"

#' @rdname charlson_icd10_map
"elixhauser_icd10_map"
