// Shared declarations of the dxcode library.
#ifndef DXCODE_H
#define DXCODE_H

#include <Rcpp.h>
#include <R_ext/Utils.h>

#include <cstdint>
#include <exception>
#include <new>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <dxcode_routines.h>

// Routines of the package's own R code, outside the call table: they get
// entry routines (dxcode_<name>) like the table's, but no C-callable and no
// signature in the registry.
#define DXCODE_INTERNAL_ROUTINES(X)                              \
  X(comorbidPass, 8, SEXP, (SEXP, SEXP, SEXP, bool, int, int, SEXP, int))  \
  X(icd10cmIndex, 1, SEXP, (SEXP))                               \
  X(icd10cmRows, 3, SEXP, (SEXP, SEXP, SEXP))                    \
  X(icd10cmShort, 2, SEXP, (SEXP, SEXP))                         \
  X(int64Text, 1, SEXP, (SEXP))                                  \
  X(idTexts, 1, SEXP, (SEXP))                                    \
  X(recurringIds, 1, SEXP, (SEXP))                               \
  X(compositeIds, 2, SEXP, (SEXP, int))                          \
  X(windowFlags, 7, SEXP, (SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, int)) \
  X(windowReach, 6, SEXP, (SEXP, SEXP, SEXP, SEXP, SEXP, int))       \
  X(encounterRuns, 3, SEXP, (SEXP, SEXP, int))                      \
  X(hashHomes, 3, SEXP, (SEXP, SEXP, SEXP))                         \
  X(hccScores, 6, SEXP, (SEXP, SEXP, SEXP, SEXP, bool, int))         \
  X(hccCells, 2, SEXP, (SEXP, int))                                 \
  X(distinctTexts, 2, SEXP, (SEXP, int))                            \
  X(textStates, 4, SEXP, (SEXP, SEXP, SEXP, int))                   \
  X(roleStates, 5, SEXP, (SEXP, SEXP, SEXP, int, int))              \
  X(stateTexts, 4, SEXP, (SEXP, SEXP, int, int))                    \
  X(usedStates, 2, SEXP, (SEXP, int))                               \
  X(flagSteps, 7, SEXP, (SEXP, SEXP, SEXP, SEXP, bool, int, SEXP))  \
  X(clearFlagCells, 2, SEXP, (SEXP, SEXP))                           \
  X(flagMatrix, 2, SEXP, (SEXP, int))

// Every routine, declared from the tables themselves.
#define DXCODE_DECLARE(name, arity, result, params) result name params;
DXCODE_ROUTINES(DXCODE_DECLARE)
DXCODE_INTERNAL_ROUTINES(DXCODE_DECLARE)
#undef DXCODE_DECLARE

// ---- Errors -----------------------------------------------------------------
// Library code reports failures by throwing; the entry layer turns the
// exception's message into the R error. Safe on any thread (no R calls).
[[noreturn]] inline void dxStop(const std::string& message) {
  throw std::runtime_error(message);
}

// ---- Memory ---------------------------------------------------------------------
// A result that does not fit in memory reaches R as "cannot allocate the
// <label>", the label naming what was being built; a failed allocation with
// no label reaches R as "cannot allocate memory" (the entry layer).
[[noreturn]] inline void dxCannotAllocate(const std::string& label) {
  dxStop("cannot allocate the " + label);
}

// fn(), native work that makes no R object, with a failed allocation of
// native memory reported as dxCannotAllocate(label).
template <class Fn>
void dxAllocating(const std::string& label, Fn&& fn) {
  try {
    fn();
  } catch (std::bad_alloc&) {
    dxCannotAllocate(label);
  } catch (std::length_error&) {
    dxCannotAllocate(label);
  }
}

// ---- R objects made among C++ objects ---------------------------------------
// R reports a failed allocation (like any R error) by a long jump, which must
// never skip the destructors of C++ frames. dxMakeR(make) runs `make`, a
// callable that makes R objects with R's API and owns no object with a
// destructor (it may use those of its callers), under R's unwind protection:
// a jump out of it becomes Rcpp::LongjumpException, which unwinds the C++
// frames and which the call frame (entry.cpp) resumes once they are gone, so
// R's own error reaches R. With a `label`, an R error in `make` (R failing to
// allocate) and a failed native allocation become dxCannotAllocate(label)
// instead. An exception thrown by `make` is thrown again outside R's frames.
// The result is unprotected. Main thread only.
template <class Make>
SEXP dxMakeR(Make&& make, const std::string& label = std::string()) {
  struct Call {
    Make* make;
    std::exception_ptr failure;
    bool labelled;
    bool failedInR;
  } call{&make, nullptr, !label.empty(), false};
  SEXP made = Rcpp::unwindProtect(
      [](void* data) -> SEXP {
        Call& c = *static_cast<Call*>(data);
        const auto body = [](void* d) -> SEXP {
          Call& cd = *static_cast<Call*>(d);
          try {
            return (*cd.make)();
          } catch (...) {
            cd.failure = std::current_exception();
            return R_NilValue;
          }
        };
        if (!c.labelled) return body(data);
        return R_tryCatchError(body, data,
                               [](SEXP, void* d) -> SEXP {
                                 static_cast<Call*>(d)->failedInR = true;
                                 return R_NilValue;
                               },
                               data);
      },
      &call);
  if (call.failedInR) dxCannotAllocate(label);
  if (call.failure) {
    if (!call.labelled) std::rethrow_exception(call.failure);
    dxAllocating(label, [&] { std::rethrow_exception(call.failure); });
  }
  return made;
}

