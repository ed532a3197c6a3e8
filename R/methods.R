# The comorbidity methods, as a table: a shipped method (Charlson and
# Elixhauser of Quan 2005) and a map of one's own are both a row, a list of
# the same fields, so that comorbid(), its wrappers, the scores and the
# database path ask the row rather than name a method. The fields:
#   name        the name comorbid() takes ("charlson"); "<name>_icd<number>"
#               names its list of one classification ("charlson_icd10")
#   title       the display name ("Charlson")
#   maps        its code lists, named by the number of their classification:
#               the name of a shipped data set, or a named list of codes
#   match       how its entries match codes: "roots", each entry standing
#               for itself and all its children (the only kind yet, the one
#               that the classifications' short_flags() read)
#   hierarchy   c(milder = "more severe"): pairs whose milder flag clears
#               where the more severe one is set (hierarchy = TRUE, scores);
#               NULL for a map of one's own, which has none
#   scores      the weight schemes of its scores (see comorbidity_weights)
#   flag_rules  functions from flags to flags, applied in order after the
#               pass and the hierarchy
method_table <- new.env(parent = emptyenv())

# Makes `row` (method_row()) the method of its name.
add_method <- function(row) {
  assign(row$name, row, envir = method_table)
  invisible(row)
}

method_row <- function(name, title, maps, hierarchy = character(), scores = character(),
                       match = "roots", flag_rules = list()) {
  list(name = name, title = title, maps = maps, match = match, hierarchy = hierarchy,
       scores = scores, flag_rules = flag_rules)
}

# The rows of the shipped methods, filled in when the package loads.
add_shipped_methods <- function() {
  add_method(method_row(
    "charlson", "Charlson", maps = list(`9` = "charlson_map", `10` = "charlson_icd10_map"),
    hierarchy = c(mld = "msld", diab = "diabwc", canc = "metacanc"),
    scores = c("charlson1987", "quan2011")))
  add_method(method_row(
    "elixhauser", "Elixhauser",
    maps = list(`9` = "elixhauser_map", `10` = "elixhauser_icd10_map"),
    hierarchy = c(diabunc = "diabc", solidtum = "metacanc", hypunc = "hypc"),
    scores = "vanwalraven2009"))
  add_method(hfrs_method())
}

# The row of the method `name`, a name of method_names().
method <- function(name) get(name, envir = method_table, inherits = FALSE)

# The names of the methods, in alphabetical order.
method_names <- function() sort(ls(method_table))

# Every name of a shipped map that comorbid() takes: the methods' names,
# then the name of each of their lists of one classification.
map_names <- function() {
  methods <- method_names()
  c(methods, unlist(lapply(methods, function(name)
    sprintf("%s_icd%s", name, names(method(name)$maps)))))
}

# The code list of the method `row` for the classification `icd`.
method_map <- function(row, icd) {
  map <- row$maps[[as.character(icd)]]
  if (is.character(map)) shipped_data(map) else map
}

# The classifications (numbers) the method `row` has code lists of; NULL for
# a map of one's own, which is read under any.
method_classifications <- function(row) {
  if (length(row$maps)) as.integer(names(row$maps))
}

# Stops unless the method `row` has a code list of the classification `icd`,
# naming what the method reads.
check_method_classification <- function(row, icd) {
  icds <- method_classifications(row)
  if (!is.null(icds) && !icd %in% icds)
    abort("the method \"%s\" (%s) reads %s codes only, not %s codes", row$name, row$title,
          paste(vapply(icds, function(k) classification(k)$name, ""), collapse = " or "),
          classification(icd)$name)
  invisible(row)
}

# The code list that names the categories of the method `row`: its list of
# the classification `icd`, by default its first (a method names its
# categories alike in each).
naming_map <- function(row, icd = NULL) method_map(row, icd %||% names(row$maps)[1L])

# A map of one's own as a method: the method of the shipped list it is
# identical to, if any (whose hierarchy it then takes); else a row without a
# hierarchy, whose list read_maps() reads under each classification.
user_method <- function(map) {
  for (name in method_names()) {
    row <- method(name)
    for (icd in names(row$maps))
      if (identical(map, method_map(row, icd))) return(row)
  }
  method_row(NA_character_, "a map of one's own", maps = list(), hierarchy = NULL)
}

# The method of comorbid()'s `map`: a shipped map's name, or a map of one's
# own.
map_method <- function(map) {
  if (is_map_name(map)) method(map_family(map)) else user_method(map)
}

# TRUE for a name of a shipped map.
is_map_name <- function(map) {
  is.character(map) && length(map) == 1L && !is.na(map) && map %in% map_names()
}

# The method named in a shipped map name: "charlson" of "charlson_icd10".
map_family <- function(name) sub("_icd[0-9]+$", "", name)

# The classification a shipped map name states (9 or 10), NULL for the
# names without a suffix.
map_name_icd <- function(name) {
  if (grepl("_icd[0-9]+$", name)) as.integer(sub("^.*_icd", "", name)) else NULL
}

# The standard map called `name` under the classification `icd` (9 or 10): a
# named list of short-form roots, each root standing for itself and its
# children, with the category labels in the attribute "labels". A name with
# a suffix that contradicts `icd` is refused.
standard_map <- function(name, icd = 9L) {
  if (!is_map_name(name))
    abort("`map` must be a named list of codes or the name of a standard map (%s)",
          paste0('"', map_names(), '"', collapse = ", "))
  stated <- map_name_icd(name)
  if (!is.null(stated) && stated != icd)
    abort("the map \"%s\" is for another classification than `icd = %d`", name, icd)
  row <- method(map_family(name))
  check_method_classification(row, icd)
  method_map(row, icd)
}

# The pairs (milder = more severe) of the method of `map` (map_method()); a
# map of one's own has none.
hierarchy_pairs <- function(row) {
  if (is.null(row$hierarchy))
    abort("`hierarchy = TRUE` needs a shipped map (\"charlson\" or \"elixhauser\"), not a map of one's own")
  row$hierarchy
}

# The flags (a matrix or a list of flag columns) after the method's rules.
apply_flag_rules <- function(flags, row) {
  for (rule in row$flag_rules) flags <- rule(flags)
  flags
}

# The weights of the score scheme `scheme`, named by category.
score_weights <- function(scheme) {
  all <- shipped_data("comorbidity_weights")
  rows <- all[all$weights == scheme, ]
  structure(rows$weight, names = rows$category)
}
