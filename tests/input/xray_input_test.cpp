#include "input/xray_input.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "common/control.h"
#include "common/xray.h"
#include "io/runfiles.h"
#include "input/arrays.h"
#include "input/cards.h"
#include "support/card_text.h"
#include "support/listing_capture.h"

namespace sarvoke {
namespace {

using testing::ListingCapture;
using testing::ints5;
using testing::join_cards;
using testing::reals10;



// Reflection card: H K L M then F1 F2 (F3).
std::string refl(int H, int K, int L, int M, double F1, double F2, double F3 = 0.0) {
  return ints5({H, K, L, M}) + reals10({F1, F2, F3});
}


class XrayInput : public ::testing::Test {
 protected:
  void SetUp() override {
    set_console(&std::cin, &std::cout);  // an abort writes its closing line there
    reset_input_state();
    reset_xray_tables();
    main_input_cut_short = false;
  }
  void TearDown() override { reset_xray_tables(); }

  void open(int unit, const std::string& file, const std::vector<std::string>& cards) {
    const auto path = cap.dir() / file;
    testing::write_file(path, join_cards(cards));
    RunFiles.file[unit] = std::fopen(path.c_str(), "r");
    RunFiles.name[unit] = path.string();
  }

  // The next card of the deck, or "<eof>".
  std::string next_deck_card() {
    Card c;
    if (!try_card(U_DECK, c)) return "<eof>";
    return c.A(1, 8);
  }

  bool listed(const std::string& line) {
    for (const std::string& l : cap.lines(U_LIST))
      if (l == line) return true;
    return false;
  }

