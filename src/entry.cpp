// The call frame shared by every routine of the call table (dxcode_routines.h):
// argument conversion, the guarded routine that turns failures into error
// values, the exported entry routine that raises them as R errors inside R's
// random-number scope, and the C-callable registry with its signature check.
#include "dxcode.h"

#include <R_ext/Rdynload.h>
#include <R_ext/Visibility.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <climits>
#include <cstring>
#include <set>
#include <tuple>
#include <type_traits>
#include <utility>

extern "C" void Rf_onintr(void);

namespace {

// ---- Guarded evaluation -----------------------------------------------------

// The messages of the argument conversions.
const char* const kNotString = "not compatible with STRSXP";
const char* const kCannotAllocate = "cannot allocate memory";
const char* const kNotRequested = "not compatible with requested type";
const char* const kExpectString = "expecting a string";
const char* const kExpectSingle = "expecting a single value";
const char* const kExpectStringVector = "expecting a string vector";

}  // namespace

SEXP evalGuarded(SEXP call, SEXP env) {
  SEXP identity = Rf_findVarInFrame(R_BaseNamespace, Rf_install("identity"));
  if (identity == R_UnboundValue) dxStop("Failed to find 'base::identity()'");
  if (TYPEOF(identity) == PROMSXP) identity = PRVALUE(identity);
  Rcpp::Shield<SEXP> evalq(Rf_lang3(Rf_install("evalq"), call, env));
  Rcpp::Shield<SEXP> tryCatch(Rf_lang4(Rf_install("tryCatch"), evalq, identity, identity));
  SET_TAG(CDDR(tryCatch), Rf_install("error"));
  SET_TAG(CDDR(CDR(tryCatch)), Rf_install("interrupt"));
  Rcpp::Shield<SEXP> result(Rcpp::Rcpp_fast_eval(tryCatch, R_BaseEnv));
  if (Rf_inherits(result, "condition")) {
    if (Rf_inherits(result, "error")) {
      Rcpp::Shield<SEXP> messageCall(Rf_lang2(Rf_install("conditionMessage"), result));
      Rcpp::Shield<SEXP> message(Rcpp::Rcpp_fast_eval(messageCall, R_BaseEnv));
      dxStop(TYPEOF(message) == STRSXP && XLENGTH(message) > 0
                 ? CHAR(STRING_ELT(message, 0))
                 : "");
    }
    if (Rf_inherits(result, "interrupt")) throw Rcpp::internal::InterruptedException();
  }
  return result;
}

