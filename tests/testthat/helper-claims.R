# Claims as epidemiologists hold them, with their Charlson flags and scores
# worked out in plain R: a code falls under a map root when the root is a
# prefix of its short form.

# Decimal form of short codes, by hand: the point after the major.
decimal_by_hand <- function(short) {
  width <- ifelse(startsWith(short, "E"), 4L, 3L)
  ifelse(nchar(short) > width, paste0(substr(short, 1L, width), ".", substring(short, width + 1L)),
         short)
}

# Flags of each visit (`group`, visit numbers 1..V) for short codes.
flags_by_hand <- function(short, group, map) {
  flags <- vapply(map, function(roots) {
    hit <- Reduce(`|`, lapply(roots, function(root) startsWith(short, root) %in% TRUE), FALSE)
    tabulate(group[hit], max(group)) > 0L
  }, logical(max(group)))
  matrix(flags, ncol = length(map), dimnames = list(NULL, names(map)))
}

charlson_pairs <- c(mld = "msld", diab = "diabwc", canc = "metacanc")

score_by_hand <- function(flags, scheme = "charlson1987", pairs = charlson_pairs) {
  for (milder in names(pairs)) flags[, milder] <- flags[, milder] & !flags[, pairs[[milder]]]
  rows <- comorbidity_weights[comorbidity_weights$weights == scheme, ]
  as.integer(flags[, rows$category] %*% rows$weight)
}

# Wide claims: claim_id, dx1..dx25, codes in short form, NA after the last.
make_claims <- function(n = 300L, columns = 25L, seed = 14L) {
  set.seed(seed)
  billable <- dxcodeHierarchy$dxcode[dxcodeHierarchy$billable]
  in_charlson <- Reduce(`|`, lapply(unlist(charlson_map), function(r) startsWith(billable, r)))
  pool <- c(sample(billable[in_charlson], 150L), sample(billable[!in_charlson], 300L))
  sizes <- sample.int(columns, n, replace = TRUE, prob = 1 / seq_len(columns))
  dx <- lapply(seq_len(columns), function(j)
    ifelse(sizes >= j, sample(pool, n, replace = TRUE), NA_character_))
  names(dx) <- paste0("dx", seq_len(columns))
  data.frame(claim_id = sprintf("c%05d", seq_len(n)), dx, stringsAsFactors = FALSE)
}

# The long form of wide claims, column after column as melt() and
# pivot_longer() give it: claim_id, variable, code.
melt_by_hand <- function(wide) {
  dx <- names(wide)[-1L]
  data.frame(claim_id = rep(wide$claim_id, length(dx)),
             variable = factor(rep(dx, each = nrow(wide)), levels = dx),
             code = unlist(wide[dx], use.names = FALSE), stringsAsFactors = FALSE)
}
