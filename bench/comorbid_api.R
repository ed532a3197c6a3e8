# What users time: the whole comorbid() call, column checks, code forms and
# the pass over the rows included, on the Elixhauser map (31 categories).
#
# 1. Long data sorted by visit (example_visits(), ~10 codes per visit): the
#    new defaults (identifier and code columns guessed, aggregate = TRUE,
#    each code read by its own form) against aggregate = FALSE,
#    short_code = TRUE with the columns named; the check behind the warning
#    of aggregate = FALSE when an identifier's rows lie apart, alone (visits
#    in order, and grouped but not in order). With
#    DXCODE_BASELINE_LIB naming the libraries of earlier builds of dxcode
#    (separated by ":"), their default call comorbid(visits, map) and their
#    aggregate = FALSE call are timed too, in turns with this build's
#    (bench/helpers/common.R).
# 2. Wide claims (claim_id, dx1 ... dx25, NA after the last code) against the
#    same codes in long form (one row per non-missing code, sorted by claim).
#
#   Rscript bench/comorbid_api.R [rows [claims]]   (default 10000000 400000)

source(file.path("bench", "helpers", "common.R"))

# The two calls on the visits `visits`: the new defaults, and the settings
# of old with the columns named.
api_calls <- function(visits) list(
  `new defaults` = function() comorbid(visits, "elixhauser", quiet = TRUE),
  `aggregate = FALSE, short_code = TRUE` = function() comorbid(
    visits, "elixhauser", id = "visit_id", code = "code", aggregate = FALSE, short_code = TRUE))
baseline_child(api_calls)
args <- commandArgs(trailingOnly = TRUE)

suppressPackageStartupMessages(library(dxcode))
rows <- if (length(args) >= 1L) as.numeric(args[1]) else 1e7
n_claims <- if (length(args) >= 2L) as.integer(args[2]) else 400000L
times <- if (rows >= 5e6) 3 else 5

set.seed(1)
visits <- example_visits(rows / 10, 10)
calls <- api_calls(visits)
new_defaults <- median_seconds(times = times, calls[[1L]])
old_settings <- median_seconds(times = times, calls[[2L]])
stopifnot(identical(calls[[1L]](), calls[[2L]]()))
# The identifier of each run of rows, as the warning's check receives them.
n <- nrow(visits)
heads <- visits$visit_id[c(TRUE, visits$visit_id[-1L] != visits$visit_id[-n])]
recurring_check <- median_seconds(times = times, function() dxcode:::warn_recurring_ids(heads, "visit_id"))
# Visits grouped but not in order: the check needs a table of the ids.
shuffled_heads <- sample(heads)
recurring_shuffled <- median_seconds(times = times, function() dxcode:::warn_recurring_ids(shuffled_heads, "visit_id"))
versus <- against_baselines(api_calls, visits, max(times, 5L))

cat(sprintf("comorbid() on %d rows sorted by visit, %d visits, Elixhauser map, %d threads (median of %d, seconds)\n",
            nrow(visits), length(unique(visits$visit_id)), omp_info()$max_threads, times))
cat(sprintf("  %-58s %7.3f s  %6.2f M rows/s\n", "new defaults (columns guessed, aggregate, code form per code)",
            new_defaults, nrow(visits) / new_defaults / 1e6))
cat(sprintf("  %-58s %7.3f s  %6.2f M rows/s\n", "aggregate = FALSE, short_code = TRUE, columns named",
            old_settings, nrow(visits) / old_settings / 1e6))
cat(sprintf("  ratio new defaults / aggregate = FALSE, short_code = TRUE: %.2f\n",
            new_defaults / old_settings))
cat(sprintf("  %-58s %7.3f s  (%.1f%% of the aggregate = FALSE call)\n",
            sprintf("check for identifiers that recur in runs apart (%d runs)", length(heads)),
            recurring_check, 100 * recurring_check / old_settings))
cat(sprintf("  %-58s %7.3f s  (%.1f%% of the aggregate = FALSE call)\n",
            "the same check, visits grouped but not in order", recurring_shuffled,
            100 * recurring_shuffled / old_settings))
report_against_baselines(versus, "comorbid() on long data sorted by visit")
rm(visits)
invisible(gc())

# Wide claims: codes per claim from 1 to 25, most claims with few.
pool <- unique(example_visits(20000, 10)$code)
wide <- random_wide_claims(n_claims, 25L, pool)
long <- wide_to_long_claims(wide)
wide_time <- median_seconds(times = times, function() comorbid(wide, "elixhauser", quiet = TRUE))
named_time <- median_seconds(times = times, function()
  comorbid(wide, "elixhauser", id = "claim_id", code = paste0("dx", 1:25)))
long_time <- median_seconds(times = times, function() comorbid(long, "elixhauser", quiet = TRUE))
stopifnot(identical(comorbid(wide, "elixhauser", quiet = TRUE),
                    comorbid(long, "elixhauser", quiet = TRUE)))
cat(sprintf("\nWide claims: %d claims x 25 code columns (%d codes) against the same codes in long form\n",
            n_claims, nrow(long)))
cat(sprintf("  %-58s %7.3f s\n", "wide (claim_id, dx1 ... dx25)", wide_time))
cat(sprintf("  %-58s %7.3f s\n", "wide, columns named (no guess)", named_time))
cat(sprintf("  %-58s %7.3f s\n", "long (claim_id, code)", long_time))
cat(sprintf("  ratio wide / long: %.2f (columns named: %.2f)\n", wide_time / long_time,
            named_time / long_time))
