# Every entry point builds its call of comorbid() from the same plan: given the
# same arguments of a role (procedures, POA, principal, releases,
# subconditions), each gives what comorbid() gives, in memory and in a
# database.

plan_visits <- function(seed = 7) {
  set.seed(seed)
  visits <- example_visits(60, icd = 10, extra = TRUE)
  id <- match(visits$visit_id, unique(visits$visit_id))
  procedures <- c(dxcode:::method("charlson_beyrer2021")$procedure_maps[["10"]]()$pvd[1:5],
                  "02H40JZ", "021609Q", "0DTJ4ZZ")
  n <- nrow(visits)
  proc <- ifelse(runif(n) < 0.3, sample(procedures, n, replace = TRUE), NA)
  # Each visit is a person of its own with one date.
  day <- as.Date("2023-01-01") + sample(0:600, max(id), replace = TRUE)
  long <- data.frame(id = id, code = visits$code, proc = proc,
                     poa = visits$poa, principal = as.integer(visits$principal),
                     date = day[id], stringsAsFactors = FALSE)
  # The same codes with procedures as rows of the code column, marked by `role`.
  rows <- which(!is.na(proc))
  roles <- rbind(data.frame(id = id, code = visits$code, role = 1L, date = day[id]),
                 data.frame(id = id[rows], code = proc[rows], role = 0L, date = day[id[rows]]))
  list(long = long, roles = roles[order(roles$id), ])
}

# Each role: the data it reads and the arguments it adds.
plan_roles <- list(
  pr = list(data = "long", args = list(pr = "proc")),
  dx = list(data = "roles", args = list(dx = "role")),
  poa = list(data = "long", args = list(poa = "poa")),
  primary = list(data = "long", args = list(primary = "principal")),
  # A single year: comorbid() adds scores, and flags over time read, one
  # release only.
  year = list(data = "long", args = list(year = 2024)),
  subconditions = list(data = "long", args = list(pr = "proc", subconditions = TRUE))
)

# Each entry point: the method it uses for each role it takes, and its call
# as a data frame named as comorbid() names its columns.
score_frame <- function(values, name) {
  frame <- as.data.frame(dplyr::collect(values))[1:2]
  names(frame)[2L] <- name
  frame
}
plan_entries <- list(
  comorbid_charlson = list(
    methods = c(pr = "charlson", dx = "charlson", poa = "charlson", primary = "charlson"),
    run = function(x, method, args) do.call(comorbid_charlson, c(list(x), args))),
  comorbid_elixhauser = list(
    methods = c(poa = "elixhauser", primary = "elixhauser"),
    run = function(x, method, args) do.call(comorbid_elixhauser, c(list(x), args))),
  charlson_score = list(
    methods = c(pr = "charlson", poa = "charlson", primary = "charlson"), scores = TRUE,
    run = function(x, method, args)
      score_frame(do.call(charlson_score, c(list(x, as_data_frame = TRUE), args)), "cci")),
  van_walraven_score = list(
    methods = c(poa = "elixhauser", primary = "elixhauser"), scores = TRUE,
    run = function(x, method, args)
      score_frame(do.call(van_walraven_score, c(list(x, as_data_frame = TRUE), args)),
                  "van_walraven")),
  comorbidity_score = list(
    methods = c(pr = "charlson_beyrer2021", dx = "charlson_beyrer2021",
                poa = "elixhauser_ahrq2025", primary = "elixhauser_ahrq2025",
                year = "elixhauser_ahrq"), scores = TRUE,
    run = function(x, method, args) do.call(comorbidity_score, c(list(x, method), args))),
  hfrs_score = list(
    methods = c(pr = "hfrs", dx = "hfrs", primary = "hfrs"), scores = TRUE,
    run = function(x, method, args)
      score_frame(do.call(hfrs_score, c(list(x, as_data_frame = TRUE), args)), "hfrs")),
  comorbid_history = list(
    methods = c(pr = "pccc_v3.1", dx = "pccc_v3.1", subconditions = "pccc_v3.1",
                poa = "elixhauser_ahrq2025", primary = "elixhauser_ahrq2025",
                year = "elixhauser_ahrq"),
    run = function(x, method, args)
      do.call(comorbid_history, c(list(x, method, order = "date"), args))),
  comorbid_baseline = list(
    methods = c(pr = "pccc_v3.1", dx = "pccc_v3.1", subconditions = "pccc_v3.1",
                poa = "elixhauser_ahrq2025", primary = "elixhauser_ahrq2025",
                year = "elixhauser_ahrq"),
    run = function(x, method, args) {
      people <- dplyr::distinct(dplyr::select(x, "id", "date"))
      cohort <- dplyr::mutate(people, start = date + 1L)
      cohort <- dplyr::select(cohort, "id", "start")
      do.call(comorbid_baseline, c(list(x, cohort, method, date = "date", index_date = "start"),
                                   args))
    })
)

