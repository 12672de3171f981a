#include "lsq/blas_threads.h"

#include <cstdlib>
#include <thread>

extern "C" void openblas_set_num_threads(int);
extern "C" int openblas_get_num_threads(void);

namespace sarvoke {

namespace {

bool chosen_by_user() {
    for (const char* v : {"OPENBLAS_NUM_THREADS", "GOTO_NUM_THREADS", "OMP_NUM_THREADS"})
        if (const char* s = std::getenv(v); s && *s) return true;
    return false;
}

int in_force = 0;  // the count this program last set (0: not yet)

}  // namespace

int blas_thread_choice(int n, unsigned cores, double load) {
    if (n < BLAS_TWO_THREAD_CROSSOVER || cores < 2) return 1;
    // A second thread only helps when a core is idle for it.  The load
    // average counts this run itself (about 1 while it computes), so up to
    // half a core of other work still leaves one free.
    if (load < 0.0 || load > cores - 0.5) return 1;
    return 2;
}

int use_blas_threads_for(int n) {
    if (chosen_by_user()) return openblas_get_num_threads();
    double load = -1.0;
    if (n >= BLAS_TWO_THREAD_CROSSOVER && getloadavg(&load, 1) != 1) load = -1.0;
    const int want = blas_thread_choice(n, std::thread::hardware_concurrency(), load);
    if (want != in_force) {
        openblas_set_num_threads(want);
        in_force = want;
    }
    return want;
}

}  // namespace sarvoke
