// Test and benchmark support: random code-like texts drawn from R's uniform
// generator, fast integer formatting, and profiler hooks that do nothing.
#include "dxcode.h"

#include <R_ext/Random.h>

#include <cmath>
#include <cstdio>

namespace {

const std::size_t kMaxCount = 2147483647;
const char* const kBadCount = "n must be a count from 0 to 2147483647, not negative or NA";

// Counts arrive unchecked: the entry layer turns a negative, NA or huge count
// into the largest count. Checked before any draw, so a refused call leaves
// R's random stream where it was.
void checkCount(std::size_t n) {
  if (n > kMaxCount) dxStop(kBadCount);
}

// n uniform numbers in the open interval (0, 1), in the order R's runif(n)
// would give them. The nested scope keeps R's stream also for callers that
// come through the registry, outside an entry routine's scope.
std::vector<double> drawUniform(std::size_t n) {
  std::vector<double> draws(n);
  Rcpp::RNGScope scope;
  InterruptCheck interrupts;
  for (double& u : draws) {
    do u = unif_rand(); while (!(u > 0 && u < 1));
    interrupts.advance();
  }
  return draws;
}

// printf-style formats of a scaled draw; every text fits in 6 characters.
std::string formatted(const char* format, double value) {
  char buffer[32];
  int length = std::snprintf(buffer, sizeof buffer, format, value);
  return std::string(buffer, static_cast<std::size_t>(length));
}

std::vector<std::string> randomTexts(std::size_t n, double scale, const char* format) {
  checkCount(n);
  std::vector<std::string> texts;
  texts.reserve(n);
  InterruptCheck interrupts;
  for (double u : drawUniform(n)) {
    texts.push_back(formatted(format, scale * u));
    interrupts.advance();
  }
  return texts;
}

// The 32 bits of `value` as an unsigned decimal number: ten digits at most.
typedef char UnsignedText[11];
const char* formatUnsigned(int value, UnsignedText& buffer) {
  std::snprintf(buffer, sizeof buffer, "%u", static_cast<unsigned>(value));
  return buffer;
}

}  // namespace

Rcpp::NumericVector randomMajorCpp(int n) {
  if (n < 0) dxStop(kBadCount);  // R's NA integer is negative too
  std::vector<double> draws = drawUniform(static_cast<std::size_t>(n));
  return Rcpp::NumericVector(dxMakeR([&] {
    SEXP majors = Rf_allocVector(REALSXP, n);
    for (int i = 0; i < n; ++i) REAL(majors)[i] = std::floor(999 * draws[i]);
    return majors;
  }));
}

std::vector<std::string> dxcodeRandomShortN(std::vector<std::string>::size_type n) {
  return randomTexts(n, 99999, "%.0f");
}

std::vector<std::string> dxcodeRandomShortV(std::vector<std::string>::size_type n) {
  return randomTexts(n, 9999, "V%.0f");
}

std::vector<std::string> dxcodeRandomShortE(std::vector<std::string>::size_type n) {
  return randomTexts(n, 9999, "E%.0f");
}

// Mixed kinds; the kind comes from the same draw, so each text costs one draw.
std::vector<std::string> dxcodeRandomShort(std::vector<std::string>::size_type n) {
  checkCount(n);
  std::vector<std::string> texts;
  texts.reserve(n);
  InterruptCheck interrupts;
  for (double u : drawUniform(n)) {
    interrupts.advance();
    double x = 99999 * u;
    switch (static_cast<int>(std::trunc(x)) % 3) {
      case 0: texts.push_back(formatted("%.0f", x)); break;
      case 1: texts.push_back(formatted("V%.0f", x / 10)); break;
      default: texts.push_back(formatted("E%.0f", x / 10)); break;
    }
  }
  return texts;
}

std::vector<std::string> fastIntToStringStd(std::vector<int> x) {
  if (x.empty()) return std::vector<std::string>();
  std::vector<std::string> texts(x.size());
  UnsignedText buffer;
  for (std::size_t i = 0; i < x.size(); ++i) texts[i] = formatUnsigned(x[i], buffer);
  return texts;
}

Rcpp::CharacterVector fastIntToStringRcpp(Rcpp::IntegerVector x) {
  const R_xlen_t n = x.size();
  return Rcpp::CharacterVector(dxMakeR([&] {
    SEXP texts = PROTECT(Rf_allocVector(STRSXP, n));
    UnsignedText buffer;
    InterruptCheck interrupts;
    for (R_xlen_t i = 0; i < n; ++i) {
      SET_STRING_ELT(texts, i, Rf_mkChar(formatUnsigned(x[i], buffer)));
      interrupts.advance();
    }
    UNPROTECT(1);
    return texts;
  }));
}

// Hooks for R code that asks a profiler to start its instrumentation; this
// build has none to start.
int callgrindStart(bool) { return 0; }
int valgrindCallgrindStart(bool) { return 0; }

// The home place of every key of `keys` in the hash table `table` of `places`
// places, as the library's hashes of this build give it (see dxcode.h); NA
// for a key that the table never holds. Tables: "visit lookup" (visit texts
// of the table routine), "pass keys" (ids and code strings of the comorbidity
// pass, any id type), "visit index" (visits of the long-to-wide routine),
// "memo" and "code index" (the ICD-10-CM lookups).
SEXP hashHomes(SEXP table, SEXP keys, SEXP places) {
  if (TYPEOF(table) != STRSXP || XLENGTH(table) != 1 || STRING_ELT(table, 0) == NA_STRING)
    dxStop("`table` must be the name of a hash table");
  const std::string name = stringText(STRING_ELT(table, 0));
  if (TYPEOF(places) != REALSXP || XLENGTH(places) != 1 || !(REAL(places)[0] >= 1) ||
      REAL(places)[0] > 4294967296.0)
    dxStop("`places` must be a power of two from 1 to 2^32");
  const std::uint64_t size = static_cast<std::uint64_t>(REAL(places)[0]);
  if ((size & (size - 1)) != 0 || static_cast<double>(size) != REAL(places)[0])
    dxStop("`places` must be a power of two from 1 to 2^32");
  const R_xlen_t n = Rf_xlength(keys);
  Rcpp::NumericVector homes(Rcpp::no_init(n));
  double* out = homes.begin();
  if (name == "pass keys") {
    passKeyHomes(keys, size, out);
    return homes;
  }
  std::int64_t (*home)(SEXP, std::uint64_t) =
      name == "visit lookup" ? visitLookupHome
      : name == "visit index" ? visitIndexHome
      : name == "memo" ? memoHome
      : name == "code index" ? codeIndexHome
      : nullptr;
  if (home == nullptr) dxStop("`table` must be the name of a hash table, not '" + name + "'");
  if (TYPEOF(keys) != STRSXP) dxStop("the keys of '" + name + "' must be a character vector");
  for (R_xlen_t i = 0; i < n; ++i) {
    const std::int64_t at = home(STRING_ELT(keys, i), size);
    out[i] = at < 0 ? NA_REAL : static_cast<double>(at);
  }
  return homes;
}
