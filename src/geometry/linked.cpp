/*
 * Builds the coordinates of each linked structure from bond lengths, bond angles and torsions, and
 * gives the derivatives of those coordinates with respect to one angle. placeStructure runs
 * buildStructure, which places atoms one by one along the precursor chain. It then runs
 * orientStructure, which moves the root to the origin, and finally applies the epsilon rotation
 * and the shift S along x. angleDerivatives marks the atoms an angle moves, forms the rotation
 * axis through the precursor of j, and writes u x r terms into slot q of the derivative store. The
 * mark array is scratch that markAngleDependents clears on every call.
 */
#include "geometry/linked.h"

#include <cmath>

#include "geometry/helpers.h"

namespace sarvoke {

namespace {
constexpr double kPi = 3.14159265358979323846;

// Rotation about axis k (1 x, 2 y, 3 z) through angle e, in the sense that
// turns the structure clockwise as seen from the tip of the axis.
void axisRotation(int k, double e, double* R) {
  const double c = std::cos(e), s = std::sin(e);
  for (int n = 0; n < 9; ++n) R[n] = 0.0;
  switch (k) {
    case 1:
      R[0] = 1; R[4] = c; R[5] = s; R[7] = -s; R[8] = c;
      break;
    case 2:
      R[0] = c; R[2] = -s; R[4] = 1; R[6] = s; R[8] = c;
      break;
    default:
      R[0] = c; R[1] = s; R[3] = -s; R[4] = c; R[8] = 1;
      break;
  }
}
}  // namespace

unsigned normaliseTau(double& tau, double& theta, double& tau_used) {
  unsigned notes = TAU_OK;
  tau_used = tau;
  // Angles strictly inside (TAU_EPS, pi - TAU_EPS) pass through untouched; any other angle is
  // folded into [0, pi].
  if (tau > TAU_EPS && tau < kPi - TAU_EPS) return notes;
  const double c = std::cos(tau);
  double s = std::sin(tau);
  // Negating the sine and turning theta by a half turn gives the same placed atom, because
  // placeAtom's sin(tau) terms and its chi terms both change sign. E.g. tau = -0.5 becomes 0.5,
  // with theta moved by pi and wrapped into [-pi, pi) while theta is above -6pi.
  if (s <= 0.0) {
    s = -s;
    theta = std::fmod(theta + kPi + 5.0 * kPi, 2.0 * kPi) - kPi;
    notes |= TAU_FLIPPED;
  }
  tau = std::atan2(s, c);
  tau_used = tau;
  // Near 0 or pi the stored tau keeps its folded value, but tau_used is pulled TAU_EPS away from
  // the axis so that placement never uses a straight angle.
  if (s <= TAU_EPS) {
    tau_used = std::atan2(TAU_EPS, c);
    notes |= TAU_MADE_SAFE;
  }
  return notes;
}

void placeAtom(const double* a, const double* b, const double* c, double bond, double tau,
               double theta, double* out) {
  // The new atom lies at distance bond from a, at angle tau to b, and at torsion theta about b->a
  // measured from the reference atom c.
  const BondFrame f = bondFrame(a, b, c, theta);
  const double st = std::sin(tau), ct = std::cos(tau);
  out[0] = a[0] + bond * (f.sphi * f.schi * st - f.cphi * f.cpsi * ct -
                          f.cphi * f.spsi * f.cchi * st);
  out[1] = a[1] + bond * (f.cpsi * f.cchi * st - f.spsi * ct);
  out[2] = a[2] + bond * (f.cphi * f.schi * st + f.sphi * f.cpsi * ct +
                          f.sphi * f.spsi * f.cchi * st);
}

int buildStructure(const ChainArrays& c, int first, int last, unsigned char* notes) {
  const int f = first;
  // The first three atoms fix the frame: atom f+1 at the origin, atom f on -x at distance
  // bond[f+1], and atom f+2 in the xy plane at angle tau[f+2] from -x. Their angles are not
  // normalised.
  c.xyz[f] = {0.0, 0.0, 0.0};
  if (last == f) return 0;
  c.xyz[f][0] = -c.bond[f + 1];
  c.xyz[f + 1] = {0.0, 0.0, 0.0};
  if (last >= f + 2) {
    const double b = c.bond[f + 2], t = c.tau[f + 2];
    c.xyz[f + 2] = {-b * std::cos(t), b * std::sin(t), 0.0};
  }
  // The second and third atoms hang on the atom before them whatever their
  // stored precursor says.
  auto prec = [&](int k) { return (k == f + 1 || k == f + 2) ? k - 1 : c.prec[k]; };
  for (int i = f + 3; i <= last; ++i) {
    // Returns the first atom from f+3 whose bond is below MIN_BOND, leaving later atoms unplaced;
    // 0 means every atom was placed.
    if (c.bond[i] < MIN_BOND) return i;
    double used = 0.0;
    notes[i] = static_cast<unsigned char>(normaliseTau(c.tau[i], c.theta[i], used));
    const int a = prec(i);
    const int b = prec(a);
    const int cc = prec(b);
    placeAtom(c.xyz[a].data(), c.xyz[b].data(), c.xyz[cc].data(), c.bond[i], used, c.theta[i],
              c.xyz[i].data());
  }
  return 0;
}

void orientStructure(Vec3* xyz, const int* prec, int first, int last, int root) {
  if (last == first) return;
  const int f = first;
  auto precOf = [&](int k) { return (k == f + 1 || k == f + 2) ? k - 1 : prec[k]; };
  // When root is the first atom, p is 0 and only the translation is done.
  const int p = (root > f) ? precOf(root) : 0;
  const Vec3 o = xyz[root];
  if (p < f) {
    // No precursor inside the structure: only move the root to the origin.
    for (int i = f; i <= last; ++i)
      for (int k = 0; k < 3; ++k) xyz[i][k] -= o[k];
    return;
  }
  const int pp = (p > f) ? precOf(p) : 0;
  BondFrame fr;
  if (pp >= f) {
    fr = bondFrame(xyz[root].data(), xyz[p].data(), xyz[pp].data(), 0.0);
  } else {
    // Two-atom structure: the roll about the bond is free.  We take the frame
    // with chi = 0, which for the construction (precursor on -x, root at the
    // origin) is the half turn about z: the precursor lands on +x and both
    // atoms stay on the x axis.
    fr = bondFrame(xyz[root].data(), xyz[p].data(), xyz[p].data(), 0.0);
    fr.cchi = 1.0;
    fr.schi = 0.0;
  }
  const double cf = fr.cphi, sf = fr.sphi, cp = fr.cpsi, sp = fr.spsi, cc = fr.cchi,
               sc = fr.schi;
  // The first row of R dotted with the root-minus-p direction gives -1, so p lands on +x; chi
  // fixes the roll about that axis.
  const double R[9] = {-cf * cp,
                       -sp,
                       sf * cp,
                       sp * cc * cf - sf * sc,
                       -cp * cc,
                       -(cf * sc + sf * sp * cc),
                       sf * cc + sp * sc * cf,
                       -cp * sc,
                       -(sf * sp * sc - cf * cc)};
  for (int i = f; i <= last; ++i) {
    double d[3] = {xyz[i][0] - o[0], xyz[i][1] - o[1], xyz[i][2] - o[2]};
    rotate3(R, d);
    xyz[i] = {d[0], d[1], d[2]};
  }
}

void epsilonRotation(int order, const double* eps, double* M, double* axes) {
  // A[digit] records the place of that digit in the code. E.g. 312 gives A[1]=2, A[2]=3 and
  // A[3]=1, so the rotations act about y, then z, then x, and M = Rx Rz Ry.
  int d[3] = {order / 100, (order / 10) % 10, order % 10};
  // A(digit) = place of that digit in the code.
  int A[4] = {0, 0, 0, 0};
  bool ok = true;
  for (int k = 0; k < 3; ++k) {
    if (d[k] < 1 || d[k] > 3 || A[d[k]] != 0) {
      ok = false;
      break;
    }
    A[d[k]] = k + 1;
  }
  if (!ok) {  // not a permutation (one-atom structures): act in the order x, y, z
    A[1] = 1;
    A[2] = 2;
    A[3] = 3;
  }
  const double I[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (int n = 0; n < 9; ++n) M[n] = axes[n] = I[n];
  for (int j = 1; j <= 3; ++j) {
    const int ax = A[j];
    double R[9];
    axisRotation(ax, eps[ax - 1], R);
    premultiply3(R, M);
    premultiply3(R, axes);
    // The column for the axis just used is reset to that unit axis. Only rotations applied after
    // it turn that column.
    for (int r = 0; r < 3; ++r) axes[3 * r + (ax - 1)] = (r == ax - 1) ? 1.0 : 0.0;
  }
}

int placeStructure(const ChainArrays& c, const StructureSpec& s, unsigned char* notes,
                   double* axes) {
  const int f = s.first, l = s.last;
  // A one-atom structure sits at (S, 0, 0) with identity axes.
  if (l == f) {
    c.xyz[f] = {s.S, 0.0, 0.0};
    for (int n = 0; n < 9; ++n) axes[n] = (n % 4 == 0) ? 1.0 : 0.0;
    return 0;
  }
  // A nonzero result leaves this structure only partly built.
  const int bad = buildStructure(c, f, l, notes);
  if (bad != 0) return bad;
  orientStructure(c.xyz, c.prec, f, l, s.root);
  double M[9];
  epsilonRotation(s.order, s.eps, M, axes);
  for (int i = f; i <= l; ++i) {
    rotate3(M, c.xyz[i].data());
    c.xyz[i][0] += s.S;
  }
  return 0;
}

int propagateMarks(int natom, const int* prec, int* mark) {
  // Counts add down the precursor chain in index order, so a count is complete only when the
  // precursor has a smaller index. A count above 1 means two marks lie on the atom's chain; the
  // first such atom is returned.
  for (int i = 2; i <= natom; ++i) {
    if (prec[i] != 0) {
      mark[i] += mark[prec[i]];
      if (mark[i] > 1) return i;
    }
  }
  return 0;
}

void torsionAxis(const double* a, const double* b, double bond_a, double* u) {
  // bond_a is used as the length |a - b|, giving the unit axis from b to a.
  for (int k = 0; k < 3; ++k) u[k] = (a[k] - b[k]) / bond_a;
}

void bondAngleAxis(const double* a, const double* b, const double* j, double* u) {
  const double p[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  const double q[3] = {a[0] - j[0], a[1] - j[1], a[2] - j[2]};
  cross3(p, q, u);
  const double n = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
  // For collinear a, b and j the normal stays zero, so every derivative in the slot is zero.
  if (n > 0.0) {
    for (int k = 0; k < 3; ++k) u[k] /= n;
  }
}

void rotationDerivatives(const Vec3* xyz, const int* mark, const StructSpan* spans, int nstru,
                         const double* u, const double* pivot, const DerivView& d, int q) {
  for (int s = 1; s <= nstru; ++s) {
    const StructSpan& sp = spans[s];
    const int m = mark[sp.root];
    for (int i = sp.first; i <= sp.last; ++i) {
      // Only atoms whose mark differs from their root's mark move relative to it. diff is -1 when
      // the root is marked and the atom is not, so the rest of the structure turns the other way.
      // A rotation about u through pivot moves a point at rate u x (x - pivot).
      const int diff = mark[i] - m;
      if (diff == 0) continue;
      const double r[3] = {xyz[i][0] - pivot[0], xyz[i][1] - pivot[1], xyz[i][2] - pivot[2]};
      double* out = d.at(q, i);
      cross3(u, r, out);
      for (int k = 0; k < 3; ++k) out[k] *= diff;
    }
  }
}

int markAngleDependents(int natom, const int* prec, int j, bool torsion, const int* dep, int ndep,
                        int* mark) {
  // For a torsion, the dep atoms also turn with j.
  for (int i = 0; i <= natom; ++i) mark[i] = 0;
  mark[j] = 1;
  if (torsion)
    for (int n = 0; n < ndep; ++n) mark[dep[n]] = 1;
  return propagateMarks(natom, prec, mark);
}

int angleDerivatives(int natom, const int* prec, const double* bond, const Vec3* xyz,
                     const StructSpan* spans, int nstru, int j, bool torsion, const int* dep,
                     int ndep, int* mark, const DerivView& d, int q) {
  const int bad = markAngleDependents(natom, prec, j, torsion, dep, ndep, mark);
  if (bad != 0) return bad;
  // The pivot is a, the precursor of j. A torsion turns about b->a; a bond angle turns about the
  // normal to the plane of b, a and j.
  const int a = prec[j];
  const int b = prec[a];
  double u[3];
  if (torsion)
    torsionAxis(xyz[a].data(), xyz[b].data(), bond[a], u);
  else
    bondAngleAxis(xyz[a].data(), xyz[b].data(), xyz[j].data(), u);
  rotationDerivatives(xyz, mark, spans, nstru, u, xyz[a].data(), d, q);
  return 0;
}

}  // namespace sarvoke
