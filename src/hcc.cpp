// The per-beneficiary step of the CMS-HCC risk scores: from the condition
// categories (CCs) that the pass found, as (visit, condition) pairs, to each
// model's HCCs and raw score.
//
// Everything the models say comes in as data, prepared once per model and
// payment year in R (hcc_native_tables() in R/hcc.R): which pass condition
// is which CC or age/sex edit group, the CCs each edit group gives, the
// requirements, the hierarchy pairs, the groups and interactions, and the
// coefficients by segment. The demographic side comes per cell (a distinct
// combination of the demographic columns): its segment, whether disabled,
// each model's demographic score and whether each edit group's edit holds.
//
// A beneficiary's CCs of one model are a bit set (one bit per CC, in
// ascending order of the CCs, then one per edit group), so that a hierarchy
// or a group is a mask. Workers read the raw data of the input vectors and
// write into result vectors made beforehand; they never call R.
#include "dxcode.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

typedef std::uint64_t Word;

// Beneficiaries per work item of the scoring.
const std::size_t kBlock = 8192;
// The count variables D1 to D10P: a beneficiary with more payment HCCs
// takes the last.
const int kCounts = 10;

std::string count(std::size_t n) { return std::to_string(n); }

[[noreturn]] void internalError(const std::string& what) {
  dxStop("internal error of hcc_score(): " + what);
}

SEXP element(SEXP list, const char* name) {
  SEXP names = Rf_getAttrib(list, R_NamesSymbol);
  if (TYPEOF(list) == VECSXP && TYPEOF(names) == STRSXP)
    for (R_xlen_t i = 0; i < XLENGTH(list); ++i)
      if (std::strcmp(CHAR(STRING_ELT(names, i)), name) == 0) return VECTOR_ELT(list, i);
  internalError(std::string("no `") + name + "`");
}

const int* integers(SEXP list, const char* name, std::size_t length) {
  SEXP x = element(list, name);
  if ((TYPEOF(x) != INTSXP && TYPEOF(x) != LGLSXP) || static_cast<std::size_t>(XLENGTH(x)) != length)
    internalError(std::string("`") + name + "` must be " + count(length) + " integers");
  return TYPEOF(x) == INTSXP ? INTEGER_RO(x) : LOGICAL_RO(x);
}

std::size_t lengthOf(SEXP list, const char* name) {
  return static_cast<std::size_t>(Rf_xlength(element(list, name)));
}

const double* doubles(SEXP list, const char* name, std::size_t length) {
  SEXP x = element(list, name);
  if (TYPEOF(x) != REALSXP || static_cast<std::size_t>(XLENGTH(x)) != length)
    internalError(std::string("`") + name + "` must be " + count(length) + " doubles");
  return REAL_RO(x);
}

int scalar(SEXP list, const char* name) {
  const int value = *integers(list, name, 1);
  if (value < 0) internalError(std::string("`") + name + "` must be a count");
  return value;
}

// Each index of `name` (0-based) in [lowest, below).
const int* indices(SEXP list, const char* name, std::size_t length, int lowest, int below) {
  const int* x = integers(list, name, length);
  for (std::size_t i = 0; i < length; ++i)
    if (x[i] < lowest || x[i] >= below)
      internalError(std::string("`") + name + "` holds " + std::to_string(x[i]) + ", outside [" +
                    std::to_string(lowest) + ", " + std::to_string(below) + ")");
  return x;
}

struct Bits {
  Word* words;
  bool test(int bit) const { return (words[bit >> 6] >> (bit & 63)) & 1u; }
  void set(int bit) { words[bit >> 6] |= Word(1) << (bit & 63); }
  void clear(int bit) { words[bit >> 6] &= ~(Word(1) << (bit & 63)); }
};

// The first bit set at or after `from` among the first `bits`; -1 if none.
int nextSet(const Word* words, int from, int bits) {
  if (from >= bits) return -1;
  int w = from >> 6;
  Word word = words[w] & (~Word(0) << (from & 63));
  const int count = (bits + 63) >> 6;
  while (word == 0) {
    if (++w == count) return -1;
    word = words[w];
  }
  const int bit = (w << 6) + __builtin_ctzll(word);
  return bit < bits ? bit : -1;
}

bool intersects(const Word* a, const Word* b, int words) {
  for (int w = 0; w < words; ++w)
    if (a[w] & b[w]) return true;
  return false;
}

