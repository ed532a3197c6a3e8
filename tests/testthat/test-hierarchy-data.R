# The script that builds the reference hierarchy from the CMS description files.

hierarchy_script <- test_path("..", "..", "data-raw", "hierarchy.R")

# Runs the script on description files written from `long` and `short` (raw
# lines); returns the data frame it saved, or the script's output on failure.
build_from_lines <- function(long, short, headers = NULL) {
  dir <- tempfile("cms")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  paths <- file.path(dir, c("long.txt", "short.txt", "out.rda"))
  writeBin(charToRaw(paste(long, collapse = "\n")), paths[1])
  writeBin(charToRaw(paste(short, collapse = "\r\n")), paths[2])
  if (!is.null(headers)) {
    paths <- c(paths[1:2], file.path(dir, "headers.tsv"), paths[3])
    writeBin(charToRaw(enc2utf8(paste(headers, collapse = "\n"))), paths[3])
  }
  script <- normalizePath(hierarchy_script)
  out <- suppressWarnings(system2(file.path(R.home("bin"), "Rscript"),
                                  c("--vanilla", shQuote(script), shQuote(paths)),
                                  stdout = TRUE, stderr = TRUE))
  if (!file.exists(paths[length(paths)])) return(paste(out, collapse = "\n"))
  env <- new.env()
  load(paths[length(paths)], envir = env)
  env$dxcodeHierarchy
}

test_that("billable codes and the headers they imply make one sorted table", {
  skip_if_not(file.exists(hierarchy_script), "data-raw is not part of this copy")
  long <- c("0010    Cholera due to vibrio cholerae",
            "0019    Cholera, unspecified   ",
            "00320   Localized salmonella infection, unspecified",
            "7102    Sj\xf6gren's disease",
            "E8000   Railway collision injuring railway employee",
            "V0101   Contact with or exposure to cholera",
            "")
  short <- c("V0101   Cholera contact", "0010    Cholera d/t vib cholerae",
             "0019    Cholera NOS", "00320   Local salmonella inf NOS",
             "7102    Sicca syndrome", "E8000   RR collision-employ")
  hierarchy <- build_from_lines(long, short)
  expect_s3_class(hierarchy, "data.frame")
  expect_named(hierarchy, c("dxcode", "billable", "major", "short_desc", "long_desc"))
  expected <- data.frame(
    dxcode = c("001", "0010", "0019", "003", "0032", "00320", "710", "7102",
               "E800", "E8000", "V01", "V010", "V0101"),
    billable = c(FALSE, TRUE, TRUE, FALSE, FALSE, TRUE, FALSE, TRUE,
                 FALSE, TRUE, FALSE, FALSE, TRUE),
    major = c("001", "001", "001", "003", "003", "003", "710", "710",
              "E800", "E800", "V01", "V01", "V01"),
    stringsAsFactors = FALSE
  )
  expect_identical(hierarchy[c("dxcode", "billable", "major")], expected)
  billable <- hierarchy[hierarchy$billable, ]
  expect_identical(billable$short_desc[billable$dxcode == "0019"], "Cholera NOS")
  expect_identical(billable$long_desc[billable$dxcode == "0019"], "Cholera, unspecified")
  expect_identical(billable$long_desc[billable$dxcode == "7102"], "Sj\u00f6gren's disease")
  expect_true(all(is.na(unlist(hierarchy[!hierarchy$billable, c("short_desc", "long_desc")]))))
})

test_that("files that are not CMS short-code lists are refused", {
  skip_if_not(file.exists(hierarchy_script), "data-raw is not part of this copy")
  expect_match(build_from_lines("250.00  Diabetes", "250.00  DM"),
               "not a short code with a padded major: 250.00")
  expect_match(build_from_lines("0010    Cholera", c("0010    Cholera", "0019    Cholera NOS")),
               "the long and short description files list different codes")
  expect_match(build_from_lines(c("0010    a", "0010    b"), "0010    c"),
               "code listed twice: 0010")
})

test_that("headers carry their titles in both description columns", {
  skip_if_not(file.exists(hierarchy_script), "data-raw is not part of this copy")
  long <- c("00320   Localized salmonella infection, unspecified", "2022    S\u00e9zary's disease")
  short <- c("00320   Local salmonella inf NOS", "2022    Sezary's disease")
  headers <- c("code\tfull_code\tdesc", "003\t003\tOther salmonella infections",
               "0032\t003.2\tLocalized salmonella infections", "202\t202\tOther malignant neoplasms")
  hierarchy <- build_from_lines(enc2utf8(long), short, headers)
  expect_identical(hierarchy$dxcode, c("003", "0032", "00320", "202", "2022"))
  expect_identical(hierarchy$short_desc[1:2], hierarchy$long_desc[1:2])
  expect_identical(hierarchy$long_desc[c(2, 5)],
                   c("Localized salmonella infections", "S\u00e9zary's disease"))
  expect_match(build_from_lines(long, short, headers[1:3]),
               "the headers differ from those the billable codes imply: 202")
})
