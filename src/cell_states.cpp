// The states of code cells, read natively so that no rule of a method reads
// an R vector over every row: the distinct texts of a column (the values of
// a column of present-on-admission values), the state of each row by its
// text, the states of a code column whose rows a column of roles splits
// into diagnoses and procedures, the texts of the cells in one state, and
// the states that the cells hold. Rows are read in blocks on several
// threads through plain pointers; R objects are made on the main thread.
// These are routines of the package's own R code (DXCODE_INTERNAL_ROUTINES).
#include "dxcode.h"
#include "hash_table.h"  // dxAddressKey

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

namespace {

const std::size_t kBlockRows = std::size_t(1) << 16;
// Rows per thread between two interrupt checks.
const std::size_t kRoundRowsPerThread = std::size_t(1) << 22;

std::string count(std::size_t n) { return std::to_string(n); }

SEXP allocate(SEXPTYPE type, R_xlen_t length, const std::string& label) {
  return dxMakeR([=] { return Rf_allocVector(type, length); }, label);
}

template <class Fn>
void building(const std::string& what, Fn fn) {
  dxAllocating(what, fn);
}

std::size_t blockCount(std::size_t rows) { return (rows + kBlockRows - 1) / kBlockRows; }

// body(block, begin, end, thread) for the blocks of kBlockRows rows of [0,
// rows), with an interrupt check between rounds of blocks.
template <class Body>
void parallelBlocks(int threads, std::size_t rows, const Body& body) {
  dxParallelRounds(threads, blockCount(rows), kRoundRowsPerThread * static_cast<std::size_t>(threads),
                   [](std::size_t) { return kBlockRows; },
                   [&](std::size_t b, int t) {
                     body(b, b * kBlockRows, std::min(rows, (b + 1) * kBlockRows), t);
                   });
}

int threadsFor(int request) { return std::max(1, dxThreadCount(request)); }

// Numbers of R strings (CHARSXP) by address: R keeps one string per text
// and encoding, so equal texts share it. Open addressing by a multiplicative
// hash, kept at most half full: a row's lookup is one multiplication and,
// mostly, one probe, with no branch on the row before.
struct AddressNumbers {
  std::vector<SEXP> keys;
  std::vector<std::uint32_t> numbers;
  std::size_t used = 0;
  int shift = 60;

  AddressNumbers() { resize(16); }

  void resize(std::size_t places) {
    keys.assign(places, nullptr);
    numbers.assign(places, 0);
    shift = 64;
    for (std::size_t p = places; p > 1; p >>= 1) --shift;
  }

  std::size_t home(SEXP s) const {
    return static_cast<std::size_t>((dxAddressKey(s) * 0x9E3779B97F4A7C15ULL) >> shift);
  }

  // The number of `s`, or -1.
  std::int64_t find(SEXP s) const {
    const std::size_t mask = keys.size() - 1;
    for (std::size_t at = home(s);; at = (at + 1) & mask) {
      if (keys[at] == s) return numbers[at];
      if (keys[at] == nullptr) return -1;
    }
  }

  // The number of `s`; when absent, `number` becomes it and `added` is set.
  std::uint32_t findOrAdd(SEXP s, std::uint32_t number, bool& added) {
    const std::size_t mask = keys.size() - 1;
    for (std::size_t at = home(s);; at = (at + 1) & mask) {
      if (keys[at] == s) {
        added = false;
        return numbers[at];
      }
      if (keys[at] == nullptr) {
        keys[at] = s;
        numbers[at] = number;
        added = true;
        if (2 * ++used > keys.size()) grow();
        return number;
      }
    }
  }

  void grow() {
    std::vector<SEXP> oldKeys;
    std::vector<std::uint32_t> oldNumbers;
    oldKeys.swap(keys);
    oldNumbers.swap(numbers);
    resize(oldKeys.size() * 2);
    const std::size_t mask = keys.size() - 1;
    for (std::size_t i = 0; i < oldKeys.size(); ++i) {
      if (oldKeys[i] == nullptr) continue;
      std::size_t at = home(oldKeys[i]);
      while (keys[at] != nullptr) at = (at + 1) & mask;
      keys[at] = oldKeys[i];
      numbers[at] = oldNumbers[i];
    }
  }
};

// Distinct R strings and the cells that hold each. `firsts` holds where
// each was first seen, so that tables filled apart (one per thread) are
// joined in the order of first appearance.
struct StringCounts {
  AddressNumbers numbers;
  std::vector<SEXP> strings;
  std::vector<double> counts;
  std::vector<std::size_t> firsts;

