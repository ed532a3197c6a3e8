// Long-to-wide conversion of visit data: long rows (visit, code) become a
// character matrix with one row per visit, its codes from left to right in row
// order and NA to the right of them.
//
// Rows are grouped by comparing R strings by address. R keeps one copy of
// each native string, so once every element is a native string (NA read as
// the text "NA"), equal bytes mean the same address: grouping never reads the
// texts, and the wide matrix reuses the strings instead of making new ones.
#include "dxcode.h"
#include "hash_table.h"

#include <climits>
#include <cstdint>
#include <cstdio>

namespace {

bool isNative(SEXP s) { return s != NA_STRING && Rf_getCharCE(s) == CE_NATIVE; }

// The native R string with the bytes of `s`; a missing string is the text "NA".
SEXP nativeString(SEXP s) {
  if (isNative(s)) return s;
  if (s == NA_STRING) return Rf_mkChar("NA");
  return Rf_mkCharLenCE(CHAR(s), LENGTH(s), CE_NATIVE);
}

SEXP nativeString(const std::string& text) {
  // Texts from R strings hold no nul; a direct caller's embedded nul ends it.
  return Rf_mkCharCE(text.c_str(), CE_NATIVE);
}

// The first n elements of a character column as native strings: the column
// itself when they already are, else a copy for the caller to protect. Made
// under dxMakeR: reading an element of an ALTREP column (R's deferred texts of
// numbers) makes its R string.
SEXP nativeColumn(SEXP column, R_xlen_t n) {
  return dxMakeR([&] {
    InterruptCheck interrupts;
    R_xlen_t first = 0;
    for (; first < n && isNative(STRING_ELT(column, first)); ++first) interrupts.advance();
    if (first == n) return column;
    SEXP copy = PROTECT(Rf_allocVector(STRSXP, n));
    for (R_xlen_t i = 0; i < first; ++i) SET_STRING_ELT(copy, i, STRING_ELT(column, i));
    for (R_xlen_t i = first; i < n; ++i) {
      SET_STRING_ELT(copy, i, nativeString(STRING_ELT(column, i)));
      interrupts.advance();
    }
    UNPROTECT(1);
    return copy;
  });
}

// Visit numbers of identifiers by address, for returning identifiers when
// visits aggregate.
struct VisitIndex {
  KeyTable table;
  explicit VisitIndex(std::size_t expected) : table(expected) {}

  // The visit of `id`, or -1 when it has none yet.
  int find(SEXP id) const { return static_cast<int>(table.find(dxAddressKey(id))); }

