/*
 * Tests parameter stepping. stepset reads step cards from the control unit and either sets values
 * once or lays out a grid of step variables. Each call of stepnext moves to the next grid point,
 * with the first variable changing fastest, until it returns false with the values back at their
 * start. record_table_functions stores functions A and B for each point, and the tables end up on
 * the listing and in the plotting file. All of this shares global state (model, params, ctl, run,
 * Stepping, RunFiles), so every case resets it first; the last tests run whole example decks.
 */
#include "cycle/stepping.h"

#include <gtest/gtest.h>

#include <cmath>

#include "common/constants.h"
#include "common/control.h"
#include "common/format.h"
#include <sstream>
#include "common/model.h"
#include "common/params.h"
#include "io/runfiles.h"
#include "support/listing_capture.h"

namespace sarvoke {
namespace {

using testing::ListingCapture;

TEST(StepTables, ScaleExponents) {
  EXPECT_EQ(scale_exponent(3, 0.0123), 5);
  EXPECT_EQ(scale_exponent(3, 9.99996), 2);
  EXPECT_EQ(scale_exponent(7, 0.0), 41);
  EXPECT_EQ(scale_exponent(1, 123.0), 2);
  EXPECT_EQ(scale_exponent(104, 5.0), 0);
  EXPECT_EQ(scale_exponent(8, 0.5), 3);
}

class Stepping_ : public ::testing::Test {
 protected:
  // The fixture has one structure of six atoms with all angles zero and eight others that start at
  // 0.0.
  void SetUp() override {
    model.NATOM = 6;
    model.NSTRU = 1;
    model.structure[1] = {1, 6, 3, 123};
    for (int i = 1; i <= 6; ++i) model.atom[i].theta = model.atom[i].tau = 0.0;
    params.NOTHER = 8;
    for (int k = 1; k <= 8; ++k) params.other[k] = {0.0, 1.0, "   S", 1};
    run.cycle = 1;
  }
  // Writes the cards to ctl.dat, closes whatever the deck unit still holds and makes it the
  // control unit. It returns what stepset returns: true when there is a grid to step, false for
  // set-only cards.
  bool start(const std::string& cards) {
    testing::write_file(cap.dir() / "ctl.dat", cards);
    close_unit(U_DECK);
    RunFiles.file[U_DECK] = std::fopen((cap.dir() / "ctl.dat").c_str(), "r");
    RunFiles.control_unit = U_DECK;
    return stepset();
  }
  ListingCapture cap;
};

TEST_F(Stepping_, SetOnlyCardsAndTheKeepValue) {
  ctl[KW_ST] = 1;
  // Both cards give only a start. Theta 5 becomes 120 degrees in radians, while other 2 takes 2.5
  // from its fourth field, not the 999.0 before it. 99999 ends the cards.
  EXPECT_FALSE(start("    1    5     120.0\n    3    2     999.0       2.5\n99999\n"));
  EXPECT_NEAR(model.atom[5].theta, 120.0 * DTOR, 1e-15);
  EXPECT_DOUBLE_EQ(params.other[2].value, 2.5);
  EXPECT_FALSE(Stepping.stepping_active);
}

TEST_F(Stepping_, FourValuesFromAHalfStepAndOdometerOrder) {
  // TA=5 and TB=6 pick CycleResults.real[5] and real[6] as functions A and B. (125 - 100) / 10 =
  // 2.5 rounds up to 3 steps, so theta 4 takes 100, 110, 120 and 130, and other 1 takes 0 and 1: 4
  // x 2 = 8 points.
  ctl[KW_ST] = 1;
  ctl[KW_TA] = 5;
  ctl[KW_TB] = 6;
  // theta 4 from 100 by 10 to 125 (4 values); other 1 from 0 by 1 to 1 (2 values)
  ASSERT_TRUE(start("    1    4     100.0                10.0     125.0\n"
                    "    3    1       0.0                 1.0       1.0\n99999\n"));
  EXPECT_EQ(run.RunMode, 11);
  // The single empty line answers the prompt for the plotting file's name, so the default
  // listGnu.dat is used.
  std::istringstream answers("\n");  // the plotting file takes its default name
  std::ostringstream console;
  set_console(&answers, &console);
  std::vector<std::pair<double, double>> seen;
  int cycles = 0;
  do {
    seen.push_back({model.atom[4].theta * RTOD, params.other[1].value});
    // Function A is the point's index and B is 100 more, so each stored value shows which point it
    // came from.
    CycleResults.real[5] = cycles;
    CycleResults.real[6] = 100 + cycles;
    ++cycles;
    ++run.cycle;
    record_table_functions();
  } while (stepnext());
  ASSERT_EQ(seen.size(), 8u);
  // Theta runs through its four values with other 1 at 0, then again with other 1 at 1.
  const double expect_theta[8] = {100, 110, 120, 130, 100, 110, 120, 130};
  for (int k = 0; k < 8; ++k) {
    EXPECT_NEAR(seen[k].first, expect_theta[k], 1e-9) << k;
    EXPECT_DOUBLE_EQ(seen[k].second, k < 4 ? 0.0 : 1.0) << k;
  }
  // 8 points x 2 functions give 16 values, stored A then B. So index 1 is B of the first point:
  // 100 + 0.
  EXPECT_EQ(Stepping.n_values, 16);  // A and B alternate
  EXPECT_DOUBLE_EQ(function_values()[1], 100.0);
  EXPECT_NEAR(model.atom[4].theta * RTOD, 100.0, 1e-9);  // back at the start
  EXPECT_FALSE(Stepping.stepping_active);
  set_console(nullptr, nullptr);
  const std::string plot = testing::read_file(cap.dir() / "listGnu.dat");
  EXPECT_NE(plot.find(" Horizontal Axis is Theta(  4)"), std::string::npos) << plot;
  EXPECT_NE(plot.find("     100.000 110.000 120.000 130.000"), std::string::npos) << plot;
}

TEST_F(Stepping_, AnExactHalfStepRoundsUpInEveryUnit) {
  // (until - start) / step is 2.5 on the cards: three steps, four values,
  // for a theta (converted to radians) as for an other.
  struct Case {
    const char* card;
    int values;
  } cases[] = {
      {"    1    4     -60.0                 3.0     -52.5\n", 4},
      {"    1    4     100.0                10.0     125.0\n", 4},
      {"    1    4      10.0                 0.1     10.25\n", 4},
      {"    3    1       0.0                 0.2       0.5\n", 4},
      {"    1    4      20.0                 3.0      20.0\n", 1},
  };
  // Each case gets its own capture and a fresh SetUp. Worked counts: -60 by 3 to -52.5 is 7.5 / 3
  // = 2.5 steps, giving 4 values. 10 by 0.1 to 10.25 is also 2.5 steps even after the conversion
  // to radians. 20 to 20 has no step and gives 1 value.
  for (const Case& c : cases) {
    ListingCapture local;
    SetUp();
    ctl[KW_ST] = 1;
    ctl[KW_TA] = 1;
    ctl[KW_TB] = 0;
    testing::write_file(local.dir() / "ctl.dat", std::string(c.card) + "99999\n");
    RunFiles.file[U_DECK] = std::fopen((local.dir() / "ctl.dat").c_str(), "r");
    RunFiles.control_unit = U_DECK;
    ASSERT_TRUE(stepset()) << c.card;
    // remaining[1] holds the first variable's value count, and the listing announces the same
    // count in a five-column field.
    EXPECT_EQ(Stepping.remaining[1], c.values) << c.card;
    EXPECT_NE(local.text(U_LIST).find(" Calculating" + fI(c.values, 5) + " Values of Functions"),
              std::string::npos)
        << c.card;
  }
  // A grid beyond any store is refused by the capacity check, not by an
  // overflowing count.
  ListingCapture local;
  SetUp();
  ctl[KW_ST] = 1;
  ctl[KW_TA] = 1;
  ctl[KW_TB] = 0;
  // 300 / 0.00001 is 30 million steps, so stepset ends the run with error 13.
  testing::write_file(local.dir() / "ctl.dat",
                      "    3    1       0.0             0.00001     300.0\n99999\n");
  RunFiles.file[U_DECK] = std::fopen((local.dir() / "ctl.dat").c_str(), "r");
  RunFiles.control_unit = U_DECK;
  EXPECT_EQ(testing::expect_run_end([] { stepset(); }), 1);
  EXPECT_NE(local.text(U_ERR).find("ERROR 13"), std::string::npos) << local.text(U_ERR);
}

TEST_F(Stepping_, ErrorsOfTheStepCards) {
  struct Case {
    const char* cards;
    int ta, tb, error;
  } cases[] = {
      {"    1    4     100.0               -10.0     130.0\n99999\n", 0, 0, 47},
      {"    1    2       0.0\n99999\n", 0, 0, 41},
      {"    1    4       0.0                 1.0     999.0\n99999\n", 0, 0, 63},
      {"    1    4       0.0                 1.0       2.0\n99999\n", 50, 0, 59},
  };
  for (const Case& c : cases) {
    ListingCapture local;
    SetUp();
    ctl[KW_ST] = 1;
    ctl[KW_TA] = c.ta;
    ctl[KW_TB] = c.tb;
    testing::write_file(local.dir() / "ctl.dat", c.cards);
    RunFiles.file[U_DECK] = std::fopen((local.dir() / "ctl.dat").c_str(), "r");
    RunFiles.control_unit = U_DECK;
    // Each case ends the run, and its number appears in the error text as "ERROR" with a
    // three-column field. The cases include a negative step (47) and TA=50 (59).
    EXPECT_EQ(testing::expect_run_end([] { stepset(); }), 1) << c.cards;
    const std::string err = local.text(U_ERR);
    EXPECT_NE(err.find("ERROR" + fI(c.error, 3)), std::string::npos) << err;
  }
}

TEST_F(Stepping_, FunctionBAloneBecomesFunctionA) {
  ctl[KW_ST] = 1;
  ctl[KW_TB] = 6;
  // With only TB set, stepset moves function 6 into slot A and leaves B empty.
  ASSERT_TRUE(start("    1    4       0.0                 1.0       2.0\n99999\n"));
  EXPECT_EQ(Stepping.step_fn_a, 6);
  EXPECT_EQ(Stepping.step_fn_b, 0);
}

}  // namespace
}  // namespace sarvoke

