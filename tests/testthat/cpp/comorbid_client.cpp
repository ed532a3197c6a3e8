// A direct caller of dxcode's comorbidity stages, linked against dxcode's
// shared library. Failures become R errors through Rcpp's frame macros.
#include <Rcpp.h>

#include <cstdint>
#include <string>
#include <vector>

typedef std::vector<std::vector<int>> VisitCodes;
typedef std::vector<std::string> VisitIds;
typedef std::vector<std::vector<int>> MapCodes;
typedef std::vector<char> ComorbidFlags;
void buildVisitCodesVec(const SEXP& visitFrame, const std::string& visitField,
                        const std::string& codeField, VisitCodes& visitCodes,
                        VisitIds& visitIds, bool aggregate);
void buildMap(const Rcpp::List& comorbidMap, MapCodes& mapCodes);
ComorbidFlags lookupComorbidByChunkFor(const VisitCodes& visitCodes, const MapCodes& mapCodes,
                                       int chunkSize, int ompChunkSize);
void lookupComorbidByChunkFor(const VisitCodes& visitCodes, const MapCodes& mapCodes,
                              std::uint64_t chunkSize, std::uint64_t ompChunkSize,
                              ComorbidFlags& comorbidFlags);
extern "C" void debug_parallel();

// The caller's lists arrive filled, to show that they are overwritten.
extern "C" SEXP client_build_visits(SEXP frame, SEXP visitField, SEXP codeField, SEXP aggregate) {
  BEGIN_RCPP
    VisitCodes codes(2, std::vector<int>{99});
    VisitIds ids(2, "Z");
    buildVisitCodesVec(frame, Rcpp::as<std::string>(visitField), Rcpp::as<std::string>(codeField),
                       codes, ids, Rcpp::as<bool>(aggregate));
    return Rcpp::List::create(Rcpp::_["codes"] = codes, Rcpp::_["ids"] = ids);
  END_RCPP
}

extern "C" SEXP client_build_map(SEXP map) {
  BEGIN_RCPP
    MapCodes codes;
    buildMap(Rcpp::List(map), codes);
    return Rcpp::wrap(codes);
  END_RCPP
}

// Flags of either overload; `flagCount` sizes the caller's flags for the
// 64-bit one (NA: one flag per visit and comorbidity).
extern "C" SEXP client_lookup(SEXP visits, SEXP map, SEXP chunkSize, SEXP wide, SEXP flagCount) {
  BEGIN_RCPP
    VisitCodes visitCodes = Rcpp::as<VisitCodes>(visits);
    MapCodes mapCodes = Rcpp::as<MapCodes>(map);
    ComorbidFlags flags;
    if (Rcpp::as<bool>(wide)) {
      int count = Rcpp::as<int>(flagCount);
      flags.assign(count == NA_INTEGER ? visitCodes.size() * mapCodes.size() : count, 7);
      lookupComorbidByChunkFor(visitCodes, mapCodes, Rcpp::as<double>(chunkSize), 0, flags);
    } else {
      flags = lookupComorbidByChunkFor(visitCodes, mapCodes, Rcpp::as<int>(chunkSize), 0);
    }
    return Rcpp::wrap(std::vector<int>(flags.begin(), flags.end()));
  END_RCPP
}

extern "C" SEXP client_debug_parallel() {
  debug_parallel();
  return R_NilValue;
}
