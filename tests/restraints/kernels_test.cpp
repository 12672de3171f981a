// The condition kernels against closed forms and finite differences.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "common/constants.h"
#include "geometry/geom_test_util.h"
#include "restraints/kernels.h"

namespace sarvoke {
namespace {

// Torsion by the usual vector formula: atan2(|b2| b1.(b2 x b3), (b1 x b2).(b2 x b3)).
using testgeom::torsion;

TEST(ConditionKernels, DihedralMatchesVectorFormulaAndSignConvention) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> u(-2.0, 2.0);
  for (int n = 0; n < 200; ++n) {
    double p[4][3];
    for (auto& q : p)
      for (double& x : q) x = u(gen);
    double v;
    ASSERT_EQ(dihedral(p[0], p[1], p[2], p[3], v), 0);
    EXPECT_NEAR(wrap_angle(v - torsion(p[0], p[1], p[2], p[3])), 0.0, 1e-10);
    EXPECT_GE(v, -PI);
    EXPECT_LT(v, PI);
  }
  // Cis is 0; looking from p2 to p3 (along +x), a far bond turned clockwise
  // from the near one (+y) is positive: clockwise seen down +x takes +y to +z.
  const double a[3] = {0, 1, 0}, b[3] = {0, 0, 0}, c[3] = {1.5, 0, 0};
  const double cis[3] = {1.5, 1, 0}, cw[3] = {1.5, 0, 1};
  double v;
  ASSERT_EQ(dihedral(a, b, c, cis, v), 0);
  EXPECT_NEAR(v, 0.0, 1e-14);
  ASSERT_EQ(dihedral(a, b, c, cw, v), 0);
  EXPECT_NEAR(v, HALFPI, 1e-14);
}

TEST(ConditionKernels, DihedralIllFormedCasesAndLastBondAlongY) {
  double v;
  const double o[3] = {0, 0, 0};
  // A last bond along y across a middle bond along x is a proper torsion.
  const double p1[3] = {0, 0, 1}, p3[3] = {1.5, 0, 0}, p4[3] = {1.5, 1.2, 0};
  ASSERT_EQ(dihedral(p1, o, p3, p4, v), 0);
  EXPECT_NEAR(v, torsion(p1, o, p3, p4), 1e-12);
  // Degenerate: coincident middle atoms, first bond along the middle bond,
  // last bond along the middle bond.
  EXPECT_EQ(dihedral(p1, o, o, p4, v), 24);
  const double along[3] = {-1.0, 0, 0}, beyond[3] = {2.5, 0, 0};
  EXPECT_EQ(dihedral(along, o, p3, p4, v), 24);
  EXPECT_EQ(dihedral(p1, o, p3, beyond, v), 24);
}

TEST(ConditionKernels, BondAngleGradientAndGuards) {
  const double p1[3] = {1.2, 0.3, -0.4}, p2[3] = {0.1, -0.2, 0.3}, p3[3] = {-0.5, 1.1, 0.9};
  double th, g[9];
  ASSERT_EQ(bond_angle(p1, p2, p3, th, g), 0);
  double q[3][3] = {{p1[0], p1[1], p1[2]}, {p2[0], p2[1], p2[2]}, {p3[0], p3[1], p3[2]}};
  const double h = 1e-6;
  for (int a = 0; a < 3; ++a)
    for (int c = 0; c < 3; ++c) {
      double tp, tm, gg[9];
      q[a][c] += h;
      bond_angle(q[0], q[1], q[2], tp, gg);
      q[a][c] -= 2 * h;
      bond_angle(q[0], q[1], q[2], tm, gg);
      q[a][c] += h;
      EXPECT_NEAR(g[3 * a + c], (tp - tm) / (2 * h), 1e-8);
    }
  const double x[3] = {1, 0, 0}, o[3] = {0, 0, 0}, mx[3] = {-1, 0, 0}, nearO[3] = {1e-5, 0, 0};
  const double almostStraight[3] = {-1, 5e-5, 0}, almostFolded[3] = {1, 5e-5, 0};
  EXPECT_EQ(bond_angle(nearO, o, x, th, g), 22);
  EXPECT_EQ(bond_angle(almostFolded, o, x, th, g), 23);
  EXPECT_EQ(bond_angle(mx, o, x, th, g), 23);
  EXPECT_EQ(bond_angle(almostStraight, o, x, th, g), 23);
}

TEST(ConditionKernels, PlaneTiltFoldsObtuseNormalsAndFollowsNz) {
  // Plane whose normal makes 120 degrees with z: reported as 60.
  const double c60 = std::cos(60 * DTOR), s60 = std::sin(60 * DTOR);
  // Normal n = (0, -s60, -c60)... built from two in-plane vectors.
  const double pk[3] = {0.3, 0.2, 0.1};
  const double e1[3] = {1, 0, 0}, e2[3] = {0, c60, -s60};  // plane spanned by e1, e2
  double pi[3], pj[3];
  for (int k = 0; k < 3; ++k) {
    pj[k] = pk[k] + 1.4 * e2[k];
    pi[k] = pk[k] + 1.1 * e1[k];
  }
  // n = (pj - pk) x (pi - pk) is along e2 x e1 = (0, -s60, -c60): 120 degrees from z.
  double gam, g[9];
  ASSERT_EQ(plane_tilt(pi, pj, pk, gam, g), 0);
  EXPECT_NEAR(gam * RTOD, 60.0, 1e-10);
  // The gradient is that of -sign * acos-argument with |n| held: compare
  // with finite differences of n_z / |n0| through -1/sin(gamma).
  auto nz = [](const double* a, const double* b, const double* c) {
    const double u[3] = {b[0] - c[0], b[1] - c[1], b[2] - c[2]};
    const double v[3] = {a[0] - c[0], a[1] - c[1], a[2] - c[2]};
    return u[0] * v[1] - u[1] * v[0];
  };
  const double nlen = 1.4 * 1.1;
  double q[3][3] = {{pi[0], pi[1], pi[2]}, {pj[0], pj[1], pj[2]}, {pk[0], pk[1], pk[2]}};
  const double h = 1e-6;
  for (int a = 0; a < 3; ++a)
    for (int c = 0; c < 3; ++c) {
      q[a][c] += h;
      const double fp = nz(q[0], q[1], q[2]);
      q[a][c] -= 2 * h;
      const double fm = nz(q[0], q[1], q[2]);
      q[a][c] += h;
      const double expect = -(-1.0) / (nlen * std::sin(gam)) * (fp - fm) / (2 * h);
      EXPECT_NEAR(g[3 * a + c], expect, 1e-8) << a << " " << c;
    }
  // Collinear atoms and a plane normal to the axis have no tilt derivative.
  const double l1[3] = {0, 0, 0}, l2[3] = {1, 1, 1}, l3[3] = {2, 2, 2};
  EXPECT_EQ(plane_tilt(l1, l2, l3, gam, g), 24);
  const double f1[3] = {1, 0, 0.5}, f2[3] = {0, 1, 0.5}, f3[3] = {0, 0, 0.5};
  EXPECT_EQ(plane_tilt(f1, f2, f3, gam, g), 24);
}

TEST(ConditionKernels, CollinearRowAxes) {
  struct Case {
    double a[3];
    int rc, j1, j2;
  };
  const Case cases[] = {{{2, 1, 1}, 0, 1, 2},      // largest x: rows y, z
                        {{0.1, -3, 1}, 0, 0, 2},   // largest y: rows x, z
                        {{0.1, 0.2, -3}, 0, 0, 1}, // largest z: rows x, y
                        {{1, 1, 0.5}, 0, 1, 2},    // tie between x and y: x
                        {{0.005, 0.005, 0}, 22, 0, 0}};
  for (const Case& c : cases) {
    int j1 = 0, j2 = 0;
    EXPECT_EQ(collinear_axes(c.a, j1, j2), c.rc);
    if (c.rc == 0) {
      EXPECT_EQ(j1, c.j1);
      EXPECT_EQ(j2, c.j2);
    }
  }
}

}  // namespace
}  // namespace sarvoke
