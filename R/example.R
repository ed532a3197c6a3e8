# Example visit data for documentation, the demo and benchmarks.

#' Simulated visit data
#'
#' Makes visit data in long form that looks like hospital discharge data:
#' visits with 1 to `2 * codes_per_visit - 1` codes each (on average
#' `codes_per_visit`), rows of a visit adjacent, codes drawn with very unequal
#' frequencies from the 14,567 billable ICD-9-CM codes of [dxcodeHierarchy]
#' (numeric, V and E codes). The data come from
#' R's random number generator: call [set.seed()] first for the same data.
#'
#' @param n_visits The number of visits, a whole number.
#' @param codes_per_visit The average number of codes per visit, a whole
#'   number; every visit has at most `2 * codes_per_visit - 1` codes, and all
#'   of them must fit the rows of a data frame.
#' @param short_code `TRUE` for codes in short form (`25000`), `FALSE` for
#'   decimal form (`250.00`).
#' @return A data frame with the character columns `visit_id` and `code`.
#' @examples
#' set.seed(42)
#' visits <- example_visits(5)
#' head(visits)
#' example_visits(2, short_code = FALSE)
#' @export
example_visits <- function(n_visits = 1000, codes_per_visit = 10, short_code = TRUE) {
  max_rows <- .Machine$integer.max
  if (!is_whole_number(n_visits, 0, max_rows))
    abort("`n_visits` must be a whole number from 0 to %d, not %s", max_rows,
          describe_number(n_visits))
  # Visits have up to 2 * codes_per_visit - 1 codes; all rows must fit a data frame.
  max_codes <- floor((max_rows / max(n_visits, 1) + 1) / 2)
  if (!is_whole_number(codes_per_visit, 1, max_codes))
    abort("`codes_per_visit` must be a whole number from 1 to %s for %s visits, not %s",
          count_text(max_codes), count_text(n_visits), describe_number(codes_per_visit))
  check_flag(short_code, "short_code")
  rows <- n_visits * codes_per_visit
  what <- function() sprintf("result of example_visits() (about %s rows: %s visits of %s codes)",
                             count_text(rows), count_text(n_visits), count_text(codes_per_visit))
  # Per row the drawn index, the code and the visit id; per visit its id text.
  check_memory(24 * rows + 72 * n_visits, what)
  allocating(what, draw_visits(n_visits, codes_per_visit, short_code))
}

draw_visits <- function(n_visits, codes_per_visit, short_code) {
  pool <- code_pool()
  sizes <- sample.int(2L * as.integer(codes_per_visit) - 1L, n_visits, replace = TRUE)
  # Zipf-like frequencies: a few codes are very common, most are rare.
  picks <- sample.int(nrow(pool), sum(sizes), replace = TRUE, prob = 1 / seq_len(nrow(pool)))
  sep <- if (short_code) "" else ifelse(nzchar(pool$minor), ".", "")
  codes <- paste0(pool$major, sep, pool$minor)
  data.frame(visit_id = rep(sprintf("v%07d", seq_len(n_visits)), sizes),
             code = codes[picks], stringsAsFactors = FALSE)
}

# The billable codes as majors and minors, in random order.
code_pool <- function() {
  hierarchy <- shipped_data("dxcodeHierarchy")
  billable <- hierarchy[hierarchy$billable, c("dxcode", "major")]
  pool <- data.frame(major = billable$major,
                     minor = substring(billable$dxcode, nchar(billable$major) + 1L),
                     stringsAsFactors = FALSE)
  pool[sample.int(nrow(pool)), , drop = FALSE]
}
