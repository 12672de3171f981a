#pragma once
// How many threads the BLAS may use.  OpenBLAS starts as many threads as the
// machine has cores; on a shared machine the second thread mostly spins, so
// the program chooses: one thread for small systems, two only for systems
// large enough to pay for them on a machine with a core to spare.  A thread
// count the user sets in the environment (OPENBLAS_NUM_THREADS,
// GOTO_NUM_THREADS, OMP_NUM_THREADS) is always left as it is.

namespace sarvoke {

// Smallest number of equations for which a second BLAS thread pays (the
// decomposition and inverse dominate from there on).
inline constexpr int BLAS_TWO_THREAD_CROSSOVER = 500;

// Pure choice: threads for a system of n equations on a machine with `cores`
// cores whose one-minute load average is `load` (negative when unknown).
int blas_thread_choice(int n, unsigned cores, double load);

// Applies the choice for n equations (the environment's count wins); returns
// the thread count now in force.
int use_blas_threads_for(int n);

}  // namespace sarvoke
