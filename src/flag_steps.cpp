// The steps of a method's flag rule (named expressions of |, &, !, + and
// as.integer over the flag columns of the visits) run natively: each
// expression is a program in postfix form over slots, the flag columns
// first, then one slot per expression in order. Rows go in blocks, each
// block through every expression with its values in buffers of the thread,
// so that no expression makes a vector of every visit unless it is a result.
// The flag columns may also come as the pairs of a pass (the visit and the
// column of each flag that is set): each block then writes its own rows of
// the columns it reads, and no column of every visit is made for them.
// A routine of the package's own R code (DXCODE_INTERNAL_ROUTINES).
#include "dxcode.h"

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

namespace {

const std::size_t kStepRows = 2048;
const std::size_t kRoundBlocksPerThread = 256;

// The operations of a program; a token >= 0 pushes the slot it names.
enum Op : int { kOr = -1, kAnd = -2, kNot = -3, kPlus = -4, kAsInteger = -5, kFalse = -6, kTrue = -7 };

inline bool isTrue(int v) { return v != NA_INTEGER && v != 0; }

// What a token's value holds where no input is NA: 0 or 1 (a logical
// column, or a logical operation), a count (a sum of such), or any integer.
enum Kind : unsigned char { kBoolean, kCount, kInteger };

struct Token {
  int op;      // a slot (>= 0) or an operation
  bool plain;  // where no input is NA, the operation needs no check (0/1 operands, sums of counts)
};

struct Program {
  std::vector<std::vector<Token>> expressions;
  std::vector<char> read;  // the inputs that some expression reads
  std::size_t inputs = 0;
  std::size_t depth = 1;
};

Program readProgram(SEXP program, const std::vector<Kind>& inputKinds) {
  if (TYPEOF(program) != VECSXP) dxStop("`program` must be a list of integer vectors");
  Program read;
  read.inputs = inputKinds.size();
  read.read.assign(read.inputs, 0);
  std::vector<Kind> kinds = inputKinds;
  for (R_xlen_t e = 0; e < XLENGTH(program); ++e) {
    SEXP tokens = VECTOR_ELT(program, e);
    if (TYPEOF(tokens) != INTSXP) dxStop("`program` must be a list of integer vectors");
    const std::string which = "expression " + std::to_string(e + 1);
    // Each expression reads the slots before its own, and leaves one value.
    std::vector<Kind> stack;
    std::vector<Token> code;
    for (R_xlen_t i = 0; i < XLENGTH(tokens); ++i) {
      const int t = INTEGER_RO(tokens)[i];
      Token token{t, false};
      if (t >= 0) {
        if (static_cast<std::size_t>(t) >= kinds.size()) dxStop(which + " reads slot " + std::to_string(t) + ", not yet made");
        if (static_cast<std::size_t>(t) < read.inputs) read.read[static_cast<std::size_t>(t)] = 1;
        stack.push_back(kinds[static_cast<std::size_t>(t)]);
      } else if (t == kFalse || t == kTrue) {
        stack.push_back(kBoolean);
      } else if (t == kOr || t == kAnd || t == kPlus) {
        if (stack.size() < 2) dxStop(which + " is malformed");
        const Kind b = stack.back();
        stack.pop_back();
        const Kind a = stack.back();
        if (t == kPlus) {
          token.plain = a != kInteger && b != kInteger;
          stack.back() = token.plain ? kCount : kInteger;
        } else {
          token.plain = a == kBoolean && b == kBoolean;
          stack.back() = kBoolean;
        }
      } else if (t == kNot) {
        if (stack.empty()) dxStop(which + " is malformed");
        token.plain = stack.back() == kBoolean;
        stack.back() = kBoolean;
      } else if (t == kAsInteger) {
        if (stack.empty()) dxStop(which + " is malformed");
        continue;
      } else {
        dxStop(which + " holds the unknown operation " + std::to_string(t));
      }
      code.push_back(token);
      read.depth = std::max(read.depth, stack.size());
    }
    if (stack.size() != 1) dxStop(which + " is malformed");
    kinds.push_back(stack.back());
    read.expressions.push_back(std::move(code));
  }
  return read;
}

// The values of the rows [begin, begin + n) of every slot, in buffers of one
// thread: inputs read in place, expressions into buffers of their own.
struct Block {
  std::vector<int> inputs;     // kStepRows per input, for inputs given as pairs
  std::vector<const int*> at;  // the block's rows of each input
  std::vector<int> slots;      // kStepRows per expression
  std::vector<int> stack;      // kStepRows per level
  std::vector<int> constants;  // FALSE then TRUE
};

// The operation `t` on the values of a and b (b unused for kNot) into
// `out`: without checks where `plain`, else as R's logic and sums go, NA
// included.
void operate(int t, bool plain, const int* a, const int* b, int* out, std::size_t n) {
  if (plain) {
    switch (t) {
      case kOr: for (std::size_t i = 0; i < n; ++i) out[i] = a[i] | b[i]; return;
      case kAnd: for (std::size_t i = 0; i < n; ++i) out[i] = a[i] & b[i]; return;
      case kNot: for (std::size_t i = 0; i < n; ++i) out[i] = a[i] ^ 1; return;
      default: for (std::size_t i = 0; i < n; ++i) out[i] = a[i] + b[i]; return;
    }
  }
  switch (t) {
    case kOr:
      for (std::size_t i = 0; i < n; ++i)
        out[i] = isTrue(a[i]) || isTrue(b[i]) ? 1 : (a[i] == NA_INTEGER || b[i] == NA_INTEGER ? NA_INTEGER : 0);
      return;
    case kAnd:
      for (std::size_t i = 0; i < n; ++i)
        out[i] = a[i] == 0 || b[i] == 0 ? 0 : (a[i] == NA_INTEGER || b[i] == NA_INTEGER ? NA_INTEGER : 1);
      return;
    case kNot:
      for (std::size_t i = 0; i < n; ++i) out[i] = a[i] == NA_INTEGER ? NA_INTEGER : a[i] == 0;
      return;
    default:
      // As R's integer sum: NA where either is NA or the sum leaves the
      // integers.
      for (std::size_t i = 0; i < n; ++i) {
        const long long sum = static_cast<long long>(a[i]) + b[i];
        out[i] = a[i] == NA_INTEGER || b[i] == NA_INTEGER || sum > INT_MAX || sum < -INT_MAX
                     ? NA_INTEGER : static_cast<int>(sum);
      }
  }
}

// `inputs`: the rows of the block of each input, from its first; without
// `mayHoldNa`, they hold no NA.
void runBlock(const Program& program, const std::vector<const int*>& inputs, bool mayHoldNa, std::size_t n,
              Block& block) {
  // Checks are needed only in a block where some input read holds NA.
  bool na = false;
  for (std::size_t s = 0; mayHoldNa && s < program.inputs && !na; ++s) {
    if (!program.read[s]) continue;
    const int* v = inputs[s];
    int any = 0;
    for (std::size_t i = 0; i < n; ++i) any |= v[i] == NA_INTEGER;
    na = any != 0;
  }
  std::vector<const int*> stack(program.depth);
  for (std::size_t e = 0; e < program.expressions.size(); ++e) {
    const std::vector<Token>& code = program.expressions[e];
    int* own = block.slots.data() + e * kStepRows;
    std::size_t top = 0;
    for (std::size_t k = 0; k < code.size(); ++k) {
      const int t = code[k].op;
      if (t >= 0) {
        const std::size_t s = static_cast<std::size_t>(t);
        stack[top++] = s < program.inputs ? inputs[s] : block.slots.data() + (s - program.inputs) * kStepRows;
        continue;
      }
      if (t == kFalse || t == kTrue) {
        stack[top++] = block.constants.data() + (t == kTrue ? kStepRows : 0);
        continue;
      }
      const bool unary = t == kNot;
      const std::size_t at = unary ? top - 1 : top - 2;
      // The last operation writes into the expression's own buffer.
      int* out = k + 1 == code.size() ? own : block.stack.data() + at * kStepRows;
      operate(t, code[k].plain && !na, stack[at], unary ? nullptr : stack[top - 1], out, n);
      stack[at] = out;
      top = at + 1;
    }
    if (stack[0] != own) std::copy(stack[0], stack[0] + n, own);
  }
}

// Flag columns given as pairs: the visits (from 1) of each column's flags
// that are set, in increasing order, column after column.
struct PairInputs {
  const int* visit = nullptr;
  std::vector<std::size_t> start;  // the first pair of each column, then the end
};

// Reads list(visit, condition) (integers from 1, `condition` a factor of
// `columns` levels, one per column) of `rows` visits, ordered by condition
// and within one by visit.
PairInputs readPairs(SEXP pairs, std::size_t rows, std::size_t columns) {
  if (TYPEOF(pairs) != VECSXP || XLENGTH(pairs) != 2 || TYPEOF(VECTOR_ELT(pairs, 0)) != INTSXP ||
      TYPEOF(VECTOR_ELT(pairs, 1)) != INTSXP || XLENGTH(VECTOR_ELT(pairs, 0)) != XLENGTH(VECTOR_ELT(pairs, 1)))
    dxStop("flag pairs must be list(visit, condition) of integers of one length");
  dxExpandAltrep(VECTOR_ELT(pairs, 0));
  dxExpandAltrep(VECTOR_ELT(pairs, 1));
  SEXP levels = Rf_getAttrib(VECTOR_ELT(pairs, 1), R_LevelsSymbol);
  if (TYPEOF(levels) != STRSXP || static_cast<std::size_t>(XLENGTH(levels)) != columns)
    dxStop("the conditions of flag pairs must be a factor of one level per flag column");
  const int* visit = INTEGER_RO(VECTOR_ELT(pairs, 0));
  const int* condition = INTEGER_RO(VECTOR_ELT(pairs, 1));
  const std::size_t n = static_cast<std::size_t>(XLENGTH(VECTOR_ELT(pairs, 0)));
  PairInputs read;
  read.visit = visit;
  read.start.assign(columns + 1, n);
  std::size_t column = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const int c = condition[i];
    const int v = visit[i];
    if (c == NA_INTEGER || c < 1 || static_cast<std::size_t>(c) > columns || v == NA_INTEGER || v < 1 ||
        static_cast<std::size_t>(v) > rows)
      dxStop("flag pair " + std::to_string(i + 1) + " names no visit or column");
    const std::size_t k = static_cast<std::size_t>(c);
    if (k < column || (k == column && i > 0 && visit[i - 1] >= v))
      dxStop("flag pairs must be ordered by condition and within one by visit");
    while (column < k) read.start[column++] = i;
  }
  return read;
}

