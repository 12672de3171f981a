// The coordinates phase on a model at capacity scale: 1000 atoms in 20
// branched structures, 300 refined thetas and taus plus the 80 structure
// others, 40 molecules in a hexagonal cell.
#include <benchmark/benchmark.h>

#include <cmath>

#include "common/control.h"
#include "common/model.h"
#include "common/params.h"
#include "geometry/coords.h"

namespace {

using namespace sarvoke;

constexpr double kDeg = 0.017453292519943295;

void buildModel() {
  const int nstru = 20, per = 50;
  model.NSTRU = nstru;
  model.NATOM = nstru * per;
  for (int s = 1; s <= nstru; ++s) {
    const int f = (s - 1) * per + 1, l = f + per - 1;
    model.structure[s] = {f, l, f + 25, (s % 2) ? 231 : 123};
    for (int i = f; i <= l; ++i) {
      AtomRow& a = model.atom[i];
      a.name = "C   ";
      a.type = 1;
      a.occupancy = 1.0;
      a.precursor = i == f ? 0 : i - 1;
      // Every fifth atom from the sixth on starts a side branch.
      if (i >= f + 5 && (i - f) % 5 == 0) a.precursor = i - 2;
      a.bond = 1.4 + 0.01 * ((i * 7) % 13);
      a.tau = (105.0 + (i * 11) % 15) * kDeg;
      a.theta = (-170.0 + (i * 37) % 340) * kDeg;
    }
  }
  model.NPOSN = 2;
  model.position[1] = {1, 1.0};
  model.position[2] = {-1, 1.0};
  model.NEQIV = 1;
  model.NMOL = 0;
  for (int p = 1; p <= 2; ++p)
    for (int s = 1; s <= nstru; ++s) model.molecule[++model.NMOL] = {p, 1, s, 0};
  // Hexagonal cell a = b = 20, c = 34.
  const double a = 20, c = 34, cgs = 0.5, sgs = std::sqrt(0.75);
  model.cell.O = {a * sgs, 0, 0, -a * cgs, a, 0, 0, 0, c};
  model.cell.F = {1 / (a * sgs), 0, 0, cgs / (a * sgs), 1 / a, 0, 0, 0, 1 / c};
  model.helix.NRES = 10;
  model.helix.twist = 2 * M_PI / 10;
  model.helix.rise = 3.4;

  params.NOTHER = 4 + 4 * nstru + 4 * 2;
  for (int k = 1; k <= params.NOTHER; ++k) params.other[k].value = 0.0;
  for (int s = 1; s <= nstru; ++s) {
    params.other[4 * s + 1].value = 5 * kDeg;
    params.other[4 * s + 2].value = -10 * kDeg;
    params.other[4 * s + 3].value = 15 * kDeg;
    params.other[4 * s + 4].value = 3.0 + 0.1 * s;
  }
  for (int p = 1; p <= 2; ++p) {
    const int b = 4 * nstru + 4 * p;
    params.other[b + 1].value = 30 * p * kDeg;
    params.other[b + 2].value = 0.5 * (p - 1);
    params.other[b + 3].value = 0.5 * (p - 1);
  }
  // 150 thetas and 150 taus spread over the structures, then every
  // structure other and the others of both positions.
  int k = 0;
  auto pick = [&](int offset) {
    int count = 0;
    for (int s = 1; s <= nstru && count < 150; ++s)
      for (int j = 0; j < 8 && count < 150; ++j, ++count)
        params.refined[++k] = {(s - 1) * per + 1 + offset + 6 * j, 0};
  };
  pick(3);
  params.NTHREF = k;
  pick(2);
  params.NTAREF = k - params.NTHREF;
  for (int n = 5; n <= params.NOTHER; ++n) params.refined[++k] = {n, 0};
  params.NOTREF = k - params.NTHREF - params.NTAREF;
  params.NVPAR = k;
  ctl[KW_CR] = 0;
}

// Argument 0: a refinement cycle (every derivative slot built); 1: a grid
// point of a parameter stepping (positions only, the store cleared).
void BM_Coords(benchmark::State& state) {
  buildModel();
  run.RunMode = state.range(0) == 0 ? 0 : 11;
  for (auto _ : state) {
    coords();
    benchmark::DoNotOptimize(geom.pos[500].X);
    benchmark::ClobberMemory();
  }
  state.counters["NDSLOT"] = geom.NDSLOT;
  state.counters["NATOM"] = model.NATOM;
  state.counters["NMOL"] = model.NMOL;
  run.RunMode = 0;
}
BENCHMARK(BM_Coords)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A reader's walk over the store: every slot of every atom, as the
// constraint and structure-factor phases do.
void BM_ReadDerivatives(benchmark::State& state) {
  buildModel();
  coords();
  const int n = geom.NDSLOT * 3;
  for (auto _ : state) {
    double sum = 0.0;
    for (int i = 1; i <= model.NATOM; ++i) {
      const double* d = atomDerivs(i);
      for (int c = 0; c < n; ++c) sum += d[c];
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_ReadDerivatives)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
