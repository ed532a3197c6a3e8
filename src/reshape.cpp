// Long-to-wide conversion of visit data: long rows (visit, code) become a
// ragged table of codes per visit, then a character matrix with one row per
// visit, padded with NA on the right.
#include "dxcode.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unordered_map>

namespace {

// Room reserved up front: visits per row and codes per visit.
const R_xlen_t kRowsPerVisit = 15;
const std::size_t kCodesPerVisit = 15;

// The bytes of an R string; a missing string reads as the text "NA".
std::string_view textOf(SEXP charsxp) {
  if (charsxp == NA_STRING) return std::string_view("NA", 2);
  return std::string_view(CHAR(charsxp), static_cast<std::size_t>(LENGTH(charsxp)));
}

std::string columnProblem(const char* role, const std::string& field, SEXP column) {
  return std::string(role) + " column '" + field + "' " +
         (column == R_NilValue ? std::string("is missing")
                               : std::string("must be a character vector, not ") +
                                     Rf_type2char(TYPEOF(column)));
}

SEXP nativeString(const std::string& text) {
  // Codes come from R strings, which hold no nul; a direct caller's embedded
  // nul ends the text there.
  return Rf_mkCharCE(text.c_str(), CE_NATIVE);
}

// Finds the visit that a returning identifier joins when visits aggregate.
// Identifiers are unique among visits then, so the most recent visit with an
// identifier is also its only one. Keys view the visit column's bytes, or the
// identifiers the caller's list already held.
class VisitIndex {
 public:
  explicit VisitIndex(const VisitIds& existing) : existing_(existing) {
    index_.reserve(existing_.size());
    for (std::size_t k = 0; k < existing_.size(); ++k) index_[existing_[k]] = k;
  }
  // The visit of `id`, or SIZE_MAX when it has none yet.
  std::size_t find(std::string_view id) const {
    auto hit = index_.find(id);
    return hit == index_.end() ? SIZE_MAX : hit->second;
  }
  void add(std::string_view id, std::size_t visit) { index_[id] = visit; }

 private:
  const VisitIds existing_;  // a copy: its strings stay put while the index views them
  std::unordered_map<std::string_view, std::size_t> index_;
};

}  // namespace

int longToRagged(const SEXP& visitFrame, RaggedCodes& ragged, VisitIds& visitIds,
                 const std::string& visitField, const std::string& codeField,
                 bool aggregate) {
  Rcpp::Shield<SEXP> codes(getRListOrDfElement(visitFrame, codeField.c_str()));
  Rcpp::Shield<SEXP> visits(getRListOrDfElement(visitFrame, visitField.c_str()));
  const R_xlen_t n = Rf_xlength(codes);
  visitIds.reserve(visitIds.size() + n / kRowsPerVisit);
  ragged.reserve(ragged.size() + n / kRowsPerVisit);
  if (TYPEOF(visits) != STRSXP) dxStop("need string input to longToRagged\n");
  if (TYPEOF(codes) != STRSXP) dxStop(columnProblem("code", codeField, codes));
  if (XLENGTH(visits) < n) {
    dxStop("visit column '" + visitField + "' is shorter than code column '" + codeField +
           "': " + std::to_string(XLENGTH(visits)) + " against " + std::to_string(n) + " rows");
  }

  VisitIndex index(aggregate ? visitIds : VisitIds());
  std::size_t width = 1;
  SEXP previousId = nullptr;  // unset: row 0 always opens a visit
  std::string_view previousText;
  std::size_t visit = 0;
  for (R_xlen_t r = 0; r < n; ++r) {
    SEXP id = STRING_ELT(visits, r);
    std::string_view idText = textOf(id);
    std::string_view code = textOf(STRING_ELT(codes, r));
    bool joins = previousId != nullptr && (id == previousId || idText == previousText);
    if (!joins && aggregate) {
      std::size_t found = index.find(idText);
      joins = found != SIZE_MAX;
      if (joins) visit = found;
    }
    if (joins) {
      ragged[visit].emplace_back(code);
      width = std::max(width, ragged[visit].size());
    } else {
      visit = ragged.size();
      ragged.emplace_back();
      ragged.back().reserve(kCodesPerVisit);
      ragged.back().emplace_back(code);
      visitIds.emplace_back(idText);
      if (aggregate) index.add(idText, visit);
    }
    previousId = id;
    previousText = idText;
  }
  if (width > static_cast<std::size_t>(INT_MAX)) dxStop("a visit has more than 2147483647 codes");
  return static_cast<int>(width);
}

Rcpp::CharacterVector raggedToWide(const RaggedCodes& ragged, int width,
                                   const VisitIds& visitIds) {
  if (ragged.size() > static_cast<std::size_t>(INT_MAX))
    dxStop("more than 2147483647 visits do not fit the rows of a matrix");
  const R_xlen_t visits = static_cast<R_xlen_t>(ragged.size());
  if (width < 0) dxStop("the width of the wide matrix must not be negative");
  for (const auto& codes : ragged)
    if (codes.size() > static_cast<std::size_t>(width))
      dxStop("a visit has more codes than the " + std::to_string(width) +
             " columns of the wide matrix");

  Rcpp::Shield<SEXP> wide(Rf_allocVector(STRSXP, static_cast<R_xlen_t>(width) * visits));
  for (R_xlen_t i = 0; i < XLENGTH(wide); ++i) SET_STRING_ELT(wide, i, NA_STRING);
  for (R_xlen_t j = 0; j < visits; ++j) {
    const auto& codes = ragged[j];
    for (std::size_t k = 0; k < codes.size(); ++k)
      SET_STRING_ELT(wide, j + static_cast<R_xlen_t>(k) * visits, nativeString(codes[k]));
  }
  Rcpp::Shield<SEXP> dim(Rf_allocVector(INTSXP, 2));
  INTEGER(dim)[0] = static_cast<int>(visits);
  INTEGER(dim)[1] = width;
  Rf_setAttrib(wide, R_DimSymbol, dim);
  if (visitIds.empty()) return Rcpp::CharacterVector(wide);
  if (static_cast<std::size_t>(visits) != visitIds.size()) {
    char message[96];
    std::snprintf(message, sizeof message, "dimension extent is '%d' while length of names is '%d'",
                  static_cast<int>(visits),
                  static_cast<int>(std::min<std::size_t>(visitIds.size(), INT_MAX)));
    dxStop(message);
  }
  Rcpp::Shield<SEXP> rowNames(Rf_allocVector(STRSXP, visits));
  for (R_xlen_t j = 0; j < visits; ++j) SET_STRING_ELT(rowNames, j, nativeString(visitIds[j]));
  Rcpp::Shield<SEXP> dimnames(Rf_allocVector(VECSXP, 2));
  SET_VECTOR_ELT(dimnames, 0, rowNames);
  Rf_setAttrib(wide, R_DimNamesSymbol, dimnames);
  return Rcpp::CharacterVector(wide);
}

Rcpp::CharacterVector dxcodeLongToWideCpp(const SEXP& visitFrame, const std::string visitField,
                                          const std::string codeField, bool aggregate) {
  if (TYPEOF(getRListOrDfElement(visitFrame, visitField.c_str())) != STRSXP)
    dxStop("visitIds should be pre-converted to str - which is necessary for matrix rowname output anyway");
  RaggedCodes ragged;
  VisitIds visitIds;
  int width = longToRagged(visitFrame, ragged, visitIds, visitField, codeField, aggregate);
  return raggedToWide(ragged, width, visitIds);
}
