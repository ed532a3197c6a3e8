test_that("example_visits() makes reproducible visits of adjacent rows", {
  set.seed(5)
  short <- example_visits(300, codes_per_visit = 4)
  set.seed(5)
  decimal <- example_visits(300, codes_per_visit = 4, short_code = FALSE)
  expect_named(short, c("visit_id", "code"))
  expect_identical(decimal_to_short(decimal$code), short$code)
  expect_identical(short_to_decimal(short$code), decimal$code)
  expect_identical(decimal$visit_id, short$visit_id)
  runs <- rle(short$visit_id)
  expect_identical(length(runs$values), 300L)
  expect_false(anyDuplicated(runs$values) > 0)
  expect_true(all(runs$lengths >= 1 & runs$lengths <= 7))
  expect_false(anyNA(short$code))
  expect_identical(nrow(example_visits(0)), 0L)
  expect_identical(nrow(example_visits(0, icd = 10, extra = TRUE)), 0L)
})

# The target shares of the help page's table, per category of each map.
example_targets <- list(
  elixhauser = c(hypertension = 0.50, diabetes = 0.25, fed = 0.25, carit = 0.20, cpd = 0.18,
                 dane = 0.15, chf = 0.12, rf = 0.12, obes = 0.12, depre = 0.12, hypothy = 0.12,
                 ond = 0.07, valv = 0.05, pvd = 0.05, coag = 0.05, drug = 0.05, ld = 0.04,
                 alcohol = 0.04, psycho = 0.04, wloss = 0.04, rheumd = 0.03, solidtum = 0.03,
                 metacanc = 0.025, para = 0.025, pcd = 0.025, blane = 0.015, lymph = 0.01,
                 pud = 0.005, aids = 0.003),
  charlson = c(mi = 0.10, chf = 0.12, pvd = 0.05, cevd = 0.10, dementia = 0.06, cpd = 0.18,
               diabetes = 0.25, hp = 0.025, rend = 0.12, metacanc = 0.025, aids = 0.003))

# The share of visits with each target condition, the two forms of
# hypertension and of diabetes taken together.
example_shares <- function(flags) {
  either <- function(a, b) {
    if (all(c(a, b) %in% colnames(flags))) mean(flags[, a] | flags[, b]) else NA
  }
  shares <- colMeans(flags)
  c(shares, hypertension = either("hypunc", "hypc"),
    diabetes = either("diabunc", "diabc"), diabetes = either("diab", "diabwc"))
}

test_that("example visits have the prevalences of the help page in both classifications", {
  for (icd in c(9, 10)) {
    set.seed(20240)
    visits <- example_visits(100000, icd = icd)
    expect_true(all(is_billable(unique(visits$code), icd = icd)))
    for (map in names(example_targets)) {
      target <- example_targets[[map]]
      shares <- example_shares(comorbid(visits, map, icd = icd, quiet = TRUE, as_data_frame = FALSE))
      shares <- shares[!is.na(shares) & !is.na(names(shares))]
      shares <- shares[match(names(target), names(shares))]
      off <- shares < target / 2 | shares > target * 2
      expect_false(any(off), label = sprintf("%s shares with icd = %d off by more than a factor of two: %s",
                                             map, icd, paste(names(target)[off], collapse = ", ")))
    }
    score <- charlson_score(visits, icd = icd, quiet = TRUE)
    bands <- prop.table(table(cut(score, c(-Inf, 0, 2, 4, Inf),
                                  labels = c("0", "1-2", "3-4", "5+"))))
    expect_true(bands[["0"]] >= 0.35 && bands[["0"]] <= 0.45, label = "Charlson index 0")
    expect_true(bands[["1-2"]] >= 0.30 && bands[["1-2"]] <= 0.35, label = "Charlson index 1-2")
    expect_true(bands[["3-4"]] >= 0.12 && bands[["3-4"]] <= 0.18, label = "Charlson index 3-4")
    expect_true(bands[["5+"]] >= 0.08 && bands[["5+"]] <= 0.15, label = "Charlson index 5+")
  }
})

test_that("extra = TRUE adds a principal diagnosis first, POA, age and sex", {
  for (icd in c(9, 10)) {
    set.seed(8)
    visits <- example_visits(2000, codes_per_visit = 5, icd = icd, extra = TRUE)
    set.seed(8)
    decimal <- example_visits(2000, codes_per_visit = 5, icd = icd, extra = TRUE, short_code = FALSE)
    expect_named(visits, c("visit_id", "code", "principal", "poa", "age", "sex"))
    expect_identical(decimal_to_short(decimal$code, icd = icd), visits$code)
    expect_identical(decimal[names(decimal) != "code"], visits[names(visits) != "code"])
    runs <- rle(visits$visit_id)
    expect_identical(length(runs$values), 2000L)
    expect_true(all(runs$lengths >= 2 & runs$lengths <= 10))
    first <- !duplicated(visits$visit_id)
    expect_identical(visits$principal, first)
    expect_true(all(visits$poa[first] == "Y"))
    expect_setequal(unique(visits$poa), c("Y", "N", "U", "W"))
    expect_true(all(is_billable(unique(visits$code), icd = icd)))
    # Age and sex belong to the visit; childbirth to women of 18 to 42.
    expect_identical(lengths(lapply(split(visits$age, visits$visit_id), unique)),
                     structure(rep(1L, 2000), names = runs$values))
    expect_true(all(visits$sex %in% c("F", "M")) && all(visits$age >= 18 & visits$age <= 100))
    birth <- visits$principal & visits$code == if (icd == 10) "O80" else "650"
    expect_true(any(birth))
    expect_true(all(visits$sex[birth] == "F" & visits$age[birth] <= 42))
  }
})

test_that("example_visits() rejects bad arguments by name", {
  expect_messages(list(
    list(quote(example_visits(-1)), "`n_visits` must be a whole number from 0 to 2147483647, not -1"),
    list(quote(example_visits("10")),
         "`n_visits` must be a whole number from 0 to 2147483647, not a character"),
    list(quote(example_visits(Inf)), "`n_visits` must be a whole number from 0 to 2147483647, not Inf"),
    list(quote(example_visits(1.5)), "`n_visits` must be a whole number from 0 to 2147483647, not 1.5"),
    list(quote(example_visits(10, codes_per_visit = 0)),
         "`codes_per_visit` must be a whole number from 1 to 107374182 for 10 visits, not 0"),
    list(quote(example_visits(2, 1e9)),
         "`codes_per_visit` must be a whole number from 1 to 536870912 for 2 visits, not 1e+09"),
    list(quote(example_visits(2, 2.5)),
         "`codes_per_visit` must be a whole number from 1 to 536870912 for 2 visits, not 2.5"),
    list(quote(example_visits(10, short_code = NA)), "`short_code` must be TRUE or FALSE, not a logical NA"),
    list(quote(example_visits(10, icd = 11)), "`icd` must be 9 (ICD-9-CM) or 10 (ICD-10), not 11"),
    list(quote(example_visits(10, extra = "yes")), "`extra` must be TRUE or FALSE, not a character")
  ))
})
