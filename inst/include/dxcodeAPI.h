/* dxcodeAPI.h: calling dxcode's routines from another package's native code.
 *
 * Add `LinkingTo: dxcode` to the package's DESCRIPTION and `dxcode` to its
 * Imports (so that dxcode is loaded and its routines registered), then:
 *
 *   #include <dxcodeAPI.h>
 *   SEXP decimal = PROTECT(dxcode_call_dxcodeShortToDecimal(codes));
 *
 * dxcode_call_<name>() exists for every routine of dxcode_routines.h. On its
 * first use it checks with dxcode's validator that dxcode offers the routine
 * with the signature this header was built against, fetches it from R's
 * registry of C-callables, and from then on calls it directly. A failure of
 * the routine arrives as an error value, which the helper raises as an R error
 * with the routine's message; an interruption is handed to R.
 *
 * For the raw routine, which returns error values instead of raising them, use
 * dxcode_fetch() and test the result with dxcode_failed(). All helpers run on
 * R's main thread only. Plain C; usable from C++.
 */
#ifndef DXCODE_API_H
#define DXCODE_API_H

#include <R.h>
#include <Rinternals.h>
#include <R_ext/Rdynload.h>
#include <string.h>

#include "dxcode_routines.h"

#ifdef __cplusplus
extern "C" {
#endif
void Rf_onintr(void);
#ifdef __cplusplus
}
#endif

typedef int (*dxcode_validator_t)(const char*);

/* 1 when dxcode offers a routine with exactly this signature text, else 0. */
static inline int dxcode_validate(const char* signature) {
  static dxcode_validator_t validate = NULL;
  if (validate == NULL)
    validate = (dxcode_validator_t) R_GetCCallable("dxcode", "dxcode_RcppExport_validate");
  return validate(signature);
}

/* The guarded routine registered under `registered`, after checking that its
 * signature is offered; raises an R error when it is not. */
static inline DL_FUNC dxcode_fetch(const char* registered, const char* result,
                                   const char* name, const char* params) {
  char signature[512];
  dxcode_signature(signature, sizeof signature, result, name, params);
  if (!dxcode_validate(signature))
    Rf_error("the loaded dxcode does not offer '%s'", signature);
  return R_GetCCallable("dxcode", registered);
}

/* Whether a guarded routine's result is an error value or interrupt value. */
static inline int dxcode_failed(SEXP value) {
  return Rf_inherits(value, "try-error") || Rf_inherits(value, "interrupted-error");
}

/* A guarded routine's result as an entry routine returns it: an interrupt value
 * goes to R's interrupt handling, an error value becomes an R error. */
static inline SEXP dxcode_result(SEXP value) {
  if (Rf_inherits(value, "interrupted-error")) Rf_onintr();
  if (Rf_inherits(value, "try-error")) Rf_error("%s", CHAR(Rf_asChar(value)));
  return value;
}

#define DXCODE_API_DEFINE(name, nargs, result, params)                              \
  static inline SEXP dxcode_call_##name(DXCODE_SEXPS_##nargs) {                     \
    typedef SEXP (*routine_t)(DXCODE_SEXPS_##nargs);                                 \
    static routine_t routine = NULL;                                                 \
    if (routine == NULL)                                                             \
      routine = (routine_t) dxcode_fetch("dxcode_" #name, #result, #name, #params);  \
    return dxcode_result(routine(DXCODE_ARGS_##nargs));                              \
  }
DXCODE_ROUTINES(DXCODE_API_DEFINE)
#undef DXCODE_API_DEFINE

#endif