// A relation (from[i], to[i]) of `froms` sources to bits, as one mask of
// `words` words per source.
std::vector<Word> masksOf(SEXP list, const char* fromName, const char* toName, int froms, int bits,
                          int words) {
  const std::size_t length = lengthOf(list, fromName);
  const int* from = indices(list, fromName, length, 0, froms);
  const int* to = indices(list, toName, length, 0, bits);
  std::vector<Word> masks(static_cast<std::size_t>(froms) * words, 0);
  for (std::size_t i = 0; i < length; ++i)
    Bits{&masks[static_cast<std::size_t>(from[i]) * words]}.set(to[i]);
  return masks;
}

// One model's tables, the per-cell terms and the results it writes.
struct Model {
  int ccs = 0, edits = 0, words = 0, offset = 0, segments = 0, interactions = 0;
  const int* conditionBit = nullptr;  // per pass condition: its bit, or -1
  const int* editOverride = nullptr;  // per edit group: the CC it gives, or -1
  std::vector<Word> editUsual;        // per edit group: the CCs it gives otherwise
  const int* requiredCc = nullptr;    // per requirement: the CC kept only beside...
  std::vector<Word> requiredAny;      // ...one of these
  std::size_t requirements = 0;
  std::vector<Word> children;         // per CC: the CCs it clears
  std::vector<char> parent;           // per CC: whether it clears any
  std::vector<Word> groups;           // per group: its CCs
  const int* interactionFirst = nullptr;   // a group, or -1: disabled
  const int* interactionSecond = nullptr;
  const double* hccCoef = nullptr;          // segments x CCs
  const double* interactionCoef = nullptr;  // segments x interactions
  const double* countCoef = nullptr;        // segments x kCounts
  const double* demographic = nullptr;      // per cell
  const int* holds = nullptr;               // cells x edit groups
  double* raw = nullptr;
  std::vector<int*> flags;                  // per CC, with `hccs`
};

Model readModel(SEXP tables, int conditions, int cells, int segments, int offset) {
  Model m;
  m.ccs = scalar(tables, "ccs");
  m.edits = scalar(tables, "edits");
  const int bits = m.ccs + m.edits;
  m.words = std::max(1, (bits + 63) / 64);
  m.offset = offset;
  m.segments = segments;
  m.conditionBit = indices(tables, "condition_bit", static_cast<std::size_t>(conditions), -1, bits);
  m.editOverride = indices(tables, "edit_override", static_cast<std::size_t>(m.edits), -1, m.ccs);
  m.editUsual = masksOf(tables, "usual_edit", "usual_cc", m.edits, m.ccs, m.words);
  m.requirements = lengthOf(tables, "required_cc");
  m.requiredCc = indices(tables, "required_cc", m.requirements, 0, m.ccs);
  m.requiredAny = masksOf(tables, "needed_requirement", "needed_cc", static_cast<int>(m.requirements),
                          m.ccs, m.words);
  m.children = masksOf(tables, "hierarchy_parent", "hierarchy_child", m.ccs, m.ccs, m.words);
  m.parent.assign(static_cast<std::size_t>(m.ccs), 0);
  for (int cc = 0; cc < m.ccs; ++cc)
    m.parent[cc] = intersects(&m.children[static_cast<std::size_t>(cc) * m.words],
                              &m.children[static_cast<std::size_t>(cc) * m.words], m.words);
  const int groups = scalar(tables, "groups");
  m.groups = masksOf(tables, "group", "group_cc", groups, m.ccs, m.words);
  m.interactions = static_cast<int>(lengthOf(tables, "interaction_first"));
  m.interactionFirst = indices(tables, "interaction_first", static_cast<std::size_t>(m.interactions), -1, groups);
  m.interactionSecond = indices(tables, "interaction_second", static_cast<std::size_t>(m.interactions), -1, groups);
  const std::size_t s = static_cast<std::size_t>(segments);
  m.hccCoef = doubles(tables, "hcc_coef", s * m.ccs);
  m.interactionCoef = doubles(tables, "interaction_coef", s * m.interactions);
  m.countCoef = doubles(tables, "count_coef", s * kCounts);
  m.demographic = doubles(tables, "demographic", static_cast<std::size_t>(cells));
  m.holds = integers(tables, "holds", static_cast<std::size_t>(cells) * m.edits);
  return m;
}

