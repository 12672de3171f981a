// Tables of layer-line and Bragg data into spot cards: the columns, the
// amplitudes made from intensities, the grouping of coinciding reflections,
// and the refusal of a malformed row by its line number.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "import/tables.h"
#include "support/listing_capture.h"

namespace sarvoke {
namespace {

using testing::lines_of;

TEST(ImportLayers, HeaderCommasAndBlanksGiveOneContinuousSpotPerRow) {
  const std::string table =
      "# fibre data\n"
      "layer, R, F, sigma\n"
      "2, 0.080, 3.0088, 1.0\n"
      "\n"
      "5   0.12   138.8973   0.5\n";
  std::string cards, why;
  TableSummary sum;
  ASSERT_TRUE(layer_cards(table, "", cards, sum, why)) << why;
  EXPECT_EQ(sum.spots, 2);
  EXPECT_EQ(lines_of(cards), (std::vector<std::string>{
                                 "  500   80    2    1    3.0088    1.0000",
                                 "  500  120    5    1  138.8973    4.0000"}));
}

TEST(ImportLayers, IntensitiesBecomeAmplitudesAndWeakOnesUnobserved) {
  // Columns named by the option; the second column is not read.
  const std::string table = "3 x 0.2 400 40\n3 x 0.25 -5 9\n4 x 0.3 0.0000001 0.1\n";
  std::string cards, why;
  TableSummary sum;
  ASSERT_TRUE(layer_cards(table, "l,-,R,I,sigI", cards, sum, why)) << why;
  const std::vector<std::string> got = lines_of(cards);
  ASSERT_EQ(got.size(), 3u);
  // F = 20, sigma(F) = 40 / 40 = 1: weight 1.
  EXPECT_EQ(got[0], "  500  200    3    1   20.0000    1.0000");
  // I <= 0: unobserved at the threshold sqrt(9) = 3, weight -1/(3/2)^2.
  EXPECT_EQ(got[1], "  500  250    3    1    3.0000   -0.4444");
  // An amplitude too small for the card closes its spot with a negative one.
  EXPECT_EQ(got[2].substr(0, 30), "  500  300    4    1   -1.0000");
}

TEST(ImportLayers, AMalformedRowIsNamedByItsLineNumber) {
  struct Case {
    const char* table;
    const char* columns;
    const char* message;
  } cases[] = {
      {"l R F\n1 0.1 2\n1 0.2 x\n", "", "line 3: \"x\" is not a number"},
      {"l R F\n1 0.1 2\n1 0.2\n", "", "line 3 has 2 fields where the table has 3 columns"},
      {"1 0.1 2 1\n1.5 0.2 3 1\n", "", "line 2: the layer line must be a whole number"},
      {"1 1.2 2 1\n", "", "line 1: R must lie from 0 to 0.999"},
      {"1 0.2 -2 1\n", "", "line 1: an amplitude cannot be negative"},
      {"1 0.2 2 0\n", "", "line 1: a sigma must be positive"},
      {"l R sigma\n1 0.2 1\n", "", "no amplitude or intensity column"},
      {"1 0.2 2\n", "l,R,F,Q", "unknown column name \"Q\""},
      {"1 0.2 1e200 1\n", "", "line 1: the value is too large for an intensity"},
  };
  for (const Case& c : cases) {
    std::string cards = "untouched", why;
    TableSummary sum;
    EXPECT_FALSE(layer_cards(c.table, c.columns, cards, sum, why)) << c.table;
    EXPECT_NE(why.find(c.message), std::string::npos) << why;
    EXPECT_EQ(cards, "untouched");
  }
}

TEST(ImportBragg, FibreRadiusOfAHexagonalCell) {
  const double cell[6] = {10, 10, 28.94, 90, 90, 120};
  const double astar = 2 / (10 * std::sqrt(3.0));
  EXPECT_NEAR(fibre_radius(cell, 1, 0, 0), astar, 1e-12);
  EXPECT_NEAR(fibre_radius(cell, 0, 1, 3), astar, 1e-12);
  EXPECT_NEAR(fibre_radius(cell, -1, 1, 0), astar, 1e-12);
  EXPECT_NEAR(fibre_radius(cell, 1, 1, 0), astar * std::sqrt(3.0), 1e-12);
}

TEST(ImportBragg, CoincidingReflectionsOfALayerLineFormOneSpot) {
  // In the hexagonal cell 100, 010 and -110 lie at one R on layer line 0;
  // 110 lies further out; 101 is on another layer line.
  const std::string table =
      "h k l F sigma m\n"
      "1 1 0 5 0.5 2\n"
      "1 0 0 3 0.1 2\n"
      "0 1 0 4 0.1 2\n"
      "-1 1 0 0 0.1 2\n"
      "1 0 1 6 1 1\n";
  std::string cards, why;
  TableSummary sum;
  ASSERT_TRUE(bragg_cards(table, "", "10,10,28.94,90,90,120", 0.001, cards, sum, why)) << why;
  EXPECT_EQ(sum.rows, 5);
  EXPECT_EQ(sum.spots, 3);
  const std::vector<std::string> got = lines_of(cards);
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0], "    1    0    0    2");
  EXPECT_EQ(got[1], "    0    1    0    2");
  // F = sqrt(2*9 + 2*16 + 0) = sqrt(50).
  EXPECT_EQ(got[2].substr(0, 30), "   -1    1    0    2    7.0711");
  EXPECT_EQ(got[3].substr(0, 30), "    1    1    0    2    7.0711");
  EXPECT_EQ(got[4], "    1    0    1    1    6.0000    1.0000");