  void add(SEXP s, std::size_t place, double n = 1) {
    bool added = false;
    const std::uint32_t k = numbers.findOrAdd(s, static_cast<std::uint32_t>(strings.size()), added);
    if (added) {
      strings.push_back(s);
      counts.push_back(0);
      firsts.push_back(place);
    } else if (place < firsts[k]) {
      firsts[k] = place;
    }
    counts[k] += n;
  }

  // The strings of `parts` (one per thread) together, in the order of
  // first appearance.
  static StringCounts joined(const std::vector<StringCounts>& parts) {
    StringCounts all;
    for (const StringCounts& part : parts)
      for (std::size_t i = 0; i < part.strings.size(); ++i) all.add(part.strings[i], part.firsts[i], part.counts[i]);
    return all;
  }

  // list(texts, counts), in the order of first appearance.
  SEXP result() const {
    std::vector<std::size_t> order(strings.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return firsts[a] < firsts[b]; });
    return dxMakeR([&] {
      SEXP texts = PROTECT(Rf_allocVector(STRSXP, static_cast<R_xlen_t>(order.size())));
      SEXP n = PROTECT(Rf_allocVector(REALSXP, static_cast<R_xlen_t>(order.size())));
      for (std::size_t i = 0; i < order.size(); ++i) {
        SET_STRING_ELT(texts, static_cast<R_xlen_t>(i), strings[order[i]]);
        REAL(n)[i] = counts[order[i]];
      }
      SEXP out = dxNamedPair(texts, n, "texts", "counts");
      UNPROTECT(2);
      return out;
    }, "distinct texts");
  }
};

// Counts of the strings of rows in blocks: per block, the number of each
// row's string in a table of the thread (cheap, mostly one probe), tallied
// per number, then added to the thread's StringCounts once per number.
struct BlockTally {
  std::vector<double> tally;
  std::vector<std::size_t> first;

  template <class StringAt>
  void count(StringCounts& into, std::size_t begin, std::size_t end, std::size_t offset,
             const StringAt& stringAt) {
    for (std::size_t r = begin; r < end; ++r) {
      SEXP s = stringAt(r);
      if (s == nullptr) continue;
      std::int64_t k = into.numbers.find(s);
      if (k < 0) {
        into.add(s, offset + r, 0);
        k = static_cast<std::int64_t>(into.strings.size()) - 1;
      }
      if (static_cast<std::size_t>(k) >= tally.size()) tally.resize(static_cast<std::size_t>(k) + 1, 0);
      tally[static_cast<std::size_t>(k)] += 1;
    }
    for (std::size_t k = 0; k < tally.size(); ++k) {
      into.counts[k] += tally[k];
      tally[k] = 0;
    }
  }
};

// A code column read through plain pointers: its strings, or a factor's
// codes and levels. A cell's string is null where it holds no code.
struct TextColumn {
  const SEXP* strings = nullptr;
  const int* codes = nullptr;
  const SEXP* levels = nullptr;
  int levelCount = 0;
  std::size_t rows = 0;

  SEXP at(std::size_t r) const {
    if (strings != nullptr) return strings[r] == NA_STRING ? nullptr : strings[r];
    const int code = codes[r];
    return code == NA_INTEGER || code < 1 || code > levelCount ? nullptr : levels[code - 1];
  }
};

