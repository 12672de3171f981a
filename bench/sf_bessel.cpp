// Kernels of the helical structure factors at capacity scale, each beside
// its baseline in the same run:
//  (a) atom sums of one reflection, 3000 atoms x 9 orders: angles stepped
//      from order to order (with the angle factors computed for this
//      reflection, and shared with others as the phase does) against a
//      sine and cosine per order;
//  (b) contraction of the atom derivatives of a block of 256 spots with the
//      cylindrical derivatives of 500 slots (3000 atoms) as the phase does
//      it, against one bare dgemm of the same shape.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "lsq/blas.h"
#include "sfactors/bessel.h"
#include "sfactors/helix_sums.h"

extern "C" void openblas_set_num_threads(int);

using namespace sarvoke;

namespace {

constexpr int NATOM = 3000, NSLOT = 500, NBLOCK = 256;

struct Atoms {
  std::vector<double> r, phi, z, w;
  std::vector<int> s;
  BesselTableData table;
  OrderSet orders;
  std::vector<double> G;
  HelixWork work;
  Atoms() : r(NATOM), phi(NATOM), z(NATOM), w(NATOM), s(NATOM, 0) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int i = 0; i < NATOM; ++i) {
      r[i] = 1.0 + 9.0 * u(rng);
      phi[i] = 6.283 * u(rng) - 3.14;
      z[i] = 30.0 * u(rng);
      w[i] = 2.0 + 6.0 * u(rng);
    }
    build_bessel_table(table, highest_bessel_order());
    int o[200];
    make_order_set(o, helix_orders(0, 10, 3, 40, o, 200), 0, 3, 0, orders);  // 9 orders
    G.resize(2 * orders.count);
  }
  HelixAtoms view() const { return {NATOM, r.data(), phi.data(), z.data(), w.data(), s.data()}; }
  // The angle factors of the call and of the layer line, computed once as
  // the phase does.
  HelixAngles sharedAngles() {
    const HelixAtoms v = view();
    work.size(NATOM);
    helix_step_factors(v, orders.step, work.cs.data(), work.ss.data());
    helix_layer_phases(v, 0.9, orders.first, work.c0.data(), work.s0.data());
    return {work.c0.data(), work.s0.data(), work.cs.data(), work.ss.data()};
  }
};
Atoms& atoms() {
  static Atoms a;
  return a;
}

void BM_AtomSumsStepped(benchmark::State& state) {
  Atoms& a = atoms();
  const HelixAtoms v = a.view();
  for (auto _ : state) {
    helix_atom_sums(a.table, v, 0.35, 0.9, a.orders, 1, 1, a.G.data(), a.work, nullptr);
    benchmark::DoNotOptimize(a.G.data());
  }
}
BENCHMARK(BM_AtomSumsStepped)->Unit(benchmark::kMicrosecond);

// The same sums as the phase runs them: the angle factors of the call and of
// the layer line computed once, outside the timing.
void BM_AtomSumsSharedAngles(benchmark::State& state) {
  Atoms& a = atoms();
  const HelixAtoms v = a.view();
  HelixWork& w = a.work;
  const HelixAngles ang = a.sharedAngles();
  for (auto _ : state) {
    helix_atom_sums(a.table, v, ang, 0.35, a.orders, 1, 1, a.G.data(), nullptr, w, nullptr);
    benchmark::DoNotOptimize(a.G.data());
  }
}
BENCHMARK(BM_AtomSumsSharedAngles)->Unit(benchmark::kMicrosecond);

// The same with the per-atom order terms of the derivatives, and the atom
// gradient that reads them back (a refinement cycle's work per reflection).
void BM_AtomSumsTermsGradient(benchmark::State& state) {
  Atoms& a = atoms();
  const HelixAtoms v = a.view();
  HelixWork& w = a.work;
  const HelixAngles ang = a.sharedAngles();
  const size_t n = static_cast<size_t>(NATOM) * a.orders.count;
  std::vector<double> c(n), s(n), rc(n), rs(n), g(3 * NATOM);
  const HelixTerms terms{NATOM, c.data(), s.data(), rc.data(), rs.data()};
  std::vector<double> alpha(a.orders.count, 0.7), beta(a.orders.count, -0.4);
  for (auto _ : state) {
    helix_atom_sums(a.table, v, ang, 0.35, a.orders, 1, 1, a.G.data(), &terms, w, nullptr);
    helix_atom_gradient(v, a.orders, 0.9, alpha.data(), beta.data(), terms, w, g.data());
    benchmark::DoNotOptimize(g.data());
  }
}
BENCHMARK(BM_AtomSumsTermsGradient)->Unit(benchmark::kMicrosecond);

void BM_AtomSumsSinCosPerOrder(benchmark::State& state) {
  Atoms& a = atoms();
  const HelixAtoms v = a.view();
  for (auto _ : state) {
    helix_atom_sums_plain(a.table, v, 0.35, 0.9, a.orders, 1, 1, a.G.data());
    benchmark::DoNotOptimize(a.G.data());
  }
}
BENCHMARK(BM_AtomSumsSinCosPerOrder)->Unit(benchmark::kMicrosecond);

struct Block {
  std::vector<double> cyl, grad, out;
  Block() : cyl(3L * NATOM * NSLOT), grad(3L * NATOM * NBLOCK), out(static_cast<size_t>(NSLOT) * NBLOCK) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (auto& x : cyl) x = u(rng);
    for (auto& x : grad) x = u(rng);
  }
};
Block& block() {
  static Block b;
  return b;
}

// The phase's contraction: slot derivatives (slots x spots) = cyl^T grad,
// cyl held atom-coordinate by slot as the phase builds it.
void BM_ContractBlockAsPhase(benchmark::State& state) {
  openblas_set_num_threads(1);
  Block& b = block();
  const char tA = 'T', tB = 'N';
  const int m = NSLOT, n = NBLOCK, k = 3 * NATOM;
  const double one = 1.0, zero = 0.0;
  for (auto _ : state) {
    dgemm_(&tA, &tB, &m, &n, &k, &one, b.cyl.data(), &k, b.grad.data(), &k, &zero, b.out.data(), &m);
    benchmark::DoNotOptimize(b.out.data());
  }
}
BENCHMARK(BM_ContractBlockAsPhase)->Unit(benchmark::kMillisecond);

// Baseline: one bare dgemm of the same shape in the plain layout.
void BM_BareDgemmSameShape(benchmark::State& state) {
  openblas_set_num_threads(1);
  Block& b = block();
  const char tA = 'N', tB = 'N';
  const int m = NSLOT, n = NBLOCK, k = 3 * NATOM;
  const double one = 1.0, zero = 0.0;
  for (auto _ : state) {
    dgemm_(&tA, &tB, &m, &n, &k, &one, b.cyl.data(), &m, b.grad.data(), &k, &zero, b.out.data(), &m);
    benchmark::DoNotOptimize(b.out.data());
  }
}
BENCHMARK(BM_BareDgemmSameShape)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
