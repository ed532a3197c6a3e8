// The texts of numeric ids as dxcode writes them (row names and id columns
// of comorbid()'s result): double ids and bit64's 64-bit integer ids. Forms
// are found in parallel; R's strings are made on the main thread only.
#include "dxcode.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

const std::size_t kBlockIds = std::size_t(1) << 16;
// Ids per thread between two interrupt checks.
const std::size_t kRoundIdsPerThread = std::size_t(1) << 21;

std::string count(std::size_t n) { return std::to_string(n); }

SEXP allocate(SEXPTYPE type, R_xlen_t length, const std::string& label) {
  return dxMakeR([=] { return Rf_allocVector(type, length); }, label);
}

// body(begin, end) for the blocks of kBlockIds ids of [0, n) on `threads`
// threads, with an interrupt check between rounds of blocks.
template <class Body>
void parallelBlocks(int threads, std::size_t n, const Body& body) {
  dxParallelRounds(threads, (n + kBlockIds - 1) / kBlockIds, kRoundIdsPerThread * static_cast<std::size_t>(threads),
                   [](std::size_t) { return kBlockIds; },
                   [&](std::size_t b, int) { body(b * kBlockIds, std::min(n, (b + 1) * kBlockIds)); });
}

// How an id of a double vector (or of bit64's integer64, `int64`) is written.
enum class IdForm : unsigned char { integer, whole, na, nan, inf, minusInf, other };

IdForm idForm(double x, bool int64, long long& whole) {
  if (int64) {
    std::memcpy(&whole, &x, sizeof whole);
    if (whole == LLONG_MIN) return IdForm::na;
    return whole >= -INT_MAX && whole <= INT_MAX ? IdForm::integer : IdForm::whole;
  }
  if (std::isnan(x)) return R_IsNA(x) ? IdForm::na : IdForm::nan;
  if (std::isinf(x)) return x > 0 ? IdForm::inf : IdForm::minusInf;
  if (x != std::trunc(x) || std::fabs(x) >= 1e15) return IdForm::other;
  whole = static_cast<long long>(x);  // -0 is 0
  return whole >= -INT_MAX && whole <= INT_MAX ? IdForm::integer : IdForm::whole;
}

// The decimal digits of `value` into `text` (room for 21), their length.
int wholeText(long long value, char* text) {
  char digits[20];
  int n = 0;
  unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                           : static_cast<unsigned long long>(value);
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  int length = 0;
  if (value < 0) text[length++] = '-';
  while (n > 0) text[length++] = digits[--n];
  return length;
}

// A character vector of `n` strings, string i made by stringAt(i, text) (with
// `text` room for 24 bytes), in rounds of a million strings made without C++
// objects, between interrupt checks. `what` names it should memory run out.
template <class StringAt>
SEXP textsOf(std::size_t n, const std::string& what, const StringAt& stringAt) {
  Rcpp::Shield<SEXP> out(allocate(STRSXP, static_cast<R_xlen_t>(n), what));
  const std::size_t round = std::size_t(1) << 20;
  for (std::size_t begin = 0; begin < n; begin += round) {
    const std::size_t end = std::min(n, begin + round);
    dxMakeR([&] {
      char text[24];
      for (std::size_t i = begin; i < end; ++i) SET_STRING_ELT(out, static_cast<R_xlen_t>(i), stringAt(i, text));
      return R_NilValue;
    }, what);
    Rcpp::checkUserInterrupt();
  }
  return out;
}

}  // namespace

// The decimal texts of 64-bit integers (a double vector holding their bits, as
// bit64's integer64 does), NA for NA (INT64_MIN), as bit64 prints them.
SEXP int64Text(SEXP x) {
  if (TYPEOF(x) != REALSXP) dxStop("`x` must be a double vector holding 64-bit integers, not " + std::string(Rf_type2char(TYPEOF(x))));
  const R_xlen_t n = XLENGTH(x);
  const std::string what = count(n) + " texts of 64-bit ids";
  const double* values = REAL_RO(x);
  return textsOf(static_cast<std::size_t>(n), what, [&](std::size_t i, char* text) {
    long long value;
    std::memcpy(&value, values + i, sizeof value);
    return value == LLONG_MIN ? NA_STRING : Rf_mkCharLen(text, wholeText(value, text));
  });
}

// The texts of double ids (or of bit64's integer64 ids) as dxcode writes
// them: when every id is NA or a whole number that an integer holds, the ids
// as an integer vector (NA for NA, 0 for -0), whose as.character() gives the
// texts; else their texts, whole numbers below 1e15 by their digits (100000
// as "100000"), "NaN", "Inf" and "-Inf", NA for NA, and NA for the other
// values (fractional, 1e15 and beyond), which R writes (as.character()). A
// 64-bit integer is written by its digits. The forms are found in parallel;
// R's strings are made on this thread.
SEXP idTexts(SEXP x) {
  if (TYPEOF(x) != REALSXP) dxStop("`x` must be a double vector, not " + std::string(Rf_type2char(TYPEOF(x))));
  const bool int64 = dxIsInt64(x);
  const std::size_t n = static_cast<std::size_t>(XLENGTH(x));
  const double* values = REAL_RO(x);
  // A few nanoseconds an id: threads pay only for several million ids.
  const int threads = n < (std::size_t(1) << 22) ? 1 : std::min(dxThreadCount(0), 4);
  std::vector<IdForm> forms;
  std::vector<long long> wholes;
  dxAllocating(count(n) + " texts of ids of comorbid", [&] {
    forms.resize(n);
    wholes.resize(n);
  });
  std::vector<char> onlyIntegers((n + kBlockIds - 1) / kBlockIds, 1);
  parallelBlocks(threads, n, [&](std::size_t begin, std::size_t end) {
    bool integers = true;
    for (std::size_t i = begin; i < end; ++i) {
      forms[i] = idForm(values[i], int64, wholes[i]);
      integers &= forms[i] == IdForm::integer || forms[i] == IdForm::na;
    }
    onlyIntegers[begin / kBlockIds] = integers;
  });
  const std::string what = count(n) + " texts of ids";
  if (std::all_of(onlyIntegers.begin(), onlyIntegers.end(), [](char c) { return c != 0; })) {
    Rcpp::Shield<SEXP> out(allocate(INTSXP, static_cast<R_xlen_t>(n), what));
    int* integers = INTEGER(out);
    parallelBlocks(threads, n, [&](std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i)
        integers[i] = forms[i] == IdForm::na ? NA_INTEGER : static_cast<int>(wholes[i]);
    });
    return out;
  }
  return textsOf(n, what, [&](std::size_t i, char* text) {
    switch (forms[i]) {
      case IdForm::integer:
      case IdForm::whole: return Rf_mkCharLen(text, wholeText(wholes[i], text));
      case IdForm::nan: return Rf_mkChar("NaN");
      case IdForm::inf: return Rf_mkChar("Inf");
      case IdForm::minusInf: return Rf_mkChar("-Inf");
      case IdForm::na:
      case IdForm::other: break;
    }
    return NA_STRING;
  });
}

