// Kernels of the linked-atom construction: placing atoms from bond length,
// bond angle and torsion, orienting a structure on its root atom, the epsilon
// rotations, and the rotational derivatives of thetas and taus.  All take
// plain arrays indexed by atom number (entry 0 unused) and touch nothing else.
#pragma once

#include <array>

namespace sarvoke {

using Vec3 = std::array<double, 3>;

// Smallest safe bond angle, and the distance of tau from 0 or pi below which
// it is normalised (0.005 degrees).
inline constexpr double TAU_EPS = 8.727e-05;
// Bond lengths below this stop the run.
inline constexpr double MIN_BOND = 1e-10;

// Notes raised by the tau normalisation of one atom.
enum TauNote : unsigned char { TAU_OK = 0, TAU_FLIPPED = 1, TAU_MADE_SAFE = 2 };

// Normalises a tau near 0 or pi.  A tau whose sine is not positive is
// reflected (tau -> -tau, theta -> theta + pi wrapped), which places the atom
// at the same point.  tau_used is the value to place the atom with this cycle:
// the stored tau, or atan2(TAU_EPS, cos tau) when the sine is still tiny.
// Returns a combination of TauNote flags.
unsigned normaliseTau(double& tau, double& theta, double& tau_used);

// Places an atom at distance bond from a, with angle b-a-atom = tau and
// torsion c-b-a-atom = theta.
void placeAtom(const double* a, const double* b, const double* c, double bond, double tau,
               double theta, double* out);

// Views of the atom table used by the construction.
struct ChainArrays {
  const int* prec;      // precursor atom (0 for none)
  const double* bond;   // bond length to the precursor
  double* tau;          // bond angle at the precursor (may be rewritten)
  double* theta;        // torsion (may be rewritten)
  Vec3* xyz;            // coordinates (written)
};

// One structure: atoms first..last, its root atom, epsilon order code,
// epsilons (about x, y, z, radians) and radial shift S.
struct StructureSpec {
  int first = 0, last = 0, root = 0, order = 123;
  double eps[3] = {0, 0, 0};
  double S = 0;
};

// Builds atoms first..last in the construction frame: the first atom on -x,
// the second at the origin, the third in the xy plane, and later atoms from
// their precursors in ascending order.  notes[i] receives the TauNote flags of
// atom i (first+3..last).  Returns 0, or the atom whose bond length is below
// MIN_BOND (atoms before it are placed, it and later ones are not).
int buildStructure(const ChainArrays& c, int first, int last, unsigned char* notes);

// Rigid rotation that puts the root at the origin, its precursor on +x and
// the precursor's precursor in the xy plane with y < 0.
void orientStructure(Vec3* xyz, const int* prec, int first, int last, int root);

// Orientation matrix M = R(A3) R(A2) R(A1) of the order code (A the inverse
// permutation of its digits) and the epsilon axes: column f of axes is the
// axis about which the epsilon of axis f turns the structure.
void epsilonRotation(int order, const double* eps, double* M, double* axes);

// Builds, orients and turns one structure; a one-atom structure is put at
// (S, 0, 0).  axes receives the epsilon axes (identity for one atom).
// Returns 0 or the atom with a bad bond length (see buildStructure).
int placeStructure(const ChainArrays& c, const StructureSpec& s, unsigned char* notes,
                   double* axes);

// Derivative of an atom at p with respect to the epsilon whose axis is a:
// a x ((S,0,0) - p).
inline void epsilonDerivative(const double* a, double S, const double* p, double* out) {
  const double d[3] = {S - p[0], -p[1], -p[2]};
  out[0] = a[1] * d[2] - a[2] * d[1];
  out[1] = a[2] * d[0] - a[0] * d[2];
  out[2] = a[0] * d[1] - a[1] * d[0];
}

// Propagates marks down the precursor tree: for i = 2..natom with a
// precursor, mark[i] += mark[prec[i]].  Returns 0, or the first atom whose
// mark exceeds 1 (it lies downstream of two marked atoms).
int propagateMarks(int natom, const int* prec, int* mark);

// Unit axis of a torsion about the bond b->a (bond length bond_a).
void torsionAxis(const double* a, const double* b, double bond_a, double* u);
// Unit axis of a bond angle at a between b and j: along (a-b) x (a-j);
// zero when the three atoms are collinear.
void bondAngleAxis(const double* a, const double* b, const double* j, double* u);

// Atom range and root of a structure, for the derivative kernels.
struct StructSpan {
  int first = 0, last = 0, root = 0;
};

// Derivative store addressed by slot q (1-based) and atom i (1-based); the
// slots of one atom are contiguous: slot q of atom i is at
// base + 3*((i-1)*nslot + (q-1)).
struct DerivView {
  double* base = nullptr;
  int nslot = 0;
  double* at(int q, int i) const {
    return base + 3 * (static_cast<long>(i - 1) * nslot + (q - 1));
  }
};

// Writes into slot q the derivative of every atom for a rotation with unit
// axis u about pivot: for each structure, with m the mark of its root,
// atoms whose mark differs from m get (mark - m) u x (p - pivot).
void rotationDerivatives(const Vec3* xyz, const int* mark, const StructSpan* spans, int nstru,
                         const double* u, const double* pivot, const DerivView& d, int q);

// Marks the atoms that move with the theta (torsion = true) or the tau of
// atom j: j itself, for a torsion the dependent atoms of the theta ties it
// governs (dep[0..ndep-1]), and every atom built from a marked one.  mark is
// work space of natom+1 ints.  Returns 0, or the atom that lies downstream of
// two marked atoms.
int markAngleDependents(int natom, const int* prec, int j, bool torsion, const int* dep, int ndep,
                        int* mark);

// Derivatives of every atom with respect to the theta (torsion = true) or
// the tau of atom j, written into slot q.  The dependent atoms of theta ties
// governed by j (dep[0..ndep-1]) move with it about j's axis and pivot.
// mark is work space of natom+1 ints.  Returns 0, or the atom that lies
// downstream of two marked atoms (nothing is written then).
int angleDerivatives(int natom, const int* prec, const double* bond, const Vec3* xyz,
                     const StructSpan* spans, int nstru, int j, bool torsion, const int* dep,
                     int ndep, int* mark, const DerivView& d, int q);

}  // namespace sarvoke
