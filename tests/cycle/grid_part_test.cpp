// Grid parts: the slices of a grid and the page count replayed from the
// page-control calls a part keeps.
#include <gtest/gtest.h>

#include <vector>

#include "cycle/grid_part.h"
#include "io/listing.h"

using namespace sarvoke;

TEST(GridPart, SlicesAreContiguousCoverTheGridAndDifferByAtMostOne) {
  struct Case {
    long long total;
    int parts;
  };
  for (const Case c : {Case{24, 4}, Case{10, 3}, Case{7, 7}, Case{2, 5}, Case{1, 1}, Case{999, 8},
                       Case{998001, 100000}}) {
    long long next = 0, smallest = c.total, largest = 0;
    for (int k = 1; k <= c.parts; ++k) {
      const GridSlice s = grid_slice(c.total, k, c.parts);
      EXPECT_EQ(s.first, next) << c.total << " in " << c.parts << ", part " << k;
      EXPECT_LE(s.first, s.end);
      smallest = std::min(smallest, s.end - s.first);
      largest = std::max(largest, s.end - s.first);
      next = s.end;
    }
    EXPECT_EQ(next, c.total) << c.total << " in " << c.parts;
    EXPECT_LE(largest - smallest, 1) << c.total << " in " << c.parts;
  }
  EXPECT_EQ(grid_slice(24, 2, 4).first, 6);
  EXPECT_EQ(grid_slice(24, 2, 4).end, 12);
  // Out of range: an empty slice, never an index outside the grid.
  EXPECT_EQ(grid_slice(24, 5, 4).end, 0);
  EXPECT_EQ(grid_slice(24, 0, 4).end, 0);
}

namespace {
std::vector<PageCall>* seen = nullptr;
void keep_call(int mode, int keep, int lines) { log_page_call(*seen, mode, keep, lines); }
}  // namespace

// The calls a part keeps, replayed from the same start, leave the page
// state the live calls left: the merge numbers its pages from it.
TEST(GridPart, ReplayedPageCallsCountThePagesTheListingPrinted) {
  std::vector<PageCall> log;
  seen = &log;
  ListingState = ListingStateTable{};
  ListingState.page = 3;
  ListingState.lines_left = 17;
  const ListingStateTable start = ListingState;
  set_pagctl_observer(keep_call);
  heading(2, {"", " A heading of two lines"});
  for (int i = 0; i < 130; ++i) pagctl(5, "rows", 1);  // folded into one run
  int keep = 7;
  for (int i = 0; i < 40; ++i) {
    pagctl(6, keep, "rows", 1);
    if (keep < 1) keep = 7;
  }
  pagctl(4, "block", 9);
  pagctl(1, "new page", 0);
  pagctl(4, "block", 60);
  set_pagctl_observer(nullptr);
  const ListingStateTable live = ListingState;
  EXPECT_LT(log.size(), 20u);  // runs of equal calls are kept once
  ListingState = start;
  replay_page_calls(log);
  EXPECT_EQ(ListingState.page, live.page);
  EXPECT_EQ(ListingState.lines_left, live.lines_left);
  EXPECT_EQ(ListingState.heading_lines, live.heading_lines);
  EXPECT_GT(live.page, start.page + 3);
  ListingState = ListingStateTable{};
}