  // A tolerance of zero keeps only exact coincidences together; rounding of
  // R in the cell makes 100 and 010 coincide still, so ask for a cell where
  // they do not.
  ASSERT_TRUE(bragg_cards(table, "", "10,11,28.94,90,90,120", 0.0, cards, sum, why)) << why;
  EXPECT_EQ(sum.spots, 5);
}

TEST(ImportBragg, BadIndicesAndCellAreRefused) {
  std::string cards, why;
  TableSummary sum;
  EXPECT_FALSE(bragg_cards("1 0 0 5\n1 0 1000 4\n", "h,k,l,F", "10,10,10,90,90,90", 0.0, cards,
                           sum, why));
  EXPECT_NE(why.find("line 2: Miller indices"), std::string::npos) << why;
  EXPECT_FALSE(
      bragg_cards("1 0 0 5 0\n", "h,k,l,F,m", "10,10,10,90,90,90", 0.0, cards, sum, why));
  EXPECT_NE(why.find("line 1: the multiplicity"), std::string::npos) << why;
  EXPECT_FALSE(bragg_cards("1 0 0 5\n", "h,k,l,F", "10,10,90,90,90", 0.0, cards, sum, why));
  EXPECT_NE(why.find("--cell"), std::string::npos) << why;
  // Angles that make no cell (zero volume) would give no radius to group by.
  EXPECT_FALSE(bragg_cards("1 0 0 5\n", "h,k,l,F", "10,10,10,10,10,170", 0.0, cards, sum, why));
  EXPECT_NE(why.find("make no cell"), std::string::npos) << why;
  // Nor do edges too short to hold a volume.
  EXPECT_FALSE(bragg_cards("1 0 0 5\n", "h,k,l,F", "0.01,0.01,0.01,90,90,90", 0.0, cards, sum, why));
  EXPECT_NE(why.find("holds less than 0.001 A^3"), std::string::npos) << why;
  // Intensities too large for a number are refused, never written as INF.
  EXPECT_FALSE(bragg_cards("1 0 0 1e200\n", "h,k,l,F", "10,10,10,90,90,90", 0.0, cards, sum, why));
  EXPECT_NE(why.find("line 1: the value is too large"), std::string::npos) << why;
  EXPECT_FALSE(bragg_cards("1 0 0 1e308 1\n0 1 0 1e308 1\n", "h,k,l,I,sigma", "10,10,10,90,90,90",
                           0.01, cards, sum, why));
  EXPECT_NE(why.find("add up beyond any number"), std::string::npos) << why;
}

}  // namespace
}  // namespace sarvoke
