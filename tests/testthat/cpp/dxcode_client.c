/* A foreign package's view of dxcode: everything goes through R's registry of
 * C-callables (and, for the two plain utilities, the symbol table), as another
 * package's native code would use it. */
#include <dxcodeAPI.h>

typedef SEXP (*guarded0)(void);
typedef SEXP (*guarded1)(SEXP);
typedef SEXP (*guarded2)(SEXP, SEXP);
typedef SEXP (*guarded3)(SEXP, SEXP, SEXP);
typedef SEXP (*guarded4)(SEXP, SEXP, SEXP, SEXP);

/* The validator's answer for each signature text. */
SEXP client_validate(SEXP signatures) {
  R_xlen_t n = XLENGTH(signatures);
  SEXP out = PROTECT(Rf_allocVector(INTSXP, n));
  for (R_xlen_t i = 0; i < n; ++i)
    INTEGER(out)[i] = dxcode_validate(CHAR(STRING_ELT(signatures, i)));
  UNPROTECT(1);
  return out;
}

/* The addresses registered under the given names, as texts. */
SEXP client_addresses(SEXP names) {
  R_xlen_t n = XLENGTH(names);
  SEXP out = PROTECT(Rf_allocVector(STRSXP, n));
  char buf[64];
  for (R_xlen_t i = 0; i < n; ++i) {
    snprintf(buf, sizeof buf, "%p", (void*) R_GetCCallable("dxcode", CHAR(STRING_ELT(names, i))));
    SET_STRING_ELT(out, i, Rf_mkChar(buf));
  }
  UNPROTECT(1);
  return out;
}

/* Calls a registered guarded routine by name with the elements of `args`, and
 * returns what it returned: a result, an error value or an interrupt value. */
SEXP client_call_raw(SEXP name, SEXP args) {
  DL_FUNC f = R_GetCCallable("dxcode", CHAR(STRING_ELT(name, 0)));
  switch (XLENGTH(args)) {
    case 0: return ((guarded0) f)();
    case 1: return ((guarded1) f)(VECTOR_ELT(args, 0));
    case 2: return ((guarded2) f)(VECTOR_ELT(args, 0), VECTOR_ELT(args, 1));
    case 3: return ((guarded3) f)(VECTOR_ELT(args, 0), VECTOR_ELT(args, 1), VECTOR_ELT(args, 2));
    case 4: return ((guarded4) f)(VECTOR_ELT(args, 0), VECTOR_ELT(args, 1), VECTOR_ELT(args, 2),
                                  VECTOR_ELT(args, 3));
    default: Rf_error("client_call_raw: up to 4 arguments");
  }
  return R_NilValue;
}

/* The header's helpers: results returned, failures raised as R errors. */
SEXP client_short_to_decimal(SEXP codes) { return dxcode_call_dxcodeShortToDecimal(codes); }
SEXP client_omp_cores(void) { return dxcode_call_getOmpCores(); }
SEXP client_random_short(SEXP n) { return dxcode_call_dxcodeRandomShort(n); }

/* The plain utilities, found in dxcode's symbol table. */
SEXP client_list_element(SEXP list, SEXP name) {
  SEXP (*get)(SEXP, const char*) =
      (SEXP (*)(SEXP, const char*)) R_FindSymbol("getRListOrDfElement", "dxcode", NULL);
  return get(list, CHAR(STRING_ELT(name, 0)));
}

SEXP client_delanychar(SEXP text, SEXP character) {
  void (*del)(char*, int) = (void (*)(char*, int)) R_FindSymbol("delanychar", "dxcode", NULL);
  char buf[256];
  snprintf(buf, sizeof buf, "%s", CHAR(STRING_ELT(text, 0)));
  del(buf, INTEGER(character)[0]);
  return Rf_mkString(buf);
}
