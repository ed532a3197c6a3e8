/* The one list of routines that R and other packages can call.
 *
 * Each row is X(name, arity, result type, (parameter types)). From it come,
 * inside the library: the declarations of the functions, the exported
 * dxcode_<name> entry routines and their guarded routines, the registration of
 * the guarded routines as C-callables and the signature strings that the
 * validator accepts; for other packages: the helpers of dxcodeAPI.h. The row
 * order is the registration order.
 *
 * Parameter types pick the argument conversion and the result type picks the
 * result conversion. The signature string of a row is the result type, "(*",
 * the name, ")(", the parameter types joined by "," and ")", so the types are
 * written here exactly as callers see them. This file is plain C as well as
 * C++: outside the library the types are only ever stringized. */
#ifndef DXCODE_ROUTINES_H
#define DXCODE_ROUTINES_H

#include <stddef.h>
#include <stdio.h>

/* The R-object parameter list of a routine with n arguments, and its use. */
#define DXCODE_SEXPS_0 void
#define DXCODE_SEXPS_1 SEXP a1
#define DXCODE_SEXPS_2 DXCODE_SEXPS_1, SEXP a2
#define DXCODE_SEXPS_3 DXCODE_SEXPS_2, SEXP a3
#define DXCODE_SEXPS_4 DXCODE_SEXPS_3, SEXP a4
#define DXCODE_SEXPS_5 DXCODE_SEXPS_4, SEXP a5
#define DXCODE_SEXPS_6 DXCODE_SEXPS_5, SEXP a6
#define DXCODE_SEXPS_7 DXCODE_SEXPS_6, SEXP a7
#define DXCODE_SEXPS_8 DXCODE_SEXPS_7, SEXP a8
#define DXCODE_ARGS_0
#define DXCODE_ARGS_1 a1
#define DXCODE_ARGS_2 DXCODE_ARGS_1, a2
#define DXCODE_ARGS_3 DXCODE_ARGS_2, a3
#define DXCODE_ARGS_4 DXCODE_ARGS_3, a4
#define DXCODE_ARGS_5 DXCODE_ARGS_4, a5
#define DXCODE_ARGS_6 DXCODE_ARGS_5, a6
#define DXCODE_ARGS_7 DXCODE_ARGS_6, a7
#define DXCODE_ARGS_8 DXCODE_ARGS_7, a8

/* The signature text of a routine: result, "(*", name, ")", then the parameter
 * list as the table writes it, without the blank after each comma. */
static inline void dxcode_signature(char* out, size_t size, const char* result,
                                    const char* name, const char* params) {
  size_t n = 0;
  const char* p;
  n += (size_t) snprintf(out, size, "%s(*%s)", result, name);
  for (p = params; *p != '\0' && n + 1 < size; ++p) {
    if (*p == ' ' && p > params && p[-1] == ',') continue;
    out[n++] = *p;
  }
  if (n < size) out[n] = '\0';
}

