// The phase conela on the shared model: row numbering and routing, the
// listing lines, the warnings, the edge cases of the condition kinds and the
// errors that stop the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "common/format.h"
#include "io/listing.h"
#include "restraint_fixture.h"

namespace sarvoke {
namespace {

using namespace resttest;
using C = Conditions;

// Each test starts from a freshly loaded model. Thetas 4, 5, 6, 9, tau 8 and others 5..8 and 21
// are refined, and the row log is installed last so it sees only rows of this test's evaluations.
class Conela : public ::testing::Test {
 protected:
  // Collects the listing and error units written during the test.
  testing::ListingCapture cap;
  // Console output goes here instead of std::cout until TearDown restores it.
  std::ostringstream console;
  RowLog log;
  void SetUp() override {
    set_console(&std::cin, &console);
    resetAll();
    loadModel();
    setRefined({4, 5, 6, 9}, {8}, {5, 6, 7, 8, 21});
    log.install();
  }
  void TearDown() override {
    set_console(&std::cin, &std::cout);
    resetAll();
  }
  // Atoms are placed first, then the conditions are evaluated into the freshly started equations,
  // and the pending normal-equation output is flushed so the listing lines can be read.
  void evaluate(int mode) {
    run.RunMode = mode;
    startEquations();
    coords();
    conela();
    flush_normal();
  }
  std::vector<std::string> listing() const { return cap.lines(U_LIST); }
};

TEST_F(Conela, CoincidenceRowsComeFirstAndTheAppliedListNamesRows) {
  C::coi(0.0, C::ref(3, 0, 1), C::ref(12, 0, 2));
  C::dis(1.0, 3.5, C::ref(5, 0, 1), C::ref(13, 0, 2));
  // Row numbers, not condition numbers: row 4 is the DIS, and the three COI rows stay unapplied.
  C::apply({4});
  ctl[KW_CN] = 1;
  evaluate(0);
  ASSERT_EQ(log.rows.size(), 4u);
  for (int n = 0; n < 4; ++n) EXPECT_EQ(log.rows[n].row, n + 1);
  for (int n = 0; n < 3; ++n) {
    EXPECT_TRUE(log.rows[n].constraint);
    EXPECT_FALSE(log.rows[n].applied);
  }
  EXPECT_FALSE(log.rows[3].constraint);
  EXPECT_TRUE(log.rows[3].applied);
  // No applied constraint means no extra equation rows beyond the NVPAR parameters.
  EXPECT_EQ(normal_system.conrow, params.NVPAR);  // no constraint applied

  // Listing: heading, the three COI lines (atom fields on the x and y lines),
  // the DIS line with its second atom indented by 64 blanks, the sums.
  const std::vector<std::string> L = listing();
  const std::string head =
      "  No   Type  Applied  Value   Weight    W*D**2    Want    Have    Atom    TFM Mol    X        Y        Z";
  EXPECT_TRUE(contains(L, "-===  Constraints and Restraints  ==="));
  EXPECT_TRUE(contains(L, head));
  double P1[3], P2[3];
  moleculePoint(1, 3, 1, 1, P1);
  moleculePoint(2, 12, 1, 1, P2);
  auto fields = [](int atom, int tfm, int mol, const double* P) {
    return fI(atom, 3) + "(" + model.atom[atom].name + ")" + fI(tfm, 4) + fI(mol, 4) +
           fF(P[0], 9, 4) + fF(P[1], 9, 4) + fF(P[2], 9, 4);
  };
  // A constraint has weight 0, so the Weight field prints 0.000 and W*D**2 prints 0.
  const std::string x = "   1  COICON  NO " + fF(P1[0] - P2[0], 9, 4) + fF(0.0, 9, 3) +
                        fES(0.0, 10, 2) + " X" + blanks(16) + fields(3, 0, 1, P1);
  const std::string y = "   2  COICON  NO " + fF(P1[1] - P2[1], 9, 4) + fF(0.0, 9, 3) +
                        fES(0.0, 10, 2) + " Y" + blanks(16) + fields(12, 0, 2, P2);
  const std::string z = "   3  COICON  NO " + fF(P1[2] - P2[2], 9, 4) + fF(0.0, 9, 3) +
                        fES(0.0, 10, 2) + " Z" + blanks(16);
  const RowLog::Row& d = log.rows[3];
  double Q1[3], Q2[3];
  moleculePoint(1, 5, 1, 1, Q1);
  moleculePoint(2, 13, 1, 1, Q2);
  const std::string dis = "   4  DISRES  YES" + fF(d.delta, 9, 4) + fF(1.0, 9, 3) +
                          fES(d.delta * d.delta, 10, 2) + fF(3.5, 8, 2) + fF(d.value, 8, 2) + "  " +
                          fields(5, 0, 1, Q1);
  const std::string dis2 = blanks(64) + fields(13, 0, 2, Q2);
  bool found = false;
  // The bound n + 7 lets L[n + 7] be read without running past the listing.
  for (size_t n = 0; n + 7 < L.size(); ++n) {
    if (L[n] != x) continue;
    found = true;
    EXPECT_EQ(L[n + 1], y);
    EXPECT_EQ(L[n + 2], z);
    EXPECT_EQ(L[n + 3], "");
    EXPECT_EQ(L[n + 4], dis);
    EXPECT_EQ(L[n + 5], dis2);
    EXPECT_EQ(L[n + 6], "");
    const double all = std::fabs(log.rows[0].delta) + std::fabs(log.rows[1].delta) +
                       std::fabs(log.rows[2].delta);
    EXPECT_EQ(L[n + 7], " Sum of Moduli of Lagrange Constraints - All" + fF(all, 9, 4) +
                            ", Applied" + fF(0.0, 9, 4));
  }
  EXPECT_TRUE(found) << x;
  // real[10] sums the moduli of all constraint rows, and real[1] only the applied ones, which is 0
  // here.
  EXPECT_NEAR(CycleResults.real[10], std::fabs(log.rows[0].delta) + std::fabs(log.rows[1].delta) +
                                          std::fabs(log.rows[2].delta),
              1e-12);
  EXPECT_EQ(CycleResults.real[1], 0.0);
  // A refinement cycle prints no restraint summary.
  EXPECT_FALSE(contains(L, "RESTRAINT    SIGMA"));
}

TEST_F(Conela, RowsAreRoutedByTheirCardClassIntoTheNormalEquations) {
  // A COI and a DIS of weight 0 are constraints; an ANG of weight 1e-5 is a
  // restraint (above 1e-10) whose weight becomes about 0.0328 once divided
  // by (pi/180)^2, below the old single-precision limit of 1e-4 only before
  // the conversion.
  C::coi(0.0, C::ref(3, 0, 1), C::ref(12, 0, 2));                        // 1-3
  C::ang(1e-5, 100.0, C::ref(4, 0, 1), C::ref(5, 0, 1), C::ref(7, 0, 1));  // 4
  C::dis(0.0, 2.0, C::ref(5, 0, 1), C::ref(13, 0, 2));                   // 5
  C::dis(0.0, 2.0, C::ref(6, 0, 1), C::ref(14, 0, 2));                   // 6, not applied
  // Rows 1-3 and 5 are weight-0 constraints and row 4 is the restraint, which gives the counts 4
  // and 1. Row 6 is left out.
  C::apply({1, 2, 3, 4, 5});
  ASSERT_EQ(run.n_applied_constraints, 4);
  ASSERT_EQ(run.n_applied_restraints, 1);
  evaluate(0);
  const int nv = params.NVPAR;
  EXPECT_EQ(normal_system.conrow, nv + 4);
  const int rowsOfCons[4] = {0, 1, 2, 4};
  for (int c = 0; c < 4; ++c) {
    const RowLog::Row& r = log.rows[rowsOfCons[c]];
    EXPECT_TRUE(r.constraint && r.applied);
    // Applied constraint c takes column nv + 1 + c with negated derivatives, and its right-hand
    // side is the row's delta.
    EXPECT_DOUBLE_EQ(normal_system.rhs[nv + c], r.delta);
    for (int i = 1; i <= nv; ++i) EXPECT_DOUBLE_EQ(normal_system.at(i, nv + 1 + c), -r.D[i - 1]);
  }
  const RowLog::Row& a = log.rows[3];
  EXPECT_FALSE(a.constraint);
  // (pi/180)^2 is about 3.046e-4, so 1e-5 / 3.046e-4 = 0.0328.
  EXPECT_NEAR(a.weight, 1e-5 / (DTOR * DTOR), 1e-15);
  EXPECT_NEAR(a.weight, 0.0328, 1e-4);
  for (int i = 1; i <= nv; ++i) {
    // The single restraint adds -w*delta*D_i to the right-hand side and w*D_i^2 to the diagonal.
    EXPECT_NEAR(normal_system.rhs[i - 1], -a.weight * a.delta * a.D[i - 1], 1e-12);
    EXPECT_NEAR(normal_system.at(i, i), a.weight * a.D[i - 1] * a.D[i - 1], 1e-12);
  }
  double applied = 0, worst = 0, all = 0;
  for (int n : {0, 1, 2, 4}) {
    applied += std::fabs(log.rows[n].delta);
    worst = std::max(worst, std::fabs(log.rows[n].delta));
  }
  // Row index 5 is the unapplied DIS. It enters only the all-constraints sum, not the applied sum
  // or the worst value.
  for (int n : {0, 1, 2, 4, 5}) all += std::fabs(log.rows[n].delta);
  EXPECT_NEAR(CycleResults.real[1], applied, 1e-12);
  EXPECT_NEAR(CycleResults.real[2], worst, 1e-12);
  EXPECT_NEAR(CycleResults.real[10], all, 1e-12);
  const double wdd = a.weight * a.delta * a.delta;
  // One restraint, so each of these totals equals its w*delta^2.
  EXPECT_NEAR(CycleResults.real[17], wdd, 1e-15);
  EXPECT_NEAR(CycleResults.real[18], wdd, 1e-15);
  EXPECT_NEAR(WeightAnalysis.sum[WA_RESTRAINTS], wdd, 1e-15);
  EXPECT_EQ(WeightAnalysis.count[WA_RESTRAINTS], 1);
  EXPECT_NEAR(CycleResults.real[7], wdd, 1e-15);
}

TEST_F(Conela, CoincidentAtomsInADistance) {
  C::dis(1.0, 1.53, C::ref(5, 0, 1), C::ref(5, 0, 1));
  C::apply({1});
  evaluate(0);
  ASSERT_EQ(log.rows.size(), 1u);
  // The distance is 0, so delta = 0 - 1.53. The listing also reports the distance as raised to
  // .001 and the row as having no derivative.
  EXPECT_DOUBLE_EQ(log.rows[0].delta, -1.53);
  for (double d : log.rows[0].D) EXPECT_EQ(d, 0.0);
  const auto L = listing();
  EXPECT_TRUE(contains(L, " +++  TOO SMALL, SET AT .001"));
  EXPECT_TRUE(contains(L, " +++  RESTRAINT  1 HAS NO NON-ZERO DERIVATIVE"));
  EXPECT_GE(WarningRegister.total, 2);
}

TEST_F(Conela, TorsionNearOneEightyWrapsTheShortWay) {
  // Torsion 2-3-4-5 of the base residue is theta(5).
  for (double t : {179.99, -179.99}) {
    // SetUp ran only once, so each angle needs its own reset, model and refined set, and the log
    // must be cleared and installed again.
    resetAll();
    loadModel();
    setRefined({4, 5, 6, 9}, {8}, {5, 6, 7, 8, 21});
    log.rows.clear();
    log.install();
    model.atom[5].theta = t * kDeg;
    C::dih(1.0, 180.0, C::ref(2, 0, 1), C::ref(3, 0, 1), C::ref(4, 0, 1), C::ref(5, 0, 1));
    evaluate(1);
    ASSERT_EQ(log.rows.size(), 1u);
    // 179.99 against a target of 180 gives -0.01 degrees, not 359.99. -179.99 gives +0.01.
    const double expect = (t > 0 ? -0.01 : 0.01) * kDeg;
    EXPECT_NEAR(log.rows[0].delta, expect, 1e-9) << t;
    // The theta of atom 5 (entry 2) turns the torsion one for one, without a
    // jump across 180 degrees in the differences.
    EXPECT_NEAR(log.rows[0].D[1], 1.0, 0.02) << t;
    for (double d : log.rows[0].D) EXPECT_LT(std::fabs(d), 20.0);
  }
}

TEST_F(Conela, PlaneTiltIsFoldedBelowNinetyDegrees) {
  // Both orderings of the same plane turn its normal over: one makes an
  // obtuse angle with the axis and is reported as its supplement.
  C::gam(1.0, 30.0, 4, 6, 8);
  C::gam(1.0, 30.0, 6, 4, 8);
  evaluate(1);
  ASSERT_EQ(log.rows.size(), 2u);
  const AtomPosition &a = geom.pos[4], &b = geom.pos[6], &c = geom.pos[8];
  // The normal n = (b - c) x (a - c). g0 is its angle to the z axis, folded to at most 90 degrees.
  const double u[3] = {b.X - c.X, b.Y - c.Y, b.Z - c.Z}, v[3] = {a.X - c.X, a.Y - c.Y, a.Z - c.Z};
  double n[3];
  cross3(u, v, n);
  const double g0 = std::acos(n[2] / std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]));
  const double folded = std::min(g0, PI - g0);
  EXPECT_NEAR(log.rows[0].value, folded, 1e-12);
  EXPECT_NEAR(log.rows[1].value, folded, 1e-12);
  EXPECT_LT(folded, HALFPI);
  // Derivatives of the two orderings agree (the sign follows the fold).
  for (size_t k = 0; k < log.rows[0].D.size(); ++k)
    EXPECT_NEAR(log.rows[0].D[k], log.rows[1].D[k], 1e-12);
}

