# Shared by the comorbidity tests: the routine, a plain-R reference and random visits.

comorbid_cpp <- function(visits, map, aggregate = TRUE, chunk_size = 256L,
                         visit_field = "visit", code_field = "code") {
  dx("dxcodeComorbidShortCpp", visits, map, visit_field, code_field, 1L, chunk_size, 1L, aggregate)
}

# Visits open in row order; without aggregate each run of equal ids is a visit.
comorbid_reference <- function(visit, code, map, aggregate) {
  n <- length(visit)
  opens <- if (aggregate) !duplicated(visit) else c(TRUE, visit[-1L] != visit[-n])[seq_len(n)]
  ids <- visit[opens]
  group <- if (aggregate) match(visit, ids) else cumsum(opens)
  flags <- unlist(lapply(map, function(m) tabulate(group[code %in% m], length(ids)) > 0))
  matrix(as.logical(flags), nrow = length(ids), ncol = length(map),
         dimnames = list(ids, names(map)))
}

# Runs of 1 to `longest` rows; ids come back later in the data.
random_visits <- function(runs, ids, codes, longest = 5) {
  visit <- rep(sample(ids, runs, replace = TRUE), sample(longest, runs, replace = TRUE))
  data.frame(visit = visit, code = sample(codes, length(visit), replace = TRUE))
}
