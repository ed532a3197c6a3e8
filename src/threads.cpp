// Thread counts of the library's parallel regions.
#include "dxcode.h"

#include <pthread.h>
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