TEST_F(Conela, RelationWithUnvariedComponentsWarnsButIsUsed) {
  // Theta 5 is refined, theta 7 is not.
  C::par(1.0, 10.0, {{KIND_THETA, 5, 1.0}, {KIND_THETA, 7, -1.0}});
  // A second identical relation that is left unapplied (only row 1 is applied), so it gives no
  // warning.
  C::par(1.0, 10.0, {{KIND_THETA, 5, 1.0}, {KIND_THETA, 7, -1.0}});
  C::apply({1});
  evaluate(0);
  ASSERT_EQ(log.rows.size(), 2u);
  const auto L = listing();
  EXPECT_TRUE(contains(L, " +++  RELATION  1 HAS UNVARIED COMPONENTS"));
  EXPECT_FALSE(contains(L, " +++  RELATION  2"));
  const RowLog::Row& r = log.rows[0];
  EXPECT_EQ(r.D[1], 1.0);
  EXPECT_EQ(r.D[0] + r.D[2] + r.D[3], 0.0);
  // Theta 5 and theta 7 are taken as 178 and 118 degrees here, and the target is 10.
  EXPECT_NEAR(r.delta, wrap_angle((178.0 - 118.0 - 10.0) * kDeg), 1e-12);
  // The only derivative is 1 on entry 2, so the right-hand side there is -w*delta.
  EXPECT_NEAR(normal_system.rhs[1], -r.weight * r.delta, 1e-12 * r.weight);
  // Not in the trials of the optimised shifts.
  log.rows.clear();
  evaluate(-2);
  const auto L2 = listing();
  EXPECT_EQ(std::count_if(L2.begin(), L2.end(),
                          [](const std::string& l) { return l.find("RELATION") != std::string::npos; }),
            1);
}

