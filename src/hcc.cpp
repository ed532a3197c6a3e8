// The per-beneficiary step of the CMS-HCC risk scores: from the condition
// categories (CCs) that the pass found, as the bit masks of its visits, to each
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
// The bit of a beneficiary's word of groups that stands for being disabled.
const int kDisabledBit = 63;
// The words of a model's CCs: at most 256 CCs.
const int kMaxCcWords = 4;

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

// One model's tables, the per-cell terms and the results it writes. A
// beneficiary's row of the model is `ccWords` words of CCs, then a word of
// edit groups.
struct Model {
  int ccs = 0, edits = 0, ccWords = 0, offset = 0, segments = 0, interactions = 0;
  std::vector<int> conditionBit;      // per pass condition: its bit in the row, or -1
  const int* editOverride = nullptr;  // per edit group: the CC it gives, or -1
  std::vector<Word> editUsual;        // per edit group: the CCs it gives otherwise
  const int* requiredCc = nullptr;    // per requirement: the CC kept only beside...
  std::vector<Word> requiredAny;      // ...one of these
  std::size_t requirements = 0;
  std::vector<Word> children;         // per CC: the CCs it clears
  Word parents[kMaxCcWords] = {};     // the CCs that clear any
  std::vector<Word> ccGroups;         // per CC: the groups it is in, a bit each
  // The interactions that some absent group denies, by each byte of the
  // word of groups: entry 256 * j + v for byte j of value v.
  std::vector<Word> denied;
  Word allInteractions = 0;
  bool interactionsNeedHccs = true;   // whether every interaction has a group of HCCs
  const double* hccCoef = nullptr;          // segments x CCs
  const double* interactionCoef = nullptr;  // segments x interactions
  const double* countCoef = nullptr;        // segments x kCounts
  const double* demographic = nullptr;      // per cell
  const int* holds = nullptr;               // cells x edit groups
  double* raw = nullptr;
  std::vector<int*> flags;                  // per CC, with `hccs`

  int rowWords() const { return ccWords + 1; }
};

Model readModel(SEXP tables, int conditions, int cells, int segments, int offset) {
  Model m;
  m.ccs = scalar(tables, "ccs");
  m.edits = scalar(tables, "edits");
  if (m.ccs > kMaxCcWords * 64) internalError("more than " + count(kMaxCcWords * 64) + " CCs");
  if (m.edits > 64) internalError("more than 64 edit groups");
  m.ccWords = std::max(1, (m.ccs + 63) / 64);
  const int words = m.ccWords;
  m.offset = offset;
  m.segments = segments;
  const int* bit = indices(tables, "condition_bit", static_cast<std::size_t>(conditions), -1, m.ccs + m.edits);
  for (int c = 0; c < conditions; ++c)
    m.conditionBit.push_back(bit[c] < m.ccs ? bit[c] : 64 * words + bit[c] - m.ccs);
  m.editOverride = indices(tables, "edit_override", static_cast<std::size_t>(m.edits), -1, m.ccs);
  m.editUsual = masksOf(tables, "usual_edit", "usual_cc", m.edits, m.ccs, words);
  m.requirements = lengthOf(tables, "required_cc");
  m.requiredCc = indices(tables, "required_cc", m.requirements, 0, m.ccs);
  m.requiredAny = masksOf(tables, "needed_requirement", "needed_cc", static_cast<int>(m.requirements),
                          m.ccs, words);
  m.children = masksOf(tables, "hierarchy_parent", "hierarchy_child", m.ccs, m.ccs, words);
  for (int cc = 0; cc < m.ccs; ++cc)
    for (int w = 0; w < words; ++w)
      if (m.children[static_cast<std::size_t>(cc) * words + w] != 0) m.parents[cc >> 6] |= Word(1) << (cc & 63);
  // A beneficiary's groups are one word: a bit per group, the last bit for
  // being disabled.
  const int groups = scalar(tables, "groups");
  if (lengthOf(tables, "interaction_first") > 64) internalError("more than 64 interactions");
  if (groups > kDisabledBit) internalError("more than " + count(kDisabledBit) + " groups");
  m.ccGroups = masksOf(tables, "group_cc", "group", m.ccs, groups, 1);
  m.interactions = static_cast<int>(lengthOf(tables, "interaction_first"));
  const std::size_t interactions = static_cast<std::size_t>(m.interactions);
  const int* first = indices(tables, "interaction_first", interactions, -1, groups);
  const int* second = indices(tables, "interaction_second", interactions, -1, groups);
  const auto bitOf = [](int part) { return Word(1) << (part < 0 ? kDisabledBit : part); };
  std::vector<Word> needing(64, 0);  // per bit of the groups: the interactions that need it
  for (std::size_t k = 0; k < interactions; ++k) {
    needing[__builtin_ctzll(bitOf(first[k]))] |= Word(1) << k;
    needing[__builtin_ctzll(bitOf(second[k]))] |= Word(1) << k;
    m.allInteractions |= Word(1) << k;
    if (first[k] < 0 && second[k] < 0) m.interactionsNeedHccs = false;
  }
  m.denied.assign(8 * 256, 0);
  for (int j = 0; j < 8; ++j)
    for (int v = 0; v < 256; ++v)
      for (int b = 0; b < 8; ++b)
        if (!((v >> b) & 1)) m.denied[256 * j + v] |= needing[8 * j + b];
  const std::size_t s = static_cast<std::size_t>(segments);
  m.hccCoef = doubles(tables, "hcc_coef", s * m.ccs);
  m.interactionCoef = doubles(tables, "interaction_coef", s * m.interactions);
  m.countCoef = doubles(tables, "count_coef", s * kCounts);
  m.demographic = doubles(tables, "demographic", static_cast<std::size_t>(cells));
  m.holds = integers(tables, "holds", static_cast<std::size_t>(cells) * m.edits);
  return m;
}

