// Code hierarchy: the minor tables, expansion of minors, children of codes and
// membership among reference codes and their children.
#include "dxcode.h"
#include "hash_table.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <utility>

namespace {

// ---- Minor tables -------------------------------------------------------------

const char kDigits[] = "0123456789";
const char* const kTablesMissing =
    "the minor tables of dxcode could not be built when the library was loaded";

// The minors a numeric or V code may have, built once while the library loads
// and read-only afterwards. Each table is preserved for the life of the library
// and marked not mutable, so R copies it before any change; callers get copies
// anyway.
struct MinorTables {
  SEXP base = nullptr;        // "", "0".."9", "00"
  SEXP digits[10] = {};       // d, d0..d9 for each digit d
  SEXP all = nullptr;         // every minor: base, then the other two-digit minors
  bool built = false;

  // Static initialisation must never let an R error escape, so the tables are
  // built under a top-level context of their own. If that fails (R is out of
  // memory), they stay missing and every call that needs them fails cleanly.
  MinorTables() { built = R_ToplevelExec(build, this) && all != nullptr; }

  ~MinorTables() {
    if (all != nullptr) R_ReleaseObject(all);
    for (int d = 9; d >= 0; --d)
      if (digits[d] != nullptr) R_ReleaseObject(digits[d]);
    if (base != nullptr) R_ReleaseObject(base);
  }

  // Plain R API only: an allocation error jumps out of here, so nothing in
  // this frame may need a destructor.
  static void build(void* data) {
    MinorTables* tables = static_cast<MinorTables*>(data);
    tables->base = keep(baseMinors());
    for (int d = 0; d < 10; ++d) tables->digits[d] = keep(digitMinors(kDigits[d]));
    tables->all = keep(allMinorsFrom(tables->base));
  }

  static SEXP keep(SEXP table) {
    MARK_NOT_MUTABLE(table);
    R_PreserveObject(table);
    return table;
  }

  static SEXP baseMinors() {
    SEXP table = PROTECT(Rf_allocVector(STRSXP, 12));
    SET_STRING_ELT(table, 0, Rf_mkChar(""));
    for (int d = 0; d < 10; ++d) SET_STRING_ELT(table, d + 1, Rf_mkCharLen(kDigits + d, 1));
    SET_STRING_ELT(table, 11, Rf_mkChar("00"));
    UNPROTECT(1);
    return table;
  }

  static SEXP digitMinors(char digit) {
    SEXP table = PROTECT(Rf_allocVector(STRSXP, 11));
    SET_STRING_ELT(table, 0, Rf_mkCharLen(&digit, 1));
    for (int d = 0; d < 10; ++d) {
      const char minor[2] = {digit, kDigits[d]};
      SET_STRING_ELT(table, d + 1, Rf_mkCharLen(minor, 2));
    }
    UNPROTECT(1);
    return table;
  }

