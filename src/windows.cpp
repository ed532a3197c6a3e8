// Flags over windows of time: for each query (a person and an open interval
// of times), the OR of the flags of that person's groups whose time lies
// inside the interval.
//
// Groups are sorted by person (a counting sort: persons are numbered 1..P),
// then by time within each person, so a window is a range of a person's
// sorted times, found by two binary searches. A window open to the past
// takes the running OR of the person's groups up to its end instead of
// ORing the range. Flags are held as bit masks of 64 comorbidities a word.
// Worker threads read the raw data of the input vectors and write into the
// result vectors, allocated beforehand; they never call R.
#include "dxcode.h"

#ifdef _OPENMP
#include <omp.h>
#endif

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <string>
#include <new>
#include <vector>

namespace {

typedef std::uint64_t Word;

// Queries per round between interrupt checks.
const std::size_t kRoundQueries = std::size_t(1) << 20;
// Groups or queries per block of a worker.
const std::size_t kBlock = 4096;

std::string count(std::size_t n) { return std::to_string(n); }

const int* integerData(SEXP x, const char* name) {
  if (TYPEOF(x) != INTSXP) dxStop(std::string("`") + name + "` must be an integer vector");
  return INTEGER_RO(x);
}

const double* doubleData(SEXP x, const char* name) {
  if (TYPEOF(x) != REALSXP) dxStop(std::string("`") + name + "` must be a double vector");
  return REAL_RO(x);
}

// body(i) for i in [begin, end) on `threads` threads; the body must not throw.
template <class Body>
void parallelRange(int threads, std::size_t begin, std::size_t end, const Body& body) {
#ifdef _OPENMP
  if (threads > 1 && !dxForkedChild()) {
    const std::int64_t first = static_cast<std::int64_t>(begin), last = static_cast<std::int64_t>(end);
#pragma omp parallel for num_threads(threads) schedule(dynamic, 256)
    for (std::int64_t i = first; i < last; ++i) body(static_cast<std::size_t>(i));
    return;
  }
#endif
  (void)threads;
  for (std::size_t i = begin; i < end; ++i) body(i);
}

// The groups of each person in time order: `order` holds group numbers,
// those of person p (1-based) at [start[p - 1], start[p]).
struct SortedGroups {
  std::vector<std::size_t> start;
  std::vector<std::uint32_t> order;
  std::vector<double> times;   // the time of each group of `order`
  std::vector<Word> masks;     // the flags of each group of `order`
  std::vector<Word> running;   // the OR of a person's groups up to each, when asked for
};

}  // namespace