namespace {

bool isCoercibleAtomic(SEXP x) {
  switch (TYPEOF(x)) {
    case LGLSXP: case INTSXP: case REALSXP: case CPLXSXP: case RAWSXP: return true;
    default: return false;
  }
}

// fun(quote(x)): the value is passed as data, so a symbol or call given as an
// argument is never evaluated.
SEXP callAs(const char* fun, SEXP x) {
  Rcpp::Shield<SEXP> quoted(Rf_lang2(Rf_install("quote"), x));
  Rcpp::Shield<SEXP> call(Rf_lang2(Rf_install(fun), quoted));
  return evalGuarded(call, R_GlobalEnv);
}

// R's coercion of one element to integer, without its warnings.
int integerOfDouble(double d) {
  if (std::isnan(d) || d >= 2147483648.0 || d <= -2147483649.0) return NA_INTEGER;
  int i = static_cast<int>(d);  // truncates toward zero
  return i == NA_INTEGER ? NA_INTEGER : i;
}

int integerAt(SEXP x, R_xlen_t i) {
  switch (TYPEOF(x)) {
    case LGLSXP: return LOGICAL(x)[i];
    case INTSXP: return INTEGER(x)[i];
    case REALSXP: return integerOfDouble(REAL(x)[i]);
    case CPLXSXP: return integerOfDouble(COMPLEX(x)[i].r);
    case RAWSXP: return RAW(x)[i];
    default: dxStop(kNotRequested);
  }
}

// Scalar arguments: exactly one element of a coercible atomic vector.
SEXP checkScalar(SEXP x) {
  if (Rf_xlength(x) != 1) dxStop(kExpectSingle);
  if (!isCoercibleAtomic(x)) dxStop(kNotRequested);
  return x;
}

bool logicalOf(SEXP x) {
  checkScalar(x);
  switch (TYPEOF(x)) {
    case LGLSXP: return LOGICAL(x)[0] != 0;  // NA is nonzero: true
    case INTSXP: return INTEGER(x)[0] != 0;
    case REALSXP: return REAL(x)[0] != 0;    // NaN compares unequal: true
    case CPLXSXP: return COMPLEX(x)[0].r != 0 || COMPLEX(x)[0].i != 0;
    default: return RAW(x)[0] != 0;
  }
}

double doubleOf(SEXP x) {
  checkScalar(x);
  switch (TYPEOF(x)) {
    case LGLSXP: return LOGICAL(x)[0] == NA_LOGICAL ? NA_REAL : LOGICAL(x)[0];
    case INTSXP: return INTEGER(x)[0] == NA_INTEGER ? NA_REAL : INTEGER(x)[0];
    case REALSXP: return REAL(x)[0];
    case CPLXSXP: return COMPLEX(x)[0].r;
    default: return RAW(x)[0];
  }
}

// A count that does not fit (negative, NA, beyond 64 bits) becomes the largest
// count, which the called function rejects.
std::size_t countOf(SEXP x) {
  double d = std::trunc(doubleOf(x));
  if (std::isnan(d) || d < 0 || d >= 18446744073709551616.0) return SIZE_MAX;
  return static_cast<std::size_t>(d);
}

// The single element of a one-element character vector (or a bare CHARSXP).
SEXP singleString(SEXP x) {
  if (TYPEOF(x) == CHARSXP) return x;
  if (TYPEOF(x) != STRSXP) dxStop(kExpectString);
  if (XLENGTH(x) != 1) dxStop(kExpectSingle);
  return STRING_ELT(x, 0);
}

// ---- Argument conversion, one converter per declared parameter type ---------

template <class T> struct Arg;

template <> struct Arg<SEXP> {
  SEXP value;
  explicit Arg(SEXP x) : value(x) {}
  SEXP get() { return value; }
};

template <> struct Arg<Rcpp::CharacterVector> {
  Rcpp::CharacterVector value;
  explicit Arg(SEXP x) : value(asCharacterVector(x)) {}
  Rcpp::CharacterVector&& get() { return std::move(value); }
};

template <> struct Arg<Rcpp::List> {
  Rcpp::List value;
  static SEXP toList(SEXP x) {
    if (TYPEOF(x) == VECSXP) return x;
    SEXP list = callAs("as.list", x);
    if (TYPEOF(list) != VECSXP) dxStop(kNotRequested);
    return list;
  }
  explicit Arg(SEXP x) : value(toList(x)) {}
  Rcpp::List&& get() { return std::move(value); }
};

template <> struct Arg<std::string> {
  std::string value;
  explicit Arg(SEXP x) : value(stringText(singleString(x))) {}
  std::string&& get() { return std::move(value); }
};

template <> struct Arg<const char*> {
  std::string value;
  explicit Arg(SEXP x) : value(stringText(singleString(x))) {}
  const char* get() { return value.c_str(); }
};

template <> struct Arg<Rcpp::String> {
  Rcpp::String value;
  explicit Arg(SEXP x) : value(singleString(x)) {}
  Rcpp::String&& get() { return std::move(value); }
};

template <> struct Arg<std::vector<std::string>> {
  std::vector<std::string> value;
  explicit Arg(SEXP x) {
    if (TYPEOF(x) != STRSXP) dxStop(kExpectStringVector);
    R_xlen_t n = XLENGTH(x);
    value.reserve(n);
    for (R_xlen_t i = 0; i < n; ++i) value.push_back(stringText(STRING_ELT(x, i)));
  }
  std::vector<std::string>&& get() { return std::move(value); }
};

template <> struct Arg<bool> {
  bool value;
  explicit Arg(SEXP x) : value(logicalOf(x)) {}
  bool get() { return value; }
};

template <> struct Arg<int> {
  int value;
  explicit Arg(SEXP x) : value(integerAt(checkScalar(x), 0)) {}
  int get() { return value; }
};

template <> struct Arg<std::size_t> {
  std::size_t value;
  explicit Arg(SEXP x) : value(countOf(x)) {}
  std::size_t get() { return value; }
};

template <> struct Arg<Rcpp::IntegerVector> {
  Rcpp::IntegerVector value;
  explicit Arg(SEXP x) : value(asIntegerVector(x)) {}
  Rcpp::IntegerVector&& get() { return std::move(value); }
};

template <> struct Arg<std::vector<int>> {
  std::vector<int> value;
  explicit Arg(SEXP x) {
    Rcpp::Shield<SEXP> ints(asIntegerVector(x));
    const int* p = INTEGER(ints);
    value.assign(p, p + XLENGTH(ints));
  }
  std::vector<int>&& get() { return std::move(value); }
};

// ---- Result conversion --------------------------------------------------------

SEXP wrapResult(SEXP x) { return x; }
SEXP wrapResult(bool x) { return Rf_ScalarLogical(x ? TRUE : FALSE); }
SEXP wrapResult(int x) { return Rf_ScalarInteger(x); }
SEXP wrapResult(const std::string& x) { return Rf_mkString(x.c_str()); }
SEXP wrapResult(const Rcpp::String& x) { return Rf_ScalarString(x.get_sexp()); }

SEXP wrapResult(const std::vector<std::string>& x) {
  R_xlen_t n = static_cast<R_xlen_t>(x.size());
  SEXP out = PROTECT(Rf_allocVector(STRSXP, n));
  InterruptCheck interrupts;
  for (R_xlen_t i = 0; i < n; ++i) {
    SET_STRING_ELT(out, i, Rf_mkChar(x[i].c_str()));
    interrupts.advance();
  }
  UNPROTECT(1);
  return out;
}

SEXP wrapResult(const std::vector<bool>& x) {
  R_xlen_t n = static_cast<R_xlen_t>(x.size());
  SEXP out = Rf_allocVector(LGLSXP, n);
  int* p = LOGICAL(out);
  for (R_xlen_t i = 0; i < n; ++i) p[i] = x[i] ? TRUE : FALSE;
  return out;
}

// R objects and the dependency's vectors are results already; every other
// result is made into an R object where an R error cannot skip the
// destructors of the call's frames.
template <class T>
SEXP resultOf(const T& x) {
  if constexpr (std::is_convertible_v<const T&, SEXP> && !std::is_same_v<T, Rcpp::String>) {
    return wrapResult(static_cast<SEXP>(x));
  } else {
    return dxMakeR([&] { return wrapResult(x); });
  }
}

// ---- Error and interrupt values -------------------------------------------------

SEXP classed(SEXP x, const char* cls) {
  Rf_setAttrib(x, R_ClassSymbol, Rf_mkString(cls));
  return x;
}

// The condition that simpleError(message) returns; built directly should a
// replaced simpleError fail, so that reporting a failure never fails itself.
SEXP simpleErrorOf(SEXP message) {
  Rcpp::Shield<SEXP> call(Rf_lang2(Rf_install("simpleError"), message));
  int failed = 0;
  SEXP condition = R_tryEvalSilent(call, R_GlobalEnv, &failed);
  if (!failed) return condition;
  Rcpp::Shield<SEXP> fallback(Rf_allocVector(VECSXP, 2));
  SET_VECTOR_ELT(fallback, 0, message);
  Rcpp::Shield<SEXP> names(Rf_allocVector(STRSXP, 2));
  SET_STRING_ELT(names, 0, Rf_mkChar("message"));
  SET_STRING_ELT(names, 1, Rf_mkChar("call"));
  Rf_setAttrib(fallback, R_NamesSymbol, names);
  Rcpp::Shield<SEXP> cls(Rf_allocVector(STRSXP, 3));
  SET_STRING_ELT(cls, 0, Rf_mkChar("simpleError"));
  SET_STRING_ELT(cls, 1, Rf_mkChar("error"));
  SET_STRING_ELT(cls, 2, Rf_mkChar("condition"));
  Rf_setAttrib(fallback, R_ClassSymbol, cls);
  return fallback;
}

SEXP errorValue(const char* message) {
  Rcpp::Shield<SEXP> text(Rf_mkString(message));
  Rcpp::Shield<SEXP> condition(simpleErrorOf(text));
  Rcpp::Shield<SEXP> value(Rf_mkString(message));
  classed(value, "try-error");
  Rf_setAttrib(value, Rf_install("condition"), condition);
  return value;
}

SEXP interruptValue() {
  Rcpp::Shield<SEXP> value(Rf_mkString(""));
  return classed(value, "interrupted-error");
}

// ---- Random-number scope --------------------------------------------------------

typedef unsigned long (*ScopeRoutine)(void);

// Looked up on first use. A failed lookup raises R's error and leaves the
// pointer empty, so a later call simply looks again.
ScopeRoutine rcppRoutine(ScopeRoutine& cached, const char* name) {
  if (cached == nullptr) cached = reinterpret_cast<ScopeRoutine>(R_GetCCallable("Rcpp", name));
  return cached;
}

void enterRngScope() {
  static ScopeRoutine routine = nullptr;
  rcppRoutine(routine, "enterRNGScope")();
}

void exitRngScope() {
  static ScopeRoutine routine = nullptr;
  rcppRoutine(routine, "exitRNGScope")();
}

// `jump`: an R error or other long jump passed through the call under R's
// unwind protection (dxMakeR, guarded evaluation); the value is its token.
enum class Outcome { result, error, interrupt, jump };

// Steps 5 to 7 of an entry routine: `value` arrives protected once. The
// outcome comes from the guarded call itself, not from the value's class, so a
// result that merely carries the class "try-error" (dxcodeDecimalToShort keeps
// its input's attributes) is returned as the result it is.
SEXP finishCall(SEXP value, Outcome outcome) {
  bool released = false;
  if (outcome == Outcome::interrupt) {
    UNPROTECT(1);
    released = true;
    Rf_onintr();
  }
  if (outcome == Outcome::error) {
    SEXP message = Rf_asChar(value);
    if (!released) UNPROTECT(1);
    Rf_error("%s", CHAR(message));
  }
  if (!released) UNPROTECT(1);
  return value;
}

// ---- The frame ----------------------------------------------------------------

// R's message of an R error caught while a guarded routine ran for a caller
// of the registry, as an error value.
SEXP errorValueOfCondition(SEXP condition, void*) {
  SEXP message = TYPEOF(condition) == VECSXP && XLENGTH(condition) > 0 ? VECTOR_ELT(condition, 0)
                                                                        : R_NilValue;
  return errorValue(TYPEOF(message) == STRSXP && XLENGTH(message) > 0
                        ? CHAR(STRING_ELT(message, 0))
                        : "c++ exception (unknown reason)");
}

SEXP guardedFromRegistry(SEXP (*body)(void*), void* args) {
  return R_tryCatchError(body, args, errorValueOfCondition, nullptr);
}

template <class> using SexpOf = SEXP;

template <class F, F* fn> struct Frame;

template <class R, class... P, R (*fn)(P...)>
struct Frame<R(P...), fn> {
  static constexpr int arity = sizeof...(P);

