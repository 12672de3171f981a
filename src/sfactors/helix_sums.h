// Kernels of the helical (Fourier-Bessel) structure factors: the atom sums
// of one reflection over the orders of the selection rule, the combination
// of the molecules, and the derivative coefficients that carry the spot's
// amplitude back to every atom's cylindrical coordinates.
#pragma once

#include <vector>

#include "sfactors/bessel.h"

namespace sarvoke {

// Orders of one reflection: n_k = first + k step, k = 0..count-1; use[k]
// is 0 for an order the special mode leaves out.
inline constexpr int MAX_ORDERS = 2 * BESSEL_MAX_ORDER + 1;
struct OrderSet {
  int first = 0, step = 1, count = 0;
  unsigned char use[MAX_ORDERS] = {};
  int n(int k) const { return first + k * step; }
};

// Builds the order set from the list of helix_orders (an arithmetic
// progression); special: 0 none, 1 Bragg (keep T' n = L), 2 continuous
// (drop T' n = L).
void make_order_set(const int* orders, int count, int L, int Tprime, int special, OrderSet& set);

// Scattering atoms of the model in cylindrical coordinates.
struct HelixAtoms {
  int n = 0;
  const double* r = nullptr;
  const double* phi = nullptr;
  const double* z = nullptr;
  const double* weight = nullptr;  // w_i = U occupancy f(type) at this reflection
  const int* structure = nullptr;  // 0-based structure slot
};

// Angle factors of the atoms that many reflections share: exp(-i step phi)
// depends on the atom only (the orders of every layer line step alike), and
// exp(i theta_first), theta_first = Z z - first phi, on the layer line.
struct HelixAngles {
  const double* c0 = nullptr;  // cos(theta_first)
  const double* s0 = nullptr;  // sin(theta_first)
  const double* cs = nullptr;  // cos(step phi)
  const double* ss = nullptr;  // -sin(step phi)
};
void helix_step_factors(const HelixAtoms& atoms, int step, double* cs, double* ss);
void helix_layer_phases(const HelixAtoms& atoms, double Z, int first, double* c0, double* s0);

// Per atom and order: a cos(theta), a sin(theta) and the radial terms
// pi R w (J_{n-1} - J_{n+1}) cos/sin(theta), a = w J_n, theta = Z z - n phi;
// order-major: order k of atom i at [k * stride + i], stride >= atoms.n.
struct HelixTerms {
  long stride = 0;
  double* c = nullptr;
  double* s = nullptr;
  double* rc = nullptr;
  double* rs = nullptr;
};

// Workspace of the sums and the gradient: one vector per atom and order,
// so that the inner loops run over the atoms.  size() keeps the vectors once
// they are large enough (sized once for the largest model, nothing is
// allocated per reflection).
struct HelixWork {
  std::vector<double> c0, s0, cs, ss;  // angle factors of a reflection on its own
  std::vector<double> ec, es, weight, frac, xarg, ac, as, gr, gp, gz;
  std::vector<double> jall;  // J_n of every order in use, order-major
  std::vector<int> row;
  void size(int natoms);
};

// Atom sums of one reflection.  G (2 * nstru * count doubles, re/im per
// structure and order) is cleared and filled; with terms, the per-atom
// order terms are stored.  Strand count 2 doubles the real part and drops
// the imaginary one.  Returns -1, or the index of the first atom whose
// Bessel argument lies beyond the table (its argument in xbad).
int helix_atom_sums(const BesselTableData& table, const HelixAtoms& atoms,
                    const HelixAngles& angles, double R, const OrderSet& orders, int nstru,
                    int strands, double* G, const HelixTerms* terms, HelixWork& work,
                    double* xbad);

// The same for one reflection on its own: the angle factors are computed
// here (tests and benchmarks).
int helix_atom_sums(const BesselTableData& table, const HelixAtoms& atoms, double R, double Z,
                    const OrderSet& orders, int nstru, int strands, double* G, HelixWork& work,
                    double* xbad);

// The same sums with a sine and cosine per order (the plain form, for
// comparison in tests and benchmarks).
int helix_atom_sums_plain(const BesselTableData& table, const HelixAtoms& atoms, double R,
                          double Z, const OrderSet& orders, int nstru, int strands, double* G);

// Placement of one molecule for one reflection: its structure slot, position
// occupancy, the rotation and translation of its phases (phi_mn = n rot +
// tr) and whether it points down (its sums enter conjugated).
struct MoleculePhase {
  int structure = 0;
  double occ = 1.0;
  double rot = 0.0, tr = 0.0;
  bool down = false;
};

// Molecule combination: adds occ G*_n exp(i phi_mn) of the molecule's
// structure to F_n (2 * count doubles); with Wup/Wdn (2 * nstru * count,
// for molecules pointing up and down), adds occ exp(i phi_mn) per structure
// and order for the derivatives.
void helix_add_molecule(const OrderSet& orders, const double* G, const MoleculePhase& m,
                        double* Fn, double* Wup, double* Wdn);

// Derivative of the spot's half-sum S/2 with respect to the r, phi, z of
// every atom: alpha/beta hold, per structure and order, the coefficients of
// dA_n and dB_n (already including M and the strand rule).  Adds into
// g[3 i + 0..2].
void helix_atom_gradient(const HelixAtoms& atoms, const OrderSet& orders, double Z,
                         const double* alpha, const double* beta, const HelixTerms& terms,
                         HelixWork& work, double* g);

}  // namespace sarvoke
