# Written by data-raw/methods-help.R from the table of methods
# (data-raw/comorbidity-methods/methods.tsv) and data-raw/methods-help.txt:
# edit those and run it again rather than edit this file.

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
#' Every method by name: its classifications of diagnoses and of procedures
#' (the codes read from `pr` or `dx`, see the section Procedure codes of
#' [comorbid()]), how its lists match codes (roots standing for their
#' children, or exact codes), and its scores ([comorbidity_score()]). The
#' PCCC methods are described in [pccc_methods], the frailty score in
#' [hfrs_score()].
#'
#' | method | title | diagnoses | procedures | lists match | scores |
#' |---|---|---|---|---|---|
#' | `charlson` | Charlson | ICD-9-CM, ICD-10 |  | roots | `cci`, `charlson1987`, `quan2011` |
#' | `charlson_beyrer2021` | Charlson (Beyrer 2021) | ICD-10 | ICD-10-PCS | exact codes | `cci` |
#' | `charlson_cdmf2019` | Charlson (Glasheen 2019) | ICD-9-CM, ICD-10 |  | exact codes | `cci` |
#' | `charlson_deyo1992` | Charlson (Deyo 1992) | ICD-9-CM | ICD-9-CM procedures | exact codes | `cci` |
#' | `charlson_ludvigsson2021` | Charlson (Ludvigsson 2021, ICD-10-SE) | ICD-10 |  | exact codes | `cci` |
#' | `charlson_mimicivcode` | Charlson (MIMIC-IV code repository) | ICD-9-CM, ICD-10 |  | exact codes | `cci` |
#' | `charlson_quan2005` | Charlson (Quan 2005) | ICD-9-CM, ICD-10 |  | exact codes | `cci` |
#' | `charlson_quan2011` | Charlson (Quan 2011 weights) | ICD-9-CM, ICD-10 |  | exact codes | `cci` |
#' | `charlson_sundararajan2004` | Charlson (Sundararajan 2004, ICD-10-AM) | ICD-10 |  | exact codes | `cci` |
#' | `elixhauser` | Elixhauser | ICD-9-CM, ICD-10 |  | roots | `van_walraven` |
#' | `elixhauser_ahrq` | Elixhauser (AHRQ refined, the release of each visit's fiscal year) | ICD-10 |  | exact codes | `mortality`, `readmission` |
#' | `elixhauser_ahrq_icd10` | Elixhauser (AHRQ refined, FY2022 to FY2026) | ICD-10 |  | exact codes | `mortality`, `readmission` |
#' | `elixhauser_ahrq_web` | Elixhauser (AHRQ, ICD-9-CM) | ICD-9-CM |  | exact codes | `mortality`, `readmission` |
#' | `elixhauser_ahrq2022` | Elixhauser (AHRQ refined, FY2022) | ICD-10 |  | exact codes | `mortality`, `readmission` |
#' | `elixhauser_ahrq2023` | Elixhauser (AHRQ refined, FY2023) | ICD-10 |  | exact codes | `mortality`, `readmission` |
#' | `elixhauser_ahrq2024` | Elixhauser (AHRQ refined, FY2024) | ICD-10 |  | exact codes | `mortality`, `readmission` |
#' | `elixhauser_ahrq2025` | Elixhauser (AHRQ refined, FY2025) | ICD-10 |  | exact codes | `mortality`, `readmission` |
#' | `elixhauser_ahrq2026` | Elixhauser (AHRQ refined, FY2026) | ICD-10 |  | exact codes | `mortality`, `readmission` |
#' | `elixhauser_elixhauser1998` | Elixhauser (1998) | ICD-9-CM |  | exact codes | `van_walraven`, `mortality`, `readmission` |
#' | `elixhauser_quan2005` | Elixhauser (Quan 2005) | ICD-9-CM, ICD-10 |  | exact codes | `van_walraven`, `mortality`, `readmission` |
#' | `hfrs` | Hospital Frailty Risk Score | ICD-10 |  | roots | `hfrs` |
#' | `pccc_v2.0` | PCCC v2.0 | ICD-9-CM, ICD-10 | ICD-9-CM procedures, ICD-10-PCS | exact codes | none |
#' | `pccc_v2.1` | PCCC v2.1 | ICD-9-CM, ICD-10 | ICD-9-CM procedures, ICD-10-PCS | exact codes | none |
#' | `pccc_v3.0` | PCCC v3.0 | ICD-9-CM, ICD-10 | ICD-9-CM procedures, ICD-10-PCS | exact codes | none |
#' | `pccc_v3.1` | PCCC v3.1 | ICD-9-CM, ICD-10 | ICD-9-CM procedures, ICD-10-PCS | exact codes | none |
#'
#' @section Methods:
#' Each published method's source, classifications (with the number of listed
#' diagnosis codes), procedure codes, conditions, weights, hierarchy (pairs
#' "milder under more severe") and rule of present-on-admission indicators.
#'
#' \describe{
#' \item{`charlson_deyo1992`}{Charlson (Deyo 1992). Deyo RA, Cherkin DC, Ciol
#'   MA. Adapting a clinical comorbidity index for use with ICD-9-CM
#'   administrative databases. J Clin Epidemiol 1992;45(6):613-9.
#'   Classifications: ICD-9-CM (1,239 codes). Procedure codes: ICD-9-CM
#'   procedures (1 code), read from `pr` or `dx` (see the section Procedure
#'   codes of [comorbid()]). Conditions (17): `mi`, `chf`, `pvd`, `cevd`,
#'   `dementia`, `cpd`, `rheumd`, `pud`, `mld`, `diab`, `diabwc`, `hp`,
#'   `rend`, `canc`, `msld`, `metacanc`, `aids`. Weights: cci: aids 6, canc 2,
#'   cevd 1, chf 1, cpd 1, dementia 1, diab 1, diabwc 2, hp 2, metacanc 6, mi
#'   1, mld 1, msld 3, pud 1, pvd 1, rend 2, rheumd 1. Hierarchy: diab under
#'   diabwc, mld under msld, canc under metacanc (cleared by the scores, and
#'   by `hierarchy = TRUE`). With present-on-admission indicators, every
#'   condition counts only codes present on admission.}
#' \item{`charlson_quan2005`}{Charlson (Quan 2005). Quan H, Sundararajan V,
#'   Halfon P, et al. Coding algorithms for defining comorbidities in ICD-9-CM
#'   and ICD-10 administrative data. Med Care 2005;43(11):1130-9.
#'   Classifications: ICD-9-CM (1,372 codes), ICD-10 (4,211 codes). Conditions
#'   (17): `mi`, `chf`, `pvd`, `cevd`, `dementia`, `cpd`, `rheumd`, `pud`,
#'   `mld`, `diab`, `diabwc`, `hp`, `rend`, `canc`, `msld`, `metacanc`,
#'   `aids`. Weights: cci: aids 6, canc 2, cevd 1, chf 1, cpd 1, dementia 1,
#'   diab 1, diabwc 2, hp 2, metacanc 6, mi 1, mld 1, msld 3, pud 1, pvd 1,
#'   rend 2, rheumd 1. Hierarchy: diab under diabwc, mld under msld, canc
#'   under metacanc (cleared by the scores, and by `hierarchy = TRUE`). With
#'   present-on-admission indicators, every condition counts only codes
#'   present on admission.}
#' \item{`charlson_quan2011`}{Charlson (Quan 2011 weights). The lists of Quan
#'   2005 with the weights of Quan H, Li B, Couris CM, et al. Updating and
#'   validating the Charlson comorbidity index and score for risk adjustment
#'   in hospital discharge abstracts using data from 6 countries. Am J
#'   Epidemiol 2011;173(6):676-82. Classifications: ICD-9-CM (1,372 codes),
#'   ICD-10 (4,211 codes). Conditions (17): `mi`, `chf`, `pvd`, `cevd`,
#'   `dementia`, `cpd`, `rheumd`, `pud`, `mld`, `diab`, `diabwc`, `hp`,
#'   `rend`, `canc`, `msld`, `metacanc`, `aids`. Weights: cci: aids 4, canc 2,
#'   cevd 0, chf 2, cpd 1, dementia 2, diab 0, diabwc 1, hp 2, metacanc 6, mi
#'   0, mld 2, msld 4, pud 0, pvd 0, rend 1, rheumd 1. Hierarchy: diab under
#'   diabwc, mld under msld, canc under metacanc (cleared by the scores, and
#'   by `hierarchy = TRUE`). With present-on-admission indicators, every
#'   condition counts only codes present on admission.}
#' \item{`charlson_cdmf2019`}{Charlson (Glasheen 2019). Glasheen WP, Cordier
#'   T, Gumpina R, Haugh G, Davis J, Renda A. Charlson Comorbidity Index:
#'   ICD-9 update and ICD-10 translation. Am Health Drug Benefits
#'   2019;12(4):188-97. Classifications: ICD-9-CM (2,044 codes), ICD-10 (4,183
#'   codes). Conditions (19): `mi`, `chf`, `pvd`, `cevd`, `dementia`, `cpd`,
#'   `rheumd`, `pud`, `mld`, `diab`, `diabwc`, `hp`, `canc`, `msld`,
#'   `metacanc`, `hiv`, `aidsoi`, `rendmod`, `rendsev`. Weights: cci: aidsoi
#'   6, canc 2, cevd 1, chf 1, cpd 1, dementia 1, diab 1, diabwc 2, hiv 3, hp
#'   2, metacanc 6, mi 1, mld 1, msld 3, pud 1, pvd 1, rendmod 1, rendsev 3,
#'   rheumd 1. Hierarchy: diab under diabwc, mld under msld, canc under
#'   metacanc, hiv under aidsoi, rendmod under rendsev (cleared by the scores,
#'   and by `hierarchy = TRUE`). With present-on-admission indicators, every
#'   condition counts only codes present on admission.}
#' \item{`charlson_sundararajan2004`}{Charlson (Sundararajan 2004, ICD-10-AM).
#'   Sundararajan V, Henderson T, Perry C, Muggivan A, Quan H, Ghali WA. New
#'   ICD-10 version of the Charlson comorbidity index predicted in-hospital
#'   mortality. J Clin Epidemiol 2004;57(12):1288-94 (ICD-10-AM).
#'   Classifications: ICD-10 (3,238 codes). Conditions (17): `mi`, `chf`,
#'   `pvd`, `cevd`, `dementia`, `cpd`, `rheumd`, `pud`, `mld`, `diab`,
#'   `diabwc`, `hp`, `rend`, `canc`, `msld`, `metacanc`, `aids`. Weights: cci:
#'   aids 6, canc 2, cevd 1, chf 1, cpd 1, dementia 1, diab 1, diabwc 2, hp 2,
#'   metacanc 3, mi 1, mld 1, msld 3, pud 1, pvd 1, rend 2, rheumd 1.
#'   Hierarchy: diab under diabwc, mld under msld, canc under metacanc
#'   (cleared by the scores, and by `hierarchy = TRUE`). With
#'   present-on-admission indicators, every condition counts only codes
#'   present on admission.}
#' \item{`charlson_ludvigsson2021`}{Charlson (Ludvigsson 2021, ICD-10-SE).
#'   Ludvigsson JF, Appelros P, Askling J, et al. Adaptation of the Charlson
#'   Comorbidity Index for register-based research in Sweden. Clin Epidemiol
#'   2021;13:21-41 (ICD-10-SE). Classifications: ICD-10 (4,704 codes).
#'   Conditions (18): `mi`, `chf`, `pvd`, `cevd`, `dementia`, `cpd`, `rheumd`,
#'   `pud`, `mld`, `diab`, `diabwc`, `hp`, `rend`, `canc`, `msld`, `metacanc`,
#'   `aids`, `ocpd`. Weights: cci: aids 6, canc 2, cevd 1, chf 1, cpd 1,
#'   dementia 1, diab 1, diabwc 2, hp 2, metacanc 6, mi 1, mld 1, msld 3, ocpd
#'   1, pud 1, pvd 1, rend 2, rheumd 1. Hierarchy: diab under diabwc, mld
#'   under msld, canc under metacanc (cleared by the scores, and by `hierarchy
#'   = TRUE`). With present-on-admission indicators, every condition counts
#'   only codes present on admission.}
#' \item{`charlson_beyrer2021`}{Charlson (Beyrer 2021). Beyrer J,
#'   Manjelievskaia J, Bonafede M, et al. Validation of an International
#'   Classification of Disease, 10th revision coding adaptation for the
#'   Charlson Comorbidity Index in United States healthcare claims data.
#'   Pharmacoepidemiol Drug Saf 2021;30(5):582-93. Classifications: ICD-10
#'   (2,793 codes). Procedure codes: ICD-10-PCS (186 codes), read from `pr` or
#'   `dx` (see the section Procedure codes of [comorbid()]). Conditions (17):
#'   `mi`, `chf`, `pvd`, `cevd`, `dementia`, `cpd`, `rheumd`, `pud`, `mld`,
#'   `diab`, `diabwc`, `hp`, `rend`, `canc`, `msld`, `metacanc`, `aids`.
#'   Weights: cci: aids 6, canc 2, cevd 1, chf 1, cpd 1, dementia 1, diab 1,
#'   diabwc 2, hp 2, metacanc 6, mi 1, mld 1, msld 3, pud 1, pvd 1, rend 2,
#'   rheumd 1. Hierarchy: diab under diabwc, mld under msld, canc under
#'   metacanc (cleared by the scores, and by `hierarchy = TRUE`). With
#'   present-on-admission indicators, every condition counts only codes
#'   present on admission.}
#' \item{`charlson_mimicivcode`}{Charlson (MIMIC-IV code repository). The
#'   Charlson concept of the MIMIC-IV code repository (mimic-code), the lists
#'   of Quan 2005 extended. Classifications: ICD-9-CM (1,372 codes), ICD-10
#'   (4,244 codes). Conditions (17): `mi`, `chf`, `pvd`, `cevd`, `dementia`,
#'   `cpd`, `rheumd`, `pud`, `mld`, `diab`, `diabwc`, `hp`, `rend`, `canc`,
#'   `msld`, `metacanc`, `aids`. Weights: cci: aids 6, canc 2, cevd 1, chf 1,
#'   cpd 1, dementia 1, diab 1, diabwc 2, hp 2, metacanc 6, mi 1, mld 1, msld
#'   3, pud 1, pvd 1, rend 2, rheumd 1. Hierarchy: diab under diabwc, mld
#'   under msld, canc under metacanc (cleared by the scores, and by `hierarchy
#'   = TRUE`). With present-on-admission indicators, every condition counts
#'   only codes present on admission.}
#' \item{`elixhauser_elixhauser1998`}{Elixhauser (1998). Elixhauser A, Steiner
#'   C, Harris DR, Coffey RM. Comorbidity measures for use with administrative
#'   data. Med Care 1998;36(1):8-27. Classifications: ICD-9-CM (1,386 codes).
#'   Conditions (31): `chf`, `carit`, `valv`, `pcd`, `pvd`, `hypunc`, `hypc`,
#'   `para`, `ond`, `cpd`, `diabunc`, `diabc`, `hypothy`, `rf`, `ld`, `pud`,
#'   `aids`, `lymph`, `metacanc`, `solidtum`, `rheumd`, `coag`, `obes`,
#'   `wloss`, `fed`, `blane`, `dane`, `alcohol`, `drug`, `psycho`, `depre`.
#'   Weights: van_walraven: chf 7, carit 5, valv -1, pcd 4, pvd 2, hypunc 0,
#'   hypc 0, para 7, ond 6, cpd 3, diabunc 0, diabc 0, hypothy 0, rf 5, ld 11,
#'   pud 0, aids 0, lymph 9, metacanc 12, solidtum 4, rheumd 0, coag 3, obes
#'   -4, wloss 6, fed 5, blane -2, dane -2, alcohol 0, drug -7, psycho 0,
#'   depre -3; mortality: aids 0, alcohol -1, blane -3, chf 9, coag 11, cpd 3,
#'   dane -2, depre -5, diabc -3, diabunc 0, drug -7, fed 11, hypc -1, hypothy
#'   0, hypunc -1, ld 4, lymph 6, metacanc 14, obes -5, ond 5, para 5, pcd 6,
#'   psycho -5, pud 0, pvd 3, rf 6, rheumd 0, solidtum 7, valv 0, wloss 9;
#'   readmission: aids 19, alcohol 6, blane 3, chf 13, coag 7, cpd 8, dane 9,
#'   depre 4, diabc 9, diabunc 6, drug 14, fed 8, hypc -1, hypothy 0, hypunc
#'   -1, ld 10, lymph 16, metacanc 21, obes -3, ond 7, para 6, pcd 5, psycho
#'   10, pud 0, pvd 4, rf 15, rheumd 4, solidtum 15, valv 0, wloss 10.
#'   Hierarchy: diabunc under diabc, solidtum under metacanc, hypunc under
#'   hypc (cleared by the scores, and by `hierarchy = TRUE`). With
#'   present-on-admission indicators, every condition counts only codes
#'   present on admission.}
#' \item{`elixhauser_ahrq_web`}{Elixhauser (AHRQ, ICD-9-CM). AHRQ HCUP
#'   Elixhauser Comorbidity Software for ICD-9-CM, as published on its web
#'   page. Classifications: ICD-9-CM (1,575 codes). Conditions (30): `chf`,
#'   `valv`, `pcd`, `pvd`, `hypunc`, `hypc`, `para`, `ond`, `cpd`, `diabunc`,
#'   `diabc`, `hypothy`, `rf`, `ld`, `pud`, `aids`, `lymph`, `metacanc`,
#'   `solidtum`, `rheumd`, `coag`, `obes`, `wloss`, `fed`, `blane`, `dane`,
#'   `alcohol`, `drug`, `psycho`, `depre`. Weights: mortality: aids 0, alcohol
#'   -1, blane -3, chf 9, coag 11, cpd 3, dane -2, depre -5, diabc -3, diabunc
#'   0, drug -7, fed 11, hypc -1, hypothy 0, hypunc -1, ld 4, lymph 6,
#'   metacanc 14, obes -5, ond 5, para 5, pcd 6, psycho -5, pud 0, pvd 3, rf
#'   6, rheumd 0, solidtum 7, valv 0, wloss 9; readmission: aids 19, alcohol
#'   6, blane 3, chf 13, coag 7, cpd 8, dane 9, depre 4, diabc 9, diabunc 6,
#'   drug 14, fed 8, hypc -1, hypothy 0, hypunc -1, ld 10, lymph 16, metacanc
#'   21, obes -3, ond 7, para 6, pcd 5, psycho 10, pud 0, pvd 4, rf 15, rheumd
#'   4, solidtum 15, valv 0, wloss 10. Hierarchy: diabunc under diabc,
#'   solidtum under metacanc, hypunc under hypc (cleared by the scores, and by
#'   `hierarchy = TRUE`). With present-on-admission indicators, every
#'   condition counts only codes present on admission.}
#' \item{`elixhauser_quan2005`}{Elixhauser (Quan 2005). Quan H, Sundararajan
#'   V, Halfon P, et al. Coding algorithms for defining comorbidities in
#'   ICD-9-CM and ICD-10 administrative data. Med Care 2005;43(11):1130-9.
#'   Classifications: ICD-9-CM (1,624 codes), ICD-10 (5,290 codes). Conditions
#'   (31): `chf`, `carit`, `valv`, `pcd`, `pvd`, `hypunc`, `hypc`, `para`,
#'   `ond`, `cpd`, `diabunc`, `diabc`, `hypothy`, `rf`, `ld`, `pud`, `aids`,
#'   `lymph`, `metacanc`, `solidtum`, `rheumd`, `coag`, `obes`, `wloss`,
#'   `fed`, `blane`, `dane`, `alcohol`, `drug`, `psycho`, `depre`. Weights:
#'   van_walraven: chf 7, carit 5, valv -1, pcd 4, pvd 2, hypunc 0, hypc 0,
#'   para 7, ond 6, cpd 3, diabunc 0, diabc 0, hypothy 0, rf 5, ld 11, pud 0,
#'   aids 0, lymph 9, metacanc 12, solidtum 4, rheumd 0, coag 3, obes -4,
#'   wloss 6, fed 5, blane -2, dane -2, alcohol 0, drug -7, psycho 0, depre
#'   -3; mortality: aids 0, alcohol -1, blane -3, chf 9, coag 11, cpd 3, dane
#'   -2, depre -5, diabc -3, diabunc 0, drug -7, fed 11, hypc -1, hypothy 0,
#'   hypunc -1, ld 4, lymph 6, metacanc 14, obes -5, ond 5, para 5, pcd 6,
#'   psycho -5, pud 0, pvd 3, rf 6, rheumd 0, solidtum 7, valv 0, wloss 9;
#'   readmission: aids 19, alcohol 6, blane 3, chf 13, coag 7, cpd 8, dane 9,
#'   depre 4, diabc 9, diabunc 6, drug 14, fed 8, hypc -1, hypothy 0, hypunc
#'   -1, ld 10, lymph 16, metacanc 21, obes -3, ond 7, para 6, pcd 5, psycho
#'   10, pud 0, pvd 4, rf 15, rheumd 4, solidtum 15, valv 0, wloss 10.
#'   Hierarchy: diabunc under diabc, solidtum under metacanc, hypunc under
#'   hypc (cleared by the scores, and by `hierarchy = TRUE`). With
#'   present-on-admission indicators, every condition counts only codes
#'   present on admission.}
#' \item{`elixhauser_ahrq2022`}{Elixhauser (AHRQ refined, FY2022). AHRQ HCUP
#'   Elixhauser Comorbidity Software Refined for ICD-10-CM, release of fiscal
#'   year 2022. Classifications: ICD-10 (4,319 codes). Conditions (38): `chf`,
#'   `valv`, `pcd`, `pvd`, `hypunc`, `hypc`, `para`, `ond`, `cpd`, `diabunc`,
#'   `diabc`, `hypothy`, `pud`, `aids`, `lymph`, `metacanc`, `solidtum`,
#'   `rheumd`, `coag`, `obes`, `wloss`, `blane`, `dane`, `alcohol`, `drug`,
#'   `psycho`, `depre`, `leuk`, `nsitu`, `cevd`, `dementia`, `mld`, `msld`,
#'   `thyoth`, `neuromovt`, `seizure`, `rfmod`, `rfsev`. Weights: mortality:
#'   aids -4, alcohol -1, blane -4, cevd 5, chf 15, coag 15, cpd 2, dane -3,
#'   dementia 5, depre -9, diabc -2, diabunc 0, drug -7, hypc 1, hypothy -3,
#'   hypunc 0, leuk 9, lymph 6, metacanc 23, mld 2, msld 17, neuromovt -1,
#'   nsitu 0, obes -7, ond 23, para 4, pcd 4, psycho -9, pud 0, pvd 3, rfmod
#'   3, rfsev 8, rheumd -1, seizure 2, solidtum 10, thyoth -8, valv 0, wloss
#'   14; readmission: aids 5, alcohol 3, blane 2, cevd 0, chf 7, coag 3, cpd
#'   4, dane 5, dementia 1, depre 2, diabc 4, diabunc 0, drug 6, hypc 0,
#'   hypothy 0, hypunc 0, leuk 10, lymph 7, metacanc 11, mld 3, msld 10,
#'   neuromovt 1, nsitu 0, obes -2, ond 2, para 3, pcd 3, psycho 6, pud 2, pvd
#'   1, rfmod 4, rfsev 8, rheumd 2, seizure 5, solidtum 7, thyoth 0, valv 0,
#'   wloss 6. Hierarchy: diabunc under diabc, hypunc under hypc, mld under
#'   msld, rfmod under rfsev, solidtum under metacanc, nsitu under metacanc,
#'   nsitu under solidtum (cleared by default). With present-on-admission
#'   indicators, 18 conditions count only codes present on admission or exempt
#'   (chf, valv, pcd, para, ond, pud, coag, wloss, blane, dane, psycho, cevd,
#'   mld, msld, neuromovt, seizure, rfmod, rfsev); the others count every
#'   code.}
#' \item{`elixhauser_ahrq2023`}{Elixhauser (AHRQ refined, FY2023). AHRQ HCUP
#'   Elixhauser Comorbidity Software Refined for ICD-10-CM, release of fiscal
#'   year 2023. Classifications: ICD-10 (4,432 codes). Conditions (38): `chf`,
#'   `valv`, `pcd`, `pvd`, `hypunc`, `hypc`, `para`, `ond`, `cpd`, `diabunc`,
#'   `diabc`, `hypothy`, `pud`, `aids`, `lymph`, `metacanc`, `solidtum`,
#'   `rheumd`, `coag`, `obes`, `wloss`, `blane`, `dane`, `alcohol`, `drug`,
#'   `psycho`, `depre`, `leuk`, `nsitu`, `cevd`, `dementia`, `mld`, `msld`,
#'   `thyoth`, `neuromovt`, `seizure`, `rfmod`, `rfsev`. Weights: mortality:
#'   aids -4, alcohol -1, blane -4, cevd 5, chf 14, coag 14, cpd 2, dane -3,
#'   dementia 5, depre -8, diabc -2, diabunc 0, drug -7, hypc 1, hypothy -3,
#'   hypunc 0, leuk 9, lymph 5, metacanc 22, mld 2, msld 16, neuromovt -1,
#'   nsitu 0, obes -7, ond 22, para 4, pcd 4, psycho -9, pud 0, pvd 3, rfmod
#'   3, rfsev 7, rheumd 0, seizure 2, solidtum 10, thyoth -8, valv 0, wloss
#'   13; readmission: aids 5, alcohol 3, blane 2, cevd 0, chf 7, coag 3, cpd
#'   4, dane 5, dementia 1, depre 2, diabc 4, diabunc 0, drug 6, hypc 0,
#'   hypothy 0, hypunc 0, leuk 10, lymph 7, metacanc 11, mld 3, msld 10,
#'   neuromovt 1, nsitu 0, obes -2, ond 2, para 3, pcd 3, psycho 6, pud 2, pvd
#'   1, rfmod 4, rfsev 8, rheumd 2, seizure 5, solidtum 7, thyoth 0, valv 0,
#'   wloss 6. Hierarchy: diabunc under diabc, hypunc under hypc, mld under
#'   msld, rfmod under rfsev, solidtum under metacanc, nsitu under metacanc,
#'   nsitu under solidtum (cleared by default). With present-on-admission
#'   indicators, 18 conditions count only codes present on admission or exempt
#'   (chf, valv, pcd, para, ond, pud, coag, wloss, blane, dane, psycho, cevd,
#'   mld, msld, neuromovt, seizure, rfmod, rfsev); the others count every
#'   code.}
#' \item{`elixhauser_ahrq2024`}{Elixhauser (AHRQ refined, FY2024). AHRQ HCUP
#'   Elixhauser Comorbidity Software Refined for ICD-10-CM, release of fiscal
#'   year 2024. Classifications: ICD-10 (4,463 codes). Conditions (38): `chf`,
#'   `valv`, `pcd`, `pvd`, `hypunc`, `hypc`, `para`, `ond`, `cpd`, `diabunc`,
#'   `diabc`, `hypothy`, `pud`, `aids`, `lymph`, `metacanc`, `solidtum`,
#'   `rheumd`, `coag`, `obes`, `wloss`, `blane`, `dane`, `alcohol`, `drug`,
#'   `psycho`, `depre`, `leuk`, `nsitu`, `cevd`, `dementia`, `mld`, `msld`,
#'   `thyoth`, `neuromovt`, `seizure`, `rfmod`, `rfsev`. Weights: mortality:
#'   aids -4, alcohol -1, blane -4, cevd 5, chf 14, coag 14, cpd 2, dane -3,
#'   dementia 5, depre -8, diabc -2, diabunc 0, drug -7, hypc 1, hypothy -3,
#'   hypunc 0, leuk 9, lymph 5, metacanc 22, mld 2, msld 16, neuromovt -1,
#'   nsitu 0, obes -7, ond 22, para 4, pcd 4, psycho -9, pud 0, pvd 3, rfmod
#'   3, rfsev 7, rheumd 0, seizure 2, solidtum 10, thyoth -8, valv 0, wloss
#'   13; readmission: aids 5, alcohol 3, blane 2, cevd 0, chf 7, coag 3, cpd
#'   4, dane 5, dementia 1, depre 2, diabc 4, diabunc 0, drug 6, hypc 0,
#'   hypothy 0, hypunc 0, leuk 10, lymph 7, metacanc 11, mld 3, msld 10,
#'   neuromovt 1, nsitu 0, obes -2, ond 2, para 3, pcd 3, psycho 6, pud 2, pvd
#'   1, rfmod 4, rfsev 8, rheumd 2, seizure 5, solidtum 7, thyoth 0, valv 0,
#'   wloss 6. Hierarchy: diabunc under diabc, hypunc under hypc, mld under
#'   msld, rfmod under rfsev, solidtum under metacanc, nsitu under metacanc,
#'   nsitu under solidtum (cleared by default). With present-on-admission
#'   indicators, 18 conditions count only codes present on admission or exempt
#'   (chf, valv, pcd, para, ond, pud, coag, wloss, blane, dane, psycho, cevd,
#'   mld, msld, neuromovt, seizure, rfmod, rfsev); the others count every
#'   code.}
#' \item{`elixhauser_ahrq2025`}{Elixhauser (AHRQ refined, FY2025). AHRQ HCUP
#'   Elixhauser Comorbidity Software Refined for ICD-10-CM, release of fiscal
#'   year 2025. Classifications: ICD-10 (4,542 codes). Conditions (38): `chf`,
#'   `valv`, `pcd`, `pvd`, `hypunc`, `hypc`, `para`, `ond`, `cpd`, `diabunc`,
#'   `diabc`, `hypothy`, `pud`, `aids`, `lymph`, `metacanc`, `solidtum`,
#'   `rheumd`, `coag`, `obes`, `wloss`, `blane`, `dane`, `alcohol`, `drug`,
#'   `psycho`, `depre`, `leuk`, `nsitu`, `cevd`, `dementia`, `mld`, `msld`,
#'   `thyoth`, `neuromovt`, `seizure`, `rfmod`, `rfsev`. Weights: mortality:
#'   aids -4, alcohol -1, blane -4, cevd 5, chf 14, coag 14, cpd 2, dane -3,
#'   dementia 5, depre -8, diabc -2, diabunc 0, drug -7, hypc 1, hypothy -3,
#'   hypunc 0, leuk 9, lymph 5, metacanc 22, mld 2, msld 16, neuromovt -1,
#'   nsitu 0, obes -7, ond 22, para 4, pcd 4, psycho -9, pud 0, pvd 3, rfmod
#'   3, rfsev 7, rheumd 0, seizure 2, solidtum 10, thyoth -8, valv 0, wloss
#'   13; readmission: aids 5, alcohol 3, blane 2, cevd 0, chf 7, coag 3, cpd
#'   4, dane 5, dementia 1, depre 2, diabc 4, diabunc 0, drug 6, hypc 0,
#'   hypothy 0, hypunc 0, leuk 10, lymph 7, metacanc 11, mld 3, msld 10,
#'   neuromovt 1, nsitu 0, obes -2, ond 2, para 3, pcd 3, psycho 6, pud 2, pvd
#'   1, rfmod 4, rfsev 8, rheumd 2, seizure 5, solidtum 7, thyoth 0, valv 0,
#'   wloss 6. Hierarchy: diabunc under diabc, hypunc under hypc, mld under
#'   msld, rfmod under rfsev, solidtum under metacanc, nsitu under metacanc,
#'   nsitu under solidtum (cleared by default). With present-on-admission
#'   indicators, 18 conditions count only codes present on admission or exempt
#'   (chf, valv, pcd, para, ond, pud, coag, wloss, blane, dane, psycho, cevd,
#'   mld, msld, neuromovt, seizure, rfmod, rfsev); the others count every
#'   code.}
#' \item{`elixhauser_ahrq2026`}{Elixhauser (AHRQ refined, FY2026). AHRQ HCUP
#'   Elixhauser Comorbidity Software Refined for ICD-10-CM, release of fiscal
#'   year 2026. Classifications: ICD-10 (4,567 codes). Conditions (38): `chf`,
#'   `valv`, `pcd`, `pvd`, `hypunc`, `hypc`, `para`, `ond`, `cpd`, `diabunc`,
#'   `diabc`, `hypothy`, `pud`, `aids`, `lymph`, `metacanc`, `solidtum`,
#'   `rheumd`, `coag`, `obes`, `wloss`, `blane`, `dane`, `alcohol`, `drug`,
#'   `psycho`, `depre`, `leuk`, `nsitu`, `cevd`, `dementia`, `mld`, `msld`,
#'   `thyoth`, `neuromovt`, `seizure`, `rfmod`, `rfsev`. Weights: mortality:
#'   aids -4, alcohol -1, blane -4, cevd 5, chf 14, coag 14, cpd 2, dane -3,
#'   dementia 5, depre -8, diabc -2, diabunc 0, drug -7, hypc 1, hypothy -3,
#'   hypunc 0, leuk 9, lymph 5, metacanc 22, mld 2, msld 16, neuromovt -1,
#'   nsitu 0, obes -7, ond 22, para 4, pcd 4, psycho -9, pud 0, pvd 3, rfmod
#'   3, rfsev 7, rheumd 0, seizure 2, solidtum 10, thyoth -8, valv 0, wloss
#'   13; readmission: aids 5, alcohol 3, blane 2, cevd 0, chf 7, coag 3, cpd
#'   4, dane 5, dementia 1, depre 2, diabc 4, diabunc 0, drug 6, hypc 0,
#'   hypothy 0, hypunc 0, leuk 10, lymph 7, metacanc 11, mld 3, msld 10,
#'   neuromovt 1, nsitu 0, obes -2, ond 2, para 3, pcd 3, psycho 6, pud 2, pvd
#'   1, rfmod 4, rfsev 8, rheumd 2, seizure 5, solidtum 7, thyoth 0, valv 0,
#'   wloss 6. Hierarchy: diabunc under diabc, hypunc under hypc, mld under
#'   msld, rfmod under rfsev, solidtum under metacanc, nsitu under metacanc,
#'   nsitu under solidtum (cleared by default). With present-on-admission
#'   indicators, 18 conditions count only codes present on admission or exempt
#'   (chf, valv, pcd, para, ond, pud, coag, wloss, blane, dane, psycho, cevd,
#'   mld, msld, neuromovt, seizure, rfmod, rfsev); the others count every
#'   code.}
#' \item{`elixhauser_ahrq_icd10`}{Elixhauser (AHRQ refined, FY2022 to FY2026).
#'   The union of the lists of AHRQ's refined releases of fiscal years 2022 to
#'   2026. Classifications: ICD-10 (4,571 codes). Conditions (38): `chf`,
#'   `valv`, `pcd`, `pvd`, `hypunc`, `hypc`, `para`, `ond`, `cpd`, `diabunc`,
#'   `diabc`, `hypothy`, `pud`, `aids`, `lymph`, `metacanc`, `solidtum`,
#'   `rheumd`, `coag`, `obes`, `wloss`, `blane`, `dane`, `alcohol`, `drug`,
#'   `psycho`, `depre`, `leuk`, `nsitu`, `cevd`, `dementia`, `mld`, `msld`,
#'   `thyoth`, `neuromovt`, `seizure`, `rfmod`, `rfsev`. Weights: mortality:
#'   aids -4, alcohol -1, blane -4, cevd 5, chf 14, coag 14, cpd 2, dane -3,
#'   dementia 5, depre -8, diabc -2, diabunc 0, drug -7, hypc 1, hypothy -3,
#'   hypunc 0, leuk 9, lymph 5, metacanc 22, mld 2, msld 16, neuromovt -1,
#'   nsitu 0, obes -7, ond 22, para 4, pcd 4, psycho -9, pud 0, pvd 3, rfmod
#'   3, rfsev 7, rheumd 0, seizure 2, solidtum 10, thyoth -8, valv 0, wloss
#'   13; readmission: aids 5, alcohol 3, blane 2, cevd 0, chf 7, coag 3, cpd
#'   4, dane 5, dementia 1, depre 2, diabc 4, diabunc 0, drug 6, hypc 0,
#'   hypothy 0, hypunc 0, leuk 10, lymph 7, metacanc 11, mld 3, msld 10,
#'   neuromovt 1, nsitu 0, obes -2, ond 2, para 3, pcd 3, psycho 6, pud 2, pvd
#'   1, rfmod 4, rfsev 8, rheumd 2, seizure 5, solidtum 7, thyoth 0, valv 0,
#'   wloss 6. Hierarchy: diabunc under diabc, hypunc under hypc, mld under
#'   msld, rfmod under rfsev, solidtum under metacanc, nsitu under metacanc,
#'   nsitu under solidtum (cleared by default). With present-on-admission
#'   indicators, 18 conditions count only codes present on admission or exempt
#'   (chf, valv, pcd, para, ond, pud, coag, wloss, blane, dane, psycho, cevd,
#'   mld, msld, neuromovt, seizure, rfmod, rfsev); the others count every
#'   code.}
#' }
#'
#' \describe{
#' \item{`elixhauser_ahrq`}{Elixhauser (AHRQ refined, the release of each
#'   visit's fiscal year). AHRQ HCUP Elixhauser Comorbidity Software Refined
#'   for ICD-10-CM, the release of the fiscal year of each visit (FY2022 to
#'   FY2026). Each visit is flagged and weighed under the release of its
#'   fiscal year (`elixhauser_ahrq2022`, `elixhauser_ahrq2023`,
#'   `elixhauser_ahrq2024`, `elixhauser_ahrq2025` and `elixhauser_ahrq2026`),
#'   from `year` of [comorbid()] and [comorbidity_score()]: a fiscal year, a
#'   `Date`, or a column of either (discharge dates). Years without a shipped
#'   release stop the call; the union `elixhauser_ahrq_icd10` or a named
#'   release reads them.}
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
#'
#' @name comorbidity_methods
NULL
