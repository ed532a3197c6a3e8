// Thread counts of the library's parallel regions, the one parallel loop, and
// the only calls of the OpenMP runtime: a build without OpenMP answers as a
// runtime with one processor and one thread would.
#include "dxcode.h"

#include <pthread.h>

#include <atomic>
#ifdef _OPENMP
#include <omp.h>
#endif

namespace {

// Set in the child of a fork(). OpenMP's thread pool belongs to the parent;
// a region in the child that wakes it waits forever.
volatile bool forkedChild = false;
void markForkedChild() { forkedChild = true; }
const int atforkRegistered = pthread_atfork(nullptr, nullptr, markForkedChild);

}  // namespace

bool dxForkedChild() { return forkedChild; }

int dxThreadCount(int requested) {
  (void)atforkRegistered;
  if (forkedChild) return 1;
#ifdef _OPENMP
  const int count = requested > 0 ? requested : omp_get_max_threads();
  return count < 1 ? 1 : count;
#else
  (void)requested;
  return 1;
#endif
}

int dxThreadNumber() {
#ifdef _OPENMP
  return omp_get_thread_num();
#else
  return 0;
#endif
}

int dxMaxThreads() {
#ifdef _OPENMP
  return omp_get_max_threads();
#else
  return 1;
#endif
}

int dxProcessorCount() {
#ifdef _OPENMP
  return omp_get_num_procs();
#else
  return 1;
#endif
}

int dxScheduleChunk() {
#ifdef _OPENMP
  omp_sched_t kind;
  int chunkSize = 0;
  omp_get_schedule(&kind, &chunkSize);
  return chunkSize;
#else
  return 1;
#endif
}

void dxParallelFor(int threads, std::size_t count, const DxLoopBody& body) {
  if (threads <= 1 || count <= 1 || forkedChild) {
    for (std::size_t i = 0; i < count; ++i) body(i, 0);
    return;
  }
  // Once an item fails, the items not yet started are skipped; the first
  // failure of the lowest-numbered thread is raised after the region.
  std::vector<std::exception_ptr> failures(static_cast<std::size_t>(threads));
  std::atomic<bool> failed(false);
#ifdef _OPENMP
#pragma omp parallel for num_threads(threads) schedule(dynamic, 1)
#endif
  for (std::ptrdiff_t i = 0; i < static_cast<std::ptrdiff_t>(count); ++i) {
    if (failed.load(std::memory_order_relaxed)) continue;
    const int t = dxThreadNumber();
    try {
      body(static_cast<std::size_t>(i), t);
    } catch (...) {
      if (!failures[t]) failures[t] = std::current_exception();
      failed.store(true, std::memory_order_relaxed);
    }
  }
  for (const std::exception_ptr& failure : failures)
    if (failure) std::rethrow_exception(failure);
}

void dxParallelRounds(int threads, std::size_t count, std::size_t budget,
                      const std::function<std::size_t(std::size_t)>& weightOf,
                      const DxLoopBody& body) {
  for (std::size_t begin = 0; begin < count;) {
    std::size_t end = begin, weight = 0;
    while (end < count && (end == begin || weight + weightOf(end) <= budget)) weight += weightOf(end++);
    dxParallelFor(threads, end - begin, [&](std::size_t i, int t) { body(begin + i, t); });
    Rcpp::checkUserInterrupt();
    begin = end;
  }
}
