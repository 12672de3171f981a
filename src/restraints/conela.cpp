// The phase `conela`: every condition record of the deck evaluated as rows
// with their derivatives with respect to the refined parameters, routed to
// the normal equations as Lagrange constraints or weighted restraints; then
// the elastic parameters and the model fitting, and the weighted sums.
#include <algorithm>
#include <cmath>
#include <string>

#include "common/conditions.h"
#include "common/constants.h"
#include "common/control.h"
#include "common/cycle.h"
#include "common/format.h"
#include "common/model.h"
#include "common/params.h"
#include "common/xray.h"
#include "io/abort.h"
#include "io/runclock.h"
#include "io/listing.h"
#include "io/runfiles.h"
#include "geometry/coords.h"
#include "input/arrays.h"
#include "lsq/normal.h"
#include "lsq/weights.h"
#include "restraints/kernels.h"
#include "restraints/restraints.h"

namespace sarvoke {

// Built by define_transform and read by place_atom through the transform number of an atom
// reference.
ConditionTransforms condition_transforms;
// Sums of one evaluation: the constraint moduli (all, applied and largest) and the restraint and
// elastic w*D^2 sums, read by conela and listed.
RestraintSums restraint_sums;

namespace {

// Angular rows carry their differences in radians while their weights are given for degrees.
// Dividing the weight by DTOR squared keeps w*D^2 as it would be in degrees: weight 1 and a
// difference of 2 degrees give 4 either way.
constexpr double ANGULAR = DTOR * DTOR;  // weights of angular rows are divided by this

// Work arrays, sized once for the largest refined list.
struct Work {
  // A single static instance reused by every row. Sizes follow cap::VPAR, and every loop over
  // parameters is bounded by the varied-parameter count.
  double D[cap::VPAR];
  double P[4][3];
  // dP[a][3k + c] is the derivative of axis c of placed atom a with respect to varied parameter
  // k+1.
  double dP[4][3 * cap::VPAR];
  // Derivative block of one COO term's placed atom, reused term by term.
  double term[3 * cap::VPAR];
  int row = 0;       // row counter of the evaluation
  // place_atom rejects any atom reference that names a transform above this.
  int ndefined = 0;  // transforms an atom reference may name
} w;

// Optional; when set, it is told of every row, applied or not.
std::function<void(const ConditionRowReport&)> g_observer;

// Padded or cut to the 20 characters of an errint message.
std::string msg20(const char* text) {
  std::string s(text);
  s.resize(20, ' ');
  return s;
}

std::string name4(int atom) {
  // A number outside 1..cap::ATOM lists as four blanks.
  std::string n = atom >= 1 && atom <= cap::ATOM ? model.atom[atom].name : std::string();
  n.resize(4, ' ');
  return n;
}

bool listing() { return ctl[KW_CN] != 0; }

// Length of the derivative vectors a row carries: none at a grid point of a
// stepping, where nothing is solved.
int derivative_count() { return stepping_cycle() ? 0 : params.NVPAR; }

// A one-line warning, entered in the warning list.
void warning(const std::string& text) {
  // Mode 5 when the conditions listing is on, else 4.
  const int mode = listing() ? 5 : 4;
  warnpg(mode);  // the register first, then the page control, as for every warning
  pagctl(mode, "conela", 1);
  lst(text);
}

void print(const std::string& text) {
  pagctl(5, "conela", 1);
  lst(text);
}

bool all_zero(const double* d, int n) {
  for (int k = 0; k < n; ++k)
    if (std::fabs(d[k]) > 1e-10) return false;
  return true;
}

bool row_applied(int row) {
  const auto first = AppliedConditions.row.begin() + 1;
  const auto last = first + AppliedConditions.n;
  // A binary search over row[1..n], so the applied-row list must be ascending; slot 0 is not
  // searched.
  return std::binary_search(first, last, row);
}

// Place in the refined list of parameter (kind, number); 0 when not refined.
int refined_place(int kind, int number) {
  // Only the section of the refined list that holds the kind is searched: thetas 1..NTHREF, taus
  // next, others up to NVPAR. Any kind other than tau or other searches the thetas.
  int lo = 1, hi = params.NTHREF;
  if (kind == KIND_TAU) {
    lo = params.NTHREF + 1;
    hi = params.NTHREF + params.NTAREF;
  } else if (kind == KIND_OTHER) {
    lo = params.NTHREF + params.NTAREF + 1;
    hi = params.NVPAR;
  }
  for (int k = lo; k <= hi; ++k)
    if (params.refined[k].number == number) return k;
  return 0;
}

// The atom fields of a listing line: number, name, transform, molecule, X Y Z.
std::string atom_fields(int ref, const double* P) {
  const AtomRef r = unpack_atom_ref(ref);
  return fI(r.atom, 3) + "(" + name4(r.atom) + ")" + fI(r.transform, 4) + fI(r.molecule, 4) +
         fF(P[0], 9, 4) + fF(P[1], 9, 4) + fF(P[2], 9, 4);
}

struct RowOut {
  bool constraint = false;
  bool applied = false;
  double wdd = 0.0;
};

// Row output: numbers the row, routes it by its class and keeps the sums.
// D holds the row's derivative vector; weight is the weight after the
// angular conversion of the kind.
RowOut emit_row(int kind, double value, double delta, double weight) {
  RestraintSums& s = restraint_sums;
  // Every row is numbered here, applied or not, so the numbers match those of the applied list and
  // the listing.
  const int row = ++w.row;
  const int nv = params.NVPAR;
  const bool listed = row_applied(row);
  RowOut o;
  // Rows past the condition count are taken as restraints.
  o.constraint = row <= conditions.n_cond && conditions.row_class[row] == ROW_CONSTRAINT;
  if (o.constraint) {
    if (run.n_applied_constraints > 0 && listed) {
      o.applied = true;
      // The optimised-shift trials run without varied parameters and a
      // stepping without derivatives: neither reports a row without one.
      if (run.RunMode != -2 && !stepping_cycle() && all_zero(w.D, nv))
        warning(" +++  CONSTRAINT" + fI(row, 3) + " HAS NO NON-ZERO DERIVATIVE");
      const int mode = run.RunMode;
      // Only run modes 0 and 5 add the row, and only while conrow is below NEQS. The sums below
      // are kept in every mode, the trials included.
      if ((mode == 0 || mode == 5) && normal_system.conrow < normal_system.NEQS) addcon(delta, w.D);
      // con_applied becomes CycleResults.real[1], the constraint sum that the optimised-shift
      // trials fit and the divergence test reads.
      s.con_applied += std::fabs(delta);
      s.con_max = std::max(s.con_max, std::fabs(delta));
    }
    // Includes constraints not applied.
    s.con_all += std::fabs(delta);
  } else {
    // Restraint weights are scaled by the X-ray elastic weight. wdd is computed even for a row not
    // applied, so the listing can show it.
    const double wp = weight * xray.elastic_weight;
    o.wdd = wp * delta * delta;
    if (run.n_applied_restraints > 0 && nv > 0 && listed) {
      o.applied = true;
      // In a stepping the row counts in the sum but enters no equation.
      if (!stepping_cycle()) {
        if (all_zero(w.D, nv))
          warning(" +++  RESTRAINT" + fI(row, 3) + " HAS NO NON-ZERO DERIVATIVE");
        // Added with -delta as its observed difference.
        addobs(wp, -delta, w.D);
      }
      s.restraint += o.wdd;
    }
  }
  if (g_observer) {
    ConditionRowReport r;
    r.row = row;
    r.kind = kind;
    r.value = value;
    r.delta = delta;
    r.weight = weight;
    r.constraint = o.constraint;
    r.applied = o.applied;
    // Points at the work array, which the next row overwrites, so an observer must copy what it
    // keeps. nvpar is 0 in a stepping.
    r.D = w.D;
    r.nvpar = derivative_count();
    g_observer(r);
  }
  return o;
}

// Start of a row's listing line.
std::string row_start(int kind, const RowOut& o, double delta, double card_weight) {
  // Reads w.row, so it must follow emit_row.
  return " " + fI(w.row, 3) + "  " + condition_kinds[kind].code + (o.constraint ? "CON" : "RES") +
         "  " + (o.applied ? "YES" : "NO ") + fF(delta, 9, 4) + fF(card_weight, 9, 3) +
         fES(o.wdd, 10, 2);
}

// Clears the full NVPAR length, also in a stepping.
void clear_D() { std::fill(w.D, w.D + params.NVPAR, 0.0); }

// D := sum over the placed atoms a and axes c of g[3a + c] dP_a,c.
void chain_D(int natoms, const double* g) {
  // g holds three gradient components per atom in placing order. Each entry of D is the chain rule
  // through the dP rows placed for those atoms.
  const int nv = derivative_count();
  for (int k = 0; k < nv; ++k) {
    double sum = 0.0;
    for (int a = 0; a < natoms; ++a) {
      const double* d = &w.dP[a][3 * k];
      sum += g[3 * a] * d[0] + g[3 * a + 1] * d[1] + g[3 * a + 2] * d[2];
    }
    w.D[k] = sum;
  }
}

// ---- Transforms -----------------------------------------------------------

// TRA and EQU records: built once, in the first evaluation of the run; the
// record's twelve cells after the header then hold the 3x4 transform and
// the header cell's real member marks it as built.
void define_transform(int h, int n) {
  // n is the 1-based ordinal of this TRA or EQU record in the deck. Above cap::CONT the use is
  // counted by arrchk_use, but nothing is built.
  ConditionTransforms& t = condition_transforms;
  ConCell* c = &conditions.CONP[h];
  const int kind = header_kind(c[0].i);
  arrchk_use("CONT", n);
  if (n > cap::CONT) return;
  // Raising ndefined here lets the later records of the first evaluation name transform n.
  w.ndefined = std::max(w.ndefined, n);
  t.n = std::max(t.n, n);
  t.kind[n] = kind;
  t.cell[n] = h;
  // Built only once. A TRA record's first three cells hold cell multiples a and b and a helical
  // count hh. It becomes a turn of hh x twist about Z, with a translation of a and b through
  // cell.O plus hh x rise in Z. EQU cells already hold the matrix and vector, so they are only
  // listed.
  if (c[0].r != 1.0) {
    if (kind == K_TRA) {
      const double a = c[1].r, b = c[2].r, hh = c[3].r;
      const double ang = hh * model.helix.twist;
      const double co = std::cos(ang), si = std::sin(ang);
      const double* O = model.cell.O.data();
      const double T[12] = {co, -si, 0.0, si, co, 0.0, 0.0, 0.0, 1.0,
                            O[0] * a + O[1] * b,
                            O[3] * a + O[4] * b,
                            O[6] * a + O[7] * b + hh * model.helix.rise};
      // Overwrites the input cells with the transform; from then on only the built mark tells
      // inputs from transforms.
      for (int k = 0; k < 12; ++k) c[1 + k].r = T[k];
      if (listing())
        print(blanks(64) + "TFM" + fI(n, 3) + " Defined," + fF(a, 8, 1) + "*A" + fF(b, 7, 1) +
              "*B" + fF(hh, 7, 1) + "*H");
    } else if (listing()) {
      pagctl(5, "conela", 3);
      for (int r = 0; r < 3; ++r) {
        const std::string row = fF(c[1 + 3 * r].r, 7, 4) + fF(c[2 + 3 * r].r, 8, 4) +
                                fF(c[3 + 3 * r].r, 8, 4);
        const std::string vec = fF(c[10 + r].r, 8, 4);
        if (r == 0)
          lst(blanks(38) + "TFM" + fI(n, 3) + " Defined, Matrix (" + row + ") Vector (" + vec + ")");
        else
          lst(blanks(61) + "(" + row + ")        (" + vec + ")");
      }
    }
    // Set only after the cells hold the transform; the first pass of evaluate_conditions reads
    // this mark.
    c[0].r = 1.0;
  }
  // Copied into the table in every evaluation, built now or earlier.
  for (int k = 0; k < 12; ++k) t.T[n][k] = c[1 + k].r;
}

// ---- Placing --------------------------------------------------------------

int position_other_base(int m) { return 4 * model.NSTRU + 4 * model.molecule[m].position; }

}  // namespace

void place_atom(int ref, double* P, double* dP) {
  // Places one atom reference with its derivatives in three steps. The atom's position from
  // geom.pos is negated in Y and Z for a negative molecule number, a turn of pi about X. The
  // record transform follows, then the molecule's transform. dP receives three components per
  // varied parameter.
  const AtomRef r = unpack_atom_ref(ref);
  if (r.transform > w.ndefined || r.transform < 0)
    errint(5, msg20("ILLEGAL TRANSFORM NO"), r.transform, w.ndefined, 0, 0, 2, 2);
  if (r.molecule == 0 || std::abs(r.molecule) > model.NMOL)
    errint(14, msg20("ILLEGAL MOLECULE NO"), r.molecule, model.NMOL, 0, 0, 2, 2);
  // The sign of the molecule number selects the turn, and its magnitude the molecule.
  const int m = std::abs(r.molecule);
  const int s = model.molecule[m].structure;
  if (s < 1 || s > model.NSTRU || r.atom < model.structure[s].first ||
      r.atom > model.structure[s].last)
    errint(6, msg20("ATOM/MOL CONFLICT"), r.atom, s, 0, 0, 2, 2);

  const int nv = derivative_count();
  const AtomPosition& a = geom.pos[r.atom];
  double p[3] = {a.X, a.Y, a.Z};
  for (int k = 1; k <= nv; ++k) {
    double* d = dP + 3 * (k - 1);
    const int q = derivSlot(k);
    // Parameters without a slot get zero derivatives.
    if (q != 0) {
      const double* src = coordDeriv(q, r.atom);
      d[0] = src[0];
      d[1] = src[1];
      d[2] = src[2];
    } else {
      d[0] = d[1] = d[2] = 0.0;
    }
  }
  // Derivatives take only the rotation part of a matrix. Zero vectors are skipped, since turning
  // them changes nothing.
  auto turn_all = [&](const double* M) {
    for (int k = 0; k < nv; ++k) {
      double* d = dP + 3 * k;
      if (d[0] != 0.0 || d[1] != 0.0 || d[2] != 0.0) rotate3(M, d);
    }
  };
  if (r.molecule < 0) {
    p[1] = -p[1];
    p[2] = -p[2];
    for (int k = 0; k < nv; ++k) {
      dP[3 * k + 1] = -dP[3 * k + 1];
      dP[3 * k + 2] = -dP[3 * k + 2];
    }
  }
  const double* Tc = r.transform > 0 ? condition_transforms.T[r.transform].data() : nullptr;
  // A TRA is applied as a rotation before the molecule's transform, and its translation is added
  // after it, with the Z part scaled by M[8]. An EQU is applied whole before the molecule's
  // transform.
  const bool tra = Tc && condition_transforms.kind[r.transform] == K_TRA;
  if (Tc) {
    if (tra)
      rotate3(Tc, p);
    else
      transform34(Tc, p);
    turn_all(Tc);
  }
  const double* M = geom.transform[m].data();
  P[0] = p[0];
  P[1] = p[1];
  P[2] = p[2];
  transform34(M, P);
  // Derivatives turn by the rotation at MT_R of the molecule's transform.
  turn_all(M + MT_R);
  if (tra) {
    P[0] += Tc[9];
    P[1] += Tc[10];
    P[2] += Tc[11] * M[8];
  }
  // Position parameters of the molecule's position.
  const int base = position_other_base(m);
  // The molecule's position others are numbered base+1 to base+4. The first gets the local
  // position p turned by the MT_DMU block; the other three get the constant vectors at MT_DU,
  // MT_DV and MT_DW. These replace any slot derivatives, and a stepping leaves the loop empty.
  for (int k = params.NTHREF + params.NTAREF + 1; k <= nv; ++k) {
    const int n = params.refined[k].number - base;
    double* d = dP + 3 * (k - 1);
    if (n == 1) {
      d[0] = p[0];
      d[1] = p[1];
      d[2] = p[2];
      rotate3(M + MT_DMU, d);
    } else if (n >= 2 && n <= 4) {
      const int off = n == 2 ? MT_DU : n == 3 ? MT_DV : MT_DW;
      d[0] = M[off];
      d[1] = M[off + 1];
      d[2] = M[off + 2];
    }
  }
}

namespace {

// ---- The kinds ------------------------------------------------------------

void do_coi(int h) {
  // Three rows, one per axis, whose value and difference are both the coordinate difference, so
  // they drive the two placed atoms together.
  const ConCell* c = &conditions.CONP[h];
  const double wt = c[1].r;
  const int ref[2] = {c[2].i, c[3].i};
  place_atom(ref[0], w.P[0], w.dP[0]);
  place_atom(ref[1], w.P[1], w.dP[1]);
  const int nv = derivative_count();
  static const char axis[3] = {'X', 'Y', 'Z'};
  for (int ax = 0; ax < 3; ++ax) {
    for (int k = 0; k < nv; ++k) w.D[k] = w.dP[0][3 * k + ax] - w.dP[1][3 * k + ax];
    const double v = w.P[0][ax] - w.P[1][ax];
    const RowOut o = emit_row(K_COI, v, v, wt);
    if (listing()) {
      std::string line = row_start(K_COI, o, v, wt) + " " + axis[ax] + blanks(16);
      // The X and Y rows show the first and second atom; the Z row shows none.
      if (ax < 2) line += atom_fields(ref[ax], w.P[ax]);
      print(line);
    }
  }
}

// Listing of a DIS, ANG or DIH row: the row line with the first atom, then
// one line for each further atom (positions of the placed atoms in w.P).
void list_atom_row(int kind, const RowOut& o, double delta, double wt, double want, double have,
                   const int* ref, int n) {
  if (!listing()) return;
  pagctl(5, "conela", n);
  lst(row_start(kind, o, delta, wt) + fF(want, 8, 2) + fF(have, 8, 2) + "  " +
      atom_fields(ref[0], w.P[0]));
  for (int a = 1; a < n; ++a) lst(blanks(64) + atom_fields(ref[a], w.P[a]));
}

// Difference, printed value and weight of a COO or PAR row: an angular row
// wraps its difference and printed value and takes the angular weight.
void row_difference(bool angular, double value, double want, double wt, double& delta,
                    double& shown, double& weight) {
  if (angular) {
    delta = wrap_angle(value - want * DTOR);
    shown = wrap_angle(value) * RTOD;
    weight = wt / ANGULAR;
  } else {
    delta = value - want;
    shown = value;
    weight = wt;
  }
}

void do_dis(int h) {
  const ConCell* c = &conditions.CONP[h];
  const double wt = c[1].r, want = c[2].r;
  const int ref[2] = {c[3].i, c[4].i};
  place_atom(ref[0], w.P[0], w.dP[0]);
  place_atom(ref[1], w.P[1], w.dP[1]);
  double diff[3];
  for (int k = 0; k < 3; ++k) diff[k] = w.P[0][k] - w.P[1][k];
  const double d = std::sqrt(diff[0] * diff[0] + diff[1] * diff[1] + diff[2] * diff[2]);
  double dd = d;
  // Only the divisor of the gradient is clamped; the value and difference keep the true distance.
  if (d <= 0.001) {
    warning(" +++  TOO SMALL, SET AT .001");
    dd = 0.001;
  }
  // The distance gradient: the unit vector along the difference for the first atom and its
  // negative for the second.
  const double g[6] = {diff[0] / dd, diff[1] / dd, diff[2] / dd,
                       -diff[0] / dd, -diff[1] / dd, -diff[2] / dd};
  chain_D(2, g);
  const double delta = d - want;
  const RowOut o = emit_row(K_DIS, d, delta, wt);
  list_atom_row(K_DIS, o, delta, wt, want, d, ref, 2);
}

void do_ang(int h) {
  const ConCell* c = &conditions.CONP[h];
  const double wt = c[1].r, want = c[2].r;
  const int ref[3] = {c[3].i, c[4].i, c[5].i};
  for (int a = 0; a < 3; ++a) place_atom(ref[a], w.P[a], w.dP[a]);
  double theta, g[9];
  // bond_angle returns the angle and nine gradient components; codes 22 and 23 go to errint.
  const int rc = bond_angle(w.P[0], w.P[1], w.P[2], theta, g);
  if (rc == 22) errint(22, msg20("ATOMS TOO CLOSE"));
  if (rc == 23) errint(23, msg20("ANG NEAR 0 OR 2*PI"));
  chain_D(3, g);
  // Not wrapped, unlike the dihedral difference.
  const double delta = theta - want * DTOR;
  const RowOut o = emit_row(K_ANG, theta, delta, wt / ANGULAR);
  list_atom_row(K_ANG, o, delta, wt, want, theta * RTOD, ref, 3);
}

void do_dih(int h) {
  const ConCell* c = &conditions.CONP[h];
  const double wt = c[1].r, want = c[2].r;
  const int ref[4] = {c[3].i, c[4].i, c[5].i, c[6].i};
  for (int a = 0; a < 4; ++a) place_atom(ref[a], w.P[a], w.dP[a]);
  double value;
  if (dihedral(w.P[0], w.P[1], w.P[2], w.P[3], value) != 0)
    errint(24, msg20("DIHEDRAL ILL-FORMED"));
  // Derivatives by forward differences of 0.01 Angstrom on each coordinate.
  double g[12] = {};
  // Skipped in a stepping, which leaves g zero. Each coordinate of the four atoms is moved by 0.01
  // and put back. Wrapping the change keeps a step across the angle's wrap small, and the factor
  // 100 divides by the step: a change of 0.002 gives 0.2.
  for (int a = 0; a < 4 && !stepping_cycle(); ++a) {
    for (int ax = 0; ax < 3; ++ax) {
      const double keep = w.P[a][ax];
      w.P[a][ax] = keep + 0.01;
      double moved;
      if (dihedral(w.P[0], w.P[1], w.P[2], w.P[3], moved) != 0)
        errint(24, msg20("DIHEDRAL ILL-FORMED"));
      g[3 * a + ax] = 100.0 * wrap_angle(moved - value);
      w.P[a][ax] = keep;
    }
  }
  chain_D(4, g);
  // The difference is wrapped, so a dihedral near the wrap point is compared the short way round.
  const double delta = wrap_angle(value - want * DTOR);
  const RowOut o = emit_row(K_DIH, value, delta, wt / ANGULAR);
  list_atom_row(K_DIH, o, delta, wt, want, value * RTOD, ref, 4);
}

void do_coo(int h) {
  const ConCell* c = &conditions.CONP[h];
  // Layout: weight and wanted value, then n coordinate references from cell 3 with their n
  // coefficients after them.
  const int n = header_count(c[0].i);
  const double wt = c[1].r, want = c[2].r;
  const int nv = derivative_count();
  clear_D();
  double value = 0.0;
  bool angular = false;
  static const char letters[6] = {' ', 'X', 'Y', 'Z', 'R', 'P'};
  for (int t = 0; t < n; ++t) {
    const int cref = c[3 + t].i;
    const double coef = c[3 + n + t].r;
    const int comp = coord_component(cref);
    const int aref = coord_atom_ref(cref);
    double* P = w.P[t];
    // Each term's atom is placed into its own w.P[t], which the listing reads later; only the
    // derivative block w.term is reused.
    place_atom(aref, P, w.term);
    angular = comp == COMP_P;
    // X, Y and Z terms take the placed coordinate and its derivative directly.
    if (comp >= COMP_X && comp <= COMP_Z) {
      value += coef * P[comp - 1];
      for (int k = 0; k < nv; ++k) w.D[k] += coef * w.term[3 * k + comp - 1];
      continue;
    }
    // R and P: from the base-residue position and the slot derivatives.
    const AtomRef r = unpack_atom_ref(aref);
    const AtomPosition& a = geom.pos[r.atom];
    // R comes from the unplaced base position; a radius below 0.001 is raised to it before the
    // divisions.
    double R = a.R;
    if (R < 0.001) {
      warning(" +++  RADIUS TOO SMALL FOR R OR PHI CONST - FUDGED");
      R = 0.001;
    }
    const int m = std::abs(r.molecule);
    if (comp == COMP_R) {
      value += coef * R;
    } else {
      const double* M = geom.transform[m].data();
      // The azimuth is measured about the translation at MT_T of the molecule's transform; a point
      // on that axis counts as 0.
      const double dx = P[0] - M[MT_T], dy = P[1] - M[MT_T + 1];
      value += coef * ((dx == 0.0 && dy == 0.0) ? 0.0 : std::atan2(dy, dx));
    }
    // The P derivative is that of the base-residue azimuth for every atom,
    // also for molecules of sense down and for double-helix mates, whose
    // placed azimuth turns against it.
    for (int k = 1; k <= nv; ++k) {
      const int q = derivSlot(k);
      if (q == 0) continue;
      const double* d = coordDeriv(q, r.atom);
      // Derivatives of r = sqrt(X^2 + Y^2) and phi = atan2(Y, X), taken from the unplaced X and Y.
      if (comp == COMP_R)
        w.D[k - 1] += coef * (a.X * d[0] + a.Y * d[1]) / R;
      else
        w.D[k - 1] += coef * (a.X * d[1] - a.Y * d[0]) / (R * R);
    }
    // When the molecule's first position other is varied, the azimuth also moves with it at
    // derivative 1.
    if (comp == COMP_P) {
      const int mu = position_other_base(m) + 1;
      const int k = refined_place(KIND_OTHER, mu);
      if (k != 0) w.D[k - 1] += coef;
    }
  }
  double delta, shown, weight;
  row_difference(angular, value, want, wt, delta, shown, weight);
  const RowOut o = emit_row(K_COO, value, delta, weight);
  if (listing()) {
    pagctl(5, "conela", n);
    for (int t = 0; t < n; ++t) {
      const int cref = c[3 + t].i;
      // The clamp keeps any component code inside the letter table.
      const std::string term = atom_fields(coord_atom_ref(cref), w.P[t]) + " " +
                               letters[std::clamp(coord_component(cref), 0, 5)] + "*" +
                               fF(c[3 + n + t].r, 8, 4);
      if (t == 0)
        lst(row_start(K_COO, o, delta, wt) + fF(want, 8, 4) + fF(shown, 8, 4) + "  " + term);
      else
        lst(blanks(64) + term);
    }
  }
}

void do_col(int h) {
  const ConCell* c = &conditions.CONP[h];
  const double wt = c[1].r;
  const int ref[3] = {c[2].i, c[3].i, c[4].i};
  for (int a = 0; a < 3; ++a) place_atom(ref[a], w.P[a], w.dP[a]);
  // Collinearity means a = P1 - P2 and b = P2 - P3 are parallel, so a x b = 0. The record gives
  // two rows: the components of a x b on the two axes that collinear_axes picks from a.
  double a[3], b[3], ab[3];
  for (int k = 0; k < 3; ++k) {
    a[k] = w.P[0][k] - w.P[1][k];
    b[k] = w.P[1][k] - w.P[2][k];
  }
  int j1 = 0, j2 = 0;
  // A failure to pick the axes is reported as atoms too close.
  if (collinear_axes(a, j1, j2) != 0) errint(22, msg20("ATOMS TOO CLOSE"));
  cross3(a, b, ab);
  const int nv = derivative_count();
  static const char* const pair[3] = {"Y-Z", "Z-X", "X-Y"};
  const int js[2] = {j1, j2};
  for (int r = 0; r < 2; ++r) {
    const int j = js[r], j1n = (j + 1) % 3, j2n = (j + 2) % 3;
    // (a x b)_j = a_j1 b_j2 - a_j2 b_j1 with (j, j1, j2) cyclic.
    for (int k = 0; k < nv; ++k) {
      const double* d1 = &w.dP[0][3 * k];
      const double* d2 = &w.dP[1][3 * k];
      const double* d3 = &w.dP[2][3 * k];
      const double da1 = d1[j1n] - d2[j1n], da2 = d1[j2n] - d2[j2n];
      const double db1 = d2[j1n] - d3[j1n], db2 = d2[j2n] - d3[j2n];
      // The product rule on (a x b)_j, with da and db the derivatives of the two difference
      // vectors.
      w.D[k] = da1 * b[j2n] + a[j1n] * db2 - da2 * b[j1n] - a[j2n] * db1;
    }
    const RowOut o = emit_row(K_COL, ab[j], ab[j], wt);
    if (listing()) {
      // Row r lists atom r, and the second row also lists the third atom.
      print(row_start(K_COL, o, ab[j], wt) + " " + pair[j] + blanks(14) + atom_fields(ref[r], w.P[r]));
      if (r == 1) print(blanks(64) + atom_fields(ref[2], w.P[2]));
    }
  }
}

void do_par(int h) {
  // Layout: weight and wanted value, then n pairs of parameter reference and coefficient from cell
  // 3. The value is the linear combination, and each varied term adds its coefficient to D at its
  // place.
  const ConCell* c = &conditions.CONP[h];
  const int n = header_count(c[0].i);
  const double wt = c[1].r, want = c[2].r;
  clear_D();
  double value = 0.0;
  bool angular = false, unvaried = false;
  static const char* const names[4] = {"     ", "Theta", "Tau  ", "Other"};
  for (int t = 0; t < n; ++t) {
    const int ref = c[3 + 2 * t].i;
    const double coef = c[4 + 2 * t].r;
    const int kind = param_ref_kind(ref), num = param_ref_number(ref);
    double v = 0.0;
    bool ok = false;
    // Thetas count from atom 4 and taus from atom 3. Any other number, or an other outside
    // 1..NOTHER, goes to errint.
    if (kind == KIND_THETA && num >= 4 && num <= model.NATOM) {
      v = model.atom[num].theta;
      ok = true;
      angular = true;
    } else if (kind == KIND_TAU && num >= 3 && num <= model.NATOM) {
      v = model.atom[num].tau;
      ok = true;
      angular = true;
    } else if (kind == KIND_OTHER && num >= 1 && num <= params.NOTHER) {
      v = params.other[num].value;
      ok = true;
      // An other counts as angular from a factor of 2 upward.
      angular = params.other[num].factor >= 2.0;
    }
    if (!ok) errint(20, msg20("ILLEGAL PARAM NUMBER"), num, kind, 0, 0, 2, 2);
    value += coef * v;
    // A parameter not in the refined list adds nothing to D and marks the row as having unvaried
    // components.
    const int k = refined_place(kind, num);
    if (k != 0)
      w.D[k - 1] += coef;
    else
      unvaried = true;
  }
  double delta, shown, weight;
  row_difference(angular, value, want, wt, delta, shown, weight);
  // The warning names the row before emit_row numbers it, hence w.row + 1; the trials skip it.
  const int row = w.row + 1;
  if (unvaried && row_applied(row) && run.RunMode != -2)
    warning(" +++  RELATION" + fI(row, 3) + " HAS UNVARIED COMPONENTS");
  const RowOut o = emit_row(K_PAR, value, delta, weight);
  if (listing()) {
    std::string l1 = row_start(K_PAR, o, delta, wt) + fF(want, 8, 2) + fF(shown, 8, 2) + " ";
    std::string l2 = blanks(63);
    for (int t = 0; t < n; ++t) {
      const int ref = c[3 + 2 * t].i;
      l1 += " " + std::string(names[std::clamp(param_ref_kind(ref), 0, 3)]) + "(" +
            fI(param_ref_number(ref), 3) + ")  ";
      l2 += " *" + fF(c[4 + 2 * t].r, 9, 4) + "  ";
    }
    pagctl(5, "conela", 2);
    lst(l1);
    lst(l2);
  }
}

void do_gam(int h) {
  const ConCell* c = &conditions.CONP[h];
  const double wt = c[1].r, want = c[2].r;
  // Three base atoms are unpacked from one cell. Their unplaced positions and slot derivatives are
  // used, with no record or molecule transform.
  const BaseAtoms b = unpack_base_atoms(c[3].i);
  const int atoms[3] = {b.i, b.j, b.k};
  const int nv = derivative_count();
  for (int a = 0; a < 3; ++a) {
    const AtomPosition& p = geom.pos[atoms[a]];
    w.P[a][0] = p.X;
    w.P[a][1] = p.Y;
    w.P[a][2] = p.Z;
    for (int k = 1; k <= nv; ++k) {
      double* d = &w.dP[a][3 * (k - 1)];
      const int q = derivSlot(k);
      if (q != 0) {
        const double* src = coordDeriv(q, atoms[a]);
        d[0] = src[0];
        d[1] = src[1];
        d[2] = src[2];
      } else {
        d[0] = d[1] = d[2] = 0.0;
      }
    }
  }
  double gamma, g[9];
  // plane_tilt fails for collinear atoms or a plane normal along the helix axis; the failure is
  // reported with its row number.
  if (plane_tilt(w.P[0], w.P[1], w.P[2], gamma, g) != 0) {
    const int row = w.row + 1;
    pagctl(4, "conela", 2);
    lst("");
    both(" ***  GAM ROW" + fI(row, 4) + " - ATOMS COLLINEAR OR PLANE NORMAL ALONG THE HELIX AXIS");
    errint(24, msg20("DIHEDRAL ILL-FORMED"), row, 0, 0, 0, 1, 1);
  }
  chain_D(3, g);
  const double delta = gamma - want * DTOR;
  const RowOut o = emit_row(K_GAM, gamma, delta, wt / ANGULAR);
  if (listing()) {
    std::string line = row_start(K_GAM, o, delta, wt) + fF(want, 8, 2) + fF(gamma * RTOD, 8, 2) + "  ";
    for (int a = 0; a < 3; ++a) line += fI(atoms[a], 3) + "(" + name4(atoms[a]) + ")  ";
    print(line);
  }
}

// Evaluates every condition record in deck order.
void evaluate_conditions() {
  RestraintSums& s = restraint_sums;
  // Row numbering restarts with each evaluation. conrow starts at NVPAR, and emit_row compares it
  // with NEQS before adding a constraint.
  w.row = 0;
  s.con_all = s.con_applied = s.con_max = 0.0;
  normal_system.conrow = normal_system.NVPAR;
  const bool cn = listing();
  if (cn) {
    int keep = 5;
    pagctl(4, keep, "conela", 3);
    lst("-===  Constraints and Restraints  ===");
    heading(1, {"  No   Type  Applied  Value   Weight    W*D**2    Want    Have    Atom    TFM Mol"
                "    X" + blanks(8) + "Y" + blanks(8) + "Z"});
  }
  // Transforms already built are all known from the start; in the first
  // evaluation they become known one by one as the records are met.
  const int ncell = conditions.n_conp;
  int total = 0;
  bool built = false;
  // First pass: counts the TRA and EQU records and notes whether any is already built, stepping
  // through the records by their cell counts.
  for (int h = 1; h <= ncell; h += record_cells(conditions.CONP[h].i)) {
    const int kind = header_kind(conditions.CONP[h].i);
    if (kind == K_TRA || kind == K_EQU) {
      ++total;
      built = built || conditions.CONP[h].r == 1.0;
    }
  }
  // Once built, every transform up to cap::CONT can be named from the first record on. Before
  // that, ndefined starts at 0 and grows as define_transform meets each record, so a reference to
  // a later transform is rejected in the first evaluation.
  w.ndefined = built ? std::min(total, cap::CONT) : 0;
  int ntr = 0;
  for (int h = 1; h <= ncell; h += record_cells(conditions.CONP[h].i)) {
    const int kind = header_kind(conditions.CONP[h].i);
    // D is cleared before each record, so a kind that only adds to it starts from zero.
    clear_D();
    switch (kind) {
      case K_TRA:
      case K_EQU: define_transform(h, ++ntr); break;
      case K_COI: do_coi(h); break;
      case K_PAR: do_par(h); break;
      case K_DIS: do_dis(h); break;
      case K_ANG: do_ang(h); break;
      case K_DIH: do_dih(h); break;
      case K_COO: do_coo(h); break;
      case K_COL: do_col(h); break;
      case K_GAM: do_gam(h); break;
      default: break;
    }
    if (cn) print("");
  }
  // Set in every mode; in the trials it is the only result read.
  CycleResults.real[1] = s.con_applied;
  if (run.RunMode != -2) {
    // The largest and total moduli are left untouched during the trials.
    CycleResults.real[2] = s.con_max;
    CycleResults.real[10] = s.con_all;
    if (cn)
      print(" Sum of Moduli of Lagrange Constraints - All" + fF(s.con_all, 9, 4) + ", Applied" +
            fF(s.con_applied, 9, 4));
  }
}

}  // namespace

void set_row_observer(std::function<void(const ConditionRowReport&)> observer) {
  // Replaces any earlier observer; an empty function turns reporting off.
  g_observer = std::move(observer);
}

void reset_restraints() {
  // Clears the transform table, the sums, the row counter and ndefined; the built marks in the
  // condition cells are not touched.
  condition_transforms = ConditionTransforms{};
  restraint_sums = RestraintSums{};
  w.row = 0;
  w.ndefined = 0;
}

void conela() {
  const int mode = run.RunMode;
  RestraintSums& s = restraint_sums;
  // The restraint and elastic sums and the model-fitting count restart with each call; the
  // constraint sums restart in evaluate_conditions.
  s.restraint = s.elastic = 0.0;
  s.mf_count = 0;
  // In run mode 0 the conditions are evaluated only when something is applied; in other modes,
  // whenever there are conditions.
  if (conditions.n_cond > 0 &&
      (mode != 0 || run.n_applied_constraints > 0 || run.n_applied_restraints > 0))
    evaluate_conditions();
  // The trials need only the constraint sum, so the elastic parameters, model fitting and weighted
  // sums are skipped.
  if (mode == -2) return;
  // Phase clock entry 3 is not recorded in run mode 5.
  if (mode != 5) PhaseClock.entry[3] = static_cast<double>(elapse(1));
  if (run.n_elastic > 0) elastic();
  if (run.mf_start > 0 && (mode != 0 || run.mf_given)) modfit();

  // Model-fitting data count as restraints for the mean. Example: a restraint sum of 12 over 10
  // applied restraints and 2 model-fitting data gives a mean of 1.
  const int nrest = run.n_applied_restraints + s.mf_count;
  const double emean = run.n_elastic > 0 ? s.elastic / run.n_elastic : 0.0;
  const double rmean = nrest > 0 ? s.restraint / nrest : 0.0;
  CycleResults.real[3] = s.elastic;
  CycleResults.real[11] = emean;
  CycleResults.real[17] = s.restraint;
  CycleResults.real[18] = rmean;
  // Added to rather than set: real[7] and the overall category accumulate onto what is already
  // there, while the restraint and elastic categories are replaced.
  CycleResults.real[7] += s.elastic + s.restraint;
  CycleResults.integer[7] = s.mf_count;
  WeightAnalysis.sum[WA_RESTRAINTS] = s.restraint;
  WeightAnalysis.count[WA_RESTRAINTS] = nrest;
  WeightAnalysis.sum[WA_ELASTIC] = s.elastic;
  WeightAnalysis.count[WA_ELASTIC] = run.n_elastic;
  WeightAnalysis.sum[WA_OVERALL] += s.elastic + s.restraint;
  WeightAnalysis.count[WA_OVERALL] += nrest + run.n_elastic;
  // Model-fitting data add to the cycle's data count.
  CycleState.n_data += s.mf_count;

  // The summary needs a listing code, a run mode other than 0 and at least one restraint.
  if ((ctl[KW_CN] != 0 || ctl[KW_EL] != 0) && mode != 0 && nrest > 0) {
    pagctl(4, "conela", 5);
    lst("-RESTRAINT    SIGMA(W*D**2)" + fES(s.restraint, 9, 2) + ", MEAN" + fES(rmean, 9, 2));
    lst(" ELASTIC PARS SIGMA(W*D**2)" + fES(s.elastic, 9, 2) + ", MEAN" + fES(emean, 9, 2));
    lst(" OVERALL      SIGMA(W*D**2)" + fES(CycleResults.real[7], 9, 2) + " SO FAR");
  }
}

}  // namespace sarvoke
