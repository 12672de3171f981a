// Kernels of the structure-factor subsystem on their own: Bessel functions
// against independent values, the selection rule, the stepped atom sums
// against the plain ones, the type factors, spot completion and statistics.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "common/xray.h"
#include "sfactors/bessel.h"
#include "sfactors/helix_sums.h"
#include "sfactors/scatter.h"
#include "sfactors/spots.h"
#include "sfactors/stats.h"

namespace sarvoke {
namespace {

TEST(Besj, MatchesTabulatedValuesAndTheLibraryFunction) {
  // Values of J_n(x) from standard tables (Abramowitz and Stegun, table 9.4).
  struct Case {
    double x;
    int n;
    double value;
  };
  const Case cases[] = {{1.0, 2, 0.1149034849}, {5.0, 10, 1.4678026e-3}, {2.0, 3, 0.1289432495},
                        {1.0, 5, 2.497577302e-4}};
  for (const Case& c : cases) {
    int status = -1;
    EXPECT_NEAR(BESJ(c.x, c.n, 0.001, status), c.value, 2e-6 * std::max(1.0, c.value * 1e3))
        << "J_" << c.n << "(" << c.x << ")";
    EXPECT_EQ(status, 0);
  }
  EXPECT_EQ(besj_miller(1e-21, 4, 0.001), 0.0);
  // Across the table range the recurrence start n + 4 sqrt(n) is ample for
  // the orders the table keeps.
  for (double x : {0.05, 3.3, 17.85, 31.0, 44.4}) {
    for (int n : {40, 41})
      EXPECT_NEAR(besj_miller(x, n, 0.001), std::cyl_bessel_j(static_cast<double>(n), x), 2e-5)
          << n << " " << x;
  }
}

TEST(BesselTable, InterpolatesEveryOrderWithinTheLinearError) {
  static BesselTableData t;
  const int N = highest_bessel_order();
  EXPECT_EQ(N, 40);
  build_bessel_table(t, N);
  double J[BESSEL_MAX_ORDER + 2];
  // Linear interpolation on a 0.05 grid: error at most h^2/8 max|J''| < 3.2e-4.
  double worst = 0.0;
  for (double x : {0.0, 0.013, 0.049, 0.05, 0.77, 1.2345, 6.02, 12.5, 25.03, 38.91, 50.0}) {
    ASSERT_TRUE(bessel_values(t, x, J));
    for (int n = 0; n <= N + 1; ++n)
      worst = std::max(worst, std::fabs(J[n] - std::cyl_bessel_j(static_cast<double>(n), x)));
  }
  EXPECT_LT(worst, 3.2e-4);
  EXPECT_DOUBLE_EQ((bessel_values(t, 0.0, J), J[0]), 1.0);
  EXPECT_TRUE(bessel_values(t, 50.0499, J));
  EXPECT_FALSE(bessel_values(t, 50.06, J));  // beyond the last point: error 9
}

// One order over many atoms gives the bits of the whole-row interpolation,
// below the first point (J_0 there has its own formula) and up to the last.
TEST(BesselTable, OneOrderOverAtomsEqualsTheWholeRow) {
  static BesselTableData t;
  const int N = highest_bessel_order();
  build_bessel_table(t, N);
  const std::vector<double> xs = {0.0, 0.013, 0.049, 0.05, 0.77, 6.02, 25.03, 50.0, 50.0499};
  const int n = static_cast<int>(xs.size());
  std::vector<int> row(n);
  std::vector<double> frac(n);
  for (int i = 0; i < n; ++i) ASSERT_TRUE(bessel_place(xs[i], row[i], frac[i])) << xs[i];
  int r;
  double f;
  EXPECT_FALSE(bessel_place(50.06, r, f));
  // Every order once, out of their natural order.
  std::vector<int> orders;
  for (int m = N + 1; m >= 0; m -= 2) orders.push_back(m);
  for (int m = N; m >= 0; m -= 2) orders.push_back(m);
  ASSERT_EQ(static_cast<int>(orders.size()), N + 2);
  const long stride = n + 3;
  std::vector<double> all(stride * orders.size());
  bessel_orders_values(t, orders.data(), N + 2, n, row.data(), frac.data(), xs.data(), all.data(),
                       stride);
  double whole[BESSEL_MAX_ORDER + 2];
  for (int i = 0; i < n; ++i) {
    ASSERT_TRUE(bessel_values(t, xs[i], whole));
    for (size_t j = 0; j < orders.size(); ++j)
      EXPECT_EQ(all[j * stride + i], whole[orders[j]])
          << "J_" << orders[j] << "(" << xs[i] << ")";
  }
}

TEST(HelixOrders, SelectionRuleOfTheTenThreeHelix) {
  int o[200];
  ASSERT_EQ(helix_orders(0, 10, 3, 40, o, 200), 9);
  for (int k = 0; k < 9; ++k) EXPECT_EQ(o[k], -40 + 10 * k);
  ASSERT_EQ(helix_orders(1, 10, 3, 40, o, 200), 8);
  const int want[] = {-33, -23, -13, -3, 7, 17, 27, 37};
  for (int k = 0; k < 8; ++k) EXPECT_EQ(o[k], want[k]);
  // Left-handed 10/3 (T' = 7): layer line 7 holds n = 1 (7 = 7 * 1 + 10 * 0).
  const int c = helix_orders(7, 10, 7, 40, o, 200);
  EXPECT_TRUE(std::find(o, o + c, 1) != o + c);
  // Special mode: a Bragg reflection keeps only T' n = L, continuous data the others.
  OrderSet s;
  make_order_set(o, helix_orders(3, 10, 3, 40, o, 200), 3, 3, 1, s);
  int used = 0;
  for (int k = 0; k < s.count; ++k)
    if (s.use[k]) {
      EXPECT_EQ(s.n(k), 1);
      ++used;
    }
  EXPECT_EQ(used, 1);
  make_order_set(o, helix_orders(2, 10, 3, 40, o, 200), 2, 3, 1, s);
  for (int k = 0; k < s.count; ++k) EXPECT_FALSE(s.use[k]);  // no T' n = 2: nothing
}

TEST(HelixAtomSums, SteppedAnglesAgreeWithPlainSinesAndCosines) {
  static BesselTableData t;
  build_bessel_table(t, highest_bessel_order());
  const int n = 50;
  std::vector<double> r(n), phi(n), z(n), w(n);
  std::vector<int> st(n);
  for (int i = 0; i < n; ++i) {
    r[i] = 0.3 + 0.17 * i;
    phi[i] = -3.0 + 0.123 * i;
    z[i] = -4.0 + 0.2 * i;
    w[i] = i == 7 ? 0.0 : 1.0 + 0.1 * (i % 5);
    st[i] = i % 2;
  }
  HelixAtoms a{n, r.data(), phi.data(), z.data(), w.data(), st.data()};
  int o[200];
  OrderSet os;
  make_order_set(o, helix_orders(4, 10, 3, 40, o, 200), 4, 3, 0, os);
  HelixWork work;
  for (int strands : {1, 2}) {
    std::vector<double> G1(4 * os.count), G2(4 * os.count);
    EXPECT_EQ(helix_atom_sums(t, a, 0.21, 0.8, os, 2, strands, G1.data(), work, nullptr), -1);
    EXPECT_EQ(helix_atom_sums_plain(t, a, 0.21, 0.8, os, 2, strands, G2.data()), -1);
    for (size_t k = 0; k < G1.size(); ++k) EXPECT_NEAR(G1[k], G2[k], 1e-11);
    if (strands == 2) {
      for (size_t k = 1; k < G1.size(); k += 2) EXPECT_EQ(G1[k], 0.0);
    }
  }
  double xbad = 0;
  r[3] = 40.0;  // 2 pi 0.21 40 = 52.8
  EXPECT_EQ(helix_atom_sums(t, a, 0.21, 0.8, os, 2, 1, std::vector<double>(4 * os.count).data(),
                            work, &xbad),
            3);
  EXPECT_NEAR(xbad, 2 * M_PI * 0.21 * 40.0, 1e-12);
}

// The per-atom order terms the gradient reads, against their definition:
// a = w J_n, theta = Z z - n phi, (a cos, a sin, pi R w (J_{n-1} - J_{n+1})
// cos/sin); an order the special mode leaves out has none.  The terms are
// held order-major with a stride larger than the atom count, as the phase
// holds them.
TEST(HelixAtomSums, OrderTermsFollowTheirDefinition) {
  static BesselTableData t;
  build_bessel_table(t, highest_bessel_order());
  const int n = 23;
  const long stride = 31;
  std::vector<double> r(n), phi(n), z(n), w(n);
  std::vector<int> st(n, 0);
  for (int i = 0; i < n; ++i) {
    r[i] = i == 0 ? 0.01 : 0.5 + 0.41 * i;  // atom 0 below the first table point
    phi[i] = -2.9 + 0.25 * i;
    z[i] = 3.0 - 0.3 * i;
    w[i] = i == 5 ? 0.0 : 2.0 + 0.3 * (i % 4);
  }
  HelixAtoms a{n, r.data(), phi.data(), z.data(), w.data(), st.data()};
  int o[200];
  OrderSet os;
  make_order_set(o, helix_orders(3, 10, 3, 40, o, 200), 3, 3, 1, os);  // special: n = 1 only
  ASSERT_GT(os.count, 3);
  const double R = 0.17, Z = 0.6;
  HelixWork work;
  work.size(n);
  helix_step_factors(a, os.step, work.cs.data(), work.ss.data());
  helix_layer_phases(a, Z, os.first, work.c0.data(), work.s0.data());
  const HelixAngles ang{work.c0.data(), work.s0.data(), work.cs.data(), work.ss.data()};
  std::vector<double> c(stride * os.count, 9.0), s(c), rc(c), rs(c), G(2 * os.count);
  const HelixTerms terms{stride, c.data(), s.data(), rc.data(), rs.data()};
  ASSERT_EQ(helix_atom_sums(t, a, ang, R, os, 1, 1, G.data(), &terms, work, nullptr), -1);
  double J[BESSEL_MAX_ORDER + 2];
  auto jn = [&](int m) { return m >= 0 ? J[m] : (m % 2 ? -J[-m] : J[-m]); };
  for (int k = 0; k < os.count; ++k) {
    const int nk = os.n(k);
    double sre = 0.0, sim = 0.0;
    for (int i = 0; i < n; ++i) {
      ASSERT_TRUE(bessel_values(t, 2 * M_PI * R * r[i], J));
      const double th = Z * z[i] - nk * phi[i];
      const double on = os.use[k] ? 1.0 : 0.0;
      const double aw = on * w[i] * jn(nk);
      const double dr = on * M_PI * R * w[i] * (jn(nk - 1) - jn(nk + 1));
      const long at = k * stride + i;
      EXPECT_NEAR(c[at], aw * std::cos(th), 1e-12) << nk << " " << i;
      EXPECT_NEAR(s[at], aw * std::sin(th), 1e-12) << nk << " " << i;
      EXPECT_NEAR(rc[at], dr * std::cos(th), 1e-12) << nk << " " << i;
      EXPECT_NEAR(rs[at], dr * std::sin(th), 1e-12) << nk << " " << i;
      sre += aw * std::cos(th);
      sim += aw * std::sin(th);
    }
    EXPECT_NEAR(G[2 * k], sre, 1e-11) << nk;
    EXPECT_NEAR(G[2 * k + 1], sim, 1e-11) << nk;
  }
}

// The atom-by-atom form of the sums, the terms and the gradient: every
// order of an atom before the next atom, J_n from the whole table row.
struct AtomByAtom {
  std::vector<double> G, c, s, rc, rs;  // terms order-major, stride n
};
AtomByAtom atom_by_atom(const BesselTableData& t, const HelixAtoms& a, double R, double Z,
                        const OrderSet& os, int nstru, int strands) {
  const int nk = os.count, n = a.n;
  AtomByAtom out;
  out.G.assign(2 * nstru * nk, 0.0);
  for (auto* v : {&out.c, &out.s, &out.rc, &out.rs}) v->assign(static_cast<size_t>(n) * nk, 0.0);
  const double twopiR = 2.0 * 3.14159265358979323846 * R, piR = 0.5 * twopiR;
  const double h = strands == 2 ? 2.0 : 1.0, bim = strands == 2 ? 0.0 : 1.0;
  auto at = [](const double* J, int m, double& sign) {
    sign = (m < 0 && (-m & 1)) ? -1.0 : 1.0;
    return J[m < 0 ? -m : m];
  };
  double J[BESSEL_MAX_ORDER + 2];
  for (int i = 0; i < n; ++i) {
    const double w = a.weight[i];
    if (std::fabs(w) < 1e-10) continue;
    EXPECT_TRUE(bessel_values(t, twopiR * a.r[i], J));
    double ec = std::cos(Z * a.z[i] - os.first * a.phi[i]);
    double es = std::sin(Z * a.z[i] - os.first * a.phi[i]);
    const double sc = std::cos(os.step * a.phi[i]), ss = -std::sin(os.step * a.phi[i]);
    double* g = out.G.data() + 2 * nk * a.structure[i];
    for (int k = 0; k < nk; ++k) {
      if (os.use[k]) {
        double sn, sm, sp;
        const double jn = at(J, os.n(k), sn), jm = at(J, os.n(k) - 1, sm), jp = at(J, os.n(k) + 1, sp);
        const double aw = w * sn * jn, ac = aw * ec, as = aw * es;
        g[2 * k] += h * ac;
        g[2 * k + 1] += bim * as;
        const double dr = piR * w * (sm * jm - sp * jp);
        const size_t o = static_cast<size_t>(k) * n + i;
        out.c[o] = ac;
        out.s[o] = as;
        out.rc[o] = dr * ec;
        out.rs[o] = dr * es;
      }
      const double nc = ec * sc - es * ss;
      es = es * sc + ec * ss;
      ec = nc;
    }
  }
  return out;
}

// The loops over the atoms order by order give the bits of the atom-by-atom
// form: every sum keeps the order of the atoms, whatever the structures'
// runs, the strands, the orders left out, atoms without weight or below the
// first table point.
TEST(HelixAtomSums, OrderByOrderLoopsGiveTheBitsOfTheAtomByAtomForm) {
  static BesselTableData t;
  build_bessel_table(t, highest_bessel_order());
  const int n = 61, nstru = 3;
  std::vector<double> r(n), phi(n), z(n), w(n);
  std::vector<int> st(n);
  for (int i = 0; i < n; ++i) {
    r[i] = i == 4 ? 0.02 : 0.3 + 0.29 * i;
    phi[i] = -3.1 + 0.101 * i;
    z[i] = 7.0 - 0.37 * i;
    w[i] = i == 9 ? 0.0 : 1.5 + 0.7 * std::sin(0.3 * i);
    st[i] = i < 20 ? 0 : i < 45 ? (i % 3 == 0 ? 2 : 1) : 0;  // runs, interleaving, a return
  }
  const HelixAtoms a{n, r.data(), phi.data(), z.data(), w.data(), st.data()};
  struct Case {
    int L, special, strands;
  } cases[] = {{4, 0, 1}, {4, 0, 2}, {3, 1, 1}, {13, 2, 1}, {0, 0, 1}};
  for (const Case& cs : cases) {
    int o[200];
    OrderSet os;
    make_order_set(o, helix_orders(cs.L, 10, 3, 40, o, 200), cs.L, 3, cs.special, os);
    const double R = 0.23, Z = 0.7;
    const AtomByAtom ref = atom_by_atom(t, a, R, Z, os, nstru, cs.strands);
    HelixWork work;
    work.size(n);
    helix_step_factors(a, os.step, work.cs.data(), work.ss.data());
    helix_layer_phases(a, Z, os.first, work.c0.data(), work.s0.data());
    const HelixAngles ang{work.c0.data(), work.s0.data(), work.cs.data(), work.ss.data()};
    const size_t nt = static_cast<size_t>(n) * os.count;
    std::vector<double> c(nt), s(nt), rc(nt), rs(nt), G(2 * nstru * os.count);
    const HelixTerms terms{n, c.data(), s.data(), rc.data(), rs.data()};
    ASSERT_EQ(helix_atom_sums(t, a, ang, R, os, nstru, cs.strands, G.data(), &terms, work, nullptr), -1);
    const std::string tag = "L " + std::to_string(cs.L) + " special " + std::to_string(cs.special) +
                            " strands " + std::to_string(cs.strands);
    for (size_t k = 0; k < G.size(); ++k) EXPECT_EQ(G[k], ref.G[k]) << tag << " G " << k;
    for (size_t k = 0; k < nt; ++k) {
      EXPECT_EQ(c[k], ref.c[k]) << tag << " " << k;
      EXPECT_EQ(s[k], ref.s[k]) << tag << " " << k;
      EXPECT_EQ(rc[k], ref.rc[k]) << tag << " " << k;
      EXPECT_EQ(rs[k], ref.rs[k]) << tag << " " << k;
    }
    // The gradient, against the atom-by-atom loop over the same terms.
    std::vector<double> alpha(nstru * os.count), beta(alpha.size());
    for (size_t k = 0; k < alpha.size(); ++k) {
      alpha[k] = 0.3 + 0.1 * k;
      beta[k] = -0.2 + 0.07 * k;
    }
    std::vector<double> g(3 * n, 1.0), gref(3 * n, 1.0);
    helix_atom_gradient(a, os, Z, alpha.data(), beta.data(), terms, work, g.data());
    for (int i = 0; i < n; ++i) {
      const double* al = alpha.data() + os.count * st[i];
      const double* be = beta.data() + os.count * st[i];
      double gr = 0.0, gp = 0.0, gz = 0.0;
      for (int k = 0; k < os.count; ++k) {
        const size_t q = static_cast<size_t>(k) * n + i;
        const double nn = os.first + k * os.step;
        gr += al[k] * ref.rc[q] + be[k] * ref.rs[q];
        const double v = be[k] * ref.c[q] - al[k] * ref.s[q];
        gp -= nn * v;
        gz += v;
      }
      EXPECT_EQ(g[3 * i], gref[3 * i] + gr) << tag << " atom " << i;
      EXPECT_EQ(g[3 * i + 1], gref[3 * i + 1] + gp) << tag << " atom " << i;
      EXPECT_EQ(g[3 * i + 2], gref[3 * i + 2] + Z * gz) << tag << " atom " << i;
    }
  }
}

TEST(HelixMolecules, CombinationAgainstTheClosedForm) {
  // Two structures, three orders (n = -3, 2, 7), the second order left out.
  int o[3] = {-3, 2, 7};
  OrderSet os;
  make_order_set(o, 3, 0, 1, 0, os);
  os.use[1] = 0;
  const double G[12] = {1.0, 0.5, -2.0, 0.25, 0.75, -1.5, 3.0, 1.0, 0.2, 0.3, -0.4, 0.1};
  const MoleculePhase up{1, 0.8, 0.37, 1.9, false}, down{1, 0.6, -1.1, 0.4, true};
  double Fn[6] = {}, Wup[12] = {}, Wdn[12] = {};
  helix_add_molecule(os, G, up, Fn, Wup, Wdn);
  helix_add_molecule(os, G, down, Fn, Wup, Wdn);
  for (int k = 0; k < 3; ++k) {
    std::complex<double> want = 0.0;
    if (k != 1) {
      const std::complex<double> g(G[6 + 2 * k], G[7 + 2 * k]);
      const int n = o[k];
      want = up.occ * g * std::polar(1.0, n * up.rot + up.tr) +
             down.occ * std::conj(g) * std::polar(1.0, n * down.rot + down.tr);
      EXPECT_NEAR(Wup[6 + 2 * k], up.occ * std::cos(n * up.rot + up.tr), 1e-14);
      EXPECT_NEAR(Wdn[7 + 2 * k], down.occ * std::sin(n * down.rot + down.tr), 1e-14);
    }
    EXPECT_NEAR(Fn[2 * k], want.real(), 1e-13) << k;
    EXPECT_NEAR(Fn[2 * k + 1], want.imag(), 1e-13) << k;
  }
  for (int k = 0; k < 6; ++k) EXPECT_EQ(Wup[k], 0.0);  // structure 0 untouched
}

SpeciesRow species(int s) { return builtin_species(s); }

TEST(TypeFactors, HydrogensSpeciesZeroAndSolventClasses) {
  std::vector<SpeciesRow> sp(cap::SCAT + 1);
  for (int s = 1; s <= 8; ++s) sp[s] = species(s);
  sp[9] = species(2);  // a species 9 with carbon's coefficients and radius
  const int codes[] = {0, 104, 4, 200, 1002, 3004, 4104, 2102, 3009, 4009};
  const int nt = 9;
  TypeFactorTable t;
  const double s2 = 0.16, q = 0.04;
  ASSERT_EQ(evaluate_type_factors(s2, true, codes, nt, sp.data(), 1.0, t), 0);
  const double fO = species_factor(sp[4], q), fH = species_factor(sp[1], q);
  const double f0O = 3.0485 + 2.2868 + 1.5463 + 0.867 + 0.2508;
  EXPECT_NEAR(t.f[1], fO + fH, 1e-12);  // 104: one riding hydrogen
  EXPECT_NEAR(t.f0[1], f0O + 1.0, 1e-12);
  EXPECT_NEAR(t.f[2], fO, 1e-12);
  EXPECT_EQ(t.f[3], 0.0);  // species 0 scatters nothing and has no count
  EXPECT_EQ(t.f0[3], 0.0);
  // Class 1: sphere of the radius, V = 4.18879 r^3 * 0.2984.
  const double r = 1.7, V1 = 4.18879 * r * r * r * 0.2984, x1 = 6.28319 * r * 0.4;
  const double G1 = 3 * (std::sin(x1) - x1 * std::cos(x1)) / (x1 * x1 * x1);
  const double fC = species_factor(sp[2], q);
  EXPECT_NEAR(t.f[4], fC - V1 * G1, 1e-9);
  // Class 3 without hydrogens: fixed volume 9.13 of oxygen, sphere factor of its radius.
  const double V3 = 9.13 * 0.2984, x3 = 6.28319 * 1.4 * 0.4;
  const double G3 = 3 * (std::sin(x3) - x3 * std::cos(x3)) / (x3 * x3 * x3);
  EXPECT_NEAR(t.f[5], fO - V3 * G3, 1e-9);
  EXPECT_NEAR(t.fw0[5], f0O - V3, 1e-9);
  // Classes 3 and 4 of a species without a fixed volume use its sphere.
  const double Vs = 4.18879 * r * r * r;
  EXPECT_NEAR(t.fw0[8], t.f0[8] - Vs * 0.2984, 1e-9);
  EXPECT_NEAR(t.f[9], fC - Vs * 0.2984 * std::exp(-M_PI * std::pow(Vs, 0.66667) * s2), 1e-9);
  // Class 2 keeps V f / f0 as fw0 and removes it times the sphere factor.
  EXPECT_GT(t.fw0[7], 0.0);
  EXPECT_LT(t.f[7], species_factor(sp[2], q) + fH);
  // With no solvent density the correction removes nothing.
  TypeFactorTable u;
  evaluate_type_factors(s2, true, codes, nt, sp.data(), 0.0, u);
  EXPECT_NEAR(u.f[4], fC, 1e-12);
  // A missing radius stops the run with error 64, even without solvent.
  sp[9].v[10] = 0.0;
  EXPECT_EQ(evaluate_type_factors(s2, true, codes, nt, sp.data(), 0.0, u), 9);
}

TEST(TypeLabels, CodesAndTheirErrors) {
  const int codes[] = {0, 2, 104, 5203, 6004, 300, 12};
  TypeLabels l;
  EXPECT_EQ(atom_type_labels(1, 1.0, codes, 6, 8, l), 0);
  EXPECT_EQ(l.core + l.h + l.w, "C    ");
  EXPECT_EQ(atom_type_labels(2, 1.0, codes, 6, 8, l), 0);
  EXPECT_EQ(l.core + l.h + l.w, "O H  ");
  EXPECT_EQ(atom_type_labels(3, 1.0, codes, 6, 8, l), 0);
  EXPECT_EQ(l.core + l.h + l.w, "N H2*");
  EXPECT_EQ(atom_type_labels(4, 1.0, codes, 6, 8, l), 55);  // water class 6
  EXPECT_EQ(atom_type_labels(5, 1.0, codes, 6, 8, l), 0);   // species 0: blank
  EXPECT_EQ(l.core, "  ");
  EXPECT_EQ(atom_type_labels(6, 1.0, codes, 6, 8, l), 55);  // species 12 > MAXSPEC
  EXPECT_EQ(atom_type_labels(7, 1.0, codes, 6, 8, l), 16);  // type beyond NTYPE
  EXPECT_EQ(atom_type_labels(7, 0.0, codes, 6, 8, l), 0);   // no occupancy: not checked
}

// A negative code (-1 only ends the list of codes) names no species: it is
// illegal, and its type scatters nothing and reads no species row.
TEST(TypeLabels, NegativeCodesAreIllegal) {
  const int codes[] = {0, -5, -3205, -1};
  TypeLabels l;
  for (int t = 1; t <= 3; ++t) EXPECT_EQ(atom_type_labels(t, 1.0, codes, 3, 8, l), 55) << codes[t];
  std::array<SpeciesRow, cap::SCAT + 1> sp{};
  for (int s = 1; s <= 8; ++s) sp[s] = builtin_species(s);
  TypeFactorTable u;
  EXPECT_EQ(evaluate_type_factors(0.1, true, codes, 3, sp.data(), 1.0, u), 0);
  for (int t = 1; t <= 3; ++t) {
    EXPECT_EQ(u.f[t], 0.0) << codes[t];
    EXPECT_EQ(u.f0[t], 0.0) << codes[t];
  }
}

TEST(SpotCompletion, WeightsRejectionAndClasses) {
  XraySettings x;
  SpotInput in;
  in.S = 100.0;  // Fc0 = 10
  in.Fobs = 12.0;
  in.weight = 0.0;
  in.K = 2.0;
  in.Batt = 4.0;
  in.s2 = 0.25;
  SpotResult r = complete_spot(in, x);  // A = 0: w = |weight| = 0, rejected
  EXPECT_EQ(r.w, 0.0);
  EXPECT_EQ(r.cls, 2);
  EXPECT_NEAR(r.att, std::exp(-0.25), 1e-15);
  EXPECT_NEAR(r.Fc, 10.0 * std::exp(-0.25) / 2.0, 1e-12);
  in.weight = 0.5;
  r = complete_spot(in, x);
  EXPECT_EQ(r.cls, 1);  // reject factor 0: no rejection test
  EXPECT_NEAR(r.D, 12.0 - r.Fc, 1e-14);
  x.reject_all = 3;  // 3 Fc = 11.7 <= 12: rejected
  EXPECT_EQ(complete_spot(in, x).cls, 2);
  x.reject_all = 0;
  in.weight = -0.5;  // unobserved
  EXPECT_EQ(complete_spot(in, x).cls, 3);
  x.reject_unobserved = 1;  // Fo 12 > Fc: rejected
  EXPECT_EQ(complete_spot(in, x).cls, 4);
  // Cruickshank weights: A > 0 and A < 0.
  x.A = 2.0;
  x.B = 0.1;
  x.C = 0.01;
  EXPECT_NEAR(spot_weight(false, 0.5, 24.0, x), 1.0 / ((0.01 * 24 + 0.1) * 24 + 2.0), 1e-15);
  x.A = -2.0;
  EXPECT_NEAR(spot_weight(false, 0.5, 24.0, x), 0.5 / ((0.01 * 24 + 0.1) * 24 + 2.0), 1e-15);
  x.continuous_weight = -4.0;
  EXPECT_NEAR(spot_weight(true, -0.5, 24.0, x), 0.125, 1e-15);
  x.continuous_weight = 4.0;
  EXPECT_NEAR(spot_weight(true, -0.5, 24.0, x), 0.25, 1e-15);
  // Constants that make the denominator negative give a negative weight.
  x.A = 1e-3;
  x.B = 0.0;
  x.C = -1.0;
  in.weight = 1.0;
  in.continuous = false;
  EXPECT_TRUE(complete_spot(in, x).negative_weight);  // error 15
  EXPECT_EQ(phase_degrees(0.0, 0.0), 0.0);
  EXPECT_EQ(phase_degrees(-1.0, -0.0), 180.0);  // the seam prints as 180.00
}

// The spectrum bin of a spot is found from a logarithm; amplitudes at the
// edge of the doubles, or a division factor that overflowed, give an
// infinite or undefined position, which must still land in a bin.
TEST(XrayStatistics, SpectrumBinOfExtremeAmplitudes) {
  struct Case {
    const char* name;
    double Fo, fmin, inv_log_factor;
    int bin;
  };
  const Case cases[] = {
      {"ordinary", 40.0, 10.0, 1.0 / std::log(2.0), 6},
      {"infinite amplitude", 1e308, 1e-5, 1.0 / std::log(1e31), 10},
      {"infinite division factor", 1e308, 1e-5, 0.0, 10},
      {"smallest amplitude, infinite factor", 1e-5, 1e-5, 0.0, 1},
  };
  for (const Case& c : cases) {
    XrayStatsTable t;
    t.spectrum = true;
    t.fmin = c.fmin;
    t.inv_log_factor = c.inv_log_factor;
    CruickshankSpectrum = CruickshankSpectrumTable{};
    add_spot_stats(t, 1, false, c.Fo, 10.0, 1.0, c.Fo - 1.0, 0.0);
    for (int b = 1; b <= 10; ++b)
      EXPECT_EQ(CruickshankSpectrum.count[b - 1], b == c.bin ? 1.0 : 0.0) << c.name << ", bin " << b;
  }
  CruickshankSpectrum = CruickshankSpectrumTable{};
}

TEST(XrayStatistics, SetsRejectionsAndZeroDenominators) {
  XrayStatsTable t;
  add_spot_stats(t, 1, false, 10.0, 2.0, 9.0, 1.0, 0.5);
  add_spot_stats(t, 2, false, 20.0, 2.0, 5.0, 15.0, 0.0);  // rejected observed: both sets
  add_spot_stats(t, 3, false, 4.0, 2.0, 5.0, -1.0, 1.0);   // unobserved: set 1 only
  add_spot_stats(t, 4, false, 4.0, 2.0, 9.0, -5.0, 1.0);   // rejected unobserved: no set
  const XrayKindStats& b = t.kind[0];
  EXPECT_EQ(b.count1, 3);
  EXPECT_EQ(b.count2, 2);
  EXPECT_EQ(b.rejected_observed, 1);
  EXPECT_EQ(b.rejected_unobserved, 1);
  EXPECT_DOUBLE_EQ(b.set1[SUM_KFO], 68.0);
  EXPECT_DOUBLE_EQ(b.set2[SUM_KD], 32.0);
  const RFactors r = r_factors(b.set1);
  EXPECT_NEAR(r.normal, 100.0 * 34.0 / 68.0, 1e-12);
  EXPECT_NEAR(r.weighted, 100.0 * std::sqrt((0.5 + 1.0) / (50.0 + 16.0)), 1e-12);
  // Every spot unobserved: set 2 is empty and its R-factors are not numbers.
  XrayStatsTable u;
  add_spot_stats(u, 3, true, 4.0, 1.0, 5.0, -1.0, 1.0);
  EXPECT_EQ(u.kind[1].count2, 0);
  const RFactors r2 = r_factors(u.kind[1].set2);
  EXPECT_LT(r2.normal, 0.0);
  EXPECT_LT(r2.weighted, 0.0);
  EXPECT_LT(r2.simple, 0.0);
}

}  // namespace
}  // namespace sarvoke
