// Kernels of molecule placement: the 30-number molecule transform and the
// helix step of a residue.
#pragma once

namespace sarvoke {

// Numbers of a molecule transform.
inline constexpr int MT_SIZE = 30;
// Offsets (0-based) of its parts: rotation R, translation T, dR/dMu, dT/dU,
// dT/dV, dT/dW.
inline constexpr int MT_R = 0, MT_T = 9, MT_DMU = 12, MT_DU = 21, MT_DV = 24, MT_DW = 27;

// Builds the molecule transform of a position (Mu radians, U, V, W fractions,
// sense +1 or -1) under the equivalence (matrix E row by row, vector e, both
// fractional) in a cell with orthogonalisation O and its inverse F:
//   R = O E F Z(Mu) diag(1, sense, sense),  T = O (E (U,V,W) + e),
// followed by dR/dMu and dT/dU, dT/dV, dT/dW.
// Returns 0, 53 when E couples the helix axis with the plane normal to it,
// or 54 when R is not a rotation (or rotation-inversion) keeping the axis.
int moleculeTransform(double mu, double U, double V, double W, int sense, const double* E,
                      const double* e, const double* O, const double* F, double* T);

// The helix step to residue r (from 1) with mate sign s (+1 the molecule, -1
// its double-helix mate): a turn of (r-1) twist and a rise of (r-1) rise,
// worked out once for every atom of the residue.
struct HelixStep {
  double ct = 1.0, st = 0.0, h = 0.0;
  int s = 1;
  HelixStep(int r, int sign, double twist, double rise);
  void apply(const double* xyz, double* p) const {
    p[0] = xyz[0] * ct - xyz[1] * st;
    p[1] = s * (xyz[0] * st + xyz[1] * ct);
    p[2] = s * (xyz[2] + h);
  }
};

// Helix point of an atom at xyz (base-residue frame) in residue r (from 1)
// with mate sign s.
void helixPoint(const double* xyz, int r, int s, double twist, double rise, double* p);

// Linear part H of the helix step: rotation by (r-1) twist about z followed
// by diag(1, s, s).
void helixLinear(int r, int s, double twist, double* H);

}  // namespace sarvoke
