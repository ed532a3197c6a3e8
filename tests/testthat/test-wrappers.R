# The shipped comorbidity maps and the flags they give through comorbid().

test_that("the shipped maps are named lists of roots with labels", {
  cases <- list(
    list(charlson_map, 17L, c("chf", "Congestive heart failure")),
    list(elixhauser_map, 31L, c("hypc", "Hypertension, complicated"))
  )
  for (case in cases) {
    map <- case[[1]]
    expect_length(map, case[[2]])
    expect_true(all(vapply(map, is.character, NA)))
    expect_identical(names(attr(map, "labels")), names(map))
    expect_identical(attr(map, "labels")[[case[[3]][1]]], case[[3]][2])
    roots <- unlist(map)
    expect_true(all(grepl("^([0-9]{3}|V[0-9]{2}|E[0-9]{3})[0-9]{0,2}$", roots)))
  }
  expect_identical(dxcode:::shipped_map("charlson"), charlson_map)
})

test_that("an unknown standard map is refused naming `map`", {
  message <- paste('`map` must be a named list of codes or the name of a shipped method',
                   '("charlson", "charlson_beyrer2021",')
  for (name in list("quan", NA_character_, c("charlson", "elixhauser")))
    expect_error(dxcode:::shipped_map(name), message, fixed = TRUE)
})

# One visit per code; the flags of each visit under the map.
flags_of_codes <- function(codes, map) {
  visits <- data.frame(visit_id = paste0("v", seq_along(codes)), code = codes)
  flags <- comorbid(visits, map = map, id = "visit_id", code = "code", quiet = TRUE, as_data_frame = FALSE)
  rownames(flags) <- codes
  flags
}

