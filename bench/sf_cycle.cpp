// One refinement cycle's Bessel structure-factor phase on a capacity-scale
// model (3000 atoms in 10 structures and 10 molecules, 30000 reflections in
// 15000 spots, 500 varied parameters: 480 thetas with coordinate
// derivatives, the 4 X-ray others and the 16 placement others), on one
// thread and on two, and one stepping point of the same model (the phase
// without derivatives).  BLAS gets as many threads as the first stage (its
// dgemm of the contraction runs between the stages, never inside them).  The
// counter heap_growth is the growth of the heap over the timed calls (0:
// nothing allocated per cycle).
//
// Two floors run in the same program so that the phase can be given as a
// ratio on a busy machine: the atom sums of one reflection with a sine and a
// cosine per order (3000 atoms x 9 orders, the plain form), and one bare
// dgemm of the contraction's shape for a block of 256 spots (500 x 256 x
// 9000).
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cmath>
#include <random>
#include <vector>

#include "common/constants.h"
#include "common/control.h"
#include "common/model.h"
#include "common/params.h"
#include "common/xray.h"
#include "geometry/coords.h"
#include "geometry/molecule.h"
#include "input/contact_input.h"
#include "lsq/blas.h"
#include "lsq/normal.h"
#include "sfactors/bessel.h"
#include "sfactors/helix_sums.h"
#include "sfactors/sfactors.h"

extern "C" void openblas_set_num_threads(int);

using namespace sarvoke;