// groupPerson: the person (1..P, or NA for none) of each group; groupTime:
// its time; groupFlags: a list of K logical vectors, one per comorbidity,
// over the groups. queryPerson: the person of each query (1..P or NA: no
// groups); queryLower, queryUpper: the interval of each query, both ends
// excluded, -Inf and Inf for an end left open. Returns a list of K logical
// vectors over the queries, named as groupFlags.
SEXP windowFlags(SEXP groupPerson, SEXP groupTime, SEXP groupFlags, SEXP queryPerson,
                 SEXP queryLower, SEXP queryUpper, int threadRequest) {
  const int* person = integerData(groupPerson, "groupPerson");
  const double* time = doubleData(groupTime, "groupTime");
  const std::size_t groups = static_cast<std::size_t>(XLENGTH(groupPerson));
  if (static_cast<std::size_t>(XLENGTH(groupTime)) != groups)
    dxStop("`groupTime` must have one time per group");
  if (groups > UINT32_MAX) dxStop("at most " + count(UINT32_MAX) + " groups");
  if (TYPEOF(groupFlags) != VECSXP) dxStop("`groupFlags` must be a list of logical vectors");
  const std::size_t categories = static_cast<std::size_t>(XLENGTH(groupFlags));
  std::vector<const int*> flagColumns(categories);
  for (std::size_t k = 0; k < categories; ++k) {
    SEXP column = VECTOR_ELT(groupFlags, static_cast<R_xlen_t>(k));
    if (TYPEOF(column) != LGLSXP || static_cast<std::size_t>(XLENGTH(column)) != groups)
      dxStop("`groupFlags` must hold one logical vector of a flag per group for each comorbidity");
    flagColumns[k] = LOGICAL_RO(column);
  }
  const int* askedPerson = integerData(queryPerson, "queryPerson");
  const double* lower = doubleData(queryLower, "queryLower");
  const double* upper = doubleData(queryUpper, "queryUpper");
  const std::size_t queries = static_cast<std::size_t>(XLENGTH(queryPerson));
  if (static_cast<std::size_t>(XLENGTH(queryLower)) != queries ||
      static_cast<std::size_t>(XLENGTH(queryUpper)) != queries)
    dxStop("`queryLower` and `queryUpper` must have one bound per query");
  const int threads = dxThreadCount(threadRequest);
  const std::size_t words = (categories + 63) / 64;

  int persons = 0;
  for (std::size_t g = 0; g < groups; ++g) {
    if (person[g] == NA_INTEGER) continue;
    if (person[g] < 1) dxStop("`groupPerson` must number persons from 1");
    if (std::isnan(time[g])) dxStop("`groupTime` must not be NA");
    persons = std::max(persons, person[g]);
  }
  bool openPast = false;
  for (std::size_t q = 0; q < queries; ++q) {
    if (askedPerson[q] != NA_INTEGER && askedPerson[q] < 1) dxStop("`queryPerson` must number persons from 1");
    if (std::isnan(lower[q]) || std::isnan(upper[q])) dxStop("query bounds must not be NA");
    if (std::isinf(lower[q]) && lower[q] < 0) openPast = true;
  }

  SortedGroups sorted;
  try {
    sorted.start.assign(static_cast<std::size_t>(persons) + 1, 0);
    for (std::size_t g = 0; g < groups; ++g)
      if (person[g] != NA_INTEGER) ++sorted.start[person[g]];
    for (int p = 1; p <= persons; ++p) sorted.start[p] += sorted.start[p - 1];
    const std::size_t placed = sorted.start[persons];
    sorted.order.resize(placed);
    {
      std::vector<std::size_t> next(sorted.start.begin(), sorted.start.end() - 1);
      for (std::size_t g = 0; g < groups; ++g)
        if (person[g] != NA_INTEGER) sorted.order[next[person[g] - 1]++] = static_cast<std::uint32_t>(g);
    }
    sorted.times.resize(placed);
    sorted.masks.assign(placed * words, 0);
    if (openPast) sorted.running.resize(placed * words);
  } catch (std::bad_alloc&) {
    dxStop("cannot allocate the time order of " + count(groups) + " groups");
  }
  Rcpp::checkUserInterrupt();

  // The masks in group order, read column by column, in blocks of groups.
  std::vector<Word> groupMasks;
  try {
    groupMasks.assign(groups * words, 0);
  } catch (std::bad_alloc&) {
    dxStop("cannot allocate the masks of " + count(groups) + " groups");
  }
  const std::size_t blocks = (groups + kBlock - 1) / kBlock;
  parallelRange(threads, 0, blocks, [&](std::size_t b) {
    const std::size_t begin = b * kBlock, end = std::min(groups, begin + kBlock);
    for (std::size_t k = 0; k < categories; ++k) {
      const int* flag = flagColumns[k];
      const Word bit = Word(1) << (k % 64);
      Word* mask = groupMasks.data() + k / 64;
      for (std::size_t g = begin; g < end; ++g)
        if (flag[g] == TRUE) mask[g * words] |= bit;
    }
  });
  Rcpp::checkUserInterrupt();

  // Each person's groups in time order, with their masks and running ORs.
  parallelRange(threads, 0, static_cast<std::size_t>(persons), [&](std::size_t p) {
    const std::size_t begin = sorted.start[p], end = sorted.start[p + 1];
    std::uint32_t* mine = sorted.order.data();
    std::sort(mine + begin, mine + end, [&](std::uint32_t a, std::uint32_t b) {
      return time[a] < time[b] || (time[a] == time[b] && a < b);
    });
    for (std::size_t i = begin; i < end; ++i) {
      const std::uint32_t g = mine[i];
      sorted.times[i] = time[g];
      Word* mask = sorted.masks.data() + i * words;
      std::copy(groupMasks.data() + std::size_t(g) * words, groupMasks.data() + (std::size_t(g) + 1) * words, mask);
      if (!sorted.running.empty()) {
        Word* run = sorted.running.data() + i * words;
        const Word* before = run - words;
        for (std::size_t w = 0; w < words; ++w) run[w] = mask[w] | (i > begin ? before[w] : 0);
      }
    }
  });
  std::vector<Word>().swap(groupMasks);
  Rcpp::checkUserInterrupt();

  // The result: K logical vectors over the queries, made before the workers
  // write into them.
  std::vector<int*> out(categories);
  Rcpp::RObject result = dxMakeR([&] {
    SEXP list = PROTECT(Rf_allocVector(VECSXP, static_cast<R_xlen_t>(categories)));
    for (std::size_t k = 0; k < categories; ++k) {
      SEXP column = Rf_allocVector(LGLSXP, static_cast<R_xlen_t>(queries));
      SET_VECTOR_ELT(list, static_cast<R_xlen_t>(k), column);
      out[k] = LOGICAL(column);
    }
    Rf_setAttrib(list, R_NamesSymbol, Rf_getAttrib(groupFlags, R_NamesSymbol));
    UNPROTECT(1);
    return list;
  });

  // Each query ORs its window into its mask. When the queries are the groups
  // themselves (a patient's history at each encounter), they are visited in
  // the groups' time order, so that the reads of each person's groups follow
  // one another.
  const bool selfQueries = queryPerson == groupPerson && queries == groups;
  const double* times = sorted.times.data();
  std::vector<Word> queryMasks;
  try {
    queryMasks.assign(queries * words, 0);
  } catch (std::bad_alloc&) {
    dxStop("cannot allocate the masks of " + count(queries) + " windows");
  }
  const std::size_t visits = selfQueries ? sorted.order.size() : queries;
  const std::size_t queryBlocks = (visits + kBlock - 1) / kBlock;
  const std::size_t roundBlocks = std::max<std::size_t>(1, kRoundQueries / kBlock);
  for (std::size_t round = 0; round < queryBlocks; round += roundBlocks) {
    parallelRange(threads, round, std::min(queryBlocks, round + roundBlocks), [&](std::size_t b) {
      const std::size_t begin = b * kBlock, end = std::min(visits, begin + kBlock);
      for (std::size_t v = begin; v < end; ++v) {
        const std::size_t q = selfQueries ? sorted.order[v] : v;
        const int p = askedPerson[q];
        if (p == NA_INTEGER || p > persons) continue;
        Word* acc = queryMasks.data() + q * words;
        const std::size_t first = sorted.start[p - 1], last = sorted.start[p];
        // Times strictly inside (lower, upper).
        const std::size_t from = std::upper_bound(times + first, times + last, lower[q]) - times;
        const std::size_t to = std::lower_bound(times + from, times + last, upper[q]) - times;
        if (from >= to) continue;
        if (from == first && !sorted.running.empty()) {
          std::copy(sorted.running.data() + (to - 1) * words, sorted.running.data() + to * words, acc);
          continue;
        }
        for (std::size_t i = from; i < to; ++i) {
          const Word* mask = sorted.masks.data() + i * words;
          for (std::size_t w = 0; w < words; ++w) acc[w] |= mask[w];
        }
      }
    });
    Rcpp::checkUserInterrupt();
  }
  // The masks written out column by column, in blocks of queries.
  parallelRange(threads, 0, (queries + kBlock - 1) / kBlock, [&](std::size_t b) {
    const std::size_t begin = b * kBlock, end = std::min(queries, begin + kBlock);
    for (std::size_t k = 0; k < categories; ++k) {
      int* column = out[k];
      const Word* word = queryMasks.data() + k / 64;
      const unsigned shift = k % 64;
      for (std::size_t q = begin; q < end; ++q) column[q] = (word[q * words] >> shift) & 1;
    }
  });
  return result;
}
