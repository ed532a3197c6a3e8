// The one pass behind comorbid(): from the user's id column and code columns,
// as R holds them, to the visits-by-comorbidities flags.
//
// 1. The distinct code strings of all code columns, with their counts, each
//    thread collecting the string addresses of its blocks of cells; every
//    cell's address is hashed once, and the cell keeps the number of its
//    distinct code (a dense index: the masks of all codes lie in one array).
// 2. classify(distinct, counts) in R, once: a comorbidity bit mask per code
//    (per code and state, when the cells have states: a state per cell, or
//    one per column, as for the role of a column of procedure codes).
// 3. Visits: without aggregation, and with it where rows come grouped by
//    visit in order of their ids (claims sorted by visit; found from the runs
//    of equal ids alone), visits are the runs of equal ids. Otherwise units
//    (runs of equal ids where runs are long, else single rows) go straight to
//    one table of visits that all threads share, each unit ORing its codes'
//    masks into its visit: no partitions, no tables to merge.
// 4. Each visit ORs the masks of its codes, and the flags are written into R
//    vectors allocated beforehand, column by column; or, in the form of
//    pairs, the (visit, comorbidity) pairs of the flags that are set; or, in
//    the form of masks, the visits' masks themselves, in a raw R matrix.
//
// Strings are keyed by address: R keeps one string object per text and
// encoding, so an address is a text for ASCII strings. Other strings equal in
// R (one text in latin1 and in UTF-8) have two addresses; where a check of
// the strings' headers in parallel finds any, they are merged afterwards, on
// the main thread, by their UTF-8 text. Worker threads read
// the data of the input vectors and write into the result vectors; they never
// call R. Loops run in rounds of a few million rows, with a check for an
// interrupt on the main thread between rounds.
#include "dxcode.h"
#include "hash_table.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace {

typedef std::uint64_t Word;
typedef std::uint32_t Row;

const std::size_t kBlockRows = std::size_t(1) << 16;
// Rows per thread between two interrupt checks: a few tens of milliseconds.
const std::size_t kRoundRowsPerThread = std::size_t(1) << 21;
const std::int32_t kNoCode = -1;

std::string count(std::size_t n) { return std::to_string(n); }


// ---- Interrupts, allocation, parallel loops ---------------------------------

SEXP allocate(SEXPTYPE type, R_xlen_t length, const std::string& label) {
  return dxMakeR([=] { return Rf_allocVector(type, length); }, label);
}

// Native working memory: a failed allocation names what was being built.
template <class Fn>
void building(const std::string& what, Fn fn) {
  dxAllocating(what + " of comorbid", fn);
}

template <class Body>
void parallelFor(int threads, std::size_t count, const Body& body) {
  dxParallelFor(threads, count, body);
}

// Rounds of items holding together about kRoundRowsPerThread rows per thread
// (item i holds rowsOf(i)), with an interrupt check after each.
template <class Rows, class Body>
void parallelRounds(int threads, std::size_t count, const Rows& rowsOf, const Body& body) {
  dxParallelRounds(threads, count, kRoundRowsPerThread * static_cast<std::size_t>(threads), rowsOf, body);
}

// An array of `n` values left uninitialised, for arrays that parallel loops
// fill whole: their pages are first touched by the threads that write them,
// not zeroed beforehand by one. Large arrays ask for huge pages: the tables
// read at random would otherwise miss the TLB on nearly every read.
struct FreeMemory {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using Buffer = std::unique_ptr<T[], FreeMemory>;

template <class T>
Buffer<T> uninitialised(std::size_t n) {
  const std::size_t kHugePage = std::size_t(2) << 20;
  const std::size_t bytes = std::max<std::size_t>(1, n * sizeof(T));
  void* p = nullptr;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  if (bytes >= 2 * kHugePage) {
    if (posix_memalign(&p, kHugePage, (bytes + kHugePage - 1) / kHugePage * kHugePage) != 0) p = nullptr;
    if (p != nullptr) madvise(p, bytes, MADV_HUGEPAGE);
  } else {
    p = std::malloc(bytes);
  }
#else
  (void)kHugePage;
  p = std::malloc(bytes);
#endif
  if (p == nullptr) throw std::bad_alloc();
  return Buffer<T>(static_cast<T*>(p));
}

// Blocks of kBlockRows rows of [0, rows).
std::size_t blockCount(std::size_t rows) { return (rows + kBlockRows - 1) / kBlockRows; }

template <class Body>
void parallelBlocks(int threads, std::size_t rows, const Body& body) {
  parallelRounds(threads, blockCount(rows), [](std::size_t) { return kBlockRows; },
                 [&](std::size_t b, int t) {
                   body(b * kBlockRows, std::min(rows, (b + 1) * kBlockRows), t);
                 });
}

// Ranks among the positions of [0, range): a bit per position marks those of
// a set (mark(), from any thread), and a position's rank is the number of
// marks before it.
struct PositionRanks {
  Buffer<Word> marks;
  Buffer<Word> before;  // marks before each word
  std::size_t words = 0;
  std::size_t total = 0;

  void clear(std::size_t range, int threads) {
    words = range / 64 + 1;
    marks = uninitialised<Word>(words);
    before = uninitialised<Word>(words);
    parallelBlocks(threads, words, [&](std::size_t begin, std::size_t end, int) {
      std::fill(marks.get() + begin, marks.get() + end, Word(0));
    });
  }

  void mark(Word position) {
    __atomic_fetch_or(&marks[position / 64], Word(1) << (position % 64), __ATOMIC_RELAXED);
  }

  // The counts of marks before each word, once all are marked.
  void count(int threads) {
    std::vector<Word> blockMarks(blockCount(words) + 1, 0);
    parallelBlocks(threads, words, [&](std::size_t begin, std::size_t end, int) {
      Word n = 0;
      for (std::size_t w = begin; w < end; ++w) n += static_cast<Word>(__builtin_popcountll(marks[w]));
      blockMarks[begin / kBlockRows + 1] = n;
    });
    for (std::size_t b = 0; b + 1 < blockMarks.size(); ++b) blockMarks[b + 1] += blockMarks[b];
    parallelBlocks(threads, words, [&](std::size_t begin, std::size_t end, int) {
      Word n = blockMarks[begin / kBlockRows];
      for (std::size_t w = begin; w < end; ++w) {
        before[w] = n;
        n += static_cast<Word>(__builtin_popcountll(marks[w]));
      }
    });
    total = static_cast<std::size_t>(blockMarks.back());
  }

  std::size_t rankOf(Word position) const {
    const std::size_t w = position / 64;
    return static_cast<std::size_t>(before[w]) +
           __builtin_popcountll(marks[w] & ((Word(1) << (position % 64)) - 1));
  }
};

// ---- Hashing ---------------------------------------------------------------------

inline Word mix(Word k) { return dxHashMix(k); }

Word addressKey(SEXP s) { return dxAddressKey(s); }

// ---- Strings keyed by their text -----------------------------------------------

// The general-purpose bits of a string object that mark "bytes" strings and
// strings of ASCII characters only (R Internals, "Rest of header"); R sets
// them on every string it makes.
const int kBytesBit = 1 << 1;
const int kAsciiBit = 1 << 6;

// True for a string whose address does not stand for its text: one that holds
// non-ASCII text in an encoding R translates ("bytes" strings compare by
// their bytes, and R keeps one object per byte sequence). It reads the
// string's header alone, so worker threads may ask it.
bool keyedByText(SEXP s) { return s != NA_STRING && (LEVELS(s) & (kBytesBit | kAsciiBit)) == 0; }

std::string utf8Text(SEXP s) {
  const void* vmax = vmaxget();
  std::string text(Rf_translateCharUTF8(s));
  vmaxset(vmax);
  return text;
}

// ---- Id columns ------------------------------------------------------------------
//
// An id as a 64-bit key, equal exactly where R's match() finds ids equal:
// integers and logicals by value (NA is one value), doubles with -0 as 0 and
// one key for NA and one for NaN, strings by address (then merged by text),
// raw bytes by value. A 64-bit integer (bit64's integer64: a double vector
// holding the integer's bits) is keyed by its bits, NA (INT64_MIN) included:
// read as a double, its NA would be -0 and its negatives NaN.

// same(i, j): whether ids i and j have one key, the values compared first.
struct IntKey {
  const int* x;
  Word operator()(std::size_t i) const { return static_cast<std::uint32_t>(x[i]); }
  bool same(std::size_t i, std::size_t j) const { return x[i] == x[j]; }
  const void* at(std::size_t i) const { return x + i; }
};

struct RealKey {
  const double* x;
  Word operator()(std::size_t i) const {
    const double d = x[i];
    if (d == 0) return 0;
    Word bits;
    std::memcpy(&bits, &d, sizeof bits);
    if (std::isnan(d)) return (bits & 0xffffffffu) == 1954 ? 0x7ff00000000007a2ULL : 0x7ff8000000000000ULL;
    return bits;
  }
  bool same(std::size_t i, std::size_t j) const {
    return std::memcmp(x + i, x + j, sizeof(double)) == 0 || (*this)(i) == (*this)(j);
  }
  const void* at(std::size_t i) const { return x + i; }
};

struct Int64Key {
  const double* x;
  Word operator()(std::size_t i) const {
    Word bits;
    std::memcpy(&bits, x + i, sizeof bits);
    return bits;
  }
  bool same(std::size_t i, std::size_t j) const { return (*this)(i) == (*this)(j); }
  const void* at(std::size_t i) const { return x + i; }
};

struct StringKey {
  const SEXP* x;
  Word operator()(std::size_t i) const { return addressKey(x[i]); }
  bool same(std::size_t i, std::size_t j) const { return x[i] == x[j]; }
  const void* at(std::size_t i) const { return x + i; }
};

struct RawKey {
  const Rbyte* x;
  Word operator()(std::size_t i) const { return x[i]; }
  bool same(std::size_t i, std::size_t j) const { return x[i] == x[j]; }
  const void* at(std::size_t i) const { return x + i; }
};

// fn(key) with the key reader of the id column's type. Main thread only.
template <class Fn>
void withIdKey(SEXP ids, const void* data, Fn&& fn) {
  switch (TYPEOF(ids)) {
    case LGLSXP:
    case INTSXP: fn(IntKey{static_cast<const int*>(data)}); break;
    case REALSXP:
      if (dxIsInt64(ids)) fn(Int64Key{static_cast<const double*>(data)});
      else fn(RealKey{static_cast<const double*>(data)});
      break;
    case STRSXP: fn(StringKey{static_cast<const SEXP*>(data)}); break;
    default: fn(RawKey{static_cast<const Rbyte*>(data)}); break;
  }
}

// ---- Code columns ----------------------------------------------------------------

struct CodeColumn {
  const SEXP* strings = nullptr;  // a character column
  std::int32_t* cells = nullptr;  // and the code of each of its cells (kNoCode for NA)
  const int* values = nullptr;    // or a factor's values
  const SEXP* levels = nullptr;   // and levels
  int levelCount = 0;
  std::vector<std::int32_t> levelCodes;  // code of level l at l (0 and NA levels: none)
  const int* states = nullptr;  // the state of each cell, when the pass has states per cell
  int state = 0;                 // else the one state of all its cells
};

// The comorbidity masks of the distinct codes, `words` words each, one after
// the other, for each state of a cell (one without states): code i's in
// state j at masks + (j * codes + i) * words.
struct CodeMasks {
  std::size_t comorbidities = 0;
  std::size_t words = 1;
  std::size_t codes = 0;
  std::size_t states = 1;
  std::vector<Word> masks;

