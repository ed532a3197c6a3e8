# icd_crosswalk() against a slow join of icd_gems written plainly, code by
# code; translate_map() against the GEM pairs of the codes its map flags; the
# groupers against their data sets.

gem_year <- attr(icd_gems, "release_year")
gem_direction <- c(`9` = "icd9_to_icd10", `10` = "icd10_to_icd9")
other <- c(`9` = 10, `10` = 9)

# The billable codes and the headers of each classification's list of the
# GEM's year.
billable_codes <- list(
  `9` = dxcodeHierarchy$dxcode[dxcodeHierarchy$billable],
  `10` = with(icd10cm_codes, code[!is.na(billable_first_year) & billable_first_year <= gem_year &
                                    gem_year <= billable_last_year]))
header_codes <- list(
  `9` = dxcodeHierarchy$dxcode[!dxcodeHierarchy$billable],
  `10` = setdiff(with(icd10cm_codes, code[first_year <= gem_year & gem_year <= last_year]),
                 billable_codes[["10"]]))

rows_by_source <- split(seq_len(nrow(icd_gems)), paste(icd_gems$direction, icd_gems$source))
rows_by_target <- split(seq_len(nrow(icd_gems)), paste(icd_gems$direction, icd_gems$target))

decimal_of <- function(short, icd) {
  if (icd == 10) return(ifelse(nchar(short) > 3, sub("^(...)", "\\1.", short), short))
  width <- ifelse(startsWith(short, "E"), 4L, 3L)
  ifelse(nchar(short) > width, paste0(substr(short, 1, width), ".", substring(short, width + 1)),
         short)
}

no_target <- function(reason) {
  data.frame(target = NA_character_, approximate = NA, no_map = NA, combination = NA,
             scenario = NA_integer_, choice_list = NA_integer_, reason = reason,
             stringsAsFactors = FALSE)
}

# The GEM rows of one short code, as the help page of icd_crosswalk() says.
reference_rows <- function(short, from, direction, exact, first) {
  columns <- c("target", "approximate", "no_map", "combination", "scenario", "choice_list")
  forward <- icd_gems[rows_by_source[[paste(gem_direction[[as.character(from)]], short)]] %||%
                        integer(), columns]
  into <- icd_gems[rows_by_target[[paste(gem_direction[[as.character(other[[as.character(from)]])]],
                                         short)]] %||% integer(), ]
  reversed <- data.frame(target = sort(unique(into$source)), stringsAsFactors = FALSE)
  reversed$approximate <- vapply(reversed$target, function(t) all(into$approximate[into$source == t]), NA)
  reversed <- cbind(reversed, no_map = rep(FALSE, nrow(reversed)), combination = rep(NA, nrow(reversed)),
                    scenario = rep(NA_integer_, nrow(reversed)), choice_list = rep(NA_integer_, nrow(reversed)))
  rows <- switch(direction,
    forward = forward,
    backward = reversed,
    both = {
      added <- reversed[!reversed$target %in% forward$target, ]
      if (nrow(added)) forward <- forward[!forward$no_map, ]
      rbind(forward, added)
    })
  if (!nrow(rows)) return(no_target("not in the GEM"))
  if (exact) rows <- rows[!rows$approximate | rows$no_map, ]
  if (first) rows <- rows[is.na(rows$scenario) | rows$scenario <= 1, ]
  if (!nrow(rows)) return(no_target("approximate only"))
  rows$reason <- ifelse(rows$no_map, "no map", NA_character_)
  rows
}

