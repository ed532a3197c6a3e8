// ICD-10-CM codes as the R lookups read them, and the hash index of the
// shipped code list that they look codes up in. These routines serve the
// package's own R code (DXCODE_INTERNAL_ROUTINES in dxcode.h); the entry layer
// turns their exceptions into R errors.
#include "dxcode.h"
#include "hash_table.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The longest ICD-10-CM code in short form, and in decimal form.
constexpr std::size_t kShortMax = 7;
constexpr std::size_t kDecimalMax = kShortMax + 1;

// The tag of the external pointer that holds an index.
const char* const kIndexTag = "dxcode_icd10cm_index";

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool isAsciiUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool isCodeChar(char c) { return isAsciiDigit(c) || isAsciiUpper(c); }
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The Unicode blanks as UTF-8 (texts are translated to UTF-8 before they are
// read): no-break, typographic, ideographic and zero-width spaces, line
// separators and the byte-order mark, as blank_chars in R/checks.R lists them.
const std::string_view kUnicodeBlanks[] = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
    "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
    "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\x8B",
    "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
    "\xEF\xBB\xBF"};

// The length of the blank that `text` starts with (`atEnd` false) or ends with
// (true), 0 for none.
std::size_t blankLength(std::string_view text, bool atEnd) {
  if (text.empty()) return 0;
  const char edge = atEnd ? text.back() : text.front();
  if (isBlank(edge)) return 1;
  // Every Unicode blank has bytes beyond ASCII: most texts stop here.
  if (static_cast<unsigned char>(edge) < 0x80) return 0;
  for (std::string_view blank : kUnicodeBlanks) {
    if (text.size() >= blank.size() &&
        text.compare(atEnd ? text.size() - blank.size() : 0, blank.size(), blank) == 0)
      return blank.size();
  }
  return 0;
}

// `text` without the blanks at both ends.
std::string_view trimBlanks(std::string_view text) {
  while (std::size_t n = blankLength(text, false)) text.remove_prefix(n);
  while (std::size_t n = blankLength(text, true)) text.remove_suffix(n);
  return text;
}
char asciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The form that codes are read in: each by its own (a point means decimal), or
// all short, or all decimal.
enum class Form { own, shortOnly, decimalOnly };

// Writes the short form of `text` into `out` (room for kShortMax) and returns
// its length, or 0 where the text is no ICD-10-CM code in `form`. The text is
// trimmed of blanks at both ends (see trimBlanks()) and upper-cased; a
// decimal code has its point after the third character; a code is a letter,
// two characters of which at least one is a digit (E11, C4A, QA0), then up to
// four letters or digits.
std::size_t shortForm(std::string_view text, Form form, char* out) {
  text = trimBlanks(text);
  const std::size_t begin = 0, end = text.size();
  if (end - begin > kDecimalMax) return 0;
  std::size_t length = 0;
  bool point = false;
  for (std::size_t i = begin; i < end; ++i) {
    const char c = asciiUpper(text[i]);
    if (c == '.' && !point && i - begin == 3) {
      point = true;
      continue;
    }
    if (!isCodeChar(c) || length == kShortMax) return 0;
    out[length++] = c;
  }
  if (length < 3) return 0;
  if (form == Form::shortOnly && point) return 0;
  if (form == Form::decimalOnly && !point && length > 3) return 0;
  const bool digitSecond = isAsciiDigit(out[1]);
  if (!isAsciiUpper(out[0]) || (!digitSecond && !isAsciiDigit(out[2]))) return 0;
  return length;
}

// A short code of up to 8 characters packed into one integer, its bytes in
// order from the lowest; 0 stands for no code (codes hold no zero bytes).
std::uint64_t packCode(const char* code, std::size_t length) {
  std::uint64_t key = 0;
  for (std::size_t i = 0; i < length; ++i)
    key |= static_cast<std::uint64_t>(static_cast<unsigned char>(code[i])) << (8 * i);
  return key;
}

