// Shared set-up of the restraint tests: a realistic model in the global
// tables (four structures, a down-sense position, a hexagonal cell with a
// threefold equivalence), a builder of condition records, and a collector
// of the rows that the evaluation hands out.
#pragma once

#include <cmath>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/conditions.h"
#include "common/constants.h"
#include "common/control.h"
#include "common/cycle.h"
#include "common/model.h"
#include "common/params.h"
#include "common/xray.h"
#include "cycle/stepping.h"
#include "driver/runfiles.h"
#include "geometry/coords.h"
#include "geometry/geom_test_util.h"
#include "lsq/normal.h"
#include "lsq/weights.h"
#include "restraints/restraints.h"
#include "support/listing_capture.h"

namespace sarvoke::resttest {

using testgeom::kDeg;

using testgeom::cellMatrices;

// Clears every table the restraint phase reads.
inline void resetAll() {
  static const ModelTables blankModel{};
  static const ParameterTables blankParams{};
  model = blankModel;
  params = blankParams;
  reset_geometry();
  reset_conditions();
  reset_restraints();
  run = RunState{};
  ctl = ControlLines{};
  CycleResults.clear();
  AppliedConditions = AppliedConditionsTable{};
  CycleState = CycleStateTable{};
  Stepping = SteppingState{};
  WeightAnalysis.clear();
  xray.elastic_weight = 1.0;
  set_row_observer({});
}

// Four structures: a branched 10-atom one rooted in the middle, a 5-atom
// chain rooted at its end, one atom, two atoms; position 1 up, position 2
// down; a hexagonal cell with a threefold equivalence; four molecules.
inline void loadModel() {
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
    a.type = 1;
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
  cellMatrices(15, 15, 30, 90 * kDeg, 90 * kDeg, 120 * kDeg, model.cell.O.data(),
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

inline void setRefined(const std::vector<int>& thetas, const std::vector<int>& taus,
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

inline double& paramValue(int k) {
  const int n = params.refined[k].number;
  if (k <= params.NTHREF) return model.atom[n].theta;
  if (k <= params.NTHREF + params.NTAREF) return model.atom[n].tau;
  return params.other[n].value;
}

// Sizes and clears the normal equations for the refined list and the
// applied constraints.
inline void startEquations() {
  set_normal_size(params.NVPAR, run.n_applied_constraints);
  clear_normal(params.NVPAR + run.n_applied_constraints);
}

// Appends condition records to the condition cell list, numbering rows and
// classing them by the card weight as the card input does.
struct Conditions {
  static void i(int v) { conditions.CONP[++conditions.n_conp].i = v; }
  static void r(double v) { conditions.CONP[++conditions.n_conp].r = v; }
  static void rows(int n, double w) {
    for (int k = 0; k < n; ++k) conditions.row_class[++conditions.n_cond] = row_class_of_weight(w);
    run.n_cond = conditions.n_cond;
  }
  static int ref(int atom, int tfm, int mol) { return pack_atom_ref(atom, tfm, mol); }
  static void tra(double a, double b, double h) {
    i(pack_header(K_TRA, 0));
    r(a);
    r(b);
    r(h);
    conditions.n_conp += 9;
  }
  static void equ(const double* M, const double* t) {
    i(pack_header(K_EQU, 0));
    for (int k = 0; k < 9; ++k) r(M[k]);
    for (int k = 0; k < 3; ++k) r(t[k]);
  }
  static void coi(double w, int r1, int r2) {
    rows(3, w);
    i(pack_header(K_COI, 2));
    r(w);
    i(r1);
    i(r2);
  }
  static void atoms(int kind, double w, double want, const std::vector<int>& refs) {
    rows(1, w);
    i(pack_header(kind, static_cast<int>(refs.size())));
    r(w);
    r(want);
    for (int x : refs) i(x);
  }
  static void dis(double w, double want, int r1, int r2) { atoms(K_DIS, w, want, {r1, r2}); }
  static void ang(double w, double want, int r1, int r2, int r3) {
    atoms(K_ANG, w, want, {r1, r2, r3});
  }
  static void dih(double w, double want, int r1, int r2, int r3, int r4) {
    atoms(K_DIH, w, want, {r1, r2, r3, r4});
  }
  // COO terms: (component, atom reference, coefficient).
  struct Term {
    int comp, ref;
    double coef;
  };
  static void coo(double w, double want, const std::vector<Term>& terms) {
    rows(1, w);
    i(pack_header(K_COO, static_cast<int>(terms.size())));
    r(w);
    r(want);
    for (const Term& t : terms) i(pack_coord_ref(t.comp, t.ref));
    for (const Term& t : terms) r(t.coef);
  }
  static void col(double w, int r1, int r2, int r3) {
    rows(2, w);
    i(pack_header(K_COL, 3));
    r(w);
    i(r1);
    i(r2);
    i(r3);
  }
  // PAR terms: (kind, number, coefficient).
  struct ParTerm {
    int kind, number;
    double coef;
  };
  static void par(double w, double want, const std::vector<ParTerm>& terms) {
    rows(1, w);
    i(pack_header(K_PAR, static_cast<int>(terms.size())));
    r(w);
    r(want);
    for (const ParTerm& t : terms) {
      i(pack_param_ref(t.kind, t.number));
      r(t.coef);
    }
  }
  static void gam(double w, double want, int a, int b, int c) {
    rows(1, w);
    i(pack_header(K_GAM, 0));
    r(w);
    r(want);
    i(pack_base_atoms(a, b, c));
  }
  // Applied rows, sorted; counted by class.
  static void apply(const std::vector<int>& rowsApplied) {
    AppliedConditions.n = 0;
    run.n_applied_constraints = run.n_applied_restraints = 0;
    for (int x : rowsApplied) {
      AppliedConditions.row[++AppliedConditions.n] = x;
      if (conditions.row_class[x] == ROW_CONSTRAINT)
        ++run.n_applied_constraints;
      else
        ++run.n_applied_restraints;
    }
  }
};

// Rows seen in one evaluation.
struct RowLog {
  struct Row {
    int row, kind;
    double value, delta, weight;
    bool constraint, applied;
    std::vector<double> D;
  };
  std::vector<Row> rows;
  void install() {
    set_row_observer([this](const ConditionRowReport& r) {
      rows.push_back({r.row, r.kind, r.value, r.delta, r.weight, r.constraint, r.applied,
                      std::vector<double>(r.D, r.D + r.nvpar)});
    });
  }
};

inline bool contains(const std::vector<std::string>& lines, const std::string& s) {
  for (const std::string& l : lines)
    if (l.find(s) != std::string::npos) return true;
  return false;
}

}  // namespace sarvoke::resttest
