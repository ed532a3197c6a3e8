// Test and benchmark support: random codes, integer formatting, profiler hooks.
// Placeholder bodies until this subsystem is built.
#include "dxcode.h"

Rcpp::NumericVector randomMajorCpp(int) { dxStop("randomMajorCpp is not implemented yet"); }
std::vector<std::string> dxcodeRandomShortN(std::vector<std::string>::size_type) { dxStop("dxcodeRandomShortN is not implemented yet"); }
std::vector<std::string> dxcodeRandomShortV(std::vector<std::string>::size_type) { dxStop("dxcodeRandomShortV is not implemented yet"); }
std::vector<std::string> dxcodeRandomShortE(std::vector<std::string>::size_type) { dxStop("dxcodeRandomShortE is not implemented yet"); }
std::vector<std::string> dxcodeRandomShort(std::vector<std::string>::size_type) { dxStop("dxcodeRandomShort is not implemented yet"); }
std::vector<std::string> fastIntToStringStd(std::vector<int>) { dxStop("fastIntToStringStd is not implemented yet"); }
Rcpp::CharacterVector fastIntToStringRcpp(Rcpp::IntegerVector) { dxStop("fastIntToStringRcpp is not implemented yet"); }
int callgrindStart(bool) { dxStop("callgrindStart is not implemented yet"); }
int valgrindCallgrindStart(bool) { dxStop("valgrindCallgrindStart is not implemented yet"); }
