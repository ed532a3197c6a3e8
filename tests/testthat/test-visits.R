# The texts of identifiers (R/visits.R): row names and names of results.

# How dxcode wrote double identifiers before it wrote them natively: the slow,
# plain-R reference.
ids_text_reference <- function(ids) {
  out <- as.character(ids)
  whole <- which(ids == trunc(ids) & abs(ids) < 1e15)
  out[whole] <- format(ids[whole], scientific = FALSE, trim = TRUE)
  out
}

test_that("double identifiers are written as the plain-R reference writes them", {
  set.seed(41)
  draws <- list(
    small = function(n) as.double(sample(-1e6:1e6, n, TRUE)),
    integer_edge = function(n) sample(c(-2147483647, 2147483647, -2147483648, 2147483648, 0, -0), n, TRUE),
    large = function(n) round(runif(n, -1e15, 1e15)),
    huge = function(n) round(runif(n, 1e15, 1e18)) * sample(c(-1, 1), n, TRUE),
    fractional = function(n) runif(n, -1e6, 1e6) / sample(c(1, 3, 7, 1e6), n, TRUE),
    tiny = function(n) runif(n) * 10^-sample(5:300, n, TRUE),
    special = function(n) sample(c(NA, NaN, Inf, -Inf, -0, 0, 1e5, 1e15, 1e15 - 1, 0.1), n, TRUE))
  # Each kind alone (those of whole numbers that fit an integer come back as
  # R's texts of integers), and all mixed; long enough for several threads.
  cases <- c(lapply(draws, function(draw) draw(1000)),
             list(mixed = unlist(lapply(draws, function(draw) draw(20000)))[sample(140000)],
                  whole_with_na = c(draws$small(70000), NA)[sample(70001)],
                  empty = double()))
  for (name in names(cases)) {
    ids <- cases[[name]]
    expect_identical(dxcode:::ids_as_character(ids), ids_text_reference(ids), label = name)
  }
})

test_that("64-bit integer identifiers are written by their digits, NA as NA", {
  skip_if_not_installed("bit64")
  set.seed(42)
  texts <- c("0", NA, "-1", "2147483647", "-2147483647", "2147483648", "-2147483648",
             "9223372036854775807", "-9223372036854775807",
             as.character(sample(-1e6:1e6, 100, TRUE)))
  for (ids in list(texts, texts[!is.na(texts) & nchar(texts) < 10], c(NA, "5")))
    expect_identical(dxcode:::ids_as_character(bit64::as.integer64(ids)), ids)
})