// list(<firstName> = first, <secondName> = second), unprotected. It allocates
// with R's API: call it under dxMakeR or another guard. Main thread only.
inline SEXP dxNamedPair(SEXP first, SEXP second, const char* firstName, const char* secondName) {
  SEXP pair = PROTECT(Rf_allocVector(VECSXP, 2));
  SET_VECTOR_ELT(pair, 0, first);
  SET_VECTOR_ELT(pair, 1, second);
  SEXP names = PROTECT(Rf_allocVector(STRSXP, 2));
  SET_STRING_ELT(names, 0, Rf_mkChar(firstName));
  SET_STRING_ELT(names, 1, Rf_mkChar(secondName));
  Rf_setAttrib(pair, R_NamesSymbol, names);
  UNPROTECT(2);
  return pair;
}

// ---- User interrupts ----------------------------------------------------------
// Long loops on the main thread count their steps and check for a user
// interrupt every kInterruptStride of them, without a long jump: a pending
// interrupt throws Rcpp::internal::InterruptedException, which the call frame
// raises as an R interrupt after the C++ frames are gone. A check costs about a
// microsecond; the slowest steps (making an R string) take about one, so a call
// reacts within a tenth of a second.
const std::size_t kInterruptStride = std::size_t(1) << 16;

struct InterruptCheck {
  std::size_t left = kInterruptStride;
  void advance(std::size_t steps = 1) {
    if (steps < left) {
      left -= steps;
      return;
    }
    left = kInterruptStride;
    Rcpp::checkUserInterrupt();
  }
};

// ---- ALTREP vectors --------------------------------------------------------------
// An ALTREP vector (R's deferred texts of numbers, a compact sequence, a
// wrapper) makes its data when first asked for them; asked for its data
// pointer, R would make them all at once, without looking for an interrupt
// and, should memory run out, by a long jump. dxExpandAltrep(x) makes them
// first, string by string with interrupt checks, under dxMakeR: afterwards
// the data pointer of `x` is read without allocating. Main thread only.
inline void dxExpandAltrep(SEXP x) {
  if (!ALTREP(x)) return;
  dxMakeR([&] {
    if (TYPEOF(x) == STRSXP) {
      InterruptCheck interrupts;
      const R_xlen_t n = XLENGTH(x);
      for (R_xlen_t i = 0; i < n; ++i) {
        STRING_ELT(x, i);
        interrupts.advance();
      }
    }
    DATAPTR_RO(x);
    return R_NilValue;
  });
}

// ---- R strings ----------------------------------------------------------------
// The bytes of an R string (CHARSXP) in place, and a copy of them. NA reads as
// the two letters "NA", as the text conversions of the entry layer read it.
inline std::string_view stringBytes(SEXP charsxp) {
  return charsxp == NA_STRING ? std::string_view("NA")
                              : std::string_view(CHAR(charsxp), static_cast<std::size_t>(LENGTH(charsxp)));
}

inline std::string stringText(SEXP charsxp) { return std::string(stringBytes(charsxp)); }

// Whether `x` is bit64's integer64: a double vector holding 64-bit integers.
inline bool dxIsInt64(SEXP x) { return TYPEOF(x) == REALSXP && Rf_inherits(x, "integer64"); }

// ---- Entry layer (entry.cpp) ------------------------------------------------
// Evaluates `call` in `env` under tryCatch(error =, interrupt =): an R error
// becomes a C++ exception carrying R's condition message unchanged, an
// interrupt becomes Rcpp::internal::InterruptedException. R's errors never jump
// through the caller's frames. Main thread only.
SEXP evalGuarded(SEXP call, SEXP env);