reference_crosswalk <- function(codes, from, direction = "forward", exact = FALSE, first = FALSE) {
  icd <- as.character(from)
  out <- lapply(codes, function(code) {
    short <- toupper(gsub(".", "", trimws(code), fixed = TRUE))
    decimal <- grepl(".", code, fixed = TRUE)
    listed <- !is.na(short) && (!is.null(rows_by_source[[paste(gem_direction[[icd]], short)]]) ||
                                  direction != "forward")
    children <- if (!is.na(short) && short %in% header_codes[[icd]] &&
                    is.null(rows_by_source[[paste(gem_direction[[icd]], short)]]))
      billable_codes[[icd]][startsWith(billable_codes[[icd]], short)]
    looked <- if (length(children)) children else short
    shown <- if (length(children)) (if (decimal) decimal_of(children, from) else children) else code
    do.call(rbind, Map(function(one, as) {
      rows <- if (is.na(one)) no_target("not in the GEM")
              else reference_rows(one, from, direction, exact, first)
      if (decimal) rows$target <- ifelse(is.na(rows$target), NA, decimal_of(rows$target, other[[icd]]))
      cbind(code = rep(as, nrow(rows)), rows, stringsAsFactors = FALSE)
    }, looked, shown))
  })
  out <- do.call(rbind, out)
  rownames(out) <- NULL
  out
}

# Codes of `from` of every kind the GEMs tell apart, in random forms.
random_gem_codes <- function(from, n) {
  icd <- as.character(from)
  own <- icd_gems[icd_gems$direction == gem_direction[[icd]], ]
  into <- icd_gems[icd_gems$direction == gem_direction[[as.character(other[[icd]])]], ]
  kinds <- list(
    listed = unique(own$source),
    combination = unique(own$source[own$combination]),
    no_map = own$source[own$no_map],
    exact = unique(own$source[!own$approximate]),
    target = unique(stats::na.omit(into$target)),
    header = header_codes[[icd]],
    absent = if (from == 10) setdiff(icd10cm_codes$code, c(own$source, header_codes[[icd]]))
             else c("0019", "V9999", "E0000"))
  short <- unlist(lapply(kinds, function(codes) sample(codes, min(n, length(codes)))))
  decimal <- runif(length(short)) < 0.4
  codes <- ifelse(decimal, decimal_of(short, from), short)
  lower <- runif(length(codes)) < 0.2
  codes[lower] <- tolower(codes[lower])
  c(sample(codes), NA, "not a code", codes[1:3])
}

test_that("icd_crosswalk() gives the rows of a plain join of icd_gems for codes of every kind", {
  set.seed(37)
  readings <- expand.grid(direction = c("forward", "backward", "both"), exact = c(FALSE, TRUE),
                          first = c(FALSE, TRUE), stringsAsFactors = FALSE)
  for (from in c(9, 10)) {
    codes <- random_gem_codes(from, 25)
    for (k in seq_len(nrow(readings))) {
      r <- readings[k, ]
      got <- suppressWarnings(icd_crosswalk(codes, from = from, direction = r$direction,
                                            exact = r$exact,
                                            combinations = if (r$first) "first" else "all",
                                            quiet = TRUE))
      expect_identical(got, reference_crosswalk(codes, from, r$direction, r$exact, r$first),
                       info = paste(from, r$direction, r$exact, r$first))
    }
  }
})

test_that("icd_crosswalk() gives CMS's combinations, in the form of each code", {
  expect_identical(icd_crosswalk("0730", quiet = TRUE)[c("target", "combination", "scenario", "choice_list")],
                   data.frame(target = c("A70", "J17"), combination = TRUE, scenario = 1L,
                              choice_list = 1:2, stringsAsFactors = FALSE))
  backward <- icd_crosswalk(c("A021", "a02.1"), from = 10)
  expect_identical(backward$target, c("0031", "99591", "003.1", "995.91"))
  expect_identical(backward$choice_list, c(1L, 2L, 1L, 2L))
  expect_true(all(backward$combination & backward$scenario == 1L))
  expect_identical(icd_crosswalk("073.0", from = 9)$target, c("A70", "J17"))
  expect_identical(icd_crosswalk("428.0", from = 9)$target, "I50.9")
})

