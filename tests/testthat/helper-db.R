# Database engines for the tests of comorbidities inside a database: SQLite
# always (when RSQLite is installed), DuckDB and PostgreSQL when installed.
# PostgreSQL runs as a throwaway server of our own on a Unix socket in a
# temporary directory, stopped at the end of the run whatever its outcome.

db_packages_installed <- function(driver) {
  all(vapply(c("DBI", "dbplyr", "dplyr", driver), requireNamespace, NA, quietly = TRUE))
}

# Skips a test for want of an engine; `make test-engines` sets
# DXCODE_ENGINES_REQUIRED=true, where a missing engine is an error instead.
skip_without_engine <- function(available, why) {
  if (available) return(invisible())
  if (identical(Sys.getenv("DXCODE_ENGINES_REQUIRED"), "true")) stop(why, call. = FALSE)
  skip(why)
}

skip_without_driver <- function(driver) {
  skip_without_engine(db_packages_installed(driver),
                      paste("needs", paste(c("DBI", "dbplyr", "dplyr", driver), collapse = ", ")))
}

# A DuckDB driver whose extensions and secrets live in a temporary directory:
# newer duckdb versions say so at every connection unless told that this is
# meant (`shared_home = FALSE`); older ones have no such argument.
throwaway_duckdb <- function() {
  if ("shared_home" %in% names(formals(duckdb::duckdb))) duckdb::duckdb(shared_home = FALSE)
  else duckdb::duckdb()
}

# A function per engine that opens a fresh connection (or skips the test).
db_engines <- list(
  sqlite = function() {
    skip_without_driver("RSQLite")
    DBI::dbConnect(RSQLite::SQLite(), ":memory:")
  },
  duckdb = function() {
    skip_without_driver("duckdb")
    DBI::dbConnect(throwaway_duckdb())
  },
  postgres = function() {
    # RPostgres loads lubridate, which asks timedatectl for the time zone when
    # TZ is unset; a container has no timedatectl.
    if (!nzchar(Sys.getenv("TZ"))) withr::local_envvar(TZ = "UTC")
    skip_without_driver("RPostgres")
    server <- pg_server()
    skip_without_engine(!is.null(server$dir), server$why)
    DBI::dbConnect(RPostgres::Postgres(), host = server$dir, port = 5432L,
                   user = "postgres", dbname = "postgres")
  }
)

# A connection to `engine`, closed when the calling test ends.
local_db <- function(engine, envir = parent.frame()) {
  con <- db_engines[[engine]]()
  withr::defer(DBI::dbDisconnect(con), envir = envir)
  con
}

pg_state <- new.env()

# The directory (holding data and socket) of the throwaway server, started on
# first use; or the reason why there is none.
pg_server <- function() {
  if (!is.null(pg_state$server)) return(pg_state$server)
  pg_state$server <- tryCatch(pg_start(), error = function(e)
    list(dir = NULL, why = paste("no PostgreSQL server:", conditionMessage(e))))
  pg_state$server
}

pg_bindir <- function() {
  found <- c(Sys.which("pg_ctl"), Sys.glob("/usr/lib/postgresql/*/bin/pg_ctl"))
  found <- found[nzchar(found) & file.exists(found)]
  if (!length(found)) stop("pg_ctl not found (Debian package postgresql)")
  dirname(found[[1L]])
}

pg_start <- function() {
  bin <- pg_bindir()
  as_root <- Sys.info()[["effective_user"]] == "root"
  # The server refuses to run as root; it then runs as the system user
  # "postgres", which must reach the directory, so it is not under tempdir().
  # The tools run without a sanitizer runtime preloaded into the tests.
  run <- function(tool, args) {
    command <- c("env", "-u", "LD_PRELOAD", file.path(bin, tool))
    out <- if (as_root) suppressWarnings(system2("runuser", c("-u", "postgres", "--", command, args),
                                                 stdout = TRUE, stderr = TRUE))
           else suppressWarnings(system2(command[1L], c(command[-1L], args), stdout = TRUE,
                                         stderr = TRUE))
    status <- attr(out, "status") %||% 0L
    if (status != 0L) stop(tool, " failed: ", paste(utils::tail(out, 5L), collapse = "\n"))
    out
  }
  dir <- tempfile("dxcode-pg-", tmpdir = "/tmp")
  stop_server <- function(...) {
    if (file.exists(file.path(dir, "data", "postmaster.pid")))
      try(run("pg_ctl", c("-D", shQuote(file.path(dir, "data")), "-m", "immediate", "-w", "stop")),
          silent = TRUE)
    unlink(dir, recursive = TRUE)
  }
  # Stopped at the end of the test run, and at the latest when R exits.
  reg.finalizer(pg_state, stop_server, onexit = TRUE)
  if (!is.null(testthat::teardown_env))
    try(withr::defer(stop_server(), envir = testthat::teardown_env()), silent = TRUE)
  dir.create(dir, mode = "0700")
  if (as_root && system2("chown", c("postgres", shQuote(dir))) != 0L)
    stop("cannot hand ", dir, " to the user postgres")
  run("initdb", c("-D", shQuote(file.path(dir, "data")), "-U", "postgres", "--auth=trust",
                  "-E", "UTF8", "--no-sync"))
  # No TCP listener at all: only the Unix socket in our own directory.
  options <- sprintf("-c listen_addresses='' -k %s -p 5432 -F", dir)
  run("pg_ctl", c("-D", shQuote(file.path(dir, "data")), "-l", shQuote(file.path(dir, "log")),
                  "-o", shQuote(options), "-w", "-t", "60", "start"))
  list(dir = dir)
}