  void add(SEXP id, int visit) {
    bool added = false;
    table.findOrAdd(dxAddressKey(id), static_cast<std::uint32_t>(visit), added);
  }
};

// The long data's rows grouped into visits, numbered in the order they open.
struct VisitRows {
  SEXP ids;    // native identifiers, one per row
  SEXP codes;  // native codes, one per row
  std::vector<int> visitOfRow;
  std::vector<R_xlen_t> openingRow;  // the row that opened each visit
  std::vector<R_xlen_t> codeCount;   // rows of each visit
  int width = 1;                     // the most codes of any visit, at least 1
};

// Adjacent rows with the same identifier share a visit; with `aggregate`, a
// returning identifier joins its first visit. `ids` and `codes` must be native
// columns (nativeColumn) that the caller keeps protected.
void groupRows(SEXP ids, SEXP codes, R_xlen_t n, bool aggregate, VisitRows& rows) {
  rows.ids = ids;
  rows.codes = codes;
  rows.visitOfRow.resize(n);
  VisitIndex index(aggregate ? static_cast<std::size_t>(n / 15) : 0);
  SEXP previousId = nullptr;  // unset: row 0 always opens a visit
  int visit = -1;
  R_xlen_t widest = 1;
  InterruptCheck interrupts;
  for (R_xlen_t r = 0; r < n; ++r) {
    interrupts.advance();
    SEXP id = STRING_ELT(ids, r);
    if (id != previousId) {
      visit = aggregate ? index.find(id) : -1;
      if (visit < 0) {
        if (rows.openingRow.size() == static_cast<std::size_t>(INT_MAX))
          dxStop("more than 2147483647 visits do not fit the rows of a matrix");
        visit = static_cast<int>(rows.openingRow.size());
        rows.openingRow.push_back(r);
        rows.codeCount.push_back(0);
        if (aggregate) index.add(id, visit);
      }
      previousId = id;
    }
    rows.visitOfRow[r] = visit;
    widest = std::max(widest, ++rows.codeCount[visit]);
  }
  if (widest > INT_MAX) dxStop("a visit has more than 2147483647 codes");
  rows.width = static_cast<int>(widest);
}

std::string columnProblem(const char* role, const std::string& field, SEXP column) {
  return std::string(role) + " column '" + field + "' " +
         (column == R_NilValue ? std::string("is missing")
                               : std::string("must be a character vector, not ") +
                                     Rf_type2char(TYPEOF(column)));
}

// Finds the two columns, checks them and groups their rows. The grouping
// holds the native columns, which `guard` protects.
void readVisitRows(const SEXP& visitFrame, const std::string& visitField,
                   const std::string& codeField, bool aggregate, VisitRows& rows,
                   Rcpp::RObject& guard) {
  Rcpp::Shield<SEXP> codes(getRListOrDfElement(visitFrame, codeField.c_str()));
  Rcpp::Shield<SEXP> visits(getRListOrDfElement(visitFrame, visitField.c_str()));
  const R_xlen_t n = Rf_xlength(codes);
  if (TYPEOF(visits) != STRSXP) dxStop("need string input to longToRagged\n");
  if (TYPEOF(codes) != STRSXP) dxStop(columnProblem("code", codeField, codes));
  if (XLENGTH(visits) < n) {
    dxStop("visit column '" + visitField + "' is shorter than code column '" + codeField +
           "': " + std::to_string(XLENGTH(visits)) + " against " + std::to_string(n) + " rows");
  }
  Rcpp::List columns(2);
  guard = columns;
  columns[0] = nativeColumn(visits, n);
  columns[1] = nativeColumn(codes, n);
  groupRows(columns[0], columns[1], n, aggregate, rows);
}

// Gives the character vector `wide` its matrix shape and, when `named` and
// there are rows, the row names idAt(0), idAt(1), ... Plain R API, for
// dxMakeR.
template <class IdAt>
SEXP shapeWide(SEXP wide, R_xlen_t visits, int width, bool named, IdAt idAt) {
  PROTECT(wide);
  SEXP dim = PROTECT(Rf_allocVector(INTSXP, 2));
  INTEGER(dim)[0] = static_cast<int>(visits);
  INTEGER(dim)[1] = width;
  Rf_setAttrib(wide, R_DimSymbol, dim);
  if (named && visits > 0) {
    SEXP rowNames = PROTECT(Rf_allocVector(STRSXP, visits));
    InterruptCheck interrupts;
    for (R_xlen_t j = 0; j < visits; ++j) {
      SET_STRING_ELT(rowNames, j, idAt(j));
      interrupts.advance();
    }
    SEXP dimnames = PROTECT(Rf_allocVector(VECSXP, 2));
    SET_VECTOR_ELT(dimnames, 0, rowNames);
    Rf_setAttrib(wide, R_DimNamesSymbol, dimnames);
    UNPROTECT(2);
  }
  UNPROTECT(2);
  return wide;
}

}  // namespace

std::int64_t visitIndexHome(SEXP id, std::uint64_t places) {
  return static_cast<std::int64_t>(dxHashHome(dxHashMix(dxAddressKey(id)), places));
}

int longToRagged(const SEXP& visitFrame, RaggedCodes& ragged, VisitIds& visitIds,
                 const std::string& visitField, const std::string& codeField,
                 bool aggregate) {
  if (!ragged.empty() || !visitIds.empty())
    dxStop("longToRagged fills empty lists of visits and identifiers only");
  VisitRows rows;
  Rcpp::RObject guard;
  readVisitRows(visitFrame, visitField, codeField, aggregate, rows, guard);
  const std::size_t visits = rows.openingRow.size();
  ragged.resize(visits);
  visitIds.reserve(visits);
  for (std::size_t k = 0; k < visits; ++k) {
    ragged[k].reserve(rows.codeCount[k]);
    visitIds.push_back(stringText(STRING_ELT(rows.ids, rows.openingRow[k])));
  }
  for (std::size_t r = 0; r < rows.visitOfRow.size(); ++r)
    ragged[rows.visitOfRow[r]].push_back(stringText(STRING_ELT(rows.codes, r)));
  return rows.width;
}

