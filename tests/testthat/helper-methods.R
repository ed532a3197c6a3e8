# Shared by the tests of the published methods (test-methods-published.R)
# and of presence on admission (test-poa.R): random claims of a method, and
# medicalcoder's flags under this package's names.

# Visits of `n` codes drawn with skew, a third from the method's own list and
# the rest from the billable codes of the classification, in short or
# decimal form; one age per visit, band edges and NA among them.
random_method_visits <- function(method, icd, n = 4000L, visits = 600L) {
  own <- comorbidity_codes$code[comorbidity_codes$method == method &
                                  comorbidity_codes$icd == icd & comorbidity_codes$dx == 1L]
  billable <- if (icd == 9L) dxcodeHierarchy$dxcode[dxcodeHierarchy$billable]
              else icd10cm_codes$code[!is.na(icd10cm_codes$billable_first_year)]
  skewed <- function(pool, k) {
    pool <- sample(unique(pool))
    pool[sample.int(length(pool), k, replace = TRUE, prob = 1 / seq_along(pool)^0.7)]
  }
  codes <- sample(c(skewed(own, n %/% 3L), skewed(billable, n - n %/% 3L)))
  decimal <- if (icd == 9L) short_to_decimal(codes)
             else ifelse(nchar(codes) > 3L, paste0(substr(codes, 1, 3), ".", substring(codes, 4)), codes)
  codes <- ifelse(runif(n) < 0.5, codes, decimal)
  id <- sort(sample.int(visits, n, replace = TRUE))
  ages <- c(sample(c(50, 60, 70, 80, NA), 40, replace = TRUE), round(runif(visits, 18, 99), 1))
  data.frame(id = id, code = codes, age = sample(ages, visits)[id], stringsAsFactors = FALSE)
}

# medicalcoder's flags (after its hierarchy) under this package's condition
# names, with the documented decisions applied: Glasheen 2019's AIDS clears
# HIV and its severe renal disease the milder one. Returns the flags and the
# number of flags so cleared per visit.
medicalcoder_flags <- function(theirs, method, conditions) {
  cleared <- integer(nrow(theirs))
  if (method == "charlson_cdmf2019") {
    for (pair in list(c("hiv", "aids"), c("rndm", "rnds"))) {
      both <- theirs[[pair[1]]] == 1L & theirs[[pair[2]]] == 1L
      cleared <- cleared + both
      theirs[[pair[1]]][both] <- 0L
    }
  }
  walk <- comorbidity_crosswalk(sub("_.*$", "", method))
  walk <- walk[!walk$helper, ]
  flags <- lapply(conditions, function(condition) {
    sources <- intersect(walk$source[walk$condition == condition], names(theirs))
    Reduce(`|`, lapply(sources, function(s) theirs[[s]] == 1L), logical(nrow(theirs)))
  })
  list(flags = structure(flags, names = conditions), cleared = cleared)
}

# The visits (id, code, poa as 1/0/NA, pdx as 1/0/NA) given to medicalcoder
# as the oracle of presence on admission and the principal diagnosis of the
# method `method`, with the documented decisions where dxcode's reading is
# the sound one:
# * NA marks a secondary diagnosis (medicalcoder drops the code): given as 0.
# * An unknown POA (NA, AHRQ's "no indicator") does not count as present,
#   whatever the other codes of the condition say; medicalcoder clears a
#   condition one of whose codes has NA even beside a code present, so NA is
#   given as 0.
# * Except an acute cerebrovascular code of an AHRQ release without an
#   indicator: AHRQ's programs set CBVD_NPOA only for N and U, so it leaves
#   a sequela beside it counting (CBVD = CBVD_POA or (not CBVD_POA and not
#   CBVD_NPOA and CBVD_SQLA)), where medicalcoder, given 0, clears it. Such a
#   code flags nothing else (the acute codes are in CBVD_POA only, none
#   exempt), so it is left out of medicalcoder's input.
# * The Quan-era Elixhauser methods count only codes present on admission
#   (medicalcoder ignores POA there): the others are left out.
medicalcoder_poa_input <- function(visits, method) {
  sequela <- dxcode:::method_poa(dxcode:::method(method))$sequela
  if (!is.null(sequela)) {
    acute <- dxcode:::icd_short_form(visits$code, 10) %in% sequela$acute
    visits$code[acute & is.na(visits$poa)] <- NA
  }
  visits$pdx[is.na(visits$pdx)] <- 0L
  visits$poa[is.na(visits$poa)] <- 0L
  if (method %in% c("elixhauser_quan2005", "elixhauser_elixhauser1998", "elixhauser_ahrq_web"))
    visits$code[!visits$poa %in% 1L] <- NA
  visits
}
