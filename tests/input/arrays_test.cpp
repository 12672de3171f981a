/*
 * Tests the array-specifier bookkeeping: arrchk_use keeps the largest count asked of each
 * specifier, print_capacity_table lists used/given in the listing, and arrchk reports overflows to
 * the error unit. An overflow during input is only reported, but one met once run.cycle is set
 * ends the run.
 */
#include "input/arrays.h"

#include <gtest/gtest.h>

#include "common/control.h"
#include "support/listing_capture.h"

namespace sarvoke {
namespace {

using testing::ListingCapture;

TEST(CapacityTable, TwentyEightRowsFiveToALineUnusedShowOne) {
  ListingCapture cap;
  arrchk_use("ATOM", 812);
  arrchk_use("ATOM", 17);  // the largest count stays
  print_capacity_table();
  const auto lines = cap.lines(U_LIST);
  // A blank line, the title and 28 rows at five to a line (six lines) make eight.
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[1], "-===  Array Specifiers Used/Given  ===");
  EXPECT_EQ(lines[2], " ADEL    1/  150, APPR    1/  600, ATOM  812/ 3000, BNDI    1/ 6000, BNDL    1/ 4000,");
  EXPECT_EQ(lines[7], " VARY    1/  500, VPAR    1/  500, VSKL    1/  500,");
}

TEST(CapacityTable, OverflowIsReportedOnceDuringInputAndStopsACycle) {
  ListingCapture cap;
  arrchk_use("EQIV", 11);
  arrchk_use("EQIV", 12);
  int n = -2;
  arrchk("", n);
  EXPECT_EQ(n, 1);
  const auto err = cap.lines(U_ERR);
  ASSERT_EQ(err.size(), 3u);
  EXPECT_EQ(err[1], " ***  ARRAY SPECIFIER -EQIV- IS TOO SMALL");
  run.cycle = 1;
  EXPECT_EQ(testing::expect_run_end([] { arrchk_use("VPAR", 501); }), 1);
  EXPECT_NE(cap.text(U_ERR).find(" ***  Sarvoke ERROR 13 -- ARRAY PARAM FAULTY  "), std::string::npos);
}

}  // namespace
}  // namespace sarvoke