`%||%` <- function(x, y) if (is.null(x)) y else x

# Writes `data` into a table of `con` and returns it as a lazy table.
db_table <- function(con, data, name = "visits") {
  DBI::dbWriteTable(con, name, data, overwrite = TRUE)
  dplyr::tbl(con, name)
}

# The flags of a lazy result as a data frame sorted by id, flags logical.
collected_flags <- function(result, id) {
  out <- as.data.frame(dplyr::collect(result))
  flags <- setdiff(names(out), id)
  out[flags] <- lapply(out[flags], as.logical)
  out <- out[order(out[[id]], method = "radix"), , drop = FALSE]
  rownames(out) <- NULL
  out
}

# In-memory comorbid() of the same visits as a data frame sorted by id, like
# collected_flags().
memory_flags <- function(data, ...) {
  out <- suppressWarnings(comorbid(data, ..., as_data_frame = TRUE, quiet = TRUE))
  out <- out[order(out[[1L]], method = "radix"), , drop = FALSE]
  rownames(out) <- NULL
  out
}

# Random visits in long form with two code columns: codes of the map's
# categories and codes in none, in short and decimal form, some with spaces
# or lower case, some NA or no code at all; ids repeat in any order, and a
# few ids have only NA codes or codes that flag nothing.
random_db_visits <- function(n, map, character_ids = FALSE) {
  flagging <- unlist(lapply(map, function(roots) sample(children(roots), 3L, replace = TRUE)))
  other <- c("V700", "0010", "E8120", "7980", "3669")
  pool <- c(flagging, other)
  pick <- function() {
    codes <- sample(pool, n, replace = TRUE)
    decimal <- runif(n) < 0.4
    codes[decimal] <- short_to_decimal(codes[decimal])
    odd <- runif(n) < 0.1
    codes[odd] <- paste0(" ", tolower(codes[odd]), " ")
    codes[runif(n) < 0.1] <- NA
    codes[runif(n) < 0.02] <- "not a code"
    codes
  }
  ids <- sample(c(seq_len(n %/% 4L), NA), n, replace = TRUE)
  data <- data.frame(id = ids, dx1 = pick(), dx2 = pick(), stringsAsFactors = FALSE)
  extra <- data.frame(id = c(-1, -1, -2), dx1 = c(NA, "V700", NA), dx2 = c("0010", NA, NA))
  data <- rbind(data, extra)
  if (character_ids) data$id <- ifelse(is.na(data$id), NA, sprintf("p%05.0f", data$id))
  data[sample(nrow(data)), ]
}

# Random visits of both classifications in long form with two code columns
# and a column `version` of 9 or 10 per row (typed by `as_version`): the
# codes of each row mostly of its own classification, but some texts appear
# under both (an ICD-10 `E119` under 9 is an external-cause code, an ICD-9
# `4280` under 10 no code), so that a join on the code text alone goes wrong.
random_db_versions <- function(n, map_name, as_version = identity) {
  pool <- function(icd) {
    map <- dxcode:::shipped_map(map_name, icd)
    unlist(lapply(map, function(roots) sample(children(roots), 2L, replace = TRUE)),
           use.names = FALSE)
  }
  pools <- list(`9` = c(pool(9L), "V700", "E8120"), `10` = c(pool(10L), "Z000", "W19XXXA"))
  version <- sample(c(9L, 10L), n, replace = TRUE)
  pick <- function() {
    own <- ifelse(version == 9L, sample(pools$`9`, n, replace = TRUE),
                  sample(pools$`10`, n, replace = TRUE))
    other <- ifelse(version == 9L, sample(pools$`10`, n, replace = TRUE),
                    sample(pools$`9`, n, replace = TRUE))
    codes <- ifelse(runif(n) < 0.15, other, own)
    codes[runif(n) < 0.1] <- NA
    codes
  }
  ids <- sample(c(seq_len(n %/% 4L), NA), n, replace = TRUE)
  data.frame(id = ids, dx1 = pick(), dx2 = pick(), version = as_version(version),
             stringsAsFactors = FALSE)
}

# The code tables that the database path left on `con`.
dxcode_tables <- function(con) grep("^dxcode_flags_", DBI::dbListTables(con), value = TRUE)

# Makes the internal function `name` of dxcode run `expr` first (instead of
# any earlier such `expr`), until the calling test ends.
local_trace <- function(name, expr, envir = parent.frame()) {
  namespace <- asNamespace("dxcode")
  suppressMessages(trace(name, expr, where = namespace, print = FALSE))
  withr::defer(if (inherits(get(name, namespace), "functionWithTrace"))
    suppressMessages(untrace(name, where = namespace)), envir = envir)
}

# The classes and texts of the messages and warnings that evaluating `expr`
# signals, in the order signalled ("warning: ...", "message: ...").
conditions_of <- function(expr) {
  seen <- new.env()
  seen$all <- character()
  note <- function(kind) function(condition) {
    seen$all <- c(seen$all, paste0(kind, ": ", conditionMessage(condition)))
    invokeRestart(paste0("muffle", tools::toTitleCase(kind)))
  }
  withCallingHandlers(expr, warning = note("warning"), message = note("message"))
  seen$all
}
