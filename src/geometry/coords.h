// Model geometry tables written by the phase `coords` once per cycle and
// read by the constraint, contact and structure-factor phases: base-residue
// coordinates, coordinate derivatives by slot, and the molecule transforms.
#pragma once

#include <array>

#include "common/capacities.h"
#include "geometry/helpers.h"
#include "geometry/linked.h"
#include "geometry/molecule.h"

namespace sarvoke {

// Coordinates of one atom in the base-residue frame (z is the helix axis).
struct AtomPosition {
  double X = 0, Y = 0, Z = 0;
  double R = 0;    // distance from the z axis
  double Phi = 0;  // azimuth atan2(Y, X), radians (0 on the axis)
};

struct GeometryTables {
  // Derivative slots of the cycle: thetas and taus of the refined list, then
  // the refined structure others.  NSKIP counts the refined X-ray others.
  int NDSLOT = 0, NSKIP = 0;
  std::array<AtomPosition, cap::ATOM + 1> pos;  // 1-based
  // Molecule transforms (30 numbers each, layout in geometry/molecule.h).
  std::array<std::array<double, MT_SIZE>, cap::MOLC + 1> transform;
};
extern GeometryTables geom;

// The derivative store: for slot q (1..NDSLOT) and atom i (1..NATOM) the
// derivatives of X, Y, Z.  All slots of one atom are contiguous, so a reader
// that needs every parameter's derivative of an atom walks one block:
// atomDerivs(i)[3*(q-1) + c].  Capacity VSKL slots x ATOM atoms.
const double* atomDerivs(int i);
inline const double* coordDeriv(int q, int i) { return atomDerivs(i) + 3 * (q - 1); }
// Writable view of the store with the current slot count (for the phase
// and for tests that fill it directly).
DerivView derivStore();
// Sets the slot count and clears slots 1..nslot of atoms 1..natom.  With
// filled false the caller writes nothing into the store (a grid point of a
// stepping): it stays zero, and the next clear has nothing to do.
void clearDerivStore(int nslot, int natom, bool filled = true);

// Slot of refined-list entry k: k for thetas and taus, k - NSKIP for a
// refined structure other, 0 for entries without a slot.
int derivSlot(int k);

// Frame of the bond b->a with reference atom c from the current coordinates.
BondFrame bondFrame(int a, int b, int c, double t);

// Cartesian position of atom i in residue r (from 1) of molecule m, with mate
// sign s (+1 the molecule, -1 its double-helix mate).
void moleculePoint(int m, int i, int r, int s, double* P);
// Derivative of that position with respect to refined-list entry k.
void moleculeDerivative(int m, int i, int r, int s, int k, double* out);

// Variance-covariance matrix of the refined parameters and the weight
// scaler of the last solution, read for the coordinate standard deviations.
// C(k, l) = c[(k-1)*ld + (l-1)] for k, l = 1..n.  Empty (all deviations
// zero) until a solution has set it.
struct CovarianceSource {
  const double* c = nullptr;
  int n = 0;
  int ld = 0;
  double scale = 0.0;
};
void setCovarianceSource(const CovarianceSource& src);
const CovarianceSource& covarianceSource();

// Clears the geometry tables and the covariance source (start of a run).
void reset_geometry();

// The phase: base-residue coordinates and derivatives, molecule transforms,
// coordinate listing and punch records.
void coords();

// The shape of structure s as the structure tables and its current others
// (epsilons and S) give it.
StructureSpec structure_spec(int s);

}  // namespace sarvoke