// The argument conversions of the call table, for library code that converts
// R values itself. Each throws the exact message of its parameter kind.
SEXP asCharacterVector(SEXP x);  // as.character for atomic vectors
SEXP asIntegerVector(SEXP x);    // coercion to integer, without R warnings

// ---- Threads (threads.cpp) ----------------------------------------------------
// The threads a parallel region may use: `requested` when positive, else
// OpenMP's default; always 1 in the child of a fork(), where a region must not
// start at all (run its body on the calling thread instead).
bool dxForkedChild();
int dxThreadCount(int requested);

// The number of the calling thread in its parallel region; 0 outside one.
int dxThreadNumber();

// The OpenMP runtime's default thread count, its processor count and the
// chunk size of its run-time schedule (1, 1 and 1 without OpenMP).
int dxMaxThreads();
int dxProcessorCount();
int dxScheduleChunk();

// body(i, thread) for i in [0, count) on `threads` threads, items handed out
// one at a time in increasing order (so each thread's items increase), or on
// the calling thread alone without a parallel region when one thread would do. An exception thrown by a body never leaves the
// region: the items not yet started are skipped and the first exception is
// thrown again on the calling thread once all threads are done. The bodies
// must not call R.
typedef std::function<void(std::size_t, int)> DxLoopBody;
void dxParallelFor(int threads, std::size_t count, const DxLoopBody& body);

// dxParallelFor in rounds of items whose weights (weightOf(i), as rows) add up
// to at most `budget` (a round holds at least one item), with a check for a
// user interrupt on the calling thread after each round.
void dxParallelRounds(int threads, std::size_t count, std::size_t budget,
                      const std::function<std::size_t(std::size_t)>& weightOf,
                      const DxLoopBody& body);

// ---- Code kinds and text helpers (kinds.cpp) ---------------------------------
bool dxcodeIsASingleV(const char* code);
bool dxcodeIsASingleE(const char* code);
bool dxcodeIsASingleVE(const char* code);
bool dxcodeIsASingle(const char* code, const char* leadChars);
std::string trimRightCpp(std::string text);
extern "C" SEXP getRListOrDfElement(SEXP list, const char* name);
extern "C" void delanychar(char* text, int character);

// ---- Minor tables and children (hierarchy.cpp) ------------------------------
Rcpp::CharacterVector MakeAllMinors();
Rcpp::CharacterVector dxcodeExpandMinor(const std::string& minor, bool eCode);

// ---- Table routine of flags (flag_table.cpp) --------------------------------
typedef std::vector<int> CodeList;
typedef std::vector<CodeList> VisitCodes;
typedef std::vector<std::string> VisitIds;
typedef std::vector<CodeList> MapCodes;
typedef std::vector<char> ComorbidFlags;

void buildVisitCodesVec(const SEXP& visitFrame, const std::string& visitField,
                        const std::string& codeField, VisitCodes& visitCodes,
                        VisitIds& visitIds, bool aggregate);
void buildMap(const Rcpp::List& comorbidMap, MapCodes& mapCodes);
ComorbidFlags lookupComorbidByChunkFor(const VisitCodes& visitCodes,
                                       const MapCodes& mapCodes, int chunkSize,
                                       int ompChunkSize);
void lookupComorbidByChunkFor(const VisitCodes& visitCodes, const MapCodes& mapCodes,
                              std::uint64_t chunkSize, std::uint64_t ompChunkSize,
                              ComorbidFlags& comorbidFlags);
extern "C" void debug_parallel();

// ---- Long-to-wide conversion (reshape.cpp) ----------------------------------
typedef std::vector<std::vector<std::string>> RaggedCodes;

int longToRagged(const SEXP& visitFrame, RaggedCodes& ragged, VisitIds& visitIds,
                 const std::string& visitField, const std::string& codeField,
                 bool aggregate);
Rcpp::CharacterVector raggedToWide(const RaggedCodes& ragged, int width,
                                   const VisitIds& visitIds);

// ---- Home places of the hash tables (for the tests) --------------------------
// Where each hash table of the library starts its search for a key, in a
// table of `places` places (a power of two): the tests look for keys that
// share a place under this build's hashes, then check that the tables still
// tell them apart. -1 for a key that the table never holds.
std::int64_t visitLookupHome(SEXP id, std::uint64_t places);  // flag_table.cpp, by text
void passKeyHomes(SEXP ids, std::uint64_t places, double* homes);  // comorbid_pass.cpp
std::int64_t visitIndexHome(SEXP id, std::uint64_t places);   // reshape.cpp, by address
std::int64_t memoHome(SEXP text, std::uint64_t places);       // icd10cm.cpp, by address
std::int64_t codeIndexHome(SEXP code, std::uint64_t places);  // icd10cm.cpp, by short code

#endif