#include <sstream>

#include "support/run_deck.h"

namespace sarvoke {
namespace {

// The phi/psi map of the alpha-helix example: the constraint sum over the
// grid has its minimum where the refinement put phi and psi.
TEST(SteppingExample, ConstraintMinimumLiesAtTheRefinedPhiAndPsi) {
  const auto r = testing::run_deck(
      testing::read_file(std::string(SARVOKE_SOURCE_DIR) + "/examples/alpha_helix_step.dat"));
  ASSERT_EQ(r.status, 0) << r.error;
  // Refined values from the last refinement cycle's current-values block.
  const std::size_t step_at = r.listing.find("----  Parameter Set and Step Data  ---");
  const std::size_t values = r.listing.rfind(" Theta ", step_at);
  ASSERT_NE(values, std::string::npos);
  std::istringstream theta(r.listing.substr(values + 7, 80));
  double t[6];
  for (double& v : t) theta >> v;
  const double phi = t[3], psi = t[5];
  // First table of the plotting file: header of phi values, rows of psi.
  std::istringstream plot(r.plot);
  std::string line;
  std::vector<double> xs;
  double best = 1e30, best_x = 0, best_y = 0;
  int tables = 0;
  // Only the first tabulation is scanned. Lines that start with eight blanks give phi values in
  // 8-column fields. Every other line gives psi in its first 8 columns, then one 8-column entry
  // per phi. The smallest entry and its phi and psi are kept.
  while (std::getline(plot, line)) {
    if (line.find("Tabulation of Function") != std::string::npos) {
      ++tables;
      continue;
    }
    // Lines before the first heading, later tables, short lines and axis captions are skipped.
    if (tables != 1 || line.size() < 16 || line.find("Axis") != std::string::npos) continue;
    if (line.compare(0, 8, "        ") == 0) {
      for (std::size_t c = 8; c + 8 <= line.size(); c += 8) xs.push_back(std::stod(line.substr(c, 8)));
      continue;
    }
    const double y = std::stod(line.substr(0, 8));
    for (std::size_t k = 0; k < xs.size(); ++k) {
      const double v = std::stod(line.substr(8 + 8 * k, 8));
      if (v < best) best = v, best_x = xs[k], best_y = y;
    }
  }
  // There must be five phi columns, and the minimum must lie within 0.001 of the refined angles
  // and below 0.005.
  ASSERT_EQ(xs.size(), 5u);
  EXPECT_NEAR(best_x, phi, 0.001);
  EXPECT_NEAR(best_y, psi, 0.001);
  EXPECT_LT(best, 0.005);
}

}  // namespace
}  // namespace sarvoke

