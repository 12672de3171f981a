// Trigonometric structure factors of small residues against gemmi's two
// routes, in one run on the same model and reflections.
//
// The model: a 5-atom base residue (C, N, O), 18 residues per molecule,
// molecules on a square grid of positions in a hexagonal cell.  Two sizes:
// 8 molecules (720 atoms in the cell, 1560 reflections) and 72 molecules
// (6480 atoms, 8810 reflections); the reflections are the lowest-angle ones
// of a half sphere, in index order (l, then k, then h).
//
// - BM_PhaseStructureFactors/n: sftrig in a structure-factor-only cycle
//   (run mode 2), the whole phase: expansion, type factors, sums, spot
//   completion, statistics.  Listing off.
// - BM_KernelSums/n: the kernel's own path for A and B, the type factors
//   evaluated per reflection.
// - BM_GemmiDirect/n: gemmi's StructureFactorCalculatorX, one direct sum per
//   reflection.
// - BM_GemmiDensityFft/n: gemmi's density route: DensityCalculatorX (blur as
//   its refmac-compatible choice), transform_map_to_f_phi (pocketfft), the
//   reflections read off the grid and unblurred.
//
// The scattering factors of the species are set to gemmi's IT92
// coefficients, and every atom has B = 0, so all routes compute the same
// amplitudes.  Each benchmark reports the R factor of its amplitudes against
// gemmi's direct sum (r_vs_direct), and the run stops with an error when the
// phase or the kernel differ from it beyond 1e-9 or the FFT route beyond
// 1e-2.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include <gemmi/dencalc.hpp>
#include <gemmi/fourier.hpp>
#include <gemmi/it92.hpp>
#include <gemmi/model.hpp>
#include <gemmi/sfcalc.hpp>

#include "common/constants.h"
#include "common/control.h"
#include "common/model.h"
#include "common/params.h"
#include "common/xray.h"
#include "geometry/coords.h"
#include "geometry/molecule.h"
#include "input/contact_input.h"
#include "sfactors/scatter.h"
#include "sfactors/sfactors.h"
#include "sfactors/sfcall.h"
#include "sfactors/trig_kernels.h"

extern "C" void openblas_set_num_threads(int);

using namespace sarvoke;

