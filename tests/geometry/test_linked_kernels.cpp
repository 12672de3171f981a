// Linked-atom kernels checked against closed-form geometry and central
// finite differences of the coordinates.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "geom_test_util.h"
#include "geometry/helpers.h"
#include "geometry/linked.h"

namespace sarvoke {
namespace {

using testgeom::kDeg;

// A realistic little model: a branched 10-atom structure whose root sits in
// the middle of the tree, a 5-atom chain rooted at its end, a one-atom and a
// two-atom structure.
struct KernelModel {
  // Every per-atom array has natom + 1 entries and every per-structure array nstru + 1, so atoms
  // and structures are numbered from 1 and slot 0 is never read as an atom; prec 0 marks the first
  // atom of a structure.
  int natom = 18, nstru = 4;
  std::vector<int> prec;
  std::vector<double> bond, tau, theta;
  std::vector<StructureSpec> shape;
  std::vector<StructSpan> spans;
  std::vector<Vec3> xyz;
  std::vector<double> axes;
  std::vector<unsigned char> notes;

  // axes holds nine doubles per structure, and structure s writes its block starting at 9 * s.
  KernelModel() : prec(natom + 1), bond(natom + 1), tau(natom + 1), theta(natom + 1),
                  shape(nstru + 1), spans(nstru + 1), xyz(natom + 1), axes(9 * (nstru + 1)),
                  notes(natom + 1) {
    // Precursors make structure 1 a tree on atoms 1 to 10 (4 carries both 5 and 7, 3 carries 4 and
    // 10), structure 2 the straight chain 11 to 15, 16 alone, and 18 hanging on 17.
    const int p[] = {0, 0, 1, 2, 3, 4, 5, 4, 7, 6, 3, 0, 11, 12, 13, 14, 0, 0, 17};
    const double b[] = {0, 0, 1.53, 1.47, 1.33, 1.52, 1.41, 1.24, 1.50, 1.09, 1.45,
                        0, 1.39, 1.40, 1.38, 1.51, 0, 0, 1.23};
    // Angles stay zero where a structure has too few atoms before them: tau counts from a
    // structure's third atom and theta from its fourth.
    const double t[] = {0, 0, 0, 111, 117, 109.5, 121, 123, 105, 98, 112,
                        0, 0, 119, 122, 116, 0, 0, 0};
    const double h[] = {0, 0, 0, 0, -62, 178, 55, 118, -35, 73, -140,
                        0, 0, 0, 12, -95, 0, 0, 0};
    for (int i = 0; i <= natom; ++i) {
      prec[i] = p[i];
      bond[i] = b[i];
      tau[i] = t[i] * kDeg;
      theta[i] = h[i] * kDeg;
    }
    // Each entry gives the first, last and root atom, a three-digit epsilon order, three epsilons
    // and the shift S; the single atom gets order 0 and zero epsilons.
    shape[1] = {1, 10, 5, 231, {10 * kDeg, -25 * kDeg, 40 * kDeg}, 4.5};
    shape[2] = {11, 15, 15, 312, {5 * kDeg, 15 * kDeg, -20 * kDeg}, 2.0};
    shape[3] = {16, 16, 16, 0, {0, 0, 0}, 7.0};
    shape[4] = {17, 18, 18, 123, {0, 30 * kDeg, 20 * kDeg}, 1.5};
    // spans repeats only first, last and root, the part angleDerivatives takes.
    for (int s = 1; s <= nstru; ++s) spans[s] = {shape[s].first, shape[s].last, shape[s].root};
  }
  // The view points into this object's vectors, so a copied model such as up or dn must call
  // chain() itself rather than reuse the original's pointers, which build() does on every call.
  ChainArrays chain() { return {prec.data(), bond.data(), tau.data(), theta.data(), xyz.data()}; }
  // Structures are placed in order 1 to nstru; ASSERT_EQ in a void function only leaves build(),
  // so the calling test keeps running after a failed placement and reports the ASSERT failure.
  void build() {
    for (int s = 1; s <= nstru; ++s)
      ASSERT_EQ(placeStructure(chain(), shape[s], notes.data(), &axes[9 * s]), 0);
  }
  // Linear search over the structure ranges; an atom in no range gives 0.
  int structOf(int i) const {
    for (int s = 1; s <= nstru; ++s)
      if (i >= shape[s].first && i <= shape[s].last) return s;
    return 0;
  }
};

TEST(GeomHelpers, CrossRotateTransformPremultiply) {
  const double u[3] = {1, 2, 3}, v[3] = {-2, 0.5, 4};
  double w[3];
  cross3(u, v, w);
  EXPECT_DOUBLE_EQ(w[0], 2 * 4 - 3 * 0.5);
  EXPECT_DOUBLE_EQ(w[1], 3 * -2 - 1 * 4);
  EXPECT_DOUBLE_EQ(w[2], 1 * 0.5 - 2 * -2);
  // T is a row-major 3x3 block followed by a translation: row 0 (0, -1, 0) gives -2 for p = (1, 2,
  // 3), plus 10 makes 8; row 1 gives 1 + 20 = 21; row 2 gives 6 + 30 = 36.
  const double T[12] = {0, -1, 0, 1, 0, 0, 0, 0, 2, 10, 20, 30};
  double p[3] = {1, 2, 3};
  transform34(T, p);
  EXPECT_DOUBLE_EQ(p[0], 8);
  EXPECT_DOUBLE_EQ(p[1], 21);
  EXPECT_DOUBLE_EQ(p[2], 36);
  const double A[9] = {1, 2, 0, 0, 1, 0, 3, 0, 1};
  double B[9] = {0, 1, 0, 1, 0, 0, 0, 0, 1};
  // The product overwrites B, so B is both an input and the result.
  premultiply3(A, B);  // A*B swaps the first two columns of A
  const double AB[9] = {2, 1, 0, 1, 0, 0, 0, 3, 1};
  for (int n = 0; n < 9; ++n) EXPECT_DOUBLE_EQ(B[n], AB[n]);
}

// Axes along z and along y are the two cases where the angles of the frame fall back on fixed
// values.
TEST(GeomHelpers, BondFrameDegenerateAxes) {
  const double o[3] = {0, 0, 0}, c[3] = {1, 0, 0};
  const double alongZ[3] = {0, 0, 2}, alongY[3] = {0, 3, 0};
  BondFrame f = bondFrame(alongZ, o, c, 0);
  EXPECT_NEAR(std::atan2(f.sphi, f.cphi), -M_PI / 2, 1e-15);  // atan2(-dz, 0)
  f = bondFrame(alongY, o, c, 0);
  EXPECT_EQ(f.sphi, 0.0);
  EXPECT_EQ(f.cphi, 1.0);
  EXPECT_NEAR(f.spsi, 1.0, 1e-15);
}

TEST(LinkedKernels, PlacedAtomHasBondAngleAndTorsion) {
  const double c[3] = {0.3, -1.1, 0.4}, b[3] = {1.0, 0.2, -0.5}, a[3] = {2.1, 0.9, 0.3};
  // Tau sweeps from nearly straight to nearly linear and theta covers both signs and cis; angdiff
  // wraps the difference, so -179 degrees matches a torsion returned as 181.
  for (double tdeg : {15.0, 90.0, 112.0, 170.0})
    for (double hdeg : {-179.0, -60.0, 0.0, 35.0, 120.0}) {
      double out[3];
      placeAtom(a, b, c, 1.37, tdeg * kDeg, hdeg * kDeg, out);
      EXPECT_NEAR(testgeom::dist(out, a), 1.37, 1e-12);
      EXPECT_NEAR(testgeom::angle(b, a, out), tdeg * kDeg, 1e-10);
      EXPECT_NEAR(testgeom::angdiff(testgeom::torsion(c, b, a, out), hdeg * kDeg), 0, 1e-10);
    }
}

TEST(LinkedKernels, RightAngleChainBeforeOrientation) {
  int prec[] = {0, 0, 1, 2};
  double bond[] = {0, 0, 1.5, 1.2}, tau[] = {0, 0, 0, M_PI / 2}, theta[4] = {};
  Vec3 xyz[4];
  unsigned char notes[4] = {};
  // With prec 0 for atom 1, bond[2] is the 1-2 distance: atom 2 sits at the origin, atom 1 at
  // (-1.5, 0, 0), and a right angle puts atom 3 on +y at 1.2.
  ASSERT_EQ(buildStructure({prec, bond, tau, theta, xyz}, 1, 3, notes), 0);
  EXPECT_NEAR(xyz[1][0], -1.5, 1e-15);
  EXPECT_EQ(xyz[2], (Vec3{0, 0, 0}));
  EXPECT_NEAR(xyz[3][0], 0, 1e-15);
  EXPECT_NEAR(xyz[3][1], 1.2, 1e-15);
  EXPECT_EQ(xyz[3][2], 0);
}

TEST(LinkedKernels, ModelReproducesCardGeometry) {
  KernelModel m;
  m.build();
  // Only the two larger structures have enough atoms to check angles and torsions; 16 and 17-18
  // are checked after the loop.
  for (int s = 1; s <= 2; ++s) {
    const int f = m.shape[s].first;
    for (int i = f + 1; i <= m.shape[s].last; ++i) {
      const int a = m.prec[i];
      EXPECT_NEAR(testgeom::dist(m.xyz[i].data(), m.xyz[a].data()), m.bond[i], 1e-12) << i;
      // Atom f + 1 has only a bond and f + 2 a bond and an angle, because their precursor chains
      // stop at the structure's first atom.
      if (i < f + 2) continue;
      const int b = m.prec[a];
      EXPECT_NEAR(testgeom::angle(m.xyz[b].data(), m.xyz[a].data(), m.xyz[i].data()), m.tau[i],
                  1e-10)
          << i;
      if (i < f + 3) continue;
      const int c = m.prec[b];
      const double t = testgeom::torsion(m.xyz[c].data(), m.xyz[b].data(), m.xyz[a].data(),
                                         m.xyz[i].data());
      EXPECT_NEAR(testgeom::angdiff(t, m.theta[i]), 0, 1e-10) << i;
    }
    // The root ends at (S, 0, 0).
    const Vec3& r = m.xyz[m.shape[s].root];
    EXPECT_NEAR(r[0], m.shape[s].S, 1e-12);
    EXPECT_NEAR(r[1], 0, 1e-12);
    EXPECT_NEAR(r[2], 0, 1e-12);
  }
  EXPECT_EQ(m.xyz[16], (Vec3{7.0, 0, 0}));  // one atom at (S, 0, 0)
  EXPECT_NEAR(testgeom::dist(m.xyz[17].data(), m.xyz[18].data()), 1.23, 1e-12);
}

// With zero epsilons and zero S, the placed frame itself shows: root at the origin, its precursor
// on +x and the precursor's precursor in the xy plane.
TEST(LinkedKernels, OrientationFrameWithoutEpsilons) {
  KernelModel m;
  for (int s = 1; s <= m.nstru; ++s) {
    m.shape[s].eps[0] = m.shape[s].eps[1] = m.shape[s].eps[2] = 0;
    m.shape[s].S = 0;
  }
  m.build();
  // Structure 1: root 5, precursor 4 on +x, 3 in the xy plane with y < 0.
  EXPECT_NEAR(m.xyz[5][0], 0, 1e-12);
  EXPECT_NEAR(m.xyz[4][0], m.bond[5], 1e-12);
  EXPECT_NEAR(m.xyz[4][1], 0, 1e-12);
  EXPECT_NEAR(m.xyz[4][2], 0, 1e-12);
  EXPECT_NEAR(m.xyz[3][2], 0, 1e-12);
  EXPECT_LT(m.xyz[3][1], 0);
  // Two-atom structure: the chosen roll puts the root at the origin and its
  // precursor on +x, both on the x axis.
  EXPECT_NEAR(m.xyz[18][0], 0, 1e-15);
  EXPECT_NEAR(m.xyz[17][0], 1.23, 1e-15);
  EXPECT_NEAR(std::fabs(m.xyz[17][1]) + std::fabs(m.xyz[17][2]), 0, 1e-15);
}

// Worked rows: tau 200 is stored as 360 - 200 = 160 with theta 40 + 180 = 220, wrapped to -140; a
// negative tau changes sign and moves theta by 180; 0.003 and 180 stay stored but the used tau is
// held to 0.005 and 179.995.
TEST(LinkedKernels, TauNormalisationCases) {
  struct Case {
    double tau_deg, theta_deg, stored_tau, stored_theta, used_tau;
    unsigned notes;
  } cases[] = {
      {0.003, 10, 0.003, 10, 0.005, TAU_MADE_SAFE},
      {-30, 10, 30, -170, 30, TAU_FLIPPED},
      {-30, -170, 30, 10, 30, TAU_FLIPPED},
      {180, 40, 180, 40, 179.995, TAU_MADE_SAFE},
      {200, 40, 160, -140, 160, TAU_FLIPPED},
      {109.5, 40, 109.5, 40, 109.5, TAU_OK},
  };
  for (const Case& c : cases) {
    double tau = c.tau_deg * kDeg, theta = c.theta_deg * kDeg, used = 0;
    EXPECT_EQ(normaliseTau(tau, theta, used), c.notes) << c.tau_deg;
    EXPECT_NEAR(tau / kDeg, c.stored_tau, 1e-9) << c.tau_deg;
    EXPECT_NEAR(theta / kDeg, c.stored_theta, 1e-9) << c.tau_deg;
    EXPECT_NEAR(used / kDeg, c.used_tau, 1e-4) << c.tau_deg;
  }
  // A flipped pair puts the atom exactly where the raw pair did.
  const double c3[3] = {0.3, -1.1, 0.4}, b3[3] = {1.0, 0.2, -0.5}, a3[3] = {2.1, 0.9, 0.3};
  double raw[3], flipped[3], tau = -30 * kDeg, theta = 25 * kDeg, used;
  placeAtom(a3, b3, c3, 1.4, tau, theta, raw);
  normaliseTau(tau, theta, used);
  placeAtom(a3, b3, c3, 1.4, used, theta, flipped);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(raw[k], flipped[k], 1e-12);
}

TEST(LinkedKernels, BuildStopsAtZeroBond) {
  KernelModel m;
  // A zero bond inside structure 1 makes the build stop and return that atom's number.
  m.bond[7] = 0.0;
  std::vector<unsigned char> notes(m.natom + 1);
  EXPECT_EQ(buildStructure(m.chain(), 1, 10, notes.data()), 7);
}

TEST(LinkedKernels, EpsilonOrderCodes) {
  // R gives the row-major rotation about axis 1, 2 or 3 (x, y, z) by angle e, with the sines laid
  // out as in the x, y and z literals.
  auto R = [](int axis, double e, double* out) {
    const double c = std::cos(e), s = std::sin(e);
    const double x[9] = {1, 0, 0, 0, c, s, 0, -s, c}, y[9] = {c, 0, -s, 0, 1, 0, s, 0, c},
                 z[9] = {c, s, 0, -s, c, 0, 0, 0, 1};
    const double* src = axis == 1 ? x : axis == 2 ? y : z;
    for (int n = 0; n < 9; ++n) out[n] = src[n];
  };
  const double eps[3] = {0.3, -0.7, 1.1};
  // Axes in the order they act, for each code.
  struct Case {
    // Codes 231 and 312 do not read as the acting order: 231 turns about z first, then x, then y.
    int code, first, second, third;
  } cases[] = {{123, 1, 2, 3}, {132, 1, 3, 2}, {213, 2, 1, 3},
               {321, 3, 2, 1}, {231, 3, 1, 2}, {312, 2, 3, 1}};
  for (const Case& c : cases) {
    double M[9], axes[9], expect[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, Rk[9];
    for (int ax : {c.first, c.second, c.third}) {
      R(ax, eps[ax - 1], Rk);
      // Each later rotation multiplies from the left, so expect ends as R(third) * R(second) *
      // R(first).
      premultiply3(Rk, expect);
    }
    epsilonRotation(c.code, eps, M, axes);
    for (int n = 0; n < 9; ++n) EXPECT_NEAR(M[n], expect[n], 1e-14) << c.code;
    const double zero[3] = {0, 0, 0};
    epsilonRotation(c.code, zero, M, axes);
    // Indices 0, 4 and 8 are the diagonal of a row-major 3x3, so zero epsilons must give the
    // identity exactly, not merely nearly.
    for (int n = 0; n < 9; ++n) EXPECT_EQ(M[n], (n % 4 == 0) ? 1.0 : 0.0) << c.code;
  }
  // 312 with Ep-Y = 90 degrees alone: a quarter turn about y.
  double M[9], axes[9];
  const double ey[3] = {0, M_PI / 2, 0};
  epsilonRotation(312, ey, M, axes);
  const double expect[9] = {0, 0, -1, 0, 1, 0, 1, 0, 0};
  for (int n = 0; n < 9; ++n) EXPECT_NEAR(M[n], expect[n], 1e-15);
}

// Derivatives of the structure parameters (epsilons, S) against central
// differences of the rebuilt coordinates.
TEST(LinkedKernels, EpsilonAndShiftDerivativesMatchFiniteDifferences) {
  KernelModel m;
  m.build();
  // A step of 1e-6 leaves central differences within the 1e-7 tolerance used below.
  const double h = 1e-6;
  for (int s : {1, 2, 4}) {
    for (int k = 0; k < 4; ++k) {
      if (s == 4 && k == 0) continue;  // Ep-X of a two-atom structure is not refinable
      KernelModel up = m, dn = m;
      // k from 0 to 2 steps one epsilon, k = 3 steps S; structure 3 is left out, having a single
      // atom.
      double* pu = (k < 3) ? &up.shape[s].eps[k] : &up.shape[s].S;
      double* pd = (k < 3) ? &dn.shape[s].eps[k] : &dn.shape[s].S;
      *pu += h;
      *pd -= h;
      up.build();
      dn.build();
      for (int i = m.shape[s].first; i <= m.shape[s].last; ++i) {
        // Moving S shifts a whole structure along x, so its derivative is (1, 0, 0) for every atom
        // and is not computed.
        double d[3] = {1, 0, 0};
        if (k < 3) {
          // The axis of epsilon k is column k of the structure's row-major block, at offsets k, 3
          // + k and 6 + k.
          const double a[3] = {m.axes[9 * s + k], m.axes[9 * s + 3 + k], m.axes[9 * s + 6 + k]};
          epsilonDerivative(a, m.shape[s].S, m.xyz[i].data(), d);
        }
        for (int c = 0; c < 3; ++c)
          EXPECT_NEAR(d[c], (up.xyz[i][c] - dn.xyz[i][c]) / (2 * h), 1e-7)
              << "structure " << s << " param " << k << " atom " << i;
      }
    }
  }
}

// Runs angleDerivatives for atom j into a one-slot store and compares every
// atom of the model with central differences of the coordinates in which
// the listed thetas (or the tau of j) are moved together.
void checkAngleDerivative(KernelModel& m, int j, bool torsion, std::vector<int> dep) {
  m.build();
  // One slot of 3 * natom doubles, zeroed first so that atoms the kernel never writes compare
  // against exactly 0.
  std::vector<double> store(3 * m.natom, 0.0);
  std::vector<int> mark(m.natom + 1);
  DerivView d{store.data(), 1};
  ASSERT_EQ(angleDerivatives(m.natom, m.prec.data(), m.bond.data(), m.xyz.data(),
                             m.spans.data(), m.nstru, j, torsion, dep.data(),
                             static_cast<int>(dep.size()), mark.data(), d, 1),
            0);
  const double h = 1e-6;
  KernelModel up = m, dn = m;
  std::vector<int> moved = dep;
  moved.push_back(j);
  // For a torsion j and each tied atom are stepped together; for tau the loop stops after its
  // first entry, which is j when dep is empty, as in every tau call here.
  for (int a : moved) {
    if (torsion) {
      up.theta[a] += h;
      dn.theta[a] -= h;
    } else {
      up.tau[a] += h;
      dn.tau[a] -= h;
    }
    if (!torsion) break;
  }
  up.build();
  dn.build();
  // Every atom of every structure is compared, so an atom outside the moved subtree must show a
  // zero derivative as well.
  for (int i = 1; i <= m.natom; ++i)
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(d.at(1, i)[c], (up.xyz[i][c] - dn.xyz[i][c]) / (2 * h), 2e-7)
          << (torsion ? "theta " : "tau ") << j << " atom " << i << " comp " << c;
}

TEST(LinkedKernels, ThetaDerivativesMatchFiniteDifferences) {
  // 4 and 5 have the root downstream, 6 and 9 lie below the root, 7, 8, 10
  // are side branches; 14, 15 in the chain rooted at its last atom.
  for (int j : {4, 5, 6, 7, 8, 9, 10, 14, 15}) {
    KernelModel m;
    checkAngleDerivative(m, j, true, {});
  }
}

TEST(LinkedKernels, TauDerivativesMatchFiniteDifferences) {
  // Tau is tested from each structure's third atom, so 3 and 13 join the theta list.
  for (int j : {3, 4, 5, 6, 7, 8, 9, 10, 13, 14, 15}) {
    KernelModel m;
    checkAngleDerivative(m, j, false, {});
  }
}

TEST(LinkedKernels, UpstreamAtomsStillAndRootFixed) {
  KernelModel m;
  m.build();
  std::vector<double> store(3 * m.natom, 0.0);
  std::vector<int> mark(m.natom + 1);
  DerivView d{store.data(), 1};
  // Theta of 6 (below the root 5): only 6 and 9 move.
  angleDerivatives(m.natom, m.prec.data(), m.bond.data(), m.xyz.data(), m.spans.data(),
                   m.nstru, 6, true, nullptr, 0, mark.data(), d, 1);
  // EXPECT_EQ against 0.0 checks that every atom other than 6 and 9 is never written; 5, the root,
  // stays fixed.
  for (int i = 1; i <= m.natom; ++i) {
    const double n = std::fabs(d.at(1, i)[0]) + std::fabs(d.at(1, i)[1]) + std::fabs(d.at(1, i)[2]);
    if (i == 6 || i == 9)
      EXPECT_GT(n, 0.1) << i;
    else
      EXPECT_EQ(n, 0.0) << i;
  }
}

TEST(LinkedKernels, ThetaTieSharingPrecursorsIsExact) {
  // 5 and 7 both hang on 4 whose precursor is 3: tying theta 5 to theta 7
  // moves 5 (and the root with it) exactly as changing both thetas.
  KernelModel m;
  checkAngleDerivative(m, 7, true, {5});
}

TEST(LinkedKernels, TiedAtomTurnsAboutGoverningAxis) {
  // 9 hangs on 6, not on 4: tied to theta 7 it turns about the bond 3->4
  // through 4, like 7 itself.
  KernelModel m;
  m.build();
  std::vector<double> store(3 * m.natom, 0.0);
  std::vector<int> mark(m.natom + 1);
  DerivView d{store.data(), 1};
  const int dep[] = {9};
  ASSERT_EQ(angleDerivatives(m.natom, m.prec.data(), m.bond.data(), m.xyz.data(),
                             m.spans.data(), m.nstru, 7, true, dep, 1, mark.data(), d, 1),
            0);
  // The expected velocity is the unit vector of bond 3 -> 4 crossed with the arm from 4 to 9.
  double u[3], r[3], expect[3];
  for (int k = 0; k < 3; ++k) {
    u[k] = (m.xyz[4][k] - m.xyz[3][k]) / testgeom::dist(m.xyz[4].data(), m.xyz[3].data());
    r[k] = m.xyz[9][k] - m.xyz[4][k];
  }
  cross3(u, r, expect);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(d.at(1, 9)[k], expect[k], 1e-12);
  EXPECT_EQ(d.at(1, 6)[0], 0.0);  // 9's own precursor stays
}

TEST(LinkedKernels, DownstreamTieIsDependenceError) {
  KernelModel m;
  m.build();
  std::vector<double> store(3 * m.natom, 0.0);
  std::vector<int> mark(m.natom + 1);
  DerivView d{store.data(), 1};
  // Returning the number of the offending tied atom, rather than 0, signals that the tie cannot be
  // applied.
  const int dep[] = {9};  // 9 lies below 5
  EXPECT_EQ(angleDerivatives(m.natom, m.prec.data(), m.bond.data(), m.xyz.data(),
                             m.spans.data(), m.nstru, 5, true, dep, 1, mark.data(), d, 1),
            9);
}

}  // namespace
}  // namespace sarvoke
