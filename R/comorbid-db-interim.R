# INTERIM: stand-ins for resolve_map() and code_flags() of R/comorbid.R, so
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

# Says which code texts could not be read as codes (they flag nothing), with
# how many rows hold them.
note_unreadable_codes <- function(codes, counts, short_code) {
  bad <- unreadable_codes(codes, icd9_short_form(codes, short_code))
  if (any(bad))
    warning(sprintf("%d code text%s in %s row%s: no ICD-9-CM code, nothing flagged: %s",
                    sum(bad), if (sum(bad) > 1L) "s" else "", format(sum(counts[bad])),
                    if (sum(counts[bad]) > 1) "s" else "",
                    paste0("'", utils::head(codes[bad], 5L), "'", collapse = ", ")),
            call. = FALSE)
}
