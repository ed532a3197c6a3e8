// Code forms: major padding, splits into major and minor, joins, short/decimal
// conversion and zero padding of whole codes.
//
// Every vector operation is one loop over the codes that reads the bytes of
// each R string in place and builds at most one new R string per result.
// Because R keeps one string object per distinct text and code vectors repeat
// a few thousand codes many times, each loop remembers where it first met an
// input string object and copies that earlier result for every repeat.
#include "dxcode.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>

namespace {

// ---- Bytes of a text ------------------------------------------------------------

// A run of bytes inside a terminated text (an R string or a std::string). The
// kind tests read the terminated form from `p`; a run that starts after any
// leading spaces and is not empty gives them the same lead character.
struct Text {
  const char* p;
  R_len_t n;
};

Text textOf(SEXP s) { return {CHAR(s), LENGTH(s)}; }

// The characters that the trims remove, tabulated at load from strimCpp itself
// (trimLeftCpp removes the same characters from the left end).
std::array<bool, 256> tabulateTrimmed() {
  std::array<bool, 256> trimmed{};
  for (int c = 1; c < 256; ++c)
    trimmed[c] = strimCpp(std::string(1, static_cast<char>(c))).empty();
  return trimmed;
}

const std::array<bool, 256> kTrimmed = tabulateTrimmed();

inline bool isTrimmed(char c) { return kTrimmed[static_cast<unsigned char>(c)]; }

Text trimLeft(Text t) {
  while (t.n > 0 && isTrimmed(*t.p)) ++t.p, --t.n;
  return t;
}

Text trimBoth(Text t) {
  while (t.n > 0 && isTrimmed(t.p[t.n - 1])) --t.n;
  return trimLeft(t);
}

enum class Kind { numeric, v, e };

inline Kind kindOf(const char* code) {
  if (dxcodeIsASingleE(code)) return Kind::e;
  return dxcodeIsASingleV(code) ? Kind::v : Kind::numeric;
}

// The kind of a run: an empty run has no lead character, so it is numeric.
inline Kind kindOf(Text t) { return t.n == 0 ? Kind::numeric : kindOf(t.p); }

// ---- Majors ---------------------------------------------------------------------

// A major as it is written out: its bytes with `zeros` zeros inserted before
// byte `at`. `valid` false stands for NA (or "" in the plain-text variant).
struct Major {
  Text text;
  int zeros;
  int at;
  bool valid;
};

const Major kNoMajor = {{"", 0}, 0, 0, false};

// The fixed-width padding of a major of kind `kind`: three characters for
// numeric majors, the letter and two for V majors, the letter and three for E.
Major padMajor(Text m, Kind kind) {
  switch (kind) {
    case Kind::numeric:
      if (m.n < 1 || m.n > 3) return kNoMajor;
      return {m, 3 - m.n, 0, true};
    case Kind::v:
      if (m.n < 2 || m.n > 3) return kNoMajor;
      return {m, 3 - m.n, 1, true};
    case Kind::e:
      if (m.n < 2 || m.n > 4) return kNoMajor;
      return {m, 4 - m.n, 1, true};
  }
  return kNoMajor;
}

// The lighter padding of the joins: lone letters stay, and any two-character
// major gets one zero (after the letter of V and E majors).
Major joinMajor(SEXP major) {
  if (major == NA_STRING || LENGTH(major) == 0) return kNoMajor;
  Text m = textOf(major);
  bool letter = dxcodeIsASingleVE(m.p);
  if (m.n == 1) return {m, letter ? 0 : 2, 0, true};
  if (m.n == 2) return {m, 1, letter ? 1 : 0, true};
  return {m, 0, 0, true};
}

void append(std::string& out, Text t) { out.append(t.p, t.n); }

void appendMajor(std::string& out, const Major& m) {
  out.append(m.text.p, m.at);
  out.append(m.zeros, '0');
  out.append(m.text.p + m.at, m.text.n - m.at);
}

// ---- Making R strings -------------------------------------------------------------

// The encoding of a result cut from or built around `source`: the one that
// `source` declares (none for ASCII texts, which R never marks), so that a
// latin1 or UTF-8 code gives results in its own encoding.
cetype_t encodingOf(SEXP source) {
  return source == NA_STRING ? CE_NATIVE : Rf_getCharCE(source);
}

// An R string of the bytes in the encoding of `source`. When they are exactly
// the bytes of `source`, that string is reused: R would return the same
// object, this only saves the global lookup.
SEXP makeString(const char* p, std::size_t n, SEXP source) {
  if (n > static_cast<std::size_t>(INT_MAX))
    dxStop("R character strings are limited to 2^31-1 bytes");
  if (source != NA_STRING && static_cast<std::size_t>(LENGTH(source)) == n &&
      std::memcmp(CHAR(source), p, n) == 0)
    return source;
  return Rf_mkCharLenCE(p, static_cast<int>(n), encodingOf(source));
}

SEXP makeString(const std::string& bytes, SEXP source) {
  return makeString(bytes.data(), bytes.size(), source);
}

SEXP makeMajor(const Major& m, std::string& buffer, SEXP source) {
  if (!m.valid) return NA_STRING;
  buffer.clear();
  appendMajor(buffer, m);
  return makeString(buffer, source);
}

// ---- Repeats of input strings -----------------------------------------------------

// Remembers the index at which a key (one or two R string objects) was first
// seen in a loop. The table is sized for the loop and capped; once half full
// it stops recording and only looks up. Every window of lookups checks that
// repeats are common enough to pay for the lookups; when they are not (codes
// mostly distinct), the table gives up and every key counts as new.
class FirstSeen {
 public:
  explicit FirstSeen(R_xlen_t n) {
    std::size_t wanted = static_cast<std::size_t>(n < kMaxRecorded ? n : kMaxRecorded) * 2;
    std::size_t size = 16;
    while (size < wanted) size *= 2;
    slots_.assign(size, Slot{nullptr, nullptr, 0});
    mask_ = size - 1;
    room_ = size / 2;
  }