test_that("icd_crosswalk() says what it guessed and which headers it looked up", {
  expect_message(icd_crosswalk(c("0730", "4280")),
                 "Using from = 9 (guessed from the data; give `from` to choose, or quiet = TRUE)",
                 fixed = TRUE)
  expect_message(out <- icd_crosswalk("073", from = 9),
                 "Looking up 1 header as the 4 billable codes below it in the final ICD-9-CM release",
                 fixed = TRUE)
  expect_identical(unique(out$code), c("0730", "0737", "0738", "0739"))
  expect_message(out <- icd_crosswalk("I50.2", from = 10),
                 "in the ICD-10 list of FY2016 ('I50.2' is 'I50.20', 'I50.21', 'I50.22', ...)",
                 fixed = TRUE)
  expect_identical(unique(out$code), c("I50.20", "I50.21", "I50.22", "I50.23"))
  expect_identical(unique(out$target[!out$combination]), c("428.20", "428.21", "428.22", "428.23"))
  expect_silent(icd_crosswalk(c("0730", "073"), quiet = TRUE))
  expect_warning(icd_crosswalk(c("0730", "I509"), from = 9, quiet = TRUE),
                 "cannot be read as ICD-9-CM codes and have no target")
  expect_messages(list(
    list(quote(icd_crosswalk(c("0730", "A021"))),
         "give `from = 9` or `from = 10` (one call per era)"),
    list(quote(icd_crosswalk("4280", from = 9, to = 9)),
         "`to` must be the other classification than the codes' (`from = 9`), not 9"),
    list(quote(icd_crosswalk("4280", from = 11)), "`from` must be 9 (ICD-9-CM) or 10 (ICD-10)"),
    list(quote(icd_crosswalk("4280", direction = "sideways")), "`direction` must be one of"),
    list(quote(icd_crosswalk("4280", combinations = "none")), "`combinations` must be one of"),
    list(quote(icd_crosswalk(4280)), "`codes` must be a character vector or factor")
  ))
  expect_identical(icd_crosswalk("I509", to = 9)$target, c("4280", "4289"))
})

test_that("icd_crosswalk() of a database table gives the rows of memory", {
  con <- local_db("sqlite")
  set.seed(38)
  codes <- c(random_gem_codes(9, 15), "073", "V23", NA, NA)
  DBI::dbWriteTable(con, "codes", data.frame(dx = codes, stringsAsFactors = FALSE))
  for (direction in c("forward", "both")) {
    lazy <- suppressWarnings(icd_crosswalk(dplyr::tbl(con, "codes"), direction = direction,
                                           quiet = TRUE))
    got <- as.data.frame(dplyr::collect(lazy))
    for (flag in c("approximate", "no_map", "combination")) got[[flag]] <- as.logical(got[[flag]])
    want <- suppressWarnings(icd_crosswalk(codes, direction = direction, quiet = TRUE))
    ordered <- function(x) {
      x <- x[do.call(order, c(unname(as.list(x)), method = "radix")), ]
      rownames(x) <- NULL
      x
    }
    expect_equal(ordered(got), ordered(want), info = direction)
  }
  DBI::dbWriteTable(con, "two", data.frame(id = 1, dx = "4280"))
  expect_error(icd_crosswalk(dplyr::tbl(con, "two")), "a lazy table of one column of codes, not of 2")
  drop_dxcode_tables(con)
})

