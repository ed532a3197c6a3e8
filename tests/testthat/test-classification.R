# The table of classifications: the shipped rows offer the same rules, and a
# classification added as one row is read by comorbid() like the shipped ones.

test_that("the shipped classifications offer the same rules", {
  rules9 <- dxcode:::classification(9L)
  rules10 <- dxcode:::classification(10L)
  expect_identical(names(rules9), names(rules10))
  expect_identical(c(rules9$name, rules10$name), c("ICD-9-CM", "ICD-10"))
  expect_identical(dxcode:::classification_numbers(), c(9L, 10L))
})

# A toy classification: "T" and one to three digits; a map entry is a code
# that stands for itself and the codes that extend it.
toy_short_form <- function(x, short_code = NULL) {
  x <- toupper(trimws(x))
  x[!grepl("^T[0-9]{1,3}$", x)] <- NA
  x
}

toy_rules <- list(
  name = "TOY",
  short_form = toy_short_form,
  entry_roots = function(entries, short_map, arg) {
    roots <- toy_short_form(entries)
    if (anyNA(roots)) stop(sprintf("`%s` holds no toy code", arg), call. = FALSE)
    unique(roots)
  },
  short_flags = function(short, map) {
    flags <- vapply(map, function(roots)
      Reduce(`|`, lapply(roots, function(root) startsWith(short, root) %in% TRUE),
             logical(length(short))), logical(length(short)))
    matrix(flags, length(short), length(map), dimnames = list(NULL, names(map)))
  })

test_that("a classification added as one row of the table is read by comorbid()", {
  dxcode:::add_classification(99L, toy_rules)
  on.exit(rm("99", envir = dxcode:::classification_table))
  visits <- data.frame(id = c(1, 1, 2, 3, 3, 4), code = c("T12", " t3", "T40", "4280", NA, "T9"))
  map <- list(low = "T1", mid = c("T3", "T4"))
  expect_warning(flags <- comorbid(visits, map, id = "id", code = "code", icd = 99),
                 "TOY codes")
  expect_identical(unname(flags), matrix(c(TRUE, FALSE, FALSE, FALSE, TRUE, TRUE, FALSE, FALSE), 4L))
  expect_identical(dimnames(flags), list(c("1", "2", "3", "4"), c("low", "mid")))
  expect_identical(is_valid_code(c("T12", "I21", "T1234"), icd = 99), c(TRUE, FALSE, FALSE))
  expect_messages(list(
    list(quote(comorbid(visits, list(low = "X1"), id = "id", code = "code", icd = 99)),
         "`map$low` holds no toy code"),
    list(quote(comorbid(visits, map, id = "id", code = "code", icd = 98)),
         "`icd` must be 9 (ICD-9-CM) or 10 (ICD-10) or 99 (TOY), not 98")))
})