  // The earlier index of the key, or -1 after noting `i` as its first index.
  R_xlen_t find(SEXP a, SEXP b, R_xlen_t i) {
    if (gaveUp_) return -1;
    if (++looked_ == kWindow) {
      gaveUp_ = found_ < kWindow / 8;
      looked_ = found_ = 0;
    }
    std::uintptr_t h = reinterpret_cast<std::uintptr_t>(a) * 0x9E3779B97F4A7C15ull ^
                       reinterpret_cast<std::uintptr_t>(b);
    h = (h ^ (h >> 29)) * 0xBF58476D1CE4E5B9ull;
    for (std::size_t s = (h >> 32) & mask_;; s = (s + 1) & mask_) {
      Slot& slot = slots_[s];
      if (slot.a == a && slot.b == b) {
        ++found_;
        return slot.first;
      }
      if (slot.a == nullptr) {
        if (room_ > 0) {
          slot = Slot{a, b, i};
          --room_;
        }
        return -1;
      }
    }
  }

 private:
  static constexpr R_xlen_t kMaxRecorded = 1 << 17;
  static constexpr std::size_t kWindow = 1 << 16;
  struct Slot {
    SEXP a;
    SEXP b;
    R_xlen_t first;
  };
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::size_t room_ = 0;
  std::size_t looked_ = 0;
  std::size_t found_ = 0;
  bool gaveUp_ = false;
};

// Runs `convert(code, i)` for every code whose string object is new to the
// loop; `convert` sets element i of each vector of `outs`. A repeat copies
// the elements of its first occurrence, which the vectors keep alive. The
// loop makes R strings under dxMakeR; `convert` owns no C++ object.
template <std::size_t N, class Convert>
void forEachCode(SEXP codes, const std::array<SEXP, N>& outs, Convert convert) {
  R_xlen_t n = XLENGTH(codes);
  FirstSeen seen(n);
  dxMakeR([&] {
    InterruptCheck interrupts;
    for (R_xlen_t i = 0; i < n; ++i) {
      SEXP code = STRING_ELT(codes, i);
      R_xlen_t first = seen.find(code, nullptr, i);
      if (first < 0) {
        convert(code, i);
      } else {
        for (SEXP out : outs) SET_STRING_ELT(out, i, STRING_ELT(out, first));
      }
      interrupts.advance();
    }
    return R_NilValue;
  });
}

// ---- Splits -------------------------------------------------------------------------

enum class MinorIs { na, blank, text };

// The parts of one code; the minor is NA, the caller's blank minor, or bytes.
struct Parts {
  Major major;
  MinorIs minorIs;
  Text minor;
};

const Parts kNoParts = {kNoMajor, MinorIs::na, {"", 0}};

// A short code, not NA: trimmed, cut after the major by its length, and the
// major padded.
Parts splitShort(SEXP code) {
  Text t = trimBoth(textOf(code));
  Kind kind = kindOf(t);
  int majorLength = kind == Kind::e ? 4 : 3;
  if (t.n == 0 || t.n > 5 || (kind == Kind::e && t.n == 1)) return kNoParts;
  if (t.n <= majorLength) return {padMajor(t, kind), MinorIs::blank, {"", 0}};
  Text major = {t.p, majorLength};
  Text minor = {t.p + majorLength, t.n - majorLength};
  return {padMajor(major, kind), MinorIs::text, minor};
}

// A decimal code, not NA: trimmed, cut at its first point, and the major
// padded. The empty text has no parts.
Parts splitDecimal(SEXP code) {
  if (LENGTH(code) == 0) return kNoParts;
  Text t = trimBoth(textOf(code));
  const char* point = static_cast<const char*>(std::memchr(t.p, '.', t.n));
  if (point == nullptr) return {padMajor(t, kindOf(t)), MinorIs::blank, {"", 0}};
  Text major = {t.p, static_cast<R_len_t>(point - t.p)};
  Text minor = {point + 1, t.n - major.n - 1};
  return {padMajor(major, kindOf(major)), MinorIs::text, minor};
}

typedef Parts (*Split)(SEXP);

// Splits every code into the two vectors `majors` and `minors`.
void splitCodes(SEXP codes, Split split, SEXP blankMinor, SEXP majors, SEXP minors) {
  std::string buffer;
  forEachCode<2>(codes, {majors, minors}, [&](SEXP code, R_xlen_t i) {
    Parts parts = code == NA_STRING ? kNoParts : split(code);
    SET_STRING_ELT(majors, i, makeMajor(parts.major, buffer, code));
    SEXP minor = NA_STRING;
    if (parts.minorIs == MinorIs::blank) minor = blankMinor;
    if (parts.minorIs == MinorIs::text) minor = makeString(parts.minor.p, parts.minor.n, code);
    SET_STRING_ELT(minors, i, minor);
  });
}

SEXP newStrings(R_xlen_t n) {
  return dxMakeR([&] { return Rf_allocVector(STRSXP, n); });
}

// Hands a protected vector to Rcpp before its protection ends.
Rcpp::CharacterVector asStrings(const Rcpp::Shield<SEXP>& strings) {
  return Rcpp::CharacterVector(static_cast<SEXP>(strings));
}

// The majors of every code, without making the minors.
Rcpp::CharacterVector majorsOf(SEXP codes, Split split) {
  Rcpp::Shield<SEXP> majors(newStrings(XLENGTH(codes)));
  std::string buffer;
  forEachCode<1>(codes, {majors}, [&](SEXP code, R_xlen_t i) {
    Major major = code == NA_STRING ? kNoMajor : split(code).major;
    SET_STRING_ELT(majors, i, makeMajor(major, buffer, code));
  });
  return asStrings(majors);
}

// ---- Joins ----------------------------------------------------------------------------

// One code from a major and a minor; a major of the splits or of joinMajor.
void appendCode(std::string& out, const Major& major, MinorIs minorIs, Text minor,
                bool shortForm) {
  appendMajor(out, major);
  if (minorIs == MinorIs::na) return;
  if (!shortForm && minor.n > 0) out.push_back('.');
  append(out, minor);
}

// Splits each code and joins its parts again, in short or decimal form. The
// splits' blank minor is "" here; their majors are padded already, so the
// join leaves them as they are.
Rcpp::CharacterVector resplitCodes(SEXP codes, Split split, bool shortForm) {
  Rcpp::Shield<SEXP> out(newStrings(XLENGTH(codes)));
  std::string buffer;
  forEachCode<1>(codes, {out}, [&](SEXP code, R_xlen_t i) {
    Parts parts = code == NA_STRING ? kNoParts : split(code);
    SEXP joined = NA_STRING;
    if (parts.major.valid) {
      buffer.clear();
      appendCode(buffer, parts.major, parts.minorIs, parts.minor, shortForm);
      joined = makeString(buffer, code);
    }
    SET_STRING_ELT(out, i, joined);
  });
  return asStrings(out);
}

// A major and a minor joined, in the encoding that either declares. Should
// they declare two different ones, the code is made of their UTF-8 texts.
SEXP joinedCode(SEXP majorString, SEXP minorString, bool shortForm, std::string& buffer) {
  const cetype_t majorCe = encodingOf(majorString), minorCe = encodingOf(minorString);
  const bool mixed = majorCe != CE_NATIVE && minorCe != CE_NATIVE && majorCe != minorCe;
  const void* vmax = vmaxget();
  if (mixed) {
    majorString = Rf_mkCharCE(Rf_translateCharUTF8(majorString), CE_UTF8);
    minorString = Rf_mkCharCE(Rf_translateCharUTF8(minorString), CE_UTF8);
  }
  PROTECT(majorString);
  PROTECT(minorString);
  SEXP joined = NA_STRING;
  Major major = joinMajor(majorString);
  if (major.valid) {
    MinorIs minorIs = minorString == NA_STRING ? MinorIs::na : MinorIs::text;
    Text minor = minorIs == MinorIs::na ? Text{"", 0} : textOf(minorString);
    buffer.clear();
    appendCode(buffer, major, minorIs, minor, shortForm);
    joined = makeString(buffer, encodingOf(majorString) != CE_NATIVE ? majorString : minorString);
  }
  UNPROTECT(2);
  vmaxset(vmax);
  return joined;
}

// Joins majors[i] (majors[0] for every code when `oneMajor`) with minors[i].
Rcpp::CharacterVector joinCodes(SEXP majors, SEXP minors, bool oneMajor, bool shortForm) {
  R_xlen_t n = XLENGTH(minors);
  Rcpp::Shield<SEXP> out(newStrings(n));
  FirstSeen seen(n);
  std::string buffer;
  dxMakeR([&] {
    InterruptCheck interrupts;
    for (R_xlen_t i = 0; i < n; ++i) {
      interrupts.advance();
      SEXP majorString = STRING_ELT(majors, oneMajor ? 0 : i);
      SEXP minorString = STRING_ELT(minors, i);
      R_xlen_t first = seen.find(majorString, minorString, i);
      if (first >= 0) {
        SET_STRING_ELT(out, i, STRING_ELT(out, first));
        continue;
      }
      SET_STRING_ELT(out, i, joinedCode(majorString, minorString, shortForm, buffer));
    }
    return R_NilValue;
  });
  return asStrings(out);
}

// The first element of `parts` called `name`.
SEXP partsElement(SEXP parts, const char* name) {
  SEXP names = Rf_getAttrib(parts, R_NamesSymbol);
  if (TYPEOF(names) != STRSXP) dxStop("index out of bounds");
  R_xlen_t n = std::min(XLENGTH(parts), XLENGTH(names));
  for (R_xlen_t i = 0; i < n; ++i)
    if (std::strcmp(CHAR(STRING_ELT(names, i)), name) == 0) return VECTOR_ELT(parts, i);
  dxStop("index out of bounds");
}

// Both parts are found before either is converted to a character vector.
Rcpp::CharacterVector joinParts(SEXP parts, bool shortForm) {
  SEXP minor = partsElement(parts, "minor");
  SEXP major = partsElement(parts, "major");
  Rcpp::CharacterVector minors(asCharacterVector(minor));
  Rcpp::CharacterVector majors(asCharacterVector(major));
  return dxcodeMajMinToCode(majors, minors, shortForm);
}

// ---- Decimal to short in one pass -------------------------------------------------

// Zeros that complete the p characters before the point of a decimal code.
Major padBeforePoint(Text beforePoint, Kind kind) {
  R_len_t p = beforePoint.n;
  switch (kind) {
    case Kind::numeric:
      return {beforePoint, p == 1 ? 2 : p == 2 ? 1 : 0, 0, true};
    case Kind::v:
      return {beforePoint, p == 2 ? 1 : 0, 1, true};
    case Kind::e:
      return {beforePoint, p == 2 ? 2 : p == 3 ? 1 : 0, 1, true};
  }
  return kNoMajor;
}

// One decimal code, not NA and not "", in short form: the left-trimmed text
// with its first point removed and zeros added, or padded as a major alone
// when it has no point.
SEXP decimalToShortOnePass(SEXP code, std::string& buffer) {
  Text t = textOf(code);
  Text s = trimLeft(t);
  const char* point = static_cast<const char*>(std::memchr(s.p, '.', s.n));
  buffer.clear();
  if (point == nullptr) {
    Major major = padMajor(s, kindOf(s));
    if (!major.valid) return R_BlankString;
    appendMajor(buffer, major);
  } else {
    Text beforePoint = {s.p, static_cast<R_len_t>(point - s.p)};
    appendMajor(buffer, padBeforePoint(beforePoint, kindOf(t.p)));
    append(buffer, Text{point + 1, s.n - beforePoint.n - 1});
  }
  return makeString(buffer, code);
}

Rcpp::List partsList(SEXP majors, SEXP minors) {
  return Rcpp::List(dxMakeR([&] { return dxNamedPair(majors, minors, "major", "minor"); }));
}

Rcpp::List splitToParts(SEXP codes, Split split, SEXP blankMinor, bool asDataFrame) {
  R_xlen_t n = XLENGTH(codes);
  Rcpp::Shield<SEXP> majors(newStrings(n));
  Rcpp::Shield<SEXP> minors(newStrings(n));
  splitCodes(codes, split, blankMinor, majors, minors);
  return asDataFrame ? dxcodeMajMinToParts(asStrings(majors), asStrings(minors))
                     : partsList(majors, minors);
}

}  // namespace