namespace {

constexpr int kAtoms = 5, kRes = 18;
const gemmi::El kElement[4] = {gemmi::El::X, gemmi::El::C, gemmi::El::N, gemmi::El::O};

struct Case {
  int nmol = 0;
  std::vector<int> h, k, l;
  std::vector<double> s2;
  gemmi::Structure st;
  std::vector<double> direct;  // |F| of gemmi's direct sum, per reflection
};

int grid_side(int nmol) { return static_cast<int>(std::ceil(std::sqrt(nmol) - 1e-9)); }

// The program's global model for n molecules, structure factors only.
void build_model(Case& c) {
  const int nmol = c.nmol, g = grid_side(nmol);
  model = ModelTables{};
  model.NATOM = kAtoms;
  model.NSTRU = 1;
  model.structure[1] = {1, kAtoms, 1, 123};
  const double r[kAtoms] = {4.0, 5.1, 6.3, 5.6, 7.2};
  const double phi[kAtoms] = {0.0, 0.35, 0.1, -0.4, 0.5};
  const double z[kAtoms] = {1.2, 0.6, -0.1, -0.9, -1.5};
  for (int i = 1; i <= kAtoms; ++i) {
    model.atom[i].type = 1 + (i - 1) % 3;
    model.atom[i].occupancy = 1.0;
    AtomPosition& a = geom.pos[i];
    a.X = r[i - 1] * std::cos(phi[i - 1]);
    a.Y = r[i - 1] * std::sin(phi[i - 1]);
    a.Z = z[i - 1];
    a.R = r[i - 1];
    a.Phi = phi[i - 1];
  }
  model.helix.NHEL = 1;
  model.helix.JHAND = 1;
  model.helix.NRES = kRes;
  model.helix.NTURN = 5;
  model.helix.twist = 2 * PI * 5 / kRes;
  model.helix.rise = 3.4;
  const double a = 50.0 * g / 9.0;
  derive_unit_cell(a, a, kRes * 3.4, 90 * DTOR, 90 * DTOR, 120 * DTOR, model.cell);
  model.NPOSN = nmol;
  model.NEQIV = 1;
  model.NMOL = nmol;
  params = ParameterTables{};
  params.NOTHER = 8 + 4 * nmol;
  params.other[1].value = 1.0;
  for (int m = 1; m <= nmol; ++m) {
    model.position[m] = {m % 2 ? 1 : -1, 1.0};
    model.molecule[m] = {m, 1, 1, 0};
    const int b = 8 + 4 * (m - 1);
    params.other[b + 1].value = 0.3 * m;
    params.other[b + 2].value = ((m - 1) % g) / static_cast<double>(g);
    params.other[b + 3].value = ((m - 1) / g) / static_cast<double>(g);
    params.other[b + 4].value = 0.013 * m;
    const EquivalenceRow& e = model.equivalence[1];
    moleculeTransform(params.other[b + 1].value, params.other[b + 2].value,
                      params.other[b + 3].value, params.other[b + 4].value,
                      model.position[m].sense, e.m.data(), e.t.data(), model.cell.O.data(),
                      model.cell.F.data(), geom.transform[m].data());
  }
  params.NVPAR = 0;
  reset_xray_tables();
  xray.NTYPE = 3;
  for (int t = 1; t <= 3; ++t) {
    xtables.type_code[t] = t + 1;
    const auto& coef = gemmi::IT92<double>::get(kElement[t]);
    SpeciesRow& row = xtables.species[t + 1];
    for (int i = 0; i < 4; ++i) {
      row.v[2 * i + 1] = coef.a(i);
      row.v[2 * i + 2] = coef.b(i);
    }
    row.v[9] = coef.c();
  }
  const int n = static_cast<int>(c.h.size());
  for (int i = 1; i <= n; ++i) {
    xtables.refl[i] = {c.h[i - 1], c.k[i - 1], c.l[i - 1], 1};
    xtables.spot[i] = {100.0, 1.0, 1};
  }
  xray.NREFL = n;
  xray.NSPOTS = n;
  run.RunMode = 2;
  ctl = ControlLines{};
  model.sf_method = 1;
}

// The lowest-angle reflections of a half sphere (no Friedel mates, no
// 0 0 0), in index order.
void choose_reflections(Case& c, int count) {
  const UnitCell& cell = model.cell;
  struct R {
    int h, k, l;
    double s2;
  };
  std::vector<R> all;
  const int m = 40;
  for (int L = 0; L <= m; ++L)
    for (int K = -m; K <= m; ++K)
      for (int H = -m; H <= m; ++H) {
        if (L == 0 && (K < 0 || (K == 0 && H <= 0))) continue;
        const double s2 = H * H * cell.a_star * cell.a_star + K * K * cell.b_star * cell.b_star +
                          L * L * cell.c_star * cell.c_star +
                          2.0 * (K * L * cell.b_star * cell.c_star * cell.cos_alpha_star +
                                 L * H * cell.c_star * cell.a_star * cell.cos_beta_star +
                                 H * K * cell.a_star * cell.b_star * cell.cos_gamma_star);
        all.push_back({H, K, L, s2});
      }
  std::stable_sort(all.begin(), all.end(), [](const R& x, const R& y) { return x.s2 < y.s2; });
  all.resize(count);
  std::sort(all.begin(), all.end(), [](const R& x, const R& y) {
    return x.l != y.l ? x.l < y.l : x.k != y.k ? x.k < y.k : x.h < y.h;
  });
  for (const R& r : all) {
    c.h.push_back(r.h);
    c.k.push_back(r.k);
    c.l.push_back(r.l);
    c.s2.push_back(r.s2);
  }
}

// The same expanded atoms as a gemmi structure in P 1.
void build_gemmi(Case& c) {
  TrigExpansion x;
  trigExpand(trig_model_view(), x);
  const UnitCell& u = model.cell;
  c.st = gemmi::Structure{};
  c.st.cell.set(u.a, u.b, u.c, u.alpha / DTOR, u.beta / DTOR, u.gamma / DTOR);
  c.st.spacegroup_hm = "P 1";
  c.st.setup_cell_images();
  gemmi::Model gm("1");
  gemmi::Chain ch("A");
  for (int j = 0; j < x.ncopy; ++j) {
    const TrigCopy& cp = x.copy[j];
    gemmi::Residue res;
    res.name = "RES";
    res.seqid = gemmi::SeqId(j + 1, ' ');
    for (int e = cp.e0; e < cp.e0 + cp.nb; ++e) {
      const int b = x.base[e];
      gemmi::Atom at;
      at.name = "A" + std::to_string(x.atom[b]);
      at.element = gemmi::Element(kElement[x.type[b]]);
      at.occ = static_cast<float>(cp.occ * x.occ[b]);
      at.b_iso = 0.0f;
      at.pos = c.st.cell.orthogonalize(gemmi::Fractional(x.fx[e], x.fy[e], x.fz[e]));
      res.atoms.push_back(at);
    }
    ch.residues.push_back(std::move(res));
  }
  gm.chains.push_back(std::move(ch));
  c.st.models.push_back(std::move(gm));
}

std::vector<double> gemmi_direct(Case& c) {
  gemmi::StructureFactorCalculator<gemmi::IT92<double>> calc(c.st.cell);
  std::vector<double> F(c.h.size());
  for (size_t i = 0; i < F.size(); ++i)
    F[i] = std::abs(calc.calculate_sf_from_model(c.st.models[0], {{c.h[i], c.k[i], c.l[i]}}));
  return F;
}

std::vector<double> gemmi_fft(Case& c) {
  gemmi::DensityCalculator<gemmi::IT92<double>, float> dc;
  dc.d_min = 1.0 / std::sqrt(*std::max_element(c.s2.begin(), c.s2.end()));
  dc.set_grid_cell_and_spacegroup(c.st);
  dc.set_refmac_compatible_blur(c.st.models[0]);
  dc.put_model_density_on_grid(c.st.models[0]);
  const gemmi::FPhiGrid<float> sf = gemmi::transform_map_to_f_phi(dc.grid, true);
  std::vector<double> F(c.h.size());
  for (size_t i = 0; i < F.size(); ++i) {
    const gemmi::Miller hkl{{c.h[i], c.k[i], c.l[i]}};
    F[i] = std::abs(sf.get_value_by_hkl(hkl)) * dc.reciprocal_space_multiplier(c.s2[i]);
  }
  return F;
}

double r_factor(const std::vector<double>& F, const std::vector<double>& ref) {
  double num = 0.0, den = 0.0;
  for (size_t i = 0; i < F.size(); ++i) {
    num += std::fabs(F[i] - ref[i]);
    den += ref[i];
  }
  return num / den;
}

Case& the_case(int nmol) {
  static Case small, large;
  Case& c = nmol <= 8 ? small : large;
  if (c.nmol == 0) {
    c.nmol = nmol;
    build_model(c);
    choose_reflections(c, nmol <= 8 ? 1560 : 8810);
    build_model(c);
    build_gemmi(c);
    c.direct = gemmi_direct(c);
  }
  build_model(c);  // the globals belong to the case being timed
  return c;
}

void report(benchmark::State& state, const Case& c, const std::vector<double>& F, double tol) {
  const double r = r_factor(F, c.direct);
  state.counters["atoms"] = static_cast<double>(kAtoms * kRes * c.nmol);
  state.counters["reflections"] = static_cast<double>(c.h.size());
  state.counters["r_vs_direct"] = r;
  if (!(r <= tol)) state.SkipWithError("amplitudes differ from gemmi's direct sum");
}

void BM_PhaseStructureFactors(benchmark::State& state) {
  Case& c = the_case(static_cast<int>(state.range(0)));
  sftrig();  // work areas sized
  for (auto _ : state) sftrig();
  std::vector<double> F(c.h.size());
  for (size_t i = 0; i < F.size(); ++i) F[i] = Reflections.Mod[i + 1];
  report(state, c, F, 1e-9);
}
BENCHMARK(BM_PhaseStructureFactors)->Arg(8)->Arg(72)->Unit(benchmark::kMillisecond);

void BM_KernelSums(benchmark::State& state) {
  Case& c = the_case(static_cast<int>(state.range(0)));
  TrigExpansion x;
  TrigWork w;
  TrigSums s;
  std::vector<double> F(c.h.size());
  double f[4] = {0, 0, 0, 0};
  for (auto _ : state) {
    trigExpand(trig_model_view(), x);
    for (size_t i = 0; i < F.size(); ++i) {
      const double q = 0.25 * c.s2[i];
      for (int t = 1; t <= 3; ++t) f[t] = gemmi::IT92<double>::get(kElement[t]).calculate_sf(q);
      trigReflection(x, c.h[i], c.k[i], c.l[i], f, false, false, w, s);
      F[i] = std::sqrt(s.A * s.A + s.B * s.B);
    }
    benchmark::DoNotOptimize(F.data());
  }
  report(state, c, F, 1e-9);
}
BENCHMARK(BM_KernelSums)->Arg(8)->Arg(72)->Unit(benchmark::kMillisecond);

void BM_GemmiDirect(benchmark::State& state) {
  Case& c = the_case(static_cast<int>(state.range(0)));
  std::vector<double> F;
  for (auto _ : state) {
    F = gemmi_direct(c);
    benchmark::DoNotOptimize(F.data());
  }
  report(state, c, F, 1e-12);
}
BENCHMARK(BM_GemmiDirect)->Arg(8)->Arg(72)->Unit(benchmark::kMillisecond);

void BM_GemmiDensityFft(benchmark::State& state) {
  Case& c = the_case(static_cast<int>(state.range(0)));
  std::vector<double> F;
  for (auto _ : state) {
    F = gemmi_fft(c);
    benchmark::DoNotOptimize(F.data());
  }
  report(state, c, F, 1e-2);
}
BENCHMARK(BM_GemmiDensityFft)->Arg(8)->Arg(72)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  openblas_set_num_threads(1);
  set_sf_threads(1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
