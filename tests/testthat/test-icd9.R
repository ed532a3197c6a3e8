# ICD-9-CM rules: published codes and ranges read as short-form roots, the
# entries of a map of one's own, and the flags of codes under a resolved map.

test_that("published codes and ranges become the short-form roots", {
  cases <- list(
    list("428.x", "428"),
    list("425.5", "4255"),
    list("398.91", "39891"),
    list("425.4-425.9", paste0("425", 4:9)),
    list("430.x-438.x", as.character(430:438)),
    list("174.x-195.8", c(as.character(174:194), paste0("195", 0:8))),
    list("344.0-344.6", paste0("344", 0:6)),
    list("042.x-044.x", c("042", "043", "044")),
    list("093.0, 070.22", c("07022", "0930")),
    list("V43.4, V56.x", c("V434", "V56")),
    list("V42.0-V42.79", paste0("V42", 0:7)),
    list("E800-E801.3", c("E800", paste0("E801", 0:3))),
    list("296.04, 296.14", c("29604", "29614")),
    list("446.x, 446.5", c("446", "4465"))
  )
  for (case in cases)
    expect_identical(dxcode:::published_to_roots(case[[1]]), case[[2]], info = case[[1]])
})

test_that("unreadable published ranges fail with their message", {
  cases <- list(
    list("42.x", "the major of '42' must have its full width"),
    list("425.9-425.4", "the range '4259-4254' is empty"),
    list("V42.0-420.9", "the range 'V420-4209' mixes kinds of codes"),
    list("425.a", "cannot read the published code '425.a'"),
    list("1-2-3", "cannot read the published range '1-2-3'")
  )
  for (case in cases)
    expect_error(dxcode:::published_to_roots(case[[1]]), case[[2]], fixed = TRUE,
                 info = case[[1]])
})

test_that("a decimal map, ranges, published 428.x and any case are read", {
  visits <- data.frame(id = c("a", "b", "c", "d", "e"),
                       code = c("4280", "v1001", "40391", "4019", "E8001"))
  maps <- list(
    list(list(chf = "428.0"), "chf", c(TRUE, FALSE, FALSE, FALSE, FALSE)),
    list(list(chf = "428.x"), "chf", c(TRUE, FALSE, FALSE, FALSE, FALSE)),
    list(list(history = "V10.01"), "history", c(FALSE, TRUE, FALSE, FALSE, FALSE)),
    list(list(history = "v10"), "history", c(FALSE, TRUE, FALSE, FALSE, FALSE)),
    list(list(htn = "401-405"), "htn", c(FALSE, FALSE, TRUE, TRUE, FALSE)),
    list(list(htn = "401.0-401.9"), "htn", c(FALSE, FALSE, FALSE, TRUE, FALSE)),
    list(list(htn = " 403.9 - 404 "), "htn", c(FALSE, FALSE, TRUE, FALSE, FALSE)),
    list(list(falls = "e800-E801.3"), "falls", c(FALSE, FALSE, FALSE, FALSE, TRUE))
  )
  for (case in maps)
    expect_identical(unname(comorbid(visits, case[[1]], quiet = TRUE)[, case[[2]]]), case[[3]],
                     label = unlist(case[[1]]))
  expect_identical(dxcode:::resolve_map(list(a = c("401-405", "402.1"), b = character())),
                   list(a = c("401", "402", "403", "404", "405", "4021"), b = character()))
})

test_that("a map entry that is no code or range fails naming category and entry", {
  visits <- data.frame(id = "a", code = "4280")
  expect_messages(list(
    list(quote(comorbid(visits, list(chf = c("428", "foo")))),
         "`map$chf` holds 'foo', which is neither a code nor a range of codes"),
    list(quote(comorbid(visits, list(htn = "401-402-403"))),
         "`map$htn` holds '401-402-403', which is neither a code nor a range of codes"),
    list(quote(comorbid(visits, list(htn = "401-"))),
         "`map$htn` holds '401-', which is neither a code nor a range of codes"),
    list(quote(comorbid(visits, list(htn = "405-401"))),
         "`map$htn` holds '405-401', which is no range of codes: the range '405-401' is empty"),
    list(quote(comorbid(visits, list(x = "V42.0-420.9"))),
         "`map$x` holds 'V42.0-420.9', which is no range of codes: the range 'V420-4209' mixes kinds of codes"),
    list(quote(comorbid(visits, list(x = NA_character_))), "`map$x` holds NA, which is no code (NA)"),
    list(quote(comorbid(visits, list(chf = "428.0"), short_map = TRUE)),
         "`map$chf` holds '428.0', which is neither a code nor a range of codes")
  ))
})

test_that("code_flags() gives each code's flags under a resolved map", {
  map <- dxcode:::resolve_map(list(diab = "250", chf = "428.x", htn = "401-405"))
  codes <- c("25000", " 250.01", "4280", "428", "42", "4019", NA, "", "foo", "v1001")
  expected <- cbind(diab = c(TRUE, TRUE, rep(FALSE, 8)),
                    chf = c(FALSE, FALSE, TRUE, TRUE, rep(FALSE, 6)),
                    htn = c(rep(FALSE, 5), TRUE, rep(FALSE, 4)))
  expect_identical(dxcode:::code_flags(codes, map), expected)
  expect_identical(dxcode:::code_flags(c("250.00", "25000"), map, short_code = TRUE)[, "diab"],
                   c(FALSE, TRUE))
  expect_identical(dim(dxcode:::code_flags(character(), map)), c(0L, 3L))
})
