/*
 * Picks the OpenBLAS thread count for n equations from the core count and the environment, both
 * replaceable through the stored source. It calls into OpenBLAS to set the count only when that
 * count differs from the one last set.
 */
#include "lsq/blas_threads.h"

#include <cstdlib>
#include <thread>

extern "C" void openblas_set_num_threads(int);
extern "C" int openblas_get_num_threads(void);

namespace sarvoke {

namespace {

unsigned machine_cores() { return std::thread::hardware_concurrency(); }
const char* machine_env(const char* name) { return std::getenv(name); }

BlasThreadSource g_source;
int in_force = 0;  // the count this program last set (0: not yet)

}  // namespace

void set_blas_thread_source(const BlasThreadSource& source) { g_source = source; }

bool blas_threads_set_by_user(const BlasThreadSource& source) {
  const auto env = source.env ? source.env : machine_env;
  for (const char* v : {"OPENBLAS_NUM_THREADS", "GOTO_NUM_THREADS", "OMP_NUM_THREADS"})
    if (const char* s = env(v); s && *s) return true;
  return false;
}

int blas_thread_choice(int n, unsigned cores) {
  // For example, n = 500 on two cores gives 2 threads, and n = 499 gives 1.
  return n >= BLAS_TWO_THREAD_CROSSOVER && cores >= 2 ? 2 : 1;
}

int use_blas_threads_for(int n) {
  if (blas_threads_set_by_user(g_source)) return openblas_get_num_threads();
  const unsigned cores = g_source.cores ? g_source.cores() : machine_cores();
  const int want = blas_thread_choice(n, cores);
  if (want != in_force) {
    openblas_set_num_threads(want);
    in_force = want;
  }
  return want;
}

}  // namespace sarvoke
