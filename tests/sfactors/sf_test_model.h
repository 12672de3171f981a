// Test support of the structure-factor tests: the four-structure model with
// its molecules helical, three atom types (one with hydrogens), the X-ray
// scales and attenuations, and a few Bragg spots (one of two reflections)
// and continuous points.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "common/model.h"
#include "common/params.h"
#include "common/xray.h"
#include "geometry/geom_test_util.h"
#include "input/contact_input.h"
#include "lsq/normal.h"
#include "sfactors/sfactors.h"
#include "support/clear_tables.h"
#include "support/four_structure_model.h"

namespace sarvoke::testing {

// Loads the model with nmol molecules; the spots numbered in `drop` (1-based)
// are left out of the data, the others keep their observed values.
inline void load_helical_xray_model(const std::string& title, int nmol = 4,
                                    const std::vector<int>& drop = {}) {
  clear_model_and_cycle_tables();
  reset_xray_tables();
  reset_sfactors();
  load_four_structure_model();
  model.molecule[3].helix_flag = 0;
  model.NMOL = nmol;
  model.sf_method = 2;
  const double deg = testgeom::kDeg;
  derive_unit_cell(15, 15, 30, 90 * deg, 90 * deg, 120 * deg, model.cell);
  model.title = title;
  params.other[1].value = 1.3;   // Bragg scale
  params.other[2].value = 2.0;   // Bragg attenuation
  params.other[3].value = 0.7;   // continuous scale
  params.other[4].value = -1.0;  // continuous attenuation
  xray.NTYPE = 3;
  xtables.type_code[1] = 2;
  xtables.type_code[2] = 3;
  xtables.type_code[3] = 104;
  struct Refl {
    int H, K, L, M;
  };
  const std::vector<std::vector<Refl>> spots = {
      {{1, 0, 0, 1}},  {{0, 1, 1, 2}},  {{1, 1, 2, 1}, {2, -1, 2, 1}}, {{2, -1, 3, 1}},
      {{1, 2, -4, 6}}, {{3, 0, 5, 1}}, {{2000, 120, 2, 1}},           {{2000, 260, 1, 1}},
      {{2000, 90, 0, 1}}};
  int i = 0, j = 0, n = 0;
  for (const auto& s : spots) {
    ++n;
    if (std::find(drop.begin(), drop.end(), n) != drop.end()) continue;
    for (const Refl& r : s) xtables.refl[++i] = {r.H, r.K, r.L, r.M};
    xtables.spot[++j] = {10.0 + n, 1.0 / (1.0 + n), static_cast<int>(s.size())};
  }
  xray.NREFL = i;
  xray.NSPOTS = j;
}

// Appends the upper triangle of the normal matrix (column by column) and the
// right-hand sides of the refined parameters.
inline void copy_normal_equations(std::vector<double>& a, std::vector<double>& rhs) {
  for (int j = 1; j <= params.NVPAR; ++j) {
    rhs.push_back(normal_system.rhs[j - 1]);
    for (int i = 1; i <= j; ++i) a.push_back(normal_system.at(i, j));
  }
}

}  // namespace sarvoke::testing