test_that("codes at range edges and with leading zeros get the right flag", {
  cases <- read.table(header = TRUE, colClasses = "character", text = "
    map        code   category expected
    charlson   4471   pvd      TRUE
    elixhauser 4471   pvd      TRUE
    charlson   4710   pvd      FALSE
    elixhauser 47100  pvd      FALSE
    charlson   24970  cpd      FALSE
    charlson   V4970  cpd      FALSE
    elixhauser 24970  cpd      FALSE
    elixhauser V4970  cpd      FALSE
    elixhauser 33392  ond      TRUE
    charlson   4253   chf      FALSE
    charlson   4254   chf      TRUE
    charlson   4430   pvd      FALSE
    charlson   4431   pvd      TRUE
    charlson   1958   canc     TRUE
    charlson   1959   canc     FALSE
    elixhauser 1959   solidtum TRUE
    charlson   042    aids     TRUE
    charlson   0930   pvd      TRUE
    charlson   07022  mld      TRUE
    charlson   930    pvd      FALSE
    elixhauser 930    pvd      FALSE
    charlson   3449   hp       TRUE
    charlson   3447   hp       FALSE
  ")
  for (map in unique(cases$map)) {
    rows <- cases[cases$map == map, ]
    flags <- flags_of_codes(rows$code, map)
    got <- flags[cbind(seq_len(nrow(rows)), match(rows$category, colnames(flags)))]
    expect_identical(got, as.logical(rows$expected), info = map)
  }
})

test_that("no map holds a code without its leading zeros", {
  for (map in list(charlson_map, elixhauser_map))
    expect_false(any(c("42", "930", "70", "93") %in% unlist(map)))
})

test_that("overlapping categories flag a code in each of them", {
  cases <- read.table(header = TRUE, colClasses = "character", text = "
    map        code  flags
    charlson   40403 chf,rend
    charlson   40413 chf,rend
    charlson   40493 chf,rend
    charlson   4373  pvd,cevd
    elixhauser 40201 chf,hypc
    elixhauser 40211 chf,hypc
    elixhauser 40291 chf,hypc
    elixhauser 40401 chf,hypc
    elixhauser 40411 chf,hypc
    elixhauser 40491 chf,hypc
    elixhauser 40403 chf,hypc,rf
    elixhauser 40413 chf,hypc,rf
    elixhauser 40493 chf,hypc,rf
    elixhauser 40301 hypc,rf
    elixhauser 40311 hypc,rf
    elixhauser 40391 hypc,rf
    elixhauser 40402 hypc,rf
    elixhauser 40412 hypc,rf
    elixhauser 40492 hypc,rf
    elixhauser 4168  pcd,cpd
    elixhauser 4169  pcd,cpd
    elixhauser 4255  chf,alcohol
    elixhauser 5710  ld,alcohol
    elixhauser 5711  ld,alcohol
    elixhauser 5712  ld,alcohol
    elixhauser 5713  ld,alcohol
    elixhauser 3341  para,ond
    elixhauser 29654 psycho,depre
  ")
  for (map in unique(cases$map)) {
    rows <- cases[cases$map == map, ]
    flags <- flags_of_codes(rows$code, map)
    got <- apply(flags, 1L, function(hit) paste(colnames(flags)[hit], collapse = ","))
    expect_identical(unname(got), rows$flags, info = map)
  }
})

unname_rows <- function(x) {
  rownames(x) <- NULL
  x
}

test_that("the convenience functions equal comorbid() with the named map", {
  visits <- data.frame(visit_id = c(10L, 10L, 7L, 3L),
                       code = c("4280", "25040", "1970", "V700"))
  for (map in c("charlson", "elixhauser")) {
    convenience <- get(paste0("comorbid_", map))
    flags <- comorbid(visits, map = map, quiet = TRUE, as_data_frame = FALSE)
    expect_identical(convenience(visits, quiet = TRUE, as_data_frame = FALSE), flags)
    labelled <- convenience(visits, labels = TRUE, quiet = TRUE, as_data_frame = FALSE)
    expect_identical(colnames(labelled),
                     unname(attr(dxcode:::shipped_map(map), "labels")))
    expect_identical(unname(labelled), unname(flags))
    framed <- convenience(visits, as_data_frame = TRUE, quiet = TRUE)
    expect_identical(framed, comorbid(visits, map = map, as_data_frame = TRUE, quiet = TRUE))
    expect_identical(convenience(visits, quiet = TRUE), framed)
    expect_identical(framed[[1]], c(10L, 7L, 3L))
    expect_identical(names(framed), c("visit_id", colnames(flags)))
    expect_identical(as.matrix(framed[-1]), unname_rows(flags))
  }
})

test_that("the option arguments must be TRUE or FALSE", {
  visits <- data.frame(visit_id = "a", code = "4280")
  expect_error(comorbid_charlson(visits, labels = NA, as_data_frame = FALSE),
               "`labels` must be TRUE or FALSE", fixed = TRUE)
  expect_error(comorbid_elixhauser(visits, as_data_frame = "yes"),
               "`as_data_frame` must be TRUE or FALSE", fixed = TRUE)
})

# Billable codes of the final ICD-9-CM release (v32) taken in by each category.
billable_counts <- list(
  charlson = c(mi = 31, chf = 30, pvd = 42, cevd = 70, dementia = 17, cpd = 48,
               rheumd = 12, pud = 72, mld = 26, diab = 24, diabwc = 16, hp = 38,
               rend = 40, canc = 629, msld = 8, metacanc = 31, aids = 1),
  elixhauser = c(chf = 30, carit = 29, valv = 35, pcd = 13, pvd = 42, hypunc = 3,
                 hypc = 30, para = 38, ond = 61, cpd = 48, diabunc = 16,
                 diabc = 24, hypothy = 10, rf = 27, ld = 34, pud = 16, aids = 1,
                 lymph = 247, metacanc = 31, solidtum = 301, rheumd = 59,
                 coag = 20, obes = 4, wloss = 11, fed = 14, blane = 1, dane = 10,
                 alcohol = 36, drug = 84, psycho = 82, depre = 38)
)

test_that("each category takes in its published number of billable codes", {
  billable <- dxcodeHierarchy$dxcode[dxcodeHierarchy$billable]
  expect_length(billable, 14567L)
  for (map in names(billable_counts)) {
    counts <- colSums(flags_of_codes(billable, map))
    expect_identical(counts, billable_counts[[map]], info = map)
  }
})
