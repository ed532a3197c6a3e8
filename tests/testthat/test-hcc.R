# CMS-HCC risk scores: published expected scores and worked examples, the
# rules one by one on small fixtures, and a slow reference straight from the
# tables against hcc_score() on random beneficiaries, in memory and in each
# database engine.

# Beneficiaries of one row each: `diagnoses` a comma-separated list of codes.
hcc_people <- function(cases) {
  data.frame(id = cases$id, age = as.integer(cases$age), sex = cases$sex,
             orec = as.integer(cases$orec), dual = cases$dual,
             institutional = as.logical(cases$institutional),
             new_enrollee = as.logical(cases$new_enrollee), stringsAsFactors = FALSE)
}
hcc_diagnoses <- function(cases) {
  codes <- strsplit(cases$diagnoses, ",", fixed = TRUE)
  data.frame(id = rep(cases$id, lengths(codes)), code = unlist(codes), stringsAsFactors = FALSE)
}
scored <- function(cases, ...) {
  hcc_score(hcc_diagnoses(cases), hcc_people(cases), id = "id", code = "code", quiet = TRUE, ...)
}

test_that("the expected scores of hccpy's tests and the worked examples, each model", {
  # EX1 to EX9: the worked examples of the scoring rules, every term shown
  # there; H1 to H6: hccpy's tests/hcc_tests.py (b2e3c83).
  cases <- utils::read.table(header = TRUE, colClasses = "character", text = "
    id   model age sex orec dual institutional new_enrollee diagnoses                              expected
    EX1  V24   72  F   0    00   FALSE         FALSE        E119,I509,N1830                        1.168
    EX1  V28   72  F   0    00   FALSE         FALSE        E119,I509,N1830                        1.336
    EX2  V24   81  M   1    02   FALSE         FALSE        J449,I509,J9610                        3.036
    EX2  V28   81  M   1    02   FALSE         FALSE        J449,I509,J9610                        2.765
    EX3  V24   50  F   1    01   FALSE         FALSE        F209,F1020,E1022                       1.576
    EX3  V28   50  F   1    01   FALSE         FALSE        F209,F1020,E1022                       1.226
    EX4  V24   58  M   1    00   FALSE         FALSE        C3490,C7951,E119                       3.125
    EX4  V28   58  M   1    00   FALSE         FALSE        C3490,C7951,E119                       2.960
    EX5  V24   88  F   0    04   TRUE          FALSE        A419,L89154,F0390                      2.192
    EX5  V28   88  F   0    04   TRUE          FALSE        A419,L89154,F0390                      2.905
    EX6  V24   66  M   1    00   FALSE         TRUE         E119                                   1.071
    EX6  V28   66  M   1    00   FALSE         TRUE         E119                                   1.155
    EX7  V24   64  F   0    02   FALSE         TRUE         ,                                      0.993
    EX7  V28   64  F   0    02   FALSE         TRUE         ,                                      0.986
    EX8  V24   70  F   0    00   FALSE         FALSE        D66                                    0.578
    EX8  V28   70  F   0    00   FALSE         FALSE        D66                                    0.845
    EX9  V24   77  M   0    00   FALSE         FALSE        E1122,I5022,N184,J449,F0390,I4891,M069,G20A1 4.102
    EX9  V28   77  M   0    00   FALSE         FALSE        E1122,I5022,N184,J449,F0390,I4891,M069,G20A1 4.492
    H1   V24   70  M   0    00   FALSE         FALSE        E1169,I509                             1.148
    H2   V24   70  M   0    00   FALSE         FALSE        E1169,I5030,I509,I211,I209,R05         1.283
    H3   V24   45  F   1    00   FALSE         FALSE        E1169,I5030,I509,I211,I209,R05         1.281
    H4   V24   80  M   0    03   FALSE         FALSE        E109,I509                              1.080
    H5   V24   64  M   0    02   TRUE          FALSE        A021                                   1.446
    H6   V28   70  M   0    00   FALSE         FALSE        E1169,I5030,I509,I211,I209,R05,A4154   1.534")
  cases$id <- paste(cases$id, cases$model)
  got <- scored(cases)
  expect_identical(got$id, cases$id)
  expect_equal(ifelse(cases$model == "V24", got$raw_v24, got$raw_v28), as.numeric(cases$expected),
               tolerance = 1e-12)
  expect_identical(unique(got$segment[grepl("^EX", got$id)]),
                   c("CNA", "CFA", "CPD", "CND", "INS", "NE"))
})

# One beneficiary of V28's community, non-dual, aged segment unless stated.
one_person <- function(codes, age = 70L, sex = "M", orec = 0L, dual = "00",
                       institutional = FALSE, new_enrollee = FALSE) {
  list(x = data.frame(id = rep(1L, length(codes)), code = as.character(codes)),
       people = data.frame(id = 1L, age = age, sex = sex, orec = orec, dual = dual,
                           institutional = institutional, new_enrollee = new_enrollee))
}
hccs_of <- function(person, model) {
  got <- hcc_score(person$x, person$people, model = model, hccs = TRUE, id = "id", code = "code",
                   quiet = TRUE)
  held <- names(got)[vapply(got, isTRUE, NA)]
  as.integer(sub("^hcc([0-9]+)_.*$", "\\1", held))
}

test_that("hierarchies run in ascending order of the parent, each while it is still present", {
  # V28 62 clears 63, and 63 would clear 202, but 63 is gone by its turn:
  # CMS's macro keeps 62 and 202 (all at once would keep 62 alone).
  expect_identical(hccs_of(one_person(c("T8640", "I8500", "G931")), "V28"), c(62L, 202L))
  expect_identical(hccs_of(one_person(c("I8500", "G931")), "V28"), 63L)
  # V24 8 clears the lesser cancers.
  expect_identical(hccs_of(one_person(c("C7951", "C3490", "C50911")), "V24"), 8L)
})

test_that("the age/sex edits: invalid codes and codes of another CC", {
  cases <- list(
    list("V24", "D66", 70L, "F", 48L), list("V24", "D66", 70L, "M", 46L),
    list("V28", "D66", 70L, "F", 112L), list("V28", "D66", 70L, "M", 111L),
    list("V24", "J449", 17L, "M", 112L), list("V24", "J449", 18L, "M", 111L),
    list("V28", "J449", 17L, "M", integer()), list("V28", "J449", 18L, "M", 280L),
    list("V28", "C50011", 49L, "F", 22L), list("V28", "C50011", 50L, "F", 23L),
    list("V28", "P0411", 1L, "M", 137L), list("V28", "P0411", 2L, "M", integer()),
    list("V24", "F3481", 5L, "F", integer()), list("V24", "F3481", 6L, "F", 59L),
    list("V24", "F3481", 18L, "F", 59L), list("V24", "F3481", 19L, "F", integer()))
  for (case in cases)
    expect_identical(hccs_of(one_person(case[[2]], age = case[[3]], sex = case[[4]]), case[[1]]),
                     case[[5]], label = paste(unlist(case[1:4]), collapse = " "))
})

test_that("V28 keeps HCC223 only beside another heart-failure CC", {
  expect_identical(hccs_of(one_person("Z95811"), "V28"), integer())
  # With I50.9 (CC226), which HCC223 then clears.
  expect_identical(hccs_of(one_person(c("Z95811", "I509")), "V28"), 223L)
  expect_identical(hccs_of(one_person(c("Z95811", "I509")), "V24"), c(85L, 186L))
})

coefficient <- function(model, segment, variables) {
  rows <- cms_hcc_coefficients[cms_hcc_coefficients$model == model &
                                 cms_hcc_coefficients$segment == segment, ]
  sum(rows$value[match(variables, rows$variable)])
}

test_that("a new enrollee of 64 with OREC 0 has the cell of 65, and nothing from diagnoses", {
  for (model in c("V24", "V28")) {
    person <- one_person("I509", age = 64L, orec = 0L, new_enrollee = TRUE)
    got <- hcc_score(person$x, person$people, model = model, id = "id", quiet = TRUE)
    expect_identical(got$segment, "NE")
    expect_equal(got[[paste0("raw_", tolower(model))]],
                 coefficient(model, "NE", "NMCAID_NORIGDIS_NEM65"))
    person$people$orec <- 1L
    got <- hcc_score(person$x, person$people, model = model, id = "id", quiet = TRUE)
    expect_equal(got[[paste0("raw_", tolower(model))]],
                 coefficient(model, "NE", "NMCAID_NORIGDIS_NEM60_64"))
  }
})

test_that("ten payment HCCs or more count as D10P", {
  # Eleven V28 HCCs outside every hierarchy and interaction.
  codes <- c("B20", "A021", "A072", "E6601", "E7402", "E7253", "E220", "K860", "I2601",
             "H348110", "T3111")
  ccs <- c(1L, 2L, 6L, 48L, 49L, 50L, 51L, 79L, 267L, 298L, 385L)
  person <- one_person(codes)
  expect_identical(hccs_of(person, "V28"), ccs)
  got <- hcc_score(person$x, person$people, model = "V28", id = "id", quiet = TRUE)
  expect_equal(got$raw_v28, round(coefficient("V28", "CNA", c("M70_74", paste0("HCC", ccs), "D10P")), 3))
  person$x <- person$x[-1L, ]
  got <- hcc_score(person$x, person$people, model = "V28", id = "id", quiet = TRUE)
  expect_equal(got$raw_v28, round(coefficient("V28", "CNA", c("M70_74", paste0("HCC", ccs[-1L]), "D10P")), 3))
  person$x <- person$x[-1L, ]
  got <- hcc_score(person$x, person$people, model = "V28", id = "id", quiet = TRUE)
  expect_equal(got$raw_v28, round(coefficient("V28", "CNA", c("M70_74", paste0("HCC", ccs[-(1:2)]), "D9")), 3))
})

# ---- The reference -------------------------------------------------------------

# The score of one beneficiary, straight from the tables: `codes` short
# codes, `person` a list of age, sex (1/2), orec, dual (a code), institutional,
# new_enrollee and csnp. A list of the score and the HCCs.
reference_hcc <- function(codes, person, model) {
  of <- function(name) {
    table <- get(name, envir = asNamespace("dxcode"))
    table[table$model == model & table$payment_year == 2026L, ]
  }
  map <- of("cms_hcc_codes")
  edits <- of("cms_hcc_edits")
  age <- person$age
  sex <- person$sex
  ccs <- integer()
  for (code in unique(codes)) {
    cc <- map$cc[map$code == code]
    edit <- edits[edits$code == code, ]
    holds <- edit[(is.na(edit$sex) | edit$sex == sex) & (is.na(edit$age_min) | age >= edit$age_min) &
                    (is.na(edit$age_max) | age <= edit$age_max), ]
    # An edit changes the CC of a code the model maps: C50A0, which its
    # edits list and its mapping does not, gives none.
    if (nrow(holds) && length(cc)) cc <- if (holds$action[1L] == "invalid") integer() else holds$cc[1L]
    ccs <- union(ccs, cc)
  }
  if (model == "V28" && 223L %in% ccs && !any(c(221L, 222L, 224L, 225L, 226L) %in% ccs))
    ccs <- setdiff(ccs, 223L)
  hierarchy <- of("cms_hcc_hierarchies")
  for (parent in sort(unique(hierarchy$parent)))
    if (parent %in% ccs) ccs <- setdiff(ccs, hierarchy$child[hierarchy$parent == parent])
  ccs <- sort(ccs)
  medicaid <- person$dual != "00"
  segment <- if (person$new_enrollee) { if (person$csnp) "SNPNE" else "NE" }
             else if (person$institutional) "INS"
             else paste0("C", if (person$dual %in% c("02", "04", "08")) "F"
                              else if (medicaid) "P" else "N",
                         if (age >= 65) "A" else "D")
  coefficients <- of("cms_hcc_coefficients")
  coefficients <- coefficients[coefficients$segment == segment, ]
  value <- function(variable) sum(coefficients$value[coefficients$variable == variable])
  letter <- c("M", "F")[sex]
  if (person$new_enrollee) {
    at <- if (age == 64 && person$orec == 0) 65 else age
    bands <- c("0_34", "35_44", "45_54", "55_59", "60_64", "65", "66", "67", "68", "69", "70_74",
               "75_79", "80_84", "85_89", "90_94", "95_GT")
    band <- bands[findInterval(at, c(0, 35, 45, 55, 60, 65:69, 70, 75, 80, 85, 90, 95))]
    cell <- sprintf("%s_%s_NE%s%s", if (medicaid) "MCAID" else "NMCAID",
                    if (age >= 65 && person$orec == 1) "ORIGDIS" else "NORIGDIS", letter, band)
    return(list(score = round(value(cell), 3), ccs = ccs, segment = segment))
  }
  bands <- c("0_34", "35_44", "45_54", "55_59", "60_64", "65_69", "70_74", "75_79", "80_84",
             "85_89", "90_94", "95_GT")
  total <- value(paste0(letter, bands[findInterval(age, c(0, 35, 45, 55, 60, 65, 70, 75, 80, 85, 90, 95))]))
  disabled <- age < 65 && person$orec != 0
  if (person$orec == 1 && !disabled)
    total <- total + value(paste0("OriginallyDisabled_", c("Male", "Female")[sex])) + value("ORIGDS")
  if (medicaid) total <- total + value("LTIMCAID")
  for (cc in ccs) total <- total + value(paste0("HCC", cc))
  groups <- of("cms_hcc_groups")
  holds <- function(part) if (part == "DISABLED") disabled else any(groups$cc[groups$group == part] %in% ccs)
  interactions <- of("cms_hcc_interactions")
  for (k in seq_len(nrow(interactions)))
    if (holds(interactions$first[k]) && holds(interactions$second[k]))
      total <- total + value(interactions$variable[k])
  if (length(ccs)) total <- total + value(if (length(ccs) >= 10) "D10P" else paste0("D", length(ccs)))
  list(score = round(total, 3), ccs = ccs, segment = segment)
}

# Random beneficiaries of every segment and their diagnoses, among them
# codes of the edits, of the hierarchies, of the interactions, of two CCs,
# unmapped codes and codes in decimal form.
random_beneficiaries <- function(n, seed) {
  set.seed(seed)
  both <- cms_hcc_codes[cms_hcc_codes$model %in% c("V24", "V28"), ]
  two <- unique(both$code[duplicated(both[c("model", "code")])])
  ruled <- c(cms_hcc_hierarchies$parent, cms_hcc_hierarchies$child, cms_hcc_groups$cc, 221:226)
  pool <- unique(c(cms_hcc_edits$code[cms_hcc_edits$model %in% c("V24", "V28")],
                   sample(unique(both$code[both$cc %in% ruled]), 300L), sample(two, 40L),
                   "T8640", "I8500", "G931", "Z95811", "Z95812", "I509", "I5022", "E119",
                   "B20", "A021", "I10", "Z0000", "R05"))
  people <- data.frame(id = seq_len(n) * 7L, age = sample(c(0:20, 45:70, 95:101), n, replace = TRUE),
                       sex = sample(c(1L, 2L), n, replace = TRUE),
                       orec = sample(0:3, n, replace = TRUE),
                       dual = sample(c(names(dxcode:::hcc_dual_codes)), n, replace = TRUE),
                       institutional = runif(n) < 0.2, new_enrollee = runif(n) < 0.2,
                       csnp = runif(n) < 0.5, stringsAsFactors = FALSE)
  sizes <- sample(0:14, n, replace = TRUE)
  codes <- sample(pool, sum(sizes), replace = TRUE)
  dotted <- runif(length(codes)) < 0.2 & nchar(codes) > 3L
  codes[dotted] <- paste0(substr(codes[dotted], 1L, 3L), ".", substring(codes[dotted], 4L))
  list(people = people, x = data.frame(id = rep(people$id, sizes), code = codes,
                                       stringsAsFactors = FALSE))
}

reference_scores <- function(data) {
  short <- gsub(".", "", data$x$code, fixed = TRUE)
  out <- list()
  for (model in c("V24", "V28")) {
    each <- lapply(seq_len(nrow(data$people)), function(k)
      reference_hcc(short[data$x$id == data$people$id[k]], as.list(data$people[k, ]), model))
    out$segment <- vapply(each, `[[`, "", "segment")
    out[[paste0("raw_", tolower(model))]] <- vapply(each, `[[`, 0, "score")
    out[[paste0("ccs_", tolower(model))]] <- lapply(each, `[[`, "ccs")
  }
  out
}

# The HCCs of each row of hcc_score(hccs = TRUE) of `model`.
held_hccs <- function(got, model) {
  columns <- grep(sprintf("^hcc[0-9]+_%s$", tolower(model)), names(got), value = TRUE)
  flags <- vapply(columns, function(column) as.logical(got[[column]]), logical(nrow(got)))
  ccs <- as.integer(sub("^hcc([0-9]+)_.*$", "\\1", columns))
  lapply(seq_len(nrow(got)), function(k) ccs[flags[k, ]])
}

hcc_random <- random_beneficiaries(400L, 38L)
hcc_expected <- reference_scores(hcc_random)

expect_like_reference <- function(got, ids) {
  got <- as.data.frame(got)[match(ids, got$id), ]
  expect_identical(got$segment, hcc_expected$segment)
  expect_equal(got$raw_v24, hcc_expected$raw_v24, tolerance = 1e-12)
  expect_equal(got$raw_v28, hcc_expected$raw_v28, tolerance = 1e-12)
  expect_identical(held_hccs(got, "V24"), hcc_expected$ccs_v24)
  expect_identical(held_hccs(got, "V28"), hcc_expected$ccs_v28)
}

test_that("hcc_score() equals the reference on random beneficiaries of every segment", {
  expect_setequal(hcc_expected$segment, dxcode:::hcc_segments)
  got <- hcc_score(hcc_random$x, hcc_random$people, csnp = "csnp", hccs = TRUE, id = "id",
                   code = "code", quiet = TRUE)
  expect_identical(got$id, hcc_random$people$id)
  expect_like_reference(got, hcc_random$people$id)
  # Wide diagnoses, and one model at a time, give the same.
  rank <- stats::ave(seq_along(hcc_random$x$id), hcc_random$x$id, FUN = seq_along)
  wide <- data.frame(id = hcc_random$people$id)
  for (k in seq_len(max(rank)))
    wide[[paste0("dx", k)]] <- hcc_random$x$code[rank == k][match(wide$id, hcc_random$x$id[rank == k])]
  again <- hcc_score(wide, hcc_random$people, csnp = "csnp", hccs = TRUE, id = "id",
                     code = names(wide)[-1L], quiet = TRUE)
  expect_identical(again, got)
  alone <- hcc_score(hcc_random$x, hcc_random$people, model = "V28", csnp = "csnp", id = "id",
                     code = "code", quiet = TRUE)
  expect_identical(alone$raw_v28, got$raw_v28)
})

test_that("beneficiaries in the order of the diagnoses, or in any other, score alike", {
  # In the order of the diagnoses and each with a code, the beneficiaries
  # are the visits themselves; otherwise each visit is looked up.
  coded <- hcc_random$people$id %in% hcc_random$x$id
  got <- hcc_score(hcc_random$x, hcc_random$people[coded, ], csnp = "csnp", hccs = TRUE,
                   id = "id", code = "code", quiet = TRUE)
  expected <- lapply(hcc_expected, `[`, coded)
  expect_identical(got$segment, expected$segment)
  expect_equal(got$raw_v24, expected$raw_v24, tolerance = 1e-12)
  expect_equal(got$raw_v28, expected$raw_v28, tolerance = 1e-12)
  expect_identical(held_hccs(got, "V28"), expected$ccs_v28)
  # Many beneficiaries, in blocks on several threads: the same whichever way
  # the beneficiaries are ordered and however many threads score them.
  many <- random_beneficiaries(30000L, 7L)
  many$people <- many$people[many$people$id %in% many$x$id, ]
  score <- function(people, threads)
    hcc_score(many$x, people, csnp = "csnp", hccs = TRUE, id = "id", code = "code",
              threads = threads, quiet = TRUE)
  in_order <- score(many$people, 1L)
  expect_identical(score(many$people, 3L), in_order)
  shuffled <- sample(nrow(many$people))
  apart <- score(rbind(many$people[shuffled, ], transform(many$people[1:50, ], id = -id)), 2L)
  expect_identical(apart[seq_along(shuffled)[order(shuffled)], ], in_order,
                   ignore_attr = "row.names")
  expect_identical(apart$raw_v28[-seq_along(shuffled)],
                   hcc_score(many$x[0, ], transform(many$people[1:50, ], id = -id), model = "V28",
                             csnp = "csnp", id = "id", code = "code", quiet = TRUE)$raw_v28)
})

test_that("the native step refuses malformed inputs with an error", {
  # The arguments hcc_score() gives it for two beneficiaries, then each
  # broken in one place.
  person <- one_person(c("I509", "D66", "Z95811"))
  person$people <- rbind(person$people, transform(person$people, id = 2L, sex = "F"))
  person$x <- rbind(person$x, transform(person$x, id = 2L))
  caught <- new.env()
  suppressMessages(trace(dxcode:::dx_call, print = FALSE, where = asNamespace("dxcode"),
                         bquote(if (routine == "dxcode_hccScores")
                           assign("args", list(...), envir = .(caught)))))
  on.exit(suppressMessages(untrace(dxcode:::dx_call, where = asNamespace("dxcode"))))
  hcc_score(person$x, person$people, id = "id", code = "code", quiet = TRUE)
  args <- caught$args
  run <- function(args) do.call(.Call, c(list("dxcode_hccScores"), args, PACKAGE = "dxcode"))
  expect_length(run(args), 2L)
  with_masks <- function(a, masks) {
    attr(masks, "conditions") <- attr(a[[1]], "conditions")
    a[[1]] <- masks
    a
  }
  cases <- list(
    list(function(a) with_masks(a, a[[1]][, 1L, drop = FALSE]), "not the beneficiaries"),
    list(function(a) with_masks(a, a[[1]][-1L, ]), "whole words"),
    list(function(a) { a[[1]] <- as.integer(a[[1]]); a }, "raw matrix"),
    list(function(a) { attr(a[[1]], "conditions") <- NULL; a }, "name its conditions"),
    list(function(a) { a[2] <- list(c(1L, 3L)); a }, "no beneficiary"),
    list(function(a) { a[2] <- list(1L); a }, "one beneficiary per visit"),
    list(function(a) { a[[3]]$cell <- c(1L, 9L); a }, "`cell`"),
    list(function(a) { a[[3]]$segment[] <- 0L; a }, "segment is outside"),
    list(function(a) { a[[3]] <- 1:3; a }, "no `cell`"),
    list(function(a) { a[[4]][[1]]$condition_bit <- -2L; a }, "`condition_bit`"),
    list(function(a) { a[[4]][[1]]$hierarchy_parent[1] <- 500L; a }, "`hierarchy_parent`"),
    list(function(a) { a[[4]][[2]]$interaction_coef <- 1; a }, "`interaction_coef`"),
    list(function(a) { a[[4]][[2]] <- list(); a }, "no `hcc_coef`"))
  for (case in cases) expect_error(run(case[[1]](args)), case[[2]], fixed = TRUE)
  expect_error(.Call("dxcode_hccCells", 1:3, 1L, PACKAGE = "dxcode"), "list of columns")
  # Columns of a kind it does not number: NULL, for the caller to number.
  expect_null(.Call("dxcode_hccCells", list(1:3, list(1, 2, 3)), 1L, PACKAGE = "dxcode"))
})

test_that("the demographic columns read alike whatever their type", {
  people <- hcc_random$people
  plain <- hcc_score(hcc_random$x, people, csnp = "csnp", hccs = TRUE, id = "id", code = "code",
                     quiet = TRUE)
  typed <- transform(people, age = as.double(age), sex = factor(c("M", "F")[sex]),
                     orec = as.double(orec), dual = factor(dual),
                     institutional = as.integer(institutional),
                     new_enrollee = as.double(new_enrollee), csnp = as.character(csnp))
  # One-digit dual codes as numbers.
  typed$dual <- as.integer(as.character(typed$dual))
  expect_identical(hcc_score(hcc_random$x, typed, csnp = "csnp", hccs = TRUE, id = "id",
                             code = "code", quiet = TRUE), plain)
})

test_that("a value that cannot be read stops, naming its column and first row", {
  people <- data.frame(id = 1:4, age = c(70L, 70L, 70L, 70L), sex = c("M", "F", "M", "F"),
                       orec = 0L, dual = "00", institutional = FALSE, new_enrollee = FALSE)
  x <- data.frame(id = 1:4, code = "I509")
  # Each a column's values, the bad one first at row 3: small and wide ranges
  # of integers, fractions and texts.
  cases <- list(list("age", c(70L, 70L, NA, NA), "age", "NA"),
                list("age", c(70, 71, 70.5, 72), "age", "'70.5'"),
                list("orec", c(0L, 1L, 100000L, 4L), "orec", "'100000'"),
                list("dual", c("00", "02", "7", "09"), "dual", "'7'"),
                list("sex", factor(c("M", "F", "X", "X")), "sex", "'X'"),
                list("institutional", c(0, 1, 2, 1), "institutional", "'2'"))
  for (case in cases) {
    people[[case[[1]]]] <- case[[2]]
    caught <- tryCatch(hcc_score(x, people, id = "id", code = "code", quiet = TRUE),
                       dxcode_error = function(e) e)
    label <- paste(case[[1]], case[[4]])
    expect_s3_class(caught, "dxcode_error")
    expect_identical(caught$arg, case[[3]], label = label)
    expect_match(conditionMessage(caught), sprintf("not %s (row 3)", case[[4]]), fixed = TRUE,
                 label = label)
    people <- data.frame(id = 1:4, age = 70L, sex = c("M", "F", "M", "F"), orec = 0L, dual = "00",
                         institutional = FALSE, new_enrollee = FALSE)
  }
})

for (engine in names(db_engines)) {
  test_that(sprintf("%s: hcc_score() of lazy tables equals the reference", engine), {
    con <- local_db(engine)
    DBI::dbWriteTable(con, "dx", hcc_random$x)
    DBI::dbWriteTable(con, "people", hcc_random$people)
    diagnoses <- dplyr::tbl(con, "dx")
    got <- hcc_score(diagnoses, dplyr::tbl(con, "people"), csnp = "csnp", hccs = TRUE,
                     id = "id", code = "code", quiet = TRUE)
    expect_true(dxcode:::is_db_table(got))
    got <- dplyr::collect(got)
    expect_identical(sort(got$id), hcc_random$people$id)
    expect_like_reference(got, hcc_random$people$id)
    # Beneficiaries in memory are copied to the connection; the normalised
    # score is computed in SQL as in memory.
    local <- hcc_score(diagnoses, hcc_random$people, csnp = "csnp", id = "id", code = "code",
                       normalization = c(V24 = 1.1, V28 = 1.05), blend = c(V24 = 0.33, V28 = 0.67),
                       quiet = TRUE)
    local <- as.data.frame(dplyr::collect(local))
    memory <- hcc_score(hcc_random$x, hcc_random$people, csnp = "csnp", id = "id", code = "code",
                        normalization = c(V24 = 1.1, V28 = 1.05), blend = c(V24 = 0.33, V28 = 0.67),
                        quiet = TRUE)
    local <- local[match(memory$id, local$id), ]
    rownames(local) <- NULL
    expect_equal(local, memory, tolerance = 1e-12)
    drop_dxcode_tables(con)
  })
}

test_that("normalised, blended and coding-adjusted scores, rounded at each step", {
  data <- list(x = hcc_random$x, people = hcc_random$people)
  expect_message(raw <- hcc_score(data$x, data$people, id = "id", code = "code", icd = 10),
                 "needs `normalization`")
  expect_named(raw, c("id", "segment", "raw_v24", "raw_v28"))
  got <- hcc_score(data$x, data$people, id = "id", code = "code", quiet = TRUE,
                   normalization = c(V28 = 1.045))
  expect_identical(got$normalized_v28, round(got$raw_v28 / 1.045, 3))
  expect_identical(got$risk_score, round(got$normalized_v28 * (1 - 0.059) + 1e-9, 3))
  # Half-way values round up: 1.0005 is no double, 1.00049999999999994 is.
  half <- hcc_score(data.frame(id = 1L, code = "I10"), data.frame(id = 1L, age = 70L, sex = "M",
                    orec = 0L, dual = "00", institutional = FALSE, new_enrollee = FALSE),
                    model = "V28", normalization = c(V28 = 0.396 / 1.0005), quiet = TRUE,
                    coding_adjustment = 0)
  expect_identical(half$risk_score, 1.001)
  blended <- hcc_score(data$x, data$people, id = "id", code = "code", quiet = TRUE,
                       normalization = c(V24 = 1.146, V28 = 1.015), blend = c(V24 = 0.33, V28 = 0.67),
                       coding_adjustment = 0)
  expect_identical(blended$risk_score,
                   round(0.33 * blended$normalized_v24 + 0.67 * blended$normalized_v28 + 1e-9, 3))
  # A blend that weighs a model not normalised gives no risk_score.
  partial <- hcc_score(data$x, data$people, id = "id", code = "code", quiet = TRUE,
                       normalization = c(V24 = 1.146))
  expect_named(partial, c("id", "segment", "raw_v24", "raw_v28", "normalized_v24"))
})

test_that("unusable arguments and beneficiaries stop, naming the argument", {
  person <- one_person("I509")
  call <- function(people = person$people, x = person$x, ...)
    hcc_score(x, people, id = "id", code = "code", quiet = TRUE, ...)
  with_column <- function(name, value) {
    people <- person$people
    people[[name]] <- value
    people
  }
  cases <- list(
    list(function() call(person$people[-2L]), "age", "no column 'age'"),
    list(function() call(with_column("sex", "X")), "sex", "1/M or 2/F, not 'X'"),
    list(function() call(with_column("age", NA_integer_)), "age", "whole ages"),
    list(function() call(with_column("age", 70.5)), "age", "whole ages"),
    list(function() call(with_column("orec", 4L)), "orec", "0, 1, 2 or 3"),
    list(function() call(with_column("dual", "07")), "dual", "not '07'"),
    list(function() call(with_column("dual", TRUE)), "dual", "community beneficiary"),
    list(function() call(with_column("institutional", NA)), "institutional", "not NA"),
    list(function() call(rbind(person$people, person$people)), "beneficiaries", "appears twice"),
    list(function() call(x = data.frame(id = 2L, code = "I509")), "beneficiaries",
         "no row of 1 id of `x`"),
    list(function() call(model = "V22"), "model", "\"V24\", \"V28\" or both"),
    list(function() call(payment_year = 2025), "payment_year", "(2026), not 2025"),
    list(function() call(hierarchy = TRUE), "hierarchy", "the model decides"),
    list(function() call(blend = c(V24 = 0.5, V28 = 0.4)), "blend", "sum to 1"),
    list(function() call(coding_adjustment = 1.5), "coding_adjustment", "proportion"),
    list(function() call(normalization = c(V29 = 1)), "normalization", "named by model"),
    list(function() call(normalization = c(V28 = 1), model = "V24"), "normalization",
         "`model` does not score"))
  for (case in cases) {
    caught <- tryCatch(case[[1]](), dxcode_error = function(e) e)
    expect_s3_class(caught, "dxcode_error")
    expect_identical(caught$arg, case[[2]])
    expect_match(conditionMessage(caught), case[[3]], fixed = TRUE)
  }
  # A logical dual serves the institutional and new-enrollee segments.
  got <- call(with_column("dual", TRUE) |> transform(institutional = TRUE))
  expect_identical(got$segment, "INS")
})

test_that("the payment years offered are those of the tables", {
  expect_identical(dxcode:::hcc_payment_years, sort(unique(cms_hcc_codes$payment_year)))
  # The CCs of each visit before edits and hierarchies, by the method's name.
  flags <- comorbid(data.frame(id = 1L, code = c("I50.9", "D66")), "cms_hcc_v28_py2026",
                    id = "id", quiet = TRUE)
  expect_true(flags$cc226_v28)
  groups <- dxcode:::hcc_facts("V28", 2026L)$edit_groups
  d66 <- groups[[which(vapply(groups, function(group) "D66" %in% group$codes, NA))]]
  expect_true(flags[[d66$name]])
})