// Whether group `g` (-1: the beneficiary is disabled) holds.
bool groupHolds(const Model& m, int g, const Word* bits, bool disabled) {
  return g < 0 ? disabled : intersects(bits, &m.groups[static_cast<std::size_t>(g) * m.words], m.words);
}

// The beneficiary of bit set `bits` (its CCs and edit groups as the pass
// gave them) in cell `cell`: the edits, the requirements and the hierarchy
// leave its HCCs in `bits`; returns its raw score.
double score(const Model& m, Word* words, int cell, int cells, int segment, bool disabled) {
  Bits bits{words};
  for (int g = 0; g < m.edits; ++g) {
    if (!bits.test(m.ccs + g)) continue;
    bits.clear(m.ccs + g);
    if (!m.holds[cell + static_cast<std::size_t>(cells) * g]) {
      for (int w = 0; w < m.words; ++w) words[w] |= m.editUsual[static_cast<std::size_t>(g) * m.words + w];
    } else if (m.editOverride[g] >= 0) {
      bits.set(m.editOverride[g]);
    }
  }
  for (std::size_t r = 0; r < m.requirements; ++r)
    if (bits.test(m.requiredCc[r]) && !intersects(words, &m.requiredAny[r * m.words], m.words))
      bits.clear(m.requiredCc[r]);
  // Parents in ascending order, each clearing its children if still present
  // at its turn.
  for (int cc = nextSet(words, 0, m.ccs); cc >= 0; cc = nextSet(words, cc + 1, m.ccs))
    if (m.parent[cc])
      for (int w = 0; w < m.words; ++w) words[w] &= ~m.children[static_cast<std::size_t>(cc) * m.words + w];
  // The factors in the order of the reference: HCCs, interactions, count.
  double total = 0;
  int held = 0;
  for (int cc = nextSet(words, 0, m.ccs); cc >= 0; cc = nextSet(words, cc + 1, m.ccs)) {
    total += m.hccCoef[segment + static_cast<std::size_t>(m.segments) * cc];
    ++held;
  }
  for (int k = 0; k < m.interactions; ++k)
    if (groupHolds(m, m.interactionSecond[k], words, disabled) &&
        groupHolds(m, m.interactionFirst[k], words, disabled))
      total += m.interactionCoef[segment + static_cast<std::size_t>(m.segments) * k];
  if (held > 0) total += m.countCoef[segment + static_cast<std::size_t>(m.segments) * (std::min(held, kCounts) - 1)];
  return std::nearbyint((m.demographic[cell] + total) * 1000) / 1000;
}

// The result, list(raw, hccs) per model: the raw scores and with `hccs` one
// logical column per CC, of `n` beneficiaries each, unprotected; their data
// pointers go to the models.
SEXP makeResult(std::vector<Model>& models, std::size_t n, bool hccs) {
  return dxMakeR([&] {
    const R_xlen_t length = static_cast<R_xlen_t>(n);
    SEXP out = PROTECT(Rf_allocVector(VECSXP, static_cast<R_xlen_t>(models.size())));
    for (std::size_t k = 0; k < models.size(); ++k) {
      Model& m = models[k];
      SEXP raw = PROTECT(Rf_allocVector(REALSXP, length));
      m.raw = REAL(raw);
      SEXP columns = R_NilValue;
      if (hccs) {
        columns = PROTECT(Rf_allocVector(VECSXP, m.ccs));
        m.flags.resize(static_cast<std::size_t>(m.ccs));
        for (int cc = 0; cc < m.ccs; ++cc) {
          SEXP column = Rf_allocVector(LGLSXP, length);
          SET_VECTOR_ELT(columns, cc, column);
          m.flags[cc] = LOGICAL(column);
        }
      } else {
        PROTECT(columns);
      }
      SET_VECTOR_ELT(out, static_cast<R_xlen_t>(k), dxNamedPair(raw, columns, "raw", "hccs"));
      UNPROTECT(2);
    }
    UNPROTECT(1);
    return out;
  }, "scores of hcc_score");
}

}  // namespace