TextColumn readTextColumn(SEXP column, const std::string& what) {
  TextColumn read;
  if (Rf_isFactor(column)) {
    SEXP levels = Rf_getAttrib(column, R_LevelsSymbol);
    if (levels != R_NilValue && TYPEOF(levels) != STRSXP) dxStop(what + " is a malformed factor");
    dxExpandAltrep(column);
    if (levels != R_NilValue) dxExpandAltrep(levels);
    read.codes = INTEGER_RO(column);
    read.levels = levels == R_NilValue ? nullptr : STRING_PTR_RO(levels);
    read.levelCount = levels == R_NilValue ? 0 : static_cast<int>(XLENGTH(levels));
  } else if (TYPEOF(column) == STRSXP) {
    dxExpandAltrep(column);
    read.strings = STRING_PTR_RO(column);
  } else {
    dxStop(what + " must be a character vector or a factor");
  }
  read.rows = static_cast<std::size_t>(XLENGTH(column));
  return read;
}

// The state of each cell of a column: a vector of one per row, or one state.
struct StateColumn {
  const int* states = nullptr;
  int state = NA_INTEGER;
  int at(std::size_t r) const { return states != nullptr ? states[r] : state; }
};

StateColumn readStateColumn(SEXP states, std::size_t rows, const std::string& what) {
  if (TYPEOF(states) != INTSXP || (static_cast<std::size_t>(XLENGTH(states)) != rows && XLENGTH(states) != 1))
    dxStop(what + " must be an integer vector of one state per row, or one state");
  dxExpandAltrep(states);
  StateColumn read;
  if (XLENGTH(states) == 1 && rows != 1)
    read.state = INTEGER_RO(states)[0];
  else
    read.states = INTEGER_RO(states);
  return read;
}

}  // namespace

// The distinct strings of the character vector `values`, NA among them, in
// the order of first appearance, and the rows that hold each:
// list(texts, counts).
SEXP distinctTexts(SEXP values, int threadRequest) {
  if (TYPEOF(values) != STRSXP) dxStop("`values` must be a character vector");
  dxExpandAltrep(values);
  const SEXP* strings = STRING_PTR_RO(values);
  const std::size_t rows = static_cast<std::size_t>(XLENGTH(values));
  const int threads = threadsFor(threadRequest);
  std::vector<StringCounts> parts;
  std::vector<BlockTally> tallies;
  StringCounts all;
  building("distinct texts of " + count(rows) + " rows", [&] {
    parts.resize(static_cast<std::size_t>(threads));
    tallies.resize(static_cast<std::size_t>(threads));
    parallelBlocks(threads, rows, [&](std::size_t, std::size_t begin, std::size_t end, int t) {
      tallies[static_cast<std::size_t>(t)].count(parts[static_cast<std::size_t>(t)], begin, end, 0,
                                                 [&](std::size_t r) { return strings[r]; });
    });
    all = StringCounts::joined(parts);
  });
  return all.result();
}

// The state of each row of the character vector `values`: `states[k]` for a
// row that holds `texts[k]` (distinctTexts() of `values`, or texts that hold
// every value of `values`).
SEXP textStates(SEXP values, SEXP texts, SEXP states, int threadRequest) {
  if (TYPEOF(values) != STRSXP || TYPEOF(texts) != STRSXP) dxStop("`values` and `texts` must be character vectors");
  if (TYPEOF(states) != INTSXP || XLENGTH(states) != XLENGTH(texts))
    dxStop("`states` must be an integer vector of one state per text");
  dxExpandAltrep(values);
  dxExpandAltrep(texts);
  const SEXP* strings = STRING_PTR_RO(values);
  const SEXP* known = STRING_PTR_RO(texts);
  const int* stateOf = INTEGER_RO(states);
  const std::size_t rows = static_cast<std::size_t>(XLENGTH(values));
  const int threads = threadsFor(threadRequest);
  Rcpp::Shield<SEXP> out(allocate(INTSXP, static_cast<R_xlen_t>(rows), "states of " + count(rows) + " rows"));
  int* state = INTEGER(out);
  AddressNumbers numbers;
  std::vector<char> unknown(blockCount(rows), 0);
  building("table of " + count(XLENGTH(texts)) + " texts", [&] {
    for (R_xlen_t k = 0; k < XLENGTH(texts); ++k) {
      bool added = false;
      numbers.findOrAdd(known[k], static_cast<std::uint32_t>(k), added);
    }
  });
  parallelBlocks(threads, rows, [&](std::size_t b, std::size_t begin, std::size_t end, int) {
    for (std::size_t r = begin; r < end; ++r) {
      const std::int64_t k = numbers.find(strings[r]);
      if (k < 0) {
        unknown[b] = 1;
        return;
      }
      state[r] = stateOf[k];
    }
  });
  if (std::find(unknown.begin(), unknown.end(), 1) != unknown.end())
    dxStop("`texts` must hold every value of `values`");
  return out;
}

