#include "io/runclock.h"

#include <gtest/gtest.h>

#include "common/control.h"
#include "support/listing_capture.h"

namespace sarvoke {
namespace {

TEST(TimeTable, ClockEntriesBecomeDurations) {
  struct Case {
    std::array<double, 9> entry;
    double end;
    std::array<double, 9> durations;
    double total;
  } cases[] = {
      // every phase ran: each duration runs to the next start, solve to the end
      {{5, 6, 8, 8, 9, 9, 9.5, 9.75, 0}, 10, {1, 2, 0, 1, 0, 0.5, 0.25, 0.25, 0}, 5},
      // only cycler and coordinates ran: coordinates run to the end, the rest stays 0
      {{5, 6, 0, 0, 0, 0, 0, 0, 0}, 10, {1, 4, 0, 0, 0, 0, 0, 0, 0}, 5},
      // nothing after the cycler
      {{3, 0, 0, 0, 0, 0, 0, 0, 0}, 4, {1, 0, 0, 0, 0, 0, 0, 0, 0}, 1},
  };
  for (auto& c : cases) {
    std::array<double, 9> e = c.entry;
    EXPECT_DOUBLE_EQ(clock_to_durations(e, c.end), c.total);
    for (int k = 0; k < 9; ++k) EXPECT_DOUBLE_EQ(e[k], c.durations[k]) << k;
  }
}

TEST(TimeTable, PrintedLayout) {
  testing::ListingCapture cap;
  run.cycle = 3;
  PhaseClock.entry = {5, 6, 0, 0, 0, 0, 0, 0, 0};
  print_time_table(10);
  const auto lines = cap.lines(U_LIST);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], "-===  CPU Seconds for Cycle    3  ===");
  EXPECT_EQ(lines[3], "   1.00      4.00      0.00      0.00      0.00      0.00      0.00      0.00      5.00");
}

}  // namespace
}  // namespace sarvoke
