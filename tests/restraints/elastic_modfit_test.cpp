// Elastically bound parameters and model-fitting restraints.
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "common/format.h"
#include "restraint_fixture.h"

namespace sarvoke {
namespace {

using namespace resttest;

class Elastic : public ::testing::Test {
 protected:
  testing::ListingCapture cap;
  void SetUp() override {
    // resetAll runs before loadModel so the model is loaded into cleared tables, and TearDown
    // clears them again so nothing carries into the next test.
    resetAll();
    loadModel();
  }
  void TearDown() override { resetAll(); }
  // Thetas 5 and 6, other 5 (Ep-X, display factor 57.3) and other 22 (U,
  // factor 1), bound through elastic rows 1..4 (internal units).
  void bind(double b5, double b6, double bEp, double bU) {
    // Thetas come before others in the refined list, so rows 1 to 4 are theta 5, theta 6, other 5
    // and other 22, each tied to the elastic row of the same number.
    setRefined({5, 6}, {}, {5, 22});
    params.refined[1].elastic = 1;
    params.refined[2].elastic = 2;
    params.refined[3].elastic = 3;
    params.refined[4].elastic = 4;
    params.NTHEL = 2;
    params.NOTEL = 2;
    // The second value is the row weight. Scaled by elastic_weight 0.5, the diagonals become 1.0,
    // 1.5, 2.5 and 3.5.
    params.elastic[1] = {b5, 2.0};
    params.elastic[2] = {b6, 3.0};
    params.elastic[3] = {bEp, 5.0};
    params.elastic[4] = {bU, 7.0};
    run.n_elastic = 4;
    xray.elastic_weight = 0.5;
    // startEquations sizes the system from NVPAR, so it must follow setRefined.
    startEquations();
  }
};

TEST_F(Elastic, BoundsTheShortWayRoundTakeTheCurrentValueOrOnlyDamp) {
  // Theta 5 at -179 degrees, bound at 179.
  model.atom[5].theta = -179 * kDeg;
  bind(179 * kDeg, -999 * kDeg, 400 / RTOD, 0.3);
  ctl[KW_EL] = 1;
  run.RunMode = 1;
  conela();
  // Theta 5: d = -2 degrees, the short way round.
  EXPECT_NEAR(normal_system.at(1, 1), 0.5 * 2.0, 1e-15);
  // d is the bound minus the current value, wrapped: 179 - (-179) = 358 degrees becomes -2
  // degrees, and the rhs is 1.0 * d.
  EXPECT_NEAR(normal_system.rhs[0], 0.5 * 2.0 * (-2 * kDeg), 1e-12);
  // Theta 6: the bound takes the current value and d is 0.
  EXPECT_DOUBLE_EQ(params.elastic[2].bound, model.atom[6].theta);
  EXPECT_NEAR(normal_system.rhs[1], 0.0, 1e-14);
  EXPECT_NEAR(normal_system.at(2, 2), 1.5, 1e-15);
  // Ep-X bound at 400 degrees: weight on the diagonal only.
  EXPECT_NEAR(normal_system.at(3, 3), 2.5, 1e-15);
  EXPECT_EQ(normal_system.rhs[2], 0.0);
  // U bound at 0.3, current 0.1.
  EXPECT_NEAR(normal_system.rhs[3], 3.5 * 0.2, 1e-12);
  // Only theta 5 and U add to the sum: 1.0 * (2 deg)^2 + 3.5 * 0.2^2 = 3.5 * 0.04 = 0.14. Theta 6
  // and Ep-X add nothing.
  const double sum = 1.0 * std::pow(2 * kDeg, 2) + 3.5 * 0.04;
  EXPECT_NEAR(CycleResults.real[3], sum, 1e-12);
  // Slot 11 holds the sum divided by the four elastic rows.
  EXPECT_NEAR(CycleResults.real[11], sum / 4, 1e-12);
  EXPECT_NEAR(WeightAnalysis.sum[WA_ELASTIC], sum, 1e-12);
  EXPECT_EQ(WeightAnalysis.count[WA_ELASTIC], 4);

  const auto L = cap.lines(U_LIST);
  EXPECT_TRUE(contains(L, "-Elastically Bound Parameters"));
  EXPECT_TRUE(contains(L, " Parameter" + blanks(14) + "Current    Bound      Diff     W*D**2"));
  EXPECT_TRUE(contains(L, " Theta(  5)" + blanks(9) + "  -179.000   179.000    -2.000" +
                              fES(1.0 * std::pow(2 * kDeg, 2), 11, 2)));
  const double cur6 = model.atom[6].theta * RTOD;
  EXPECT_TRUE(contains(L, " Theta(  6)" + blanks(9) + fF(cur6, 10, 3) + fF(cur6, 10, 3) +
                              fF(0.0, 10, 3) + fES(0.0, 11, 2)));
  // The test expects a difference of zero, even though the bound of 400 is far from the current
  // 10.
  EXPECT_TRUE(contains(L, " Other(  5)  Ep-X( 1)   10.0000  400.0000    0.0000" + fES(0.0, 10, 2)));
  EXPECT_TRUE(contains(L, " Other( 22)  U   ( 1)    0.1000    0.3000    0.2000" + fES(0.14, 10, 2)));
  // The bound taken from the current value stays for the next cycle.
  model.atom[6].theta += 3 * kDeg;
  // Theta 6 keeps the bound written in the first cycle, so a 3 degree move gives d = -3 degrees
  // and an rhs of 1.5 * d.
  startEquations();
  conela();
  EXPECT_NEAR(normal_system.rhs[1], 1.5 * (-3 * kDeg), 1e-12);
}

TEST_F(Elastic, SteppingLeavesTheDiagonalAlone) {
  model.atom[5].theta = -179 * kDeg;
  bind(179 * kDeg, 60 * kDeg, 20 * kDeg, 0.3);
  Stepping.step_fn_a = 3;
  // In this stepping mode the rhs still gets weight times d (1.0 * -2 degrees), but every diagonal
  // stays at zero.
  run.RunMode = 13;
  conela();
  for (int k = 1; k <= 4; ++k) EXPECT_EQ(normal_system.at(k, k), 0.0) << k;
  EXPECT_NEAR(normal_system.rhs[0], 1.0 * (-2 * kDeg), 1e-12);
  EXPECT_GT(CycleResults.real[3], 0.0);
}

class ModelFitting : public ::testing::Test {
 protected:
  testing::ListingCapture cap;
  std::ostringstream console;
  void SetUp() override {
    // Console output goes into the string stream. TearDown points it back at the standard streams.
    set_console(&std::cin, &console);
    resetAll();
    loadModel();
  }
  void TearDown() override {
    set_console(&std::cin, &std::cout);
    resetAll();
  }
  // Model-fitting data behind the (empty) condition list.
  static void data(const std::vector<std::pair<int, std::vector<std::vector<double>>>>& groups) {
    // The data starts right after the condition cells. Each group has a header of 1000 * molecule
    // + atom count, then each atom has its number and four reals (x, y, z, weight), and 99999 ends
    // the list. For example, group {1, one atom} takes five cells plus the header.
    run.mf_start = conditions.n_conp + 1;
    int h = run.mf_start;
    for (const auto& [mol, atoms] : groups) {
      conditions.CONP[h++].i = 1000 * mol + static_cast<int>(atoms.size());
      for (const auto& a : atoms) {
        conditions.CONP[h++].i = static_cast<int>(a[0]);
        for (int k = 1; k <= 4; ++k) conditions.CONP[h++].r = a[k];
      }
    }
    conditions.CONP[h].i = 99999;
  }
};

TEST_F(ModelFitting, ObservationsFollowThePlacedAtomThroughTheChain) {
  // Every finite-difference evaluation reloads the model and the refined list, so each shift
  // starts from the same unshifted state.
  auto setup = [] {
    loadModel();
    setRefined({4, 5, 6}, {8}, {2, 5, 6, 7, 8, 21, 22, 23, 24, 25, 26});
    run.RunMode = 1;
    startEquations();
  };
  setup();
  coords();
  double P[3];
  moleculePoint(1, 7, 1, 1, P);
  const double off[3] = {0.3, -0.2, 0.5};
  const double wt = 2.0;
  xray.elastic_weight = 0.5;
  // The observation is the placed point moved by off, so the discrepancy is off itself.
  data({{1, {{7, P[0] + off[0], P[1] + off[1], P[2] + off[2], wt}}}});
  ctl[KW_CN] = 1;
  conela();
  flush_normal();
  const int nv = params.NVPAR;
  std::vector<double> rhs(nv), diag(nv);
  for (int k = 1; k <= nv; ++k) {
    rhs[k - 1] = normal_system.rhs[k - 1];
    diag[k - 1] = normal_system.at(k, k);
  }
  const double dist = std::sqrt(off[0] * off[0] + off[1] * off[1] + off[2] * off[2]);
  // dist^2 = 0.09 + 0.04 + 0.25 = 0.38, so the fit term is 0.5 * 2.0 * 0.38 = 0.38.
  EXPECT_NEAR(CycleResults.real[17], 0.5 * wt * dist * dist, 1e-12);
  // One atom gives three observations. The next test's two atoms give six.
  EXPECT_EQ(CycleResults.integer[7], 3);
  EXPECT_EQ(CycleState.n_data, 3);
  EXPECT_TRUE(contains(cap.lines(U_LIST), "-Model Fitting Data Application"));
  EXPECT_TRUE(contains(cap.lines(U_LIST),
                       "   7(C7  )      1   " + fF(P[0] + off[0], 10, 4) + fF(P[1] + off[1], 10, 4) +
                           fF(P[2] + off[2], 10, 4) + fF(P[0], 10, 4) + fF(P[1], 10, 4) +
                           fF(P[2], 10, 4) + fF(dist, 8, 2) + fES(0.5 * wt * dist * dist, 12, 2)));
  // Central differences of the placed point give the expected rhs, 0.5 * wt * off·dP, and
  // diagonal, 0.5 * wt * |dP|^2, for each refined entry.
  const double h = 1e-6;
  int moving = 0;
  for (int k = 1; k <= nv; ++k) {
    double Pp[3], Pm[3];
    setup();
    paramValue(k) += h;
    coords();
    moleculePoint(1, 7, 1, 1, Pp);
    setup();
    paramValue(k) -= h;
    coords();
    moleculePoint(1, 7, 1, 1, Pm);
    double r = 0, dd = 0;
    for (int c = 0; c < 3; ++c) {
      const double d = (Pp[c] - Pm[c]) / (2 * h);
      r += 0.5 * wt * off[c] * d;
      dd += 0.5 * wt * d * d;
    }
    EXPECT_NEAR(rhs[k - 1], r, 1e-6 * (1 + std::fabs(r))) << "entry " << k;
    EXPECT_NEAR(diag[k - 1], dd, 1e-6 * (1 + dd)) << "entry " << k;
    // This counts the parameters that actually move atom 7.
    if (dd > 1e-6) ++moving;
  }
  // Structure others and Mu, U, V, W of position 1 among them.
  EXPECT_GE(moving, 8);
}

TEST_F(ModelFitting, GridPointsOfASteppingMeasureTheFitButAddNoObservation) {
  setRefined({4, 5, 6}, {8}, {5, 6, 7, 8, 21, 22});
  run.RunMode = 1;
  startEquations();
  coords();
  data({{1, {{7, 0.5, -0.5, 1.0, 2.0}, {9, 1.0, 1.0, 1.0, 1.0}}}});
  conela();
  flush_normal();
  int filled = 0;
  for (int k = 1; k <= params.NVPAR; ++k) filled += normal_system.at(k, k) != 0.0;
  ASSERT_GE(filled, 6);
  const double fit = CycleResults.real[17];
  // A grid point with tabulated functions.
  Stepping.step_fn_a = 1;
  run.RunMode = 11;
  startEquations();
  coords();
  // Clearing here makes sure that an equal fit sum below comes from this grid-point evaluation and
  // not from leftover results.
  CycleResults.clear();
  // With RunMode 11 and step_fn_a 1, the fit and the observation count are still computed, but the
  // normal equations stay entirely zero.
  conela();
  flush_normal();
  EXPECT_EQ(CycleResults.real[17], fit);
  EXPECT_EQ(CycleResults.integer[7], 6);
  for (int j = 1; j <= params.NVPAR; ++j) {
    EXPECT_EQ(normal_system.rhs[j - 1], 0.0) << j;
    for (int i = 1; i <= j; ++i) EXPECT_EQ(normal_system.at(i, j), 0.0) << i << "," << j;
  }
}

TEST_F(ModelFitting, WeightZeroListsTheAtomAndEmptyGroupsAndTheMarker) {
  setRefined({4}, {}, {});
  run.RunMode = 1;
  startEquations();
  coords();
  // Group of molecule 2 with count 0 skipped; a zero-weight atom listed but
  // not used; the marker ends the data before a stale group behind it.
  data({{2, {}}, {1, {{6, 0.0, 0.0, 0.0, 0.0}}}});
  // The cells are: the 2000 header, the 1001 header, five cells for atom 6, then the marker.
  // "after" is the cell just past the marker.
  const int after = run.mf_start + 1 + 1 + 5 + 1;
  conditions.CONP[after].i = 1000 * 9 + 1;  // behind the marker: never read
  ctl[KW_CN] = 1;
  conela();
  flush_normal();
  // A zero weight adds no observation and no diagonal term, yet the atom is listed exactly once.
  EXPECT_EQ(CycleResults.integer[7], 0);
  EXPECT_EQ(normal_system.at(1, 1), 0.0);
  int lines = 0;
  for (const std::string& l : cap.lines(U_LIST))
    if (l.rfind("   6(C6  )", 0) == 0) ++lines;
  EXPECT_EQ(lines, 1);
}

TEST_F(ModelFitting, BadMoleculeOrAtomStopsTheRun) {
  struct Case {
    int mol, atom;
    const char* text;
  };
  for (const Case& c : {Case{5, 1, "ERROR 65"}, Case{2, 3, "ERROR 66"}}) {
    // Each case gets its own capture, so the error text found belongs to that case alone.
    testing::ListingCapture inner;
    resetAll();
    loadModel();
    run.RunMode = 1;
    coords();
    data({{c.mol, {{static_cast<double>(c.atom), 0, 0, 0, 1}}}});
    // The run is expected to end with status 1. The listed error code tells the two cases apart:
    // molecule 5 gives ERROR 65, and atom 3 of molecule 2 gives ERROR 66.
    EXPECT_EQ(testing::expect_run_end([] { conela(); }), 1);
    EXPECT_NE(inner.text(U_ERR).find(c.text), std::string::npos) << inner.text(U_ERR);
  }
}

}  // namespace
}  // namespace sarvoke