  ListingCapture cap;
};

const std::string kCell = reals10({10.0, 20.0, 30.0, 90.0, 100.0, 90.0});
const std::string kWeights = reals10({1.0, 2.0, 0.5, 4.0, 0.0});

TEST_F(XrayInput, FullSectionFillsTablesAndSpots) {
  open(U_DECK, "deck.dat",
       {kCell, kWeights,
        // Twelve codes and no -1: the next card is a type-code card too.
        ints5({2, 3, 4, 5, 6, 7, 8, 1, 102, 2102, 104, 10}), ints5({-1}),
        // Species 9 and 10 (code 10 raises MAXSPEC to 10).
        reals10({1, 2, 3, 4, 5, 6}), reals10({7, 8, 9, 1.5, 1.1}), reals10({11, 12, 13, 14, 15, 16}),
        reals10({17, 18, 19, 1.6, 1.2}),
        // Three reflections forming one spot of Fobs 35.
        refl(1, 0, 0, 2, 0.0, 0.0), refl(0, 1, 0, 0, 0.0, 0.0), refl(1, 1, 0, 4, 35.0, 0.25),
        // Negative F1 closes a spot with Fobs 0 and keeps the weight; M = 0 becomes 1.
        refl(-2, 0, 1, 0, -3.0, -1.0),
        // Pending reflection closed at the end with Fobs 0, weight 0.
        refl(0, 0, 2, 2, 0.0, 0.0), ints5({99999}),
        // Rejection with special flag; elastic weight.
        ints5({3, 2, 7}), reals10({0.125}), "NEXTCARD"});
  read_xray_cards();

  EXPECT_DOUBLE_EQ(xray.b, 20.0);
  EXPECT_DOUBLE_EQ(xray.beta, 100.0);
  EXPECT_DOUBLE_EQ(xray.C, 0.5);
  EXPECT_DOUBLE_EQ(xray.division_factor, 2.0);  // 0 on the card
  ASSERT_EQ(xray.NTYPE, 12);
  EXPECT_EQ(xtables.type_code[10], 2102);
  EXPECT_EQ(xtables.type_code[12], 10);
  EXPECT_EQ(xray.MAXSPEC, 10);
  EXPECT_DOUBLE_EQ(xtables.species[9].a(1), 1.0);
  EXPECT_DOUBLE_EQ(xtables.species[9].hydrogen_bond(), 1.1);
  EXPECT_DOUBLE_EQ(xtables.species[10].radius(), 1.6);
  EXPECT_DOUBLE_EQ(xtables.species[4].a(1), 3.0485);  // built-in row untouched

  ASSERT_EQ(xray.NREFL, 5);
  ASSERT_EQ(xray.NSPOTS, 3);
  EXPECT_EQ(xtables.refl[2].M, 1);  // M = 0 stored as 1
  EXPECT_EQ(xtables.refl[4].H, -2);
  EXPECT_EQ(xtables.refl[4].M, 1);
  EXPECT_EQ(xtables.spot[1].count, 3);
  EXPECT_DOUBLE_EQ(xtables.spot[1].Fobs, 35.0);
  EXPECT_DOUBLE_EQ(xtables.spot[1].weight, 0.25);
  EXPECT_EQ(xtables.spot[2].count, 1);
  EXPECT_DOUBLE_EQ(xtables.spot[2].Fobs, 0.0);
  EXPECT_DOUBLE_EQ(xtables.spot[2].weight, -1.0);
  EXPECT_EQ(xtables.spot[3].count, 1);
  EXPECT_DOUBLE_EQ(xtables.spot[3].Fobs, 0.0);
  EXPECT_DOUBLE_EQ(xtables.spot[3].weight, 0.0);

  EXPECT_EQ(xray.reject_all, 3);
  EXPECT_EQ(xray.reject_unobserved, 2);
  EXPECT_EQ(xray.special_mode, 2);
  EXPECT_DOUBLE_EQ(xray.elastic_weight, 0.125);
  EXPECT_EQ(run.xray_present, 1);
  EXPECT_EQ(InputState.data_errors, 0);
  EXPECT_EQ(next_deck_card(), "NEXTCARD");

  // Listing: the cell values, one code line (none for the -1 card), rows
  // without amplitude for pending reflections showing the spot to come.
  EXPECT_TRUE(listed("   A         B         C         Alpha     Beta      Gamma"));
  EXPECT_TRUE(listed(" 10.0000   20.0000   30.0000     90.00    100.00     90.00"));
  EXPECT_TRUE(listed("  " " 1=   2,   2=   3,   3=   4,   4=   5,   5=   6,   6=   7,   7=   8,"
                     "   8=   1,   9= 102,  10=2102,  11= 104,  12=  10"));
  EXPECT_TRUE(listed("       1         1       1    0    0    2"));
  EXPECT_TRUE(listed("       1         3       1    1    0    4   35.00     0.250"));
  EXPECT_TRUE(listed("       2         4      -2    0    1    0   -3.00    -1.000"));
  EXPECT_TRUE(listed("    Spot   Reflection    H    K    L    M   F-obs    Weight"));
  EXPECT_TRUE(listed(" Species  9-   ( 1)   1.00000 ( 2)   2.00000 ( 3)   3.00000 ( 4)   4.00000"
                     " ( 5)   5.00000 ( 6)   6.00000"));
  EXPECT_TRUE(listed("-Rejection Factor for All Spots is     3, for Unobserved Spots is     2"));
  EXPECT_TRUE(listed(" Special: M=0 for Bragg and M Not=0 for NonBragg Data"));
  EXPECT_TRUE(listed("-Relative Weighting of Elastic Data is  1.250E-01"));
  EXPECT_TRUE(listed("    1.00E+00  2.00E+00  5.00E-01"));
  EXPECT_TRUE(listed("  Reciprocal Weight for Continuous X-ray Data is  4.000    "));
}

TEST_F(XrayInput, NoXrayDataSkipsToElasticWeight) {
  // a = 0 gives the unit cube; A = 99999 skips types, species, reflections and rejection.
  open(U_DECK, "deck.dat",
       {reals10({0.0, 5.0}), reals10({99999.0}), reals10({2.5}), "NEXTCARD"});
  read_xray_cards();
  EXPECT_DOUBLE_EQ(xray.a, 1.0);
  EXPECT_DOUBLE_EQ(xray.b, 1.0);
  EXPECT_DOUBLE_EQ(xray.gamma, 90.0);
  EXPECT_EQ(xray.NSPOTS, 0);
  EXPECT_EQ(xray.NTYPE, 0);
  EXPECT_EQ(xray.MAXSPEC, 8);
  EXPECT_DOUBLE_EQ(xray.elastic_weight, 2.5);
  EXPECT_EQ(run.xray_present, 0);
  EXPECT_EQ(next_deck_card(), "NEXTCARD");
}

TEST_F(XrayInput, SeparateFileWithoutTerminatorConsumesOneDeckCard) {
  RunFiles.xray_unit = U_XRAY;
  open(U_XRAY, "fobs.dat", {refl(1, 0, 0, 1, 0.0, 0.0), refl(2, 0, 0, 1, 12.0, 1.0),
                            refl(3, 0, 0, 1, 0.0, 0.0)});
  open(U_DECK, "deck.dat",
       {kCell, kWeights, ints5({4, -1}), "STANDIN", ints5({5, 6}), reals10({1.5}), "NEXTCARD"});
  read_xray_cards();
  EXPECT_EQ(xray.NTYPE, 1);
  EXPECT_EQ(xray.NREFL, 3);
  ASSERT_EQ(xray.NSPOTS, 2);
  EXPECT_EQ(xtables.spot[1].count, 2);
  EXPECT_DOUBLE_EQ(xtables.spot[1].Fobs, 12.0);
  EXPECT_EQ(xtables.spot[2].count, 1);  // pending reflection closed
  EXPECT_EQ(xray.reject_all, 5);
  EXPECT_EQ(xray.reject_unobserved, 6);
  EXPECT_EQ(xray.special_mode, 0);
  EXPECT_DOUBLE_EQ(xray.elastic_weight, 1.5);
  EXPECT_EQ(next_deck_card(), "NEXTCARD");
  EXPECT_EQ(InputState.data_errors, 0);
}

TEST_F(XrayInput, GeneratedContinuousDataMakesOneSpotPerPoint) {
  open(U_DECK, "deck.dat",
       {kCell, kWeights, ints5({-1}),
        refl(150, 120, 1, 2, 0.0, 0.0),        // pending point joins the first generated spot
        refl(2000, 0, 3, 0, 0.1, 0.05, 0.3),   // RRstart, RRstep, RRend
        refl(1, 2, 3, 4, 5.0, 1.0),            // skipped up to the terminator
        ints5({10000}), ints5({1, 1}), reals10({1.0}), "NEXTCARD"});
  read_xray_cards();
  ASSERT_EQ(xray.NREFL, 6);
  ASSERT_EQ(xray.NSPOTS, 5);
  const int K[] = {100, 150, 200, 250, 300};
  for (int p = 0; p < 5; ++p) {
    const ReflectionRow& r = xtables.refl[2 + p];
    EXPECT_EQ(r.H, 2000);
    EXPECT_EQ(r.K, K[p]);
    EXPECT_EQ(r.L, 3);
    EXPECT_EQ(r.M, 0);  // not raised to 1 for generated points
    EXPECT_DOUBLE_EQ(xtables.spot[1 + p].Fobs, 0.0);
    EXPECT_DOUBLE_EQ(xtables.spot[1 + p].weight, 1.0);
    EXPECT_EQ(xtables.spot[1 + p].count, p == 0 ? 2 : 1);
  }
  EXPECT_EQ(xray.reject_all, 1);
  EXPECT_EQ(next_deck_card(), "NEXTCARD");
  EXPECT_TRUE(listed(" RRstart =  0.1000, RRstep =  0.0500, RRend =  0.3000"));
  EXPECT_TRUE(listed("       5         6    2000  300    3    0    0.00     1.000"));
}

TEST_F(XrayInput, TooManyTypeCodesAreReportedNotStored) {
  std::vector<std::string> deck = {kCell, kWeights};
  for (int c = 0; c < 5; ++c) deck.push_back(ints5({4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4}));
  deck.push_back(ints5({-1}));
  deck.push_back(ints5({99999}));
  deck.push_back(ints5({0}));
  deck.push_back(reals10({1.0}));
  open(U_DECK, "deck.dat", deck);
  read_xray_cards();
  EXPECT_EQ(xray.NTYPE, 60);
  EXPECT_EQ(tables_too_small(), 1);
  EXPECT_TRUE(listed(" ***  ARRAY SPECIFIER -TYPE- IS TOO SMALL"));
  EXPECT_EQ(xray.NSPOTS, 0);
}

// Values that would make no sense to the structure-factor phase are data
// errors, counted (the run stops after the deck has been read): a negative
// type code other than the terminating -1, which names no species, and a
// continuous point at a negative radius, typed or generated (once per
// generation card).
TEST_F(XrayInput, NegativeCodesAndRadiiAreCountedDataErrors) {
  struct Case {
    const char* name;
    std::vector<std::string> cards;  // type codes to the end of the reflections
    std::string message;
  };
  const std::string end = ints5({10001});
  const Case cases[] = {
      {"code -5", {ints5({4, -5, 2, -1}), refl(1, 0, 0, 1, 5.0, 1.0), end},
       " ***  ILLEGAL SCATTERING FACTOR CODE, TYPE  2 VIZ    -5"},
      {"code -3205 on a second card",
       {ints5({4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4}), ints5({-3205, -1}), refl(1, 0, 0, 1, 5.0, 1.0),
        end},
       " ***  ILLEGAL SCATTERING FACTOR CODE, TYPE 13 VIZ -3205"},
      {"typed point at R < 0",
       {ints5({4, -1}), refl(500, 80, 2, 1, 50.0, 1.0), refl(500, -200, 2, 1, 50.0, 1.0), end},
       " ***  NEGATIVE RADIUS OF CONTINUOUS POINT, REFLECTION     2 VIZ K =  -200"},
      {"generated points from R < 0",
       {ints5({4, -1}), refl(2000, 0, 2, 1, -0.1, 0.05, 0.1), end},
       " ***  NEGATIVE RADIUS OF CONTINUOUS POINT, REFLECTION     1 VIZ K =  -100"},
  };
  for (const Case& c : cases) {
    reset_input_state();
    reset_xray_tables();
    std::vector<std::string> deck = {kCell, kWeights};
    deck.insert(deck.end(), c.cards.begin(), c.cards.end());
    deck.insert(deck.end(), {ints5({1, 1}), reals10({1.0}), "NEXTCARD"});
    open(U_DECK, "deck.dat", deck);
    read_xray_cards();
    EXPECT_EQ(InputState.data_errors, 1) << c.name;
    EXPECT_TRUE(listed(c.message)) << c.name;
    EXPECT_EQ(xray.MAXSPEC, 8) << c.name;
    EXPECT_EQ(next_deck_card(), "NEXTCARD") << c.name;
  }
  // The terminator, a point on the meridian and codes of species 0 are fine.
  reset_input_state();
  reset_xray_tables();
  open(U_DECK, "deck.dat",
       {kCell, kWeights, ints5({300, 4, -1}), refl(500, 0, 2, 1, 50.0, 1.0),
        refl(2000, 0, 3, 1, 0.0, 0.05, 0.1), end, ints5({1, 1}), reals10({1.0})});
  read_xray_cards();
  EXPECT_EQ(InputState.data_errors, 0);
  EXPECT_EQ(xray.NSPOTS, 4);
}

TEST_F(XrayInput, IndexOutOfRangeStopsWithAbsmax) {
  open(U_DECK, "deck.dat", {kCell, kWeights, ints5({-1}), refl(1000, 0, 0, 1, 5.0, 1.0)});
  EXPECT_EQ(testing::expect_run_end([] { read_xray_cards(); }), 1);
  EXPECT_NE(cap.text(U_ERR).find("ABSMAX EXCEEDED"), std::string::npos);
  EXPECT_NE(cap.text(U_ERR).find("I1=         5"), std::string::npos);
}

TEST_F(XrayInput, DeckEndingInsideTheSectionIsReportedAndCounted) {
  open(U_DECK, "deck.dat", {kCell});
  EXPECT_THROW(read_xray_cards(), InputCutShort);
  EXPECT_EQ(InputState.data_errors, 1);
  EXPECT_TRUE(listed(" ***  INPUT ENDS INSIDE WEIGHTING CARD"));
}

}  // namespace
}  // namespace sarvoke