// ---- Major zero padding ---------------------------------------------------------------

Rcpp::String dxcodeAddLeadingZeroesMajorSingle(Rcpp::String major) {
  SEXP m = major.get_sexp();
  if (m == NA_STRING) return Rcpp::String(NA_STRING);
  std::string buffer;
  return Rcpp::String(
      dxMakeR([&] { return makeMajor(padMajor(textOf(m), kindOf(CHAR(m))), buffer, m); }));
}

std::string dxcodeAddLeadingZeroesMajorSingleStd(std::string major) {
  Text m = {major.c_str(), static_cast<R_len_t>(major.size())};
  std::string padded;
  Major p = padMajor(m, kindOf(m.p));
  if (p.valid) appendMajor(padded, p);
  return padded;
}

Rcpp::CharacterVector dxcodeAddLeadingZeroesMajor(Rcpp::CharacterVector majors) {
  Rcpp::Shield<SEXP> out(newStrings(majors.size()));
  std::string buffer;
  forEachCode<1>(majors, {out}, [&](SEXP m, R_xlen_t i) {
    Major major = m == NA_STRING ? kNoMajor : padMajor(textOf(m), kindOf(CHAR(m)));
    SET_STRING_ELT(out, i, makeMajor(major, buffer, m));
  });
  return asStrings(out);
}

