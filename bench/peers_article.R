# The figures of the article on the peers (vignettes/articles/peers.Rmd),
# written to vignettes/articles/peers-figures.rds with the machine and date:
#
# - agreement, cell by cell on random claims, of every published method with
#   medicalcoder (without and with present-on-admission indicators and a
#   principal diagnosis, and PCCC with procedures), and of Quan's maps with
#   comorbidity: the cells compared, those that differ as the peer gives
#   them, and those that still differ once the decisions listed beside each
#   are applied to the peer's input or output. The claims and the decisions
#   are those of the agreement tests (tests/testthat/helper-methods.R,
#   test-poa.R, test-pccc.R);
# - the speed tables printed by bench/peers.R, bench/methods.R and
#   bench/pccc.R, each run at its own default size (10M rows; 1M PCCC
#   encounters) on the same cores as this script; about 15 minutes.
#
#   DXCODE_PEER_LIB=/path/to/peers taskset -c 2,3 Rscript bench/peers_article.R
#   (after make install; the peers are skipped, with a line saying so, when
#   they cannot be loaded)
suppressPackageStartupMessages(library(dxcode))
started <- sub(".*load average: ", "", system("uptime", intern = TRUE))
source(file.path("bench", "helpers", "peers.R"))
have <- c(medicalcoder = peer_loaded("medicalcoder"), comorbidity = peer_loaded("comorbidity"))
source(file.path("tests", "testthat", "helper-methods.R"))

# The function definitions of a test file, without running its tests.
definitions_of <- function(file, env = globalenv()) {
  for (e in parse(file)) if (is.call(e) && identical(e[[1L]], as.name("<-")) &&
                             is.call(e[[3L]]) && identical(e[[3L]][[1L]], as.name("function")))
    eval(e, env)
}
definitions_of(file.path("tests", "testthat", "test-pccc.R"))

differ <- function(ours, theirs) sum(ours != theirs)
row_of <- function(peer, method, icd, setting, cells, as_given, decided, decisions)
  data.frame(peer = peer, method = method, icd = icd, setting = setting, cells = cells,
             differ_as_given = as_given, differ_after_decisions = decided,
             decisions = decisions)

# Every published method against medicalcoder, with its hierarchy, on
# visits of random_method_visits() (a third of the codes from the method's
# own list); medicalcoder's columns under this package's names.
medicalcoder_rows <- function(method, icd, set_poa) {
  visits <- random_method_visits(method, icd, n = 3000L, visits = 500L)
  if (set_poa) {
    visits$poa <- sample(c(1L, 0L, NA), nrow(visits), replace = TRUE, prob = c(6, 3, 1))
    visits$pdx <- sample(c(0L, 1L, NA), nrow(visits), replace = TRUE, prob = c(7, 2, 1))
  }
  theirs_of <- function(data) as.data.frame(suppressWarnings(medicalcoder::comorbidities(
    data, icd.codes = "code", id.vars = "id", icdv = icd, dx = 1L, method = method,
    poa.var = if (set_poa) "poa", poa = if (!set_poa) 1L,
    primarydx.var = if (set_poa) "pdx", primarydx = if (!set_poa) 0L)))
  ours <- comorbid(visits, method, id = "id", code = "code", icd = icd, hierarchy = TRUE,
                   poa = if (set_poa) "poa", primary = if (set_poa) "pdx",
                   as_data_frame = TRUE, quiet = TRUE)
  conditions <- names(ours)[-1]
  flags <- function(theirs, decide) {
    theirs <- theirs[match(ours$id, theirs$id), ]
    # The family's name alone applies the crosswalk without the decisions.
    as.matrix(as.data.frame(medicalcoder_flags(theirs, if (decide) method else
      sub("_.*$", "", method), conditions)$flags))
  }
  decisions <- character()
  as_given <- flags(theirs_of(visits), FALSE)
  decided_data <- visits
  if (set_poa) {
    decided_data$pdx[is.na(decided_data$pdx)] <- 0L
    decided_data$poa[is.na(decided_data$poa)] <- 0L
    decisions <- c(decisions, "a principal mark NA is a secondary diagnosis (medicalcoder drops the code)",
                   "an unknown POA is not present, code by code (medicalcoder clears the condition)")
    if (method %in% c("elixhauser_quan2005", "elixhauser_elixhauser1998", "elixhauser_ahrq_web")) {
      decided_data$code[!decided_data$poa %in% 1L] <- NA
      decisions <- c(decisions, "Quan-era Elixhauser counts only codes present on admission (medicalcoder ignores POA there)")
    }
  }
  if (method == "charlson_cdmf2019")
    decisions <- c(decisions, "AIDS clears HIV and severe renal disease the milder one, as Glasheen 2019 weighs them (medicalcoder keeps both)")
  decided <- flags(theirs_of(decided_data), TRUE)
  mine <- as.matrix(ours[-1])
  row_of("medicalcoder", method, icd, if (set_poa) "POA and principal diagnosis" else "every code counts",
         length(mine), differ(mine, as_given), differ(mine, decided),
         if (length(decisions)) paste(decisions, collapse = "; ") else "none")
}