  static std::int32_t codeAt(const CodeColumn& column, std::size_t row) {
    if (column.cells != nullptr) return column.cells[row];
    const int v = column.values[row];
    return v == NA_INTEGER ? kNoCode : column.levelCodes[v];
  }

  // ORs the masks of the codes of `row` into `acc`.
  void orRow(const std::vector<CodeColumn>& columns, std::size_t row, Word* acc) const {
    for (const CodeColumn& column : columns) {
      const std::int32_t code = codeAt(column, row);
      if (code == kNoCode) continue;
      const std::size_t state = static_cast<std::size_t>(column.states != nullptr ? column.states[row] : column.state);
      const Word* mask = masks.data() + (state * codes + std::size_t(code)) * words;
      for (std::size_t w = 0; w < words; ++w) acc[w] |= mask[w];
    }
  }
};

// The string addresses of a thread's cells: where each first appears (cell
// position: column * rows + row) and how many cells hold it. A count grows
// beside its key in the table (`extra`), and goes to `cells` when read or
// when it would overflow.
struct SeenStrings {
  static const std::size_t kQuarterFullPlaces = std::size_t(1) << 19;
  KeyTable where{0};  // never without a place: it is read ahead
  std::vector<SEXP> strings;
  std::vector<Word> first;
  std::vector<Word> cells;

  // The index of `s` among the strings seen, `count` more cells holding it,
  // the first of them at `position`. A thread reads its items in increasing
  // order (dxParallelFor), so a string's first position is that of its first
  // addition.
  std::uint32_t add(SEXP s, Word position, Word count = 1) { return add(s, mix(addressKey(s)), position, count); }
  std::uint32_t add(SEXP s, Word hash, Word position, Word count) {
    const Word key = addressKey(s);
    if (KeyTable::Entry* known = where.entryOf(key, hash)) {
      const std::uint32_t i = known->value - 1;
      if (count < UINT32_MAX - known->extra) {
        known->extra += static_cast<std::uint32_t>(count);
      } else {
        cells[i] += known->extra + count;
        known->extra = 0;
      }
      return i;
    }
    // Up to kQuarterFullPlaces places (8 MB) the table is kept at most a
    // quarter full, so that the search for a code mostly ends at its first
    // place: a search that goes on costs a mispredicted branch, at every cell.
    // Past that, at most half full, as every table.
    if (where.places() < kQuarterFullPlaces && 4 * (where.size() + 1) > where.places()) where.grow();
    bool added = false;
    const std::uint32_t i = where.findOrAdd(key, hash, static_cast<std::uint32_t>(strings.size()), added);
    strings.push_back(s);
    first.push_back(position);
    cells.push_back(count);
    return i;
  }

  // Moves the counts kept in the table to `cells`.
  void settleCounts() {
    for (KeyTable::Entry& e : where.entries) {
      if (e.value == 0) continue;
      cells[e.value - 1] += e.extra;
      e.extra = 0;
    }
  }
};

// The distinct strings of all threads' cells, in parts by a hash of their
// address, each part with a table of its own, so that threads merge the
// parts side by side: string i of part p is string base[p] + i of all.
struct AllStrings {
  int partBits = 0;
  std::vector<KeyTable> parts;
  std::vector<std::size_t> base;
  std::vector<SEXP> strings;
  std::vector<Word> first;
  std::vector<Word> cells;

  std::size_t partOf(Word hash) const { return partBits == 0 ? 0 : static_cast<std::size_t>(hash >> (64 - partBits)); }

