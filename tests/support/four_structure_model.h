// Test support: a model that exercises the geometry in most of its forms.
#pragma once

#include <string>
#include <vector>

#include "common/constants.h"
#include "common/model.h"
#include "common/params.h"
#include "geometry/geom_test_util.h"

namespace sarvoke::testing {

// Four structures: a branched 10-atom one rooted in the middle of its tree,
// a 5-atom chain rooted at its end, one atom, two atoms; position 1 up,
// position 2 down; a hexagonal cell with a threefold equivalence; four
// molecules.  Fills the tables without clearing them first.
inline void load_four_structure_model() {
  using testgeom::kDeg;
  const int p[] = {0, 0, 1, 2, 3, 4, 5, 4, 7, 6, 3, 0, 11, 12, 13, 14, 0, 0, 17};
  const double b[] = {0, 0, 1.53, 1.47, 1.33, 1.52, 1.41, 1.24, 1.50, 1.09, 1.45,
                      0, 1.39, 1.40, 1.38, 1.51, 0, 0, 1.23};
  const double t[] = {0, 0, 0, 111, 117, 109.5, 121, 123, 105, 98, 112, 0, 0, 119, 122, 116, 0, 0, 0};
  const double h[] = {0, 0, 0, 0, -62, 178, 55, 118, -35, 73, -140, 0, 0, 0, 12, -95, 0, 0, 0};
  model.NATOM = 18;
  for (int i = 1; i <= 18; ++i) {
    AtomRow& a = model.atom[i];
    a.name = (i < 10 ? "C" + std::to_string(i) + "  " : "N" + std::to_string(i) + " ");
    a.precursor = p[i];
    a.type = 1 + i % 3;
    a.occupancy = 1.0;
    a.bond = b[i];
    a.tau = t[i] * kDeg;
    a.theta = h[i] * kDeg;
  }
  model.NSTRU = 4;
  model.structure[1] = {1, 10, 5, 231};
  model.structure[2] = {11, 15, 15, 312};
  model.structure[3] = {16, 16, 16, 0};
  model.structure[4] = {17, 18, 18, 123};
  params.NOTHER = 4 + 4 * 4 + 4 * 2;
  const double others[] = {0,   1.0,  0.0, 1.0, 0.0,
                           10 * kDeg, -25 * kDeg, 40 * kDeg, 4.5,
                           5 * kDeg,  15 * kDeg,  -20 * kDeg, 2.0,
                           0,         0,          0,          7.0,
                           0,         30 * kDeg,  20 * kDeg, 1.5,
                           20 * kDeg, 0.1,        0.2,        0.05,
                           -35 * kDeg, 0.5,       0.25,       0.0};
  const char* names[] = {"Ep-X", "Ep-Y", "Ep-Z", "S   "};
  const char* pnames[] = {"Mu  ", "U   ", "V   ", "W   "};
  for (int k = 1; k <= params.NOTHER; ++k) {
    OtherRow& o = params.other[k];
    o.value = others[k];
    if (k > 4 && k <= 20) {
      o.name = names[(k - 5) % 4];
      o.owner = (k - 5) / 4 + 1;
      o.factor = (k - 5) % 4 == 3 ? 1.0 : RTOD;
    } else if (k > 20) {
      o.name = pnames[(k - 21) % 4];
      o.owner = (k - 21) / 4 + 1;
      o.factor = (k - 21) % 4 == 0 ? RTOD : 1.0;
    }
  }
  model.NPOSN = 2;
  model.position[1] = {1, 1.0};
  model.position[2] = {-1, 1.0};
  model.NEQIV = 2;
  model.equivalence[2].m = {0, -1, 0, 1, -1, 0, 0, 0, 1};
  model.equivalence[2].t = {1.0 / 3.0, 2.0 / 3.0, 0.0};
  testgeom::cellMatrices(15, 15, 30, 90 * kDeg, 90 * kDeg, 120 * kDeg, model.cell.O.data(),
                         model.cell.F.data());
  model.helix.NRES = 10;
  model.helix.NTURN = 3;
  model.helix.twist = 2 * PI * 3 / 10;
  model.helix.rise = 3.0;
  model.NMOL = 4;
  model.molecule[1] = {1, 1, 1, 0};
  model.molecule[2] = {2, 2, 2, 0};
  model.molecule[3] = {1, 2, 4, 1};
  model.molecule[4] = {2, 1, 3, 0};
}

// Fills the refined list with the given thetas, taus and others (no elastic rows).
inline void set_refined(const std::vector<int>& thetas, const std::vector<int>& taus,
                        const std::vector<int>& others) {
  int k = 0;
  for (int n : thetas) params.refined[++k] = {n, 0};
  for (int n : taus) params.refined[++k] = {n, 0};
  for (int n : others) params.refined[++k] = {n, 0};
  params.NTHREF = static_cast<int>(thetas.size());
  params.NTAREF = static_cast<int>(taus.size());
  params.NOTREF = static_cast<int>(others.size());
  params.NVPAR = k;
}

}  // namespace sarvoke::testing