// The states of the cells of the code column `codes` whose rows the column
// `roles` splits into diagnoses (1 or TRUE) and procedures (0 or FALSE): a
// diagnosis takes its state of `diagnosisStates` (one per row, or one for
// all), a procedure the state `procedureState`. Any other value of `roles`
// (NA among them) beside a code is counted; beside no code, the row keeps
// its diagnosis state (it is read in neither role). list(states, bad = the
// rows of other values beside a code, first = the first such row, from 1; 0
// when none).
SEXP roleStates(SEXP roles, SEXP codes, SEXP diagnosisStates, int procedureState, int threadRequest) {
  const SEXPTYPE type = TYPEOF(roles);
  if (type != LGLSXP && type != INTSXP && type != REALSXP)
    dxStop("`roles` must be a logical or numeric vector");
  const TextColumn column = readTextColumn(codes, "`codes`");
  const std::size_t rows = column.rows;
  if (static_cast<std::size_t>(XLENGTH(roles)) != rows) dxStop("`roles` and `codes` must have the same length");
  const StateColumn diagnosis = readStateColumn(diagnosisStates, rows, "`diagnosisStates`");
  dxExpandAltrep(roles);
  const int* whole = type == REALSXP ? nullptr : (type == LGLSXP ? LOGICAL_RO(roles) : INTEGER_RO(roles));
  const double* real = type == REALSXP ? REAL_RO(roles) : nullptr;
  const int threads = threadsFor(threadRequest);
  Rcpp::Shield<SEXP> out(allocate(INTSXP, static_cast<R_xlen_t>(rows), "states of " + count(rows) + " rows"));
  int* state = INTEGER(out);
  std::vector<double> bad(blockCount(rows), 0);
  std::vector<std::size_t> first(blockCount(rows), 0);
  parallelBlocks(threads, rows, [&](std::size_t b, std::size_t begin, std::size_t end, int) {
    for (std::size_t r = begin; r < end; ++r) {
      // 1: a diagnosis, 0: a procedure, -1: another value.
      int role;
      if (real != nullptr) role = real[r] == 1 ? 1 : real[r] == 0 ? 0 : -1;
      else role = whole[r] == 1 ? 1 : whole[r] == 0 ? 0 : -1;
      if (role < 0 && column.at(r) != nullptr) {
        if (bad[b] == 0) first[b] = r + 1;
        bad[b] += 1;
      }
      state[r] = role == 0 ? procedureState : diagnosis.at(r);
    }
  });
  double badRows = 0;
  std::size_t firstBad = 0;
  for (std::size_t b = 0; b < bad.size(); ++b) {
    if (bad[b] > 0 && firstBad == 0) firstBad = first[b];
    badRows += bad[b];
  }
  return dxMakeR([&] {
    SEXP result = PROTECT(Rf_allocVector(VECSXP, 3));
    SET_VECTOR_ELT(result, 0, out);
    SET_VECTOR_ELT(result, 1, Rf_ScalarReal(badRows));
    SET_VECTOR_ELT(result, 2, Rf_ScalarReal(static_cast<double>(firstBad)));
    SEXP names = PROTECT(Rf_allocVector(STRSXP, 3));
    SET_STRING_ELT(names, 0, Rf_mkChar("states"));
    SET_STRING_ELT(names, 1, Rf_mkChar("bad"));
    SET_STRING_ELT(names, 2, Rf_mkChar("first"));
    Rf_setAttrib(result, R_NamesSymbol, names);
    UNPROTECT(2);
    return result;
  }, "states of " + count(rows) + " rows");
}