  typedef std::array<SEXP, sizeof...(P)> Args;

  // The guarded routine: the result, an error value or an interrupt value.
  // A long jump through the call (R failing to allocate memory) is resumed
  // inside R's tryCatch, which turns R's error into an error value.
  static SEXP guarded(SexpOf<P>... x) noexcept {
    Args args{x...};
    return guardedFromRegistry(resumedRun, &args);
  }

  static SEXP resumedRun(void* data) {
    Outcome outcome;
    SEXP value = std::apply([&](auto... a) { return run(outcome, a...); }, *static_cast<Args*>(data));
    if (outcome == Outcome::jump) Rcpp::internal::resumeJump(value);
    return value;
  }

  static SEXP run(Outcome& outcome, SexpOf<P>... x) noexcept {
    outcome = Outcome::result;
    std::string failure;
    Rcpp::RObject holder;  // the result holder: R's NULL until a result arrives
    try {
      // Braced initialisation converts the arguments left to right.
      std::tuple<Arg<std::decay_t<P>>...> args{Arg<std::decay_t<P>>(x)...};
      holder = std::apply([](auto&... a) { return resultOf(fn(a.get()...)); }, args);
      // An interrupt that arrived while R's own code ran for the call (which
      // does not look for one) is raised now, inside the caller's handlers.
      Rcpp::checkUserInterrupt();
    } catch (Rcpp::internal::InterruptedException&) {
      outcome = Outcome::interrupt;
    } catch (Rcpp::LongjumpException& jump) {
      outcome = Outcome::jump;
      return jump.token;  // preserved until the jump resumes
    } catch (std::bad_alloc&) {
      // The standard library's own texts of a failed allocation say nothing
      // to an R user.
      outcome = Outcome::error;
      failure = kCannotAllocate;
    } catch (std::length_error&) {
      outcome = Outcome::error;
      failure = kCannotAllocate;
    } catch (std::exception& e) {
      outcome = Outcome::error;
      failure = e.what();
    } catch (...) {
      outcome = Outcome::error;
      failure = "c++ exception (unknown reason)";
    }
    if (outcome == Outcome::interrupt) return interruptValue();
    if (outcome == Outcome::error) return errorValue(failure.c_str());
    return holder;
  }