// `x` rounded to a whole number, half-way values to even, as R's round()
// rounds (in the default rounding mode, adding and taking away 2^52 leaves
// no fraction), for |x| < 2^52.
double roundHalfEven(double x) {
  const double shift = 4503599627370496.0;
  return x >= 0 ? (x + shift) - shift : (x - shift) + shift;
}

// The beneficiary of row `row` (its CCs and edit groups as the pass gave
// them) in cell `cell`: the edits, the requirements and the hierarchy leave
// its HCCs in the row, the edit word cleared; returns its raw score.
template <int W>
double score(const Model& m, Word* row, int cell, int cells, int segment, bool disabled) {
  Word bits[W];
  for (int w = 0; w < W; ++w) bits[w] = row[w];
  for (Word edits = row[W]; edits != 0; edits &= edits - 1) {
    const int g = __builtin_ctzll(edits);
    if (!m.holds[cell + static_cast<std::size_t>(cells) * g]) {
      for (int w = 0; w < W; ++w) bits[w] |= m.editUsual[static_cast<std::size_t>(g) * W + w];
    } else if (m.editOverride[g] >= 0) {
      bits[m.editOverride[g] >> 6] |= Word(1) << (m.editOverride[g] & 63);
    }
  }
  row[W] = 0;
  for (std::size_t r = 0; r < m.requirements; ++r) {
    const int cc = m.requiredCc[r];
    if (!((bits[cc >> 6] >> (cc & 63)) & 1u)) continue;
    Word beside = 0;
    for (int w = 0; w < W; ++w) beside |= bits[w] & m.requiredAny[r * W + w];
    if (beside == 0) bits[cc >> 6] &= ~(Word(1) << (cc & 63));
  }
  // Parents in ascending order, each clearing its children if still present
  // at its turn.
  for (int w = 0; w < W; ++w)
    for (Word left = bits[w] & m.parents[w]; left != 0; left &= bits[w]) {
      const int cc = (w << 6) + __builtin_ctzll(left);
      left &= left - 1;
      const Word* children = &m.children[static_cast<std::size_t>(cc) * W];
      for (int v = 0; v < W; ++v) bits[v] &= ~children[v];
    }
  // The factors in the order of the reference: HCCs, interactions, count.
  double total = 0;
  int held = 0;
  Word groups = disabled ? Word(1) << kDisabledBit : 0;
  for (int w = 0; w < W; ++w) {
    row[w] = bits[w];
    for (Word left = bits[w]; left != 0; left &= left - 1) {
      const int cc = (w << 6) + __builtin_ctzll(left);
      total += m.hccCoef[segment + static_cast<std::size_t>(m.segments) * cc];
      groups |= m.ccGroups[cc];
      ++held;
    }
  }
  if (held > 0 || !m.interactionsNeedHccs) {
    // The interactions that hold: those no absent group denies, then their
    // factors in order.
    Word denied = 0;
    for (int j = 0; j < 8; ++j) denied |= m.denied[256 * j + ((groups >> (8 * j)) & 0xff)];
    for (Word holding = m.allInteractions & ~denied; holding != 0; holding &= holding - 1)
      total += m.interactionCoef[segment + static_cast<std::size_t>(m.segments) * __builtin_ctzll(holding)];
  }
  if (held > 0) total += m.countCoef[segment + static_cast<std::size_t>(m.segments) * (std::min(held, kCounts) - 1)];
  return roundHalfEven((m.demographic[cell] + total) * 1000) / 1000;
}

