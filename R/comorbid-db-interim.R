# INTERIM: stand-ins for resolve_map(), code_flags(), warn_unreadable() and
# hierarchy_pairs() of the in-memory comorbid() (R/comorbid.R), so
# that the database path runs before the in-memory rewrite is merged. Delete
# this whole file once R/comorbid.R defines them; nothing else refers to it.

# A user's list or a shipped map name -> named list of short-form roots.
resolve_map <- function(map, short_map = NULL, icd = 9) {
  if (!identical(icd, 9) && !identical(icd, 9L))
    abort("`icd` must be 9 until ICD-10-CM maps are available, not %s", describe_number(icd))
  if (is.character(map) && length(map) == 1L && !is.na(map)) return(standard_map(map))
  map <- check_map(map)
  roots <- lapply(map, function(codes) {
    short <- icd9_short_form(codes, short_map)
    if (anyNA(short[!is.na(codes)]))
      abort("`map` holds a text that is no ICD-9-CM code: '%s'", codes[is.na(short) & !is.na(codes)][1L])
    short[!is.na(short)]
  })
  structure(roots, names = names(map))
}

# Raw code texts -> logical matrix length(codes) x length(map).
code_flags <- function(codes, map, short_code = NULL) {
  short <- icd9_short_form(codes, short_code)
  flags <- vapply(map, function(roots) short %in% children(roots), logical(length(codes)))
  matrix(flags, nrow = length(codes), dimnames = list(NULL, names(map)))
}

# Warns when code texts (cells counted by `counts`) cannot be read as codes.
warn_unreadable <- function(texts, short, counts, short_code) {
  bad <- unreadable_codes(texts, short)
  if (any(bad))
    warning(sprintf("%s codes cannot be read as ICD-9-CM codes and flag nothing, for example %s",
                    format(sum(counts[bad])), paste0("'", utils::head(texts[bad], 5L), "'",
                                                      collapse = ", ")),
            call. = FALSE)
}

# The milder = more severe pairs of a shipped map given by name.
hierarchy_pairs <- function(map) {
  if (is.character(map) && length(map) == 1L && map %in% names(score_hierarchy))
    return(score_hierarchy[[map]])
  abort("`hierarchy = TRUE` needs a shipped map (\"charlson\" or \"elixhauser\")")
}
