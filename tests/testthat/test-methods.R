# The table of comorbidity methods: a method added as one row is read by
# comorbid() by name, like the shipped ones.

# Adds the toy method `row` for the rest of the calling test.
local_method <- function(row, envir = parent.frame()) {
  dxcode:::add_method(row)
  withr::defer(rm(list = row$name, envir = dxcode:::method_table), envir = envir)
}

toy_method <- function(...) {
  dxcode:::method_row(
    "toy", "Toy",
    maps = list(`9` = list(hf = "428", dm = "250"), `10` = list(hf = "I50", dm = c("E10", "E11"))),
    hierarchy = c(dm = "hf"), ...)
}

test_that("a method added as one row is used by comorbid() by name, in both classifications", {
  local_method(toy_method())
  visits9 <- data.frame(visit_id = c("a", "a", "b", "c"), code = c("4280", "25000", "250.1", "V700"))
  visits10 <- data.frame(visit_id = c("a", "a", "b", "c"), code = c("I50.9", "E119", "E10", "Z00"))
  flags <- function(hf, dm, ids = c("a", "b", "c"))
    matrix(c(hf, dm), ncol = 2L, dimnames = list(ids, c("hf", "dm")))
  cases <- list(
    list(visits9, "toy", 9, FALSE, flags(c(TRUE, FALSE, FALSE), c(TRUE, TRUE, FALSE))),
    list(visits9, "toy", NULL, TRUE, flags(c(TRUE, FALSE, FALSE), c(FALSE, TRUE, FALSE))),
    list(visits9, "toy_icd9", 9, FALSE, flags(c(TRUE, FALSE, FALSE), c(TRUE, TRUE, FALSE))),
    list(visits10, "toy", NULL, FALSE, flags(c(TRUE, FALSE, FALSE), c(TRUE, TRUE, FALSE))),
    list(visits10, "toy_icd10", 10, TRUE, flags(c(TRUE, FALSE, FALSE), c(FALSE, TRUE, FALSE)))
  )
  for (case in cases)
    expect_identical(comorbid(case[[1]], case[[2]], icd = case[[3]], hierarchy = case[[4]],
                              quiet = TRUE, as_data_frame = FALSE),
                     case[[5]], label = paste(case[[2]], format(case[[3]] %||% "NULL"), case[[4]]))
  # The toy list given as a map of one's own takes the method's hierarchy.
  expect_identical(comorbid(visits9, dxcode:::shipped_map("toy"), icd = 9, hierarchy = TRUE, quiet = TRUE, as_data_frame = FALSE),
                   comorbid(visits9, "toy", icd = 9, hierarchy = TRUE, quiet = TRUE, as_data_frame = FALSE))
  expect_error(comorbid(visits9, "toy_icd10", icd = 9, as_data_frame = FALSE),
               'the map "toy_icd10" is for another classification than `icd = 9`', fixed = TRUE)
  expect_error(dxcode:::shipped_map("toy_icd11"), '"pccc_v3.1", "toy"),', fixed = TRUE)
})

test_that("a method's rules on flags act after the pass, in memory; a database refuses them", {
  # A toy rule: no visit is both hf and dm. Rules take the flags as a list of
  # columns or as a matrix, as expression_rule() does.
  exclusive <- function(flags) {
    if (is.list(flags)) flags$dm <- flags$dm & !flags$hf
    else flags[, "dm"] <- flags[, "dm"] & !flags[, "hf"]
    flags
  }
  local_method(toy_method(flag_rules = list(exclusive)))
  visits <- data.frame(visit_id = c("a", "a", "b"), code = c("4280", "25000", "2501"))
  expect_identical(comorbid(visits, "toy", icd = 9, quiet = TRUE, as_data_frame = FALSE)[, "dm"], c(a = FALSE, b = TRUE))
  skip_without_driver("RSQLite")
  con <- local_db("sqlite")
  expect_error(comorbid(db_table(con, visits), "toy", icd = 9),
               'the rules on flags of the method "toy" do not run in a database yet', fixed = TRUE)
})

test_that("a method added as one row flags a database table as in memory", {
  local_method(toy_method())
  skip_without_driver("RSQLite")
  con <- local_db("sqlite")
  data <- data.frame(id = c(1, 1, 2, 3), code = c("4280", "25000", "250.1", "V700"))
  for (hierarchy in c(FALSE, TRUE))
    expect_equal(collected_flags(comorbid(db_table(con, data), "toy", icd = 9,
                                          hierarchy = hierarchy, quiet = TRUE, as_data_frame = FALSE), "id"),
                 memory_flags(data, "toy", icd = 9, hierarchy = hierarchy),
                 label = paste("hierarchy", hierarchy))
})