# PCCC against medicalcoder, with subconditions: procedures read POA there.
pccc_rows <- function(version, icd) {
  visits <- random_pccc_visits(icd, visits = 300, clean = TRUE)
  visits$poa <- rbinom(nrow(visits), 1, 0.7)
  theirs_of <- function(data) {
    theirs <- suppressWarnings(medicalcoder::comorbidities(
      data, icd.codes = "code", id.vars = "id", dx.var = "dx", method = version,
      icdv = as.integer(icd), subconditions = TRUE, poa.var = "poa"))
    conditions <- as.data.frame(theirs$conditions)
    conditions[order(conditions$id), ]
  }
  ours <- pccc_call(visits, version, icd, poa = TRUE)
  columns <- setdiff(names(theirs_of(visits)), "id")
  cells <- function(frame) vapply(columns, function(c) as.integer(frame[[c]]), integer(nrow(frame)))
  decided_data <- visits
  decided_data$poa[decided_data$dx == 0] <- 1L
  row_of("medicalcoder", version, icd, "POA, procedures among the codes", length(cells(ours)),
         differ(cells(ours), cells(theirs_of(visits))),
         differ(cells(ours), cells(theirs_of(decided_data))),
         "a procedure counts whatever its POA indicator (medicalcoder reads POA of procedures too)")
}

# Quan's maps against comorbidity (no hierarchy on either side), on visits of
# billable codes and the codes of the maps' published lists.
comorbidity_rows <- function(family, icd) {
  method <- paste0(family, "_quan2005")
  visits <- random_method_visits(method, icd, n = 6000L, visits = 1000L)
  visits$code <- gsub(".", "", visits$code, fixed = TRUE)
  ours <- comorbid(visits, family, id = "id", code = "code", icd = icd, hierarchy = FALSE,
                   as_data_frame = TRUE, quiet = TRUE)
  theirs <- comorbidity::comorbidity(visits, id = "id", code = "code",
                                     map = sprintf("%s_icd%d_quan", family, icd), assign0 = FALSE)
  theirs <- as.data.frame(theirs)[match(ours$id, theirs$id), ]
  shared <- intersect(names(ours)[-1], names(theirs))
  mine <- as.matrix(ours[shared])
  theirs <- vapply(shared, function(c) theirs[[c]] == 1L, logical(nrow(theirs)))
  row_of("comorbidity", family, icd, "every code counts, short form", length(mine),
         differ(mine, theirs), differ(mine, theirs), "none")
}

set.seed(2024)
agreement <- list()
if (have[["medicalcoder"]]) {
  for (method in dxcode:::published_methods$name)
    for (icd in as.integer(names(dxcode:::method(method)$maps)))
      for (set_poa in c(FALSE, TRUE)) agreement[[length(agreement) + 1L]] <- medicalcoder_rows(method, icd, set_poa)
  for (version in dxcode:::pccc_versions) for (icd in c(9L, 10L))
    agreement[[length(agreement) + 1L]] <- pccc_rows(version, icd)
}
if (have[["comorbidity"]])
  for (family in c("charlson", "elixhauser")) for (icd in c(9L, 10L))
    agreement[[length(agreement) + 1L]] <- comorbidity_rows(family, icd)
agreement <- do.call(rbind, agreement)
cat(sprintf("agreement: %d rows, %s cells, %s differ as given, %s after the decisions\n",
            NROW(agreement), format(sum(agreement$cells), big.mark = ","),
            format(sum(agreement$differ_as_given), big.mark = ","),
            format(sum(agreement$differ_after_decisions), big.mark = ",")))

# The speed tables, each script in a child process as `make bench` runs it.
speed <- lapply(c("bench/peers.R", "bench/methods.R", "bench/pccc.R"), function(script) {
  cat("running", script, "\n")
  out <- system2(file.path(R.home("bin"), "Rscript"), script, stdout = TRUE, stderr = TRUE)
  list(script = script, command = paste("Rscript", script), output = out)
})

cpu <- grep("^model name", readLines("/proc/cpuinfo"), value = TRUE)
memory <- grep("^MemTotal", readLines("/proc/meminfo"), value = TRUE)
figures <- list(
  measured = format(Sys.time(), "%Y-%m-%d %H:%M %Z"),
  machine = sprintf("%s, %d cores (this run %s); %s GB of memory; load average at the start: %s",
                    sub("^model name\\s*:\\s*", "", cpu[1L]), length(cpu),
                    paste("pinned to", trimws(system("taskset -cp $$ | sed 's/.*: //'", intern = TRUE))),
                    round(as.numeric(gsub("\\D", "", memory)) / 2^20),
                    started),
  versions = c(R = paste(R.version$major, R.version$minor, sep = "."),
               dxcode = as.character(packageVersion("dxcode")),
               vapply(names(have)[have], function(p) as.character(packageVersion(p)), "")),
  agreement = agreement, speed = speed)
saveRDS(figures, file.path("vignettes", "articles", "peers-figures.rds"))
cat("wrote vignettes/articles/peers-figures.rds\n")
