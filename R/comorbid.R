# Comorbidity flags per visit: the call's maps read under the rules of each
# classification (R/classification.R), and the one pass over the rows
# (comorbid_pass()).

#' Comorbidities of visits
#'
#' Flags, for every visit, each comorbidity of `map` that holds any code of
#' the visit. A map code stands for itself and all its children (see
#' [children()]), so a map may list categories such as `"250"` for all of
#' diabetes, or ranges such as `"401-405"`. Codes may be ICD-9-CM or ICD-10
#' (ICD-10-CM and WHO ICD-10): see Classification.
#'
#' A code falls under a map's root by its characters, whether or not the
#' code lists define it: `"3425"`, which ICD-9-CM does not define (its codes
#' under 342.x have five characters), counts as hemiplegia under the
#' Charlson root `342`, as a truncated or locally extended code in claims
#' would. [is_defined()] tells such codes apart where that matters.
#'
#' The shipped maps are those of Quan et al. (2005): `"charlson"`, the 17
#' categories of the Charlson index, and `"elixhauser"`, the 31 categories of
#' the Elixhauser comorbidities (30 comorbidities, hypertension split into
#' uncomplicated and complicated), each in an enhanced ICD-9-CM and an ICD-10
#' list.
#'
#' @section Classification:
#' `icd = 9` reads every code as ICD-9-CM, `icd = 10` as ICD-10. With the
#' default `icd = NULL` the classification is decided from the distinct codes
#' of all code columns taken as a whole, never code by code: codes only
#' ICD-9-CM can hold (`4280`) against codes only ICD-10 can hold (`I509`),
#' the many V and E codes that are valid in both (`V1001`, `E8020`) being
#' settled by the code lists where they can be. The data are ICD-10 only
#' when no code is ICD-9-CM alone, and the other way round; the decision is
#' reported in the message that names guessed columns. Codes of both
#' classifications stop the call with their counts and examples, as do codes
#' that could each be either.
#'
#' Data that span a change of classification (US claims of October 2015) are
#' read in one call per era, or with `icd` naming a column that holds 9 or
#' 10 for each row (as MIMIC-IV's `icd_version`): each row's codes are then
#' read by the rules of their classification. With `icd = NULL`, a column
#' named like one (`icd_version`, `icdv`, `icd_ver`, in any case) whose
#' values are all 9 or 10, as numbers or texts, is taken as `icd`, and the
#' message on guesses names it; a column of other values (`NA` among them) is
#' not, and the classification is decided from the codes.
#'
#' With a column of versions as `icd`, a shipped map by name gives each
#' classification its own list, and a map of one's own is read under both
#' classifications, each entry going to the classification that holds it, so
#' one map may list the codes of both eras. For MIMIC-IV's diagnoses:
#'
#' ```
#' own <- list(heart_failure = c("428", "I50"), diabetes = c("250", "E08-E13"),
#'             mi = c("410", "I21"))
#' comorbid(diagnoses_icd, own, id = "hadm_id", code = "icd_code", icd = "icd_version")
#' ```
#'
#' An entry of ICD-9-CM's shape alone (`"428"`) or of ICD-10's alone (`"I50"`, `"E11.9"`)
#' goes to that one. A V or E code of both shapes is ICD-9-CM where the
#' ICD-9-CM list defines it, written with its whole major (`"E000"`; `"E00"` and
#' `"E08-E13"` are ICD-10), and ICD-10 unless ICD-9-CM alone defines it (`"V1001"`).
#' One that both lists define (`"V10"`, `"E890"`) counts under both, and a message
#' names it: in decimal form an E code is read by one (`"E89.0"` is ICD-10,
#' `"E890.0"` ICD-9-CM), or give one call per era. With `icd = 9` or `icd = 10`,
#' an entry that only the other classification holds stops the call. This path
#' makes one pass over the rows per classification, so it takes about twice
#' the time of the others.
#'
#' `x` may also be a lazy table of a database (`dbplyr`: DuckDB, PostgreSQL,
#' SQLite, Spark, ...): the flags are then computed inside the database and
#' come back as a lazy table, see [comorbid_database].
#'
#' @section Columns:
#' `x` may be long (one row per visit and code) or wide (one row per visit,
#' codes in several columns such as `dx1` to `dx25`): all code columns of a
#' row count for that row's identifier, so both forms give the same flags.
#' When `code` is not given, the code columns are found by their content:
#' each character or factor column is judged on a fixed sample of about
#' 2,000 of its non-missing values, and counts when most of them are codes
#' that ICD-9-CM (see [dxcodeHierarchy]) or ICD-10-CM defines, in either
#' form. The
#' identifier column and columns named like procedures or groupers (`PR1`,
#' `PX1`, `proc*`, `prcdr*`, `drg*`, `cpt*`, `hcpcs*`) are left out (a method
#' that reads procedures looks for its procedure columns among them: see
#' Procedure codes). Several
#' code columns must share a name stem (`dx1`, `dx2`, ...); otherwise, or
#' when no column qualifies, `comorbid()` stops and asks for `code`. When `id`
#' is not given, the one column named like an identifier (`visit_id`,
#' `patient_id`, `encounter`, HCUP's `KEY` and `KEY_NIS`, any name ending in
#' `id` such as CMS's `CLM_ID` and `BENE_ID`, ...) is used; with more
#' than one such column (`subject_id` and `hadm_id`) it stops and asks for
#' `id`. Guessed columns are reported with a message, which `quiet = TRUE`
#' silences.
#' Numeric code columns are refused: numbers lose leading zeros (`0389`
#' becomes `389`, another code). This holds for a column that shares the name
#' stem of the guessed code columns too: a sparse `DX23` whose few codes are
#' all digits comes back from `data.table::fread()` or `readr::read_csv()` as
#' integers, and is refused until read as text (`colClasses`, `col_types`);
#' such a column that holds no value at all (all `NA`, of any type) is left
#' out, since it flags nothing. A text column of that stem whose sample holds
#' no value but whose other rows do (a rare code in `DX25`) is a code column.
#'
#' Columns are found by name, so a name that two columns of `x` share stops
#' the call when the call would read it (as `id`, `code`, `icd`, or a
#' guessed column), naming it; names that the call does not read may repeat.
#' A comorbidity may not be named like the id column, whatever the form of
#' the result.
#'
#' @section Code forms:
#' Codes are trimmed and upper-cased, then read in short form (`25000`) or
#' decimal form (`250.00`). With `short_code = NULL` each code is read by its
#' own form: with a `.` it is decimal, without one short. This cannot misread
#' an ICD-9-CM code, because a decimal code without a point is a major, the
#' same in both forms; nor an ICD-10 code, whose point follows its category
#' of three characters (`E11.9`, `E119`). `TRUE` or `FALSE` force one form.
#' When more than 5% of
#' the non-missing codes cannot be read in the form used, a warning gives
#' their number and a few examples; such codes flag nothing.
#'
#' @section Present on admission and the principal diagnosis:
#' Without `poa`, every code counts. `poa` names the column that says, for
#' each row, whether its code was present on admission; for wide data one
#' such column per code column. Where every code column and every POA column
#' name ends in a number, they are paired by it (HCUP's `DXPOA7` with
#' `I10_DX7`, in whatever order `poa` names them), and a code column whose
#' number no POA column has, or the reverse, stops the call naming it;
#' otherwise they are paired by position. `poa = TRUE` says that every code
#' was present (every code counts, as without `poa`), `poa = FALSE` that
#' none was.
#'
#' The values are read as AHRQ's programs read them, in three classes:
#' * present: `Y` and `W`, `1` or `TRUE` in a column of numbers or flags;
#' * not present: `N` and `U`, `0` or `FALSE`;
#' * no indicator: blank, `NA`, and the marks of claims exempt from
#'   reporting that HCUP's state databases hold beside the letters, `E`,
#'   `1` and `X` (a message counts these; `quiet = TRUE` silences it).
#'
#' A condition that needs presence on admission counts only codes present
#' (or exempt from the rule), so the last two classes agree there; they
#' differ in AHRQ's rule of cerebrovascular disease, `CBVD = CBVD_POA or (not
#' CBVD_POA and not CBVD_NPOA and CBVD_SQLA)`: a sequela code (`I69.x`)
#' counts unless an acute cerebrovascular code of the visit is marked not
#' present (`N` or `U`: `CBVD_NPOA`); an acute code without an indicator
#' leaves it counting. This holds in memory, in a database and over time.
#' Letters are read after trimming, in either case. Whether a text column
#' holds AHRQ's letters or `1`/`0` is decided across all the POA columns of a
#' call: with a letter in any of them, a `1` is the mark of an exempt claim
#' and a `0` stops the call; without, `1` is present and `0` not present. Any
#' other value stops the call, naming the column and showing examples.
#' Columns named like present-on-admission flags (`DXPOA1`, `POA`, `dx_poa`)
#' are never guessed as code columns.
#'
#' An AHRQ release (`"elixhauser_ahrq2025"`, ...) says once per call where
#' its results differ from what AHRQ's program would give (`quiet = TRUE`
#' silences it; the results stay as they are): without `poa`, every code
#' counts for the conditions that need presence on admission, which AHRQ's
#' program leaves missing; on wide data without `primary`, the first code
#' column counts, which AHRQ's program always skips as the principal
#' diagnosis.
#'
#' With `poa`, the Charlson and Elixhauser maps of the package and a map of
#' one's own count only codes present on admission. A method whose
#' conditions each have their own rule (see the method's help) counts, for a
#' code not present on admission, only the conditions that need no presence
#' and the codes exempt from it: each condition of a code follows its own
#' rule, so a combination code not present on admission may flag one of its
#' conditions and not the other.
#'
#' With `icd = NULL`, the classification is guessed from the codes that
#' can count: a principal diagnosis left out, and under a method whose every
#' condition needs presence on admission a code not present, take no part.
#'
#' `primary` leaves the principal diagnosis of each row out, as AHRQ's
#' software does (the comorbidities are the other diagnoses): in long data it
#' names a column of `TRUE`/`FALSE` or `1`/`0` (`1` for the principal
#' diagnosis; `NA` is secondary), in wide data the code column that holds the
#' principal diagnosis (`I10_DX1`, `ICD9_DGNS_CD_1`). It holds for a map of
#' one's own too. Without `primary`, every code counts.
#'
#' @section Procedure codes:
#' Methods that read procedure codes as well as diagnoses (the PCCC methods,
#' see [pccc_methods], and `"charlson_deyo1992"`'s 38.48 and
#' `"charlson_beyrer2021"`'s ICD-10-PCS codes) take them from their own
#' columns or rows: `pr` names the procedure columns (long or wide: HCUP's
#' `I10_PR1` to `I10_PR25`, SynPUF's `ICD9_PRCDR_CD_1` to `ICD9_PRCDR_CD_6`),
#' or, in a long table with one code column, `dx` names a column of `1`
#' (diagnosis) and `0` (procedure) per row, as medicalcoder takes it. A value
#' other than 1, 0 (or `TRUE`, `FALSE`) in `dx`, `NA` included, stops the call
#' where the row holds a code, since the code could be read in either role.
#'
#' A procedure code is never read as a diagnosis, nor the other way round:
#' `3321` is the diagnosis 332.1 (neuromuscular, in PCCC) as a diagnosis and
#' the procedure 33.21 (respiratory, a technology-dependence code) as a
#' procedure, and `38.93` as a procedure is no `389.3`.
#' Procedure codes are read by their shape, trimmed and upper-cased: an
#' ICD-9-CM procedure code is two digits and up to two more, after a point in
#' decimal form (`38.93`, short `3893`); an ICD-10-PCS code is seven digits and
#' letters other than I and O (`02YA0Z0`), in one form only. `short_code`
#' holds for them as for diagnoses. They are read under the classification of
#' the diagnoses (given by `icd`, or guessed from the diagnoses), so an
#' ICD-9-CM procedure code in ICD-10 data is unreadable; with no diagnosis at
#' all, each is read by its shape. No procedure list ships: codes that no
#' method lists flag nothing. When more than 5% of the non-missing procedure
#' codes cannot be read, a warning says so, as for diagnoses.
#'
#' When neither `pr`, `dx` nor `code` is given, a method that reads
#' procedures looks for procedure columns too: text columns named like ICD
#' procedures (`PR1`, `I10_PR1`, `ICD9_PRCDR_CD_1`, `PX1`, `proc_code`; not
#' `drg`, `cpt` or `hcpcs` columns) whose sample holds mostly codes of a
#' procedure's shape, sharing one name stem; they are reported with the other
#' guesses. When no procedure column is given or found, every code is read
#' as a diagnosis, and a message says so (`quiet = TRUE` silences it).
#' Present on admission and the principal diagnosis are said of diagnoses:
#' `poa` and `primary` leave procedure codes as they are.
#'
#' @section Rows of the result:
#' With `aggregate = TRUE` (the default) each identifier is one visit, placed
#' where it first appears, wherever its rows are. `aggregate = FALSE` makes
#' every run of adjacent rows with the same identifier one visit: it is the
#' faster path for data already grouped by visit, and gives a further row for
#' an identifier that comes back after another, with a warning that counts
#' such identifiers. `NA` identifiers form one visit whose identifier is
#' `NA`. Identifiers of `bit64::integer64` are 64-bit integers (bit64 need not be
#' loaded); they stay integer64 in the data frame, and the row names of
#' the matrix give their digits.
#'
#' @section Form of the result:
#' Visit data in memory give by default (`as_data_frame = NULL`) a data frame
#' of the input's kind: a tibble for a tibble, a data.table for a data.table
#' (ready for `:=`), a data.frame for a data.frame, and a plain data.frame
#' for a named list of columns, which has no kind of its own to keep. Its
#' first column is the identifier, named and typed as in `x` (integer stays
#' integer, a factor a factor, integer64 integer64; a composite `id` gives
#' each of its columns), followed by one logical column per comorbidity, so
#' that the flags join back to a cohort by the identifier
#' (`dplyr::left_join()`, `merge()`) and go to the scores as they are. The
#' rows are numbered, not named. A matrix is refused as visit data: it holds
#' one type, in which identifiers lose theirs.
#'
#' `as_data_frame = FALSE` gives a logical matrix with one row per visit,
#' its row names the identifiers as text, for `colMeans()`, `rowSums()` and
#' matrix algebra. A lazy table of a database gives a lazy table whatever
#' `as_data_frame` says.
#'
#' `scores = TRUE` adds, after the flags, the columns of the method's default
#' scores as [comorbidity_score()] names and computes them: `num_cmrb`, then
#' one name per family, whatever the method: `cci` for every Charlson method
#' (with its own weights; Charlson 1987's for `"charlson"`), `van_walraven`
#' for `"elixhauser"`, `"elixhauser_quan2005"` and
#' `"elixhauser_elixhauser1998"`, AHRQ's `mortality` and `readmission` for
#' AHRQ's methods, `hfrs` for `"hfrs"` (the table in [comorbidity_score()]).
#' Each score counts only the more severe flag of each pair, whatever
#' `hierarchy` did to the flags. A character vector names the scores to add,
#' in its order, among them the method's other scores (`"charlson1987"` and
#' `"quan2011"` of `"charlson"`, `"mortality"` and `"readmission"` of
#' `"elixhauser_quan2005"`). Scores need the data frame
#' (a logical matrix cannot hold them) and a shipped method with weights: a
#' map of one's own and the PCCC methods stop the call, as does `year`
#' naming a column (use [comorbidity_score()] there). On a database table
#' the scores are summed in the database.
#'
#' @param x Visit data: a data frame, tibble or data.table (or a named list of
#'   equal-length vectors), long or wide.
#' @param map The comorbidity map: a named list with one character vector of
#'   codes per comorbidity, each code a code in either form (`"428"`,
#'   `"428.0"`, `"v1001"`, `"I50"`, `"E11.9"`), the published `"428.x"` or
#'   `"I21.x"`, or a range (`"401-405"`, `"401.0-401.9"`, `"I20-I25"`,
#'   `"E10.0-E10.9"`); or the name of a shipped method: `"charlson"` (17
#'   categories) or `"elixhauser"` (31 categories, Quan 2005) (see
#'   [charlson_map], [charlson_icd10_map]), or a
#'   published method such as `"charlson_quan2011"` or
#'   `"elixhauser_ahrq2025"` (see [comorbidity_methods]), for the
#'   classification of the codes; or such a name with the suffix of its list
#'   of one classification, as `"charlson_icd9"`, `"charlson_icd10"`,
#'   `"elixhauser_quan2005_icd10"`. The published methods' lists match codes
#'   exactly: `"42800"` is no `chf`, while `"charlson"` reads it as a child of
#'   its root `428`. A name that differs from a shipped one only by case is
#'   read as that one, with a message; another unknown name stops, naming
#'   the closest ones.
#' @param id The name of the identifier column, or the names of several
#'   columns whose combination identifies a visit (`c("subject_id",
#'   "hadm_id")`; in memory only, not for a database table). By default the
#'   one column named like an identifier. A visit of several columns comes
#'   back with each of them, named and typed as in `x` (a data frame), or
#'   with row names that join their values with `"/"` (`"7/10"` for subject
#'   7, admission 10; a matrix has one text per row).
#' @param code The name of the code column, or a character vector of names of
#'   code columns (wide data). By default found by content (see Columns).
#' @param icd The classification of the codes: `9` (ICD-9-CM), `10` (ICD-10,
#'   ICD-10-CM), the name of a column of `x` holding 9 or 10 for each row, or
#'   `NULL` to take the column of versions named like `icd_version`, or else
#'   decide it from the codes as a whole (see Classification).
#' @param short_code `NULL` to read each code by its own form, `TRUE` to read
#'   all codes as short codes, `FALSE` as decimal codes.
#' @param short_map The same for the codes of `map`; ignored for a shipped map.
#' @param aggregate `TRUE` for one row per identifier wherever its rows are,
#'   `FALSE` for one row per run of adjacent rows with the same identifier.
#' @param hierarchy `NULL` (the default) for the method's own rule: the AHRQ
#'   releases (`"elixhauser_ahrq2022"` and later) clear the milder flag of each
#'   pair where the more severe one is set, as AHRQ's software outputs them;
#'   every other method and a map of one's own keep both flags. `TRUE` to
#'   clear, for a shipped method of either classification, the milder flag of
#'   each pair where the more severe one is set: for `"charlson"` `mld` under
#'   `msld`, `diab` under `diabwc`, `canc` under `metacanc`; for
#'   `"elixhauser"` `hypunc` under `hypc`, `diabunc` under `diabc`, `solidtum`
#'   under `metacanc` (the pairs of each published method are in
#'   [comorbidity_methods]); an error with a map of one's own. `FALSE` to keep
#'   both flags. The scores always count only the more severe flag of a pair,
#'   whatever `hierarchy` says. The peers differ here: `medicalcoder` always
#'   applies the hierarchy to its flags, `comorbidity` only with `assign0 =
#'   TRUE`, dxcode with `hierarchy = TRUE` (and by default for AHRQ's
#'   releases); compare flags of the same setting.
#' @param as_data_frame `NULL` (the default) for a data frame of the kind of
#'   `x` (a tibble, a data.table or a data.frame), whose first column is the
#'   identifier (named and typed like the identifier column of `x`), followed
#'   by one logical column per comorbidity; `TRUE` for the same; `FALSE` for a
#'   logical matrix whose row names are the identifiers (see Form of the
#'   result).
#' @param scores `FALSE` (the default), `TRUE` to add the method's score
#'   columns after the flags, or the names of the scores to add (`"quan2011"`,
#'   `"num_cmrb"`); see Form of the result.
#' @param threads `NULL` for the OpenMP runtime's default number of threads,
#'   or the number of threads of this call.
#' @param year For the method `"elixhauser_ahrq"`, which reads each visit
#'   under AHRQ's refined release of its fiscal year (FY2022 to FY2026, see
#'   [comorbidity_methods]): a fiscal year (`2024`) or a `Date` for all visits
#'   (a US fiscal year starts on October 1: 2023-10-01 is in FY2024), or the
#'   name of a column of `x` holding each row's fiscal year or discharge
#'   date. A single column of numbers is read as fiscal years, not calendar
#'   years: HCUP's `YEAR` is a calendar year, so give it with the quarter,
#'   `year = c("YEAR", "DQTR")`, read as AHRQ's programs read them (quarter
#'   4, October to December, belongs to fiscal year `YEAR + 1`, quarters 1
#'   to 3 to `YEAR`; a quarter outside 1 to 4, as HCUP's negative codes of
#'   missing values, stops the call with the count of such rows). A visit is
#'   read under the release of its first row, with a warning when its rows
#'   fall in several; a year outside the releases stops. Not for a database
#'   table as a column (a single year is).
#' @param shape `"wide"` (the default) for one row per visit and one column
#'   per comorbidity; `"long"` for one row per visit and comorbidity that is
#'   set: the identifier column (or columns), named and typed as in `x`, then
#'   `condition`, the comorbidity's name (for the PCCC methods, each of the
#'   11 conditions whose column `<condition>_dxpr_or_tech` is set), in the
#'   order of the visits and of the map. A database table gives a lazy table
#'   of the same. Not with `scores`, nor with `as_data_frame = FALSE`.
#' @param first_seen For [comorbid_history()] only (see there); `FALSE`
#'   elsewhere.
#' @param quiet `TRUE` to say nothing about guessed columns, the guessed
#'   classification, and the entries of a map of one's own that count under
#'   both classifications (with a column of versions as `icd`).
#' @param poa `NULL` (every code counts), the name of the column of
#'   present-on-admission values, one name per code column for wide data
#'   (paired by the numbers the names end in, else by position), or
#'   `TRUE`/`FALSE` for all codes (see Present on admission and the
#'   principal diagnosis).
#' @param primary `NULL` (every code counts), or the name of the column that
#'   marks the principal diagnosis (long data: `TRUE`/`FALSE` or `1`/`0`) or
#'   holds it (wide data: a code column), which is then left out.
#' @param pr `NULL`, or the names of the columns of procedure codes (see
#'   Procedure codes); read only by methods with procedure codes.
#' @param dx `NULL`, or the name of a column of `1` (diagnosis) and `0`
#'   (procedure) that gives the role of each row's code in a long table.
#' @param subconditions `TRUE` to add, for the PCCC methods, one column per
#'   condition and subcondition (see [pccc_methods]); an error for a method
#'   without subconditions.
#' @return A data frame of the kind of `x` with one row per visit: the
#'   identifier column (or columns), one logical column per comorbidity named
#'   by `map`, and with `scores` the score columns. With `as_data_frame =
#'   FALSE`, a logical matrix with one row per visit and one column per
#'   comorbidity, the identifiers (as text) as row names. A database table
#'   gives a lazy table. Codes that are `NA`, unreadable or in no comorbidity flag nothing. The
#'   PCCC methods give further columns, and counts in the data frame (see
#'   [pccc_methods]).
#' @seealso [comorbid_charlson()], [charlson_score()], [long_to_wide()],
#'   [comorbid_database] for tables in a database
#' @examples
#' visits <- data.frame(
#'   visit_id = c("a", "a", "b", "c", "c"),
#'   code = c("25000", "4011", "4280", "V1001", "0389")
#' )
#' map <- list(diabetes = "250", hypertension = "401-405", heart_failure = "428")
#' comorbid(visits, map)
#'
#' # Wide claims, decimal and short codes mixed, rows of a patient apart
#' claims <- data.frame(patient = c(7, 8, 7), dx1 = c("250.01", "428.0", "4019"),
#'                      dx2 = c(NA, "401.9", NA))
#' comorbid(claims, map, id = "patient", code = c("dx1", "dx2"))
#' comorbid(claims, map, as_data_frame = FALSE, quiet = TRUE)
#'
#' # The flags and the scores of a shipped method in one call
#' comorbid(claims, "charlson", scores = TRUE, quiet = TRUE)[, c("patient", "chf", "cci")]
#'
#' # ICD-10-CM codes, and both eras in one table with a column of versions
#' visits10 <- data.frame(visit_id = c("a", "a", "b"), code = c("I21.4", "E11.9", "I50.9"))
#' comorbid(visits10, "charlson")[, c("visit_id", "mi", "chf", "diab")]
#' both <- data.frame(hadm_id = c(1, 1, 2), icd_code = c("41001", "I509", "4280"),
#'                    icd_version = c(9, 10, 9))
#' comorbid(both, "charlson", icd = "icd_version")[, c("hadm_id", "mi", "chf")]
#' @export
comorbid <- function(x, map, id = NULL, code = NULL, icd = NULL, short_code = NULL,
                     short_map = NULL, aggregate = TRUE, hierarchy = NULL,
                     as_data_frame = NULL, threads = NULL, quiet = FALSE, poa = NULL,
                     primary = NULL, pr = NULL, dx = NULL, subconditions = FALSE, year = NULL,
                     scores = FALSE, shape = "wide", first_seen = FALSE) {
  args <- as.list(environment())
  run_plan(x, comorbid_plan(x, map, args[comorbid_argument_names()]))
}