test_that("the categories of a method of one classification are checked against the id column", {
  local_method(dxcode:::method_row("toy10", "Toy", maps = list(`10` = list(visit_id = "I50", dm = "E11"))))
  visits <- data.frame(visit_id = c("a", "b"), code = c("I50.9", "E119"), icd = 10)
  refused <- "`map` has a comorbidity named like the id column 'visit_id'; rename one of them"
  expect_messages(list(
    list(quote(comorbid(visits, "toy10", code = "code", icd = 10, as_data_frame = FALSE)), refused),
    list(quote(comorbid(visits, "toy10_icd10", code = "code", as_data_frame = TRUE)), refused),
    list(quote(comorbid(visits, "toy10", code = "code", icd = "icd", as_data_frame = FALSE)), refused)))
  skip_without_driver("RSQLite")
  con <- local_db("sqlite")
  expect_error(comorbid(db_table(con, visits), "toy10", code = "code", icd = "icd"), refused,
               fixed = TRUE)
})

test_that("a method without a list of a classification refuses codes of it, given, guessed or by row", {
  local_method(dxcode:::method_row("toy10", "Toy", maps = list(`10` = list(hf = "I50", dm = "E11"))))
  visits9 <- data.frame(visit_id = c("a", "b"), code = c("4280", "25000"))
  by_row <- data.frame(visit_id = c("a", "b"), code = c("4280", "I50.9"), icd = c(9, 10))
  refused <- "the method \"toy10\" (Toy) reads ICD-10 codes only, not ICD-9-CM codes"
  expect_messages(list(
    list(quote(comorbid(visits9, "toy10", icd = 9, as_data_frame = FALSE)), refused),
    list(quote(comorbid(visits9, "toy10", as_data_frame = FALSE)),
         "the codes are ICD-9-CM: 2 distinct codes only ICD-9-CM can hold ('4280', '25000'); the method \"toy10\" (Toy) reads ICD-10 codes only"),
    list(quote(comorbid(by_row, "toy10", icd = "icd", as_data_frame = FALSE)), refused)))
  # Rows of its one classification only, or codes either could hold, are read.
  expected <- matrix(c(FALSE, TRUE, FALSE, FALSE), 2L, dimnames = list(c("a", "b"), c("hf", "dm")))
  expect_identical(comorbid(transform(by_row, icd = 10, code = c("E800", "I50.9")), "toy10",
                            icd = "icd", quiet = TRUE, as_data_frame = FALSE), expected)
  expect_identical(comorbid(data.frame(visit_id = c("a", "b"), code = c("E800", "I50.9")), "toy10",
                            quiet = TRUE, as_data_frame = FALSE), expected)
  skip_without_driver("RSQLite")
  con <- local_db("sqlite")
  expect_error(comorbid(db_table(con, visits9), "toy10", icd = 9), refused, fixed = TRUE)
  expect_error(comorbid(db_table(con, by_row), "toy10", icd = "icd"), refused, fixed = TRUE)
  only10 <- transform(by_row, icd = 10, code = c("E800", "I50.9"))
  expect_equal(collected_flags(comorbid(db_table(con, only10), "toy10", icd = "icd", quiet = TRUE), "visit_id"),
               memory_flags(only10, "toy10", icd = "icd"))
})

test_that("a map of one's own identical to a shipped list takes its method; a copy without its attributes does not", {
  for (name in c("charlson_quan2005", "pccc_v3.1", "charlson")) {
    row <- dxcode:::method(name)
    list9 <- dxcode:::method_map(row, 9)
    found <- dxcode:::user_method(list9)
    expect_false(is.na(found$name))
    expect_identical(dxcode:::method_map(found, 9), list9)
    plain <- structure(unclass(list9), match = NULL, labels = NULL)
    if (!identical(plain, list9)) expect_true(is.na(dxcode:::user_method(plain)$name))
  }
})

test_that("a name is a shipped map's name exactly when map_names() holds it", {
  names <- dxcode:::map_names()
  near <- c(paste0(names, "x"), sub("_icd", "_icd1", names), toupper(names), "charlson_icd",
            "charlson_icd11", "nope_icd10", "_icd10", "", NA)
  for (name in c(names, near))
    expect_identical(dxcode:::is_map_name(name), !is.na(name) && name %in% names, label = name)
  expect_false(dxcode:::is_map_name(c("charlson", "elixhauser")))
  expect_false(dxcode:::is_map_name(list("charlson")))
})