// The distinct texts of the cells in the state `state` of the code columns
// `codes` (a list of character or factor columns), their states `states`
// (a list of one integer vector per row, or one state, per column), and the
// cells that hold each: list(texts, counts). Cells without a code are left
// out.
SEXP stateTexts(SEXP codes, SEXP states, int state, int threadRequest) {
  if (TYPEOF(codes) != VECSXP || TYPEOF(states) != VECSXP || XLENGTH(codes) != XLENGTH(states))
    dxStop("`codes` and `states` must be lists of one column per code column");
  const int threads = threadsFor(threadRequest);
  std::vector<StringCounts> parts(static_cast<std::size_t>(threads));
  std::vector<BlockTally> tallies(static_cast<std::size_t>(threads));
  std::size_t offset = 0;
  for (R_xlen_t c = 0; c < XLENGTH(codes); ++c) {
    const std::string which = "code column " + count(static_cast<std::size_t>(c) + 1);
    const TextColumn column = readTextColumn(VECTOR_ELT(codes, c), which);
    const StateColumn of = readStateColumn(VECTOR_ELT(states, c), column.rows, "the states of " + which);
    if (of.states == nullptr && of.state != state) continue;
    building("distinct texts of " + count(column.rows) + " rows", [&] {
      parallelBlocks(threads, column.rows, [&](std::size_t, std::size_t begin, std::size_t end, int t) {
        tallies[static_cast<std::size_t>(t)].count(parts[static_cast<std::size_t>(t)], begin, end, offset,
                                                   [&](std::size_t r) { return of.at(r) == state ? column.at(r) : nullptr; });
      });
    });
    offset += column.rows;
  }
  StringCounts all;
  building("distinct texts", [&] { all = StringCounts::joined(parts); });
  return all.result();
}

// The states that the cells of `states` (a list of one integer vector per
// row, or one state, per column) are in: list(used = the states other than
// NA, in increasing order, na = whether some cell's state is NA).
SEXP usedStates(SEXP states, int threadRequest) {
  if (TYPEOF(states) != VECSXP) dxStop("`states` must be a list of state columns");
  const int threads = threadsFor(threadRequest);
  // States from 0 to kSmall - 1 are marked; others, and NA, are collected.
  const int kSmall = 64;
  std::vector<std::vector<char>> small(static_cast<std::size_t>(threads), std::vector<char>(kSmall, 0));
  std::vector<std::vector<int>> other(static_cast<std::size_t>(threads));
  for (R_xlen_t c = 0; c < XLENGTH(states); ++c) {
    SEXP column = VECTOR_ELT(states, c);
    if (TYPEOF(column) != INTSXP) dxStop("`states` must hold integer vectors");
    dxExpandAltrep(column);
    const int* values = INTEGER_RO(column);
    building("states", [&] {
      parallelBlocks(threads, static_cast<std::size_t>(XLENGTH(column)),
                     [&](std::size_t, std::size_t begin, std::size_t end, int t) {
        std::vector<char>& marks = small[static_cast<std::size_t>(t)];
        std::vector<int>& rest = other[static_cast<std::size_t>(t)];
        for (std::size_t r = begin; r < end; ++r) {
          const int v = values[r];
          if (v >= 0 && v < kSmall) marks[static_cast<std::size_t>(v)] = 1;
          else if (rest.empty() || rest.back() != v) rest.push_back(v);
        }
        std::sort(rest.begin(), rest.end());
        rest.erase(std::unique(rest.begin(), rest.end()), rest.end());
      });
    });
  }
  std::vector<int> used;
  bool na = false;
  building("states", [&] {
    for (int v = 0; v < kSmall; ++v)
      for (const std::vector<char>& marks : small)
        if (marks[static_cast<std::size_t>(v)]) {
          used.push_back(v);
          break;
        }
    for (const std::vector<int>& rest : other)
      for (int v : rest) {
        if (v == NA_INTEGER) na = true;
        else used.push_back(v);
      }
    std::sort(used.begin(), used.end());
    used.erase(std::unique(used.begin(), used.end()), used.end());
  });
  return dxMakeR([&] {
    SEXP u = PROTECT(Rf_allocVector(INTSXP, static_cast<R_xlen_t>(used.size())));
    std::copy(used.begin(), used.end(), INTEGER(u));
    SEXP hasNa = PROTECT(Rf_ScalarLogical(na));
    SEXP out = dxNamedPair(u, hasNa, "used", "na");
    UNPROTECT(2);
    return out;
  }, "states");
}