// ---- Splits -------------------------------------------------------------------------------

Rcpp::List dxcodeMajMinToParts_list(const Rcpp::CharacterVector majors,
                                    const Rcpp::CharacterVector minors) {
  return partsList(majors, minors);
}

// A data frame with automatic row names 1..n (R's compact form of them).
Rcpp::List dxcodeMajMinToParts(const Rcpp::CharacterVector majors,
                               const Rcpp::CharacterVector minors) {
  Rcpp::List parts = partsList(majors, minors);
  R_xlen_t n = XLENGTH(majors);
  dxMakeR([&] {
    SEXP rowNames = PROTECT(Rf_allocVector(INTSXP, n == 0 ? 0 : 2));
    if (n > 0) {
      INTEGER(rowNames)[0] = NA_INTEGER;
      INTEGER(rowNames)[1] = -static_cast<int>(n);
    }
    Rf_setAttrib(parts, R_RowNamesSymbol, rowNames);
    Rf_setAttrib(parts, R_ClassSymbol, Rf_mkString("data.frame"));
    UNPROTECT(1);
    return R_NilValue;
  });
  return parts;
}

Rcpp::List dxcodeShortToPartsCpp(const Rcpp::CharacterVector codes,
                                 const Rcpp::String blankMinor) {
  return splitToParts(codes, splitShort, blankMinor.get_sexp(), true);
}

