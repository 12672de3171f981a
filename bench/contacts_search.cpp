// The contact search and application on an assembly at capacity scale: one
// structure of 300 contact atoms, a source unit of 5 residues of the central
// helix, and as targets the central helix itself (residues -2..6) and its 6
// neighbours, each in 3 cell translations along c (residues -2..6), against
// a brute-force count of all atom pairs within their limits in the same run,
// and against gemmi's NeighborSearch finding the same pairs.
#include <benchmark/benchmark.h>

#include <cblas.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>

#include <gemmi/model.hpp>
#include <gemmi/neighbor.hpp>

#include "common/constants.h"
#include "common/contacts.h"
#include "common/control.h"
#include "common/model.h"
#include "common/params.h"
#include "contacts/contacts.h"
#include "contacts/phase.h"
#include "contacts/tables.h"
#include "geometry/coords.h"
#include "io/runfiles.h"
#include "lsq/normal.h"

namespace {

using namespace sarvoke;

constexpr int kAtoms = 300, kTypes = 3, kVaried = 20;
constexpr double kLimit = 2.2;

// Atoms on a helical ribbon of radius 3..12 A in a residue of rise 7.5 A,
// placed at least 1.5 A apart; a chain of precursors; three contact types.
void buildModel() {
  static bool built = false;
  if (built) return;
  built = true;
  std::mt19937 gen(11);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  model.NATOM = kAtoms;
  model.NSTRU = 1;
  model.structure[1] = {1, kAtoms, 1, 123};
  model.helix.NRES = 4;
  model.helix.twist = 2 * PI / 4;
  model.helix.rise = 7.5;
  for (int i = 1; i <= kAtoms; ++i) {
    AtomRow& a = model.atom[i];
    a.name = "C   ";
    a.type = 1 + i % kTypes;
    a.occupancy = 1.0;
    a.precursor = i - 1;
    AtomPosition& p = geom.pos[i];
    for (;;) {
      const double r = 3.0 + 9.0 * u(gen), phi = 2 * PI * u(gen), z = 7.5 * (u(gen) - 0.5);
      p.X = r * std::cos(phi);
      p.Y = r * std::sin(phi);
      p.Z = z;
      bool clear = true;
      for (int j = 1; j < i && clear; ++j) {
        const AtomPosition& q = geom.pos[j];
        clear = (p.X - q.X) * (p.X - q.X) + (p.Y - q.Y) * (p.Y - q.Y) + (p.Z - q.Z) * (p.Z - q.Z) >
                2.25;
      }
      if (clear) break;
    }
    p.R = std::hypot(p.X, p.Y);
  }
  // Seven helices 25.5 A apart in a cell of a = b = 76.5, c = 30.
  const double a = 76.5, c = 30.0, h = std::sqrt(0.75);
  model.cell.O = {a * h, 0, 0, -a * 0.5, a, 0, 0, 0, c};
  model.NMOL = 7;
  const double centres[7][2] = {{0, 0},     {25.5, 0},          {-25.5, 0},     {12.75, 25.5 * h},
                                {-12.75, 25.5 * h}, {12.75, -25.5 * h}, {-12.75, -25.5 * h}};
  for (int m = 1; m <= 7; ++m) {
    model.molecule[m] = {1, 1, 1, 0};
    auto& T = geom.transform[m];
    T.fill(0.0);
    T[MT_R] = T[MT_R + 4] = T[MT_R + 8] = 1.0;
    T[MT_T] = centres[m - 1][0];
    T[MT_T + 1] = centres[m - 1][1];
  }
  // Derivatives of 20 varied thetas, random but fixed.
  params.NTHREF = params.NVPAR = kVaried;
  for (int k = 1; k <= kVaried; ++k) params.refined[k] = {3 + k, 0};
  clearDerivStore(kVaried, kAtoms);
  const DerivView d = derivStore();
  for (int q = 1; q <= kVaried; ++q)
    for (int i = 1; i <= kAtoms; ++i)
      for (int x = 0; x < 3; ++x) d.at(q, i)[x] = u(gen) - 0.5;

  ContactInputTables& in = contact_input;
  in.list_length = cap::CLIS;
  in.NSOU = 1;
  in.source[1] = {1, 1, 0, 4, 1};
  in.NTAR = 0;
  in.target[++in.NTAR] = {1, 1, -2, 6, 0, 0, 0, 1, 0};
  in.target[++in.NTAR] = {2, 7, -2, 6, 0, 0, -1, 1, 0};
  in.target[++in.NTAR] = {0, 0, 0, 0, 0, 0, 1, 1, 0};
  in.NCTYPE = kTypes;
  for (int p = 1; p <= kTypes * (kTypes + 1) / 2; ++p) {
    in.limit[p] = kLimit - 0.1 * (p % 3);
    in.weight[p] = 1.0;
  }
  in.overall_weight = 1.0;
  std::istringstream none;
  set_console(&none, nullptr);
  run.cycle = 1;
  contact_setup();
}

// Every source atom against every target atom of every image and residue;
// a residue against itself counts each unordered pair once.
long long bruteForcePairs() {
  const ContactSearchTables& S = contact_search;
  const ContactInputTables& in = contact_input;
  long long n = 0;
  static double tx[kAtoms + 1], ty[kAtoms + 1], tz[kAtoms + 1], sx[kAtoms + 1], sy[kAtoms + 1],
      sz[kAtoms + 1];
  for (int t = 1; t <= S.NTIMG; ++t) {
    const ContactImage& ti = S.target(t);
    const TargetUnitRow& card = in.target[ti[5]];
    for (int rt = card.first_res; rt <= card.last_res; ++rt) {
      for (int i = 1; i <= kAtoms; ++i) {
        double P[3];
        targetPoint(t, i, rt, P);
        tx[i] = P[0];
        ty[i] = P[1];
        tz[i] = P[2];
      }
      for (int rs = 0; rs <= 4; ++rs) {
        for (int i = 1; i <= kAtoms; ++i) {
          double P[3];
          sourcePoint(1, i, rs, P);
          sx[i] = P[0];
          sy[i] = P[1];
          sz[i] = P[2];
        }
        const bool same = ti[4] == 1 && ti[3] == 0 && rs == rt;
        for (int i = 1; i <= kAtoms; ++i)
          for (int j = same ? i : 1; j <= kAtoms; ++j) {
            const double d2 = (sx[i] - tx[j]) * (sx[i] - tx[j]) +
                              (sy[i] - ty[j]) * (sy[i] - ty[j]) + (sz[i] - tz[j]) * (sz[i] - tz[j]);
            const int a = model.atom[i].type, b = model.atom[j].type;
            const double lim = in.limit[a >= b ? pair_index(a, b) : pair_index(b, a)];
            if (d2 <= lim * lim) ++n;
          }
      }
    }
  }
  return n;
}

void BM_ContactCreation(benchmark::State& state) {
  openblas_set_num_threads(1);
  buildModel();
  for (auto _ : state) {
    contact_create();
    benchmark::DoNotOptimize(contact_search.n);
  }
  const ContactSearchTables& S = contact_search;
  const ContactStatistics& st = S.stats;
  const long long found = S.n + st.bonds + st.common + st.coincidences;
  if (found != bruteForcePairs()) state.SkipWithError("the search and the brute force differ");
  state.counters["contacts"] = S.n;
  state.counters["pairs_in_reach"] = static_cast<double>(found);
  state.counters["atom_pairs_total"] = static_cast<double>(st.atom_total);
  state.counters["atom_pairs_searched"] = static_cast<double>(st.atom_searched);
  state.counters["distance_tests"] = static_cast<double>(st.distance_tests);
}
BENCHMARK(BM_ContactCreation)->Unit(benchmark::kMillisecond);

void BM_BruteForcePairs(benchmark::State& state) {
  openblas_set_num_threads(1);
  buildModel();
  long long n = 0;
  for (auto _ : state) {
    n = bruteForcePairs();
    benchmark::DoNotOptimize(n);
  }
  state.counters["pairs_in_reach"] = static_cast<double>(n);
}
BENCHMARK(BM_BruteForcePairs)->Unit(benchmark::kMillisecond);

// The target points of every image and residue as a gemmi model (chain t,
// residue rt - first, atom i - 1), without a cell.
gemmi::Model& gemmiTargets() {
  static gemmi::Model m("1");
  if (!m.chains.empty()) return m;
  const ContactSearchTables& S = contact_search;
  const ContactInputTables& in = contact_input;
  for (int t = 1; t <= S.NTIMG; ++t) {
    const TargetUnitRow& card = in.target[S.target(t)[5]];
    gemmi::Chain ch(std::to_string(t));
    for (int rt = card.first_res; rt <= card.last_res; ++rt) {
      gemmi::Residue res;
      res.name = "RES";
      res.seqid = gemmi::SeqId(rt, ' ');
      for (int i = 1; i <= kAtoms; ++i) {
        double P[3];
        targetPoint(t, i, rt, P);
        gemmi::Atom a;
        a.name = "C" + std::to_string(i);
        a.element = gemmi::Element(gemmi::El::C);
        a.pos = gemmi::Position(P[0], P[1], P[2]);
        res.atoms.push_back(a);
      }
      ch.residues.push_back(std::move(res));
    }
    m.chains.push_back(std::move(ch));
  }
  return m;
}

// gemmi's cell grid over all target points (radius L), one query per source
// point; the pairs in reach are those of the brute force (squared distances
// of the double positions against the squared limit of the type pair, a
// residue against itself once per unordered pair).
void BM_GemmiNeighborSearch(benchmark::State& state) {
  openblas_set_num_threads(1);
  buildModel();
  gemmi::Model& gm = gemmiTargets();
  const ContactSearchTables& S = contact_search;
  const ContactInputTables& in = contact_input;
  static double sx[5][kAtoms + 1], sy[5][kAtoms + 1], sz[5][kAtoms + 1];
  for (int rs = 0; rs <= 4; ++rs)
    for (int i = 1; i <= kAtoms; ++i) {
      double P[3];
      sourcePoint(1, i, rs, P);
      sx[rs][i] = P[0];
      sy[rs][i] = P[1];
      sz[rs][i] = P[2];
    }
  long long n = 0;
  for (auto _ : state) {
    gemmi::NeighborSearch ns(gm, gemmi::UnitCell(), kLimit);
    ns.populate();
    n = 0;
    for (int rs = 0; rs <= 4; ++rs)
      for (int i = 1; i <= kAtoms; ++i) {
        const int a = model.atom[i].type;
        const gemmi::Position p(sx[rs][i], sy[rs][i], sz[rs][i]);
        ns.for_each(p, '\0', static_cast<float>(kLimit + 0.01),
                    [&](gemmi::NeighborSearch::Mark& mk, float) {
                      const int t = mk.chain_idx + 1, j = mk.atom_idx + 1;
                      const ContactImage& ti = S.target(t);
                      const int rt = in.target[ti[5]].first_res + mk.residue_idx;
                      if (ti[4] == 1 && ti[3] == 0 && rs == rt && j < i) return;
                      const gemmi::Position& q =
                          gm.chains[mk.chain_idx].residues[mk.residue_idx].atoms[mk.atom_idx].pos;
                      const double d2 = (p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y) +
                                        (p.z - q.z) * (p.z - q.z);
                      const int b = model.atom[j].type;
                      const double lim = in.limit[a >= b ? pair_index(a, b) : pair_index(b, a)];
                      if (d2 <= lim * lim) ++n;
                    });
      }
    benchmark::DoNotOptimize(n);
  }
  if (n != bruteForcePairs()) state.SkipWithError("gemmi and the brute force differ");
  state.counters["pairs_in_reach"] = static_cast<double>(n);
}
BENCHMARK(BM_GemmiNeighborSearch)->Unit(benchmark::kMillisecond);

void BM_ContactApplication(benchmark::State& state) {
  openblas_set_num_threads(1);
  buildModel();
  contact_create();
  set_normal_size(kVaried, 0);
  for (auto _ : state) {
    clear_normal(kVaried);
    run.RunMode = 0;
    contact_apply();
    flush_normal();
  }
  state.counters["contacts"] = contact_search.n;
  state.counters["applied"] = CycleResults.integer[3];
}
BENCHMARK(BM_ContactApplication)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
