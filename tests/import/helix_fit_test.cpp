// Kernels of the model import: internal coordinates read off positions must
// rebuild those positions through the program's own construction, and the
// screw, symmetry and epsilons must invert the placement conventions.
#include <gtest/gtest.h>

#include <cmath>

#include "geometry/helpers.h"
#include "geometry/linked.h"
#include "import/helix_fit.h"

namespace sarvoke {
namespace {

constexpr double kPi = 3.14159265358979323846;
// Degrees to radians.
constexpr double D = kPi / 180;

// The torsion is compared modulo 360 through std::remainder, so theta = 180 returned as -180 still
// passes.
TEST(ImportInternal, TorsionAndAnglesRebuildThroughThePlacementKernel) {
  // Any three placed atoms; the fourth placed by the program's kernel from
  // the numbers must give those numbers back, sign of the torsion included.
  const double c[3] = {0.3, -1.1, 0.4}, b[3] = {1.2, -0.2, -0.1}, a[3] = {1.0, 1.25, 0.3};
  for (double theta : {-179.0, -120.0, -57.0, -0.5, 0.0, 30.0, 112.0, 180.0}) {
    for (double tau : {60.0, 109.5, 121.7, 170.0}) {
      double x[3];
      placeAtom(a, b, c, 1.53, tau * D, theta * D, x);
      EXPECT_NEAR(distance3(x, a), 1.53, 1e-12);
      EXPECT_NEAR(bond_angle(b, a, x) / D, tau, 1e-9);
      const double got = torsion_angle(c, b, a, x) / D;
      EXPECT_NEAR(std::remainder(got - theta, 360.0), 0.0, 1e-9) << "theta " << theta;
    }
  }
}

// Each set of three angles is turned into a matrix, read back with epsilons_123, and rebuilt; the
// matrices must agree, and of the angles only the middle one must come back unchanged.
TEST(ImportInternal, EpsilonsOfOrder123InvertTheEpsilonRotation) {
  const double cases[][3] = {{0, 0, 0}, {87.3547, -39.9897, 139.2448}, {-170, 10, -5},
                             {30, 80, 45}, {179, -89, -179}};
  for (const auto& e : cases) {
    const double eps[3] = {e[0] * D, e[1] * D, e[2] * D};
    double M[9], axes[9], back[3], M2[9];
    epsilonRotation(123, eps, M, axes);
    epsilons_123(M, back);
    epsilonRotation(123, back, M2, axes);
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(M2[k], M[k], 1e-12) << e[0] << " " << e[1];
    EXPECT_NEAR(back[1], eps[1], 1e-12);
  }
}

// The three points are rotated by R and then moved 4 along x; frame_rotation must give R alone,
// unaffected by the translation.
TEST(ImportInternal, FrameRotationCarriesThreePointsOntoTheirImages) {
  const double o[3] = {0.5, 0.1, -0.3}, p[3] = {1.9, 0.4, 0.0}, q[3] = {0.2, 1.7, 0.8};
  double R[9];
  const double e[3] = {0.3, -1.2, 2.0};
  double axes[9];
  epsilonRotation(123, e, R, axes);
  double o2[3] = {o[0], o[1], o[2]}, p2[3] = {p[0], p[1], p[2]}, q2[3] = {q[0], q[1], q[2]};
  for (double* v : {o2, p2, q2}) {
    rotate3(R, v);
    v[0] += 4.0;
  }
  double M[9];
  frame_rotation(o, p, q, o2, p2, q2, M);
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(M[k], R[k], 1e-12);
}

// The rigid motion of a screw about axis u through point c.
void motion_of(const double* u, const double* c, double w, double d, double* R, double* t) {
  // Rotation by w about the unit vector u, with v = 1 - cos w; t = c - R c + d u, so a point on
  // the axis, x = c, goes to c + d u, moved d along the axis.
  const double cw = std::cos(w), sw = std::sin(w), v = 1 - cw;
  const double M[9] = {cw + u[0] * u[0] * v,        u[0] * u[1] * v - u[2] * sw,
                       u[0] * u[2] * v + u[1] * sw, u[1] * u[0] * v + u[2] * sw,
                       cw + u[1] * u[1] * v,        u[1] * u[2] * v - u[0] * sw,
                       u[2] * u[0] * v - u[1] * sw, u[2] * u[1] * v + u[0] * sw,
                       cw + u[2] * u[2] * v};
  for (int k = 0; k < 9; ++k) R[k] = M[k];
  double rc[3] = {c[0], c[1], c[2]};
  rotate3(R, rc);
  for (int k = 0; k < 3; ++k) t[k] = c[k] - rc[k] + d * u[k];
}

TEST(ImportScrew, RecoversAxisTwistAndRiseWithTheHandAlongTheRise) {
  // n normalizes the axis, as the formula in motion_of needs a unit u.
  const double n = std::sqrt(0.1 * 0.1 + 0.2 * 0.2 + 1.0);
  const double u[3] = {0.1 / n, -0.2 / n, 1.0 / n};
  const double c[3] = {2.0, -1.0, 0.5};
  struct Case {
    double twist, rise;
  } cases[] = {{100, 1.5}, {-120, 3.1}, {100, -1.5}, {180, 5.15}, {36, 3.4}};
  for (const Case& k : cases) {
    double R[9], t[3];
    motion_of(u, c, k.twist * D, k.rise, R, t);
    Screw s;
    ASSERT_TRUE(screw_from_motion(R, t, s));
    // A downward rise is the same motion about the reversed axis, turned the
    // other way.
    const double flip = k.rise < 0 ? -1 : 1;
    // The recovered rise is never negative: a case with rise -1.5 comes back as 1.5 about -u with
    // the twist's sign changed.
    EXPECT_NEAR(s.rise, std::fabs(k.rise), 1e-10);
    // At 180 degrees the turn has the same effect either way, so only its size is checked.
    if (std::fabs(k.twist) < 179)
      EXPECT_NEAR(s.twist / D, flip * k.twist, 1e-9);
    else
      EXPECT_NEAR(std::fabs(s.twist / D), 180.0, 1e-9);
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(s.axis[j], flip * u[j], 1e-9);
    // The screw maps points as the motion does.
    const double x[3] = {0.7, 3.1, -2.2};
    double y[3], z[3] = {x[0], x[1], x[2]};
    // Applying the screw once must equal R x + t, and applying it -1 times must undo that.
    apply_screw(s, 1, x, y);
    rotate3(R, z);
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(y[j], z[j] + t[j], 1e-9);
    double back[3];
    apply_screw(s, -1, y, back);
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(back[j], x[j], 1e-9);
  }
  // The identity with a translation has no rotation, so no axis can be found and the call must
  // return false.
  double I[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, t[3] = {0, 0, 1};
  Screw s;
  EXPECT_FALSE(screw_from_motion(I, t, s)) << "a pure translation has no helix axis";
}

// Three points are turned 100 degrees about a z-parallel axis through q and raised 1.6; only the
// axis's x and y are recovered.
TEST(ImportScrew, AxisPointAlongZFromPairsOfPoints) {
  const double q[3] = {1.5, -0.75, 0};
  const double w = 100 * D;
  double from[9] = {3, 0, 1, -1, 2, 0.5, 0.2, 0.3, -4}, to[9];
  for (int k = 0; k < 3; ++k) {
    const double* x = from + 3 * k;
    const double dx = x[0] - q[0], dy = x[1] - q[1];
    to[3 * k] = q[0] + std::cos(w) * dx - std::sin(w) * dy;
    to[3 * k + 1] = q[1] + std::sin(w) * dx + std::cos(w) * dy;
    to[3 * k + 2] = x[2] + 1.6;
  }
  double got[3];
  axis_point_along_z(from, to, 3, w, got);
  EXPECT_NEAR(got[0], q[0], 1e-12);
  EXPECT_NEAR(got[1], q[1], 1e-12);
}

// Tolerance 0.05 degrees, at most 100 units. 100 degrees gives 18 units in 5 turns (1800 = 5 *
// 360); -100.02 gives 1800.36, still within tolerance, with positive units and turns; 98.1818 * 11
// is about 1080, 3 turns; 0.01 would need 36000 units, so it is not found.
TEST(ImportScrew, HelixSymmetryIsTheSmallestRepeatWithinTolerance) {
  struct Case {
    double twist;
    bool found;
    int units, turns;
  } cases[] = {{100.0, true, 18, 5},  {-100.02, true, 18, 5}, {-120.0, true, 3, 1},
               {180.0, true, 2, 1},   {98.1818, true, 11, 3}, {36.0, true, 10, 1},
               {0.01, false, 0, 0}};
  for (const Case& c : cases) {
    int u = 0, t = 0;
    EXPECT_EQ(helix_symmetry(c.twist * D, 0.05 * D, 100, u, t), c.found) << c.twist;
    if (c.found) {
      EXPECT_EQ(u, c.units) << c.twist;
      EXPECT_EQ(t, c.turns) << c.twist;
    }
  }
}

}  // namespace
}  // namespace sarvoke
