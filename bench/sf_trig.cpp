// Trigonometric structure factors of a crystalline model: 40 molecules of a
// 150-atom base residue, 20 residues each (120000 atoms in the cell), and
// reflections in index order.  The structure-factor work of one refinement
// cycle (expansion, sums with atom and placement derivatives, per-spot
// accumulation, slot contraction by dgemm) against the floor: a bare loop
// that computes only A and B over the same expanded atoms.
//
// The full set is 5000 reflections.  The argument of each benchmark is the
// stride through them: 20 times every 20th reflection (250, spread over the
// whole index range; scale the figures by 20), 1 the whole set.  The floor
// is run on the stride of 20 only, which keeps repeated runs short on a
// shared machine.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "common/model.h"
#include "geometry/coords.h"
#include "geometry/molecule.h"
#include "sfactors/trig_kernels.h"

extern "C" void openblas_set_num_threads(int);

namespace {

using namespace sarvoke;

constexpr int kMol = 40, kRes = 20, kAtoms = 150, kRefl = 5000;
constexpr int kSlots = 100;     // coordinate-derivative slots
constexpr int kBlock = 64;      // spots per contraction
constexpr double kTwoPi = 6.283185307179586;

struct Bench {
  std::vector<AtomRow> atom;
  std::vector<StructureRow> structure;
  std::vector<MoleculeRow> molecule;
  std::vector<PositionRow> position;
  std::vector<AtomPosition> pos;
  std::vector<double> transform;
  double O[9], F[9];
  std::vector<int> h, k, l;
  double f[5] = {0.0, 0.9, 5.8, 6.7, 7.6};

