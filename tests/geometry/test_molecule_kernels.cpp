// Molecule transforms and helix steps checked against finite differences
// and closed forms.
#include <gtest/gtest.h>

#include <cmath>

#include "geom_test_util.h"
#include "geometry/helpers.h"
#include "geometry/molecule.h"

namespace sarvoke {
namespace {

using testgeom::kDeg;

using testgeom::cellMatrices;

// Identity used both as the equivalence matrix argument and as the rotation the identity placement
// must produce.
const double kIdent[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
const double kZero[3] = {0, 0, 0};

// With mu, U, V, W all zero, sense up, identity equivalence and zero translation, the rotation
// block at MT_R must be the identity and the translation block at MT_T exactly zero.
TEST(MoleculeTransform, IdentityPlacement) {
  double O[9], F[9], T[MT_SIZE];
  cellMatrices(10, 10, 30, 90 * kDeg, 90 * kDeg, 90 * kDeg, O, F);
  // A return of 0 means the placement was accepted; BadEquivalenceAndShear shows the nonzero codes
  // for rejected inputs.
  ASSERT_EQ(moleculeTransform(0, 0, 0, 0, 1, kIdent, kZero, O, F, T), 0);
  for (int n = 0; n < 9; ++n) EXPECT_NEAR(T[MT_R + n], kIdent[n], 1e-15);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(T[MT_T + k], 0.0);
}

// With sense -1 and otherwise the identity placement, (1.5, -2, 3.25) goes to (1.5, 2, -3.25): y
// and z change sign, a half turn about x.
TEST(MoleculeTransform, SenseDownTurnsMoleculeOver) {
  double O[9], F[9], T[MT_SIZE];
  cellMatrices(10, 10, 30, 90 * kDeg, 90 * kDeg, 90 * kDeg, O, F);
  ASSERT_EQ(moleculeTransform(0, 0, 0, 0, -1, kIdent, kZero, O, F, T), 0);
  double p[3] = {1.5, -2.0, 3.25};
  transform34(T, p);
  EXPECT_NEAR(p[0], 1.5, 1e-14);
  EXPECT_NEAR(p[1], 2.0, 1e-14);
  EXPECT_NEAR(p[2], -3.25, 1e-14);
}

// Central differences with h = 1e-6 have an error of order h squared, about 1e-12, far inside the
// 1e-7 tolerance, so any mismatch is in the analytic derivatives.
TEST(MoleculeTransform, DerivativesMatchFiniteDifferences) {
  // Hexagonal cell, a threefold equivalence with a translation, sense down.
  double O[9], F[9];
  cellMatrices(12.5, 12.5, 28.0, 90 * kDeg, 90 * kDeg, 120 * kDeg, O, F);
  // Integer equivalence matrix with a fractional translation e; per the comment above, a threefold
  // of the hexagonal cell.
  const double E[9] = {0, -1, 0, 1, -1, 0, 0, 0, 1};
  const double e[3] = {0.5, 0.25, 1.0 / 3.0};
  const double mu = 37 * kDeg, U = 0.3, V = -0.1, W = 0.2;
  // Both senses are checked, so the derivatives must hold for the turned-over molecule too.
  for (int sense : {1, -1}) {
    double T[MT_SIZE];
    ASSERT_EQ(moleculeTransform(mu, U, V, W, sense, E, e, O, F, T), 0);
    const double p0[3] = {2.3, -1.7, 4.1};
    const double h = 1e-6;
    for (int k = 0; k < 4; ++k) {
      double args[2][4];
      for (int s = 0; s < 2; ++s) {
        double q[4] = {mu, U, V, W};
        // Row 0 of args holds the parameters shifted by +h, row 1 those shifted by -h, only in
        // parameter k.
        q[k] += (s == 0 ? h : -h);
        for (int n = 0; n < 4; ++n) args[s][n] = q[n];
      }
      double Tu[MT_SIZE], Td[MT_SIZE], pu[3], pd[3];
      moleculeTransform(args[0][0], args[0][1], args[0][2], args[0][3], sense, E, e, O, F, Tu);
      moleculeTransform(args[1][0], args[1][1], args[1][2], args[1][3], sense, E, e, O, F, Td);
      for (int c = 0; c < 3; ++c) pu[c] = pd[c] = p0[c];
      transform34(Tu, pu);
      transform34(Td, pd);
      double an[3];
      // The mu derivative is a matrix at MT_DMU that must be applied to the point; the U, V, W
      // derivatives are stored as fixed vectors, the same for every point.
      if (k == 0) {
        for (int c = 0; c < 3; ++c) an[c] = p0[c];
        rotate3(T + MT_DMU, an);
      } else {
        const int off = k == 1 ? MT_DU : k == 2 ? MT_DV : MT_DW;
        for (int c = 0; c < 3; ++c) an[c] = T[off + c];
      }
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(an[c], (pu[c] - pd[c]) / (2 * h), 1e-7) << "param " << k << " sense " << sense;
    }
    // The molecule's axis is at T and R keeps the z axis.
    EXPECT_NEAR(std::fabs(T[MT_R + 8]), 1.0, 1e-14);
  }
}

// E13 differs from the identity only in its entry at index 2 (0.5) and is refused with code 53.
TEST(MoleculeTransform, BadEquivalenceAndShear) {
  double O[9], F[9], T[MT_SIZE];
  cellMatrices(10, 10, 30, 90 * kDeg, 90 * kDeg, 90 * kDeg, O, F);
  const double E13[9] = {1, 0, 0.5, 0, 1, 0, 0, 0, 1};
  EXPECT_EQ(moleculeTransform(0, 0, 0, 0, 1, E13, kZero, O, F, T), 53);
  // A fourfold written for a square cell shears a hexagonal one.
  cellMatrices(10, 10, 30, 90 * kDeg, 90 * kDeg, 120 * kDeg, O, F);
  const double four[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
  // The same fourfold matrix is refused with 54 once the cell's gamma is 120 degrees.
  EXPECT_EQ(moleculeTransform(0, 0, 0, 0, 1, four, kZero, O, F, T), 54);
  // A twofold about the cell's ab plane diagonal is a rotation-inversion of
  // the axis (z -> -z) and is accepted.
  cellMatrices(10, 10, 30, 90 * kDeg, 90 * kDeg, 90 * kDeg, O, F);
  // The determinant of this matrix is +1, so it is a proper rotation; it flips z and is accepted
  // with mu nonzero.
  const double two[9] = {0, 1, 0, 1, 0, 0, 0, 0, -1};
  EXPECT_EQ(moleculeTransform(0.4, 0, 0, 0, 1, two, kZero, O, F, T), 0);
}

// As the checks show, residue n is turned by (n-1) twists about z and raised by (n-1) rises:
// residue 2 is one step, 36 degrees and 3.4 up.
TEST(HelixStep, SecondResidueTurnedAndRaised) {
  const double twist = 36 * kDeg, rise = 3.4;
  const double x[3] = {5.0, 1.0, -0.7};
  double p[3], H[9];
  helixPoint(x, 2, 1, twist, rise, p);
  // A turn about z keeps the distance from the axis, so rho must not change.
  const double rho = std::hypot(x[0], x[1]);
  EXPECT_NEAR(std::hypot(p[0], p[1]), rho, 1e-14);
  // angdiff compares the angles so that the result does not depend on atan2's range.
  EXPECT_NEAR(testgeom::angdiff(std::atan2(p[1], p[0]), std::atan2(x[1], x[0])), twist, 1e-14);
  EXPECT_NEAR(p[2], x[2] + 3.4, 1e-14);
  // The mate (s = -1) is turned over by the twofold along x.
  double q[3];
  // For the mate of residue 3, helixLinear gives only the linear part; the point then sits 2 *
  // rise below it, and it equals residue 3 of s = 1 with y and z negated.
  helixPoint(x, 3, -1, twist, rise, q);
  helixLinear(3, -1, twist, H);
  double lin[3] = {x[0], x[1], x[2]};
  rotate3(H, lin);
  EXPECT_NEAR(q[0], lin[0], 1e-14);
  EXPECT_NEAR(q[1], lin[1], 1e-14);
  EXPECT_NEAR(q[2], lin[2] - 2 * rise, 1e-14);
  helixPoint(x, 3, 1, twist, rise, p);
  EXPECT_NEAR(q[0], p[0], 1e-14);
  EXPECT_NEAR(q[1], -p[1], 1e-14);
  EXPECT_NEAR(q[2], -p[2], 1e-14);
}

}  // namespace
}  // namespace sarvoke