  static SEXP entry(SexpOf<P>... x) {
    enterRngScope();
    Outcome outcome;
    SEXP value = PROTECT(run(outcome, x...));
    exitRngScope();
    if (outcome == Outcome::jump) {
      UNPROTECT(1);
      Rcpp::internal::resumeJump(value);
    }
    return finishCall(value, outcome);
  }
};

}  // namespace

// ---- Exported entry routines --------------------------------------------------------

#define DXCODE_FRAME(name) Frame<decltype(name), &name>

#define DXCODE_DEFINE_ENTRY(name, nargs, result, params)                               \
  static_assert(DXCODE_FRAME(name)::arity == nargs, "arity of " #name " in dxcode_routines.h"); \
  extern "C" attribute_visible SEXP dxcode_##name(DXCODE_SEXPS_##nargs) {               \
    return DXCODE_FRAME(name)::entry(DXCODE_ARGS_##nargs);                               \
  }
DXCODE_ROUTINES(DXCODE_DEFINE_ENTRY)
DXCODE_INTERNAL_ROUTINES(DXCODE_DEFINE_ENTRY)
#undef DXCODE_DEFINE_ENTRY

// ---- Conversions shared with library code -----------------------------------------

SEXP asCharacterVector(SEXP x) {
  switch (TYPEOF(x)) {
    case STRSXP: return x;
    case SYMSXP: return Rf_ScalarString(PRINTNAME(x));
    case CHARSXP: return Rf_ScalarString(x);
    default: break;
  }
  if (!isCoercibleAtomic(x)) dxStop(kNotString);
  SEXP strings = callAs("as.character", x);
  if (TYPEOF(strings) != STRSXP) dxStop(kNotString);
  return strings;
}

SEXP asIntegerVector(SEXP x) {
  if (TYPEOF(x) == INTSXP) return x;
  if (!isCoercibleAtomic(x)) dxStop(kNotRequested);
  return dxMakeR([&] {
    R_xlen_t n = XLENGTH(x);
    SEXP out = Rf_allocVector(INTSXP, n);
    int* p = INTEGER(out);
    for (R_xlen_t i = 0; i < n; ++i) p[i] = integerAt(x, i);
    return out;
  });
}

// ---- Registry of C-callables ----------------------------------------------------------

namespace {

std::string signatureOf(const char* result, const char* name, const char* params) {
  char signature[512];
  dxcode_signature(signature, sizeof signature, result, name, params);
  return signature;
}

// The set is a function-local static: created once (thread-safe), destroyed
// at unload or exit.
int validateSignature(const char* signature) {
  static std::set<std::string> signatures;
  if (signatures.empty()) {
#define DXCODE_SIGNATURE(name, nargs, result, params) \
  signatures.insert(signatureOf(#result, #name, #params));
    DXCODE_ROUTINES(DXCODE_SIGNATURE)
#undef DXCODE_SIGNATURE
  }
  return signature != nullptr && signatures.count(signature) ? 1 : 0;
}

}  // namespace

extern "C" attribute_visible SEXP dxcode_RcppExport_registerCCallable() {
#define DXCODE_REGISTER(name, nargs, result, params) \
  R_RegisterCCallable("dxcode", "dxcode_" #name, reinterpret_cast<DL_FUNC>(DXCODE_FRAME(name)::guarded));
  DXCODE_ROUTINES(DXCODE_REGISTER)
#undef DXCODE_REGISTER
  R_RegisterCCallable("dxcode", "dxcode_RcppExport_validate",
                      reinterpret_cast<DL_FUNC>(validateSignature));
  return R_NilValue;
}