  // The base minors, then every other two-digit minor, second digit outermost.
  static SEXP allMinorsFrom(SEXP base) {
    R_xlen_t n = XLENGTH(base);
    SEXP table = PROTECT(Rf_allocVector(STRSXP, n + 99));
    for (R_xlen_t i = 0; i < n; ++i) SET_STRING_ELT(table, i, STRING_ELT(base, i));
    R_xlen_t next = n;
    for (int s = 0; s < 10; ++s)
      for (int f = 0; f < 10; ++f) {
        if (f == 0 && s == 0) continue;  // "00" is a base minor
        const char minor[2] = {kDigits[f], kDigits[s]};
        SET_STRING_ELT(table, next++, Rf_mkCharLen(minor, 2));
      }
    UNPROTECT(1);
    return table;
  }
};

MinorTables minorTables;

const MinorTables& builtTables() {
  if (!minorTables.built) dxStop(kTablesMissing);
  return minorTables;
}

// ---- Expansion rule -------------------------------------------------------------

// What a minor expands to: a stored table, the E-code minors, or the minor
// itself alone (table null, eMinors false).
struct Expansion {
  SEXP table = nullptr;
  bool eMinors = false;
};

Expansion expansionOf(const std::string& minor, bool eCode) {
  Expansion expansion;
  if (eCode) {
    if (minor.size() == 0) expansion.eMinors = true;
    else if (minor.size() > 1) dxStop("too many characters for an E code minor part\n");
    return expansion;
  }
  if (minor.size() == 0) {
    expansion.table = builtTables().all;
  } else if (minor.size() == 1) {
    if (minor[0] < '0' || minor[0] > '9') dxStop("unrecognized minor character");
    expansion.table = builtTables().digits[minor[0] - '0'];
  } else if (minor.size() > 2) {
    dxStop("minor of >2 characters received by dxcodeExpandMinor");
  }
  return expansion;
}

// Calls emit(bytes, length) for every minor that `minor` expands to, in order,
// reading the stored tables in place.
template <class Emit>
void forEachMinor(const Expansion& expansion, const std::string& minor, Emit emit) {
  if (expansion.table != nullptr) {
    R_xlen_t n = XLENGTH(expansion.table);
    for (R_xlen_t i = 0; i < n; ++i) {
      SEXP entry = STRING_ELT(expansion.table, i);
      emit(CHAR(entry), static_cast<std::size_t>(LENGTH(entry)));
    }
  } else if (expansion.eMinors) {
    emit("", 0);
    for (int d = 0; d < 10; ++d) emit(kDigits + d, 1);
  } else {
    emit(minor.data(), minor.size());
  }
}

// ---- Children -------------------------------------------------------------------

// The first eight bytes of a text as one number, zero-padded. Texts hold no
// NUL byte, so the padding orders a proper prefix first, as the texts do.
std::uint64_t leadKey(std::string_view text) {
  std::uint64_t key = 0;
  for (std::size_t i = 0; i < 8; ++i)
    key = (key << 8) | (i < text.size() ? static_cast<unsigned char>(text[i]) : 0u);
  return key;
}

// Sorts texts by unsigned bytes, a proper prefix first, and drops repeats.
// Sorting (lead key, position) pairs is much faster than comparing the texts,
// which are compared only when their first eight bytes agree.
template <class Text>
void sortUnique(std::vector<Text>& texts) {
  std::vector<std::pair<std::uint64_t, std::size_t>> order(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) order[i] = {leadKey(texts[i]), i};
  std::sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return std::string_view(texts[a.second]) < std::string_view(texts[b.second]);
  });
  std::vector<Text> sorted;
  sorted.reserve(texts.size());
  for (const auto& entry : order)
    if (sorted.empty() || std::string_view(sorted.back()) != std::string_view(texts[entry.second]))
      sorted.push_back(std::move(texts[entry.second]));
  texts.swap(sorted);
}

// The children of every short code, sorted by unsigned bytes (a proper prefix
// first) and without duplicates. A child is the code's padded major followed by
// one expanded minor: the split pads every major to its full width, so joining
// is plain concatenation. A code whose major is NA joins to NA only, which is
// no text, so it adds nothing.
std::vector<std::string> childrenOf(const Rcpp::CharacterVector& codes) {
  Rcpp::List parts = dxcodeShortToPartsCpp(codes, Rcpp::String(""));
  Rcpp::Shield<SEXP> majors(asCharacterVector(VECTOR_ELT(parts, 0)));
  Rcpp::Shield<SEXP> minors(asCharacterVector(VECTOR_ELT(parts, 1)));
  // Equal parts have equal children: expand each distinct pair once. R keeps
  // one string object per text, so comparing the objects finds most repeats;
  // any that remain collapse with the other duplicates below.
  std::vector<std::pair<SEXP, SEXP>> distinct;
  R_xlen_t n = XLENGTH(majors);
  distinct.reserve(static_cast<std::size_t>(n));
  for (R_xlen_t i = 0; i < n; ++i)
    if (STRING_ELT(majors, i) != NA_STRING)
      distinct.emplace_back(STRING_ELT(majors, i), STRING_ELT(minors, i));
  std::sort(distinct.begin(), distinct.end(), std::less<std::pair<SEXP, SEXP>>());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());

  std::vector<std::string> children;
  children.reserve(distinct.size() * 11);
  InterruptCheck interrupts;
  for (const auto& [major, minorElt] : distinct) {
    interrupts.advance(111);
    std::string_view majorText = stringBytes(major);
    std::string minor = stringText(minorElt);
    forEachMinor(expansionOf(minor, dxcodeIsASingleE(CHAR(major))), minor,
                 [&](const char* text, std::size_t length) {
                   std::string child;
                   child.reserve(majorText.size() + length);
                   child.append(majorText).append(text, length);
                   children.push_back(std::move(child));
                 });
  }
  Rcpp::checkUserInterrupt();
  sortUnique(children);
  return children;
}