// Derivative warnings of the listing lines from index first on.
int derivativeWarnings(const std::vector<std::string>& L, size_t first) {
  // Counting starts at first, so lines listed by earlier evaluations are skipped.
  return static_cast<int>(std::count_if(L.begin() + first, L.end(), [](const std::string& l) {
    return l.find("HAS NO NON-ZERO DERIVATIVE") != std::string::npos;
  }));
}

TEST_F(Conela, GridPointsOfASteppingMeasureEveryRowAndAddNothingToTheEquations) {
  C::coi(0.0, C::ref(3, 0, 1), C::ref(12, 0, 2));                                   // 1-3
  C::dis(1.0, 3.5, C::ref(5, 0, 1), C::ref(13, 0, 2));                              // 4
  C::ang(1.0, 100.0, C::ref(4, 0, 1), C::ref(5, 0, 1), C::ref(7, 0, 1));            // 5
  C::dih(1.0, 60.0, C::ref(2, 0, 1), C::ref(3, 0, 1), C::ref(4, 0, 1), C::ref(5, 0, 1));  // 6
  C::coo(0.0, 1.0, {{COMP_X, C::ref(6, 0, 1), 1.0}, {COMP_P, C::ref(9, 0, 1), 2.0}});  // 7
  C::col(1.0, C::ref(2, 0, 1), C::ref(3, 0, 1), C::ref(4, 0, 1));                   // 8-9
  C::par(0.0, 10.0, {{KIND_THETA, 7, 1.0}});  // 10: a constraint on an unvaried theta
  C::gam(1.0, 30.0, 4, 6, 8);                 // 11
  C::dis(1.0, 1.53, C::ref(5, 0, 1), C::ref(5, 0, 1));  // 12: a restraint without derivative
  std::vector<int> all(12);
  for (int n = 0; n < 12; ++n) all[n] = n + 1;
  C::apply(all);
  ctl[KW_CN] = 1;
  evaluate(0);
  ASSERT_EQ(log.rows.size(), 12u);
  // The two warnings are row 10, whose only theta is unvaried, and row 12, the coincident
  // distance.
  EXPECT_EQ(derivativeWarnings(listing(), 0), 2);
  // The refinement rows and sums are kept as references for the grid-point runs below.
  const std::vector<RowLog::Row> refined = log.rows;
  const std::vector<double> sums = {CycleResults.real[1], CycleResults.real[2], CycleResults.real[10],
                                    CycleResults.real[17]};
  for (const RowLog::Row& r : refined) EXPECT_EQ(r.D.size(), static_cast<size_t>(params.NVPAR));

  // With and without tabulated functions: the same rows, no derivatives, no
  // warnings about them, nothing in the equations.
  for (int fn : {0, 1}) {
    log.rows.clear();
    CycleResults.clear();
    Stepping.step_fn_a = fn;
    // Warnings are counted only in lines listed after this point.
    const size_t seen = listing().size();
    // Mode 11 measures a grid point. The rows must match the refinement values exactly but carry
    // no derivatives.
    evaluate(11);
    ASSERT_EQ(log.rows.size(), refined.size()) << fn;
    for (size_t n = 0; n < refined.size(); ++n) {
      const RowLog::Row &a = log.rows[n], &b = refined[n];
      EXPECT_EQ(a.value, b.value) << n;
      EXPECT_EQ(a.delta, b.delta) << n;
      EXPECT_EQ(a.applied, b.applied) << n;
      EXPECT_TRUE(a.D.empty()) << n;
    }
    // CycleResults was cleared, so equal sums show the grid point rebuilt them from the same rows.
    EXPECT_EQ(sums, (std::vector<double>{CycleResults.real[1], CycleResults.real[2],
                                         CycleResults.real[10], CycleResults.real[17]}));
    EXPECT_EQ(derivativeWarnings(listing(), seen), 0) << fn;
    const int neqs = params.NVPAR + run.n_applied_constraints;
    // Both the parameter equations and the applied-constraint equations stay all zero.
    for (int j = 1; j <= neqs; ++j) {
      EXPECT_EQ(normal_system.rhs[j - 1], 0.0) << j;
      for (int i = 1; i <= neqs; ++i) ASSERT_EQ(normal_system.at(i, j), 0.0) << i << "," << j;
    }
  }
}