namespace {

constexpr int NATOM = 3000, NSTRU = 10, NMOL = 10, NPOS = 4, NTH = 480;

void build_model() {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  model.NATOM = NATOM;
  model.NSTRU = NSTRU;
  for (int s = 1; s <= NSTRU; ++s) model.structure[s] = {300 * (s - 1) + 1, 300 * s, 300 * (s - 1) + 1, 123};
  for (int i = 1; i <= NATOM; ++i) {
    model.atom[i].type = 1 + i % 3;
    model.atom[i].occupancy = 1.0;
  }
  model.helix.NHEL = 1;
  model.helix.JHAND = 1;
  model.helix.NRES = 10;
  model.helix.NTURN = 3;
  model.helix.twist = 2 * PI * 3 / 10;
  model.helix.rise = 3.0;
  derive_unit_cell(40, 40, 30, 90 * DTOR, 90 * DTOR, 120 * DTOR, model.cell);
  model.NPOSN = NPOS;
  model.NEQIV = 1;
  model.NMOL = NMOL;
  params.NOTHER = 4 + 4 * NSTRU + 4 * NPOS;
  params.other[1].value = 1.0;
  params.other[3].value = 1.0;
  for (int p = 1; p <= NPOS; ++p) {
    model.position[p] = {p % 2 ? 1 : -1, 1.0};
    const int b = 4 * NSTRU + 4 * p;
    params.other[b + 1].value = 0.3 * p;
    params.other[b + 2].value = 0.1 * p;
    params.other[b + 3].value = 0.2 * p;
    params.other[b + 4].value = 0.05 * p;
  }
  for (int m = 1; m <= NMOL; ++m) {
    model.molecule[m] = {1 + m % NPOS, 1, m, 0};
    const int p = model.molecule[m].position, b = 4 * NSTRU + 4 * p;
    const EquivalenceRow& e = model.equivalence[1];
    moleculeTransform(params.other[b + 1].value, params.other[b + 2].value, params.other[b + 3].value,
                      params.other[b + 4].value, model.position[p].sense, e.m.data(), e.t.data(),
                      model.cell.O.data(), model.cell.F.data(), geom.transform[m].data());
  }
  for (int i = 1; i <= NATOM; ++i) {
    AtomPosition& a = geom.pos[i];
    a.R = 0.5 + 7.5 * u(rng);
    a.Phi = 2 * PI * u(rng) - PI;
    a.Z = 30.0 * u(rng);
    a.X = a.R * std::cos(a.Phi);
    a.Y = a.R * std::sin(a.Phi);
  }
  // Refined list: 480 thetas, the X-ray others and the placement others.
  int k = 0;
  for (int n = 1; n <= NTH; ++n) params.refined[++k] = {n, 0};
  for (int n = 1; n <= 4; ++n) params.refined[++k] = {n, 0};
  for (int n = 4 * NSTRU + 5; n <= params.NOTHER; ++n) params.refined[++k] = {n, 0};
  params.NTHREF = NTH;
  params.NTAREF = 0;
  params.NOTREF = k - NTH;
  params.NVPAR = k;
  clearDerivStore(NTH, NATOM);
  geom.NSKIP = 4;
  const DerivView d = derivStore();
  for (int i = 1; i <= NATOM; ++i)
    for (int q = 1; q <= NTH; ++q)
      for (int c = 0; c < 3; ++c) d.at(q, i)[c] = u(rng) - 0.5;
  // X-ray data: 14000 Bragg spots of two reflections, 1000 continuous
  // spots of two points.
  reset_xray_tables();
  xray.NTYPE = 3;
  xtables.type_code[1] = 2;
  xtables.type_code[2] = 3;
  xtables.type_code[3] = 4;
  int i = 0, j = 0;
  for (int l = 0; i < 28000; ++l)
    for (int h = -12; h <= 12 && i < 28000; ++h)
      for (int kk = -12; kk <= 12 && i < 28000; ++kk) {
        if (h == 0 && kk == 0 && l == 0) continue;  // 0 0 0 would end the spot loop
        xtables.refl[++i] = {h, kk, l, 1};
        if (i % 2 == 0) xtables.spot[++j] = {50.0 + 100.0 * u(rng), 1.0, 2};
      }
  for (int n = 0; n < 2000; ++n) {
    xtables.refl[++i] = {500, 20 + (n % 200) * 3, n / 200, 1};
    if (i % 2 == 0) xtables.spot[++j] = {50.0 + 100.0 * u(rng), 1.0, 2};
  }
  xray.NREFL = i;
  xray.NSPOTS = j;
  run.RunMode = 0;
  ctl = ControlLines{};
  model.sf_method = 2;
}

void BM_SfbessRefinementCycle(benchmark::State& state) {
  static bool built = false;
  if (!built) {
    build_model();
    built = true;
  }
  openblas_set_num_threads(static_cast<int>(state.range(0)));
  set_sf_threads(static_cast<int>(state.range(0)));
  set_normal_size(params.NVPAR, 0);
  clear_normal(params.NVPAR);
  sfbess();  // first call: tables sized, Bessel table built
  flush_normal();
  int spots = 0;
  set_spot_observer([&](int, double, const double*, int) { ++spots; });
  clear_normal(params.NVPAR);
  sfbess();
  set_spot_observer({});
  if (spots != xray.NSPOTS) state.SkipWithError("not every spot was computed");
  const struct mallinfo2 before = mallinfo2();
  for (auto _ : state) {
    clear_normal(params.NVPAR);
    sfbess();
    flush_normal();
  }
  const struct mallinfo2 after = mallinfo2();
  state.counters["heap_growth"] =
      static_cast<double>((after.arena + after.hblkhd) - (before.arena + before.hblkhd));
  set_sf_threads(0);
}
BENCHMARK(BM_SfbessRefinementCycle)->Arg(1)->Arg(2)->Unit(benchmark::kSecond)->UseRealTime();

// One stepping point: the same call with the run mode of a stepping cycle
// (amplitudes and statistics, no derivatives), one thread.
void BM_SfbessSteppingPoint(benchmark::State& state) {
  static bool built = false;
  if (!built) {
    build_model();
    built = true;
  }
  openblas_set_num_threads(1);
  set_sf_threads(1);
  run.RunMode = 10;
  sfbess();
  const struct mallinfo2 before = mallinfo2();
  for (auto _ : state) sfbess();
  const struct mallinfo2 after = mallinfo2();
  state.counters["heap_growth"] =
      static_cast<double>((after.arena + after.hblkhd) - (before.arena + before.hblkhd));
  run.RunMode = 0;
  set_sf_threads(0);
}
BENCHMARK(BM_SfbessSteppingPoint)->Unit(benchmark::kSecond)->UseRealTime();

// Floor 1: the atom sums of one reflection, a sine and a cosine per order.
void BM_FloorSinCosPerOrder(benchmark::State& state) {
  constexpr int n = 3000;
  std::vector<double> r(n), phi(n), z(n), w(n), G(2 * MAX_ORDERS);
  std::vector<int> s(n, 0);
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (int i = 0; i < n; ++i) {
    r[i] = 1.0 + 9.0 * u(rng);
    phi[i] = 6.283 * u(rng) - 3.14;
    z[i] = 30.0 * u(rng);
    w[i] = 2.0 + 6.0 * u(rng);
  }
  static BesselTableData table;
  build_bessel_table(table, highest_bessel_order());
  int o[200];
  OrderSet orders;
  make_order_set(o, helix_orders(0, 10, 3, 40, o, 200), 0, 3, 0, orders);  // 9 orders
  const HelixAtoms v{n, r.data(), phi.data(), z.data(), w.data(), s.data()};
  for (auto _ : state) {
    helix_atom_sums_plain(table, v, 0.35, 0.9, orders, 1, 1, G.data());
    benchmark::DoNotOptimize(G.data());
  }
}
BENCHMARK(BM_FloorSinCosPerOrder)->Unit(benchmark::kMicrosecond);

// Floor 2: one bare dgemm of the contraction's shape for one block.
void BM_FloorBareDgemm(benchmark::State& state) {
  openblas_set_num_threads(1);
  constexpr int m = 500, nb = 256, k = 9000;
  std::vector<double> a(static_cast<size_t>(m) * k), b(static_cast<size_t>(k) * nb),
      c(static_cast<size_t>(m) * nb);
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (auto& x : a) x = u(rng);
  for (auto& x : b) x = u(rng);
  const char tA = 'N', tB = 'N';
  const double one = 1.0, zero = 0.0;
  for (auto _ : state) {
    dgemm_(&tA, &tB, &m, &nb, &k, &one, a.data(), &m, b.data(), &k, &zero, c.data(), &m);
    benchmark::DoNotOptimize(c.data());
  }
}
BENCHMARK(BM_FloorBareDgemm)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
