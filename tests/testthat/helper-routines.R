# The routines as the installed routine table lists them, with small valid
# arguments for each. Shared by the garbage-collector torture test and by the
# argument fuzzer (tests/fuzz.R), so both follow the table as it grows.

# Parameter kinds by declared type, after `const` and `&` are dropped.
routine_param_kinds <- c(
  "SEXP" = "any", "Rcpp::List" = "list", "std::string" = "text", "char*" = "text",
  "Rcpp::String" = "rstring", "std::vector<std::string>" = "textvec", "bool" = "logical",
  "int" = "integer", "std::vector<std::string>::size_type" = "count",
  "Rcpp::IntegerVector" = "intvec", "std::vector<int>" = "intarray",
  "Rcpp::CharacterVector" = "charvec")

# One row per X(name, arity, result, (types)) entry of the header: the name,
# the arity, the result type and the list of parameter kinds.
routine_table <- function(header = system.file("include", "dxcode_routines.h", package = "dxcode")) {
  if (!nzchar(header)) stop("the installed dxcode has no include/dxcode_routines.h")
  text <- paste(readLines(header), collapse = "\n")
  row <- "X\\(\\s*(\\w+)\\s*,\\s*(\\d+)\\s*,\\s*([^,]+?)\\s*,\\s*\\(([^)]*)\\)\\s*\\)"
  rows <- regmatches(text, gregexpr(row, text, perl = TRUE))[[1L]]
  fields <- regmatches(rows, regexec(row, rows, perl = TRUE))
  types <- lapply(fields, function(f) {
    t <- trimws(strsplit(f[5L], ",", fixed = TRUE)[[1L]])
    trimws(gsub("\\bconst\\b|&", "", t[nzchar(t)]))
  })
  unknown <- setdiff(unlist(types), names(routine_param_kinds))
  if (length(unknown)) stop("parameter types without a kind: ", paste(unknown, collapse = ", "))
  table <- data.frame(name = vapply(fields, `[`, "", 2L),
                      arity = as.integer(vapply(fields, `[`, "", 3L)),
                      result = vapply(fields, `[`, "", 4L))
  table$kinds <- lapply(types, function(t) unname(routine_param_kinds[t]))
  stopifnot(identical(lengths(table$kinds), table$arity))
  table
}

# Small valid arguments of each parameter kind.
valid_by_kind <- list(
  any = factor(c("V10", "E800")),
  list = list(major = c("250", "V10", "E800", NA), minor = c("00", "1", "", "9")),
  text = "V10.1",
  rstring = "V10",
  textvec = c(" 250.00 ", "V10", "NA", ""),
  logical = TRUE,
  integer = 3L,
  count = 5,
  intvec = c(0L, 7L, -5L, NA, 2147483647L),
  intarray = c(0L, 7L, -5L, NA, 2147483647L),
  charvec = c("25000", "V1001", "E8001", "250.0", NA, " 4011", ""))

# Visit data in long form: ids repeat, one returns later.
valid_visits <- function(codes) {
  data.frame(visit = c("p1", "p1", "p2", "p3", "p1"), code = codes)
}

# Children limited to defined codes need the shipped reference hierarchy,
# which a build may lack.
has_hierarchy <- !is.null(tryCatch(getExportedValue("dxcode", "dxcodeHierarchy"),
                                   error = function(e) NULL))

# Routines whose valid arguments need more than their kinds tell.
valid_overrides <- list(
  dxcodeChildrenShortCpp = list(c("4011", "V10", "E800", NA, "", "250.0"), has_hierarchy),
  dxcodeChildrenDecimalCpp = list(c("401.1", "V10", "E800", NA, "", "2500"), has_hierarchy),
  dxcodeChildrenCpp = list(c("4011", "V10", "E800", NA), TRUE, has_hierarchy),
  dxcodeComorbidShortCpp = list(valid_visits(c(1L, 4L, 2L, 9L, 5L)),
                                list(one = c(1L, 2L), two = 4:6, none = integer()),
                                "visit", "code", 1L, 2L, 1L, TRUE),
  dxcodeLongToWideCpp = list(valid_visits(c("25000", "V1001", NA, "E8001", "4011")),
                             "visit", "code", TRUE),
  dxcodeIsA = list(c(" V10", "E800", "250", NA), "VE", FALSE),
  dxcodeExpandMinorShim = list("0", TRUE),
  assertFactorOrCharacter = list(factor(c("V10", "E800"))))

# Valid arguments for the routine in row `i` of `table`.
valid_args <- function(table, i) {
  name <- table$name[i]
  if (!is.null(valid_overrides[[name]])) return(valid_overrides[[name]])
  unname(valid_by_kind[table$kinds[[i]]])
}

# Calls routine `name` by its exported entry name.
call_routine <- function(name, args) {
  do.call(dx, c(list(name), args), quote = TRUE)
}