SEXP evalCall(SEXP call, SEXP env) {
  Rcpp::Shield<SEXP> protectedCall(call);
  return evalGuarded(protectedCall, env);
}

// The "dxcode" element of the package's reference hierarchy, looked up afresh:
// `dxcodeHierarchy` in the attached environment "package:dxcode" itself (a
// lazily loaded value is forced; unbound reads as NULL), as a list.
SEXP definedCodes() {
  Rcpp::Shield<SEXP> envName(Rf_mkString("package:dxcode"));
  Rcpp::Shield<SEXP> env(evalCall(Rf_lang2(Rf_install("as.environment"), envName), R_GlobalEnv));
  Rcpp::Shield<SEXP> objectName(Rf_mkString("dxcodeHierarchy"));
  Rcpp::Shield<SEXP> noInherits(Rf_ScalarLogical(FALSE));
  Rcpp::Shield<SEXP> get0(Rf_lang4(Rf_install("get0"), objectName, env, noInherits));
  SET_TAG(CDDR(get0), Rf_install("envir"));
  SET_TAG(CDR(CDDR(get0)), Rf_install("inherits"));
  Rcpp::RObject hierarchy(evalGuarded(get0, R_BaseEnv));
  if (TYPEOF(hierarchy) != VECSXP) {
    Rcpp::Shield<SEXP> quoted(Rf_lang2(Rf_install("quote"), hierarchy));
    hierarchy = evalCall(Rf_lang2(Rf_install("as.list"), quoted), R_GlobalEnv);
  }
  SEXP codes = getRListOrDfElement(hierarchy, "dxcode");
  if (codes == R_NilValue) dxStop("index out of bounds");
  if (TYPEOF(codes) != STRSXP) dxStop("expecting a string vector");
  return codes;
}

// Keeps the children that the reference hierarchy defines: one merge of the
// two ordered sets.
std::vector<std::string> definedOnly(const std::vector<std::string>& children) {
  Rcpp::Shield<SEXP> codes(definedCodes());
  std::vector<std::string_view> defined;
  R_xlen_t n = XLENGTH(codes);
  defined.reserve(static_cast<std::size_t>(n));
  for (R_xlen_t i = 0; i < n; ++i) defined.push_back(stringBytes(STRING_ELT(codes, i)));
  sortUnique(defined);
  std::vector<std::string> kept;
  auto less = [](std::string_view a, std::string_view b) { return a < b; };
  std::set_intersection(children.begin(), children.end(), defined.begin(), defined.end(),
                        std::back_inserter(kept), less);
  return kept;
}

Rcpp::CharacterVector stringsOf(const std::vector<std::string>& texts) {
  return Rcpp::CharacterVector(dxMakeR([&] {
    SEXP out = PROTECT(Rf_allocVector(STRSXP, static_cast<R_xlen_t>(texts.size())));
    InterruptCheck interrupts;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      SET_STRING_ELT(out, static_cast<R_xlen_t>(i),
                     Rf_mkCharLenCE(texts[i].data(), static_cast<int>(texts[i].size()), CE_NATIVE));
      interrupts.advance();
    }
    UNPROTECT(1);
    return out;
  }));
}

// A hash index of reference codes. R keeps one string object per text and
// encoding, and never marks an ASCII text with an encoding, so equal ASCII
// codes are one and the same object and the index compares objects (by
// address). The texts are compared only when some reference code has other
// characters.
struct ReferenceIndex {
  KeyTable objects;
  TextTable texts;  // filled only for non-ASCII codes
};

bool isAscii(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) { return (c & 0x80) != 0; });
}

