// Code forms: major padding, splits, joins, short/decimal conversion, padding.
// Placeholder bodies until this subsystem is built.
#include "dxcode.h"

Rcpp::CharacterVector dxcodeMajMinToCode(const Rcpp::CharacterVector, const Rcpp::CharacterVector, bool) { dxStop("dxcodeMajMinToCode is not implemented yet"); }
Rcpp::CharacterVector dxcodeMajMinToShort(const Rcpp::CharacterVector, const Rcpp::CharacterVector) { dxStop("dxcodeMajMinToShort is not implemented yet"); }
Rcpp::CharacterVector dxcodeMajMinToDecimal(const Rcpp::CharacterVector, const Rcpp::CharacterVector) { dxStop("dxcodeMajMinToDecimal is not implemented yet"); }
Rcpp::CharacterVector dxcodePartsToShort(const Rcpp::List) { dxStop("dxcodePartsToShort is not implemented yet"); }
Rcpp::CharacterVector dxcodePartsToDecimal(const Rcpp::List) { dxStop("dxcodePartsToDecimal is not implemented yet"); }
Rcpp::List dxcodeMajMinToParts(const Rcpp::CharacterVector, const Rcpp::CharacterVector) { dxStop("dxcodeMajMinToParts is not implemented yet"); }
Rcpp::List dxcodeMajMinToParts_list(const Rcpp::CharacterVector, const Rcpp::CharacterVector) { dxStop("dxcodeMajMinToParts_list is not implemented yet"); }
Rcpp::List dxcodeShortToPartsCpp(const Rcpp::CharacterVector, const Rcpp::String) { dxStop("dxcodeShortToPartsCpp is not implemented yet"); }
Rcpp::List dxcodeDecimalToPartsCpp(const Rcpp::CharacterVector, const Rcpp::String) { dxStop("dxcodeDecimalToPartsCpp is not implemented yet"); }
Rcpp::CharacterVector dxcodeShortToDecimal(const Rcpp::CharacterVector) { dxStop("dxcodeShortToDecimal is not implemented yet"); }
Rcpp::CharacterVector dxcodeDecimalToShortOld(const Rcpp::CharacterVector) { dxStop("dxcodeDecimalToShortOld is not implemented yet"); }
Rcpp::CharacterVector dxcodeDecimalToShort(const Rcpp::CharacterVector) { dxStop("dxcodeDecimalToShort is not implemented yet"); }
Rcpp::CharacterVector dxcodeGetMajor(const Rcpp::CharacterVector, const bool) { dxStop("dxcodeGetMajor is not implemented yet"); }
Rcpp::CharacterVector dxcodeGetMajorShort(const Rcpp::CharacterVector) { dxStop("dxcodeGetMajorShort is not implemented yet"); }
Rcpp::String dxcodeAddLeadingZeroesMajorSingle(Rcpp::String) { dxStop("dxcodeAddLeadingZeroesMajorSingle is not implemented yet"); }
std::string dxcodeAddLeadingZeroesMajorSingleStd(std::string) { dxStop("dxcodeAddLeadingZeroesMajorSingleStd is not implemented yet"); }
Rcpp::CharacterVector dxcodeAddLeadingZeroesMajor(Rcpp::CharacterVector) { dxStop("dxcodeAddLeadingZeroesMajor is not implemented yet"); }
Rcpp::CharacterVector dxcodeAddLeadingZeroesShort(Rcpp::CharacterVector) { dxStop("dxcodeAddLeadingZeroesShort is not implemented yet"); }
Rcpp::CharacterVector dxcodeAddLeadingZeroesDecimal(Rcpp::CharacterVector) { dxStop("dxcodeAddLeadingZeroesDecimal is not implemented yet"); }
Rcpp::CharacterVector dxcodeAddLeadingZeroes(Rcpp::CharacterVector, bool) { dxStop("dxcodeAddLeadingZeroes is not implemented yet"); }