// The raw scores of beneficiaries [begin, end) of a model, their rows of
// `words` words each in `rows`; `cell`, `segment` and `disabled` as
// hccScores() takes them.
template <int W>
void scoreRows(const Model& m, std::size_t begin, std::size_t end, Word* rows, int words, const int* cell,
               int cells, const int* segment, const int* disabled) {
  for (std::size_t b = begin; b < end; ++b) {
    const int c = cell[b] - 1;
    m.raw[b] = score<W>(m, &rows[(b - begin) * words + m.offset], c, cells, segment[c] - 1, disabled[c] == TRUE);
  }
}

typedef void (*RowScorer)(const Model&, std::size_t, std::size_t, Word*, int, const int*, int, const int*,
                          const int*);
RowScorer scorerOf(const Model& m) {
  switch (m.ccWords) {
    case 1: return scoreRows<1>;
    case 2: return scoreRows<2>;
    case 3: return scoreRows<3>;
    default: return scoreRows<4>;
  }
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
// whether each cell is disabled). `masks` are the pass's masks of its visits
// (a raw matrix of a column of 64-bit words per visit, the pass's
// conditions named by its attribute "conditions"); `at` (NULL: the visits
// are the beneficiaries) the beneficiary of each visit. Returns a list per
// model: list(raw, hccs).
SEXP hccScores(SEXP masks, SEXP at, SEXP people, SEXP models, bool hccs, int threadRequest) {
  if (TYPEOF(masks) != RAWSXP || !Rf_isMatrix(masks) || Rf_nrows(masks) % sizeof(Word) != 0)
    internalError("`masks` must be a raw matrix of whole words per visit");
  if (TYPEOF(models) != VECSXP) internalError("`models` must be a list");
  for (SEXP x : {at, element(people, "cell")}) dxExpandAltrep(x);
  const std::size_t passWords = static_cast<std::size_t>(Rf_nrows(masks)) / sizeof(Word);
  const Word* passMasks = reinterpret_cast<const Word*>(RAW_RO(masks));
  const std::size_t n = lengthOf(people, "cell");
  const int cells = static_cast<int>(lengthOf(people, "segment"));
  const int* cell = indices(people, "cell", n, 1, cells + 1);
  const int* segment = integers(people, "segment", static_cast<std::size_t>(cells));
  const int* disabled = integers(people, "disabled", static_cast<std::size_t>(cells));
  const bool byVisit = at != R_NilValue;
  const std::size_t visits = static_cast<std::size_t>(Rf_ncols(masks));
  if (byVisit && (TYPEOF(at) != INTSXP || static_cast<std::size_t>(XLENGTH(at)) != visits))
    internalError("`at` must be NULL or an integer vector of one beneficiary per visit");
  if (!byVisit && visits != n) internalError("the visits are not the beneficiaries");
  const int* beneficiaryOf = byVisit ? INTEGER_RO(at) : nullptr;
  SEXP names = Rf_getAttrib(masks, Rf_install("conditions"));
  if (TYPEOF(names) != STRSXP || static_cast<std::size_t>(XLENGTH(names)) > 64 * passWords)
    internalError("`masks` must name its conditions, at most 64 per word");
  const int conditions = static_cast<int>(XLENGTH(names));

  std::vector<Model> table;
  int words = 0, segments = -1;
  for (R_xlen_t k = 0; k < XLENGTH(models); ++k) {
    SEXP tables = VECTOR_ELT(models, k);
    SEXP coef = element(tables, "hcc_coef");
    if (!Rf_isMatrix(coef)) internalError("`hcc_coef` must be a matrix");
    if (segments < 0) segments = Rf_nrows(coef);
    table.push_back(readModel(tables, conditions, cells, segments, words));
    words += table.back().rowWords();
  }
  for (int c = 0; c < cells; ++c)
    if (segment[c] < 1 || segment[c] > segments) internalError("a segment is outside the coefficients");

  const int threads = dxThreadCount(threadRequest);
  Rcpp::Shield<SEXP> out(makeResult(table, n, hccs));

  // The pass's conditions go to a beneficiary's row in runs: a run of
  // consecutive conditions whose bits in the row are consecutive within one
  // word (a model's CCs are in the order of its conditions), copied as one
  // field of bits.
  struct Run {
    std::size_t from;  // the first condition
    std::size_t to;    // its bit in the row
    int length;
  };
  std::vector<Run> runs;
  for (const Model& m : table)
    for (int c = 0; c < conditions; ++c) {
      if (m.conditionBit[c] < 0) continue;
      const std::size_t to = 64 * static_cast<std::size_t>(m.offset) + static_cast<std::size_t>(m.conditionBit[c]);
      Run* last = runs.empty() ? nullptr : &runs.back();
      if (last && last->from + last->length == static_cast<std::size_t>(c) && last->to + last->length == to &&
          to % 64 != 0)
        ++last->length;
      else
        runs.push_back(Run{static_cast<std::size_t>(c), to, 1});
    }
  // ORs the bits of visit `v` into `row`.
  const auto addVisit = [&](std::size_t v, Word* row) {
    const Word* mask = passMasks + v * passWords;
    for (const Run& run : runs) {
      const std::size_t w = run.from >> 6;
      const unsigned shift = run.from & 63;
      Word field = mask[w] >> shift;
      if (shift != 0 && w + 1 < passWords) field |= mask[w + 1] << (64 - shift);
      if (run.length < 64) field &= (Word(1) << run.length) - 1;
      row[run.to >> 6] |= field << (run.to & 63);
    }
  };
  // Each beneficiary's visits, where they are not the beneficiaries:
  // visitsOf[visitStart[b], visitStart[b + 1]).
  std::vector<std::size_t> visitStart;
  std::vector<int> visitsOf;
  if (byVisit) {
    dxAllocating("visits of " + count(n) + " beneficiaries of hcc_score", [&] {
      visitStart.assign(n + 1, 0);
      visitsOf.resize(visits);
    });
    for (std::size_t v = 0; v < visits; ++v) {
      const int b = beneficiaryOf[v];
      if (b < 1 || static_cast<std::size_t>(b) > n) internalError("a visit has no beneficiary");
      ++visitStart[static_cast<std::size_t>(b)];
    }
    for (std::size_t b = 0; b < n; ++b) visitStart[b + 1] += visitStart[b];
    std::vector<std::size_t> next(visitStart.begin(), visitStart.end() - 1);
    for (std::size_t v = 0; v < visits; ++v) visitsOf[next[static_cast<std::size_t>(beneficiaryOf[v] - 1)]++] = static_cast<int>(v);
  }
  Rcpp::checkUserInterrupt();

  const std::size_t blocks = (n + kBlock - 1) / kBlock;
  std::vector<std::vector<Word>> scratch(static_cast<std::size_t>(std::max(1, threads)));
  dxAllocating("CCs of hcc_score", [&] {
    for (std::vector<Word>& rows : scratch) rows.resize(kBlock * words);
  });
  dxParallelFor(threads, blocks, [&](std::size_t block, int thread) {
    const std::size_t begin = block * kBlock, end = std::min(n, begin + kBlock);
    Word* rows = scratch[static_cast<std::size_t>(thread)].data();
    std::fill(rows, rows + (end - begin) * words, Word(0));
    for (std::size_t b = begin; b < end; ++b) {
      Word* row = rows + (b - begin) * words;
      if (!byVisit) addVisit(b, row);
      else for (std::size_t k = visitStart[b]; k < visitStart[b + 1]; ++k) addVisit(static_cast<std::size_t>(visitsOf[k]), row);
    }
    for (const Model& m : table) {
      scorerOf(m)(m, begin, end, rows, words, cell, cells, segment, disabled);
      for (int cc = 0; cc < static_cast<int>(m.flags.size()); ++cc)
        for (std::size_t b = begin; b < end; ++b)
          m.flags[cc][b] = Bits{&rows[(b - begin) * words + m.offset]}.test(cc) ? TRUE : FALSE;
    }
  });
  return out;
}

// ---- Cells of the demographic columns -----------------------------------------------

namespace {

// The combinations of the values of a few columns, numbered where the number
// of each column's distinct values is small: integers and whole doubles by
// their range, strings by their objects' addresses (one text at two
// addresses makes two cells, which read alike). A row's key is the sum of
// its columns' codes times their strides.
const std::size_t kMaxCombinations = std::size_t(1) << 22;
const std::size_t kMaxColumnValues = std::size_t(1) << 16;
const std::size_t kCellChunk = std::size_t(1) << 16;

struct CellColumn {
  int type = 0;
  const void* data = nullptr;
  long long lowest = 0;      // numbers: the code of value v is v - lowest + 1; NA is 0
  std::size_t values = 0;    // the codes: 0 to values - 1
  std::size_t stride = 0;
};

// The range of a numeric column; false for a kind of column, or a range,
// numbered otherwise.
bool readRange(SEXP x, std::size_t rows, int threads, CellColumn& column) {
  column.type = TYPEOF(x);
  const std::size_t chunks = (rows + kCellChunk - 1) / kCellChunk;
  std::vector<long long> lowest(chunks, LLONG_MAX), highest(chunks, LLONG_MIN);
  std::vector<char> whole(chunks, 1);
  const int* ints = column.type == LGLSXP ? LOGICAL_RO(x) : column.type == INTSXP ? INTEGER_RO(x) : nullptr;
  const double* reals = column.type == REALSXP ? REAL_RO(x) : nullptr;
  if (!ints && !reals) return false;
  column.data = ints ? static_cast<const void*>(ints) : static_cast<const void*>(reals);
  dxParallelFor(threads, chunks, [&](std::size_t k, int) {
    long long lo = LLONG_MAX, hi = LLONG_MIN;
    for (std::size_t i = k * kCellChunk, end = std::min(rows, i + kCellChunk); i < end; ++i) {
      long long v;
      if (ints) {
        if (ints[i] == NA_INTEGER) continue;
        v = ints[i];
      } else {
        if (std::isnan(reals[i])) continue;
        if (!(std::fabs(reals[i]) < 1e9) || reals[i] != std::trunc(reals[i])) {
          whole[k] = 0;
          return;
        }
        v = static_cast<long long>(reals[i]);
      }
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
    lowest[k] = lo;
    highest[k] = hi;
  });
  if (std::find(whole.begin(), whole.end(), 0) != whole.end()) return false;
  long long lo = LLONG_MAX, hi = LLONG_MIN;
  for (std::size_t k = 0; k < chunks; ++k) {
    lo = std::min(lo, lowest[k]);
    hi = std::max(hi, highest[k]);
  }
  if (lo > hi) lo = hi = 0;  // NA alone
  if (static_cast<unsigned long long>(hi - lo) + 2 > kMaxColumnValues) return false;
  column.lowest = lo;
  column.values = static_cast<std::size_t>(hi - lo + 2);
  return true;
}

std::size_t numberCode(const CellColumn& column, std::size_t i) {
  if (column.type == REALSXP) {
    const double v = static_cast<const double*>(column.data)[i];
    return std::isnan(v) ? 0 : static_cast<std::size_t>(static_cast<long long>(v) - column.lowest + 1);
  }
  const int v = static_cast<const int*>(column.data)[i];
  return v == NA_INTEGER ? 0 : static_cast<std::size_t>(v - column.lowest + 1);
}

std::size_t placeOf(SEXP s, std::size_t mask) {
  std::uint64_t h = reinterpret_cast<std::uintptr_t>(s);
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  return static_cast<std::size_t>(h) & mask;
}

// Adds the codes of a string column times its stride to the keys, coding
// each string object when first met; false once they are too many.
bool addTextCodes(const SEXP* texts, std::size_t rows, std::size_t stride, std::uint32_t* key,
                  std::size_t& values) {
  std::vector<SEXP> seen;
  std::vector<std::uint32_t> places(2 * kMaxColumnValues, 0);  // codes + 1, by address
  const std::size_t mask = places.size() - 1;
  SEXP last = nullptr;
  std::uint32_t lastCode = 0;
  for (std::size_t i = 0; i < rows; ++i) {
    if (texts[i] != last) {
      std::size_t p = placeOf(texts[i], mask);
      while (places[p] != 0 && seen[places[p] - 1] != texts[i]) p = (p + 1) & mask;
      if (places[p] == 0) {
        if (seen.size() == kMaxColumnValues) return false;
        seen.push_back(texts[i]);
        places[p] = static_cast<std::uint32_t>(seen.size());
      }
      last = texts[i];
      lastCode = places[p] - 1;
    }
    key[i] += static_cast<std::uint32_t>(lastCode * stride);
  }
  values = seen.size();
  return true;
}

}  // namespace

// The cells of the rows of `columns` (a list of equal-length atomic
// vectors): list(cell, first), the cell of each row numbered from 1 in order
// of first appearance and the first row of each cell; NULL where the columns
// have too many values, or values of a kind, that this does not number.
SEXP hccCells(SEXP columns, int threadRequest) {
  if (TYPEOF(columns) != VECSXP || XLENGTH(columns) == 0) internalError("`columns` must be a list of columns");
  const std::size_t rows = static_cast<std::size_t>(Rf_xlength(VECTOR_ELT(columns, 0)));
  if (rows > static_cast<std::size_t>(INT_MAX)) return R_NilValue;
  const int threads = dxThreadCount(threadRequest);
  std::vector<CellColumn> numbers;
  std::vector<SEXP> texts;
  for (R_xlen_t c = 0; c < XLENGTH(columns); ++c) {
    SEXP x = VECTOR_ELT(columns, c);
    if (static_cast<std::size_t>(Rf_xlength(x)) != rows) internalError("the columns differ in length");
    dxExpandAltrep(x);
    if (TYPEOF(x) == STRSXP) {
      texts.push_back(x);
      continue;
    }
    numbers.emplace_back();
    if (!readRange(x, rows, threads, numbers.back())) return R_NilValue;
  }
  std::size_t combinations = 1;
  for (CellColumn& column : numbers) {
    column.stride = combinations;
    if (column.values > kMaxCombinations / combinations) return R_NilValue;
    combinations *= column.values;
  }
  Rcpp::checkUserInterrupt();
  std::vector<std::uint32_t> key;
  dxAllocating("cells of hcc_score", [&] { key.assign(rows, 0); });
  dxParallelFor(threads, (rows + kCellChunk - 1) / kCellChunk, [&](std::size_t k, int) {
    const std::size_t begin = k * kCellChunk, end = std::min(rows, begin + kCellChunk);
    for (const CellColumn& column : numbers)
      for (std::size_t i = begin; i < end; ++i)
        key[i] += static_cast<std::uint32_t>(numberCode(column, i) * column.stride);
  });
  for (SEXP x : texts) {
    std::size_t values = 0;
    if (!addTextCodes(STRING_PTR_RO(x), rows, combinations, key.data(), values) ||
        values > kMaxCombinations / combinations)
      return R_NilValue;
    combinations *= std::max<std::size_t>(values, 1);
    Rcpp::checkUserInterrupt();
  }
  std::vector<int> number, firsts;
  dxAllocating("cells of hcc_score", [&] { number.assign(combinations, 0); });
  Rcpp::Shield<SEXP> cell(dxMakeR([&] { return Rf_allocVector(INTSXP, static_cast<R_xlen_t>(rows)); },
                                  "cells of hcc_score"));
  int* out = INTEGER(cell);
  dxAllocating("cells of hcc_score", [&] {
    for (std::size_t i = 0; i < rows; ++i) {
      int& n = number[key[i]];
      if (n == 0) {
        firsts.push_back(static_cast<int>(i) + 1);
        n = static_cast<int>(firsts.size());
      }
      out[i] = n;
    }
  });
  return dxMakeR([&] {
    SEXP first = PROTECT(Rf_allocVector(INTSXP, static_cast<R_xlen_t>(firsts.size())));
    std::copy(firsts.begin(), firsts.end(), INTEGER(first));
    SEXP result = dxNamedPair(cell, first, "cell", "first");
    UNPROTECT(1);
    return result;
  }, "cells of hcc_score");
}
