// ICD-10-CM codes as the R lookups read them, and the hash index of the
// shipped code list that they look codes up in. These routines serve the
// package's own R code (DXCODE_INTERNAL_ROUTINES in dxcode.h); the entry layer
// turns their exceptions into R errors.
#include "dxcode.h"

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

// The place of a packed code in a table of 2^(64 - shift) places.
std::size_t codeHome(std::uint64_t key, int shift) {
  return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> shift);
}

// The hash index of a code list: short code -> 1-based row, in one flat table
// with open addressing. A code is a single integer, so a lookup reads one slot
// (rarely a few adjacent ones) and never the list's strings.
struct CodeIndex {
  struct Slot {
    std::uint64_t key;
    int row;
  };
  std::vector<Slot> slots;  // a power of two, at most half full
  int shift;                // 64 - log2(slots.size())

  explicit CodeIndex(std::size_t n) : shift(64) {
    std::size_t size = 1;
    while (size < 2 * n + 2) {
      size *= 2;
      --shift;
    }
    slots.assign(size, Slot{0, 0});
  }

  std::size_t home(std::uint64_t key) const { return codeHome(key, shift); }

  // The first row of a code that is listed twice wins, as with match().
  void insert(std::uint64_t key, int row) {
    const std::size_t mask = slots.size() - 1;
    for (std::size_t i = home(key);; i = (i + 1) & mask) {
      if (slots[i].key == key) return;
      if (slots[i].key == 0) {
        slots[i] = Slot{key, row};
        return;
      }
    }
  }

  int find(std::uint64_t key) const {
    const std::size_t mask = slots.size() - 1;
    for (std::size_t i = home(key);; i = (i + 1) & mask) {
      if (slots[i].key == key) return slots[i].row;
      if (slots[i].key == 0) return NA_INTEGER;
    }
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

// The row of each distinct text met so far, by the address of its string,
// direct-mapped: code columns repeat a few thousand texts, and a text met
// again costs one slot read instead of reading and hashing its bytes. Strings
// are R's cached CHARSXPs, and every string of `x` stays alive during the
// call, so an address stands for one text. Not used for an ALTREP vector,
// whose elements may be made afresh on each read.
struct Memo {
  SEXP text;
  int row;
};
constexpr std::size_t kMemoMaxSlots = std::size_t(1) << 18;

// The places of the memo for `x`: a power of two, 0 for no memo.
std::size_t memoPlaces(SEXP x) {
  const R_xlen_t n = XLENGTH(x);
  if (ALTREP(x) || n < 64) return 0;
  std::size_t slots = 1;
  while (slots < kMemoMaxSlots && slots < static_cast<std::size_t>(n)) slots *= 2;
  return slots;
}

std::size_t memoSlot(SEXP text, std::size_t mask) {
  const auto address = reinterpret_cast<std::uintptr_t>(text);
  return static_cast<std::size_t>((static_cast<std::uint64_t>(address) * 0x9E3779B97F4A7C15ULL) >> 40) & mask;
}

}  // namespace

std::int64_t memoHome(SEXP text, std::uint64_t places) {
  return static_cast<std::int64_t>(memoSlot(text, static_cast<std::size_t>(places - 1)));
}

// The index holds short codes only (addCodes): any other text has no place.
std::int64_t codeIndexHome(SEXP code, std::uint64_t places) {
  const std::uint64_t key = code == NA_STRING ? 0 : listedKey(stringBytes(code));
  if (key == 0) return -1;
  int shift = 64;
  for (std::uint64_t size = 1; size < places; size *= 2) --shift;
  return shift == 64 ? 0 : static_cast<std::int64_t>(codeHome(key, shift));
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
  std::vector<Memo> memo(memoPlaces(x), Memo{nullptr, NA_INTEGER});
  Rcpp::IntegerVector rows(Rcpp::no_init(n));
  int* out = rows.begin();
  char code[kShortMax];
  for (R_xlen_t i = 0; i < n; ++i) {
    SEXP text = STRING_ELT(x, i);
    Memo* seen = memo.empty() ? nullptr : &memo[memoSlot(text, memo.size() - 1)];
    if (seen != nullptr && seen->text == text) {
      out[i] = seen->row;
      continue;
    }
    const std::size_t length = text == NA_STRING ? 0 : shortForm(stringBytes(text), form, code);
    out[i] = length ? index.find(packCode(code, length)) : NA_INTEGER;
    if (seen != nullptr) *seen = Memo{text, out[i]};
  }
  return rows;
}

// The short forms of `x` (see shortForm()), NA where a text is NA or no code.
// The memo keeps, for each text met, the row of `x` where it was first read.
SEXP icd10cmShort(SEXP x, SEXP shortCode) {
  checkCodes(x);
  const Form form = formOf(shortCode);
  const R_xlen_t n = XLENGTH(x);
  std::vector<Memo> memo(memoPlaces(x), Memo{nullptr, 0});
  Rcpp::CharacterVector out(Rcpp::no_init(n));
  char code[kShortMax];
  for (R_xlen_t i = 0; i < n; ++i) {
    SEXP text = STRING_ELT(x, i);
    Memo* seen = memo.empty() ? nullptr : &memo[memoSlot(text, memo.size() - 1)];
    if (seen != nullptr && seen->text == text) {
      SET_STRING_ELT(out, i, STRING_ELT(out, seen->row));
      continue;
    }
    if (seen != nullptr && i <= INT_MAX) *seen = Memo{text, static_cast<int>(i)};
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