# The columns of `a` and `b` that both hold, as numbers sorted by id: a
# database gives flags as 0/1 and rows in no order.
plan_common <- function(a, b) {
  a <- as.data.frame(dplyr::collect(a))
  b <- as.data.frame(dplyr::collect(b))
  shared <- setdiff(intersect(names(a), names(b)), c("date", "start"))
  lapply(list(a, b), function(frame) {
    frame <- frame[order(frame$id), shared, drop = FALSE]
    lapply(frame, function(column) as.numeric(unclass(column)))
  })
}

test_that("every entry point gives comorbid()'s flags and scores for every role argument", {
  data <- plan_visits()
  con <- local_db("sqlite")
  for (name in names(data)) DBI::dbWriteTable(con, name, data[[name]])
  for (entry_name in names(plan_entries)) {
    entry <- plan_entries[[entry_name]]
    for (role in names(entry$methods)) {
      method <- entry$methods[[role]]
      case <- plan_roles[[role]]
      args <- c(case$args, list(id = "id", code = "code", icd = 10, quiet = TRUE))
      x <- data[[case$data]]
      wants_scores <- isTRUE(entry$scores) || length(dxcode:::method(method)$scores) > 0L
      expected_args <- c(args, if (wants_scores) list(scores = TRUE))
      expected <- suppressWarnings(do.call(comorbid, c(list(x, method), expected_args)))
      label <- sprintf("%s with %s (%s)", entry_name, role, method)
      got <- suppressWarnings(entry$run(x, method, args))
      compared <- plan_common(got, expected)
      expect_gt(length(compared[[1L]]), 1L, label = label)
      expect_equal(compared[[1L]], compared[[2L]], label = label)
      # A database reads no POA over time.
      if (entry_name %in% c("comorbid_history", "comorbid_baseline") && role == "poa") next
      got <- suppressWarnings(entry$run(dplyr::tbl(con, case$data), method, args))
      compared <- plan_common(got, expected)
      expect_equal(compared[[1L]], compared[[2L]], label = paste(label, "on SQLite"))
    }
  }
  drop_dxcode_tables(con)
})

test_that("a score function reads procedure columns as comorbid() does", {
  # 38.48 is peripheral vascular disease under Deyo's procedures.
  x <- data.frame(id = c(1, 1, 2), dx1 = c("4280", "25040", "4280"),
                  proc1 = c("3848", NA, NA))
  with_pr <- comorbidity_score(x, "charlson_deyo1992", code = "dx1", pr = "proc1", quiet = TRUE)
  expected <- comorbid(x, "charlson_deyo1992", code = "dx1", pr = "proc1", scores = TRUE,
                       quiet = TRUE)
  expect_identical(with_pr$cci, expected$cci)
  without <- comorbidity_score(x, "charlson_deyo1992", code = "dx1", quiet = TRUE)
  expect_identical(with_pr$cci - without$cci, c(1L, 0L))
})

test_that("a database reads only the cells that count, as memory does", {
  con <- local_db("sqlite")
  # Cells that do not count (a principal diagnosis left out, a code not
  # present on admission under a rule of all conditions) take no part in
  # the guess of the classification nor in the warning on unreadable codes.
  cases <- list(
    principal = list(
      data = data.frame(id = c(1, 1, 2, 2), code = c("4280", "I50.9", "25000", "E11.9"),
                        principal = c(1L, 0L, 1L, 0L)),
      args = list(primary = "principal")),
    not_present = list(
      data = data.frame(id = c(1, 1, 2, 2, 3), code = c("4280", "hello", "world", "25000", "x1"),
                        poa = c("Y", "N", "N", "Y", "N")),
      args = list(poa = "poa")),
    unreadable_principal = list(
      data = data.frame(id = c(1, 1, 2), code = c("oops", "4280", "bad"),
                        principal = c(1L, 0L, 1L)),
      args = list(primary = "principal"))
  )
  for (name in names(cases)) {
    case <- cases[[name]]
    call <- function(x) do.call(comorbid, c(list(x, "charlson", id = "id", code = "code"), case$args))
    memory <- conditions_of(expected <- call(case$data))
    table <- db_table(con, case$data)
    got <- NULL
    expect_identical(conditions_of(got <- call(table)), memory, label = name)
    expect_identical(collected_flags(got, "id")[names(expected)], expected, label = name)
  }
  drop_dxcode_tables(con)
})