Rcpp::List dxcodeDecimalToPartsCpp(const Rcpp::CharacterVector codes,
                                   const Rcpp::String blankMinor) {
  return splitToParts(codes, splitDecimal, blankMinor.get_sexp(), false);
}

// ---- Joins --------------------------------------------------------------------------------

Rcpp::CharacterVector dxcodeMajMinToCode(const Rcpp::CharacterVector majors,
                                         const Rcpp::CharacterVector minors, bool shortForm) {
  if (majors.size() != minors.size()) dxStop("major and minor lengths differ");
  return joinCodes(majors, minors, false, shortForm);
}

Rcpp::CharacterVector dxcodeMajMinToShort(const Rcpp::CharacterVector majors,
                                          const Rcpp::CharacterVector minors) {
  R_xlen_t m = majors.size(), n = minors.size();
  if ((m != 1 && m != n) || (m == 1 && n == 0))
    dxStop("dxcodeMajMinToShort, length of majors and minors must be equal, unless majors "
           "length is one.");
  return joinCodes(majors, minors, m == 1, true);
}

Rcpp::CharacterVector dxcodeMajMinToDecimal(const Rcpp::CharacterVector majors,
                                            const Rcpp::CharacterVector minors) {
  return dxcodeMajMinToCode(majors, minors, false);
}