TEST_F(Conela, TransformsAreDefinedOnceAndListed) {
  const double M[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1}, t[3] = {0.5, 0.25, -1.0};
  C::tra(1, -2, 3);
  C::equ(M, t);
  C::dis(1.0, 2.0, C::ref(5, 1, 1), C::ref(5, 2, 1));
  ctl[KW_CN] = 1;
  evaluate(1);
  // A second evaluation must not list the transforms again, which is why ntra is expected to be 1.
  evaluate(1);
  const auto L = listing();
  const std::string tra = blanks(64) + "TFM  1 Defined,     1.0*A   -2.0*B    3.0*H";
  const std::string equ1 = blanks(38) + "TFM  2 Defined, Matrix ( 0.0000 -1.0000  0.0000) Vector (  0.5000)";
  const std::string equ2 = blanks(61) + "( 1.0000  0.0000  0.0000)        (  0.2500)";
  const std::string equ3 = blanks(61) + "( 0.0000  0.0000  1.0000)        ( -1.0000)";
  int ntra = 0;
  for (size_t n = 0; n < L.size(); ++n) {
    if (L[n] != tra) continue;
    ++ntra;
    EXPECT_EQ(L[n + 1], "");
    EXPECT_EQ(L[n + 2], equ1);
    EXPECT_EQ(L[n + 3], equ2);
    EXPECT_EQ(L[n + 4], equ3);
  }
  EXPECT_EQ(ntra, 1);
  // Both evaluations place the atoms alike.
  ASSERT_EQ(log.rows.size(), 2u);
  EXPECT_DOUBLE_EQ(log.rows[0].value, log.rows[1].value);
  // TRA (1, -2, 3): turned by 3 twists, moved by O (1, -2, 0) and 3 rises.
  double p[3] = {geom.pos[5].X, geom.pos[5].Y, geom.pos[5].Z};
  const double ang = 3 * model.helix.twist;
  double q[3] = {p[0] * std::cos(ang) - p[1] * std::sin(ang), p[0] * std::sin(ang) + p[1] * std::cos(ang),
                 p[2]};
  transform34(geom.transform[1].data(), q);
  const double* O = model.cell.O.data();
  q[0] += O[0] - 2 * O[1];
  q[1] += O[3] - 2 * O[4];
  q[2] += O[6] - 2 * O[7] + 3 * model.helix.rise;
  // M is row-major, so M p = (-p1, p0, p2). Adding t gives the EQU image before placement.
  double r[3] = {-p[1] + 0.5, p[0] + 0.25, p[2] - 1.0};
  transform34(geom.transform[1].data(), r);
  EXPECT_NEAR(log.rows[0].value, std::hypot(q[0] - r[0], q[1] - r[1], q[2] - r[2]), 1e-12);
}

