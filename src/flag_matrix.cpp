// The logical matrix of flags that comorbid() returns with
// `as_data_frame = FALSE`, made without the whole-matrix copies R's own
// assignment and matrix() make: cells of the pass's fresh matrix cleared in
// place, and a matrix made from a list of flag columns in parallel.
#include "dxcode.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Rows per block of the copy; blocks are spread over the threads.
const std::size_t kBlockRows = std::size_t(1) << 16;

// Checks every index of `at` (`n` of them, numbered from 1) against a matrix
// of `cells` cells, then sets those cells of `out` to FALSE.
template <class Index>
void clearAt(const Index* at, R_xlen_t n, R_xlen_t cells, int* out) {
  for (R_xlen_t i = 0; i < n; ++i)
    if (!(at[i] >= 1 && at[i] <= cells))
      dxStop("`cells` must hold indices of the matrix's " + std::to_string(cells) + " cells");
  for (R_xlen_t i = 0; i < n; ++i) out[static_cast<R_xlen_t>(at[i]) - 1] = FALSE;
}

}  // namespace

// `flags` (a logical matrix) with its cells `cells` (indices numbered from 1,
// integer or double) set to FALSE in place. For a matrix that only its caller
// holds, as one just made by the pass is; every index is checked before any
// cell changes.
SEXP clearFlagCells(SEXP flags, SEXP cells) {
  if (TYPEOF(flags) != LGLSXP) dxStop("`flags` must be a logical matrix");
  const R_xlen_t size = XLENGTH(flags), n = XLENGTH(cells);
  int* out = LOGICAL(flags);
  switch (TYPEOF(cells)) {
    case INTSXP: clearAt(INTEGER_RO(cells), n, size, out); break;
    case REALSXP: clearAt(REAL_RO(cells), n, size, out); break;
    default: dxStop("`cells` must be an integer or double vector of indices");
  }
  return flags;
}

// A logical matrix whose columns are those of `columns` (a list of logical
// vectors of one length), without names, copied on `threads` threads (0:
// OpenMP's default).
SEXP flagMatrix(SEXP columns, int threads) {
  if (TYPEOF(columns) != VECSXP) dxStop("`columns` must be a list of logical vectors");
  const R_xlen_t k = XLENGTH(columns);
  const R_xlen_t rows = k ? XLENGTH(VECTOR_ELT(columns, 0)) : 0;
  std::vector<const int*> from;
  dxAllocating("columns of a flag matrix", [&] { from.resize(static_cast<std::size_t>(k)); });
  for (R_xlen_t j = 0; j < k; ++j) {
    SEXP column = VECTOR_ELT(columns, j);
    if (TYPEOF(column) != LGLSXP || XLENGTH(column) != rows)
      dxStop("`columns` must be a list of logical vectors of one length; element " + std::to_string(j + 1) +
             " is not");
    from[static_cast<std::size_t>(j)] = LOGICAL_RO(column);
  }
  if (rows > INT_MAX || k > INT_MAX) dxStop("a flag matrix holds at most " + std::to_string(INT_MAX) + " rows and columns");
  const std::string what = std::to_string(rows) + " x " + std::to_string(k) + " flag matrix";
  Rcpp::Shield<SEXP> out(dxMakeR([&] { return Rf_allocMatrix(LGLSXP, static_cast<int>(rows), static_cast<int>(k)); },
                                 what));
  int* to = LOGICAL(out);
  const std::size_t n = static_cast<std::size_t>(rows);
  const std::size_t blocks = (n + kBlockRows - 1) / kBlockRows;
  // Few blocks are not worth a thread each.
  const int used = blocks < 8 ? 1 : std::min(dxThreadCount(threads), 8);
  dxParallelRounds(used, blocks, std::size_t(64) * kBlockRows, [](std::size_t) { return kBlockRows; },
                   [&](std::size_t b, int) {
                     const std::size_t begin = b * kBlockRows, end = std::min(n, begin + kBlockRows);
                     for (std::size_t j = 0; j < from.size(); ++j)
                       std::memcpy(to + j * n + begin, from[j] + begin, (end - begin) * sizeof(int));
                   });
  return out;
}
