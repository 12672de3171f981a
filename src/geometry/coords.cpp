// The phase `coords`: base-residue coordinates of every structure with their
// derivatives, the molecule transforms, the coordinate listing and the
// coordinate punch records.
#include "geometry/coords.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "common/constants.h"
#include "common/control.h"
#include "common/format.h"
#include "common/model.h"
#include "common/params.h"
#include "io/abort.h"
#include "io/listing.h"
#include "io/runfiles.h"
#include "input/arrays.h"

namespace sarvoke {

// Shared with the rest of the cycle: atom positions, molecule transforms, and the slot count and
// skip count that map refined entries onto derivative slots.
GeometryTables geom;

namespace {

// The derivative store, laid out atom by atom with the cycle's slot count as
// stride: slot q of atom i at 3*((i-1)*NDSLOT + (q-1)).
double g_store[static_cast<long>(cap::VSKL) * cap::ATOM * 3];
// Every value of the store from this index on is zero.
size_t g_written = 0;

// Covariance matrix for the standard errors, set through setCovarianceSource; a null c means every
// standard error prints as zero.
CovarianceSource g_vcv;

// Work arrays of the construction, sized once.
struct Scratch {
  // Precursor atom of each atom, copied from the model at each build.
  int prec[cap::ATOM + 1];
  double bond[cap::ATOM + 1];
  double tau[cap::ATOM + 1];
  double theta[cap::ATOM + 1];
  Vec3 xyz[cap::ATOM + 1];
  unsigned char notes[cap::ATOM + 1];
  int mark[cap::ATOM + 1];
  // Atoms whose thetas are tied to the theta being differentiated.
  int dep[cap::THEQ + 1];
  StructSpan spans[cap::STRU + 1];
  // One 3x3 block per structure, filled by placeStructure and read column by column for the
  // epsilon derivatives.
  double axes[9 * (cap::STRU + 1)];
};
Scratch g_work;

// One parameter's derivative of a point, for the standard deviations.
struct Gradient {
  int k;
  double g[3];
};
// Filled from index 0 by addGradient; k is the refined-list entry, used to find its row and column
// in the covariance matrix.
Gradient g_grad[cap::VPAR + 1];

// Error texts are padded or cut to exactly 20 characters.
std::string msg20(const char* text) {
  std::string s(text);
  s.resize(20, ' ');
  return s;
}

// Name in four columns, right-aligned in a field of w.
std::string rjust(const std::string& name, int w) {
  std::string n = name;
  n.resize(4, ' ');
  return blanks(w - 4) + n;
}

std::string atomName(int i) {
  std::string n = model.atom[i].name;
  n.resize(4, ' ');
  return n;
}

// Position p's four others follow the four of each structure; with NSTRU = 2 and p = 1 the base is
// 12, so the position uses others 13 to 16.
int otherBaseOfPosition(int p) { return 4 * model.NSTRU + 4 * p; }

// Gradients of the current point with respect to the refined parameters that
// move it (filled by addGradient).
int g_ngrad = 0;

// Standard deviation of the linear combination a of x, y, z of the current
// point: with dq_k = a . g_k, v = sum_kl dq_k dq_l C(k,l).  Projecting each
// gradient first keeps v exact for a point that only one parameter moves.
// A negative variance is reported and taken as zero.
double sdev(const double* a) {
  const CovarianceSource& c = g_vcv;
  // No covariance matrix: every standard error reads zero.
  if (c.c == nullptr) return 0.0;
  double dq[cap::VPAR + 1];
  for (int x = 0; x < g_ngrad; ++x) {
    const double* g = g_grad[x].g;
    dq[x] = a[0] * g[0] + a[1] * g[1] + a[2] * g[2];
  }
  double v = 0.0;
  for (int x = 0; x < g_ngrad; ++x) {
    // A parameter that does not move the point along a adds nothing, whatever its covariances.
    if (dq[x] == 0.0) continue;
    const double* row = c.c + static_cast<long>(g_grad[x].k - 1) * c.ld;
    double h = 0.0;
    for (int y = 0; y < g_ngrad; ++y) h += row[g_grad[y].k - 1] * dq[y];
    v += dq[x] * h;
  }
  if (v < 0.0) {
    warnpg(4);
    pagctl(4, "coords", 2);
    lst("");
    lst(" +++  THE VALUE GIVEN AS ZERO IN THE NEXT LINE CALCULATED AS A NEGATIVE VARIANCE OF" +
        fES(v, 11, 3));
    v = 0.0;
  }
  // scale turns the stored matrix into variances.
  return std::sqrt(g_vcv.scale * v);
}

void addGradient(int& n, int k, const double* g) {
  if (g[0] == 0.0 && g[1] == 0.0 && g[2] == 0.0) return;
  // Gradients beyond the matrix's order are dropped, since they have no row to read.
  if (g_vcv.c == nullptr || k > g_vcv.n) return;
  g_grad[n].k = k;
  for (int r = 0; r < 3; ++r) g_grad[n].g[r] = g[r];
  ++n;
}

// Punch record of one atom; kind 0 base residue, 1 molecule.
void punchAtom(int cc, bool molecule, int i, const double* xyz, double rho, double phi_deg,
               double z, const double* axis, const double* frac) {
  const AtomRow& a = model.atom[i];
  // Under OZ, atoms with occupancy below 0.0001 or a type of zero or less are not punched.
  if (ctl[KW_OZ] != 0 && !(a.occupancy >= 0.0001 && a.type > 0)) return;
  const std::string name = atomName(i);
  std::string rec;
  // cc 1 punches Cartesian coordinates, 2 cylindrical (a molecule adds its axis X and Y), 3 one
  // line with occupancy and type, 4 fractional coordinates for molecules only.
  switch (cc) {
    case 1:
      rec = rjust(name, 6) + blanks(21) + fF(xyz[0], 9, 4) + fF(xyz[1], 9, 4) + fF(xyz[2], 9, 4) +
            fI(2, 9);
      break;
    case 2:
      if (!molecule)
        rec = rjust(name, 6) + blanks(21) + fF(rho, 9, 4) + fF(phi_deg, 9, 4) + fF(z, 9, 4) +
              fI(3, 9);
      else
        rec = name + blanks(5) + fF(axis[0], 9, 4) + fF(axis[1], 9, 4) + fF(rho, 9, 4) +
              fF(phi_deg, 9, 4) + fF(z, 9, 4) + blanks(8) + "3";
      break;
    case 3:
      write_line(U_PUNCH, fF(xyz[0], 10, 4) + fF(xyz[1], 10, 4) + fF(xyz[2], 10, 4) + name + " " +
                              fF(a.occupancy, 10, 4) + fI(a.type, 5));
      return;
    case 4:
      if (!molecule) return;
      rec = rjust(name, 6) + blanks(21) + fF(frac[0], 9, 4) + fF(frac[1], 9, 4) +
            fF(frac[2], 9, 4) + fI(0, 9);
      break;
    default:
      return;
  }
  write_line(U_PUNCH, rec);
  // Every record except the cc 3 line is followed by this second line.
  write_line(U_PUNCH, " 3.0");
}

// Linked-atom half: base-residue coordinates and derivatives.
void buildBaseResidue() {
  const int natom = model.NATOM, nstru = model.NSTRU;
  const int cr = ctl[KW_CR];
  const int nth = params.NTHREF, nta = params.NTAREF, nvpar = params.NVPAR;
  // A grid point of a stepping wants no derivatives, unless the standard
  // errors of the coordinates are printed; the store is still cleared (once,
  // after the cycle that filled it), so a slot reads zero rather than a
  // value of an earlier cycle.
  const bool derivs = !stepping_cycle() || ctl[KW_CE] != 0;
  Scratch& w = g_work;

  if (cr != 0) {
    int keep = 10;
    pagctl(4, keep, "coords", 4);
    lst("");
    lst("-===  Molecule Building  ===");
  }

  // Slot census.
  int ndslot = nth + nta, nskip = 0;
  // Others numbered 4 or less take no slot and are counted as skipped, structure others (5 to
  // 4*NSTRU+4) take one, and position others take none. With two thetas, one tau and others 3, 6
  // and 14 with NSTRU = 2, nskip = 1 and ndslot = 4. Slot k - nskip is right only while the
  // skipped others come first among the others.
  for (int k = nth + nta + 1; k <= nvpar; ++k) {
    const int n = params.refined[k].number;
    if (n <= 4)
      ++nskip;
    else if (n <= 4 * nstru + 4)
      ++ndslot;
  }
  // The demand is recorded before it is cut to the capacity.
  arrchk_use("VSKL", ndslot);
  if (ndslot > cap::VSKL) ndslot = cap::VSKL;
  geom.NSKIP = nskip;
  // Clears what the previous filling wrote, then records how much this cycle fills.
  clearDerivStore(ndslot, natom, derivs);
  const DerivView store = derivStore();

  // Starts from the model's current bonds and angles; every position is zeroed, so an atom after a
  // failed placement keeps the origin.
  for (int i = 0; i <= natom; ++i) {
    const AtomRow& a = model.atom[i];
    w.prec[i] = a.precursor;
    w.bond[i] = a.bond;
    w.tau[i] = a.tau;
    w.theta[i] = a.theta;
    w.xyz[i] = {0.0, 0.0, 0.0};
    w.notes[i] = 0;
  }

  // Structures: build, orient, turn, and the derivatives of their own others.
  int kother = nth + nta + 1;  // first refined other not yet passed
  for (int s = 1; s <= nstru; ++s) {
    const StructureRow& row = model.structure[s];
    const StructureSpec shape = structure_spec(s);
    w.spans[s] = {row.first, row.last, row.root};
    double* axes = &w.axes[9 * s];
    const ChainArrays chain{w.prec, w.bond, w.tau, w.theta, w.xyz};
    // bad is the first atom that could not be placed, or 0; only the atoms before it copy back
    // their taus and thetas, which placement may have flipped or made safe.
    const int bad = placeStructure(chain, shape, w.notes, axes);
    const int lastPlaced = bad != 0 ? bad - 1 : row.last;
    for (int i = row.first + 3; i <= lastPlaced; ++i) {
      model.atom[i].tau = w.tau[i];
      model.atom[i].theta = w.theta[i];
      // An optimised-shift trial (RunMode -2) lists no flip or safety warnings.
      if (w.notes[i] == 0 || run.RunMode == -2) continue;
      if (w.notes[i] & TAU_FLIPPED) {
        warnpg(4);
        pagctl(4, "coords", 2);
        lst("");
        lst(" +++  THETA AND TAU " + fI(i, 3) + " FLIPPED");
      }
      if (w.notes[i] & TAU_MADE_SAFE) {
        warnpg(4);
        pagctl(4, "coords", 2);
        lst("");
        lst(" +++  DANGEROUS VALUE FOR TAU " + fI(i, 3) + " MADE SAFE");
      }
    }
    if (bad != 0) errint(19, msg20("ZERO/NEG BOND LGTH"), bad, 0, 0, 0, 1, 1);

    // Derivatives with respect to Ep-X, Ep-Y, Ep-Z and S of this structure.
    while (kother <= nvpar && params.refined[kother].number <= 4 * s) ++kother;
    const int natoms = row.last - row.first + 1;
    for (int e = 1; e <= 3; ++e) {
      if (kother > nvpar || params.refined[kother].number != 4 * s + e) continue;
      // A one-atom structure can refine no epsilon, and a two-atom structure cannot refine the
      // first.
      if (natoms == 1 || (e == 1 && natoms == 2))
        errint(46, msg20("ILLEGAL VARIED PARAM"), s, kother - nth - nta, 4 * s + e, 0, 3, 3);
      const int q = kother - nskip;
      // Column e of the structure's axes.
      const double a[3] = {axes[e - 1], axes[3 + e - 1], axes[6 + e - 1]};
      if (derivs)
        for (int i = row.first; i <= row.last; ++i)
          epsilonDerivative(a, shape.S, w.xyz[i].data(), store.at(q, i));
      ++kother;
    }
    // Refining S moves every atom of the structure by one unit along X.
    if (kother <= nvpar && params.refined[kother].number == 4 * s + 4) {
      const int q = kother - nskip;
      // kother advances even when no derivatives are written, so the walk stays in step with the
      // list.
      for (int i = row.first; i <= row.last && derivs; ++i) {
        double* d = store.at(q, i);
        d[0] = 1.0;
        d[1] = d[2] = 0.0;
      }
      ++kother;
    }
  }

  // Thetas and taus.
  int kth = 1, kta = nth + 1;
  bool tieHeading = false;
  // Thetas and taus are matched by walking atoms in order, so both runs of the refined list must
  // be in ascending atom order.
  for (int j = 3; j <= natom; ++j) {
    if (kth <= nth && params.refined[kth].number == j) {
      int ndep = 0;
      // Each pair whose second member is j ties theta of the first member to theta j.
      for (int n = 1; n <= model.NTHEQ; ++n) {
        if (model.theq[n].second != j) continue;
        const int t = model.theq[n].first;
        if (t > natom || t < 4) errint(12, msg20("THETA EQUIV ATOM NO"), n, t, j, 0, 3, 3);
        w.dep[ndep++] = t;
        if (cr != 0) {
          if (!tieHeading) {
            int keep = 4;
            pagctl(4, keep, "coords", 3);
            lst("-Equivalenced Theta Implementation");
            tieHeading = true;
          }
          // Wraps the difference into one turn about zero: 350 degrees becomes 350+900 = 1250, mod
          // 360 = 170, minus 180 = -10 degrees.
          const double diff =
              (std::fmod(w.theta[j] - w.theta[t] + FIVEPI, TWOPI) - PI) * RTOD;
          pagctl(5, "coords", 1);
          lst(" Theta(" + fI(t, 3) + ") tied to Theta(" + fI(j, 3) + "), Difference" +
              fAngle(diff, 9, 2));
        }
      }
      // Without derivatives only the dependents are marked, so a bad dependence is still found and
      // reported.
      const int bad = derivs ? angleDerivatives(natom, w.prec, w.bond, w.xyz, w.spans, nstru, j,
                                                true, w.dep, ndep, w.mark, store, kth)
                             : markAngleDependents(natom, w.prec, j, true, w.dep, ndep, w.mark);
      if (bad != 0) errint(29, msg20("THETA EQUIV DEPNDNCE"), bad, j, 0, 0, 2, 2);
      ++kth;
    }
    if (kta <= nth + nta && params.refined[kta].number == j) {
      const int bad = derivs ? angleDerivatives(natom, w.prec, w.bond, w.xyz, w.spans, nstru, j,
                                                false, nullptr, 0, w.mark, store, kta)
                             : markAngleDependents(natom, w.prec, j, false, nullptr, 0, w.mark);
      if (bad != 0) errint(29, msg20("THETA EQUIV DEPNDNCE"), bad, j, 0, 0, 2, 2);
      ++kta;
    }
  }

  for (int i = 1; i <= natom; ++i) {
    AtomPosition& p = geom.pos[i];
    p.X = w.xyz[i][0];
    p.Y = w.xyz[i][1];
    p.Z = w.xyz[i][2];
    p.R = std::sqrt(p.X * p.X + p.Y * p.Y);
    // On the axis Phi is set to zero.
    p.Phi = (p.X == 0.0 && p.Y == 0.0) ? 0.0 : std::atan2(p.Y, p.X);
  }
}

void buildTransforms() {
  for (int m = 1; m <= model.NMOL; ++m) {
    const MoleculeRow& row = model.molecule[m];
    const int p = row.position, e = row.equivalence, s = row.structure;
    // Structure, equivalence and position of the molecule must each lie in its table's range.
    if (s < 1 || s > model.NSTRU || e < 1 || e > model.NEQIV || p < 1 || p > model.NPOSN)
      errint(40, msg20("ILLEGAL MOL DESCRPTR"), m, 0, 0, 0, 1, 1);
    const int b = otherBaseOfPosition(p);
    const EquivalenceRow& eq = model.equivalence[e];
    // Each molecule's transform is built from its position's four others and sense, its
    // equivalence matrix and translation, and the cell matrices.
    const int rc = moleculeTransform(params.other[b + 1].value, params.other[b + 2].value,
                                     params.other[b + 3].value, params.other[b + 4].value,
                                     model.position[p].sense, eq.m.data(), eq.t.data(),
                                     model.cell.O.data(), model.cell.F.data(),
                                     geom.transform[m].data());
    if (rc == 53) errint(53, msg20("BAD EQUIV ZEROES"), e, m, 0, 0, 2, 2);
    if (rc == 54) errint(54, msg20("NON-ROTATIONAL TRNFM"), e, m, 0, 0, 2, 2);
  }
}

void printBaseResidue(int cc) {
  const bool po = ctl[KW_PO] != 0, ce = ctl[KW_CE] != 0;
  if (!po) {
    int keep = 8;
    pagctl(4, keep, "coords", 4);
    lst("");
    lst("-Coordinates of Base Residue");
    const std::string h = "   Atom" + blanks(7) + "X" + blanks(9) + "Y" + blanks(9) + "Z" +
                          blanks(13) + "R" + blanks(10) + "Phi" + blanks(6) + "Z";
    heading(1, {h});
  }
  for (int s = 1; s <= model.NSTRU; ++s) {
    const StructureRow& row = model.structure[s];
    if (model.NSTRU > 1 && !po) {
      pagctl(5, "coords", s > 1 ? 2 : 1);
      if (s > 1) lst("");
      lst("     Structure " + fI(s, 2));
    }
    for (int i = row.first; i <= row.last; ++i) {
      const AtomPosition& p = geom.pos[i];
      // Room is asked for the coordinate line unless PO suppresses it, plus the standard-error
      // line under CE.
      const int nlines = (po ? 0 : 1) + (ce ? 1 : 0);
      if (nlines > 0) pagctl(5, "coords", nlines);
      if (!po)
        lst(" " + fI(i, 3) + "(" + atomName(i) + ")" + fF(p.X, 9, 4) + fF(p.Y, 10, 4) +
            fF(p.Z, 10, 4) + blanks(4) + fF(p.R, 10, 4) + fF(p.Phi * RTOD, 10, 2) +
            fF(p.Z, 10, 4));
      if (ce) {
        int n = 0;
        for (int k = 1; k <= params.NVPAR; ++k) {
          // Only entries with a derivative slot contribute; other entries do not move a
          // base-residue atom.
          const int q = derivSlot(k);
          if (q != 0) addGradient(n, k, coordDeriv(q, i));
        }
        g_ngrad = n;
        const double cphi = std::cos(p.Phi), sphi = std::sin(p.Phi);
        // Near the axis 1/R is capped at 100000 so the Phi error stays finite.
        const double inv = p.R <= 1e-5 ? 100000.0 : 1.0 / p.R;
        const double ax[3] = {1, 0, 0}, ay[3] = {0, 1, 0}, az[3] = {0, 0, 1};
        // ar is the radial direction and ap the gradient of Phi, (-sin Phi, cos Phi)/R, so
        // sdev(ap) is the error of Phi in radians.
        const double ar[3] = {cphi, sphi, 0}, ap[3] = {-sphi * inv, cphi * inv, 0};
        const double sx = sdev(ax), sy = sdev(ay), sz = sdev(az);
        const double sr = sdev(ar), sp = sdev(ap) * RTOD;
        // U is the root mean square of the three Cartesian errors.
        const double u = std::sqrt((sx * sx + sy * sy + sz * sz) / 3.0);
        lst(blanks(8) + "SE" + fF(sx, 9, 4) + fF(sy, 10, 4) + fF(sz, 10, 4) + blanks(4) +
            fF(sr, 10, 4) + fF(sp, 10, 2) + fF(sz, 10, 4) + "   U =" + fF(u, 9, 4));
      }
      if (cc >= 1 && cc <= 3) {
        const double xyz[3] = {p.X, p.Y, p.Z};
        punchAtom(cc, false, i, xyz, p.R, p.Phi * RTOD, p.Z, nullptr, nullptr);
      }
    }
  }
}

void printMolecules(int cc) {
  const int cr = ctl[KW_CR];
  const bool po = ctl[KW_PO] != 0, ce = ctl[KW_CE] != 0;
  // CR of 6 or more lists NRES residues per molecule; a molecule with helix_flag 1 always lists
  // one.
  const int nres = cr >= 6 ? model.helix.NRES : 1;
  // These CR values also list each molecule's double-helix mate, taken with sign -1.
  const bool mates = cr == 4 || cr == 5 || cr == 8 || cr == 9;
  const double* F = model.cell.F.data();
  for (int m = 1; m <= model.NMOL; ++m) {
    const MoleculeRow& row = model.molecule[m];
    const StructureRow& srow = model.structure[row.structure];
    const double* T = geom.transform[m].data();
    const double tx = T[MT_T], ty = T[MT_T + 1];
    const int nr = row.helix_flag == 1 ? 1 : nres;
    for (int sgn = 1; sgn >= -1; sgn -= 2) {
      if (sgn < 0 && !mates) break;
      for (int r = 1; r <= nr; ++r) {
        if (!po) {
          int keep = 9;
          pagctl(4, keep, "coords", 4);
          lst("");
          if (sgn > 0)
            lst("-Coordinates of Molecule " + fI(m, 2) + ", Residue " + fI(r, 2) +
                "  -  Helix Axis at X = " + fF(tx, 8, 4) + ", Y = " + fF(ty, 8, 4));
          else
            lst("-Coordinates of Double-Helix Mate of Molecule " + fI(m, 2) + ", Residue " +
                fI(r, 2) + " - Helix Axis at X = " + fF(tx, 8, 4) + ", Y = " + fF(ty, 8, 4));
          const std::string h1 = blanks(16) + "C a r t e s i a n" + blanks(16) +
                                 "F r a c t i o n a l" + blanks(14) + "C y l i n d r i c a l";
          std::string h2 = "   Atom" + blanks(7);
          for (int t = 0; t < 2; ++t)
            h2 += "X" + blanks(9) + "Y" + blanks(9) + "Z" + blanks(13);
          h2 += "R" + blanks(8) + "Phi" + blanks(8) + "Z" + blanks(10) + "Atom";
          heading(2, {h1, h2});
        }
        for (int i = srow.first; i <= srow.last; ++i) {
          double P[3], f[3];
          moleculePoint(m, i, r, sgn, P);
          for (int c = 0; c < 3; ++c) f[c] = P[c];
          // f holds the fractional coordinates, F applied to the Cartesian point.
          rotate3(F, f);
          // Cylindrical coordinates are taken about the molecule's own helix axis, not the origin.
          const double dx = P[0] - tx, dy = P[1] - ty;
          const double rho = std::sqrt(dx * dx + dy * dy);
          const double phi = (dx == 0.0 && dy == 0.0) ? 0.0 : std::atan2(dy, dx);
          if (!po) {
            pagctl(5, "coords", ce ? 2 : 1);
            lst(" " + fI(i, 3) + "(" + atomName(i) + ")" + fF(P[0], 9, 4) + fF(P[1], 10, 4) +
                fF(P[2], 10, 4) + blanks(4) + fF(f[0], 10, 5) + fF(f[1], 10, 5) +
                fF(f[2], 10, 5) + fF(rho, 14, 4) + fF(phi * RTOD, 10, 2) + fF(P[2], 10, 4) +
                fI(i, 7) + "(" + atomName(i) + ")");
            if (ce) {
              int n = 0;
              for (int k = 1; k <= params.NVPAR; ++k) {
                double g[3];
                moleculeDerivative(m, i, r, sgn, k, g);
                addGradient(n, k, g);
              }
              g_ngrad = n;
              const double cphi = std::cos(phi), sphi = std::sin(phi);
              const double inv = rho <= 1e-5 ? 100000.0 : 1.0 / rho;
              const double ax[3] = {1, 0, 0}, ay[3] = {0, 1, 0}, az[3] = {0, 0, 1};
              const double sx = sdev(ax), sy = sdev(ay), sz = sdev(az);
              // Each row of F projects the gradient onto one fractional axis.
              const double sfx = sdev(F), sfy = sdev(F + 3), sfz = sdev(F + 6);
              const double ar[3] = {cphi, sphi, 0}, ap[3] = {-sphi * inv, cphi * inv, 0};
              const double sr = sdev(ar), sp = sdev(ap) * RTOD;
              const double u = std::sqrt((sx * sx + sy * sy + sz * sz) / 3.0);
              lst(blanks(8) + "SE" + fF(sx, 9, 4) + fF(sy, 10, 4) + fF(sz, 10, 4) + blanks(4) +
                  fF(sfx, 10, 5) + fF(sfy, 10, 5) + fF(sfz, 10, 5) + fF(sr, 14, 4) +
                  fF(sp, 10, 2) + fF(sz, 10, 4) + "  U=" + fF(u, 9, 4));
            }
          }
          // Molecules also take cc 4, which the base residue does not punch.
          if (cc >= 1 && cc <= 4) {
            const double axis[2] = {tx, ty};
            punchAtom(cc, true, i, P, rho, phi * RTOD, P[2], axis, f);
          }
        }
      }
    }
  }
}

}  // namespace

const double* atomDerivs(int i) {
  // The derivatives of atom i start 3*NDSLOT values after those of atom i-1.
  return g_store + 3 * static_cast<long>(i - 1) * geom.NDSLOT;
}

DerivView derivStore() { return DerivView{g_store, geom.NDSLOT}; }

// Zeroes only what the last filling wrote; with nslot 4 and natom 10 a filling records 120 values,
// and an unfilled store records 0, so the next clear writes nothing.
void clearDerivStore(int nslot, int natom, bool filled) {
  geom.NDSLOT = nslot;
  std::memset(g_store, 0, sizeof(double) * g_written);
  g_written = filled ? 3 * static_cast<size_t>(std::max(nslot, 0)) * std::max(natom, 0) : 0;
}

// Thetas and taus use their own entry as slot, structure others use the entry less NSKIP, and 0
// means no stored derivative.
int derivSlot(int k) {
  const int nt = params.NTHREF + params.NTAREF;
  if (k >= 1 && k <= nt) return k;
  if (k <= nt || k > params.NVPAR) return 0;
  const int n = params.refined[k].number;
  if (n >= 5 && n <= 4 * model.NSTRU + 4) return k - geom.NSKIP;
  return 0;
}

BondFrame bondFrame(int a, int b, int c, double t) {
  const AtomPosition &pa = geom.pos[a], &pb = geom.pos[b], &pc = geom.pos[c];
  const double xa[3] = {pa.X, pa.Y, pa.Z}, xb[3] = {pb.X, pb.Y, pb.Z}, xc[3] = {pc.X, pc.Y, pc.Z};
  return bondFrame(xa, xb, xc, t);
}

// Applies the helix operation for residue r and strand sign s, then the molecule transform.
void moleculePoint(int m, int i, int r, int s, double* P) {
  const AtomPosition& a = geom.pos[i];
  const double x[3] = {a.X, a.Y, a.Z};
  helixPoint(x, r, s, model.helix.twist, model.helix.rise, P);
  transform34(geom.transform[m].data(), P);
}

// A slot derivative is carried through the helix operation's linear part and the transform's
// rotation; the molecule's own position others use the transform's derivative parts, and any other
// entry gives zero.
void moleculeDerivative(int m, int i, int r, int s, int k, double* out) {
  out[0] = out[1] = out[2] = 0.0;
  const double* T = geom.transform[m].data();
  const int q = derivSlot(k);
  if (q != 0) {
    const double* d = coordDeriv(q, i);
    // A zero base derivative stays zero after rotation, so the rotations are skipped.
    if (d[0] == 0.0 && d[1] == 0.0 && d[2] == 0.0) return;
    double H[9];
    helixLinear(r, s, model.helix.twist, H);
    for (int c = 0; c < 3; ++c) out[c] = d[c];
    rotate3(H, out);
    rotate3(T + MT_R, out);
    return;
  }
  if (k <= params.NTHREF + params.NTAREF) return;
  const int base = otherBaseOfPosition(model.molecule[m].position);
  // n is 1 to 4 only for the others of this molecule's position.
  const int n = params.refined[k].number - base;
  if (n == 1) {
    const AtomPosition& a = geom.pos[i];
    const double x[3] = {a.X, a.Y, a.Z};
    helixPoint(x, r, s, model.helix.twist, model.helix.rise, out);
    rotate3(T + MT_DMU, out);
  } else if (n >= 2 && n <= 4) {
    const int off = n == 2 ? MT_DU : n == 3 ? MT_DV : MT_DW;
    for (int c = 0; c < 3; ++c) out[c] = T[off + c];
  }
}

void reset_geometry() {
  geom.NDSLOT = geom.NSKIP = 0;
  for (AtomPosition& p : geom.pos) p = AtomPosition{};
  for (auto& t : geom.transform) t.fill(0.0);
  // The covariance source is forgotten with the tables, so a new run prints no errors from an old
  // matrix.
  g_vcv = CovarianceSource{};
}

void setCovarianceSource(const CovarianceSource& src) { g_vcv = src; }
const CovarianceSource& covarianceSource() { return g_vcv; }

StructureSpec structure_spec(int s) {
  const StructureRow& row = model.structure[s];
  StructureSpec shape;
  shape.first = row.first;
  shape.last = row.last;
  shape.root = row.root;
  shape.order = row.order;
  // Others 4s+1..4s+3 are the epsilons and 4s+4 is S.
  for (int e = 0; e < 3; ++e) shape.eps[e] = params.other[4 * s + 1 + e].value;
  shape.S = params.other[4 * s + 4].value;
  return shape;
}

void coords() {
  // The base residue is built before the transforms, since molecule points read its positions.
  buildBaseResidue();
  buildTransforms();

  const int cc0 = ctl[KW_CC];
  // Header records go out only when CC is set and NH is not.
  if (cc0 != 0 && ctl[KW_NH] == 0) {
    std::string date, time;
    datime(date, time);
    // Date and time in 8 characters: the year without its century, the time
    // without its parentheses.
    write_line(U_PUNCH, "CC=" + fI(cc0, 1) + std::string(23, '/') + "  Tund " + date.substr(2, 8) +
                            " " + time.substr(1, 8) + "  " + std::string(27, '/'));
    write_line(U_PUNCH, fA(model.title, 72));
  }
  const int cr = ctl[KW_CR];
  if (cr == 0) return;
  // CC of 5 or more punches in the Cartesian layout.
  const int cc = cc0 >= 5 ? 1 : cc0;
  // Odd CR lists the base residue and any CR but 1 lists the molecules: CR 3 lists both, CR 2 only
  // the molecules.
  if (cr % 2 != 0) printBaseResidue(cc);
  if (cr != 1) printMolecules(cc);
}

}  // namespace sarvoke
