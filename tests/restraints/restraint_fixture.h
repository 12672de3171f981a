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
#include "io/runfiles.h"
#include "geometry/coords.h"
#include "geometry/geom_test_util.h"
#include "lsq/normal.h"
#include "lsq/weights.h"
#include "restraints/restraints.h"
#include "support/clear_tables.h"
#include "support/four_structure_model.h"
#include "support/listing_capture.h"

namespace sarvoke::resttest {

using testgeom::kDeg;

using testgeom::cellMatrices;

// Clears every table the restraint phase reads.
inline void resetAll() {
  testing::clear_model_and_cycle_tables();
  reset_conditions();
  reset_restraints();
  AppliedConditions = AppliedConditionsTable{};
  xray.elastic_weight = 1.0;
  set_row_observer({});
}

// The four-structure model of the geometry tests, with the others named.
inline void loadModel() { testing::load_four_structure_model(); }

inline void setRefined(const std::vector<int>& thetas, const std::vector<int>& taus,
                       const std::vector<int>& others) {
  testing::set_refined(thetas, taus, others);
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