ReferenceIndex indexOf(SEXP codes) {
  ReferenceIndex index;
  R_xlen_t n = XLENGTH(codes);
  index.objects.reset(static_cast<std::size_t>(n));
  bool allAscii = true;
  bool added = false;
  InterruptCheck interrupts;
  for (R_xlen_t i = 0; i < n; ++i) {
    interrupts.advance();
    SEXP code = STRING_ELT(codes, i);
    if (code == NA_STRING) continue;
    index.objects.findOrAdd(dxAddressKey(code), 0, added);
    allAscii = allAscii && isAscii(stringBytes(code));
  }
  if (!allAscii)
    for (R_xlen_t i = 0; i < n; ++i) {
      SEXP code = STRING_ELT(codes, i);
      if (code != NA_STRING) index.texts.add(stringText(code), added);
    }
  return index;
}

bool isIndexed(const ReferenceIndex& index, SEXP code) {
  if (code == NA_STRING) return false;
  if (index.objects.find(dxAddressKey(code)) >= 0) return true;
  return !index.texts.empty() && index.texts.find(stringBytes(code)) >= 0;
}

}  // namespace

// ---- Minor expansion ------------------------------------------------------------

Rcpp::CharacterVector MakeAllMinors() {
  Rcpp::Shield<SEXP> all(dxMakeR([] { return MinorTables::allMinorsFrom(builtTables().base); }));
  return Rcpp::CharacterVector(static_cast<SEXP>(all));
}

Rcpp::CharacterVector dxcodeExpandMinor(const std::string& minor, bool eCode) {
  Expansion expansion = expansionOf(minor, eCode);
  if (expansion.table != nullptr) {
    Rcpp::Shield<SEXP> copy(dxMakeR([&] { return Rf_duplicate(expansion.table); }));
    return Rcpp::CharacterVector(static_cast<SEXP>(copy));
  }
  std::vector<std::string> minors;
  forEachMinor(expansion, minor, [&](const char* text, std::size_t length) {
    minors.emplace_back(text, length);
  });
  return stringsOf(minors);
}

Rcpp::CharacterVector dxcodeExpandMinorShim(std::string minor, bool eCode) {
  return dxcodeExpandMinor(minor, eCode);
}

// ---- Children of codes ----------------------------------------------------------

Rcpp::CharacterVector dxcodeChildrenShortCpp(Rcpp::CharacterVector codes, bool definedOnlyFlag) {
  if (codes.size() == 0) return Rcpp::CharacterVector(0);
  std::vector<std::string> children = childrenOf(codes);
  return stringsOf(definedOnlyFlag ? definedOnly(children) : children);
}

Rcpp::CharacterVector dxcodeChildrenDecimalCpp(Rcpp::CharacterVector codes, bool definedOnlyFlag) {
  return dxcodeShortToDecimal(dxcodeChildrenShortCpp(dxcodeDecimalToShort(codes), definedOnlyFlag));
}

Rcpp::CharacterVector dxcodeChildrenCpp(Rcpp::CharacterVector codes, bool shortForm,
                                        bool definedOnlyFlag) {
  return shortForm ? dxcodeChildrenShortCpp(codes, definedOnlyFlag)
                   : dxcodeChildrenDecimalCpp(codes, definedOnlyFlag);
}

// ---- Reference-code membership ----------------------------------------------------

Rcpp::LogicalVector dxcodeInReferenceCode(Rcpp::CharacterVector codes,
                                          Rcpp::CharacterVector referenceCodes, bool shortForm,
                                          bool referenceShortForm) {
  Rcpp::CharacterVector x = dxcodeAddLeadingZeroes(codes, shortForm);
  if (!shortForm) x = dxcodeDecimalToShort(x);
  Rcpp::CharacterVector y =
      referenceShortForm ? dxcodeChildrenShortCpp(referenceCodes, false)
                         : dxcodeDecimalToShort(dxcodeChildrenDecimalCpp(referenceCodes, false));
  ReferenceIndex index = indexOf(y);
  return Rcpp::LogicalVector(dxMakeR([&] {
    const R_xlen_t n = x.size();
    SEXP found = Rf_allocVector(LGLSXP, n);
    int* flags = LOGICAL(found);
    InterruptCheck interrupts;
    for (R_xlen_t i = 0; i < n; ++i) {
      flags[i] = isIndexed(index, STRING_ELT(x, i));
      interrupts.advance();
    }
    return found;
  }));
}
