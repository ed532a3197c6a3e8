/* Draws random codes through dxcode's registry of callable routines, outside
 * the scope that dxcode's own entry routines open around a call. */
#include <dxcodeAPI.h>

SEXP client_random_short(SEXP n) { return dxcode_call_dxcodeRandomShort(n); }
SEXP client_random_major(SEXP n) { return dxcode_call_randomMajorCpp(n); }