// The hash index of a code list: short code -> 1-based row. A code is a
// single integer, so a lookup reads one place (rarely a few adjacent ones) and
// never the list's strings.
struct CodeIndex {
  KeyTable rows;
  explicit CodeIndex(std::size_t n) : rows(n) {}

  // The first row of a code that is listed twice wins, as with match().
  void insert(std::uint64_t key, int row) {
    bool added = false;
    rows.findOrAdd(key, static_cast<std::uint32_t>(row), added);
  }

  int find(std::uint64_t key) const {
    const std::int64_t row = rows.find(key);
    return row < 0 ? NA_INTEGER : static_cast<int>(row);
  }
};

void deleteIndex(SEXP pointer) {
  delete static_cast<CodeIndex*>(R_ExternalPtrAddr(pointer));
  R_ClearExternalPtr(pointer);
}

// The packed key of a text that is already a short code (upper case, no
// point, no blanks), or 0: only such codes of a list can ever be found.
std::uint64_t listedKey(std::string_view text) {
  char code[kShortMax];
  const std::size_t length = shortForm(text, Form::shortOnly, code);
  return length != 0 && length == text.size() && std::memcmp(code, text.data(), length) == 0
             ? packCode(code, length)
             : 0;
}

// Adds every short code of `codes` (a character vector) to `index`.
void addCodes(CodeIndex& index, SEXP codes) {
  for (R_xlen_t i = 0, n = XLENGTH(codes); i < n; ++i) {
    const std::uint64_t key = listedKey(stringBytes(STRING_ELT(codes, i)));
    if (key != 0) index.insert(key, static_cast<int>(i + 1));
  }
}

Form formOf(SEXP shortCode) {
  if (TYPEOF(shortCode) != LGLSXP || XLENGTH(shortCode) != 1)
    dxStop("`short_code` must be TRUE, FALSE or NA");
  const int value = LOGICAL(shortCode)[0];
  return value == NA_LOGICAL ? Form::own : value ? Form::shortOnly : Form::decimalOnly;
}

void checkCodes(SEXP x) {
  if (TYPEOF(x) != STRSXP) dxStop("`x` must be a character vector");
}

const CodeIndex& indexOf(SEXP pointer) {
  if (TYPEOF(pointer) != EXTPTRSXP || R_ExternalPtrTag(pointer) != Rf_install(kIndexTag) ||
      R_ExternalPtrAddr(pointer) == nullptr)
    dxStop("`index` must be an ICD-10-CM code index");
  return *static_cast<const CodeIndex*>(R_ExternalPtrAddr(pointer));
}

// The value (a row) of each distinct text met so far, by the address of its
// string: code columns repeat a few thousand texts, and a text met again costs
// one probe instead of reading and hashing its bytes. Strings are R's cached
// CHARSXPs, and every string of `x` stays alive during the call, so an address
// stands for one text. Not used for an ALTREP vector, whose elements may be
// made afresh on each read. It holds at most kMemoMaxTexts texts: the first
// ones met.
constexpr std::size_t kMemoMaxTexts = std::size_t(1) << 17;

struct Memo {
  KeyTable rows;
  bool on;

  explicit Memo(SEXP x)
      : on(!ALTREP(x) && XLENGTH(x) >= 64) {
    if (on) rows.reset(std::min<std::size_t>(kMemoMaxTexts, static_cast<std::size_t>(XLENGTH(x))));
  }

  // The value of `text`, or -1 when it was not kept.
  std::int64_t find(SEXP text) const { return on ? rows.find(dxAddressKey(text)) : -1; }

  void keep(SEXP text, int value) {
    if (!on || rows.size() >= kMemoMaxTexts) return;
    bool added = false;
    rows.findOrAdd(dxAddressKey(text), static_cast<std::uint32_t>(value), added);
  }
};

}  // namespace

std::int64_t memoHome(SEXP text, std::uint64_t places) {
  return static_cast<std::int64_t>(dxHashHome(dxHashMix(dxAddressKey(text)), places));
}