// The rows [begin, begin + n) of the column `k` of pairs into `out`.
void fillFromPairs(const PairInputs& pairs, std::size_t k, std::size_t begin, std::size_t n, int* out) {
  std::fill(out, out + n, 0);
  const int* first = pairs.visit + pairs.start[k];
  const int* last = pairs.visit + pairs.start[k + 1];
  for (const int* v = std::lower_bound(first, last, static_cast<int>(begin + 1));
       v != last && static_cast<std::size_t>(*v) <= begin + n; ++v)
    out[static_cast<std::size_t>(*v) - 1 - begin] = 1;
}

}  // namespace

// The values of the slots `results` after the program `program` (one
// integer vector per expression) over the flag columns `columns` (a list of
// logical or integer vectors of equal length, or a logical matrix, whose
// columns are the slots from 0; or, with `pairShape` c(visits, columns), the
// pairs list(visit, condition) of the flags that are set, ordered by
// condition and within one by visit): a list of one vector per result,
// integer where `integer` says so, else logical; or with `asMatrix`, one
// logical matrix of them.
SEXP flagSteps(SEXP columns, SEXP program, SEXP results, SEXP integer, bool asMatrix, int threadRequest,
               SEXP pairShape) {
  std::vector<const int*> inputs;
  std::vector<Kind> kinds;
  std::size_t rows = 0;
  PairInputs pairs;
  const bool byPairs = pairShape != R_NilValue;
  if (byPairs) {
    if (TYPEOF(pairShape) != INTSXP || XLENGTH(pairShape) != 2 || INTEGER_RO(pairShape)[0] < 0 ||
        INTEGER_RO(pairShape)[1] < 0)
      dxStop("`pairShape` must be the counts of visits and of columns");
    rows = static_cast<std::size_t>(INTEGER_RO(pairShape)[0]);
    const std::size_t count = static_cast<std::size_t>(INTEGER_RO(pairShape)[1]);
    pairs = readPairs(columns, rows, count);
    inputs.assign(count, nullptr);
    kinds.assign(count, kBoolean);
  } else if (Rf_isMatrix(columns)) {
    if (TYPEOF(columns) != LGLSXP) dxStop("`columns` must be a logical matrix or a list of flag columns");
    rows = static_cast<std::size_t>(Rf_nrows(columns));
    dxExpandAltrep(columns);
    const int* base = LOGICAL_RO(columns);
    for (int j = 0; j < Rf_ncols(columns); ++j) {
      inputs.push_back(base + static_cast<std::size_t>(j) * rows);
      kinds.push_back(kBoolean);
    }
  } else {
    if (TYPEOF(columns) != VECSXP) dxStop("`columns` must be a logical matrix or a list of flag columns");
    for (R_xlen_t j = 0; j < XLENGTH(columns); ++j) {
      SEXP column = VECTOR_ELT(columns, j);
      if (TYPEOF(column) != LGLSXP && TYPEOF(column) != INTSXP)
        dxStop("flag column " + std::to_string(j + 1) + " must be logical or integer");
      if (j == 0) rows = static_cast<std::size_t>(XLENGTH(column));
      if (static_cast<std::size_t>(XLENGTH(column)) != rows) dxStop("the flag columns must have one length");
      dxExpandAltrep(column);
      inputs.push_back(TYPEOF(column) == LGLSXP ? LOGICAL_RO(column) : INTEGER_RO(column));
      kinds.push_back(TYPEOF(column) == LGLSXP ? kBoolean : kInteger);
    }
  }
  const Program steps = readProgram(program, kinds);
  const std::size_t slots = inputs.size() + steps.expressions.size();
  if (TYPEOF(results) != INTSXP || TYPEOF(integer) != LGLSXP || XLENGTH(integer) != XLENGTH(results))
    dxStop("`results` must be slots, and `integer` one flag per result");
  std::vector<std::size_t> wanted;
  for (R_xlen_t k = 0; k < XLENGTH(results); ++k) {
    const int s = INTEGER_RO(results)[k];
    if (s < 0 || static_cast<std::size_t>(s) >= slots) dxStop("`results` names a slot that the program does not make");
    if (asMatrix && LOGICAL_RO(integer)[k]) dxStop("a matrix of flags holds logical results only");
    wanted.push_back(static_cast<std::size_t>(s));
  }
  const std::size_t n = wanted.size();
  const std::string what = "results of the flag rule for " + std::to_string(rows) + " visits";
  Rcpp::Shield<SEXP> out(dxMakeR([&] {
    if (asMatrix) return Rf_allocMatrix(LGLSXP, static_cast<int>(rows), static_cast<int>(n));
    SEXP list = PROTECT(Rf_allocVector(VECSXP, static_cast<R_xlen_t>(n)));
    for (std::size_t k = 0; k < n; ++k)
      SET_VECTOR_ELT(list, static_cast<R_xlen_t>(k),
                     Rf_allocVector(LOGICAL_RO(integer)[k] ? INTSXP : LGLSXP, static_cast<R_xlen_t>(rows)));
    UNPROTECT(1);
    return list;
  }, what));
  std::vector<int*> targets(n);
  for (std::size_t k = 0; k < n; ++k)
    targets[k] = asMatrix ? LOGICAL(out) + k * rows
                          : (LOGICAL_RO(integer)[k] ? INTEGER(VECTOR_ELT(out, static_cast<R_xlen_t>(k)))
                                                     : LOGICAL(VECTOR_ELT(out, static_cast<R_xlen_t>(k))));
  // Of inputs given as pairs, a block writes those that it reads or gives,
  // each into a buffer of its own (`bufferOf`, by input).
  std::vector<std::size_t> bufferOf;
  std::size_t buffers = 0;
  if (byPairs) {
    std::vector<char> needed(steps.read.begin(), steps.read.end());
    for (std::size_t s : wanted)
      if (s < inputs.size()) needed[s] = 1;
    bufferOf.assign(inputs.size(), inputs.size());
    for (std::size_t s = 0; s < inputs.size(); ++s)
      if (needed[s]) bufferOf[s] = buffers++;
  }
  const int threads = std::max(1, dxThreadCount(threadRequest));
  std::vector<Block> blocks;
  dxAllocating("buffers of the flag rule", [&] {
    blocks.resize(static_cast<std::size_t>(threads));
    for (Block& block : blocks) {
      block.inputs.assign(buffers * kStepRows, 0);
      block.at.assign(inputs.size(), nullptr);
      block.slots.assign(steps.expressions.size() * kStepRows, 0);
      block.stack.assign(steps.depth * kStepRows, 0);
      block.constants.assign(2 * kStepRows, 0);
      std::fill(block.constants.begin() + kStepRows, block.constants.end(), 1);
    }
  });
  const std::size_t count = (rows + kStepRows - 1) / kStepRows;
  dxParallelRounds(threads, count, kRoundBlocksPerThread * static_cast<std::size_t>(threads),
                   [](std::size_t) { return std::size_t(1); }, [&](std::size_t b, int t) {
    const std::size_t begin = b * kStepRows;
    const std::size_t length = std::min(rows, begin + kStepRows) - begin;
    Block& block = blocks[static_cast<std::size_t>(t)];
    std::vector<const int*>& at = block.at;
    for (std::size_t s = 0; s < inputs.size(); ++s) {
      if (!byPairs) {
        at[s] = inputs[s] + begin;
      } else if (bufferOf[s] < inputs.size()) {
        int* own = block.inputs.data() + bufferOf[s] * kStepRows;
        fillFromPairs(pairs, s, begin, length, own);
        at[s] = own;
      }
    }
    // Pairs are flags that are set: they hold no NA.
    runBlock(steps, at, !byPairs, length, block);
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t s = wanted[k];
      const int* from = s < inputs.size() ? at[s] : block.slots.data() + (s - inputs.size()) * kStepRows;
      std::copy(from, from + length, targets[k] + begin);
    }
  });
  return out;
}