Rcpp::CharacterVector raggedToWide(const RaggedCodes& ragged, int width,
                                   const VisitIds& visitIds) {
  if (ragged.size() > static_cast<std::size_t>(INT_MAX))
    dxStop("more than 2147483647 visits do not fit the rows of a matrix");
  if (width < 0) dxStop("the width of the wide matrix must not be negative");
  const R_xlen_t visits = static_cast<R_xlen_t>(ragged.size());
  for (const auto& codes : ragged)
    if (codes.size() > static_cast<std::size_t>(width))
      dxStop("a visit has more codes than the " + std::to_string(width) +
             " columns of the wide matrix");

  if (!visitIds.empty() && visitIds.size() != ragged.size()) {
    char message[96];
    std::snprintf(message, sizeof message, "dimension extent is '%d' while length of names is '%d'",
                  static_cast<int>(visits),
                  static_cast<int>(std::min<std::size_t>(visitIds.size(), INT_MAX)));
    dxStop(message);
  }
  return Rcpp::CharacterVector(dxMakeR([&] {
    SEXP wide = PROTECT(Rf_allocVector(STRSXP, static_cast<R_xlen_t>(width) * visits));
    InterruptCheck interrupts;
    for (R_xlen_t j = 0; j < visits; ++j) {
      const auto& codes = ragged[j];
      const R_xlen_t n = static_cast<R_xlen_t>(codes.size());
      for (R_xlen_t k = 0; k < n; ++k) SET_STRING_ELT(wide, j + k * visits, nativeString(codes[k]));
      for (R_xlen_t k = n; k < width; ++k) SET_STRING_ELT(wide, j + k * visits, NA_STRING);
      interrupts.advance(static_cast<std::size_t>(width));
    }
    UNPROTECT(1);
    return shapeWide(wide, visits, width, !visitIds.empty(),
                     [&](R_xlen_t j) { return nativeString(visitIds[j]); });
  }));
}

// Groups the rows as longToRagged does, then fills the matrix straight from
// the grouping, without the ragged table in between.
Rcpp::CharacterVector dxcodeLongToWideCpp(const SEXP& visitFrame, const std::string visitField,
                                          const std::string codeField, bool aggregate) {
  if (TYPEOF(getRListOrDfElement(visitFrame, visitField.c_str())) != STRSXP)
    dxStop("visitIds should be pre-converted to str - which is necessary for matrix rowname output anyway");
  VisitRows rows;
  Rcpp::RObject guard;
  readVisitRows(visitFrame, visitField, codeField, aggregate, rows, guard);
  const R_xlen_t visits = static_cast<R_xlen_t>(rows.openingRow.size());

  // Filled column by column as the rows come; the codes of visit j so far.
  std::vector<R_xlen_t> filled(visits, 0);
  return Rcpp::CharacterVector(dxMakeR([&] {
    SEXP wide = PROTECT(Rf_allocVector(STRSXP, static_cast<R_xlen_t>(rows.width) * visits));
    InterruptCheck interrupts;
    const R_xlen_t cells = XLENGTH(wide);
    for (R_xlen_t i = 0; i < cells; i += kInterruptStride) {
      const R_xlen_t end = std::min<R_xlen_t>(cells, i + kInterruptStride);
      for (R_xlen_t k = i; k < end; ++k) SET_STRING_ELT(wide, k, NA_STRING);
      interrupts.advance(static_cast<std::size_t>(end - i));
    }
    for (std::size_t r = 0; r < rows.visitOfRow.size(); ++r) {
      const int visit = rows.visitOfRow[r];
      SET_STRING_ELT(wide, visit + filled[visit]++ * visits, STRING_ELT(rows.codes, r));
      interrupts.advance();
    }
    UNPROTECT(1);
    return shapeWide(wide, visits, rows.width, true,
                     [&](R_xlen_t j) { return STRING_ELT(rows.ids, rows.openingRow[j]); });
  }));
}
