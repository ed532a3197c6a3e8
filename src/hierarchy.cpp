// Code hierarchy: minor tables, children of codes, reference membership.
// Placeholder bodies until this subsystem is built.
#include "dxcode.h"

Rcpp::CharacterVector MakeAllMinors() { dxStop("MakeAllMinors is not implemented yet"); }
Rcpp::CharacterVector dxcodeExpandMinor(const std::string&, bool) { dxStop("dxcodeExpandMinor is not implemented yet"); }
Rcpp::CharacterVector dxcodeExpandMinorShim(std::string, bool) { dxStop("dxcodeExpandMinorShim is not implemented yet"); }
Rcpp::CharacterVector dxcodeChildrenShortCpp(Rcpp::CharacterVector, bool) { dxStop("dxcodeChildrenShortCpp is not implemented yet"); }
Rcpp::CharacterVector dxcodeChildrenDecimalCpp(Rcpp::CharacterVector, bool) { dxStop("dxcodeChildrenDecimalCpp is not implemented yet"); }
Rcpp::CharacterVector dxcodeChildrenCpp(Rcpp::CharacterVector, bool, bool) { dxStop("dxcodeChildrenCpp is not implemented yet"); }
Rcpp::LogicalVector dxcodeInReferenceCode(Rcpp::CharacterVector, Rcpp::CharacterVector, bool, bool) { dxStop("dxcodeInReferenceCode is not implemented yet"); }