// The raw scores (and with `hccs` the HCC columns) of each model of
// `models` for the beneficiaries of `people`: list(cell = the cell of each
// beneficiary, segment = the segment of each cell (1-based), disabled =
// whether each cell is disabled). The pass's pairs (`visit`, `condition`,
// 1-based) name visits; `at` (NULL: the visits are the beneficiaries) the
// beneficiary of each visit. Returns a list per model: list(raw, hccs).
SEXP hccScores(SEXP visit, SEXP condition, SEXP at, SEXP people, SEXP models, bool hccs, int threadRequest) {
  if (TYPEOF(visit) != INTSXP || TYPEOF(condition) != INTSXP || XLENGTH(visit) != XLENGTH(condition))
    internalError("`visit` and `condition` must be integer vectors of one length");
  if (TYPEOF(models) != VECSXP) internalError("`models` must be a list");
  const std::size_t pairs = static_cast<std::size_t>(XLENGTH(visit));
  const std::size_t n = lengthOf(people, "cell");
  const int cells = static_cast<int>(lengthOf(people, "segment"));
  const int* cell = indices(people, "cell", n, 1, cells + 1);
  const int* segment = integers(people, "segment", static_cast<std::size_t>(cells));
  const int* disabled = integers(people, "disabled", static_cast<std::size_t>(cells));
  const bool byVisit = at != R_NilValue;
  const std::size_t visits = byVisit ? static_cast<std::size_t>(Rf_xlength(at)) : n;
  if (byVisit && TYPEOF(at) != INTSXP) internalError("`at` must be NULL or an integer vector");
  const int* beneficiaryOf = byVisit ? INTEGER_RO(at) : nullptr;
  SEXP levels = Rf_getAttrib(condition, R_LevelsSymbol);
  if (TYPEOF(levels) != STRSXP) internalError("`condition` must be a factor");
  const int conditions = static_cast<int>(XLENGTH(levels));

  std::vector<Model> table;
  int words = 0, segments = -1;
  for (R_xlen_t k = 0; k < XLENGTH(models); ++k) {
    SEXP tables = VECTOR_ELT(models, k);
    SEXP coef = element(tables, "hcc_coef");
    if (!Rf_isMatrix(coef)) internalError("`hcc_coef` must be a matrix");
    if (segments < 0) segments = Rf_nrows(coef);
    table.push_back(readModel(tables, conditions, cells, segments, words));
    words += table.back().words;
  }
  for (int c = 0; c < cells; ++c)
    if (segment[c] < 1 || segment[c] > segments) internalError("a segment is outside the coefficients");

  const int threads = dxThreadCount(threadRequest);
  Rcpp::Shield<SEXP> out(makeResult(table, n, hccs));

  std::vector<Word> state;
  dxAllocating("CCs of " + count(n) + " beneficiaries", [&] {
    state.assign(n * static_cast<std::size_t>(words), 0);
  });
  const int* visitOf = INTEGER_RO(visit);
  const int* conditionOf = INTEGER_RO(condition);
  // Each thread sets the bits of its own range of beneficiaries.
  const std::size_t ranges = static_cast<std::size_t>(std::max(1, threads));
  dxParallelFor(threads, ranges, [&](std::size_t range, int) {
    const std::size_t lo = n * range / ranges, hi = n * (range + 1) / ranges;
    for (std::size_t i = 0; i < pairs; ++i) {
      const int v = visitOf[i], c = conditionOf[i];
      if (v < 1 || static_cast<std::size_t>(v) > visits || c < 1 || c > conditions)
        internalError("a pair is outside the visits or the conditions");
      const int b = byVisit ? beneficiaryOf[v - 1] : v;
      if (b < 1 || static_cast<std::size_t>(b) > n) internalError("a visit has no beneficiary");
      const std::size_t row = static_cast<std::size_t>(b - 1);
      if (row < lo || row >= hi) continue;
      for (const Model& m : table) {
        const int bit = m.conditionBit[c - 1];
        if (bit >= 0) Bits{&state[row * words + m.offset]}.set(bit);
      }
    }
  });
  Rcpp::checkUserInterrupt();
  dxParallelFor(threads, (n + kBlock - 1) / kBlock, [&](std::size_t block, int) {
    const std::size_t begin = block * kBlock, end = std::min(n, begin + kBlock);
    for (const Model& m : table) {
      for (std::size_t b = begin; b < end; ++b) {
        const int c = cell[b] - 1;
        m.raw[b] = score(m, &state[b * words + m.offset], c, cells, segment[c] - 1, disabled[c] == TRUE);
      }
      for (int cc = 0; cc < static_cast<int>(m.flags.size()); ++cc)
        for (std::size_t b = begin; b < end; ++b)
          m.flags[cc][b] = Bits{&state[b * words + m.offset]}.test(cc) ? TRUE : FALSE;
    }
  });
  return out;
}