  Bench()
      : atom(kAtoms + 1),
        structure(2),
        molecule(kMol + 1),
        position(kMol + 1),
        pos(kAtoms + 1),
        transform(MT_SIZE * (kMol + 1)) {
    // Base residue: atoms spread over radius 2-10 A and one rise in height.
    for (int i = 1; i <= kAtoms; ++i) {
      atom[i].type = 1 + i % 4;
      atom[i].occupancy = 1.0;
      const double r = 2.0 + 8.0 * ((i * 37) % 100) / 100.0;
      const double phi = 0.7 * i, z = 3.4 * ((i * 53) % 100) / 100.0 - 1.7;
      pos[i].X = r * std::cos(phi);
      pos[i].Y = r * std::sin(phi);
      pos[i].Z = z;
    }
    structure[1] = {1, kAtoms, 1, 123};
    // Hexagonal cell a = b = 120, c = 20 residues of 3.4 A; 40 helices in it.
    const double a = 120, c = kRes * 3.4, cg = 0.5, sg = std::sqrt(0.75);
    const double o[9] = {a * sg, 0, 0, -a * cg, a, 0, 0, 0, c};
    const double fm[9] = {1 / (a * sg), 0, 0, cg / (a * sg), 1 / a, 0, 0, 0, 1 / c};
    for (int n = 0; n < 9; ++n) O[n] = o[n], F[n] = fm[n];
    const double E[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, e[3] = {0, 0, 0};
    for (int m = 1; m <= kMol; ++m) {
      molecule[m] = {m, 1, 1, 0};
      position[m] = {m % 2 ? 1 : -1, 1.0};
      moleculeTransform(0.3 * m, ((m - 1) % 8) / 8.0, ((m - 1) / 8) / 5.0, 0.01 * m, position[m].sense,
                        E, e, O, F, transform.data() + MT_SIZE * m);
    }
    // Reflections in index order: l, then k, then h.
    for (int L = 0; static_cast<int>(h.size()) < kRefl; ++L)
      for (int K = -12; K <= 12 && static_cast<int>(h.size()) < kRefl; ++K)
        for (int H = 0; H <= 12 && static_cast<int>(h.size()) < kRefl; ++H) {
          h.push_back(H);
          k.push_back(K);
          l.push_back(L);
        }
  }

  TrigModelView view() const {
    TrigModelView v;
    v.pos = pos.data();
    v.atom = atom.data();
    v.structure = structure.data();
    v.molecule = molecule.data();
    v.position = position.data();
    v.transform = transform.data();
    v.F = F;
    v.natom = kAtoms;
    v.nmol = kMol;
    v.nstrand = 1;
    v.nres = kRes;
    v.twist = kTwoPi * 3 / kRes;
    v.rise = 3.4;
    return v;
  }
};

const Bench& bench() {
  static const Bench b;
  return b;
}

// One cycle's structure-factor work with derivatives on.
void BM_TrigCycle(benchmark::State& state) {
  const int kEvery = static_cast<int>(state.range(0));
  const Bench& b = bench();
  TrigExpansion x;
  TrigWork w;
  TrigSums s;
  clearDerivStore(kSlots, kAtoms);
  const DerivView d = derivStore();
  for (int i = 1; i <= kAtoms; ++i)
    for (int q = 1; q <= kSlots; ++q)
      for (int c = 0; c < 3; ++c) d.at(q, i)[c] = std::sin(0.1 * i + 0.3 * q + c);
  std::vector<double> packed(3 * kAtoms * kSlots), grad(3 * kAtoms * kBlock),
      place(4 * kMol * kBlock), out(kSlots * kBlock);
  for (auto _ : state) {
    trigExpand(b.view(), x);
    trigPackSlots(atomDerivs(1), kAtoms, kSlots, packed.data());
    int j = 0;
    for (int r = 0; r < kRefl; r += kEvery) {
      if (j == 0) {
        std::fill(grad.begin(), grad.end(), 0.0);
        std::fill(place.begin(), place.end(), 0.0);
      }
      trigReflection(x, b.h[r], b.k[r], b.l[r], b.f, true, true, w, s);
      trigAddToSpot(x, s, 1.0, grad.data() + 3 * kAtoms * j, place.data() + 4 * kMol * j);
      if (++j == kBlock || r + kEvery >= kRefl) {
        trigContract(packed.data(), kAtoms, kSlots, grad.data(), j, out.data());
        j = 0;
      }
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.counters["expanded"] = x.nexp;
}
BENCHMARK(BM_TrigCycle)->Arg(20)->Arg(1)->Unit(benchmark::kMillisecond);

// The kernel's own path without derivatives (same sincos, same loops).
void BM_TrigSumsOnly(benchmark::State& state) {
  const int kEvery = static_cast<int>(state.range(0));
  const Bench& b = bench();
  TrigExpansion x;
  TrigWork w;
  TrigSums s;
  for (auto _ : state) {
    trigExpand(b.view(), x);
    double S = 0.0;
    for (int r = 0; r < kRefl; r += kEvery) {
      trigReflection(x, b.h[r], b.k[r], b.l[r], b.f, false, false, w, s);
      S += s.A * s.A + s.B * s.B;
    }
    benchmark::DoNotOptimize(S);
  }
}
BENCHMARK(BM_TrigSumsOnly)->Arg(20)->Arg(1)->Unit(benchmark::kMillisecond);

// The floor: A and B only, a bare loop over the expanded fractional x, y, z
// and a contiguous weight, with the library's sin and cos.
void BM_FloorBareLoop(benchmark::State& state) {
  const int kEvery = static_cast<int>(state.range(0));
  const Bench& b = bench();
  TrigExpansion x;
  trigExpand(b.view(), x);
  std::vector<double> wt(x.nexp);
  for (int e = 0; e < x.nexp; ++e) wt[e] = b.f[x.type[x.base[e]]];
  const double* fx = x.fx.data();
  const double* fy = x.fy.data();
  const double* fz = x.fz.data();
  for (auto _ : state) {
    double S = 0.0;
    for (int r = 0; r < kRefl; r += kEvery) {
      const double H = kTwoPi * b.h[r], K = kTwoPi * b.k[r], L = kTwoPi * b.l[r];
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
BENCHMARK(BM_FloorBareLoop)->Arg(20)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  openblas_set_num_threads(1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
