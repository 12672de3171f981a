// The refined deck's card editing: values in the most digits a field holds,
// only changed fields rewritten, every other byte kept.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/constants.h"
#include "cycle/refined_deck.h"
#include "input/cards.h"

namespace sarvoke {
namespace {

double read_field(const std::string& text) {
  double v = 0.0;
  EXPECT_TRUE(parse_real_field(text, v)) << "[" << text << "]";
  return v;
}

TEST(RefinedDeck, FieldTextHoldsTheMostDigitsTheCardReaderReadsBack) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {87.35471234567, "87.3547123"},
      {-172.0000049, "-172.00000"},
      {-41.06461234, "-41.064612"},
      {0.0, "0.00000000"},
      {-0.0, "0.00000000"},
      {1.0, "1.00000000"},
      {123456789.4, " 123456789"},
      {-0.000001234567891, "-1.235E-06"},  // fixed point would keep only two digits
      {3.2e-12, "3.2000E-12"},
      {-2.5e15, "-2.500E+15"},
      {1.5e120, "1.500E+120"},
  };
  for (const Case& c : cases) {
    const std::string text = field_text(c.value, 10);
    EXPECT_EQ(text, c.text) << c.value;
    ASSERT_EQ(text.size(), 10u);
    // Whatever form is chosen, it is a field the card reader accepts.
    const double back = read_field(text);
    if (c.value != 0.0) {
      EXPECT_LT(std::fabs(back - c.value), 1e-6 * std::fabs(c.value) + 1e-9);
    }
  }
}

TEST(RefinedDeck, OnlyAChangedFieldIsRewrittenTheRestOfTheCardStays) {
  // An atom card as a user wrote it: odd spacing and a trailing remark.
  const std::string card = std::string("CB        CA       5") + "    1.0000" + "    1.5300" +
                           "  110.5   " + "  -172.0  " + "   remark";
  const double tau = 110.5 * DTOR, theta = -172.0 * DTOR;
  // The values the input made of the card: nothing to change.
  EXPECT_EQ(updated_card(card, {1, 41, 50, tau, RTOD, true}), card);
  EXPECT_EQ(updated_card(card, {1, 51, 60, theta, RTOD, true}), card);
  // A refined theta: only columns 51-60 change.
  const double refined = -171.123456789 * DTOR;
  const std::string changed = updated_card(card, {1, 51, 60, refined, RTOD, true});
  EXPECT_EQ(changed.substr(0, 50), card.substr(0, 50));
  EXPECT_EQ(changed.substr(50, 10), "-171.12346");
  EXPECT_EQ(changed.substr(60), card.substr(60));

  // Others: the card value is the internal value times its factor (degrees
  // for an epsilon, 1 for S); equal bits are left alone.
  const std::string root = "         3             87.3547  -39.9897  139.2448    2.2502";
  EXPECT_EQ(updated_card(root, {1, 21, 30, 87.3547 / RTOD, RTOD, false}), root);
  EXPECT_EQ(updated_card(root, {1, 51, 60, 2.25, 1.0, false}).substr(50), "2.25000000");

  // A short card is padded up to the field; a blank field reads as 0.
  EXPECT_EQ(updated_card("    1.0000", {1, 31, 40, 0.0, 1.0, false}), "    1.0000");
  EXPECT_EQ(updated_card("    1.0000", {1, 31, 40, 0.25, 1.0, false}),
            "    1.0000" + std::string(20, ' ') + "0.25000000");
}

TEST(RefinedDeck, CardFileKeepsItsLinesAndLineEnds) {
  const std::vector<FieldUpdate> updates = {{2, 1, 10, 2.5, 1.0, false},
                                            {2, 11, 20, 1.0, 1.0, false},  // unchanged
                                            {4, 1, 10, -1.0, 1.0, false}};
  const std::string text = "title\r\n    1.0000    1.0000 tail\r\nline three\n    0.0000";
  EXPECT_EQ(updated_cards(text, updates),
            "title\r\n2.50000000    1.0000 tail\r\nline three\n-1.0000000");
  // Nothing to change: the same bytes.
  EXPECT_EQ(updated_cards(text, {}), text);
  EXPECT_EQ(updated_cards("a\n\nb\n", {{2, 1, 10, 3.0, 1.0, false}}), "a\n3.00000000\nb\n");
}

}  // namespace
}  // namespace sarvoke