// The index holds short codes only (addCodes): any other text has no place.
std::int64_t codeIndexHome(SEXP code, std::uint64_t places) {
  const std::uint64_t key = code == NA_STRING ? 0 : listedKey(stringBytes(code));
  if (key == 0) return -1;
  return static_cast<std::int64_t>(dxHashHome(dxHashMix(key), places));
}

// The index of a code list (a character vector of short codes, no NA) as an
// external pointer that frees the index with it.
SEXP icd10cmIndex(SEXP codes) {
  checkCodes(codes);
  const R_xlen_t n = XLENGTH(codes);
  if (n >= INT_MAX / 4) dxStop("the code list is too long to index");
  for (R_xlen_t i = 0; i < n; ++i)
    if (STRING_ELT(codes, i) == NA_STRING) dxStop("the code list holds NA");
  Rcpp::Shield<SEXP> pointer(R_MakeExternalPtr(nullptr, Rf_install(kIndexTag), R_NilValue));
  R_RegisterCFinalizerEx(pointer, deleteIndex, TRUE);
  std::unique_ptr<CodeIndex> index(new CodeIndex(static_cast<std::size_t>(n)));
  addCodes(*index, codes);
  R_SetExternalPtrAddr(pointer, index.release());
  return pointer;
}

// The 1-based rows of the list that `x` reads as (see shortForm()), NA where
// a text is NA, no code or not in the list. `short_code` NA reads each code by
// its own form.
SEXP icd10cmRows(SEXP pointer, SEXP x, SEXP shortCode) {
  const CodeIndex& index = indexOf(pointer);
  checkCodes(x);
  const Form form = formOf(shortCode);
  const R_xlen_t n = XLENGTH(x);
  Memo memo(x);
  Rcpp::IntegerVector rows(Rcpp::no_init(n));
  int* out = rows.begin();
  char code[kShortMax];
  for (R_xlen_t i = 0; i < n; ++i) {
    SEXP text = STRING_ELT(x, i);
    const std::int64_t seen = memo.find(text);
    if (seen >= 0) {
      out[i] = static_cast<int>(static_cast<std::uint32_t>(seen));
      continue;
    }
    const std::size_t length = text == NA_STRING ? 0 : shortForm(stringBytes(text), form, code);
    out[i] = length ? index.find(packCode(code, length)) : NA_INTEGER;
    memo.keep(text, out[i]);
  }
  return rows;
}

// The short forms of `x` (see shortForm()), NA where a text is NA or no code.
// The memo keeps, for each text met, the row of `x` where it was first read.
SEXP icd10cmShort(SEXP x, SEXP shortCode) {
  checkCodes(x);
  const Form form = formOf(shortCode);
  const R_xlen_t n = XLENGTH(x);
  Memo memo(x);
  Rcpp::CharacterVector out(Rcpp::no_init(n));
  char code[kShortMax];
  for (R_xlen_t i = 0; i < n; ++i) {
    SEXP text = STRING_ELT(x, i);
    const std::int64_t seen = memo.find(text);
    if (seen >= 0) {
      SET_STRING_ELT(out, i, STRING_ELT(out, static_cast<R_xlen_t>(seen)));
      continue;
    }
    if (i <= INT_MAX) memo.keep(text, static_cast<int>(i));
    const std::string_view bytes = stringBytes(text);
    const std::size_t length = text == NA_STRING ? 0 : shortForm(bytes, form, code);
    // A text that is its own short form (most of a clean column) is kept as
    // it is, which spares the lookup of a new string in R's cache.
    const bool same = length == bytes.size() && std::memcmp(code, bytes.data(), length) == 0;
    SET_STRING_ELT(out, i, length == 0 ? NA_STRING
                           : same      ? text
                                       : Rf_mkCharLenCE(code, static_cast<int>(length), CE_UTF8));
  }
  return out;
}