// Errors that stop the run: each case builds one condition on the model.
struct ErrorCase {
  // Label printed with a failure.
  const char* name;
  // Adds the bad condition, and any model change it needs, to the freshly loaded model.
  void (*build)();
  // Error code expected in the error unit.
  const char* text;
};

TEST_F(Conela, BadConditionsStopTheRun) {
  const ErrorCase cases[] = {
      {"transform", [] { C::dis(1, 2, C::ref(5, 1, 1), C::ref(6, 0, 1)); }, "ERROR  5"},
      {"molecule 0", [] { C::dis(1, 2, C::ref(5, 0, 0), C::ref(6, 0, 1)); }, "ERROR 14"},
      {"molecule 5", [] { C::dis(1, 2, C::ref(5, 0, 1), C::ref(6, 0, -5)); }, "ERROR 14"},
      {"atom/mol", [] { C::dis(1, 2, C::ref(12, 0, 1), C::ref(6, 0, 1)); }, "ERROR  6"},
      {"parameter", [] { C::par(1, 0, {{KIND_THETA, 3, 1.0}, {KIND_TAU, 8, 1.0}}); }, "ERROR 20"},
      {"close", [] { C::ang(1, 90, C::ref(5, 0, 1), C::ref(5, 0, 1), C::ref(6, 0, 1)); }, "ERROR 22"},
      {"straight",
       [] {
         // Tau of pi at atom 3 makes atoms 1, 2 and 3 collinear, so the angle at atom 2 cannot be
         // formed.
         model.atom[3].tau = PI;
         C::ang(1, 90, C::ref(1, 0, 1), C::ref(2, 0, 1), C::ref(3, 0, 1));
       },
       "ERROR 23"},
      {"collinear tilt",
       [] {
         model.atom[3].tau = PI;
         // The DIS takes row 1, so the failing GAM is reported as row 2.
         C::dis(1, 2, C::ref(5, 0, 1), C::ref(6, 0, 1));
         C::gam(1, 30, 1, 2, 3);
       },
       "ERROR 24"},
      {"torsion", [] { C::dih(1, 60, C::ref(4, 0, 1), C::ref(5, 0, 1), C::ref(5, 0, 1), C::ref(6, 0, 1)); },
       "ERROR 24"},
  };
  for (const ErrorCase& c : cases) {
    // A separate capture per case keeps each case's error text apart from the others.
    testing::ListingCapture inner;
    resetAll();
    loadModel();
    setRefined({4, 5}, {}, {});
    c.build();
    // The run must end with status 1 rather than returning from evaluate.
    const int status = testing::expect_run_end([&] { evaluate(1); });
    EXPECT_EQ(status, 1) << c.name;
    const std::string err = inner.text(U_ERR);
    EXPECT_NE(err.find(c.text), std::string::npos) << c.name << "\n" << err;
    if (std::string(c.name) == "collinear tilt") {
      EXPECT_NE(err.find(" ***  GAM ROW   2"), std::string::npos) << err;
    }
  }
}

}  // namespace
}  // namespace sarvoke