  // The index of `s` among all strings, or -1.
  std::int64_t find(SEXP s) const {
    const Word key = addressKey(s), hash = mix(key);
    const std::size_t p = partOf(hash);
    const std::int64_t i = parts[p].find(key, hash);
    return i < 0 ? -1 : static_cast<std::int64_t>(base[p]) + i;
  }
};

// The strings each thread saw, merged into `all`; localToAll[t][i] the index
// among all of thread t's string i. Each thread sorts its strings into parts,
// then each part is merged by one thread: no table is merged on one thread.
void mergeSeen(std::vector<SeenStrings>& seen, int threads, AllStrings& all,
               std::vector<std::vector<std::uint32_t>>& localToAll) {
  const std::size_t sources = seen.size();
  localToAll.assign(sources, {});
  if (sources == 1) {
    // One thread's strings are all strings, in its order.
    SeenStrings& mine = seen[0];
    mine.settleCounts();
    localToAll[0].resize(mine.strings.size());
    for (std::size_t i = 0; i < mine.strings.size(); ++i) localToAll[0][i] = static_cast<std::uint32_t>(i);
    all.partBits = 0;
    all.parts.assign(1, KeyTable());
    all.parts[0].entries.swap(mine.where.entries);
    all.parts[0].used = mine.where.used;
    all.base.assign(1, 0);
    all.strings.swap(mine.strings);
    all.first.swap(mine.first);
    all.cells.swap(mine.cells);
    return;
  }
  all.partBits = 6;
  const std::size_t parts = std::size_t(1) << all.partBits;
  // Threads pay for a few hundred thousand strings seen, not for fewer.
  std::size_t strings = 0;
  for (const SeenStrings& mine : seen) strings += mine.strings.size();
  if (strings < (std::size_t(1) << 18)) threads = 1;
  // Each thread's strings copied in order of part (partStart[t][p]: where
  // part p begins), so that the threads merging the parts read them in order.
  struct Seen {
    SEXP string;
    Word first;
    Word cells;
    std::uint32_t local;  // index in its thread's strings, then in its part
  };
  std::vector<std::vector<Seen>> byPart(sources);
  std::vector<std::vector<std::uint32_t>> partStart(sources);
  parallelFor(threads, sources, [&](std::size_t t, int) {
    SeenStrings& mine = seen[t];
    mine.settleCounts();
    const std::size_t n = mine.strings.size();
    localToAll[t].resize(n);
    std::vector<std::uint32_t>& start = partStart[t];
    start.assign(parts + 1, 0);
    std::vector<std::uint8_t> partOf(n);
    for (std::size_t i = 0; i < n; ++i) {
      partOf[i] = static_cast<std::uint8_t>(all.partOf(mix(addressKey(mine.strings[i]))));
      ++start[partOf[i] + 1];
    }
    for (std::size_t p = 0; p < parts; ++p) start[p + 1] += start[p];
    std::vector<std::uint32_t> next(start.begin(), start.end() - 1);
    byPart[t].resize(n);
    for (std::size_t i = 0; i < n; ++i)
      byPart[t][next[partOf[i]]++] = Seen{mine.strings[i], mine.first[i], mine.cells[i], static_cast<std::uint32_t>(i)};
    SeenStrings().where.entries.swap(mine.where.entries);  // its table is done with
  });
  all.parts.assign(parts, KeyTable());
  std::vector<std::vector<SEXP>> partStrings(parts);
  std::vector<std::vector<Word>> partFirst(parts), partCells(parts);
  parallelFor(threads, parts, [&](std::size_t p, int) {
    KeyTable& table = all.parts[p];
    std::size_t largest = 0;
    for (std::size_t t = 0; t < sources; ++t) largest = std::max<std::size_t>(largest, partStart[t][p + 1] - partStart[t][p]);
    table.reset(largest);
    for (std::size_t t = 0; t < sources; ++t) {
      for (std::uint32_t j = partStart[t][p]; j < partStart[t][p + 1]; ++j) {
        Seen& one = byPart[t][j];
        bool added = false;
        const std::uint32_t at = table.findOrAdd(addressKey(one.string),
                                                 static_cast<std::uint32_t>(partStrings[p].size()), added);
        if (added) {
          partStrings[p].push_back(one.string);
          partFirst[p].push_back(one.first);
          partCells[p].push_back(one.cells);
        } else {
          partFirst[p][at] = std::min(partFirst[p][at], one.first);
          partCells[p][at] += one.cells;
        }
        one.first = at;  // read back by its thread below
      }
    }
  });
  all.base.assign(parts + 1, 0);
  for (std::size_t p = 0; p < parts; ++p) all.base[p + 1] = all.base[p] + partStrings[p].size();
  const std::size_t total = all.base[parts];
  if (total > static_cast<std::size_t>(INT32_MAX)) dxStop("comorbid takes at most " + count(INT32_MAX) + " distinct codes");
  all.strings.resize(total);
  all.first.resize(total);
  all.cells.resize(total);
  parallelFor(threads, parts, [&](std::size_t p, int) {
    std::copy(partStrings[p].begin(), partStrings[p].end(), all.strings.begin() + all.base[p]);
    std::copy(partFirst[p].begin(), partFirst[p].end(), all.first.begin() + all.base[p]);
    std::copy(partCells[p].begin(), partCells[p].end(), all.cells.begin() + all.base[p]);
  });
  parallelFor(threads, sources, [&](std::size_t t, int) {
    for (std::size_t p = 0; p < parts; ++p)
      for (std::uint32_t j = partStart[t][p]; j < partStart[t][p + 1]; ++j) {
        const Seen& one = byPart[t][j];
        localToAll[t][one.local] = static_cast<std::uint32_t>(all.base[p] + one.first);
      }
  });
}

// Phase 1: the distinct strings of the cells, merged over threads, and the
// string of every cell of a character column, as an index among them in
// `column.cells`, written by the thread that reads the cell: each cell is
// hashed once. `localToAll` receives, per thread, the index among all strings
// of each of its own, and `owner` the thread that read each (column, block)
// item. Returns false when a factor holds a value outside its levels.
bool seeCodeStrings(const std::vector<CodeColumn>& columns, std::size_t rows, int threads,
                    AllStrings& all, std::vector<std::vector<std::uint32_t>>& localToAll,
                    std::vector<int>& owner) {
  std::vector<SeenStrings> seen(threads);
  std::vector<char> malformed(threads, 0);
  const std::size_t blocks = blockCount(rows);
  owner.assign(columns.size() * blocks, 0);
  parallelRounds(threads, columns.size() * blocks, [](std::size_t) { return kBlockRows; },
                 [&](std::size_t item, int t) {
    const std::size_t c = item / blocks, begin = (item % blocks) * kBlockRows;
    const std::size_t end = std::min(rows, begin + kBlockRows);
    const CodeColumn& column = columns[c];
    SeenStrings& mine = seen[t];
    owner[item] = t;
    const Word base = Word(c) * rows;
    if (column.strings != nullptr) {
      std::int32_t* cells = column.cells;
      const SEXP* strings = column.strings;
      // The hashes of the next kAhead cells, their places in the table read
      // ahead: a table of tens of thousands of codes outgrows a core's caches.
      const std::size_t kAhead = 16;
      Word ahead[kAhead];
      const auto hashAt = [&](std::size_t r) {
        const Word hash = mix(addressKey(strings[r]));
        mine.where.prefetch(hash);
        ahead[r % kAhead] = hash;
      };
      for (std::size_t r = begin; r < std::min(end, begin + kAhead); ++r) hashAt(r);
      SEXP last = nullptr;
      std::uint32_t lastAt = 0;
      for (std::size_t r = begin; r < end; ++r) {
        const SEXP s = strings[r];
        const Word hash = ahead[r % kAhead];
        if (r + kAhead < end) hashAt(r + kAhead);
        if (s == NA_STRING) {
          cells[r] = kNoCode;
          continue;
        }
        if (s == last) {
          ++mine.cells[lastAt];  // a run of one code: the count is at hand
        } else {
          lastAt = mine.add(s, hash, base + r, 1);
          last = s;
        }
        cells[r] = static_cast<std::int32_t>(lastAt);
      }
    } else {
      // A factor's cells are counted by level; their codes come from the
      // levels' codes.
      std::vector<Word> count(static_cast<std::size_t>(column.levelCount) + 1, 0), first(count.size(), 0);
      for (std::size_t r = begin; r < end; ++r) {
        const int v = column.values[r];
        if (v == NA_INTEGER) continue;
        if (v < 1 || v > column.levelCount) {
          malformed[t] = 1;
          return;
        }
        if (count[v]++ == 0) first[v] = base + r;
      }
      for (int l = 1; l <= column.levelCount; ++l) {
        const SEXP s = column.levels[l - 1];
        if (count[l] != 0 && s != NA_STRING) mine.add(s, first[l], count[l]);
      }
    }
  });
  for (char m : malformed)
    if (m) return false;
  mergeSeen(seen, threads, all, localToAll);
  return true;
}

// The distinct code texts in order of first appearance: for each, a string
// address that holds it (in UTF-8 when translated), its first cell and count;
// and the code of every address seen.
struct DistinctCodes {
  std::vector<SEXP> strings;
  std::vector<char> translate;
  std::vector<Word> cells;
  std::vector<std::int32_t> codeOfSeen;  // by index in AllStrings
};

// The texts of `all` (cells at positions below `positions`) in order of first
// appearance. Addresses of one text in two encodings are one code, found by
// their UTF-8 text on this thread where a parallel check of the strings'
// headers finds any such address.
void orderDistinct(const AllStrings& all, Word positions, int threads, DistinctCodes& distinct) {
  const std::size_t n = all.strings.size();
  std::vector<char> byText(n, 0);
  std::atomic<bool> anyByText(false);
  parallelBlocks(threads, n, [&](std::size_t begin, std::size_t end, int) {
    const std::size_t kAhead = 16;
    bool any = false;
    for (std::size_t i = begin; i < end; ++i) {
      if (i + kAhead < end) __builtin_prefetch(all.strings[i + kAhead]);
      byText[i] = keyedByText(all.strings[i]);
      any = any || byText[i];
    }
    if (any) anyByText.store(true, std::memory_order_relaxed);
  });
  // group[i]: the string that stands for string i's text; its first cell
  // and count are those of the group.
  std::vector<std::int32_t> group(n);
  std::vector<Word> first(all.first), cells(all.cells);
  for (std::size_t i = 0; i < n; ++i) group[i] = static_cast<std::int32_t>(i);
  std::vector<char> translate(n, 0);
  if (anyByText.load()) {
    TextTable texts;
    std::vector<std::int32_t> firstOfText;  // the first string of each text
    InterruptCheck interrupts;
    for (std::size_t i = 0; i < n; ++i) {
      if (!byText[i]) continue;
      interrupts.advance();
      const SEXP s = all.strings[i];
      bool added = false;
      const std::uint32_t t = texts.add(utf8Text(s), added);
      if (added) firstOfText.push_back(static_cast<std::int32_t>(i));
      const std::int32_t g = firstOfText[t];
      translate[i] = Rf_getCharCE(s) != CE_UTF8;
      if (g == static_cast<std::int32_t>(i)) continue;
      group[i] = g;
      first[g] = std::min(first[g], first[i]);
      cells[g] += cells[i];
    }
  }
  // Groups ranked by their first cell: a few words of marks per thousand
  // codes, worth threads only for many codes.
  const int rankThreads = n < kBlockRows ? 1 : threads;
  PositionRanks ranks;
  ranks.clear(positions, rankThreads);
  parallelBlocks(threads, n, [&](std::size_t begin, std::size_t end, int) {
    for (std::size_t i = begin; i < end; ++i)
      if (group[i] == static_cast<std::int32_t>(i)) ranks.mark(first[i]);
  });
  ranks.count(rankThreads);
  const std::size_t codes = ranks.total;
  distinct.strings.resize(codes);
  distinct.translate.resize(codes);
  distinct.cells.resize(codes);
  distinct.codeOfSeen.resize(n);
  parallelBlocks(threads, n, [&](std::size_t begin, std::size_t end, int) {
    for (std::size_t i = begin; i < end; ++i) {
      if (group[i] != static_cast<std::int32_t>(i)) continue;
      const std::size_t k = ranks.rankOf(first[i]);
      distinct.strings[k] = all.strings[i];
      distinct.translate[k] = translate[i];
      distinct.cells[k] = cells[i];
    }
  });
  parallelBlocks(threads, n, [&](std::size_t begin, std::size_t end, int) {
    for (std::size_t i = begin; i < end; ++i)
      distinct.codeOfSeen[i] = static_cast<std::int32_t>(ranks.rankOf(first[group[i]]));
  });
}

// classify(distinct, counts) in an environment of its own, so that it sees
// nothing of the caller's workspace but what it closes over.
SEXP classifyCodes(SEXP classify, const DistinctCodes& distinct) {
  const R_xlen_t n = static_cast<R_xlen_t>(distinct.strings.size());
  Rcpp::Shield<SEXP> texts(allocate(STRSXP, n, "distinct codes of comorbid"));
  Rcpp::Shield<SEXP> counts(allocate(INTSXP, n, "distinct codes of comorbid"));
  InterruptCheck interrupts;
  for (R_xlen_t i = 0; i < n; ++i) {
    interrupts.advance();
    const SEXP s = distinct.strings[i];
    SEXP text = s;
    if (distinct.translate[i]) {
      const std::string utf8 = utf8Text(s);
      text = dxMakeR([&] { return Rf_mkCharLenCE(utf8.data(), static_cast<int>(utf8.size()), CE_UTF8); },
                      "distinct codes of comorbid");
    }
    SET_STRING_ELT(texts, i, text);
    const Word c = distinct.cells[i];
    INTEGER(counts)[i] = c > static_cast<Word>(INT_MAX) ? NA_INTEGER : static_cast<int>(c);
  }
  Rcpp::Shield<SEXP> env(dxMakeR([] { return R_NewEnv(R_BaseEnv, FALSE, 0); }, "environment of classify"));
  Rf_defineVar(Rf_install("classify"), classify, env);
  Rf_defineVar(Rf_install("distinct"), texts, env);
  Rf_defineVar(Rf_install("counts"), counts, env);
  Rcpp::Shield<SEXP> call(
      Rf_lang3(Rf_install("classify"), Rf_install("distinct"), Rf_install("counts")));
  return evalGuarded(call, env);
}

// The masks from classify's logical matrix, one row per distinct code, or
// with states from its list of one such matrix per state, all of one width.
// Returns the matrix whose column names name the comorbidities.
SEXP readMasks(SEXP flags, std::size_t codes, bool withStates, CodeMasks& masks,
               std::size_t& comorbidities) {
  const std::string shape = "a logical matrix with one row per distinct code (" + count(codes) + ")";
  if (withStates && (TYPEOF(flags) != VECSXP || XLENGTH(flags) == 0))
    dxStop("`classify` must return a list of one matrix per state, each " + shape);
  const std::size_t states = withStates ? static_cast<std::size_t>(XLENGTH(flags)) : 1;
  for (std::size_t j = 0; j < states; ++j) {
    SEXP matrix = withStates ? VECTOR_ELT(flags, static_cast<R_xlen_t>(j)) : flags;
    SEXP dim = Rf_getAttrib(matrix, R_DimSymbol);
    const std::string which = withStates ? " (state " + count(j) + ")" : "";
    if (TYPEOF(matrix) != LGLSXP || TYPEOF(dim) != INTSXP || XLENGTH(dim) != 2 ||
        static_cast<std::size_t>(INTEGER(dim)[0]) != codes)
      dxStop("`classify` must return " + shape + which);
    if (j == 0) {
      comorbidities = static_cast<std::size_t>(INTEGER(dim)[1]);
      masks.comorbidities = comorbidities;
      masks.words = std::max<std::size_t>(1, (comorbidities + 63) / 64);
      masks.codes = codes;
      masks.states = states;
      building("comorbidity masks", [&] { masks.masks.assign(states * codes * masks.words, 0); });
    } else if (static_cast<std::size_t>(INTEGER(dim)[1]) != comorbidities) {
      dxStop("`classify` must return matrices of one width (" + count(comorbidities) +
             " columns), not " + count(INTEGER(dim)[1]) + which);
    }
    const int* p = LOGICAL(matrix);
    Word* stateMasks = masks.masks.data() + j * codes * masks.words;
    for (std::size_t k = 0; k < comorbidities; ++k)
      for (std::size_t i = 0; i < codes; ++i) {
        const int v = p[k * codes + i];
        if (v == NA_LOGICAL)
          dxStop("`classify` must return TRUE or FALSE for every code, not NA (row " +
                 count(i + 1) + ", column " + count(k + 1) + ")" + which);
        if (v) stateMasks[i * masks.words + k / 64] |= Word(1) << (k % 64);
      }
  }
  return withStates ? VECTOR_ELT(flags, 0) : flags;
}

// Checks that every state of the cells is one of the `states` states.
void checkStates(const std::vector<CodeColumn>& columns, std::size_t rows, std::size_t states,
                 int threads) {
  const auto abortState = [&](int v, std::size_t column, std::size_t row) {
    dxStop("`states` must hold the states 0 to " + count(states - 1) + " of the " + count(states) +
           " matrices of `classify`, not " + (v == NA_INTEGER ? std::string("NA") : std::to_string(v)) +
           " (column " + count(column + 1) + ", row " + count(row + 1) + ")");
  };
  // A column of one state: its first row stands for all.
  for (std::size_t c = 0; c < columns.size(); ++c) {
    const int v = columns[c].state;
    if (columns[c].states == nullptr && rows > 0 && (v < 0 || static_cast<std::size_t>(v) >= states))
      abortState(v, c, 0);
  }
  const std::size_t blocks = blockCount(rows);
  std::vector<std::int64_t> bad(columns.size() * blocks, -1);
  parallelRounds(threads, columns.size() * blocks, [](std::size_t) { return kBlockRows; },
                 [&](std::size_t item, int) {
    const int* state = columns[item / blocks].states;
    if (state == nullptr) return;
    const std::size_t begin = (item % blocks) * kBlockRows, end = std::min(rows, begin + kBlockRows);
    for (std::size_t r = begin; r < end; ++r)
      if (state[r] < 0 || static_cast<std::size_t>(state[r]) >= states) {
        bad[item] = static_cast<std::int64_t>(r);
        return;
      }
  });
  for (std::size_t item = 0; item < bad.size(); ++item)
    if (bad[item] >= 0)
      abortState(columns[item / blocks].states[bad[item]], item / blocks, static_cast<std::size_t>(bad[item]));
}

// ---- Runs of equal ids -----------------------------------------------------------

// The first row of every run of equal ids, then `rows`; false, leaving
// `starts` empty, when there are more than `most` runs.
template <class Key>
bool runStarts(const Key& key, std::size_t rows, int threads, std::size_t most,
               std::vector<Row>& starts) {
  const std::size_t blocks = blockCount(rows);
  std::vector<Row> offsets(blocks + 1, 0);
  const auto opens = [&](std::size_t r) { return r == 0 || !key.same(r, r - 1); };
  parallelBlocks(threads, rows, [&](std::size_t begin, std::size_t end, int) {
    Row n = 0;
    for (std::size_t r = begin; r < end; ++r) n += opens(r);
    offsets[begin / kBlockRows + 1] = n;
  });
  for (std::size_t b = 0; b < blocks; ++b) offsets[b + 1] += offsets[b];
  if (offsets[blocks] > most) return false;
  starts.resize(offsets[blocks] + 1);
  parallelBlocks(threads, rows, [&](std::size_t begin, std::size_t end, int) {
    Row at = offsets[begin / kBlockRows];
    for (std::size_t r = begin; r < end; ++r)
      if (opens(r)) starts[at++] = static_cast<Row>(r);
  });
  starts.back() = static_cast<Row>(rows);
  return true;
}

// ---- Visits by aggregation -------------------------------------------------------
//
// One table of visits shared by all threads: open addressing from an id's key
// to its place, a place claimed by compare-and-swap, so that the threads
// group the units they read without partitions and without tables to merge
// afterwards. A place holds its id's key and first row (the least row of the
// id, kept by atomic minimum) and the OR of the visit's code masks (beside
// them, or at the same place of `masks` where masks are wider than 32 bits).
// The table is sized from an estimate of the number of
// distinct ids; should it fill beyond five eighths, it is made four times
// larger and filled again.

// Rows of a place that holds no visit (`first`): empty, being claimed, or
// merged into another visit.
const Row kEmptyPlace = UINT32_MAX;
const Row kClaimedPlace = UINT32_MAX - 1;
const Row kMergedVisit = UINT32_MAX - 2;

struct VisitTable {
  // `mask`: the visit's mask where masks fit 32 bits (the usual maps), so
  // that a unit reads and writes one line of the table.
  struct Place {
    Word key;
    Row first;
    std::uint32_t mask;
  };
  Buffer<Place> places;
  Buffer<Word> masks;  // where masks do not fit 32 bits: `words` per place
  std::size_t size = 0;
  std::size_t words = 1;
  bool inlineMasks = true;

