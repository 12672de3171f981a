/*
 * Tests the listing pager. pagctl takes a mode, an optional keep count and a line request, and
 * checks whether the current page in ListingState has room. When it does not, it starts a new page
 * with a page_header line. heading registers lines that a mode-7 page break reprints. warnpg
 * records which pages got warnings in WarningRegister and prints the record when called with -1 or
 * -2. A page holds 56 lines besides its header.
 */
#include "io/listing.h"

#include <gtest/gtest.h>

#include "common/control.h"
#include "support/listing_capture.h"

namespace sarvoke {
namespace {

using testing::ListingCapture;

// The header line expected when page 2 opens before any cycle has begun.
const std::string header2 = page_header(1, 0, 2);

TEST(PageControl, FirstRequestOpensPageOneWithoutHeader) {
  ListingCapture cap;
  pagctl(4, "t", 3);
  EXPECT_EQ(ListingState.page, 1);
  // 56 less the 3 requested lines leaves 53. Page 1 gets no header line.
  EXPECT_EQ(ListingState.lines_left, 53);
  EXPECT_TRUE(cap.lines(U_LIST).empty());
}

TEST(PageControl, ExactlyOneAndZeroLinesLeft) {
  ListingCapture cap;
  pagctl(4, "t", 55);  // page 1, one line left
  heading(1, {"  Head"});
  ASSERT_EQ(ListingState.lines_left, 0);
  ListingState.lines_left = 1;
  pagctl(5, "t", 1);  // fits exactly
  EXPECT_EQ(ListingState.page, 1);
  EXPECT_EQ(ListingState.lines_left, 0);
  pagctl(5, "t", 1);  // no room: new page, header, no heading reprint
  EXPECT_EQ(ListingState.page, 2);
  EXPECT_EQ(ListingState.lines_left, 55);
  const auto lines = cap.lines(U_LIST);
  ASSERT_EQ(lines.size(), 2u);  // the heading printed at registration, then the page header
  EXPECT_EQ(lines[1], header2);
  // The header line has a fixed width of 112 characters.
  EXPECT_EQ(lines[1].size(), 90u + 1 + 5 + 5 + 7 + 4);
}

TEST(PageControl, KeepLargerThanLinesForcesNewPage) {
  ListingCapture cap;
  // 56 - 49 leaves 7 lines. A keep of 8 exceeds that, so page 2 opens and the 3 requested lines
  // leave 53.
  pagctl(4, "t", 49);  // 7 left
  int keep = 8;
  pagctl(4, keep, "t", 3);
  EXPECT_EQ(ListingState.page, 2);
  EXPECT_EQ(ListingState.lines_left, 53);
}

TEST(PageControl, NewPageInModeSevenReprintsTheRegisteredHeading) {
  ListingCapture cap;
  pagctl(4, "t", 10);
  heading(2, {"", " Col A   Col B"});
  pagctl(4, "t", 44);  // page full
  pagctl(7, "t", 1);
  EXPECT_EQ(ListingState.page, 2);
  // The two reprinted heading lines and the one requested line are taken from 56.
  EXPECT_EQ(ListingState.lines_left, 56 - 2 - 1);
  const auto lines = cap.lines(U_LIST);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[2], header2);
  EXPECT_EQ(lines[3], "");
  EXPECT_EQ(lines[4], " Col A   Col B");
}

TEST(PageControl, ModeSixReportsANewPageOnlyFromPageTwo) {
  ListingCapture cap;
  int keep = 7;
  pagctl(6, keep, "t", 1);  // opens page 1
  EXPECT_EQ(keep, 7);
  EXPECT_EQ(ListingState.lines_left, 55);
  ListingState.lines_left = 0;
  pagctl(6, keep, "t", 1);
  // On page 1 the keep count is left as it was. A break from page 2 on sets it to -1, and 7 + 1
  // lines are taken from the new page.
  EXPECT_EQ(keep, -1);
  EXPECT_EQ(ListingState.page, 2);
  EXPECT_EQ(ListingState.lines_left, 56 - 7 - 1);
}

TEST(PageControl, HeaderSwitchesToCycleLabelOnceACycleHasBegun) {
  ListingCapture cap;
  pagctl(4, "t", 1);
  run.cycle = 3;
  // Once run.cycle is nonzero the header carries the cycle label. A request for 0 lines keeps all
  // 56.
  pagctl(1, "t", 0);
  EXPECT_EQ(ListingState.lines_left, 56);
  EXPECT_EQ(cap.lines(U_LIST).back(), page_header(2, 3, 2));
  EXPECT_NE(cap.lines(U_LIST).back().find("(CYCLE    3)  Page   2"), std::string::npos);
}

TEST(WarningRegister, TenPagesAreListedAtTheEndOnly) {
  ListingCapture cap;
  for (int p = 1; p <= 10; ++p) {
    pagctl(1, "t", 0);
    warnpg(4);
    warnpg(4);  // same page: counted, not recorded again
  }
  EXPECT_EQ(WarningRegister.total, 20);
  EXPECT_EQ(WarningRegister.count, 10);
  const size_t before = cap.lines(U_LIST).size();
  EXPECT_EQ(before, 9u);  // page headers of pages 2..10 only
  // -1 prints the page list, and -2 prints the total to both the listing and the error file.
  warnpg(-1);
  warnpg(-2);
  const auto lines = cap.lines(U_LIST);
  ASSERT_EQ(lines.size(), before + 4);
  EXPECT_EQ(lines[before + 1], " +++  Warnings on Pages    1   2   3   4   5   6   7   8   9  10");
  EXPECT_EQ(lines[before + 3], " +++    20 Warnings issued");
  const auto err = cap.lines(U_ERR);
  ASSERT_EQ(err.size(), 2u);
  EXPECT_EQ(err[1], " +++    20 Warnings issued");
}

TEST(WarningRegister, EleventhPagePrintsTheListAtOnce) {
  ListingCapture cap;
  for (int p = 1; p <= 11; ++p) {
    pagctl(1, "t", 0);
    warnpg(4);
  }
  // The eleventh page overflows the ten-entry register. The list is printed at once on page 11,
  // the count restarts at 0, and list_page keeps the page number that -2 later cites.
  EXPECT_EQ(WarningRegister.count, 0);
  EXPECT_EQ(WarningRegister.list_page, 11);
  auto lines = cap.lines(U_LIST);
  EXPECT_EQ(lines.back(), " +++  Warnings on Pages    1   2   3   4   5   6   7   8   9  10");
  pagctl(1, "t", 0);
  warnpg(4);  // page 12
  warnpg(-2);
  lines = cap.lines(U_LIST);
  const std::vector<std::string> tail(lines.end() - 5, lines.end());
  EXPECT_EQ(tail[0], "");
  EXPECT_EQ(tail[1], " +++  Warnings on Pages   12");
  EXPECT_EQ(tail[2], " +++  A Warning List is on Page  11");
  EXPECT_EQ(tail[4], " +++    12 Warnings issued");
}

// With no warnings recorded, -1 and -2 write nothing to either file.
TEST(WarningRegister, NothingPrintedWithoutWarnings) {
  ListingCapture cap;
  warnpg(-1);
  warnpg(-2);
  EXPECT_TRUE(cap.lines(U_LIST).empty());
  EXPECT_TRUE(cap.lines(U_ERR).empty());
}

}  // namespace
}  // namespace sarvoke
