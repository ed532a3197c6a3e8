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
#include "hash_table.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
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

// body(i) for i in [begin, end) on `threads` threads, handed out `grain`
// items at a time: 1 for blocks of rows, more for small items (persons).
template <class Body>
void parallelRange(int threads, std::size_t begin, std::size_t end, std::size_t grain,
                   const Body& body) {
  const std::size_t count = end > begin ? end - begin : 0;
  dxParallelFor(threads, (count + grain - 1) / grain, [&](std::size_t chunk, int) {
    const std::size_t from = begin + chunk * grain, to = std::min(end, from + grain);
    for (std::size_t i = from; i < to; ++i) body(i);
  });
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

// The groups and queries of windowFlags, as read from its arguments.
struct Windows {
  const int* person = nullptr;  // of each group
  const double* time = nullptr;
  std::size_t groups = 0;
  std::vector<const int*> flagColumns;  // one per comorbidity, over the groups
  const int* askedPerson = nullptr;     // of each query
  const double* lower = nullptr;
  const double* upper = nullptr;
  std::size_t queries = 0;
  int persons = 0;        // the largest person number of the groups
  bool openPast = false;  // whether some window is open to the past
  std::size_t words = 0;  // per mask
};

// The arguments of windowFlags, checked.
Windows readWindows(SEXP groupPerson, SEXP groupTime, SEXP groupFlags, SEXP queryPerson, SEXP queryLower,
                    SEXP queryUpper) {
  Windows in;
  in.person = integerData(groupPerson, "groupPerson");
  in.time = doubleData(groupTime, "groupTime");
  in.groups = static_cast<std::size_t>(XLENGTH(groupPerson));
  if (static_cast<std::size_t>(XLENGTH(groupTime)) != in.groups)
    dxStop("`groupTime` must have one time per group");
  if (in.groups > UINT32_MAX) dxStop("at most " + count(UINT32_MAX) + " groups");
  if (TYPEOF(groupFlags) != VECSXP) dxStop("`groupFlags` must be a list of logical vectors");
  const std::size_t categories = static_cast<std::size_t>(XLENGTH(groupFlags));
  in.flagColumns.resize(categories);
  for (std::size_t k = 0; k < categories; ++k) {
    SEXP column = VECTOR_ELT(groupFlags, static_cast<R_xlen_t>(k));
    if (TYPEOF(column) != LGLSXP || static_cast<std::size_t>(XLENGTH(column)) != in.groups)
      dxStop("`groupFlags` must hold one logical vector of a flag per group for each comorbidity");
    in.flagColumns[k] = LOGICAL_RO(column);
  }
  in.askedPerson = integerData(queryPerson, "queryPerson");
  in.lower = doubleData(queryLower, "queryLower");
  in.upper = doubleData(queryUpper, "queryUpper");
  in.queries = static_cast<std::size_t>(XLENGTH(queryPerson));
  if (static_cast<std::size_t>(XLENGTH(queryLower)) != in.queries ||
      static_cast<std::size_t>(XLENGTH(queryUpper)) != in.queries)
    dxStop("`queryLower` and `queryUpper` must have one bound per query");
  in.words = (categories + 63) / 64;
  return in;
}

// The largest person of the groups and whether a window is open to the past,
// the groups' persons and times and the queries' persons and bounds checked.
void checkPersons(Windows& in) {
  for (std::size_t g = 0; g < in.groups; ++g) {
    if (in.person[g] == NA_INTEGER) continue;
    if (in.person[g] < 1) dxStop("`groupPerson` must number persons from 1");
    if (std::isnan(in.time[g])) dxStop("`groupTime` must not be NA");
    in.persons = std::max(in.persons, in.person[g]);
  }
  for (std::size_t q = 0; q < in.queries; ++q) {
    if (in.askedPerson[q] != NA_INTEGER && in.askedPerson[q] < 1) dxStop("`queryPerson` must number persons from 1");
    if (std::isnan(in.lower[q]) || std::isnan(in.upper[q])) dxStop("query bounds must not be NA");
    if (std::isinf(in.lower[q]) && in.lower[q] < 0) in.openPast = true;
  }
}

// The groups counted into persons (a counting sort), with room for their
// times, masks and running ORs.
void sortByPerson(const Windows& in, SortedGroups& sorted) {
  try {
    sorted.start.assign(static_cast<std::size_t>(in.persons) + 1, 0);
    for (std::size_t g = 0; g < in.groups; ++g)
      if (in.person[g] != NA_INTEGER) ++sorted.start[in.person[g]];
    for (int p = 1; p <= in.persons; ++p) sorted.start[p] += sorted.start[p - 1];
    const std::size_t placed = sorted.start[in.persons];
    sorted.order.resize(placed);
    {
      std::vector<std::size_t> next(sorted.start.begin(), sorted.start.end() - 1);
      for (std::size_t g = 0; g < in.groups; ++g)
        if (in.person[g] != NA_INTEGER) sorted.order[next[in.person[g] - 1]++] = static_cast<std::uint32_t>(g);
    }
    sorted.times.resize(placed);
    sorted.masks.assign(placed * in.words, 0);
    if (in.openPast) sorted.running.resize(placed * in.words);
  } catch (std::bad_alloc&) {
    dxStop("cannot allocate the time order of " + count(in.groups) + " groups");
  }
}

// The masks in group order, read column by column, in blocks of groups.
std::vector<Word> groupMasksOf(const Windows& in, int threads) {
  std::vector<Word> groupMasks;
  try {
    groupMasks.assign(in.groups * in.words, 0);
  } catch (std::bad_alloc&) {
    dxStop("cannot allocate the masks of " + count(in.groups) + " groups");
  }
  const std::size_t words = in.words;
  const std::size_t blocks = (in.groups + kBlock - 1) / kBlock;
  parallelRange(threads, 0, blocks, 1, [&](std::size_t b) {
    const std::size_t begin = b * kBlock, end = std::min(in.groups, begin + kBlock);
    for (std::size_t k = 0; k < in.flagColumns.size(); ++k) {
      const int* flag = in.flagColumns[k];
      const Word bit = Word(1) << (k % 64);
      Word* mask = groupMasks.data() + k / 64;
      for (std::size_t g = begin; g < end; ++g)
        if (flag[g] == TRUE) mask[g * words] |= bit;
    }
  });
  return groupMasks;
}

// Each person's groups in time order, with their masks and running ORs.
void orderPersons(const Windows& in, const std::vector<Word>& groupMasks, int threads, SortedGroups& sorted) {
  const std::size_t words = in.words;
  const double* time = in.time;
  parallelRange(threads, 0, static_cast<std::size_t>(in.persons), 256, [&](std::size_t p) {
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
}

// K logical vectors of `length`, named as `named`; `out` receives their data.
SEXP flagList(std::size_t categories, std::size_t length, SEXP named, std::vector<int*>& out) {
  out.resize(categories);
  return dxMakeR([&] {
    SEXP list = PROTECT(Rf_allocVector(VECSXP, static_cast<R_xlen_t>(categories)));
    for (std::size_t k = 0; k < categories; ++k) {
      SEXP column = Rf_allocVector(LGLSXP, static_cast<R_xlen_t>(length));
      SET_VECTOR_ELT(list, static_cast<R_xlen_t>(k), column);
      out[k] = LOGICAL(column);
    }
    Rf_setAttrib(list, R_NamesSymbol, Rf_getAttrib(named, R_NamesSymbol));
    UNPROTECT(1);
    return list;
  });
}

// The mask of each query: the OR of its window. When the queries are the
// groups themselves (`selfQueries`: a patient's history at each encounter),
// they are visited in the groups' time order, so that the reads of each
// person's groups follow one another.
std::vector<Word> windowMasks(const Windows& in, const SortedGroups& sorted, bool selfQueries, int threads) {
  const std::size_t words = in.words;
  const double* times = sorted.times.data();
  std::vector<Word> queryMasks;
  try {
    queryMasks.assign(in.queries * words, 0);
  } catch (std::bad_alloc&) {
    dxStop("cannot allocate the masks of " + count(in.queries) + " windows");
  }
  const std::size_t visits = selfQueries ? sorted.order.size() : in.queries;
  const std::size_t queryBlocks = (visits + kBlock - 1) / kBlock;
  const std::size_t roundBlocks = std::max<std::size_t>(1, kRoundQueries / kBlock);
  for (std::size_t round = 0; round < queryBlocks; round += roundBlocks) {
    parallelRange(threads, round, std::min(queryBlocks, round + roundBlocks), 1, [&](std::size_t b) {
      const std::size_t begin = b * kBlock, end = std::min(visits, begin + kBlock);
      for (std::size_t v = begin; v < end; ++v) {
        const std::size_t q = selfQueries ? sorted.order[v] : v;
        const int p = in.askedPerson[q];
        if (p == NA_INTEGER || p > in.persons) continue;
        Word* acc = queryMasks.data() + q * words;
        const std::size_t first = sorted.start[p - 1], last = sorted.start[p];
        // Times strictly inside (lower, upper).
        const std::size_t from = std::upper_bound(times + first, times + last, in.lower[q]) - times;
        const std::size_t to = std::lower_bound(times + from, times + last, in.upper[q]) - times;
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
  return queryMasks;
}

// The masks of `queries` queries written out column by column, in blocks.
void writeFlags(const std::vector<Word>& queryMasks, std::size_t words, std::size_t queries, int threads,
                const std::vector<int*>& out) {
  parallelRange(threads, 0, (queries + kBlock - 1) / kBlock, 1, [&](std::size_t b) {
    const std::size_t begin = b * kBlock, end = std::min(queries, begin + kBlock);
    for (std::size_t k = 0; k < out.size(); ++k) {
      int* column = out[k];
      const Word* word = queryMasks.data() + k / 64;
      const unsigned shift = k % 64;
      for (std::size_t q = begin; q < end; ++q) column[q] = (word[q * words] >> shift) & 1;
    }
  });
}

}  // namespace

// groupPerson: the person (1..P, or NA for none) of each group; groupTime:
// its time; groupFlags: a list of K logical vectors, one per comorbidity,
// over the groups. queryPerson: the person of each query (1..P or NA: no
// groups); queryLower, queryUpper: the interval of each query, both ends
// excluded, -Inf and Inf for an end left open. Returns a list of K logical
// vectors over the queries, named as groupFlags.
SEXP windowFlags(SEXP groupPerson, SEXP groupTime, SEXP groupFlags, SEXP queryPerson,
                 SEXP queryLower, SEXP queryUpper, int threadRequest) {
  Windows in = readWindows(groupPerson, groupTime, groupFlags, queryPerson, queryLower, queryUpper);
  const int threads = dxThreadCount(threadRequest);
  checkPersons(in);
  SortedGroups sorted;
  sortByPerson(in, sorted);
  Rcpp::checkUserInterrupt();
  {
    const std::vector<Word> groupMasks = groupMasksOf(in, threads);
    Rcpp::checkUserInterrupt();
    orderPersons(in, groupMasks, threads, sorted);
  }
  Rcpp::checkUserInterrupt();
  // The result is made before the workers write into it.
  std::vector<int*> out;
  Rcpp::RObject result(flagList(in.flagColumns.size(), in.queries, groupFlags, out));
  const bool selfQueries = queryPerson == groupPerson && in.queries == in.groups;
  const std::vector<Word> queryMasks = windowMasks(in, sorted, selfQueries, threads);
  writeFlags(queryMasks, in.words, in.queries, threads, out);
  return result;
}

// ---- Claims in reach of a cohort's windows -----------------------------------------------

namespace {

// The general-purpose bits of a string object marking "bytes" strings and
// strings of ASCII characters only; a string with neither may hold one text
// in several objects, so that its address does not stand for its text.
const int kBytesBit = 1 << 1;
const int kAsciiBit = 1 << 6;

bool addressIsText(SEXP s) { return s == NA_STRING || (LEVELS(s) & (kBytesBit | kAsciiBit)) != 0; }

// The ids of one kind as 64-bit keys equal where R's match() finds them
// equal: integers by value, doubles with -0 as 0, 64-bit integers by their
// bits, strings by address (ASCII and bytes strings only). `whole` is set for
// an id that is a whole number (integers, 64-bit integers, whole doubles),
// `number` then holds it.
struct IdKeys {
  int type = NILSXP;
  bool int64 = false;
  const int* integers = nullptr;
  const double* doubles = nullptr;
  const SEXP* strings = nullptr;

  std::uint64_t key(std::size_t i) const {
    if (integers != nullptr) return static_cast<std::uint32_t>(integers[i]);
    if (strings != nullptr) return dxAddressKey(strings[i]);
    double d = doubles[i];
    if (!int64 && d == 0) d = 0;  // -0 as 0
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
  }
  // Whether id i is a whole number within +-2^62, then `number`.
  bool whole(std::size_t i, std::int64_t& number) const {
    if (integers != nullptr) {
      if (integers[i] == NA_INTEGER) return false;
      number = integers[i];
      return true;
    }
    if (strings != nullptr) return false;
    if (int64) {
      std::memcpy(&number, doubles + i, sizeof number);
      return number != INT64_MIN;
    }
    const double d = doubles[i];
    if (!(std::fabs(d) < 4611686018427387904.0) || d != std::floor(d)) return false;
    number = static_cast<std::int64_t>(d);
    return true;
  }
};

// The keys of `x`, or false when they cannot stand for its ids here.
bool readIdKeys(SEXP x, IdKeys& keys) {
  keys.type = TYPEOF(x);
  keys.int64 = dxIsInt64(x);
  if (Rf_isFactor(x) || (Rf_isObject(x) && !keys.int64)) return false;
  switch (keys.type) {
    case INTSXP: dxExpandAltrep(x); keys.integers = INTEGER_RO(x); return true;
    case REALSXP: dxExpandAltrep(x); keys.doubles = REAL_RO(x); return true;
    case STRSXP: {
      dxExpandAltrep(x);
      keys.strings = STRING_PTR_RO(x);
      const std::size_t n = static_cast<std::size_t>(XLENGTH(x));
      for (std::size_t i = 0; i < n; ++i)
        if (!addressIsText(keys.strings[i])) return false;
      return true;
    }
    default: return false;
  }
}

// Rows per block of the scan of the claims.
const std::size_t kScanBlock = std::size_t(1) << 16;

// A person's reach: the earliest lower and the latest upper bound of their
// cohort rows.
struct Reach {
  double earliest, latest;
};

// The cohort's persons, numbered by first appearance: by their distance
// from the smallest id when the ids are whole numbers over a range not much
// wider than the cohort (one read of an array a claim), else in a table.
struct CohortPersons {
  std::vector<int> personOf;   // of each cohort row
  std::vector<Reach> reachOf;  // of each person
  bool direct = false;
  std::int64_t low = 0, high = -1;
  std::uint64_t span = 0;     // direct: high - low + 1
  std::vector<int> byNumber;  // direct: the person of each number from low, 0 for none
  KeyTable byKey;             // otherwise: the person - 1 of each id's key
};

void numberCohort(const IdKeys& keys, std::size_t cohort, const double* from, const double* to,
                  CohortPersons& persons) {
  persons.personOf.resize(cohort);
  bool direct = cohort > 0;
  for (std::size_t r = 0; r < cohort && direct; ++r) {
    std::int64_t number;
    direct = keys.whole(r, number);
    if (!direct) break;
    if (r == 0 || number < persons.low) persons.low = number;
    if (r == 0 || number > persons.high) persons.high = number;
  }
  persons.span = direct ? static_cast<std::uint64_t>(persons.high - persons.low) + 1 : 0;
  persons.direct = direct && persons.span <= std::max<std::uint64_t>(8 * std::uint64_t(cohort), std::uint64_t(1) << 22);
  int numbered = 0;
  dxAllocating("persons of " + count(cohort) + " cohort rows", [&] {
    if (persons.direct) persons.byNumber.assign(persons.span, 0);
    else persons.byKey.reset(cohort);
    for (std::size_t r = 0; r < cohort; ++r) {
      int person;
      if (persons.direct) {
        std::int64_t number;
        keys.whole(r, number);
        int& slot = persons.byNumber[static_cast<std::size_t>(number - persons.low)];
        if (slot == 0) slot = ++numbered;
        person = slot;
      } else {
        bool added = false;
        person = static_cast<int>(persons.byKey.findOrAdd(keys.key(r), static_cast<std::uint32_t>(numbered), added)) + 1;
        if (added) ++numbered;
      }
      persons.personOf[r] = person;
      if (std::isnan(from[r]) || std::isnan(to[r])) dxStop("window bounds must not be NA");
    }
    persons.reachOf.assign(static_cast<std::size_t>(numbered), Reach{R_PosInf, R_NegInf});
    for (std::size_t r = 0; r < cohort; ++r) {
      Reach& reach = persons.reachOf[static_cast<std::size_t>(persons.personOf[r]) - 1];
      reach.earliest = std::min(reach.earliest, from[r]);
      reach.latest = std::max(reach.latest, to[r]);
    }
  });
}

// The days of the claims: the numbers of a Date column, integer or double
// (floored), NA_REAL for NA.
struct ClaimDays {
  const int* integers = nullptr;
  const double* doubles = nullptr;
  double at(std::size_t i) const {
    return integers != nullptr ? (integers[i] == NA_INTEGER ? NA_REAL : double(integers[i]))
                               : std::floor(doubles[i]);
  }
};

// The claims in reach of one block of the scan, and its counts.
struct Kept {
  std::vector<int> rows, person;
  std::vector<double> day;
  std::size_t matched = 0, missing = 0;
  bool failed = false;
};

// One scan of the claims, in blocks: each keeps its rows in reach. The place
// of the id of a claim a few rows ahead is fetched early: the reads of the
// table are random.
std::vector<Kept> scanClaims(const IdKeys& claimKeys, std::size_t claims, const ClaimDays& days,
                             const CohortPersons& persons, int threads) {
  const std::size_t blocks = (claims + kScanBlock - 1) / kScanBlock;
  std::vector<Kept> kept;
  dxAllocating("blocks of " + count(claims) + " claims", [&] { kept.resize(blocks); });
  const std::size_t kAhead = 16;
  const bool direct = persons.direct;
  const int* slots = persons.byNumber.data();
  const Reach* reaches = persons.reachOf.data();
  // scanBlock(b, place, person): the claims of block b, `place(i)` the place
  // of claim i's id to fetch early (or null), `person(i)` its person (0 for
  // none). Made for each kind of id, so that each loop is plain.
  const auto scanBlock = [&](std::size_t b, const auto& place, const auto& personOf) {
    Kept& mine = kept[b];
    const std::size_t begin = b * kScanBlock, end = std::min(claims, begin + kScanBlock);
    std::size_t matchedHere = 0, missingHere = 0;
    try {
      for (std::size_t i = begin; i < end; ++i) {
        // The id's place two strides ahead, and with the array, its person's
        // reach one stride ahead (its place fetched by then).
        if (i + 2 * kAhead < end) {
          const void* ahead = place(i + 2 * kAhead);
          if (ahead != nullptr) __builtin_prefetch(ahead);
        }
        if (direct && i + kAhead < end) {
          const int ahead = personOf(i + kAhead);
          if (ahead != 0) __builtin_prefetch(reaches + ahead - 1);
        }
        const double day = days.at(i);
        const bool dated = !std::isnan(day);
        missingHere += !dated;
        const int person = personOf(i);
        if (person == 0) continue;
        ++matchedHere;
        if (!dated) continue;
        const Reach& reach = reaches[person - 1];
        if (!(day > reach.earliest && day < reach.latest)) continue;
        mine.rows.push_back(static_cast<int>(i) + 1);
        mine.person.push_back(person);
        mine.day.push_back(day);
      }
    } catch (std::bad_alloc&) {
      mine.failed = true;
    }
    mine.matched = matchedHere;
    mine.missing = missingHere;
  };
  const std::int64_t low = persons.low, high = persons.high;
  const std::uint64_t width = direct ? persons.span : 0;
  const auto scanAll = [&](std::size_t first, std::size_t last) {
    if (direct && claimKeys.integers != nullptr) {
      // Integer ids: NA lies below every id of the cohort.
      const int* ids = claimKeys.integers;
      const auto at = [=](std::size_t i) {
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(ids[i]) - low);
      };
      parallelRange(threads, first, last, 1, [&](std::size_t b) {
        scanBlock(b, [&](std::size_t i) -> const void* { return at(i) < width ? slots + at(i) : nullptr; },
                  [&](std::size_t i) { return at(i) < width ? slots[at(i)] : 0; });
      });
    } else if (direct) {
      const auto at = [&](std::size_t i) -> std::uint64_t {
        std::int64_t number;
        return claimKeys.whole(i, number) && number >= low && number <= high
          ? static_cast<std::uint64_t>(number - low) : width;
      };
      parallelRange(threads, first, last, 1, [&](std::size_t b) {
        scanBlock(b, [&](std::size_t i) -> const void* { const auto a = at(i); return a < width ? slots + a : nullptr; },
                  [&](std::size_t i) { const auto a = at(i); return a < width ? slots[a] : 0; });
      });
    } else {
      const KeyTable& byKey = persons.byKey;
      const KeyTable::Entry* entries = byKey.entries.data();
      const std::size_t places = byKey.places();
      parallelRange(threads, first, last, 1, [&](std::size_t b) {
        scanBlock(b, [&](std::size_t i) -> const void* {
                    return entries + dxHashHome(dxHashMix(claimKeys.key(i)), places);
                  },
                  [&](std::size_t i) { return static_cast<int>(byKey.find(claimKeys.key(i)) + 1); });
      });
    }
  };
  const std::size_t roundBlocks = 64;
  for (std::size_t round = 0; round < blocks; round += roundBlocks) {
    scanAll(round, std::min(blocks, round + roundBlocks));
    for (std::size_t b = round; b < std::min(blocks, round + roundBlocks); ++b)
      if (kept[b].failed) dxCannotAllocate("claims in reach of the windows");
    Rcpp::checkUserInterrupt();
  }
  return kept;
}

// The result of windowReach from the blocks of the scan, written out in
// block order.
SEXP reachResult(const std::vector<Kept>& kept, const std::vector<int>& cohortPerson, int threads) {
  const std::size_t blocks = kept.size(), cohort = cohortPerson.size();
  std::size_t total = 0, matched = 0, missing = 0;
  std::vector<std::size_t> offset(blocks);
  for (std::size_t b = 0; b < blocks; ++b) {
    offset[b] = total;
    total += kept[b].rows.size();
    matched += kept[b].matched;
    missing += kept[b].missing;
  }
  int* rowsOut = nullptr;
  int* personOut = nullptr;
  double* dayOut = nullptr;
  Rcpp::RObject result = dxMakeR([&] {
    SEXP list = PROTECT(Rf_allocVector(VECSXP, 6));
    SEXP rows = Rf_allocVector(INTSXP, static_cast<R_xlen_t>(total));
    SET_VECTOR_ELT(list, 0, rows);
    SEXP person = Rf_allocVector(INTSXP, static_cast<R_xlen_t>(total));
    SET_VECTOR_ELT(list, 1, person);
    SEXP day = Rf_allocVector(REALSXP, static_cast<R_xlen_t>(total));
    SET_VECTOR_ELT(list, 2, day);
    SEXP cohortOut = Rf_allocVector(INTSXP, static_cast<R_xlen_t>(cohort));
    SET_VECTOR_ELT(list, 3, cohortOut);
    std::copy(cohortPerson.begin(), cohortPerson.end(), INTEGER(cohortOut));
    SET_VECTOR_ELT(list, 4, Rf_ScalarReal(static_cast<double>(matched)));
    SET_VECTOR_ELT(list, 5, Rf_ScalarReal(static_cast<double>(missing)));
    SEXP names = PROTECT(Rf_allocVector(STRSXP, 6));
    const char* labels[] = {"rows", "person", "day", "cohortPerson", "matched", "missing"};
    for (int k = 0; k < 6; ++k) SET_STRING_ELT(names, k, Rf_mkChar(labels[k]));
    Rf_setAttrib(list, R_NamesSymbol, names);
    rowsOut = INTEGER(rows);
    personOut = INTEGER(person);
    dayOut = REAL(day);
    UNPROTECT(2);
    return list;
  }, "claims in reach of the windows");
  parallelRange(threads, 0, blocks, 1, [&](std::size_t b) {
    const Kept& mine = kept[b];
    std::copy(mine.rows.begin(), mine.rows.end(), rowsOut + offset[b]);
    std::copy(mine.person.begin(), mine.person.end(), personOut + offset[b]);
    std::copy(mine.day.begin(), mine.day.end(), dayOut + offset[b]);
  });
  return result;
}

}  // namespace

// The claims that a window of their person can read. claimIds, cohortIds:
// ids of one type (integer, double, 64-bit integer or character);
// claimDays: the numbers of a Date column (integer or double, whole days
// since 1970 once floored); lower, upper: each cohort row's window as an
// open interval of days. A claim is in reach when its id is a cohort row's
// and its day lies between the earliest lower and the latest upper bound of
// that person's rows. Returns list(rows = the claims in reach (1-based, in
// order), person = the number of each one's person, day = its day,
// cohortPerson = the number of each cohort row's person (numbered by first
// appearance in the cohort), matched = the number of claims of persons of
// the cohort, missing = the number of NA days among all claims), or NULL
// when the ids are of a type or kind this does not compare (the caller then
// matches them itself). The claims' ids are never NA for a match: the
// caller has refused NA ids in the cohort.
SEXP windowReach(SEXP claimIds, SEXP claimDays, SEXP cohortIds, SEXP lower, SEXP upper,
                 int threadRequest) {
  const std::size_t claims = static_cast<std::size_t>(XLENGTH(claimIds));
  const std::size_t cohort = static_cast<std::size_t>(XLENGTH(cohortIds));
  if (static_cast<std::size_t>(XLENGTH(claimDays)) != claims)
    dxStop("`claimDays` must have one day per claim");
  if (TYPEOF(claimDays) != INTSXP && TYPEOF(claimDays) != REALSXP)
    dxStop("`claimDays` must be an integer or double vector");
  const double* from = doubleData(lower, "lower");
  const double* to = doubleData(upper, "upper");
  if (static_cast<std::size_t>(XLENGTH(lower)) != cohort ||
      static_cast<std::size_t>(XLENGTH(upper)) != cohort)
    dxStop("`lower` and `upper` must have one bound per cohort row");
  if (claims > INT_MAX || cohort > INT_MAX) dxStop("at most " + count(INT_MAX) + " rows");
  IdKeys claimKeys, cohortKeys;
  if (!readIdKeys(claimIds, claimKeys) || !readIdKeys(cohortIds, cohortKeys) ||
      claimKeys.type != cohortKeys.type || claimKeys.int64 != cohortKeys.int64)
    return R_NilValue;
  dxExpandAltrep(claimDays);
  ClaimDays days;
  days.integers = TYPEOF(claimDays) == INTSXP ? INTEGER_RO(claimDays) : nullptr;
  days.doubles = TYPEOF(claimDays) == REALSXP ? REAL_RO(claimDays) : nullptr;
  const int threads = dxThreadCount(threadRequest);

  CohortPersons persons;
  numberCohort(cohortKeys, cohort, from, to, persons);
  Rcpp::checkUserInterrupt();
  const std::vector<Kept> kept = scanClaims(claimKeys, claims, days, persons, threads);
  return reachResult(kept, persons.personOf, threads);
}

// ---- Runs of rows of one encounter ------------------------------------------------------

// The first row (1-based) of each run of rows with the id and the time of the
// row before: ids compared by value (64-bit integers by their bits, strings
// by address), times by value, NA never equal to anything, so that every NA
// starts a run of its own. Equal ids or times may also start a run (strings
// of one text at two addresses): the runs only spare the caller work on each
// row. NULL for columns of other types.
SEXP encounterRuns(SEXP ids, SEXP times, int threadRequest) {
  const std::size_t n = static_cast<std::size_t>(XLENGTH(ids));
  if (static_cast<std::size_t>(XLENGTH(times)) != n) dxStop("`ids` and `times` must have the same length");
  if (n > INT_MAX) dxStop("at most " + count(INT_MAX) + " rows");
  const int idType = TYPEOF(ids), timeType = TYPEOF(times);
  if ((idType != INTSXP && idType != LGLSXP && idType != REALSXP && idType != STRSXP) ||
      (timeType != INTSXP && timeType != REALSXP))
    return R_NilValue;
  dxExpandAltrep(ids);
  dxExpandAltrep(times);
  const bool int64 = dxIsInt64(ids);
  const int* idInts = idType == INTSXP || idType == LGLSXP ? INTEGER_RO(ids) : nullptr;
  const double* idDoubles = idType == REALSXP ? REAL_RO(ids) : nullptr;
  const SEXP* idStrings = idType == STRSXP ? STRING_PTR_RO(ids) : nullptr;
  const int* timeInts = timeType == INTSXP ? INTEGER_RO(times) : nullptr;
  const double* timeDoubles = timeType == REALSXP ? REAL_RO(times) : nullptr;
  const auto sameId = [&](std::size_t i) {
    if (idInts != nullptr) return idInts[i] == idInts[i - 1] && idInts[i] != NA_INTEGER;
    if (idStrings != nullptr) return idStrings[i] == idStrings[i - 1] && idStrings[i] != NA_STRING;
    if (int64) {
      std::int64_t a, b;
      std::memcpy(&a, idDoubles + i, sizeof a);
      std::memcpy(&b, idDoubles + i - 1, sizeof b);
      return a == b && a != INT64_MIN;
    }
    return idDoubles[i] == idDoubles[i - 1];  // false for NaN and NA
  };
  const auto sameTime = [&](std::size_t i) {
    if (timeInts != nullptr) return timeInts[i] == timeInts[i - 1] && timeInts[i] != NA_INTEGER;
    return timeDoubles[i] == timeDoubles[i - 1];
  };
  const int threads = dxThreadCount(threadRequest);
  const std::size_t blocks = (n + kScanBlock - 1) / kScanBlock;
  std::vector<std::vector<int>> starts;
  dxAllocating("runs of " + count(n) + " rows", [&] { starts.resize(blocks); });
  std::vector<char> failed(blocks, 0);
  parallelRange(threads, 0, blocks, 1, [&](std::size_t b) {
    const std::size_t begin = b * kScanBlock, end = std::min(n, begin + kScanBlock);
    try {
      for (std::size_t i = begin; i < end; ++i)
        if (i == 0 || !sameId(i) || !sameTime(i)) starts[b].push_back(static_cast<int>(i) + 1);
    } catch (std::bad_alloc&) {
      failed[b] = 1;
    }
  });
  if (std::find(failed.begin(), failed.end(), 1) != failed.end()) dxCannotAllocate("runs of " + count(n) + " rows");
  std::size_t total = 0;
  for (const auto& block : starts) total += block.size();
  int* out = nullptr;
  Rcpp::RObject result = dxMakeR([&] {
    SEXP v = Rf_allocVector(INTSXP, static_cast<R_xlen_t>(total));
    out = INTEGER(v);
    return v;
  }, "runs of " + count(n) + " rows");
  for (const auto& block : starts) out = std::copy(block.begin(), block.end(), out);
  return result;
}