# The in-memory engine: the flags of the plan `plan` (comorbid_plan(), its
# cells read by plan_cells()) for the visit data `x`. With `finish = FALSE`,
# the flags of the pass as a data frame of the identifier and the flags,
# before the method's flag rules, the hierarchy and the scores. With
# `plan$pairs`, list(ids = the identifier columns of the visits
# (visit_ids()), pairs = the flags that are set, as (visit, condition)
# pairs: comorbid_pass()); with `plan$masks`, likewise with `masks`, the
# visits' bit masks.
comorbid_memory <- function(x, plan, finish = TRUE) {
  columns <- plan$columns
  cells <- plan$cells
  used <- new.env(parent = emptyenv())
  # Flag rules make new columns: a matrix is made once, of their results.
  by_columns <- plan$as_data_frame || length(plan$method$flag_rules) ||
    plan$free && !is.null(plan$rule$sequela)
  # Flags that only the method's rules read reach them as pairs.
  by_pairs <- finish && !plan$pairs && !plan$masks && rules_read_pairs(plan)
  # One pass per part of the rows (row_parts()), the other rows' codes not
  # read: all passes group the same identifiers into the same visits, so
  # their flags combine cell by cell.
  run <- function(part) {
    classify <- part_classifier(plan, part, used)
    read <- if (is.null(part$rows)) cells else hide_rows(cells, !part$rows)
    pass <- comorbid_states(columns$ids, read$codes, read$states, function(distinct, counts, further) {
      check_column_texts(distinct, cells$codes)
      classify(distinct, counts, further)
    }, cells$roles, aggregate = plan$aggregate, threads = plan$threads,
    as_data_frame = by_columns, pairs = plan$pairs || by_pairs, masks = plan$masks)
    warn_unread_part(plan, used)
    pass
  }
  sparse <- plan$pairs || plan$masks
  merge <- if (plan$masks) merge_masks else if (plan$pairs || by_pairs) merge_pairs else merge_flags
  parts <- row_parts(plan, if (plan$by_column) plan$is10)
  pass <- run(parts[[1L]])
  for (part in parts[-1L]) pass$flags <- merge(pass$flags, run(part)$flags)
  used_method <- plan$method
  if (sparse) {
    # The pass's flags as they are: the methods read in pairs (CMS-HCC) have
    # no flag rule, hierarchy or sequela rule to apply to them.
    if (length(used_method$flag_rules) || length(plan$clears) ||
        plan$free && !is.null(plan$rule$sequela))
      stop("internal: the pairs form of the flags is for methods without rules on the flags")
  } else if (by_pairs) {
    pass$flags <- flag_pairs(pass$flags, length(pass$first), !plan$as_data_frame)
  } else {
    pass$flags <- apply_poa_rules(pass$flags, plan$rule, plan$free)
  }
  report_plan(plan, used$icd %||% 9L)
  if (sparse) {
    if (!plan$aggregate) warn_recurring_ids(ids_at(columns$ids, pass$first), columns$id)
    return(structure(list(visit_ids(columns, pass$first), pass$flags),
                     names = c("ids", if (plan$masks) "masks" else "pairs")))
  }
  flags <- if (finish) finish_flags(pass$flags, used_method, plan$clears, plan$threads) else pass$flags
  if (!plan$as_data_frame && !is.matrix(flags)) flags <- columns_as_matrix(flags, plan$threads)
  if (!plan$aggregate) warn_recurring_ids(ids_at(columns$ids, pass$first), columns$id)
  ids <- visit_ids(columns, pass$first)
  added <- if (length(plan$scores)) flag_scores(flags, used_method, plan$scores)
  memory_result(x, ids, if (length(added)) c(flags, added) else flags, plan$as_data_frame)
}