test_that("translate_map() gives the GEM targets of the codes its map flags, and reports the entries without any", {
  map <- list(chf = c("I50", "I11.0"), diabetes = c("E10-E11", "E08.x"), covid = c("U07.1", "J12.82"),
              mixed = c("I21.0", "E14"))
  pairs <- function(from, codes, direction) {
    dir <- gem_direction[[as.character(from)]]
    back <- gem_direction[[as.character(other[[as.character(from)]])]]
    forward <- icd_gems$target[icd_gems$direction == dir & icd_gems$source %in% codes]
    reversed <- icd_gems$source[icd_gems$direction == back & icd_gems$target %in% codes]
    sort(unique(stats::na.omit(switch(direction, forward = forward, backward = reversed,
                                      both = c(forward, reversed)))), method = "radix")
  }
  check <- function(map, from, direction) {
    translated <- translate_map(map, to = other[[as.character(from)]], direction = direction,
                                quiet = TRUE)
    billable <- billable_codes[[as.character(from)]]
    flags <- comorbid(data.frame(id = billable, code = billable), map, id = "id", code = "code",
                      icd = from, as_data_frame = FALSE)
    for (category in names(map))
      expect_identical(translated[[category]], pairs(from, billable[flags[, category]], direction),
                       info = paste(from, direction, category))
    translated
  }
  for (direction in c("both", "forward", "backward")) {
    translated <- check(map, 10, direction)
    expect_identical(attr(translated, "untranslated"),
                     data.frame(category = c("covid", "covid", "mixed"),
                                entry = c("U07.1", "J12.82", "E14"),
                                reason = "not in the GEM", stringsAsFactors = FALSE))
  }
  map9 <- list(htn = c("401-405", "4372"), eye = c("36570", "365.71"), tb = "010")
  expect_identical(attr(check(map9, 9, "both"), "untranslated")$entry, character())
  translated <- check(map9, 9, "forward")
  expect_identical(attr(translated, "untranslated"),
                   data.frame(category = "eye", entry = c("36570", "365.71"), reason = "no map",
                              stringsAsFactors = FALSE))
  expect_message(translate_map(map, to = 9),
                 paste("3 of 8 entries of `map` found no ICD-9-CM code in the GEMs: `map$covid` 'U07.1',",
                       "`map$covid` 'J12.82', `map$mixed` 'E14' (listed with the reason in the",
                       "attribute \"untranslated\")"), fixed = TRUE)
  expect_messages(list(
    list(quote(translate_map("charlson", to = 9)),
         "`map` names the published method \"charlson\", which keeps its own lists of both classifications"),
    list(quote(translate_map(list(chf = c("428", "I50")), to = 10)),
         "`map$chf` holds 'I50', which is ICD-10: a map translated to `to = 10` is written in ICD-9-CM"),
    list(quote(translate_map(list(chf = "I5"), to = 9)), "`map$chf` holds 'I5', which is no ICD-10 code")
  ))
})

test_that("a map of one classification on codes of the other points to translate_map()", {
  visits <- data.frame(id = 1:2, code = c("4280", "25000"))
  expect_error(comorbid(visits, list(chf = c("I50", "4280")), quiet = TRUE),
               "for ICD-9-CM codes, translate the map with translate_map(map, to = 9)", fixed = TRUE)
  translated <- translate_map(list(chf = c("I50", "I11.0")), to = 9)
  expect_identical(comorbid(visits, translated, quiet = TRUE, as_data_frame = FALSE)[, "chf"],
                   c(`1` = TRUE, `2` = FALSE))
})

test_that("ccs_category() and is_chronic() read the shipped lists, NA for codes they lack", {
  set.seed(39)
  known <- sample(union(icd9_ccs$code, icd9_chronic$code), 400)
  codes <- c(known, "250", "I509", NA, "", "V2389 ")
  shown <- ifelse(runif(length(codes)) < 0.5, decimal_of(codes, 9), codes)
  ccs <- ccs_category(shown)
  at <- match(trimws(codes), icd9_ccs$code)
  expect_identical(ccs, data.frame(code = shown, category = icd9_ccs$category[at],
                                   title = icd9_ccs$title[at], stringsAsFactors = FALSE))
  expect_identical(is_chronic(shown), icd9_chronic$chronic[match(trimws(codes), icd9_chronic$code)])
  expect_identical(is_chronic(factor(c("4280", "0010"))), c(TRUE, FALSE))
  # Every billable code of the final release has one category.
  billable <- billable_codes[["9"]]
  expect_true(all(billable %in% icd9_ccs$code) && !anyDuplicated(icd9_ccs$code))
  expect_false(anyNA(ccs_category(billable)$category))
  expect_identical(ccs_category("0730")$title, icd9_ccs$title[icd9_ccs$code == "0730"])
})
