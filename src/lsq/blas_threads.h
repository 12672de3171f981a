#pragma once
// How many threads the BLAS may use.  OpenBLAS starts as many threads as the
// machine has cores; the program chooses instead: one thread for small
// systems, two for systems large enough to pay for them on a machine with
// two cores or more.  A thread count the user sets in the environment
// (OPENBLAS_NUM_THREADS, GOTO_NUM_THREADS, OMP_NUM_THREADS) is always left
// as it is.  The choice depends on the size of the system, the number of
// cores and the environment only, never on how busy the machine is, so that
// a deck run twice on the same machine gives the same bytes.

namespace sarvoke {

// Smallest number of equations for which a second BLAS thread pays (the
// decomposition and inverse dominate from there on).
inline constexpr int BLAS_TWO_THREAD_CROSSOVER = 500;

// What the choice may look at: the number of cores and the environment.
// A null member stands for the machine's own (hardware concurrency,
// getenv); tests replace them.
struct BlasThreadSource {
  unsigned (*cores)() = nullptr;
  const char* (*env)(const char* name) = nullptr;
};
void set_blas_thread_source(const BlasThreadSource& source);

// Pure choice: threads for a system of n equations on a machine with
// `cores` cores, when the environment sets no count.
int blas_thread_choice(int n, unsigned cores);

// Whether the environment of the source sets a BLAS thread count.
bool blas_threads_set_by_user(const BlasThreadSource& source);

// Applies the choice for n equations (the environment's count wins); returns
// the thread count now in force.
int use_blas_threads_for(int n);

}  // namespace sarvoke
