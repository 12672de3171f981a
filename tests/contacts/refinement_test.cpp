// A refinement that pushes a contact out: the example deck of two alpha
// helices, whose second helix starts with a CB-CB contact 0.45 short of its
// limit, refined with the helix closure constraints and the placement of
// the second helix free (only damped).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/control.h"
#include "driver/driver.h"
#include "geometry/coords.h"
#include "io/runfiles.h"
#include "support/listing_capture.h"
#include "support/run_program.h"

namespace sarvoke {
namespace {

namespace fs = std::filesystem;

TEST(ContactRefinement, ShortContactIsPushedOutToItsLimitWhileConstraintsHold) {
  const std::string deck =
      testing::read_file(fs::path(SARVOKE_SOURCE_DIR) / "examples" / "helix_contacts.dat");
  const fs::path dir = testing::make_temp_dir("contacts");
  const fs::path old = fs::current_path();
  fs::current_path(dir);
  testing::write_file("deck.dat", deck);
  reset_run_state();
  std::istringstream in("deck.dat\n\n\n\n\n\n\n\n\n\n");
  std::ostringstream out;
  set_console(&in, &out);
  const int status = run_program();
  set_console(nullptr, nullptr);

  // The model as the run left it (after the last, contacts-only cycle).
  double P[3], Q[3];
  moleculePoint(1, 8, 1, 1, P);   // CB of residue 0 of molecule 1
  moleculePoint(2, 8, -2, 1, Q);  // CB of residue -3 of molecule 2
  const double d = std::sqrt((P[0] - Q[0]) * (P[0] - Q[0]) + (P[1] - Q[1]) * (P[1] - Q[1]) +
                             (P[2] - Q[2]) * (P[2] - Q[2]));
  reset_run_state();
  const std::string listing = testing::read_file("deck.prn");
  fs::current_path(old);
  fs::remove_all(dir);

  EXPECT_EQ(status, 0);
  // At the start the pair is 2.75 apart against a limit of 3.20.
  EXPECT_NE(listing.find("  8(CB  )   3.2550   0.8736  -0.7534  T  3 -3   8(CB  )   4.9461  -0.1050 "
                         " -2.6827   2.75  3.20  0.45  1 2.06E-01"),
            std::string::npos);
  EXPECT_NEAR(d, 3.20, 0.005);
  // The constraint sum of the last refinement cycle (cycle 6), from the run
  // summary: the closure holds to the printed digit.
  const std::size_t summary = listing.find("-===  Run Summary  ===");
  ASSERT_NE(summary, std::string::npos);
  const std::size_t row = listing.find("\n         6 ", summary);
  ASSERT_NE(row, std::string::npos);
  EXPECT_LT(std::stod(listing.substr(row + 11, 10)), 1e-4) << listing.substr(row, 60);
  EXPECT_NE(listing.find("-===   Sarvoke Happy Ending   ==="), std::string::npos);
}

// A refinement with constraints only (no restraints, no elastic
// parameters) whose contact list has gone stale: the contact phase clears
// the equations and the cycle runs the constraints phase again before the
// new list is built and applied, so no constraint row is left empty.
TEST(ContactRefinement, ThinApplicationWithConstraintsOnlyAddsThemAgain) {
  std::string deck =
      testing::read_file(fs::path(SARVOKE_SOURCE_DIR) / "examples" / "helix_contacts.dat");
  auto drop = [&deck](const std::string& text, const std::string& by = "") {
    const auto at = deck.find(text);
    ASSERT_NE(at, std::string::npos) << text;
    deck.replace(at, text.size(), by);
  };
  // Only the second helix is a target, every limit is 4 A.
  drop("    1    0   -4    4    0    0    0    1         0\n");
  drop("    1    0   -1    1    1    0    0    1         0\n");
  drop("    2.6000\n    2.9000    3.0000\n    2.8000    2.9000    2.9000\n"
       "    2.6000    2.7000    2.7000    2.6000\n    2.9000    3.0000    3.0000    2.8000    3.2000\n",
       "    4.0000\n    4.0000    4.0000\n    4.0000    4.0000    4.0000\n"
       "    4.0000    4.0000    4.0000    4.0000\n    4.0000    4.0000    4.0000    4.0000    4.0000\n");
  deck.erase(deck.find("CX,CD=2,BO,CS"));
  // The list is built and kept for five cycles; the second helix is then
  // moved 8 A away (U of its position + 0.5) and the first refined under the
  // nine closure constraints alone.
  deck +=
      "CX,LI=5\n"
      "ST=1\n"
      "    3   14  999.0000    0.5000    0.0000    0.0000\n"
      "99999\n"
      "CY=1,VH=2,VO=4,AC=9,NX\n"
      "    4    6\n"
      "    5    6    7    8\n"
      "    1    2    3    4    5    6    7    8    9\n";
  testing::ScratchDir dir("thin");
  testing::write_file(dir.path() / "deck.dat", deck);
  const testing::ProgramRun r = testing::run_program_in(dir.path(), "deck.dat --quiet");
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string listing = testing::read_file(dir.path() / "deck.prn");
  EXPECT_NE(listing.find(" +++  LESS THAN A THIRD OF THE CONTACT LIST APPLIED - TRYING AGAIN"),
            std::string::npos);
  EXPECT_EQ(listing.find("ZERO CONST MAT ROW"), std::string::npos);
  EXPECT_NE(listing.find("-===   Sarvoke Happy Ending   ==="), std::string::npos);
}

// The modified data total counts the contact atoms beyond the contacts
// applied only in a cycle that used the contacts: after NC it is the data
// excess, and the weight scaler is the overall sum over it.
TEST(ContactRefinement, ModifiedDataTotalCountsContactAtomsOnlyWhenContactsAreUsed) {
  std::string deck =
      testing::read_file(fs::path(SARVOKE_SOURCE_DIR) / "examples" / "helix_contacts.dat");
  deck.erase(deck.find("CX,CD=2,BO,CS"));
  deck +=
      "CY=1,VH=2,VO=5,EO=1,AC=11,SH=2,NX\n"
      "    4    6\n"
      "    5    6    7    8   14\n"
      "   14\n"
      " 9999.0000\n"
      "  100.0000\n"
      "    1    2    3    4    5    6    7    8    9   10   11\n"
      "CY=1,NC,SH=2\n";
  testing::ScratchDir dir("data-total");
  testing::write_file(dir.path() / "deck.dat", deck);
  const testing::ProgramRun r = testing::run_program_in(dir.path(), "deck.dat --quiet");
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream listing(testing::read_file(dir.path() / "deck.prn"));
  // Per solved cycle: the data excess of the statistics table, the weight
  // scaler and the modified data total.
  struct Solved {
    int excess = 0, total = 0;
    double scaler = 0, overall = 0;
  };
  std::vector<Solved> cycles;
  for (std::string line; std::getline(listing, line);) {
    if (line.rfind("    Data     Params   Cnstrnts  Filtered   Excess   Freedom", 0) == 0) {
      std::getline(listing, line);
      std::istringstream f(line);
      int ndata, nv, nc, filtered;
      cycles.push_back({});
      f >> ndata >> nv >> nc >> filtered >> cycles.back().excess;
    }
    if (line.rfind(" Sigam (WT*Delta**2)", 0) == 0 && !cycles.empty())
      cycles.back().overall = std::stod(line.substr(line.size() - 10));
    const std::string key = "-Weight Scaler is ";
    if (line.rfind(key, 0) == 0 && !cycles.empty()) {
      cycles.back().scaler = std::stod(line.substr(key.size(), 10));
      cycles.back().total = std::stoi(line.substr(line.rfind(' ')));
    }
  }
  ASSERT_EQ(cycles.size(), 2u);
  // (In cycle 1, which used them, the contacts applied outnumber the contact
  // atoms, so the excess stands there too.)
  EXPECT_EQ(cycles[0].total, cycles[0].excess);
  EXPECT_EQ(cycles[1].total, cycles[1].excess);
  for (const Solved& c : cycles) EXPECT_NEAR(c.scaler, c.overall / c.total, 0.01 * c.scaler);
}

}  // namespace
}  // namespace sarvoke