  bool holdsVisit(std::size_t at) const { return places[at].first < kMergedVisit; }

  // `placeCount` empty places (a power of two) for masks of `comorbidities`
  // bits, cleared in parallel.
  void reset(std::size_t placeCount, std::size_t comorbidities, int threads) {
    places.reset();
    masks.reset();
    size = placeCount;
    words = std::max<std::size_t>(1, (comorbidities + 63) / 64);
    inlineMasks = comorbidities <= 32;
    places = uninitialised<Place>(size);
    if (!inlineMasks) masks = uninitialised<Word>(size * words);
    parallelBlocks(threads, size, [&](std::size_t begin, std::size_t end, int) {
      for (std::size_t i = begin; i < end; ++i) places[i] = Place{0, kEmptyPlace, 0};
      if (!inlineMasks) std::fill(masks.get() + begin * words, masks.get() + end * words, Word(0));
    });
  }

  // Reads ahead the place of a key of hash `hash` (to be written), and its
  // mask where masks lie apart. GCC 12 drops prefetches from a function that
  // branches around one: the caller chooses.
  void prefetchPlace(Word hash) const { __builtin_prefetch(places.get() + dxHashHome(hash, size), 1); }
  void prefetchMask(Word hash) const { __builtin_prefetch(masks.get() + dxHashHome(hash, size) * words, 1); }

