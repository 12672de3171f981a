// 30000 dense observations of 500 parameters through addobs (buffered,
// flushed with dsyrk) against bare dsyrk calls doing the same arithmetic.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "lsq/blas.h"
#include "lsq/normal.h"

// Declared here so that main can pin OpenBLAS to one thread before any benchmark runs, which makes
// the addobs path and the bare dsyrk comparable.
extern "C" void openblas_set_num_threads(int);

using namespace sarvoke;

namespace {

constexpr int NPAR = 500;
constexpr int NOBS = 30000;
// The 30000 observations cycle through 2000 stored vectors, 15 passes each, so the inputs stay
// small while the arithmetic count stays at 30000.
constexpr int POOL = 2000;  // distinct derivative vectors, cycled

struct Pool {
    // Column o of scaled is sqrt(w[o]) times column o of d, so one dsyrk rank-k update adds the
    // sum of w d d^T that the weighted observations contribute.
    std::vector<double> d, w, r, scaled;  // scaled: sqrt(w) * d, column per observation
    Pool() : d(static_cast<size_t>(NPAR) * POOL), w(POOL), r(POOL), scaled(d.size()) {
        std::mt19937 rng(3);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        for (auto& v : d) v = u(rng);
        for (int o = 0; o < POOL; ++o) {
            w[o] = 0.5 + 0.5 * std::fabs(u(rng));
            r[o] = u(rng);
            for (int i = 0; i < NPAR; ++i) scaled[o * NPAR + i] = std::sqrt(w[o]) * d[o * NPAR + i];
        }
    }
};
const Pool& pool() {
    static Pool p;
    return p;
}

void BM_Addobs30000(benchmark::State& state) {
    const Pool& p = pool();
    set_normal_size(NPAR, 0);
    for (auto _ : state) {
        clear_normal(NPAR);
        for (int o = 0; o < NOBS; ++o) {
            const int k = o % POOL;
            addobs(p.w[k], p.r[k], &p.d[static_cast<size_t>(k) * NPAR]);
        }
        // The flush is inside the timing so that any observations still buffered by addobs reach
        // normal_system.a and are counted.
        flush_normal();
        benchmark::DoNotOptimize(normal_system.a);
    }
}

// Bare dsyrk over the same 30000 columns (chunks of block columns).
void BM_BareDsyrk(benchmark::State& state) {
    const Pool& p = pool();
    const int block = static_cast<int>(state.range(0));
    const double one = 1.0;
    for (auto _ : state) {
        clear_normal(NPAR);
        for (int done = 0; done < NOBS; done += block) {
            // The chunk size is fixed, so the block must divide 2000; for 250, first steps 0, 250,
            // ..., 1750 and wraps, giving 120 calls, and for 2000 it is always 0, giving 15 calls.
            const int k = block;
            const int first = done % POOL;
            dsyrk_("U", "N", &NPAR, &k, &one, &p.scaled[static_cast<size_t>(first) * NPAR], &NPAR,
                   &one, normal_system.a, &NORMAL_LD);
        }
        benchmark::DoNotOptimize(normal_system.a);
    }
}

}  // namespace

BENCHMARK(BM_Addobs30000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareDsyrk)->Arg(2000)->Arg(250)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    openblas_set_num_threads(1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
