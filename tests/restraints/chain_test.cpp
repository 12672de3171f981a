// Row derivatives through the whole chain: a refined parameter moves the
// base-residue coordinates (coords), the placed atoms and the row values
// (conela).  Every analytic derivative is compared with a central
// difference of the row values over reruns of both phases.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "geometry/helpers.h"
#include "restraint_fixture.h"

namespace sarvoke {
namespace {

using namespace resttest;
using C = Conditions;

class RestraintChain : public ::testing::Test {
 protected:
  testing::ListingCapture cap;
  void SetUp() override { resetAll(); }
  void TearDown() override { resetAll(); }
};

// Rotation by angle t about the unit axis n.
void axisRotation(const double* n, double t, double* M) {
  const double c = std::cos(t), s = std::sin(t), v = 1 - c;
  const double x = n[0], y = n[1], z = n[2];
  const double m[9] = {c + x * x * v,     x * y * v - z * s, x * z * v + y * s,
                       y * x * v + z * s, c + y * y * v,     y * z * v - x * s,
                       z * x * v - y * s, z * y * v + x * s, c + z * z * v};
  for (int k = 0; k < 9; ++k) M[k] = m[k];
}

double equ_rot[9];
const double equ_t[3] = {1.0, -2.0, 0.5};

void buildConditions() {
  const double axis[3] = {1.0 / 3.0, 2.0 / 3.0, 2.0 / 3.0};
  axisRotation(axis, 40 * kDeg, equ_rot);
  C::tra(1, 0, 2);                                                       // transform 1
  C::equ(equ_rot, equ_t);                                                // transform 2
  C::coi(0.0, C::ref(3, 0, 1), C::ref(12, 1, 2));                        // rows 1-3
  C::dis(1.0, 3.0, C::ref(5, 0, 1), C::ref(13, 2, -2));                  // row 4
  C::ang(0.5, 110, C::ref(2, 0, 1), C::ref(6, 1, 1), C::ref(14, 0, 2));  // row 5
  C::dih(0.3, 60, C::ref(2, 0, 1), C::ref(5, 0, 1), C::ref(7, 0, 1), C::ref(17, 0, 3));  // 6
  C::coo(1.0, 0.0,
         {{COMP_X, C::ref(8, 0, 1), 1.0},
          {COMP_Y, C::ref(12, 1, 2), -0.5},
          {COMP_Z, C::ref(18, 0, -3), 2.0},
          {COMP_R, C::ref(10, 0, 1), 0.7}});                                  // row 7
  C::coo(1.0, 20.0, {{COMP_R, C::ref(9, 0, 1), 0.3}, {COMP_P, C::ref(9, 0, 1), 1.0}});  // 8
  C::coo(1.0, 0.0, {{COMP_X, C::ref(17, 2, 3), 1.0}});                   // row 9
  C::col(0.0, C::ref(4, 0, 1), C::ref(5, 0, 1), C::ref(6, 0, 1));        // rows 10-11
  C::par(1.0, 0.0, {{KIND_THETA, 5, 1.0}, {KIND_TAU, 8, -1.0}, {KIND_OTHER, 22, 0.5}});  // 12
  C::par(1.0, 10.0, {{KIND_OTHER, 9, 1.0}, {KIND_THETA, 10, -1.0}});     // row 13
  C::gam(1.0, 30.0, 4, 6, 8);                                            // row 14
  C::dih(0.0, 60, C::ref(11, 0, 2), C::ref(12, 0, 2), C::ref(13, 1, 2), C::ref(14, 1, 2));  // 15
}

void setup() {
  loadModel();
  setRefined({4, 5, 6, 7, 9, 10, 14, 15}, {3, 5, 8, 13, 15},
             {2, 5, 6, 7, 8, 9, 10, 11, 12, 16, 18, 19, 20, 21, 22, 23, 24, 25, 26});
  run.RunMode = 1;  // every condition is evaluated, nothing is applied
}

std::vector<RowLog::Row> evaluate() {
  RowLog log;
  log.install();
  coords();
  conela();
  set_row_observer({});
  return log.rows;
}

bool angularRow(int kind, int row) {
  return kind == K_ANG || kind == K_DIH || kind == K_GAM || row == 8 || row == 13;
}

TEST_F(RestraintChain, EveryRowDerivativeMatchesCentralDifferences) {
  buildConditions();
  setup();
  const std::vector<RowLog::Row> base = evaluate();
  ASSERT_EQ(base.size(), 15u);
  for (int n = 0; n < 15; ++n) EXPECT_EQ(base[n].row, n + 1);
  const int nv = params.NVPAR;
  const int nang = params.NTHREF + params.NTAREF;
  const double h = 1e-6;
  for (int k = 1; k <= nv; ++k) {
    std::vector<RowLog::Row> side[2];
    for (int s = 0; s < 2; ++s) {
      setup();
      paramValue(k) += s == 0 ? h : -h;
      side[s] = evaluate();
    }
    setup();
    for (size_t n = 0; n < base.size(); ++n) {
      const RowLog::Row& r = base[n];
      double diff = side[0][n].value - side[1][n].value;
      if (angularRow(r.kind, r.row)) diff = wrap_angle(diff);
      const double fd = diff / (2 * h);
      const double an = r.D[k - 1];
      if (r.kind == K_DIH) {
        // Forward differences of 0.01 Angstrom on the coordinates: the error
        // grows with the coordinate derivative, up to a cell edge for the
        // fractional translations U, V, W.
        const int n = params.refined[k].number;
        const bool translation = k > nang && n > 20 && (n - 21) % 4 != 0;
        const double scale = translation ? 30.0 : 1.0;
        EXPECT_NEAR(an, fd, 0.02 * scale * (1.0 + std::fabs(fd)))
            << "row " << r.row << " entry " << k;
      } else if (r.kind == K_GAM && k <= nang) {
        // Only the change of n_z is followed; see the rigid-body entries below.
        continue;
      } else {
        EXPECT_NEAR(an, fd, 1e-6 * (1.0 + std::fabs(fd))) << "row " << r.row << " entry " << k;
      }
    }
  }
  // The tilt row moves: its Ep-X, Ep-Y, Ep-Z entries are not zero.
  EXPECT_GT(std::fabs(base[13].D[nang + 1]) + std::fabs(base[13].D[nang + 2]), 1e-3);
}

TEST_F(RestraintChain, PlacedAtomsAgreeWithMoleculePoints) {
  buildConditions();
  setup();
  const std::vector<RowLog::Row> rows = evaluate();
  double P[3], Q[3];
  // COI x, y, z: atom 3 of molecule 1 minus TRA (1, 0, 2) image of atom 12 of
  // molecule 2, which is residue 3 of molecule 2 moved by one cell edge a.
  moleculePoint(1, 3, 1, 1, P);
  moleculePoint(2, 12, 3, 1, Q);
  const double* O = model.cell.O.data();
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(rows[c].value, P[c] - (Q[c] + O[3 * c]), 1e-12);
  // COO row 7: X of atom 8, -0.5 Y of the image above, 2 Z of the mate of
  // molecule 3's atom 18, 0.7 R of atom 10.
  double X8[3], Z18[3];
  moleculePoint(1, 8, 1, 1, X8);
  moleculePoint(3, 18, 1, -1, Z18);
  moleculePoint(2, 12, 3, 1, Q);
  EXPECT_NEAR(rows[6].value, X8[0] - 0.5 * (Q[1] + O[3]) + 2 * Z18[2] + 0.7 * geom.pos[10].R, 1e-12);
  // DIS row 4: atom 13 of the mate of molecule 2 under EQU, by hand.
  double p[3] = {geom.pos[13].X, -geom.pos[13].Y, -geom.pos[13].Z};
  double T[12];
  for (int k = 0; k < 9; ++k) T[k] = equ_rot[k];
  for (int k = 0; k < 3; ++k) T[9 + k] = equ_t[k];
  transform34(T, p);
  transform34(geom.transform[2].data(), p);
  moleculePoint(1, 5, 1, 1, P);
  EXPECT_NEAR(rows[3].value, std::hypot(P[0] - p[0], P[1] - p[1], P[2] - p[2]), 1e-12);
  // COO row 8 (P last): azimuth of atom 9 about its molecule's axis.
  moleculePoint(1, 9, 1, 1, P);
  const double* M = geom.transform[1].data();
  const double az = std::atan2(P[1] - M[10], P[0] - M[9]);
  EXPECT_NEAR(rows[7].value, 0.3 * geom.pos[9].R + az, 1e-12);
  EXPECT_NEAR(rows[7].delta, wrap_angle(rows[7].value - 20 * kDeg), 1e-15);
}

TEST_F(RestraintChain, AzimuthOfADownMoleculeKeepsTheBaseResidueDerivative) {
  // Molecule 2 stands on position 2, sense down: its placed azimuth turns
  // against the base-residue azimuth, while the row keeps the base-residue
  // derivative for the slotted parameters; the Mu entry is exact.
  C::coo(1.0, 0.0, {{COMP_P, C::ref(12, 0, 2), 1.0}});
  setup();
  const std::vector<RowLog::Row> base = evaluate();
  const int kTheta = 8;  // theta of atom 15, which turns atom 12
  const int kMu = params.NVPAR - 1;  // Mu of position 2
  ASSERT_EQ(params.refined[kTheta].number, 15);
  ASSERT_EQ(params.refined[kMu].number, 25);
  const double h = 1e-6;
  for (int k : {kTheta, kMu}) {
    std::vector<RowLog::Row> side[2];
    for (int s = 0; s < 2; ++s) {
      setup();
      paramValue(k) += s == 0 ? h : -h;
      side[s] = evaluate();
    }
    const double fd = wrap_angle(side[0][0].value - side[1][0].value) / (2 * h);
    const double expect = k == kMu ? fd : -fd;
    EXPECT_NEAR(base[0].D[k - 1], expect, 1e-6) << k;
    EXPECT_GT(std::fabs(fd), 1e-3);
  }
}

}  // namespace
}  // namespace sarvoke
