// One refinement cycle's sftrig on the crystalline model of sf_trig (40
// molecules of a 150-atom base residue, 20 residues each: 120000 atoms in
// the cell; 5000 reflections in index order, each its own spot), with 100
// thetas owning coordinate-derivative slots, the Bragg scale and
// attenuation and the 160 placement others varied: the whole phase (type
// factors, sums with derivatives, spot completion, contraction, addobs,
// statistics), against the floor, a bare loop computing only A and B over
// the same expanded atoms.  BLAS runs on one thread.  The floor runs every
// 20th reflection (scale by 20); heap_growth is the growth of the heap over
// the timed calls (0: nothing allocated per cycle).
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
#include "lsq/normal.h"
#include "sfactors/sfactors.h"
#include "sfactors/sfcall.h"
#include "sfactors/trig_kernels.h"

extern "C" void openblas_set_num_threads(int);

using namespace sarvoke;

namespace {

constexpr int kMol = 40, kRes = 20, kAtoms = 150, kRefl = 5000, kTheta = 100;

void build_model() {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  model.NATOM = kAtoms;
  model.NSTRU = 1;
  model.structure[1] = {1, kAtoms, 1, 123};
  for (int i = 1; i <= kAtoms; ++i) {
    model.atom[i].type = 1 + i % 3;
    model.atom[i].occupancy = 1.0;
    const double r = 2.0 + 8.0 * ((i * 37) % 100) / 100.0;
    const double phi = 0.7 * i, z = 3.4 * ((i * 53) % 100) / 100.0 - 1.7;
    AtomPosition& a = geom.pos[i];
    a.X = r * std::cos(phi);
    a.Y = r * std::sin(phi);
    a.Z = z;
    a.R = r;
    a.Phi = std::atan2(a.Y, a.X);
  }
  model.helix.NHEL = 1;
  model.helix.JHAND = 1;
  model.helix.NRES = kRes;
  model.helix.NTURN = 3;
  model.helix.twist = 2 * PI * 3 / kRes;
  model.helix.rise = 3.4;
  derive_unit_cell(120, 120, kRes * 3.4, 90 * DTOR, 90 * DTOR, 120 * DTOR, model.cell);
  model.NPOSN = kMol;
  model.NEQIV = 1;
  model.NMOL = kMol;
  params.NOTHER = 4 + 4 + 4 * kMol;
  params.other[1].value = 1.0;
  for (int m = 1; m <= kMol; ++m) {
    model.position[m] = {m % 2 ? 1 : -1, 1.0};
    model.molecule[m] = {m, 1, 1, 0};
    const int b = 8 + 4 * (m - 1);
    params.other[b + 1].value = 0.3 * m;
    params.other[b + 2].value = ((m - 1) % 8) / 8.0;
    params.other[b + 3].value = ((m - 1) / 8) / 5.0;
    params.other[b + 4].value = 0.01 * m;
    const EquivalenceRow& e = model.equivalence[1];
    moleculeTransform(params.other[b + 1].value, params.other[b + 2].value,
                      params.other[b + 3].value, params.other[b + 4].value,
                      model.position[m].sense, e.m.data(), e.t.data(), model.cell.O.data(),
                      model.cell.F.data(), geom.transform[m].data());
  }
  int k = 0;
  for (int n = 1; n <= kTheta; ++n) params.refined[++k] = {n, 0};
  for (int n = 1; n <= 2; ++n) params.refined[++k] = {n, 0};
  for (int n = 9; n <= params.NOTHER; ++n) params.refined[++k] = {n, 0};
  params.NTHREF = kTheta;
  params.NTAREF = 0;
  params.NOTREF = k - kTheta;
  params.NVPAR = k;
  clearDerivStore(kTheta, kAtoms);
  geom.NSKIP = 4;
  const DerivView d = derivStore();
  for (int i = 1; i <= kAtoms; ++i)
    for (int q = 1; q <= kTheta; ++q)
      for (int c = 0; c < 3; ++c) d.at(q, i)[c] = u(rng) - 0.5;
  reset_xray_tables();
  xray.NTYPE = 3;
  xtables.type_code[1] = 2;
  xtables.type_code[2] = 3;
  xtables.type_code[3] = 4;
  int i = 0;
  for (int L = 0; i < kRefl; ++L)
    for (int K = -12; K <= 12 && i < kRefl; ++K)
      for (int H = 0; H <= 12 && i < kRefl; ++H) {
        if (H == 0 && K == 0 && L == 0) continue;  // 0 0 0 would end the spot loop
        xtables.refl[++i] = {H, K, L, 1};
        xtables.spot[i] = {50.0 + 100.0 * u(rng), 1.0, 1};
      }
  xray.NREFL = i;
  xray.NSPOTS = i;
  run.RunMode = 0;
  ctl = ControlLines{};
  model.sf_method = 1;
}

void ensure_model() {
  static bool built = false;
  if (!built) {
    build_model();
    built = true;
  }
}

void BM_SftrigRefinementCycle(benchmark::State& state) {
  ensure_model();
  set_normal_size(params.NVPAR, 0);
  clear_normal(params.NVPAR);
  sftrig();  // first call: work areas sized
  flush_normal();
  int spots = 0;
  set_spot_observer([&](int, double, const double*, int) { ++spots; });
  clear_normal(params.NVPAR);
  sftrig();
  set_spot_observer({});
  if (spots != xray.NSPOTS) state.SkipWithError("not every spot was computed");
  const struct mallinfo2 before = mallinfo2();
  for (auto _ : state) {
    clear_normal(params.NVPAR);
    sftrig();
    flush_normal();
  }
  const struct mallinfo2 after = mallinfo2();
  state.counters["heap_growth"] =
      static_cast<double>((after.arena + after.hblkhd) - (before.arena + before.hblkhd));
}
BENCHMARK(BM_SftrigRefinementCycle)->Unit(benchmark::kSecond)->Iterations(1);

// The floor over the same expanded atoms, every 20th reflection.
void BM_FloorBareLoop20(benchmark::State& state) {
  ensure_model();
  const TrigModelView v = trig_model_view();
  TrigExpansion x;
  trigExpand(v, x);
  const double f[4] = {0.0, 5.8, 6.7, 7.6};
  std::vector<double> wt(x.nexp);
  for (int e = 0; e < x.nexp; ++e) wt[e] = f[x.type[x.base[e]]];
  const double *fx = x.fx.data(), *fy = x.fy.data(), *fz = x.fz.data();
  for (auto _ : state) {
    double S = 0.0;
    for (int r = 1; r <= xray.NREFL; r += 20) {
      const ReflectionRow& rf = xtables.refl[r];
      const double H = 2 * PI * rf.H, K = 2 * PI * rf.K, L = 2 * PI * rf.L;
      double A = 0.0, B = 0.0;
      for (int e = 0; e < x.nexp; ++e) {
        const double ph = H * fx[e] + K * fy[e] + L * fz[e];
        A += wt[e] * std::cos(ph);
        B += wt[e] * std::sin(ph);
      }
      S += A * A + B * B;
    }
    benchmark::DoNotOptimize(S);
  }
  state.counters["expanded"] = x.nexp;
}
BENCHMARK(BM_FloorBareLoop20)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  openblas_set_num_threads(1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
