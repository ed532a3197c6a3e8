// A direct caller of dxcode's two reshaping stages, linked against dxcode's
// shared library. Failures come back as list(error = message).
#include <Rcpp.h>

#include <string>
#include <vector>

typedef std::vector<std::vector<std::string>> RaggedCodes;
typedef std::vector<std::string> VisitIds;
int longToRagged(const SEXP& visitFrame, RaggedCodes& ragged, VisitIds& visitIds,
                 const std::string& visitField, const std::string& codeField, bool aggregate);
Rcpp::CharacterVector raggedToWide(const RaggedCodes& ragged, int width, const VisitIds& visitIds);

// Returns what `f` returns, or list(error = message) if it throws a std::exception; other
// exception types pass through. Callers convert their arguments inside `f`, so a failed Rcpp::as
// is reported the same way.
template <class F> SEXP reportingFailure(F f) {
  // Outlives the handler: the text behind e.what() may go with the exception.
  std::string failure;
  try {
    return f();
  } catch (std::exception& e) {
    failure = e.what();
  }
  return Rcpp::List::create(Rcpp::_["error"] = failure);
}

extern "C" SEXP client_long_to_ragged(SEXP frame, SEXP visitField, SEXP codeField,
                                      SEXP aggregate, SEXP prefilled) {
  return reportingFailure([&]() -> SEXP {
    RaggedCodes ragged;
    // A "Z" still in the returned ids would show that earlier contents were kept; `ragged` starts
    // empty either way.
    VisitIds ids(Rcpp::as<bool>(prefilled) ? 1 : 0, "Z");
    // Called before the list is built, since it fills `ragged` and `ids` by reference.
    int width = longToRagged(frame, ragged, ids, Rcpp::as<std::string>(visitField),
                             Rcpp::as<std::string>(codeField), Rcpp::as<bool>(aggregate));
    return Rcpp::List::create(Rcpp::_["width"] = width, Rcpp::_["ragged"] = ragged,
                              Rcpp::_["ids"] = ids);
  });
}

extern "C" SEXP client_ragged_to_wide(SEXP ragged, SEXP width, SEXP ids) {
  return reportingFailure([&]() -> SEXP {
    // `width` is not compared with the row lengths here.
    return raggedToWide(Rcpp::as<RaggedCodes>(ragged), Rcpp::as<int>(width),
                        Rcpp::as<VisitIds>(ids));
  });
}
