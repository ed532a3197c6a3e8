// The steps of a method's flag rule (named expressions of |, &, !, + and
// as.integer over the flag columns of the visits) run natively: each
// expression is a program in postfix form over slots, the flag columns
// first, then one slot per expression in order. Rows go in blocks, each
// block through every expression with its values in buffers of the thread,
// so that no expression makes a vector of every visit unless it is a result.
// A routine of the package's own R code (DXCODE_INTERNAL_ROUTINES).
#include "dxcode.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

const std::size_t kStepRows = 2048;
const std::size_t kRoundBlocksPerThread = 256;

// The operations of a program; a token >= 0 pushes the slot it names.
enum Op : int { kOr = -1, kAnd = -2, kNot = -3, kPlus = -4, kAsInteger = -5, kFalse = -6, kTrue = -7 };

inline bool isTrue(int v) { return v != NA_INTEGER && v != 0; }

struct Program {
  std::vector<std::vector<int>> expressions;
  std::size_t inputs = 0;
  std::size_t depth = 1;
};

Program readProgram(SEXP program, std::size_t inputs) {
  if (TYPEOF(program) != VECSXP) dxStop("`program` must be a list of integer vectors");
  Program read;
  read.inputs = inputs;
  for (R_xlen_t e = 0; e < XLENGTH(program); ++e) {
    SEXP tokens = VECTOR_ELT(program, e);
    if (TYPEOF(tokens) != INTSXP) dxStop("`program` must be a list of integer vectors");
    std::vector<int> code(INTEGER_RO(tokens), INTEGER_RO(tokens) + XLENGTH(tokens));
    // Each expression reads the slots before its own, and leaves one value.
    std::size_t depth = 0;
    for (int t : code) {
      if (t >= 0) {
        if (static_cast<std::size_t>(t) >= inputs + static_cast<std::size_t>(e))
          dxStop("expression " + std::to_string(e + 1) + " reads slot " + std::to_string(t) + ", not yet made");
        ++depth;
      } else if (t == kFalse || t == kTrue) {
        ++depth;
      } else if (t == kOr || t == kAnd || t == kPlus) {
        if (depth < 2) dxStop("expression " + std::to_string(e + 1) + " is malformed");
        --depth;
      } else if (t == kNot || t == kAsInteger) {
        if (depth < 1) dxStop("expression " + std::to_string(e + 1) + " is malformed");
      } else {
        dxStop("expression " + std::to_string(e + 1) + " holds the unknown operation " + std::to_string(t));
      }
      read.depth = std::max(read.depth, depth);
    }
    if (depth != 1) dxStop("expression " + std::to_string(e + 1) + " is malformed");
    read.expressions.push_back(std::move(code));
  }
  return read;
}

// The values of the rows [begin, begin + n) of every slot, in buffers of one
// thread: inputs read in place, expressions into buffers of their own.
struct Block {
  std::vector<int> slots;      // kStepRows per expression
  std::vector<int> stack;      // kStepRows per level
  std::vector<int> constants;  // FALSE then TRUE
};

void runBlock(const Program& program, const std::vector<const int*>& inputs, std::size_t begin, std::size_t n,
              Block& block) {
  std::vector<const int*> stack(program.depth);
  for (std::size_t e = 0; e < program.expressions.size(); ++e) {
    std::size_t top = 0;
    int* own = block.slots.data() + e * kStepRows;
    for (int t : program.expressions[e]) {
      if (t >= 0) {
        const std::size_t s = static_cast<std::size_t>(t);
        stack[top++] = s < program.inputs ? inputs[s] + begin : block.slots.data() + (s - program.inputs) * kStepRows;
        continue;
      }
      if (t == kFalse || t == kTrue) {
        stack[top++] = block.constants.data() + (t == kTrue ? kStepRows : 0);
        continue;
      }
      if (t == kAsInteger) continue;
      int* out = block.stack.data() + (top - 1) * kStepRows;
      if (t == kNot) {
        const int* a = stack[top - 1];
        for (std::size_t i = 0; i < n; ++i) out[i] = a[i] == NA_INTEGER ? NA_INTEGER : a[i] == 0;
        stack[top - 1] = out;
        continue;
      }
      const int* a = stack[top - 2];
      const int* b = stack[top - 1];
      out = block.stack.data() + (top - 2) * kStepRows;
      if (t == kOr) {
        for (std::size_t i = 0; i < n; ++i)
          out[i] = isTrue(a[i]) || isTrue(b[i]) ? 1 : (a[i] == NA_INTEGER || b[i] == NA_INTEGER ? NA_INTEGER : 0);
      } else if (t == kAnd) {
        for (std::size_t i = 0; i < n; ++i)
          out[i] = a[i] == 0 || b[i] == 0 ? 0 : (a[i] == NA_INTEGER || b[i] == NA_INTEGER ? NA_INTEGER : 1);
      } else {
        for (std::size_t i = 0; i < n; ++i)
          out[i] = a[i] == NA_INTEGER || b[i] == NA_INTEGER ? NA_INTEGER : a[i] + b[i];
      }
      stack[--top - 1] = out;
    }
    std::copy(stack[0], stack[0] + n, own);
  }
}

}  // namespace

// The values of the slots `results` after the program `program` (one
// integer vector per expression) over the flag columns `columns` (a list of
// logical or integer vectors of equal length, or a logical matrix, whose
// columns are the slots from 0): a list of one vector per result, integer
// where `integer` says so, else logical; or with `asMatrix`, one logical
// matrix of them.
SEXP flagSteps(SEXP columns, SEXP program, SEXP results, SEXP integer, bool asMatrix, int threadRequest) {
  std::vector<const int*> inputs;
  std::size_t rows = 0;
  if (Rf_isMatrix(columns)) {
    if (TYPEOF(columns) != LGLSXP) dxStop("`columns` must be a logical matrix or a list of flag columns");
    rows = static_cast<std::size_t>(Rf_nrows(columns));
    dxExpandAltrep(columns);
    const int* base = LOGICAL_RO(columns);
    for (int j = 0; j < Rf_ncols(columns); ++j) inputs.push_back(base + static_cast<std::size_t>(j) * rows);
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
    }
  }
  const Program steps = readProgram(program, inputs.size());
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
  const int threads = std::max(1, dxThreadCount(threadRequest));
  std::vector<Block> blocks;
  dxAllocating("buffers of the flag rule", [&] {
    blocks.resize(static_cast<std::size_t>(threads));
    for (Block& block : blocks) {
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
    runBlock(steps, inputs, begin, length, block);
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t s = wanted[k];
      const int* from = s < inputs.size() ? inputs[s] + begin : block.slots.data() + (s - inputs.size()) * kStepRows;
      std::copy(from, from + length, targets[k] + begin);
    }
  });
  return out;
}
