// Code kinds (numeric, V, E), white-space trimming and small R helpers.
#include "dxcode.h"

#include <algorithm>
#include <cstring>

namespace {

// The lead character: the first one after leading spaces (spaces only).
inline char leadChar(const char* code) {
  while (*code == ' ') ++code;
  // Empty or all-space text stops at the terminator and gives '\0', which matches no kind.
  return *code;
}

const char kWhiteSpace[] = " \f\n\r\t\v";

// strchr also finds the terminator of its list, so without the first test a nul byte would count
// as white space.
inline bool isWhite(char c) { return c != '\0' && std::strchr(kWhiteSpace, c) != nullptr; }

}  // namespace

bool dxcodeIsASingleV(const char* code) {
  char c = leadChar(code);
  return c == 'V' || c == 'v';
}

bool dxcodeIsASingleE(const char* code) {
  char c = leadChar(code);
  return c == 'E' || c == 'e';
}

bool dxcodeIsASingleVE(const char* code) {
  char c = leadChar(code);
  return c == 'V' || c == 'v' || c == 'E' || c == 'e';
}

// The match is case-sensitive, so `leadChars` must list both cases: with "Vv", "  v10" is true and
// a blank text false.
bool dxcodeIsASingle(const char* code, const char* leadChars) {
  char c = leadChar(code);
  return c != '\0' && std::strchr(leadChars, c) != nullptr;
}

// With `negate` each flag is flipped, so a blank text, which has no lead character, comes out
// true.
std::vector<bool> dxcodeIsA(const std::vector<std::string>& codes, const char* leadChars,
                            bool negate) {
  std::vector<bool> flags(codes.size(), false);
  for (std::size_t i = 0; i < codes.size(); ++i)
    flags[i] = dxcodeIsASingle(codes[i].c_str(), leadChars) != negate;
  return flags;
}

std::string trimRightCpp(std::string text) {
  std::size_t end = text.size();
  while (end > 0 && isWhite(text[end - 1])) --end;
  text.erase(end);
  return text;
}

std::string trimLeftCpp(std::string text) {
  std::size_t begin = 0;
  while (begin < text.size() && isWhite(text[begin])) ++begin;
  text.erase(0, begin);
  return text;
}

// Trimming the right end first leaves fewer characters for the left erase to shift.
std::string strimCpp(std::string text) { return trimLeftCpp(trimRightCpp(std::move(text))); }

std::vector<std::string> trimCpp(std::vector<std::string> texts) {
  for (std::string& text : texts) text = strimCpp(std::move(text));
  return texts;
}

// The result is never false: any other type leaves through dxStop.
bool assertFactorOrCharacter(SEXP x) {
  if (!Rf_isString(x) && !Rf_isFactor(x)) dxStop("Must be a factor or character");
  return true;
}

// A list without names (or a value that is no list) has no element of any
// name: R's NULL.
extern "C" SEXP getRListOrDfElement(SEXP list, const char* name) {
  if (TYPEOF(list) != VECSXP) return R_NilValue;
  SEXP names = Rf_getAttrib(list, R_NamesSymbol);
  if (TYPEOF(names) != STRSXP) return R_NilValue;
  R_xlen_t n = std::min(Rf_xlength(list), XLENGTH(names));
  // Names must match byte for byte, and the first of duplicate names wins.
  for (R_xlen_t i = 0; i < n; ++i)
    if (std::strcmp(CHAR(STRING_ELT(names, i)), name) == 0) return VECTOR_ELT(list, i);
  return R_NilValue;
}

// Compacts `text` in place, so it must be writable and nul-terminated; `out` never passes `in`,
// and removing '.' turns "1.2.3" into "123".
extern "C" void delanychar(char* text, int character) {
  const char removed = static_cast<char>(character);
  if (removed == '\0') return;
  char* out = text;
  for (const char* in = text; *in; ++in)
    if (*in != removed) *out++ = *in;
  *out = '\0';
}
