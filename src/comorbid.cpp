// Comorbidity engine: visit and map indexing, the parallel lookup, thread queries.
// Placeholder bodies until this subsystem is built.
#include "dxcode.h"

// Each routine here except the last reports its own name through dxStop as an error, so it reads
// no argument, returns no value and leaves its reference parameters untouched.
SEXP dxcodeComorbidShortCpp(const SEXP&, const Rcpp::List&, const std::string, const std::string, const int, const int, const int, bool) { dxStop("dxcodeComorbidShortCpp is not implemented yet"); }
void buildVisitCodesVec(const SEXP&, const std::string&, const std::string&, VisitCodes&, VisitIds&, bool) { dxStop("buildVisitCodesVec is not implemented yet"); }
void buildMap(const Rcpp::List&, MapCodes&) { dxStop("buildMap is not implemented yet"); }
ComorbidFlags lookupComorbidByChunkFor(const VisitCodes&, const MapCodes&, int, int) { dxStop("lookupComorbidByChunkFor is not implemented yet"); }
// The argument count picks the overload: five arguments select this one, which takes the flags by
// reference, while four select the one returning them.
void lookupComorbidByChunkFor(const VisitCodes&, const MapCodes&, std::uint64_t, std::uint64_t, ComorbidFlags&) { dxStop("lookupComorbidByChunkFor is not implemented yet"); }
// The int result and empty parameter list match this routine's row in dxcode_routines.h, from
// which its signature string is built, so change both together.
int getOmpCores() { dxStop("getOmpCores is not implemented yet"); }
int getOmpMaxThreads() { dxStop("getOmpMaxThreads is not implemented yet"); }
int getOmpThreads() { dxStop("getOmpThreads is not implemented yet"); }
extern "C" void debug_parallel() { Rcpp::Rcout << "DXCODE_OPENMP is not defined\n"; }
