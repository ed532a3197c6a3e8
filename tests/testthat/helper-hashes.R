# Keys that the library's hash tables place alike under this build's hashes
# (no pair is fixed in advance: another standard library hashes otherwise).

# The home place of each key in `table` of `places` places (NA: never held).
hash_homes <- function(table, keys, places) {
  dx("hashHomes", table, keys, places)
}

# `k` distinct keys of `candidates` with one home place in `table` of `places`
# places, so one home in any smaller table too: the largest such group.
sharing_home <- function(table, candidates, places, k) {
  candidates <- unique(candidates)
  at <- hash_homes(table, candidates, places)
  counts <- tabulate(match(at, at))
  best <- which.max(counts)
  if (counts[best] < k) stop(sprintf("no %d keys of %d share a home of %s", k,
                                     length(candidates), table), call. = FALSE)
  candidates[which(at == at[best])[seq_len(k)]]
}

# Pairs of distinct texts with one whole 32-bit hash in the table routine's
# visit lookup, from the texts "v1", "v2", ...: a few among 2^18 of them on
# average, so the search widens until `pairs` are found.
visit_hash_twins <- function(pairs) {
  for (n in 2^(18:23)) {
    texts <- sprintf("v%d", seq_len(n))
    hash <- hash_homes("visit lookup", texts, 2^32)
    twin <- which(duplicated(hash))
    if (length(twin) >= pairs) {
      twin <- twin[seq_len(pairs)]
      return(lapply(twin, function(i) texts[hash == hash[i]][1:2]))
    }
  }
  stop("no texts share a whole hash of the visit lookup", call. = FALSE)
}