namespace sarvoke {
namespace {

// Sets up independent step variables of the given sizes (thetas 4, 5, 6)
// with recorded values of one function, and tabulates them.
std::string tabulate(std::initializer_list<int> sizes, int fn, std::string* plot_text) {
  testing::ListingCapture cap;
  model.NATOM = 8;
  Stepping = SteppingState{};
  int k = 0, total = 1;
  for (int n : sizes) {
    StepVariable& v = Stepping.var[++k];
    // Variable k is theta 3 + k, starting at 10 degrees and stepping by 1 degree up to 10 + n - 1,
    // so it has exactly n values.
    v.code = 1000.0 * static_cast<int>(KIND_THETA) + 3 + k;
    v.start = 10.0 * DTOR;
    v.step = 1.0 * DTOR;
    v.until = (10.0 + n - 1) * DTOR;
    v.factor = DTOR;
    v.values = n;
    total *= n;
  }
  Stepping.n_step = k;
  Stepping.step_fn_a = fn;
  // Value i is 0.001 x (i + 1), so {3, 4, 2} gives 24 points with a largest value of 0.024.
  for (int i = 0; i < total; ++i) function_values()[i] = 0.001 * (i + 1);
  Stepping.n_values = total;
  RunFiles.file[U_PLOT] = std::fopen((cap.dir() / "plot.dat").c_str(), "w+");
  tabfun();
  close_unit(U_PLOT);
  if (plot_text) *plot_text = testing::read_file(cap.dir() / "plot.dat");
  return cap.text(U_LIST);
}

int occurrences(const std::string& text, const std::string& what) {
  int n = 0;
  // The search restarts one character past each match, so overlapping matches count too.
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

TEST(Tabulation, FortyFiveColumnsInBlocksOfTwenty) {
  std::string plot;
  const std::string listing = tabulate({45}, 6, &plot);
  // Each column takes five characters of rule, so a block of 20 columns has 100 dashes and the
  // last block of 5 has 25.
  const std::string rule20 = "          --" + std::string(100, '-') + "\n";
  const std::string rule5 = "          --" + std::string(25, '-') + "\n";
  EXPECT_EQ(occurrences(listing, rule20), 4);  // two blocks of 20, each framed by two rules
  EXPECT_EQ(occurrences(listing, rule5), 2);
  EXPECT_EQ(occurrences(listing, " Printed Values are Real Value\n"), 1);
  EXPECT_EQ(listing.find("Vertical"), std::string::npos);  // one variable: no vertical axis
  // One row per block: entries are the values x 10**0 rounded (0.001 .. 0.045 -> 0).
  EXPECT_NE(listing.find("\n" + std::string(11, ' ') + "    0    0"), std::string::npos);
  EXPECT_NE(plot.find("\n" + std::string(8, ' ') + "    0.00    0.00"), std::string::npos);
}

TEST(Tabulation, ThreeIndependentVariablesGiveTwoTables) {
  std::string plot;
  // Theta 4 (3 values) runs across, theta 5 (4 values) down, and theta 6 (10 and 11 degrees) gives
  // one table each. The last row is 10 + 3 = 13 degrees.
  const std::string listing = tabulate({3, 4, 2}, 3, &plot);
  EXPECT_EQ(occurrences(listing, " This Table has     Theta(  6)           =  10.000"), 1);
  EXPECT_EQ(occurrences(listing, " This Table has     Theta(  6)           =  11.000"), 1);
  EXPECT_EQ(occurrences(listing, " Vertical   Axis is Theta(  5)"), 1);
  // Automatic scale: largest value 0.024 -> M = 5 (2400).
  EXPECT_EQ(occurrences(listing, " Printed Values are Real Values Times 10**(  5)"), 1);
  // Second table, last row (psi index 4), last column: value 24 x 0.001 -> 2400.
  EXPECT_NE(listing.find("   13.000   2200 2300 2400"), std::string::npos) << listing;
  EXPECT_EQ(occurrences(plot, " This Table has"), 2);
}

}  // namespace
}  // namespace sarvoke

namespace sarvoke {
namespace {

// The phi/psi map with other control lines for the stepping block and a
// wider grid of phi.
std::string phi_psi_map(const std::string& block, const char* phi_until) {
  // Swaps the example's stepping control line for the given block, and phi's end value -43.0646
  // for phi_until.
  std::string deck = testing::read_file(std::string(SARVOKE_SOURCE_DIR) + "/examples/alpha_helix_step.dat");
  const std::string old = "ST=1,TA=1,TB=2,SP.\n";
  const std::size_t at = deck.find(old);
  EXPECT_NE(at, std::string::npos);
  deck.replace(at, old.size(), block);
  const std::string until = "1.0  -43.0646";
  deck.replace(deck.find(until), until.size(), std::string("1.0  ") + phi_until);
  return deck;
}

// Cards that follow the control line in both decks below.
const char* kRefineBlock = "    4    6\n    5    6    7    8\n"
                           "    1    2    3    4    5    6    7    8    9   10   11\n";

TEST(SteppingRuns, ModelFittingAtTheGridPointsLeavesTheTabulatedValuesAlone) {
  // 25 x 4 points: the observations of 100 points fill the buffer of the
  // normal equations, whose storage once held the recorded values.
  const auto plain = testing::run_deck(
      phi_psi_map(std::string("ST=1,TA=1,TB=2,SP,VH=2,VO=4,AC=11.\n") + kRefineBlock, "-23.0646"));
  const auto fitted = testing::run_deck(phi_psi_map(
      std::string("ST=1,TA=1,TB=2,SP,VH=2,VO=4,AC=11,MF=1.\n") + kRefineBlock +
          "    1MOL \n    4C         1.0000    2.0000    3.0000    1.0000\n99999\n",
      "-23.0646"));
  ASSERT_EQ(plain.status, 0) << plain.error;
  ASSERT_EQ(fitted.status, 0) << fitted.error;
  ASSERT_NE(plain.plot.find("Tabulation of Function"), std::string::npos);
  // Fitting the model at each point must leave the plotting file byte for byte the same as without
  // it.
  EXPECT_EQ(fitted.plot, plain.plot);
}

// The SE lines of the coordinates of the last grid point.
std::vector<std::string> last_standard_errors(const std::string& listing) {
  std::vector<std::string> lines;
  // Reads from the last "-Coordinates of Base Residue" heading and keeps the lines that begin with
  // blanks and SE. With no heading the list is empty.
  std::size_t at = listing.rfind("-Coordinates of Base Residue");
  std::istringstream in(listing.substr(at == std::string::npos ? listing.size() : at));
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("        SE", 0) == 0) lines.push_back(line);
  return lines;
}

TEST(SteppingRuns, StandardErrorsAtAGridPointDoNotDependOnTheEarlierPoints) {
  // After the refinement, the same last point as the end of a grid and as
  // a grid of its own.
  auto run = [](const char* start) {
    // Only phi steps, ending at -45.0646, because the second variable's card is removed. Starting
    // at -47.0646 makes that point the end of a grid. Starting at -45.0646 makes a grid of that
    // point alone.
    std::string deck = phi_psi_map("ST=1,TA=1,CE,CR=1.\n", "-45.0646");
    const std::string card = "    1    4  -47.0646";
    deck.replace(deck.find(card), card.size(), std::string("    1    4") + start);
    const std::string second = "    1    6  -57.8282                 1.0  -54.8282\n";
    deck.erase(deck.find(second), second.size());
    return testing::run_deck(deck);
  };
  const auto grid = run("  -47.0646");
  const auto single = run("  -45.0646");
  ASSERT_EQ(grid.status, 0) << grid.error;
  ASSERT_EQ(single.status, 0) << single.error;
  const auto a = last_standard_errors(grid.listing), b = last_standard_errors(single.listing);
  ASSERT_EQ(a.size(), 8u);
  // All eight SE lines must match text for text.
  EXPECT_EQ(a, b);
}

}  // namespace
}  // namespace sarvoke
