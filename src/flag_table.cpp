// Table routine of flags: from a long table of visits and integer codes and a
// map of integer codes, the flag matrix of visits by comorbidities (visit and
// map indexing, the parallel lookup over chunks of visits), with queries of the
// OpenMP runtime. comorbid() itself runs in comorbid_pass.cpp.
#include "dxcode.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <string_view>

namespace {

const char* const kNotCharacterVisits = "expecting vsexp to be character vector";
const char* const kChunkSize = "chunkSize must be at least 1";

// Each new visit reserves room for at least this many codes (and for its whole
// first run), so that typical visits never reallocate.
const std::size_t kCodesPerVisit = 15;

// ---- Visit table --------------------------------------------------------------

bool hasIntegerStorage(SEXP column) { return TYPEOF(column) == INTSXP; }

std::uint32_t textHash(SEXP id) {
  const std::uint64_t hash = std::hash<std::string_view>()(stringBytes(id));
  return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

// Visits by the text of their identifier: open addressing over a power-of-two
// table, filled at most half. A slot packs the text's 32-bit hash (which also
// places it again when the table grows) over visit number + 1 (0: empty). The
// texts are those of the R strings that opened the visits, which stay in R's
// string cache while the visit column is held.
struct VisitLookup {
  static const std::uint64_t kVisitMask = 0xffffffffu;
  std::vector<std::uint64_t> slots;
  std::size_t used = 0;

  explicit VisitLookup(std::size_t expected) {
    std::size_t size = 1024;
    while (size < 2 * expected) size *= 2;
    slots.assign(size, 0);
  }

  std::size_t mask() const { return slots.size() - 1; }

  void prefetch(std::uint32_t hash) const { __builtin_prefetch(slots.data() + (hash & mask())); }

  // The visit whose identifier has the text of `id` (whose hash is `hash`);
  // when there is none, `candidate` becomes that visit.
  std::size_t findOrAdd(SEXP id, std::uint32_t hash, std::size_t candidate,
                        const std::vector<SEXP>& openingIds) {
    if (candidate + 1 >= kVisitMask) dxStop("too many visits");
    if ((used + 1) * 2 > slots.size()) grow();
    const std::uint64_t tag = std::uint64_t(hash) << 32;
    for (std::size_t at = hash & mask();; at = (at + 1) & mask()) {
      const std::uint64_t slot = slots[at];
      if (slot == 0) {
        slots[at] = tag | (candidate + 1);
        ++used;
        return candidate;
      }
      if ((slot & ~kVisitMask) == tag) {
        const std::size_t visit = (slot & kVisitMask) - 1;
        const SEXP known = openingIds[visit];
        if (known == id || stringBytes(known) == stringBytes(id)) return visit;
      }
    }
  }

  void grow() {
    std::vector<std::uint64_t> old(slots.size() * 2, 0);
    old.swap(slots);
    for (std::uint64_t slot : old) {
      if (slot == 0) continue;
      std::size_t at = (slot >> 32) & mask();
      while (slots[at] != 0) at = (at + 1) & mask();
      slots[at] = slot;
    }
  }
};

// A maximal run of rows with the same R string as identifier.
struct Run {
  R_xlen_t begin, end;
  SEXP id;
  std::uint32_t hash;
};

const int kRunBatch = 32;

// Groups the rows into visits, appending their codes to `visitCodes`, and
// gives for every visit the R string that opened it. Runs of one identifier
// are found by the address of its R string, so texts are read only where a
// run starts, and only with `aggregate`: a run then joins the visit of the
// first run with the same text. Runs go in batches whose lookup slots are
// fetched from memory together.
void groupRows(SEXP visitColumn, const int* codes, R_xlen_t rows, bool aggregate,
               VisitCodes& visitCodes, std::vector<SEXP>& openingIds) {
  const SEXP* ids = STRING_PTR_RO(visitColumn);
  // Sized for visits of about 16 rows; it grows when there are more.
  VisitLookup visitLookup(aggregate ? static_cast<std::size_t>(rows / 16) : 0);
  Run runs[kRunBatch];
  InterruptCheck interrupts;
  for (R_xlen_t r = 0; r < rows;) {
    const R_xlen_t batchStart = r;
    int batch = 0;
    for (; batch < kRunBatch && r < rows; ++batch) {
      const SEXP id = ids[r];
      if (aggregate) __builtin_prefetch(id);
      const R_xlen_t begin = r;
      while (++r < rows && ids[r] == id) {}
      runs[batch] = Run{begin, r, id, 0};
    }
    if (aggregate)
      for (int b = 0; b < batch; ++b) {
        runs[b].hash = textHash(runs[b].id);
        visitLookup.prefetch(runs[b].hash);
      }
    for (int b = 0; b < batch; ++b) {
      const Run& run = runs[b];
      const std::size_t candidate = visitCodes.size();
      const std::size_t visit =
          aggregate ? visitLookup.findOrAdd(run.id, run.hash, candidate, openingIds) : candidate;
      if (visit == candidate) {
        visitCodes.emplace_back();
        visitCodes.back().reserve(std::max<std::size_t>(kCodesPerVisit, run.end - run.begin));
        openingIds.push_back(run.id);
      }
      visitCodes[visit].insert(visitCodes[visit].end(), codes + run.begin, codes + run.end);
    }
    interrupts.advance(static_cast<std::size_t>(r - batchStart));
  }
}

// buildVisitCodesVec, giving the visits' opening R strings instead of their
// texts when `visitIds` is null.
void groupVisits(const SEXP& visitFrame, const std::string& visitField, const std::string& codeField,
                 VisitCodes& visitCodes, VisitIds* visitIds, std::vector<SEXP>& openingIds,
                 bool aggregate) {
  Rcpp::Shield<SEXP> codeColumn(getRListOrDfElement(visitFrame, codeField.c_str()));
  Rcpp::Shield<SEXP> visitColumn(getRListOrDfElement(visitFrame, visitField.c_str()));
  const R_xlen_t rows = Rf_xlength(codeColumn);
  // Room for one visit per row; only the visits opened are ever touched.
  visitCodes.clear();
  visitCodes.reserve(static_cast<std::size_t>(rows));
  if (TYPEOF(visitColumn) != STRSXP) dxStop("buildVisitCodesVec requires STRSXP");
  if (rows > 0 && !hasIntegerStorage(codeColumn))
    dxStop("code column '" + codeField + "' must be an integer vector or a factor");
  if (XLENGTH(visitColumn) < rows)
    dxStop("visit column '" + visitField + "' is shorter than code column '" + codeField + "'");
  openingIds.clear();
  openingIds.reserve(static_cast<std::size_t>(rows));
  dxExpandAltrep(visitColumn);
  groupRows(visitColumn, rows > 0 ? INTEGER(codeColumn) : nullptr, rows, aggregate, visitCodes,
            openingIds);
  if (visitIds == nullptr) return;
  visitIds->clear();
  visitIds->reserve(openingIds.size());
  for (SEXP id : openingIds) visitIds->emplace_back(stringBytes(id));
}

// An identifier as an R string in the native encoding, as R's string cache
// holds it: the visit's own R string when it is native already.
SEXP nativeIdOf(SEXP id) {
  if (id == NA_STRING) return Rf_mkChar("NA");
  if (Rf_getCharCE(id) == CE_NATIVE) return id;
  return Rf_mkCharLenCE(CHAR(id), LENGTH(id), CE_NATIVE);
}

// ---- Map index ------------------------------------------------------------------
//
// For every distinct map code, the set of comorbidities holding it, as a bit
// mask of `words` 64-bit words (bit i of the mask is comorbidity i). A visit
// ORs the masks of its codes; bit i of the result is its flag for comorbidity i.
// The same flags as a search of every code in every sorted list, with one
// lookup per code instead of one per code and comorbidity.

typedef std::uint64_t MaskWord;

std::size_t maskWords(std::size_t comorbidities) { return (comorbidities + 63) / 64; }

void setBit(MaskWord* mask, std::size_t i) { mask[i / 64] |= MaskWord(1) << (i % 64); }

// Dense: one mask per integer from the lowest to the highest map code.
struct DenseIndex {
  std::int64_t lowest = 0;
  std::uint64_t slots = 0;
  std::size_t words = 0;
  std::vector<MaskWord> masks;

  const MaskWord* find(int code) const {
    std::uint64_t slot = static_cast<std::uint64_t>(static_cast<std::int64_t>(code) - lowest);
    return slot < slots ? masks.data() + slot * words : nullptr;
  }
};

// Sparse: the distinct map codes in ascending order, one binary search per code.
struct SparseIndex {
  std::vector<int> codes;
  std::size_t words = 0;
  std::vector<MaskWord> masks;

  // Position of `code` among the distinct codes, or the count when absent.
  std::size_t position(int code) const {
    auto it = std::lower_bound(codes.begin(), codes.end(), code);
    return it != codes.end() && *it == code ? static_cast<std::size_t>(it - codes.begin())
                                            : codes.size();
  }

  const MaskWord* find(int code) const {
    std::size_t at = position(code);
    return at < codes.size() ? masks.data() + at * words : nullptr;
  }
};

// A dense table is used while it stays small (at most 4M integers and 32 Mb)
// and is not mostly empty: codes numbered from a factor's levels, the usual
// case, fill their range.
bool denseIndexFits(std::uint64_t slots, std::size_t words, std::size_t mapCodeCount) {
  const std::uint64_t kMaxSlots = std::uint64_t(1) << 22;
  const std::uint64_t kMaxWords = std::uint64_t(1) << 22;
  const std::uint64_t kAlwaysSlots = std::uint64_t(1) << 16;
  return slots <= kMaxSlots && slots * words <= kMaxWords &&
         slots <= std::max<std::uint64_t>(kAlwaysSlots, 16 * std::uint64_t(mapCodeCount));
}

// The lowest and highest map codes, from the sorted lists; false when the map
// holds no code at all.
bool mapCodeRange(const MapCodes& mapCodes, int& lowest, int& highest) {
  bool any = false;
  for (const CodeList& codes : mapCodes) {
    if (codes.empty()) continue;
    lowest = any ? std::min(lowest, codes.front()) : codes.front();
    highest = any ? std::max(highest, codes.back()) : codes.back();
    any = true;
  }
  return any;
}

DenseIndex denseIndexOf(const MapCodes& mapCodes, int lowest, std::uint64_t slots) {
  DenseIndex index;
  index.lowest = lowest;
  index.slots = slots;
  index.words = maskWords(mapCodes.size());
  index.masks.assign(slots * index.words, 0);
  for (std::size_t i = 0; i < mapCodes.size(); ++i)
    for (int code : mapCodes[i]) setBit(index.masks.data() + (code - index.lowest) * index.words, i);
  return index;
}

SparseIndex sparseIndexOf(const MapCodes& mapCodes) {
  SparseIndex index;
  for (const CodeList& codes : mapCodes) index.codes.insert(index.codes.end(), codes.begin(), codes.end());
  std::sort(index.codes.begin(), index.codes.end());
  index.codes.erase(std::unique(index.codes.begin(), index.codes.end()), index.codes.end());
  index.words = maskWords(mapCodes.size());
  index.masks.assign(index.codes.size() * index.words, 0);
  for (std::size_t i = 0; i < mapCodes.size(); ++i)
    for (int code : mapCodes[i]) setBit(index.masks.data() + index.position(code) * index.words, i);
  return index;
}

typedef std::chrono::steady_clock Clock;

// Seconds of the most recent parallel region, for the timing report. Written
// and read by the calling thread only.
double lastRegionSeconds = 0;

// ---- Parallel region ------------------------------------------------------------

// Writes the flags of one visit, bit i of `found` as byte i of `out`.
void writeFlagBytes(const MaskWord* found, std::size_t comorbidities, char* out) {
  for (std::size_t i = 0; i < comorbidities; ++i) out[i] = (found[i / 64] >> (i % 64)) & 1;
}

// The flags of visits from..to (inclusive) into `out`, visit by visit.
// Maps of up to 64 comorbidities, the usual case, keep the mask in a register.
template <class Index>
void flagVisits(const Index& index, const VisitCodes& visitCodes, std::size_t comorbidities,
                std::uint64_t from, std::uint64_t to, char* out) {
  std::vector<MaskWord> found(std::max<std::size_t>(index.words, 1));
  for (std::uint64_t v = from; v <= to; ++v) {
    if (index.words == 1) {
      MaskWord word = 0;
      for (int code : visitCodes[v])
        if (const MaskWord* mask = index.find(code)) word |= *mask;
      found[0] = word;
    } else {
      std::fill(found.begin(), found.end(), 0);
      for (int code : visitCodes[v])
        if (const MaskWord* mask = index.find(code))
          for (std::size_t w = 0; w < index.words; ++w) found[w] |= mask[w];
    }
    writeFlagBytes(found.data(), comorbidities, out + (v - from) * comorbidities);
  }
}

// Visits flagged a chunk of `chunkSize` at a time, each chunk straight into
// its own part of `flags`, in rounds of about kRoundVisitsPerThread visits per
// thread with a check for a user interrupt between rounds. No R object is
// touched in the parallel loop; a failure in a chunk stops the round and is
// raised after it.
const std::size_t kRoundVisitsPerThread = std::size_t(1) << 20;

template <class Index>
void flagChunks(const Index& index, const VisitCodes& visitCodes, std::size_t comorbidities,
                std::uint64_t chunkSize, ComorbidFlags& flags) {
  const std::uint64_t visits = visitCodes.size();
  const std::uint64_t chunks = visits / chunkSize + (visits % chunkSize != 0);
  const int threads = dxThreadCount(0);
  const Clock::time_point start = Clock::now();
  const std::size_t budget = std::max<std::size_t>(
      kRoundVisitsPerThread * static_cast<std::size_t>(threads), static_cast<std::size_t>(chunkSize));
  dxParallelRounds(threads, static_cast<std::size_t>(chunks), budget,
                   [&](std::size_t) { return static_cast<std::size_t>(chunkSize); },
                   [&](std::size_t c, int) {
                     const std::uint64_t from = c * chunkSize;
                     const std::uint64_t to = from + std::min(chunkSize, visits - from) - 1;
                     flagVisits(index, visitCodes, comorbidities, from, to,
                                flags.data() + from * comorbidities);
                   });
  lastRegionSeconds = std::chrono::duration<double>(Clock::now() - start).count();
}

// ---- Phase timings --------------------------------------------------------------
//
// With the environment variable DXCODE_TIMING set (and not "0"), a comorbidity
// call writes the seconds of its phases to R's error stream, for benchmarks.
// Laps neither allocate nor throw, so they may run where R can raise errors.

struct PhaseTimer {
  static const int kMaxLaps = 10;
  bool on;
  Clock::time_point last = Clock::now();
  const char* phases[kMaxLaps];
  double seconds[kMaxLaps];
  int laps = 0;

  PhaseTimer() {
    const char* setting = std::getenv("DXCODE_TIMING");
    on = setting != nullptr && *setting != '\0' && std::strcmp(setting, "0") != 0;
  }

  // Seconds of a part of the current phase, reported before it.
  void part(const char* phase, double partSeconds) {
    if (!on || laps == kMaxLaps) return;
    phases[laps] = phase;
    seconds[laps++] = partSeconds;
  }

  void lap(const char* phase) {
    if (!on) return;
    Clock::time_point now = Clock::now();
    part(phase, std::chrono::duration<double>(now - last).count());
    last = now;
  }

  void print() const {
    if (!on) return;
    REprintf("dxcode timing:");
    for (int i = 0; i < laps; ++i) REprintf(" %s %.4f", phases[i], seconds[i]);
    REprintf("\n");
  }
};

// ---- R result -----------------------------------------------------------------------

struct FlagMatrixParts {
  const ComorbidFlags* flags;
  std::size_t comorbidities;
  const std::vector<SEXP>* visitIds;
  SEXP mapNames;
  PhaseTimer* timer;
};

// The M x V logical matrix with dimnames (map names, visit ids). Runs under
// dxMakeR, so it owns no C++ object that an R error could skip.
SEXP buildFlagMatrix(const FlagMatrixParts& parts) {
  const ComorbidFlags& flags = *parts.flags;
  const std::vector<SEXP>& visitIds = *parts.visitIds;
  SEXP matrix = PROTECT(Rf_allocVector(LGLSXP, static_cast<R_xlen_t>(flags.size())));
  parts.timer->lap("allocation");
  int* out = LOGICAL(matrix);
  InterruptCheck interrupts;
  for (std::size_t k = 0; k < flags.size(); k += kInterruptStride) {
    const std::size_t end = std::min(flags.size(), k + kInterruptStride);
    for (std::size_t j = k; j < end; ++j) out[j] = flags[j] ? TRUE : FALSE;
    interrupts.advance(end - k);
  }
  SEXP dim = PROTECT(Rf_allocVector(INTSXP, 2));
  INTEGER(dim)[0] = static_cast<int>(parts.comorbidities);
  INTEGER(dim)[1] = static_cast<int>(visitIds.size());
  Rf_setAttrib(matrix, R_DimSymbol, dim);
  SEXP ids = PROTECT(Rf_allocVector(STRSXP, static_cast<R_xlen_t>(visitIds.size())));
  for (std::size_t v = 0; v < visitIds.size(); ++v) {
    SET_STRING_ELT(ids, static_cast<R_xlen_t>(v), nativeIdOf(visitIds[v]));
    interrupts.advance();
  }
  SEXP dimnames = PROTECT(Rf_allocVector(VECSXP, 2));
  SET_VECTOR_ELT(dimnames, 0, parts.mapNames);
  SET_VECTOR_ELT(dimnames, 1, ids);
  Rf_setAttrib(matrix, R_DimNamesSymbol, dimnames);
  UNPROTECT(4);
  return matrix;
}

SEXP flagMatrixOf(const ComorbidFlags& flags, std::size_t comorbidities,
                  const std::vector<SEXP>& visitIds, SEXP mapNames, PhaseTimer& timer) {
  const std::size_t limit = static_cast<std::size_t>(std::numeric_limits<int>::max());
  if (comorbidities > limit || visitIds.size() > limit)
    dxStop("too many visits or comorbidities for an R matrix");
  const FlagMatrixParts parts{&flags, comorbidities, &visitIds, mapNames, &timer};
  return dxMakeR([&] { return buildFlagMatrix(parts); });
}

// R's `t`, looked up from the global environment; an R error in it becomes an
// exception carrying R's message.
SEXP transposeInR(SEXP matrix) {
  Rcpp::Shield<SEXP> call(Rf_lang2(Rf_install("t"), matrix));
  return evalGuarded(call, R_GlobalEnv);
}

void requireChunkSize(int chunkSize) {
  if (chunkSize < 1) dxStop(kChunkSize);
}

}  // namespace

std::int64_t visitLookupHome(SEXP id, std::uint64_t places) {
  return static_cast<std::int64_t>(textHash(id) & (places - 1));
}

// ---- Visit and map indexing ---------------------------------------------------------

void buildVisitCodesVec(const SEXP& visitFrame, const std::string& visitField,
                        const std::string& codeField, VisitCodes& visitCodes,
                        VisitIds& visitIds, bool aggregate) {
  std::vector<SEXP> openingIds;
  groupVisits(visitFrame, visitField, codeField, visitCodes, &visitIds, openingIds, aggregate);
}

void buildMap(const Rcpp::List& comorbidMap, MapCodes& mapCodes) {
  const R_xlen_t entries = comorbidMap.size();
  for (R_xlen_t i = 0; i < entries; ++i) {
    Rcpp::Shield<SEXP> codes(asIntegerVector(comorbidMap[i]));
    const int* first = INTEGER(codes);
    CodeList sorted(first, first + XLENGTH(codes));
    std::sort(sorted.begin(), sorted.end());
    mapCodes.push_back(std::move(sorted));
  }
}

// ---- Parallel lookup ------------------------------------------------------------------

ComorbidFlags lookupComorbidByChunkFor(const VisitCodes& visitCodes, const MapCodes& mapCodes,
                                       int chunkSize, int ompChunkSize) {
  requireChunkSize(chunkSize);
  ComorbidFlags flags(visitCodes.size() * mapCodes.size(), 0);
  lookupComorbidByChunkFor(visitCodes, mapCodes, static_cast<std::uint64_t>(chunkSize),
                           static_cast<std::uint64_t>(ompChunkSize), flags);
  return flags;
}

void lookupComorbidByChunkFor(const VisitCodes& visitCodes, const MapCodes& mapCodes,
                              std::uint64_t chunkSize, std::uint64_t /* ompChunkSize */,
                              ComorbidFlags& comorbidFlags) {
  if (chunkSize < 1) dxStop(kChunkSize);
  if (comorbidFlags.size() != visitCodes.size() * mapCodes.size())
    dxStop("comorbidFlags must hold one flag per visit and comorbidity");
  const std::size_t comorbidities = mapCodes.size();
  int lowest = 0, highest = 0;
  const bool anyCode = mapCodeRange(mapCodes, lowest, highest);
  const std::uint64_t slots = anyCode ? static_cast<std::uint64_t>(
                                            static_cast<std::int64_t>(highest) - lowest + 1)
                                      : 0;
  std::size_t mapCodeCount = 0;
  for (const CodeList& codes : mapCodes) mapCodeCount += codes.size();
  if (denseIndexFits(slots, maskWords(comorbidities), mapCodeCount))
    flagChunks(denseIndexOf(mapCodes, lowest, slots), visitCodes, comorbidities, chunkSize,
               comorbidFlags);
  else
    flagChunks(sparseIndexOf(mapCodes), visitCodes, comorbidities, chunkSize, comorbidFlags);
}

SEXP dxcodeComorbidShortCpp(const SEXP& visitFrame, const Rcpp::List& comorbidMap,
                            const std::string visitField, const std::string codeField,
                            const int /* threads */, const int chunkSize,
                            const int ompChunkSize, bool aggregate) {
  if (TYPEOF(getRListOrDfElement(visitFrame, visitField.c_str())) != STRSXP)
    dxStop(kNotCharacterVisits);
  requireChunkSize(chunkSize);
  PhaseTimer timer;
  std::vector<SEXP> visitIds;  // held by the visit column
  MapCodes mapCodes;
  ComorbidFlags flags;
  {
    VisitCodes visitCodes;
    groupVisits(visitFrame, visitField, codeField, visitCodes, nullptr, visitIds, aggregate);
    timer.lap("visits");
    buildMap(comorbidMap, mapCodes);
    timer.lap("map");
    flags = lookupComorbidByChunkFor(visitCodes, mapCodes, chunkSize, ompChunkSize);
    timer.part("region", lastRegionSeconds);
    timer.lap("lookup");
  }  // the visit table goes before the R objects are made
  timer.lap("release");
  Rcpp::Shield<SEXP> byVisit(flagMatrixOf(flags, mapCodes.size(), visitIds,
                                          Rf_getAttrib(comorbidMap, R_NamesSymbol), timer));
  ComorbidFlags().swap(flags);
  timer.lap("matrix");
  Rcpp::Shield<SEXP> result(transposeInR(byVisit));
  timer.lap("transpose");
  timer.print();
  return result;
}

// ---- Thread settings and diagnostics --------------------------------------------------
//
// A build without OpenMP runs the lookup on the calling thread alone; the
// queries then answer as a runtime with one processor and one thread would,
// and the run-time schedule's chunk size is 1, the runtime's usual default
// (threads.cpp).

int getOmpCores() { return dxProcessorCount(); }

int getOmpMaxThreads() { return dxMaxThreads(); }

int getOmpThreads() { return dxScheduleChunk(); }

extern "C" void debug_parallel() {
#ifdef DXCODE_OPENMP
  Rcpp::Rcout << "DXCODE_OPENMP is defined\n";
#else
  Rcpp::Rcout << "DXCODE_OPENMP is not defined\n";
#endif
}
