// A refinement that pushes a contact out: the example deck of two alpha
// helices, whose second helix starts with a CB-CB contact 0.45 short of its
// limit, refined with the helix closure constraints and the placement of
// the second helix free (only damped).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>

#include "common/control.h"
#include "driver/driver.h"
#include "geometry/coords.h"
#include "io/runfiles.h"
#include "support/listing_capture.h"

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
  const double constraint_sum = CycleResults.real[10];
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
  EXPECT_LT(constraint_sum, 1e-4);
  EXPECT_NE(listing.find("-===   Sarvoke Happy Ending   ==="), std::string::npos);
}

}  // namespace
}  // namespace sarvoke
