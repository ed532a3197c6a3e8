// The least work a comorbidity pass over rows sorted by visit can do: each
// code's string address looked up in a table of address -> mask built
// beforehand, the mask ORed into its visit's slot (a visit opens where the id
// address changes), and the visits' slots written out as a logical matrix.
// The yardstick of bench/pass_kernel.R; no part of the package.
#include <Rcpp.h>
#ifdef _OPENMP
#include <omp.h>
#endif
#include <cstdint>
#include <vector>

namespace {

std::uint64_t mix(std::uint64_t k) {
  k ^= k >> 33;
  k *= 0xff51afd7ed558ccdULL;
  k ^= k >> 33;
  k *= 0xc4ceb9fe1a85ec53ULL;
  k ^= k >> 33;
  return k;
}

struct Table {
  std::vector<std::uint64_t> keys;
  std::vector<std::uint32_t> masks;
  std::size_t mask = 0;
  std::uint32_t find(std::uint64_t key) const {
    for (std::size_t at = mix(key) & mask;; at = (at + 1) & mask) {
      if (keys[at] == key) return masks[at];
      if (keys[at] == 0) return 0;
    }
  }
};

Table table;

}  // namespace

// The table from the distinct code strings and their flags (at most 32
// comorbidities), outside the timed kernel.
// [[Rcpp::export]]
void kernel_table(Rcpp::CharacterVector distinct, Rcpp::LogicalMatrix flags) {
  std::size_t size = 16;
  while (size < 2 * static_cast<std::size_t>(distinct.size())) size *= 2;
  table.keys.assign(size, 0);
  table.masks.assign(size, 0);
  table.mask = size - 1;
  for (R_xlen_t i = 0; i < distinct.size(); ++i) {
    std::uint32_t m = 0;
    for (int k = 0; k < flags.ncol(); ++k)
      if (flags(i, k)) m |= std::uint32_t(1) << k;
    const std::uint64_t key = reinterpret_cast<std::uintptr_t>(static_cast<SEXP>(distinct[i]));
    std::size_t at = mix(key) & table.mask;
    while (table.keys[at] != 0 && table.keys[at] != key) at = (at + 1) & table.mask;
    table.keys[at] = key;
    table.masks[at] = m;
  }
}

// The V x K flags of rows sorted by visit.
// [[Rcpp::export]]
Rcpp::LogicalMatrix kernel_pass(Rcpp::CharacterVector ids, Rcpp::CharacterVector codes, int k,
                                int threads) {
  const std::size_t n = ids.size();
  const SEXP* id = STRING_PTR_RO(ids);
  const SEXP* code = STRING_PTR_RO(codes);
  // Visits: a first pass numbers the runs per block, the second ORs masks.
  const std::size_t blocks = std::max<std::size_t>(1, std::min<std::size_t>(n, 64 * threads));
  std::vector<std::size_t> begin(blocks + 1), opened(blocks + 1, 0);
  for (std::size_t b = 0; b <= blocks; ++b) begin[b] = n * b / blocks;
#pragma omp parallel for num_threads(threads) schedule(static)
  for (std::size_t b = 0; b < blocks; ++b) {
    std::size_t runs = 0;
    for (std::size_t r = begin[b]; r < begin[b + 1]; ++r) runs += r == 0 || id[r] != id[r - 1];
    opened[b + 1] = runs;
  }
  for (std::size_t b = 0; b < blocks; ++b) opened[b + 1] += opened[b];
  const std::size_t visits = opened[blocks];
  std::vector<std::uint32_t> masks(visits, 0);
#pragma omp parallel for num_threads(threads) schedule(static)
  for (std::size_t b = 0; b < blocks; ++b) {
    std::size_t v = opened[b];
    for (std::size_t r = begin[b]; r < begin[b + 1]; ++r) {
      if (r == 0 || id[r] != id[r - 1]) ++v;
      masks[v - 1] |= table.find(reinterpret_cast<std::uintptr_t>(code[r]));
    }
  }
  Rcpp::LogicalMatrix out(Rcpp::no_init(visits, k));
  int* cells = out.begin();
#pragma omp parallel for num_threads(threads) schedule(static)
  for (int j = 0; j < k; ++j)
    for (std::size_t v = 0; v < visits; ++v) cells[j * visits + v] = (masks[v] >> j) & 1;
  return out;
}
