// Long-to-wide conversion of visit data.
// Placeholder bodies until this subsystem is built.
#include "dxcode.h"

Rcpp::CharacterVector dxcodeLongToWideCpp(const SEXP&, const std::string, const std::string, bool) { dxStop("dxcodeLongToWideCpp is not implemented yet"); }
int longToRagged(const SEXP&, RaggedCodes&, VisitIds&, const std::string&, const std::string&, bool) { dxStop("longToRagged is not implemented yet"); }
Rcpp::CharacterVector raggedToWide(const RaggedCodes&, int, const VisitIds&) { dxStop("raggedToWide is not implemented yet"); }