Rcpp::CharacterVector dxcodePartsToShort(const Rcpp::List parts) { return joinParts(parts, true); }

Rcpp::CharacterVector dxcodePartsToDecimal(const Rcpp::List parts) {
  return joinParts(parts, false);
}

// ---- Short and decimal conversion, majors ------------------------------------------------

Rcpp::CharacterVector dxcodeShortToDecimal(const Rcpp::CharacterVector codes) {
  return resplitCodes(codes, splitShort, false);
}

Rcpp::CharacterVector dxcodeDecimalToShortOld(const Rcpp::CharacterVector codes) {
  return resplitCodes(codes, splitDecimal, true);
}

// A copy of the input, attributes and all, with each code replaced.
Rcpp::CharacterVector dxcodeDecimalToShort(const Rcpp::CharacterVector codes) {
  Rcpp::Shield<SEXP> out(dxMakeR([&] { return Rf_shallow_duplicate(codes); }));
  std::string buffer;
  forEachCode<1>(codes, {out}, [&](SEXP code, R_xlen_t i) {
    if (code != NA_STRING && LENGTH(code) > 0)
      SET_STRING_ELT(out, i, decimalToShortOnePass(code, buffer));
  });
  return asStrings(out);
}

Rcpp::CharacterVector dxcodeGetMajor(const Rcpp::CharacterVector codes, const bool shortForm) {
  return majorsOf(codes, shortForm ? splitShort : splitDecimal);
}

Rcpp::CharacterVector dxcodeGetMajorShort(const Rcpp::CharacterVector codes) {
  return dxcodeGetMajor(codes, true);
}

// ---- Zero padding of whole codes ----------------------------------------------------------

Rcpp::CharacterVector dxcodeAddLeadingZeroesShort(Rcpp::CharacterVector codes) {
  return resplitCodes(codes, splitShort, true);
}

Rcpp::CharacterVector dxcodeAddLeadingZeroesDecimal(Rcpp::CharacterVector codes) {
  return resplitCodes(codes, splitDecimal, false);
}

Rcpp::CharacterVector dxcodeAddLeadingZeroes(Rcpp::CharacterVector codes, bool shortForm) {
  return shortForm ? dxcodeAddLeadingZeroesShort(codes) : dxcodeAddLeadingZeroesDecimal(codes);
}