# The code cells `cells` (code_roles()) with the rows `rows` not read.
# Where each code column is read in one state, those rows' codes are made NA
# instead: the pass then needs no state per row.
hide_rows <- function(cells, rows) {
  if (all(lengths(cells$states) == 1L))
    return(list(codes = lapply(cells$codes, function(column) {
      column[rows] <- NA
      column
    }), states = cells$states))
  list(codes = cells$codes, states = lapply(cells$states, function(state) {
    if (length(state) == 1L) state <- rep(state, length(rows))
    state[rows] <- NA_integer_
    state
  }))
}

# The name of the column of `x` that `icd` (a string) names; "9" or "10"
# without such a column is taken for a number written as text.
check_icd_column <- function(x, icd) {
  if (icd %in% c("9", "10") && !icd %in% names(x))
    abort("`icd` must be the number %s or the name of a column of `x`; '%s' is no column", icd, icd,
          arg = "icd", kind = "column")
  check_column(x, icd, "icd")
}

# The classification of each row, from the column `name` of 9 or 10 (numbers,
# texts or a factor): TRUE for ICD-10, FALSE for ICD-9-CM.
icd_column_values <- function(values, name, n) {
  if (!is.atomic(values) || length(values) != n ||
      is.object(values) && !is.factor(values))
    abort("`x$%s` (`icd`) must be a vector of 9 or 10 per row, not %s", name, describe(values),
          arg = "icd", kind = "column")
  # Values are read as their texts ("9", "10"); writing millions of numbers as
  # text costs more than the pass, so only the numbers that are not exactly 9
  # or 10, and only the levels of a factor, are written.
  if (is.factor(values)) {
    level <- unclass(values)
    attributes(level) <- NULL
    is10 <- (levels(values) == "10")[level]
    read <- (levels(values) %in% c("9", "10"))[level]
    bad <- which(is.na(read) | !read)
  } else if (is.numeric(values)) {
    is10 <- values == 10
    other <- which(!(is10 | values == 9))
    if (anyNA(is10)) other <- sort(c(other, which(is.na(is10))))
    text <- as.character(values[other])
    is10[other] <- text == "10"
    bad <- other[!text %in% c("9", "10")]
  } else {
    text <- as.character(values)
    is10 <- text == "10"
    bad <- which(!text %in% c("9", "10"))
  }
  if (length(bad))
    abort_icd_value(name, as.character(values[bad[1L]]),
                    sprintf("row %d%s", bad[1L],
                            if (length(bad) > 1L) sprintf(" and %s more",
                                                          format_count(length(bad) - 1L))
                            else ""))
  attributes(is10) <- NULL
  is10
}

