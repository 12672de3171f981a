// Solve path of the least-squares subsystem against the bare LAPACK/BLAS
// calls it is built on (dsyevd + one N^3 dgemm), on random bordered systems.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "lsq/blas.h"
#include "lsq/eigen.h"
#include "lsq/normal.h"
#include "lsq/shifts.h"

extern "C" void openblas_set_num_threads(int);

using namespace sarvoke;

namespace {

struct Problem {
    int n = 0, nvpar = 0;
    std::vector<double> a, rhs;
};

// Random bordered system: SPD parameter block from 2n random observations,
// one constraint per ten equations.
const Problem& problem(int neqs) {
    // One cached problem per size band (up to 250, up to 500, above); a slot is rebuilt only when
    // asked for a different size, so 999 reuses slot 2 across benchmarks.
    static Problem cache[3];
    Problem& p = cache[neqs <= 250 ? 0 : neqs <= 500 ? 1 : 2];
    if (p.n == neqs) return p;
    p.n = neqs;
    // For 500 equations this gives 50 constraints and 450 varied parameters.
    const int ncnst = neqs / 10;
    p.nvpar = neqs - ncnst;
    std::mt19937 rng(neqs);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    set_normal_size(p.nvpar, ncnst);
    clear_normal(neqs);
    std::vector<double> d(p.nvpar);
    // Twice as many unit-weight random observations as parameters fill the parameter block before
    // the constraint rows are added.
    for (int obs = 0; obs < 2 * p.nvpar; ++obs) {
        for (auto& v : d) v = u(rng);
        addobs(1.0, u(rng), d.data());
    }
    for (int k = 0; k < ncnst; ++k) {
        for (auto& v : d) v = u(rng);
        addcon(0.01 * u(rng), d.data());
    }
    flush_normal();
    // The upper triangle is copied to the lower so the saved matrix is full and symmetric, as the
    // lower-triangle dsyevd and the full dgemm in the bare benchmark read it.
    mirror_upper(neqs, normal_system.a, NORMAL_LD);
    // The copy keeps the NORMAL_LD column stride, so restore can write it back into
    // normal_system.a in one memcpy.
    p.a.assign(normal_system.a, normal_system.a + static_cast<size_t>(NORMAL_LD) * neqs);
    p.rhs.assign(normal_system.rhs, normal_system.rhs + neqs);
    return p;
}

void restore(const Problem& p) {
    // Sizes are set again before the copy, so every timed solve starts from the same bordered
    // system whatever ran before.
    set_normal_size(p.nvpar, p.n - p.nvpar);
    std::memcpy(normal_system.a, p.a.data(), sizeof(double) * p.a.size());
    std::memcpy(normal_system.rhs, p.rhs.data(), sizeof(double) * p.n);
}

void BM_SolvePath(benchmark::State& state) {
    const Problem& p = problem(static_cast<int>(state.range(0)));
    const double cell[3] = {10.0, 10.0, 10.0};
    for (auto _ : state) {
        // Only the restore is excluded from the timing; the inversion and the shift scaling are
        // measured.
        state.PauseTiming();
        restore(p);
        state.ResumeTiming();
        const InvertOutcome out = invert_normal(0, 1e-10);
        if (out.error != 0) state.SkipWithError("invert failed");
        double f = shift_scaling_factor(p.nvpar, eigen_state.shift, 0, nullptr, nullptr, 4, 0, cell,
                                        0.1, 0.2);
        f = damped_factor(f, 0.0);
        benchmark::DoNotOptimize(scale_shifts(p.nvpar, eigen_state.shift, f));
    }
}

// The solve path on one and on two BLAS threads, in wall-clock time: the
// crossover size above which the program lets the BLAS use a second thread.
void BM_SolvePathThreads(benchmark::State& state) {
    const Problem& p = problem(static_cast<int>(state.range(0)));
    // The second argument is the BLAS thread count for this run; it is reset to one at the end so
    // later benchmarks stay single-threaded.
    openblas_set_num_threads(static_cast<int>(state.range(1)));
    const double cell[3] = {10.0, 10.0, 10.0};
    for (auto _ : state) {
        state.PauseTiming();
        restore(p);
        state.ResumeTiming();
        const InvertOutcome out = invert_normal(0, 1e-10);
        if (out.error != 0) state.SkipWithError("invert failed");
        benchmark::DoNotOptimize(shift_scaling_factor(p.nvpar, eigen_state.shift, 0, nullptr,
                                                      nullptr, 4, 0, cell, 0.1, 0.2));
    }
    openblas_set_num_threads(1);
}

void BM_BareDsyevdDgemm(benchmark::State& state) {
    const Problem& p = problem(static_cast<int>(state.range(0)));
    const int n = p.n;
    // Buffers are static and sized for EQUN_MAX, so nothing is allocated per size; lwork and
    // liwork are the dsyevd minimum workspace for eigenvectors of order n.
    static std::vector<double> w(EQUN_MAX), z(static_cast<size_t>(EQUN_MAX) * EQUN_MAX),
        c(static_cast<size_t>(EQUN_MAX) * EQUN_MAX), work(1 + 6 * EQUN_MAX + 2 * EQUN_MAX * EQUN_MAX);
    static std::vector<int> iwork(3 + 5 * EQUN_MAX);
    const int lwork = 1 + 6 * n + 2 * n * n, liwork = 3 + 5 * n;
    const double one = 1.0, zero = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        // dsyevd overwrites its input with the eigenvectors, so the matrix is copied into z
        // outside the timing each iteration.
        std::memcpy(z.data(), p.a.data(), sizeof(double) * p.a.size());
        state.ResumeTiming();
        int info = 0;
        dsyevd_("V", "L", &n, z.data(), &NORMAL_LD, w.data(), work.data(), &lwork, iwork.data(),
                &liwork, &info);
        dgemm_("N", "N", &n, &n, &n, &one, p.a.data(), &NORMAL_LD, z.data(), &NORMAL_LD, &zero,
               c.data(), &NORMAL_LD);
        benchmark::DoNotOptimize(c.data());
    }
}

}  // namespace

BENCHMARK(BM_SolvePath)->Arg(250)->Arg(500)->Arg(999)->Unit(benchmark::kMillisecond);
// The product gives eight runs, four sizes on one and two threads; wall-clock time is used because
// CPU time would add up both threads.
BENCHMARK(BM_SolvePathThreads)
    ->ArgsProduct({{100, 250, 500, 999}, {1, 2}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareDsyevdDgemm)->Arg(250)->Arg(500)->Arg(999)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    openblas_set_num_threads(1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
