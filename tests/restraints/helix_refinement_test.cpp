// The shipped alpha-helix example refined end to end: the residue closed on
// its helix images by exact coincidences converges to the phi and psi that
// an independent construction of the helix gives for the deck's twist and
// rise; the optimised-shift trials run on the same deck.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/conditions.h"
#include "common/constants.h"
#include "common/control.h"
#include "common/model.h"
#include "driver/driver.h"
#include "io/runfiles.h"
#include "geometry/coords.h"
#include "restraints/restraints.h"
#include "support/listing_capture.h"

namespace sarvoke {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// ---- Independent helix construction ----------------------------------------

using V3 = std::array<double, 3>;
V3 sub(const V3& a, const V3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
V3 add(const V3& a, const V3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
V3 mul(const V3& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
double dot(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
V3 cross(const V3& a, const V3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
V3 unit(const V3& a) { return mul(a, 1.0 / std::sqrt(dot(a, a))); }

// Atom d bonded to c with |cd| = bond, angle b-c-d = ang and torsion a-b-c-d = tor.
V3 nextAtom(const V3& a, const V3& b, const V3& c, double bond, double ang, double tor) {
  const V3 bc = unit(sub(c, b));
  const V3 n = unit(cross(sub(b, a), bc));
  const V3 m = cross(n, bc);
  return add(c, add(mul(bc, -bond * std::cos(ang)),
                    add(mul(m, bond * std::sin(ang) * std::cos(tor)),
                        mul(n, bond * std::sin(ang) * std::sin(tor)))));
}

// Twist (degrees) and rise per residue of the backbone N-CA-C repeated with
// the deck's bond lengths and angles, omega 180, from four consecutive CA
// atoms: the bisectors at the middle two point at the axis.
std::pair<double, double> screw(double phi, double psi) {
  const double bNCA = 1.458, bCAC = 1.525, bCN = 1.329;
  const double aCNCA = 121.7 * DTOR, aNCAC = 111.2 * DTOR, aCACN = 116.2 * DTOR;
  std::vector<V3> at = {{0, 0, 0}, {bNCA, 0, 0}};
  at.push_back(add(at[1], {-bCAC * std::cos(aNCAC), bCAC * std::sin(aNCAC), 0}));
  const double bonds[3] = {bCN, bNCA, bCAC}, angs[3] = {aCACN, aCNCA, aNCAC};
  const double tors[3] = {psi * DTOR, PI, phi * DTOR};
  for (int i = 0; i < 9; ++i) {
    const size_t n = at.size();
    at.push_back(nextAtom(at[n - 3], at[n - 2], at[n - 1], bonds[i % 3], angs[i % 3], tors[i % 3]));
  }
  const V3 ca[4] = {at[1], at[4], at[7], at[10]};
  const V3 b1 = sub(add(ca[0], ca[2]), mul(ca[1], 2.0));
  const V3 b2 = sub(add(ca[1], ca[3]), mul(ca[2], 2.0));
  const V3 axis = unit(cross(b1, b2));
  const double twist = std::acos(dot(b1, b2) / std::sqrt(dot(b1, b1) * dot(b2, b2))) * RTOD;
  return {twist, std::fabs(dot(sub(ca[2], ca[1]), axis))};
}

// Newton iteration on (phi, psi) for a given twist and rise.
std::pair<double, double> solveScrew(double twist, double rise, double phi, double psi) {
  for (int it = 0; it < 60; ++it) {
    const auto [t0, r0] = screw(phi, psi);
    const double F[2] = {t0 - twist, r0 - rise};
    const double h = 1e-5;
    double J[2][2];
    for (int j = 0; j < 2; ++j) {
      const auto [tp, rp] = screw(phi + (j == 0 ? h : 0), psi + (j == 1 ? h : 0));
      const auto [tm, rm] = screw(phi - (j == 0 ? h : 0), psi - (j == 1 ? h : 0));
      J[0][j] = (tp - tm) / (2 * h);
      J[1][j] = (rp - rm) / (2 * h);
    }
    const double det = J[0][0] * J[1][1] - J[0][1] * J[1][0];
    double dx = -(J[1][1] * F[0] - J[0][1] * F[1]) / det;
    double dy = -(-J[1][0] * F[0] + J[0][0] * F[1]) / det;
    const double big = std::max(std::fabs(dx), std::fabs(dy));
    if (big > 3.0) dx *= 3.0 / big, dy *= 3.0 / big;
    phi += dx;
    psi += dy;
    if (big < 1e-12) break;
  }
  return {phi, psi};
}

// ---- Running the deck in-process, keeping the final tables -----------------

struct DeckRun {
  int status = -1;
  std::string listing;
};

DeckRun runKeeping(const std::string& deck) {
  const fs::path dir = testing::make_temp_dir("helix");
  const fs::path old = fs::current_path();
  fs::current_path(dir);
  write_file("deck.dat", deck);
  reset_run_state();
  reset_restraints();
  std::istringstream in("deck.dat\n\n\n\n\n\n\n\n\n\n");
  std::ostringstream out;
  set_console(&in, &out);
  DeckRun r;
  r.status = run_program();
  set_console(nullptr, nullptr);
  r.listing = read_file("deck.prn");
  fs::current_path(old);
  fs::remove_all(dir);
  return r;
}

std::string exampleDeck() {
  return read_file(fs::path(SARVOKE_SOURCE_DIR) / "examples" / "alpha_helix.dat");
}

// The card value in columns 51-60 (theta) of the atom card that starts with `name`.
double cardTheta(const std::string& deck, const std::string& name) {
  std::istringstream s(deck);
  std::string line;
  while (std::getline(s, line))
    if (line.compare(0, name.size(), name) == 0 && line[name.size()] == ' ')
      return std::stod(line.substr(50, 10));
  return NAN;
}

std::string withControl(std::string deck, const std::string& control) {
  const size_t at = deck.find("CL=20");
  return deck.substr(0, at) + control;
}

class HelixRefinement : public ::testing::Test {
 protected:
  void TearDown() override {
    reset_run_state();
    reset_restraints();
  }
};

TEST_F(HelixRefinement, ConvergesToTheIndependentPhiAndPsi) {
  const std::string deck = exampleDeck();
  const DeckRun r = runKeeping(deck);
  ASSERT_EQ(r.status, 0) << r.listing.substr(r.listing.size() > 3000 ? r.listing.size() - 3000 : 0);
  EXPECT_NE(r.listing.find("Convergence Test, Mean Shift is  0.000 - Yes"), std::string::npos);

  // Twist 5 turns in 18 residues, rise c / 18 with c = 28.94.
  const double twist = 360.0 * 5 / 18, rise = 28.94 / 18;
  EXPECT_NEAR(model.helix.twist * RTOD, twist, 1e-12);
  EXPECT_NEAR(model.helix.rise, rise, 1e-12);
  const auto [phi, psi] = solveScrew(twist, rise, -57.0, -68.0);
  const auto [tw, ri] = screw(phi, psi);
  ASSERT_NEAR(tw, twist, 1e-9);
  ASSERT_NEAR(ri, rise, 1e-9);

  const double refinedPhi = model.atom[4].theta * RTOD, refinedPsi = model.atom[6].theta * RTOD;
  EXPECT_NEAR(refinedPhi, phi, 0.05);
  EXPECT_NEAR(refinedPsi, psi, 0.05);
  // The carbonyl O follows psi through its theta tie.
  EXPECT_NEAR(wrap_angle(model.atom[5].theta - model.atom[6].theta - PI), 0.0, 1e-9);
  // The deck starts at least 10 degrees away in both.
  EXPECT_GE(std::fabs(cardTheta(deck, "C") - phi), 10.0);
  EXPECT_GE(std::fabs(cardTheta(deck, "N2") - psi), 10.0);

  // Constraint discrepancies of the refined model.
  ctl = ControlLines{};
  run.RunMode = 1;
  std::vector<double> deltas;
  set_row_observer([&](const ConditionRowReport& row) {
    if (row.constraint) deltas.push_back(row.delta);
  });
  coords();
  conela();
  set_row_observer({});
  ASSERT_EQ(deltas.size(), 9u);
  for (double d : deltas) EXPECT_LT(std::fabs(d), 1e-5);
}

TEST_F(HelixRefinement, OptimisedShiftsRunTheirTrialsAndPrintTheTable) {
  const std::string deck = withControl(
      exampleDeck(), "CY=1,OS,SH=1,VH=2,VO=4,AC=11,NX\n    4    6\n    5    6    7    8\n"
                     "    1    2    3    4    5    6    7    8    9   10   11\n");
  const DeckRun r = runKeeping(deck);
  ASSERT_EQ(r.status, 0);
  const std::string& L = r.listing;
  const size_t at = L.find("-Optimised Shift Calculation");
  ASSERT_NE(at, std::string::npos);
  const size_t head = L.find("    Sum of Applied Constraints     Estd     Inter-    Taken      Old       New", at);
  ASSERT_NE(head, std::string::npos);
  EXPECT_NE(L.find("    Now      Single    Double    Minimum    Polate     As      Scaler    Scaler", head),
            std::string::npos);
  // The line of values: S0 is the applied sum of the start model, and the
  // trials change it.
  const size_t vals = L.find('\n', L.find('\n', head) + 1) + 1;
  std::istringstream line(L.substr(vals, L.find('\n', vals) - vals));
  double s0, s1, s2, est, inter, taken, oldS, newS;
  line >> s0 >> s1 >> s2 >> est >> inter >> taken >> oldS >> newS;
  ASSERT_FALSE(line.fail()) << L.substr(vals, 120);
  EXPECT_NEAR(s0, 3.2068, 1e-4);
  EXPECT_NE(s1, s0);
  EXPECT_NE(s2, s1);
  EXPECT_NEAR(newS, taken * oldS, 2e-3);
}

}  // namespace
}  // namespace sarvoke