# Stops at a value of the column `name` of classifications that is neither 9
# nor 10, `where` saying which rows hold it.
abort_icd_value <- function(name, value, where)
  abort("`x$%s` (`icd`) must hold 9 (ICD-9-CM) or 10 (ICD-10) in every row, not %s (%s)",
        name, quote_value(value), where, arg = "icd", kind = "column")

# The map reader (map_reader()) of a call whose classification is `icd`: 9,
# 10, a column's name (both classifications, a map of one's own split between
# them) or NULL (guessed later). Maps are read at once wherever the
# classification is known, so that a wrong entry stops the call before any
# row is read.
read_maps <- function(map, short_map, icd, quiet) {
  by_column <- is.character(icd)
  split <- if (by_column && !is_map_name(map)) icd_split_map(map, short_map)
  report_split_map(split, quiet)
  maps <- map_reader(map, short_map, split)
  if (by_column) {
    for (k in attr(maps, "classifications") %||% c(9L, 10L)) maps(k)
  } else if (!is.null(icd)) {
    maps(icd)
  } else if (!is_map_name(map)) {
    check_map(map)
  }
  maps
}

# The resolved map of each classification (9 or 10) as a function of it,
# each read when first asked for: a shipped map by name resolves to the list
# of that classification; a map of one's own is read under it, or, for
# visits of both classifications, `split` (icd_split_map()) gives the
# entries each classification reads.
# The attribute "classifications" holds those the method of a shipped map's
# name has lists of (NULL for a map of one's own); a suffix such as "_icd10"
# does not narrow it, so that its codes are guessed as ever and a suffix
# that contradicts them is named.
map_reader <- function(map, short_map, split = NULL) {
  resolved <- new.env(parent = emptyenv())
  reader <- function(icd) {
    key <- as.character(icd)
    if (is.null(resolved[[key]]))
      resolved[[key]] <- resolve_map(if (is.null(split)) map else split[[key]], short_map, icd)
    resolved[[key]]
  }
  if (is_map_name(map)) {
    attr(reader, "classifications") <- method_classifications(map_method(map))
    attr(reader, "method") <- map_method(map)[c("name", "title")]
  }
  reader
}

check_map <- function(map) {
  if (is.character(map))
    abort("`map` must be a named list of codes or the name of a shipped map, not %s",
          describe(map), arg = "map", kind = "method")
  if (!is.list(map) ||
      (length(map) && (is.null(names(map)) || anyNA(names(map)) || !all(nzchar(names(map))))))
    abort("`map` must be a named list with one character vector of codes per comorbidity",
          arg = "map", kind = "method")
  if (anyDuplicated(names(map)))
    abort("`map` must have distinct names; '%s' appears twice",
          names(map)[anyDuplicated(names(map))], arg = "map", kind = "method")
  checked <- lapply(names(map), function(name) {
    entries <- check_codes(map[[name]], sprintf("map$%s", name))
    if (anyNA(entries)) abort("`map$%s` holds NA, which is no code (NA)", name,
                              arg = "map", kind = "method")
    entries
  })
  names(checked) <- names(map)
  checked
}