#define DXCODE_ROUTINES(X)                                                                         \
  X(dxcodeComorbidShortCpp, 8, SEXP, (const SEXP&, const Rcpp::List&, const std::string, const std::string, const int, const int, const int, bool)) \
  X(dxcodeMajMinToCode, 3, Rcpp::CharacterVector, (const Rcpp::CharacterVector, const Rcpp::CharacterVector, bool)) \
  X(dxcodeMajMinToShort, 2, Rcpp::CharacterVector, (const Rcpp::CharacterVector, const Rcpp::CharacterVector)) \
  X(dxcodeMajMinToDecimal, 2, Rcpp::CharacterVector, (const Rcpp::CharacterVector, const Rcpp::CharacterVector)) \
  X(dxcodePartsToShort, 1, Rcpp::CharacterVector, (const Rcpp::List))                               \
  X(dxcodePartsToDecimal, 1, Rcpp::CharacterVector, (const Rcpp::List))                             \
  X(dxcodeMajMinToParts, 2, Rcpp::List, (const Rcpp::CharacterVector, const Rcpp::CharacterVector)) \
  X(dxcodeMajMinToParts_list, 2, Rcpp::List, (const Rcpp::CharacterVector, const Rcpp::CharacterVector)) \
  X(dxcodeShortToPartsCpp, 2, Rcpp::List, (const Rcpp::CharacterVector, const Rcpp::String))        \
  X(dxcodeDecimalToPartsCpp, 2, Rcpp::List, (const Rcpp::CharacterVector, const Rcpp::String))      \
  X(dxcodeShortToDecimal, 1, Rcpp::CharacterVector, (const Rcpp::CharacterVector))                  \
  X(dxcodeDecimalToShortOld, 1, Rcpp::CharacterVector, (const Rcpp::CharacterVector))               \
  X(dxcodeDecimalToShort, 1, Rcpp::CharacterVector, (const Rcpp::CharacterVector))                  \
  X(dxcodeGetMajor, 2, Rcpp::CharacterVector, (const Rcpp::CharacterVector, const bool))            \
  X(dxcodeGetMajorShort, 1, Rcpp::CharacterVector, (const Rcpp::CharacterVector))                   \
  X(dxcodeIsA, 3, std::vector<bool>, (const std::vector<std::string>&, const char*, bool))         \
  X(dxcodeLongToWideCpp, 4, Rcpp::CharacterVector, (const SEXP&, const std::string, const std::string, bool)) \
  X(dxcodeAddLeadingZeroesMajorSingle, 1, Rcpp::String, (Rcpp::String))                              \
  X(dxcodeAddLeadingZeroesMajorSingleStd, 1, std::string, (std::string))                             \
  X(dxcodeAddLeadingZeroesMajor, 1, Rcpp::CharacterVector, (Rcpp::CharacterVector))                  \
  X(dxcodeAddLeadingZeroesShort, 1, Rcpp::CharacterVector, (Rcpp::CharacterVector))                  \
  X(dxcodeAddLeadingZeroesDecimal, 1, Rcpp::CharacterVector, (Rcpp::CharacterVector))                \
  X(dxcodeAddLeadingZeroes, 2, Rcpp::CharacterVector, (Rcpp::CharacterVector, bool))                 \
  X(dxcodeExpandMinorShim, 2, Rcpp::CharacterVector, (std::string, bool))                            \
  X(dxcodeChildrenShortCpp, 2, Rcpp::CharacterVector, (Rcpp::CharacterVector, bool))                 \
  X(dxcodeChildrenDecimalCpp, 2, Rcpp::CharacterVector, (Rcpp::CharacterVector, bool))               \
  X(dxcodeChildrenCpp, 3, Rcpp::CharacterVector, (Rcpp::CharacterVector, bool, bool))                \
  X(dxcodeInReferenceCode, 4, Rcpp::LogicalVector, (Rcpp::CharacterVector, Rcpp::CharacterVector, bool, bool)) \
  X(trimLeftCpp, 1, std::string, (std::string))                                                      \
  X(strimCpp, 1, std::string, (std::string))                                                         \
  X(trimCpp, 1, std::vector<std::string>, (std::vector<std::string>))                                \
  X(assertFactorOrCharacter, 1, bool, (SEXP))                                                        \
  X(getOmpCores, 0, int, ())                                                                         \
  X(getOmpMaxThreads, 0, int, ())                                                                    \
  X(getOmpThreads, 0, int, ())                                                                       \
  X(randomMajorCpp, 1, Rcpp::NumericVector, (int))                                                   \
  X(dxcodeRandomShortN, 1, std::vector<std::string>, (std::vector<std::string>::size_type))          \
  X(dxcodeRandomShortV, 1, std::vector<std::string>, (std::vector<std::string>::size_type))          \
  X(dxcodeRandomShortE, 1, std::vector<std::string>, (std::vector<std::string>::size_type))          \
  X(dxcodeRandomShort, 1, std::vector<std::string>, (std::vector<std::string>::size_type))           \
  X(fastIntToStringStd, 1, std::vector<std::string>, (std::vector<int>))                             \
  X(fastIntToStringRcpp, 1, Rcpp::CharacterVector, (Rcpp::IntegerVector))                            \
  X(callgrindStart, 1, int, (bool))                                                                  \
  X(valgrindCallgrindStart, 1, int, (bool))

#endif