  // The place of the visit of `key` (of hash `hash`), claimed for it when
  // absent (`added` set), its first row lowered to `row`. With `same`, for
  // keys that several visits may share (hashes of composite ids): the place
  // of `key` whose first row `first` is of the same visit, same(first).
  std::size_t visitOf(Word key, Word hash, Row row, bool& added) {
    return visitOf(key, hash, row, [](Row) { return true; }, added);
  }
  template <class Same>
  std::size_t visitOf(Word key, Word hash, Row row, const Same& same, bool& added) {
    const std::size_t mask = size - 1;
    for (std::size_t at = dxHashHome(hash, size);; at = (at + 1) & mask) {
      Place& place = places[at];
      Row first = __atomic_load_n(&place.first, __ATOMIC_ACQUIRE);
      if (first == kEmptyPlace) {
        if (__atomic_compare_exchange_n(&place.first, &first, kClaimedPlace, false, __ATOMIC_ACQ_REL,
                                        __ATOMIC_ACQUIRE)) {
          place.key = key;
          __atomic_store_n(&place.first, row, __ATOMIC_RELEASE);
          added = true;
          return at;
        }
      }
      while (first == kClaimedPlace) first = __atomic_load_n(&place.first, __ATOMIC_ACQUIRE);
      if (place.key != key || !same(first)) continue;
      while (row < first &&
             !__atomic_compare_exchange_n(&place.first, &first, row, true, __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {
      }
      added = false;
      return at;
    }
  }

  // ORs `mask` into the visit at `at`, writing only where it adds bits.
  void orMask(std::size_t at, const Word* mask) {
    if (inlineMasks) {
      const std::uint32_t bits = static_cast<std::uint32_t>(mask[0]);
      std::uint32_t* into = &places[at].mask;
      if ((bits & ~__atomic_load_n(into, __ATOMIC_RELAXED)) != 0) __atomic_fetch_or(into, bits, __ATOMIC_RELAXED);
      return;
    }
    Word* into = masks.get() + at * words;
    for (std::size_t w = 0; w < words; ++w)
      if ((mask[w] & ~__atomic_load_n(into + w, __ATOMIC_RELAXED)) != 0)
        __atomic_fetch_or(into + w, mask[w], __ATOMIC_RELAXED);
  }

  // Copies the mask of the visit at `at` to `out` (`words` words).
  void copyMask(std::size_t at, Word* out) const {
    if (inlineMasks) {
      out[0] = places[at].mask;
      return;
    }
    std::copy(masks.get() + at * words, masks.get() + (at + 1) * words, out);
  }

  // The visit at `drop` joins that at `keep`, and is no more. Main thread.
  void merge(std::size_t keep, std::size_t drop) {
    if (inlineMasks) {
      places[keep].mask |= places[drop].mask;
    } else {
      for (std::size_t w = 0; w < words; ++w) masks[keep * words + w] |= masks[drop * words + w];
    }
    places[drop].first = kMergedVisit;
  }
};

// An estimate of the number of distinct values among `count` hashes
// (hashOf(i)), within a few per cent: a HyperLogLog sketch of 2^12
// registers, one sketch per thread, combined by maximum.
template <class HashOf>
double distinctEstimate(std::size_t count, int threads, const HashOf& hashOf) {
  const int bits = 12;
  const std::size_t registers = std::size_t(1) << bits;
  std::vector<std::vector<std::uint8_t>> sketches(threads, std::vector<std::uint8_t>(registers, 0));
  parallelBlocks(threads, count, [&](std::size_t begin, std::size_t end, int t) {
    std::uint8_t* sketch = sketches[t].data();
    for (std::size_t i = begin; i < end; ++i) {
      const Word hash = hashOf(i), rest = hash << bits;
      const std::uint8_t rank = static_cast<std::uint8_t>(rest == 0 ? 64 - bits + 1 : __builtin_clzll(rest) + 1);
      std::uint8_t& r = sketch[hash >> (64 - bits)];
      if (rank > r) r = rank;
    }
  });
  double sum = 0;
  std::size_t zeros = 0;
  for (std::size_t j = 0; j < registers; ++j) {
    std::uint8_t r = 0;
    for (const std::vector<std::uint8_t>& sketch : sketches) r = std::max(r, sketch[j]);
    sum += std::ldexp(1.0, -r);
    zeros += r == 0;
  }
  const double m = static_cast<double>(registers);
  const double estimate = 0.7213 / (1 + 1.079 / m) * m * m / sum;
  return estimate <= 2.5 * m && zeros != 0 ? m * std::log(m / static_cast<double>(zeros)) : estimate;
}

// Fills `table` with `count` units on `threads` threads: visit(u, hash, t),
// on thread t, puts unit u (of hash hashOf(u)) in its place and tells whether
// it claimed a new one. The table is sized for `expectedVisits` places, or
// when 0 for the estimate of the distinct hashes; should it fill beyond five
// eighths, it is made larger and filled again.
template <class HashOf, class Visit>
void fillTable(VisitTable& table, std::size_t count, std::size_t expectedVisits, std::size_t comorbidities,
               int threads, const HashOf& hashOf, const Visit& visit) {
  // Threads add up their new visits every kCheckUnits units; a table of at
  // least 4 * threads * kCheckUnits places so never fills before they see it.
  const std::size_t kCheckUnits = 1024;
  // Sized at most half full for the estimate: an estimate a quarter short
  // still fits.
  const double estimate = expectedVisits != 0 ? static_cast<double>(expectedVisits)
      : distinctEstimate(count, threads, hashOf);
  std::size_t expected = std::min<std::size_t>(
      count, std::max<std::size_t>(static_cast<std::size_t>(estimate) + 16,
                                   2 * static_cast<std::size_t>(threads) * kCheckUnits));
  for (;;) {
    table.reset(dxHashPlaces(expected), comorbidities, threads);
    const std::size_t limit = table.size / 8 * 5;
    std::atomic<std::size_t> visits(0);
    std::atomic<bool> full(false);
    parallelBlocks(threads, count, [&](std::size_t begin, std::size_t end, int t) {
      if (full.load(std::memory_order_relaxed)) return;
      // The hashes of the next kAhead units, their places read ahead.
      const std::size_t kAhead = 32;
      Word ahead[kAhead];
      const auto hashAt = [&](std::size_t u) {
        const Word hash = hashOf(u);
        table.prefetchPlace(hash);
        if (!table.inlineMasks) table.prefetchMask(hash);
        ahead[u % kAhead] = hash;
      };
      for (std::size_t u = begin; u < std::min(end, begin + kAhead); ++u) hashAt(u);
      std::size_t added = 0;
      for (std::size_t u = begin; u < end; ++u) {
        const Word hash = ahead[u % kAhead];
        if (u + kAhead < end) hashAt(u + kAhead);
        added += visit(u, hash, t);
        if ((u - begin) % kCheckUnits == kCheckUnits - 1 || u + 1 == end) {
          if (visits.fetch_add(added) + added > limit || full.load(std::memory_order_relaxed)) {
            full.store(true);
            return;
          }
          added = 0;
        }
      }
    });
    if (!full.load()) break;
    expected = table.size * 2;
  }
}

// Visits by id into `table`: each thread reads blocks of units, ORs the masks
// of a unit's codes and ORs them into the unit's visit. The units are runs
// where runs are long (`starts` of runStarts(), empty where there were too
// many runs), else single rows. The table is sized for `expectedVisits`
// visits, or when 0 for the estimate of the distinct ids.
template <class Key>
void aggregateVisits(const Key& key, std::size_t rows, const std::vector<CodeColumn>& columns,
                     const CodeMasks& codes, int threads, std::vector<Row>& starts,
                     std::size_t expectedVisits, VisitTable& table) {
  const bool byRuns = !starts.empty();
  const std::size_t count = byRuns ? starts.size() - 1 : rows;
  const auto unitRow = [&](std::size_t u) { return byRuns ? starts[u] : static_cast<Row>(u); };
  const std::size_t words = codes.words;
  std::vector<std::vector<Word>> scratch(threads, std::vector<Word>(words));
  fillTable(table, count, expectedVisits, codes.comorbidities, threads,
            [&](std::size_t u) { return mix(key(unitRow(u))); },
            [&](std::size_t u, Word hash, int t) {
              Word* mask = scratch[t].data();
              std::fill(mask, mask + words, Word(0));
              const Row first = unitRow(u), last = byRuns ? starts[u + 1] : first + 1;
              for (Row r = first; r < last; ++r) codes.orRow(columns, r, mask);
              bool isNew = false;
              table.orMask(table.visitOf(key(first), hash, first, isNew), mask);
              return isNew;
            });
  std::vector<Row>().swap(starts);
}

// Whether any of `count` strings (stringAt(i), null for none) is keyed by its
// text: only then can two addresses hold one id. A check of the strings'
// headers, in parallel.
template <class StringAt>
bool anyKeyedByText(std::size_t count, int threads, const StringAt& stringAt) {
  std::atomic<bool> found(false);
  parallelBlocks(threads, count, [&](std::size_t begin, std::size_t end, int) {
    if (found.load(std::memory_order_relaxed)) return;
    const std::size_t kAhead = 16;
    for (std::size_t i = begin; i < end; ++i) {
      if (i + kAhead < end) {
        if (const SEXP next = stringAt(i + kAhead)) __builtin_prefetch(next);
      }
      const SEXP s = stringAt(i);
      if (s != nullptr && keyedByText(s)) {
        found.store(true, std::memory_order_relaxed);
        return;
      }
    }
  });
  return found.load();
}

SEXP keyString(Word key) { return reinterpret_cast<SEXP>(static_cast<std::uintptr_t>(key)); }

// Visits of string ids that R finds equal but whose addresses differ become
// one: the later one's codes join the earlier one, which stays.
void mergeTextTwins(VisitTable& table, int threads) {
  const auto idAt = [&](std::size_t at) { return table.holdsVisit(at) ? keyString(table.places[at].key) : nullptr; };
  if (!anyKeyedByText(table.size, threads, idAt)) return;
  TextTable texts;
  std::vector<std::size_t> placeOfText;  // the place of each text's visit
  InterruptCheck interrupts;
  for (std::size_t at = 0; at < table.size; ++at) {
    interrupts.advance();
    const SEXP id = idAt(at);
    if (id == nullptr || !keyedByText(id)) continue;
    bool added = false;
    const std::uint32_t t = texts.add(utf8Text(id), added);
    if (added) {
      placeOfText.push_back(at);
      continue;
    }
    std::size_t keep = placeOfText[t], drop = at;
    if (table.places[drop].first < table.places[keep].first) {
      std::swap(keep, drop);
      placeOfText[t] = keep;
    }
    table.merge(keep, drop);
  }
}

// Adjacent runs of string ids that R finds equal are one run.
void joinTextTwinRuns(const SEXP* ids, std::vector<Row>& starts, int threads) {
  if (starts.size() < 3) return;
  if (!anyKeyedByText(starts.size() - 1, threads, [&](std::size_t j) { return ids[starts[j]]; })) return;
  std::size_t kept = 1;
  bool previousByText = keyedByText(ids[starts[0]]);
  std::string previousText = previousByText ? utf8Text(ids[starts[0]]) : std::string();
  InterruptCheck interrupts;
  for (std::size_t j = 1; j + 1 < starts.size(); ++j) {
    if (j + 16 + 1 < starts.size()) __builtin_prefetch(ids[starts[j + 16]]);
    interrupts.advance();
    const SEXP id = ids[starts[j]];
    const bool byText = keyedByText(id);
    std::string text = byText ? utf8Text(id) : std::string();
    const bool same = byText && previousByText && text == previousText;
    if (!same) starts[kept++] = starts[j];
    previousByText = byText;
    previousText.swap(text);
  }
  starts[kept++] = starts.back();
  starts.resize(kept);
}

// ---- The result ------------------------------------------------------------------------

// The result list(flags, first) for V visits and K comorbidities: the flags a
// V x K matrix or a list of K vectors, with `names` as column or list names.
// `columns` receives where each comorbidity's flags go.
SEXP makeResult(std::size_t visits, std::size_t comorbidities, SEXP names, bool asDataFrame,
                std::vector<int*>& columns) {
  const std::string what = count(visits) + " x " + count(comorbidities) + " result of comorbid";
  if (visits > static_cast<std::size_t>(INT_MAX)) dxStop("cannot hold " + count(visits) + " visits in an R result");
  const R_xlen_t v = static_cast<R_xlen_t>(visits), k = static_cast<R_xlen_t>(comorbidities);
  Rcpp::Shield<SEXP> first(allocate(INTSXP, v, what));
  Rcpp::Shield<SEXP> flags(asDataFrame ? allocate(VECSXP, k, what)
                                       : allocate(LGLSXP, static_cast<R_xlen_t>(visits * comorbidities), what));
  columns.resize(comorbidities);
  if (asDataFrame) {
    for (R_xlen_t i = 0; i < k; ++i) {
      SET_VECTOR_ELT(flags, i, allocate(LGLSXP, v, what));
      columns[i] = LOGICAL(VECTOR_ELT(flags, i));
    }
  } else {
    for (R_xlen_t i = 0; i < k; ++i) columns[i] = LOGICAL(flags) + i * v;
  }
  return dxMakeR([&] {
    if (asDataFrame) {
      if (names != R_NilValue) Rf_setAttrib(flags, R_NamesSymbol, names);
    } else {
      SEXP dim = PROTECT(Rf_allocVector(INTSXP, 2));
      INTEGER(dim)[0] = static_cast<int>(v);
      INTEGER(dim)[1] = static_cast<int>(k);
      Rf_setAttrib(flags, R_DimSymbol, dim);
      if (names != R_NilValue) {
        SEXP dimnames = PROTECT(Rf_allocVector(VECSXP, 2));
        SET_VECTOR_ELT(dimnames, 1, names);
        Rf_setAttrib(flags, R_DimNamesSymbol, dimnames);
        UNPROTECT(1);
      }
      UNPROTECT(1);
    }
    return dxNamedPair(flags, first, "flags", "first");
  }, what);
}

// Writes the flags of visits [begin, end) from their masks (`words` words
// each, mask of visit v at masks + (v - begin) * words).
void writeVisitFlags(const Word* masks, std::size_t words, std::size_t begin, std::size_t end,
                const std::vector<int*>& columns) {
  for (std::size_t k = 0; k < columns.size(); ++k) {
    int* out = columns[k];
    const std::size_t w = k / 64, bit = k % 64;
    for (std::size_t v = begin; v < end; ++v) out[v] = (masks[(v - begin) * words + w] >> bit) & 1;
  }
}

// ---- The result as pairs -------------------------------------------------------------
//
// The flags that are set, as (visit, comorbidity) pairs: for maps of many
// comorbidities of which a visit holds few (the CMS-HCC condition
// categories), far less to write, and to read in R, than a column per
// comorbidity.

// The forms of the flags: a V x K logical matrix, K logical columns, pairs,
// or the visits' masks as they are.
enum class FlagForm { matrix = 0, columns = 1, pairs = 2, masks = 3 };

FlagForm readFlagForm(int form) {
  if (form < 0 || form > 3)
    dxStop("`form` must be 0 (a matrix), 1 (columns), 2 (pairs) or 3 (masks), not " + std::to_string(form));
  return static_cast<FlagForm>(form);
}

// list(visit, comorbidity), both numbered from 1, of the bits set in the
// masks of `visits` visits (`words` words each), ordered by comorbidity and
// within one by visit; the comorbidity a factor of `names` when the map names
// its comorbidities. Each block of visits counts its pairs of each
// comorbidity, so that it then writes them at their places, in parallel.
SEXP flagPairs(const Word* visitMasks, std::size_t visits, std::size_t words, std::size_t comorbidities,
               SEXP names, int threads) {
  const std::size_t blocks = blockCount(visits);
  std::vector<std::size_t> at;
  building("pairs of " + count(visits) + " visits", [&] { at.assign(blocks * comorbidities + 1, 0); });
  const auto eachPair = [&](std::size_t begin, std::size_t end, const auto& fn) {
    for (std::size_t v = begin; v < end; ++v)
      for (std::size_t w = 0; w < words; ++w)
        for (Word bits = visitMasks[v * words + w]; bits != 0; bits &= bits - 1)
          fn(v, w * 64 + static_cast<std::size_t>(__builtin_ctzll(bits)));
  };
  parallelBlocks(threads, visits, [&](std::size_t begin, std::size_t end, int) {
    std::size_t* counts = at.data() + (begin / kBlockRows) * comorbidities;
    eachPair(begin, end, [&](std::size_t, std::size_t k) { ++counts[k]; });
  });
  // Places by comorbidity, then block: at[b * K + k] is where block b's
  // first pair of comorbidity k goes.
  std::size_t total = 0;
  for (std::size_t k = 0; k < comorbidities; ++k)
    for (std::size_t b = 0; b < blocks; ++b) {
      const std::size_t n = at[b * comorbidities + k];
      at[b * comorbidities + k] = total;
      total += n;
    }
  const std::string what = count(total) + " flag pairs of comorbid";
  Rcpp::Shield<SEXP> visit(allocate(INTSXP, static_cast<R_xlen_t>(total), what));
  Rcpp::Shield<SEXP> condition(allocate(INTSXP, static_cast<R_xlen_t>(total), what));
  int* visitOut = INTEGER(visit);
  int* conditionOut = INTEGER(condition);
  parallelBlocks(threads, visits, [&](std::size_t begin, std::size_t end, int) {
    std::size_t* next = at.data() + (begin / kBlockRows) * comorbidities;
    eachPair(begin, end, [&](std::size_t v, std::size_t k) {
      const std::size_t i = next[k]++;
      visitOut[i] = static_cast<int>(v) + 1;
      conditionOut[i] = static_cast<int>(k) + 1;
    });
  });
  return dxMakeR([&] {
    if (names != R_NilValue) {
      Rf_setAttrib(condition, R_LevelsSymbol, names);
      Rf_setAttrib(condition, R_ClassSymbol, Rf_mkString("factor"));
    }
    return dxNamedPair(visit, condition, "visit", "condition");
  }, what);
}

// The result list(flags, first) of the pairs form: `first` (an R vector of
// the first row of each visit, filled) and the pairs of the visits' masks.
SEXP pairsResult(SEXP first, const Word* visitMasks, std::size_t visits, std::size_t words,
                 std::size_t comorbidities, SEXP names, int threads) {
  Rcpp::Shield<SEXP> pairs(flagPairs(visitMasks, visits, words, comorbidities, names, threads));
  return dxMakeR([&] { return dxNamedPair(pairs, first, "flags", "first"); }, "result of comorbid");
}

// The masks form: a raw matrix of one column per visit, its `words` mask
// words (64 bits each, comorbidity k at bit k % 64 of word k / 64, in the
// machine's byte order), the comorbidities' names in attribute
// "conditions". Returns the matrix unprotected; `out` receives its words.
SEXP masksMatrix(std::size_t visits, std::size_t words, SEXP names, Word*& out) {
  const std::string what = "masks of " + count(visits) + " visits of comorbid";
  Rcpp::Shield<SEXP> masks(allocate(RAWSXP, static_cast<R_xlen_t>(visits * words * sizeof(Word)), what));
  out = reinterpret_cast<Word*>(RAW(masks));
  return dxMakeR([&] {
    SEXP dim = PROTECT(Rf_allocVector(INTSXP, 2));
    INTEGER(dim)[0] = static_cast<int>(words * sizeof(Word));
    INTEGER(dim)[1] = static_cast<int>(visits);
    Rf_setAttrib(masks, R_DimSymbol, dim);
    Rf_setAttrib(masks, Rf_install("conditions"), names);
    UNPROTECT(1);
    return static_cast<SEXP>(masks);
  }, what);
}

// The result of a dense form (makeResult()), or for pairs and masks the
// vector of the visits' first rows alone, which pairsResult() or the masks
// complete; `first` receives where the first rows go.
SEXP startResult(std::size_t visits, std::size_t comorbidities, SEXP names, FlagForm form,
                 std::vector<int*>& columns, int*& first) {
  if (form != FlagForm::pairs && form != FlagForm::masks) {
    SEXP result = makeResult(visits, comorbidities, names, form == FlagForm::columns, columns);
    first = INTEGER(VECTOR_ELT(result, 1));
    return result;
  }
  if (visits > static_cast<std::size_t>(INT_MAX)) dxStop("cannot hold " + count(visits) + " visits in an R result");
  SEXP firsts = allocate(INTSXP, static_cast<R_xlen_t>(visits), "first rows of " + count(visits) + " visits of comorbid");
  first = INTEGER(firsts);
  return firsts;
}

// ---- Inputs ----------------------------------------------------------------------------------

std::string typeName(SEXP x) { return Rf_type2char(TYPEOF(x)); }

// The values of the id column (expanded first when it is ALTREP).
const void* idData(SEXP ids) {
  switch (TYPEOF(ids)) {
    case LGLSXP:
    case INTSXP:
    case REALSXP:
    case STRSXP:
    case RAWSXP: break;
    default: dxStop("`ids` must be an atomic vector of logical, integer, double, character or raw type, not " + typeName(ids));
  }
  dxExpandAltrep(ids);
  return DATAPTR_RO(ids);
}

void readCodeColumns(SEXP codes, std::size_t rows, std::vector<CodeColumn>& columns) {
  if (TYPEOF(codes) != VECSXP) dxStop("`codes` must be a list of code columns, not " + typeName(codes));
  const R_xlen_t n = XLENGTH(codes);
  columns.resize(n);
  for (R_xlen_t c = 0; c < n; ++c) {
    SEXP column = VECTOR_ELT(codes, c);
    const std::string which = "code column " + count(c + 1);
    if (Rf_isFactor(column)) {
      SEXP levels = Rf_getAttrib(column, R_LevelsSymbol);
      if (TYPEOF(levels) != STRSXP && levels != R_NilValue) dxStop("malformed factor");
      dxExpandAltrep(column);
      if (levels != R_NilValue) dxExpandAltrep(levels);
      columns[c].values = INTEGER_RO(column);
      columns[c].levelCount = levels == R_NilValue ? 0 : static_cast<int>(XLENGTH(levels));
      columns[c].levels = levels == R_NilValue ? nullptr : STRING_PTR_RO(levels);
    } else if (TYPEOF(column) == STRSXP) {
      dxExpandAltrep(column);
      columns[c].strings = STRING_PTR_RO(column);
    } else {
      dxStop(which + " must be a character vector or a factor, not of type " + typeName(column));
    }
    if (static_cast<std::size_t>(XLENGTH(column)) != rows)
      dxStop("the code columns must have as many rows as `ids` (" + count(rows) + "); " + which +
             " has " + count(XLENGTH(column)));
  }
}

// The state columns, one per code column: an integer vector of the state of
// each cell, or a single state for all its cells (a column of one role and
// one state needs no vector of rows).
void readStates(SEXP states, std::size_t rows, std::vector<CodeColumn>& columns) {
  if (TYPEOF(states) != VECSXP || static_cast<std::size_t>(XLENGTH(states)) != columns.size())
    dxStop("`states` must be NULL or a list of one state column per code column (" +
           count(columns.size()) + ")");
  for (std::size_t c = 0; c < columns.size(); ++c) {
    SEXP column = VECTOR_ELT(states, static_cast<R_xlen_t>(c));
    const std::size_t length = static_cast<std::size_t>(XLENGTH(column));
    if (TYPEOF(column) != INTSXP || Rf_isFactor(column) || (length != rows && length != 1))
      dxStop("state column " + count(c + 1) + " must be an integer vector of " + count(rows) +
             " states, or one state");
    if (length == 1 && rows != 1) {
      columns[c].state = INTEGER_ELT(column, 0);
      continue;
    }
    dxExpandAltrep(column);
    columns[c].states = INTEGER_RO(column);
  }
}

// ---- Ids that recur --------------------------------------------------------------------------

// Whether ids[i] < ids[i + 1] for all i (or > for all i), so that no id occurs
// twice; false when it cannot tell this cheaply: a double NaN or NA, an NA
// string or one whose address is not its text (their order by bytes need not
// keep equal texts together). Blocks of ids are compared on `threads`
// threads, which read only the ids' values and the strings' bytes.
bool strictlyMonotone(SEXP ids, std::size_t n, int threads, const Row* at = nullptr) {
  if (n < 2) return true;
  // Element i of the ids compared: ids[at[i]], or ids[i] without `at`.
  const auto pick = [at](const auto* x) {
    return [x, at](std::size_t i) { return x[at != nullptr ? at[i] : i]; };
  };
  // usable(i): whether id i can be compared; compare(i): the sign of
  // ids[i + 1] - ids[i].
  const auto monotone = [n, threads](const auto& usable, const auto& compare) {
    if (!usable(0) || !usable(1)) return false;
    const int direction = compare(0);
    if (direction == 0) return false;
    std::atomic<bool> broken(false);
    parallelBlocks(threads, n - 1, [&](std::size_t begin, std::size_t end, int) {
      if (broken.load(std::memory_order_relaxed)) return;
      for (std::size_t i = begin; i < end; ++i)
        if (!usable(i + 1) || compare(i) != direction) {
          broken.store(true, std::memory_order_relaxed);
          return;
        }
    });
    return !broken.load();
  };
  const auto any = [](std::size_t) { return true; };
  const auto sign = [](auto a, auto b) { return a < b ? 1 : b < a ? -1 : 0; };
  switch (TYPEOF(ids)) {
    case LGLSXP:
    case INTSXP: {
      const auto x = pick(TYPEOF(ids) == LGLSXP ? LOGICAL_RO(ids) : INTEGER_RO(ids));
      return monotone(any, [&](std::size_t i) { return sign(x(i), x(i + 1)); });
    }
    case REALSXP: {
      const auto x = pick(REAL_RO(ids));
      if (dxIsInt64(ids))
        return monotone(any, [&](std::size_t i) {
          std::int64_t a, b;
          const double da = x(i), db = x(i + 1);
          std::memcpy(&a, &da, sizeof a);
          std::memcpy(&b, &db, sizeof b);
          return sign(a, b);
        });
      return monotone([&](std::size_t i) { return !std::isnan(x(i)); },
                      [&](std::size_t i) { return sign(x(i), x(i + 1)); });
    }
    case STRSXP: {
      // The strings are read ahead: each is a cache miss of its own.
      const auto x = pick(STRING_PTR_RO(ids));
      const std::size_t kAhead = 16;
      return monotone([&](std::size_t i) {
        if (i + kAhead < n) __builtin_prefetch(x(i + kAhead));
        return x(i) != NA_STRING && !keyedByText(x(i));
      }, [&](std::size_t i) { return sign(std::strcmp(CHAR(x(i)), CHAR(x(i + 1))), 0); });
    }
    case RAWSXP: {
      const auto x = pick(RAW_RO(ids));
      return monotone(any, [&](std::size_t i) { return sign(x(i), x(i + 1)); });
    }
    default: return false;
  }
}

// The number of distinct ids that occur more than once, by a table of their
// keys; strings whose address is not their text, by their UTF-8 text.
std::size_t countRecurring(SEXP ids, std::size_t n) {
  KeyTable table;
  std::vector<std::uint32_t> seen;
  TextTable texts;
  std::vector<std::uint32_t> seenText;
  table.reset(n);
  std::size_t recurring = 0;
  const auto note = [&](std::uint32_t& times) {
    if (++times == 2) ++recurring;
  };
  const bool strings = TYPEOF(ids) == STRSXP;
  const SEXP* stringIds = strings ? STRING_PTR_RO(ids) : nullptr;
  InterruptCheck interrupts;
  withIdKey(ids, idData(ids), [&](const auto& key) {
    for (std::size_t i = 0; i < n; ++i) {
      interrupts.advance();
      bool added = false;
      if (strings && keyedByText(stringIds[i])) {
        const std::uint32_t t = texts.add(utf8Text(stringIds[i]), added);
        if (added) seenText.push_back(0);
        note(seenText[t]);
        continue;
      }
      const Word k = key(i);
      const std::uint32_t at = table.findOrAdd(k, mix(k), static_cast<std::uint32_t>(seen.size()), added);
      if (added) seen.push_back(0);
      note(seen[at]);
    }
  });
  return recurring;
}

// ---- Composite ids ---------------------------------------------------------------
//
// Visits identified by several columns (a subject and an admission): each
// distinct combination of the columns' values numbered from 1 in order of
// first appearance, one integer per row, which the pass then keys as any
// integer id. A part compares as R's match() compares it (the id keys above);
// strings by address, then by their UTF-8 text where a column holds one text
// at two addresses and no "bytes" string (with one, R compares every string
// of the column by its bytes and encoding, as addresses do).

struct IdPart {
  enum Kind { integer, real, int64, string, raw } kind;
  const void* data;

  Word key(std::size_t i) const {
    switch (kind) {
      case integer: return IntKey{static_cast<const int*>(data)}(i);
      case real: return RealKey{static_cast<const double*>(data)}(i);
      case int64: return Int64Key{static_cast<const double*>(data)}(i);
      case string: return StringKey{static_cast<const SEXP*>(data)}(i);
      default: return RawKey{static_cast<const Rbyte*>(data)}(i);
    }
  }

  // The key as a word whose unsigned order is the order of the values (a
  // numeric part's; strings have none cheaply).
  Word ordered(std::size_t i) const {
    const Word sign = Word(1) << 63;
    const Word k = key(i);
    switch (kind) {
      case integer: return k ^ 0x80000000u;
      case real: return (k & sign) != 0 ? ~k : k | sign;
      case int64: return k ^ sign;
      default: return k;
    }
  }
};

// A row's combination: its hash (operator()) and whether two rows hold one
// (same()), as the pass's runs read an id column.
struct CompositeKey {
  const std::vector<IdPart>& parts;
  Word operator()(std::size_t i) const {
    Word hash = 0;
    for (const IdPart& part : parts) hash = mix(hash ^ part.key(i));
    return hash;
  }
  bool same(std::size_t i, std::size_t j) const {
    for (const IdPart& part : parts)
      if (part.key(i) != part.key(j)) return false;
    return true;
  }
};

// The parts of `columns`, a list of equal-length atomic vectors; false when a
// factor holds a value outside its levels.
bool readIdParts(SEXP columns, std::vector<IdPart>& parts, std::size_t& rows) {
  if (TYPEOF(columns) != VECSXP || XLENGTH(columns) == 0)
    dxStop("`columns` must be a list of one or more id columns, not " + typeName(columns));
  rows = static_cast<std::size_t>(Rf_xlength(VECTOR_ELT(columns, 0)));
  if (rows > static_cast<std::size_t>(INT_MAX)) dxStop("comorbid takes at most " + count(INT_MAX) + " rows");
  bool wellFormed = true;
  for (R_xlen_t c = 0; c < XLENGTH(columns); ++c) {
    SEXP column = VECTOR_ELT(columns, c);
    const void* data = idData(column);
    if (static_cast<std::size_t>(XLENGTH(column)) != rows)
      dxStop("id column " + count(c + 1) + " has " + count(XLENGTH(column)) + " rows, not " + count(rows));
    IdPart::Kind kind = IdPart::raw;
    switch (TYPEOF(column)) {
      case LGLSXP:
      case INTSXP: kind = IdPart::integer; break;
      case REALSXP: kind = dxIsInt64(column) ? IdPart::int64 : IdPart::real; break;
      case STRSXP: kind = IdPart::string; break;
      default: break;
    }
    parts.push_back(IdPart{kind, data});
    if (Rf_isFactor(column)) {
      const int levels = Rf_length(Rf_getAttrib(column, R_LevelsSymbol));
      const int* x = static_cast<const int*>(data);
      wellFormed = wellFormed && std::all_of(x, x + rows, [levels](int v) {
        return v == NA_INTEGER || (v >= 1 && v <= levels);
      });
    }
  }
  return wellFormed;
}

// Whether the combination of row b follows that of row a, part by part as
// words are ordered.
bool increases(const std::vector<IdPart>& parts, std::size_t a, std::size_t b) {
  for (const IdPart& part : parts) {
    const Word x = part.ordered(a), y = part.ordered(b);
    if (x != y) return x < y;
  }
  return false;
}

// Rows whose combinations increase from run to run (rows sorted by the
// parts): the number of a row's combination is that of its run, found in two
// passes over the rows, with no table. False, `number` left as it was, where
// they do not increase; parts of strings are never in order.
bool numberIncreasingRuns(const std::vector<IdPart>& parts, const CompositeKey& key, std::size_t rows,
                          int threads, int* number) {
  for (const IdPart& part : parts)
    if (part.kind == IdPart::string) return false;
  const std::size_t blocks = blockCount(rows);
  std::vector<Row> runs(blocks + 1, 0);  // the runs opening in each block, then before it
  std::atomic<bool> broken(false);
  parallelBlocks(threads, rows, [&](std::size_t begin, std::size_t end, int) {
    if (broken.load(std::memory_order_relaxed)) return;
    Row n = 0;
    for (std::size_t r = begin; r < end; ++r) {
      if (r != 0 && key.same(r - 1, r)) continue;
      if (r != 0 && !increases(parts, r - 1, r)) {
        broken.store(true, std::memory_order_relaxed);
        return;
      }
      ++n;
    }
    runs[begin / kBlockRows + 1] = n;
  });
  if (broken.load()) return false;
  for (std::size_t b = 0; b < blocks; ++b) runs[b + 1] += runs[b];
  parallelBlocks(threads, rows, [&](std::size_t begin, std::size_t end, int) {
    Row n = runs[begin / kBlockRows];
    for (std::size_t r = begin; r < end; ++r) {
      n += r == 0 || !key.same(r - 1, r);
      number[r] = static_cast<int>(n);
    }
  });
  return true;
}

// The number (from 1, in order of first appearance) of the combination of
// each unit (of rows in increasing order, below `rows`) into number[u], and
// the first row of each combination into `firsts`. The units go to one table
// of the combinations' hashes that all threads share, as visits do, a place
// told apart from another of its hash by the rows it holds; a combination's
// number is then the rank of its first row among the first rows.
template <class RowOf>
void numberCombinations(const CompositeKey& key, std::size_t rows, std::size_t units, const RowOf& rowOf,
                        int threads, int* number, std::vector<Row>& firsts) {
  // Each unit's place first, then its number.
  std::uint32_t* place = reinterpret_cast<std::uint32_t*>(number);
  VisitTable table;
  fillTable(table, units, 0, 0, threads, [&](std::size_t u) { return key(rowOf(u)); },
            [&](std::size_t u, Word hash, int) {
              const Row row = static_cast<Row>(rowOf(u));
              bool added = false;
              place[u] = static_cast<std::uint32_t>(
                  table.visitOf(hash, hash, row, [&](Row first) { return key.same(first, row); }, added));
              return added;
            });
  PositionRanks ranks;
  ranks.clear(rows, threads);
  parallelBlocks(threads, table.size, [&](std::size_t begin, std::size_t end, int) {
    for (std::size_t at = begin; at < end; ++at)
      if (table.holdsVisit(at)) ranks.mark(table.places[at].first);
  });
  ranks.count(threads);
  firsts.resize(ranks.total);
  parallelBlocks(threads, table.size, [&](std::size_t begin, std::size_t end, int) {
    for (std::size_t at = begin; at < end; ++at)
      if (table.holdsVisit(at)) firsts[ranks.rankOf(table.places[at].first)] = table.places[at].first;
  });
  parallelBlocks(threads, units, [&](std::size_t begin, std::size_t end, int) {
    for (std::size_t u = begin; u < end; ++u)
      number[u] = static_cast<int>(ranks.rankOf(table.places[place[u]].first)) + 1;
  });
}

// Combinations that R finds equal but whose strings lie at different
// addresses (one text in latin1 and in UTF-8) become one: `renumber` gets the
// new number of each combination (from 1, still in order of first
// appearance), and is left empty where there is none such.
void joinTextTwinCombinations(const std::vector<IdPart>& parts, const std::vector<Row>& firsts,
                              std::vector<int>& renumber) {
  const std::size_t n = firsts.size(), width = parts.size();
  std::vector<std::size_t> joined;  // the string parts whose twins join
  for (std::size_t p = 0; p < width; ++p) {
    if (parts[p].kind != IdPart::string) continue;
    const SEXP* x = static_cast<const SEXP*>(parts[p].data);
    bool twins = false, bytes = false;
    for (std::size_t v = 0; v < n && !bytes; ++v) {
      const SEXP s = x[firsts[v]];
      twins = twins || keyedByText(s);
      bytes = s != NA_STRING && (LEVELS(s) & kBytesBit) != 0;
    }
    if (twins && !bytes) joined.push_back(p);
  }
  if (joined.empty()) return;
  // Each combination's words, a joined part's string replaced by the first
  // address of its UTF-8 text.
  std::vector<Word> words(n * width);
  InterruptCheck interrupts;
  for (std::size_t v = 0; v < n; ++v)
    for (std::size_t p = 0; p < width; ++p) words[v * width + p] = parts[p].key(firsts[v]);
  for (std::size_t p : joined) {
    TextTable texts;
    std::vector<Word> addressOfText;
    const SEXP* x = static_cast<const SEXP*>(parts[p].data);
    for (std::size_t v = 0; v < n; ++v) {
      interrupts.advance();
      const SEXP s = x[firsts[v]];
      if (!keyedByText(s)) continue;
      bool added = false;
      const std::uint32_t t = texts.add(utf8Text(s), added);
      if (added) addressOfText.push_back(addressKey(s));
      words[v * width + p] = addressOfText[t];
    }
  }
  const auto hashOf = [&](std::size_t v) {
    Word hash = 0;
    for (std::size_t p = 0; p < width; ++p) hash = mix(hash ^ words[v * width + p]);
    return hash;
  };
  KeyTable table(n);
  std::vector<std::uint32_t> kept;  // a combination standing for each new number
  renumber.resize(n);
  for (std::size_t v = 0; v < n; ++v) {
    interrupts.advance();
    const Word hash = hashOf(v);
    bool added = false;
    const std::uint32_t at = table.findOrAdd(hash, hash, static_cast<std::uint32_t>(kept.size()), [&](std::uint32_t k) {
      return std::equal(words.begin() + v * width, words.begin() + (v + 1) * width, words.begin() + kept[k] * width);
    }, added);
    if (added) kept.push_back(static_cast<std::uint32_t>(v));
    renumber[v] = static_cast<int>(at) + 1;
  }
}

}  // namespace

void passKeyHomes(SEXP ids, std::uint64_t places, double* homes) {
  const void* data = idData(ids);
  const std::size_t rows = static_cast<std::size_t>(XLENGTH(ids));
  withIdKey(ids, data, [&](const auto& key) {
    for (std::size_t i = 0; i < rows; ++i) homes[i] = static_cast<double>(dxHashHome(mix(key(i)), places));
  });
}

// ---- The phases of the routine -------------------------------------------------------------

namespace {

// Phase 1: the code of every cell. A character column's codes go in
// `cellCodes`, left uninitialised: the threads that read the cells write
// every code, so that the pages are first touched in parallel, each near its
// thread. `distinct` receives the distinct code texts.
void codeCells(std::vector<CodeColumn>& columns, std::size_t rows, int threads,
               Buffer<std::int32_t>& cellCodes, DistinctCodes& distinct) {
  std::size_t stringColumns = 0;
  for (const CodeColumn& column : columns) stringColumns += column.strings != nullptr;
  building("codes of " + count(stringColumns * rows) + " cells", [&] {
    cellCodes = uninitialised<std::int32_t>(stringColumns * rows);
    std::size_t at = 0;
    for (CodeColumn& column : columns)
      if (column.strings != nullptr) column.cells = cellCodes.get() + rows * at++;
  });
  AllStrings seen;
  std::vector<std::vector<std::uint32_t>> localToAll;
  std::vector<int> owner;
  // Whether a thread's strings are numbered otherwise among all: one
  // thread's, or the first thread's where it saw every code first, are not,
  // and its cells keep the numbers they have.
  std::vector<char> renumbered(threads, 1);
  building("distinct codes", [&] {
    if (!seeCodeStrings(columns, rows, threads, seen, localToAll, owner)) dxStop("malformed factor");
    orderDistinct(seen, Word(columns.size()) * rows, threads, distinct);
    // A cell's index among its thread's strings becomes its code.
    std::size_t seenCodes = 0;
    for (const std::vector<std::uint32_t>& codes : localToAll) seenCodes += codes.size();
    parallelFor(seenCodes < kBlockRows ? 1 : threads, localToAll.size(), [&](std::size_t t, int) {
      bool same = true;
      for (std::uint32_t i = 0; i < localToAll[t].size(); ++i) {
        std::uint32_t& code = localToAll[t][i];
        code = static_cast<std::uint32_t>(distinct.codeOfSeen[code]);
        same = same && code == i;
      }
      renumbered[t] = !same;
    });
    for (CodeColumn& column : columns) {
      if (column.strings != nullptr) continue;
      column.levelCodes.assign(column.levelCount + 1, kNoCode);
      for (int l = 1; l <= column.levelCount; ++l) {
        const SEXP s = column.levels[l - 1];
        if (s == NA_STRING) continue;
        const std::int64_t i = seen.find(s);
        if (i >= 0) column.levelCodes[l] = distinct.codeOfSeen[i];
      }
    }
  });
  const std::size_t blocks = blockCount(rows);
  parallelRounds(threads, columns.size() * blocks, [](std::size_t) { return kBlockRows; },
                 [&](std::size_t item, int) {
    std::int32_t* cells = columns[item / blocks].cells;
    if (cells == nullptr || !renumbered[owner[item]]) return;
    const std::uint32_t* code = localToAll[owner[item]].data();
    const std::size_t begin = (item % blocks) * kBlockRows, end = std::min(rows, begin + kBlockRows);
    for (std::size_t r = begin; r < end; ++r)
      if (cells[r] != kNoCode) cells[r] = static_cast<std::int32_t>(code[cells[r]]);
  });
}

// Phase 2: classify(distinct, counts) once, into the masks of the distinct
// codes; the comorbidities' names (null when classify names none).
SEXP classifyDistinct(SEXP classify, const DistinctCodes& distinct, const std::vector<CodeColumn>& columns,
                      std::size_t rows, bool withStates, int threads, CodeMasks& masks) {
  Rcpp::Shield<SEXP> flags(classifyCodes(classify, distinct));
  std::size_t comorbidities = 0;
  SEXP named = readMasks(flags, distinct.strings.size(), withStates, masks, comorbidities);
  if (withStates) checkStates(columns, rows, masks.states, threads);
  SEXP dimnames = Rf_getAttrib(named, R_DimNamesSymbol);
  if (TYPEOF(dimnames) == VECSXP && XLENGTH(dimnames) == 2 && TYPEOF(VECTOR_ELT(dimnames, 1)) == STRSXP)
    return VECTOR_ELT(dimnames, 1);
  return R_NilValue;
}

// Phases 3 and 4 by the table of visits: the visits of the ids (`starts`,
// the runs of equal ids, or empty), numbered by first row, and their flags.
// The cells' codes (`cellCodes`) are released once read.
SEXP flagsByTable(SEXP ids, const void* idValues, std::size_t rows, const std::vector<CodeColumn>& columns,
                  const CodeMasks& masks, int threads, std::vector<Row>& starts, int expectedVisits,
                  Buffer<std::int32_t>& cellCodes, SEXP flagNames, FlagForm form) {
  const std::size_t words = masks.words;
  VisitTable table;
  building("visit table of " + count(rows) + " rows", [&] {
    withIdKey(ids, idValues, [&](const auto& key) {
      aggregateVisits(key, rows, columns, masks, threads, starts, std::max(0, expectedVisits), table);
    });
  });
  // The cells are read: their codes make room for the result.
  cellCodes.reset();
  Rcpp::checkUserInterrupt();
  if (TYPEOF(ids) == STRSXP) building("visit texts", [&] { mergeTextTwins(table, threads); });
  // Visits are numbered by first row: a visit's number is the rank of its
  // first row among the first rows.
  PositionRanks firstRows;
  building("visit order of " + count(rows) + " rows", [&] { firstRows.clear(rows, threads); });
  parallelBlocks(threads, table.size, [&](std::size_t begin, std::size_t end, int) {
    for (std::size_t at = begin; at < end; ++at)
      if (table.holdsVisit(at)) firstRows.mark(table.places[at].first);
  });
  firstRows.count(threads);
  const std::size_t visits = firstRows.total;
  std::vector<int*> out;
  int* first = nullptr;
  Rcpp::RObject result(startResult(visits, masks.comorbidities, flagNames, form, out, first));
  Buffer<Word> visitMasks;
  Word* maskOut = nullptr;
  Rcpp::RObject maskMatrix;
  if (form == FlagForm::masks) {
    maskMatrix = masksMatrix(visits, words, flagNames, maskOut);
  } else {
    building("masks of " + count(visits) + " visits", [&] { visitMasks = uninitialised<Word>(visits * words); });
    maskOut = visitMasks.get();
  }
  parallelBlocks(threads, table.size, [&](std::size_t begin, std::size_t end, int) {
    for (std::size_t at = begin; at < end; ++at) {
      if (!table.holdsVisit(at)) continue;
      const Row r = table.places[at].first;
      const std::size_t v = firstRows.rankOf(r);
      first[v] = static_cast<int>(r) + 1;
      table.copyMask(at, maskOut + v * words);
    }
  });
  Rcpp::checkUserInterrupt();
  if (form == FlagForm::masks)
    return dxMakeR([&] { return dxNamedPair(maskMatrix, result, "flags", "first"); }, "result of comorbid");
  if (form == FlagForm::pairs)
    return pairsResult(result, visitMasks.get(), visits, words, masks.comorbidities, flagNames, threads);
  parallelBlocks(threads, visits, [&](std::size_t begin, std::size_t end, int) {
    writeVisitFlags(visitMasks.get() + begin * words, words, begin, end, out);
  });
  return result;
}

// Phases 3 and 4 by runs: a visit per run of equal ids (`starts`, found here
// when empty), each ORing the masks of its rows' codes.
SEXP flagsByRuns(SEXP ids, const void* idValues, std::size_t rows, const std::vector<CodeColumn>& columns,
                 const CodeMasks& masks, int threads, std::vector<Row>& starts, SEXP flagNames,
                 FlagForm form) {
  const std::size_t words = masks.words;
  if (starts.empty())
    building("runs of " + count(rows) + " rows", [&] {
      withIdKey(ids, idValues, [&](const auto& key) { runStarts(key, rows, threads, rows, starts); });
      if (TYPEOF(ids) == STRSXP) joinTextTwinRuns(static_cast<const SEXP*>(idValues), starts, threads);
    });
  const std::size_t visits = starts.size() - 1;
  std::vector<int*> out;
  int* first = nullptr;
  Rcpp::RObject result(startResult(visits, masks.comorbidities, flagNames, form, out, first));
  // The dense forms write each block's flags from its masks; pairs need the
  // masks of all visits first.
  std::vector<std::vector<Word>> scratch(threads);
  Buffer<Word> visitMasks;
  Word* maskOut = nullptr;
  Rcpp::RObject maskMatrix;
  if (form == FlagForm::masks) maskMatrix = masksMatrix(visits, words, flagNames, maskOut);
  building("masks of " + count(visits) + " visits", [&] {
    if (form == FlagForm::pairs) maskOut = (visitMasks = uninitialised<Word>(visits * words)).get();
    parallelRounds(threads, blockCount(visits), [&](std::size_t b) {
      const std::size_t end = std::min(visits, (b + 1) * kBlockRows);
      return std::size_t(starts[end] - starts[b * kBlockRows]);
    }, [&](std::size_t b, int t) {
      const std::size_t begin = b * kBlockRows, end = std::min(visits, begin + kBlockRows);
      Word* blockMasks;
      if (maskOut) {
        blockMasks = maskOut + begin * words;
        std::fill(blockMasks, blockMasks + (end - begin) * words, Word(0));
      } else {
        scratch[t].assign((end - begin) * words, 0);
        blockMasks = scratch[t].data();
      }
      for (std::size_t v = begin; v < end; ++v) {
        first[v] = static_cast<int>(starts[v]) + 1;
        Word* acc = blockMasks + (v - begin) * words;
        for (Row r = starts[v]; r < starts[v + 1]; ++r) masks.orRow(columns, r, acc);
      }
      if (!maskOut) writeVisitFlags(blockMasks, words, begin, end, out);
    });
  });
  if (form == FlagForm::masks)
    return dxMakeR([&] { return dxNamedPair(maskMatrix, result, "flags", "first"); }, "result of comorbid");
  if (visitMasks) return pairsResult(result, visitMasks.get(), visits, words, masks.comorbidities, flagNames, threads);
  return result;
}

}  // namespace

// ---- The routine ----------------------------------------------------------------------------

SEXP comorbidPass(SEXP ids, SEXP codes, SEXP classify, bool aggregate, int threadRequest,
                  int flagForm, SEXP states, int expectedVisits) {
  if (!Rf_isFunction(classify)) dxStop("`classify` must be a function");
  const FlagForm form = readFlagForm(flagForm);
  const void* idValues = idData(ids);
  const std::size_t rows = static_cast<std::size_t>(XLENGTH(ids));
  if (rows > static_cast<std::size_t>(INT_MAX)) dxStop("comorbid takes at most " + count(INT_MAX) + " rows");
  // More threads than a few per processor only cost memory and start-up.
  const int threads = std::min(dxThreadCount(threadRequest), 4 * std::max(1, dxProcessorCount()));

  std::vector<CodeColumn> columns;
  readCodeColumns(codes, rows, columns);
  if (states != R_NilValue) readStates(states, rows, columns);

  // 1, 2: distinct codes, their masks, the code of every cell.
  CodeMasks masks;
  Buffer<std::int32_t> cellCodes;
  Rcpp::RObject flagNames;
  {
    DistinctCodes distinct;
    codeCells(columns, rows, threads, cellCodes, distinct);
    flagNames = classifyDistinct(classify, distinct, columns, rows, states != R_NilValue, threads, masks);
  }
  Rcpp::checkUserInterrupt();

  // 3, 4: visits, their masks and the result. With aggregation, rows grouped
  // by visit in order of their ids (claims sorted by visit) have one visit
  // per run of equal ids, as without.
  std::vector<Row> starts;
  bool grouped = !aggregate;
  if (aggregate) {
    building("runs of " + count(rows) + " rows", [&] {
      withIdKey(ids, idValues, [&](const auto& key) { runStarts(key, rows, threads, rows / 4, starts); });
    });
    grouped = !starts.empty() && strictlyMonotone(ids, starts.size() - 1, threads, starts.data());
  }
  if (!grouped)
    return flagsByTable(ids, idValues, rows, columns, masks, threads, starts, expectedVisits, cellCodes,
                        flagNames, form);
  return flagsByRuns(ids, idValues, rows, columns, masks, threads, starts, flagNames, form);
}

// The number of distinct ids of `ids` (the first id of each run of a pass
// without aggregation) that occur more than once, equal as R's match() finds
// them. Ids in order, as in data sorted by id, are told apart without a table.
SEXP recurringIds(SEXP ids) {
  idData(ids);  // the type is one the pass takes
  const std::size_t n = static_cast<std::size_t>(XLENGTH(ids));
  std::size_t recurring = 0;
  if (!strictlyMonotone(ids, n, 1))
    building("table of " + count(n) + " visit ids", [&] { recurring = countRecurring(ids, n); });
  return Rf_ScalarReal(static_cast<double>(recurring));
}

// The visit key of composite ids: for the id columns `columns` (a list of
// equal-length atomic vectors), an integer per row numbering the distinct
// combinations of their values from 1 in order of first appearance; NULL
// when a factor holds a value outside its levels. Runs of equal
// combinations (rows sorted by visit) are keyed by their first row alone,
// and runs in increasing order (sorted by the parts) need no table.
SEXP compositeIds(SEXP columns, int threadRequest) {
  std::vector<IdPart> parts;
  std::size_t rows = 0;
  if (!readIdParts(columns, parts, rows)) return R_NilValue;
  const int threads = std::min(dxThreadCount(threadRequest), 4 * std::max(1, dxProcessorCount()));
  Rcpp::Shield<SEXP> out(allocate(INTSXP, static_cast<R_xlen_t>(rows), count(rows) + " visit keys of composite ids"));
  int* key = INTEGER(out);
  const CompositeKey combination{parts};
  std::vector<Row> starts, firsts;
  std::vector<int> runNumbers, renumber;
  building("composite ids of " + count(rows) + " rows", [&] {
    if (numberIncreasingRuns(parts, combination, rows, threads, key)) return;
    runStarts(combination, rows, threads, rows / 2, starts);
    const bool byRuns = !starts.empty();
    const std::size_t units = byRuns ? starts.size() - 1 : rows;
    const auto rowOf = [&](std::size_t u) -> std::size_t { return byRuns ? starts[u] : u; };
    if (byRuns) runNumbers.resize(units);
    int* number = byRuns ? runNumbers.data() : key;
    numberCombinations(combination, rows, units, rowOf, threads, number, firsts);
    joinTextTwinCombinations(parts, firsts, renumber);
    if (!byRuns && renumber.empty()) return;
    // Each row takes its run's number, and the number its twins share.
    parallelBlocks(threads, rows, [&](std::size_t begin, std::size_t end, int) {
      std::size_t u = byRuns ? static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), begin) -
                                                        starts.begin()) - 1 : 0;
      for (std::size_t r = begin; r < end; ++r) {
        if (byRuns)
          while (starts[u + 1] <= r) ++u;
        const int n = byRuns ? number[u] : key[r];
        key[r] = renumber.empty() ? n : renumber[n - 1];
      }
    });
  });
  return out;
}
