// The card reader: what a field reads as, and the cards it refuses (numbers
// that overflow, bytes outside printable ASCII, records that never end).
#include "input/cards.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "io/runfiles.h"
#include "support/listing_capture.h"

namespace sarvoke {
namespace {

TEST(FieldReading, NumbersThatOverflowAreOutOfRangeNotInfinite) {
  struct Case {
    const char* field;
    FieldRead how;
    double value;
  } cases[] = {
      {"  761.2602", FieldRead::Good, 761.2602},
      {"      12.5", FieldRead::Good, 12.5},
      {"  1.5D+02 ", FieldRead::Good, 150.0},
      {"    1.5-03", FieldRead::Good, 1.5e-3},  // a sign alone starts the exponent
      {"  1.0E-999", FieldRead::Good, 0.0},     // underflow is harmless
      {"          ", FieldRead::Good, 0.0},
      {"  1.0E+999", FieldRead::OutOfRange, 0.0},
      {" -1.0E+999", FieldRead::OutOfRange, 0.0},
      {"    7.1+999", FieldRead::OutOfRange, 0.0},  // a stray "+" in an amplitude
      {"1.0000E400", FieldRead::OutOfRange, 0.0},
      {"   1.2.3  ", FieldRead::Malformed, 0.0},
      {"    1.0E+ ", FieldRead::Malformed, 0.0},
      {"       nan", FieldRead::Malformed, 0.0},
      {"       inf", FieldRead::Malformed, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    double v = -1.0;
    EXPECT_EQ(read_real_field(c.field, v), c.how);
    EXPECT_TRUE(std::isfinite(v));
    if (c.how == FieldRead::Good) {
      EXPECT_DOUBLE_EQ(v, c.value);
    }
    EXPECT_EQ(parse_real_field(c.field, v), c.how == FieldRead::Good);
  }
  int i = -1;
  EXPECT_EQ(read_int_field(" 2147483647", i), FieldRead::Good);
  EXPECT_EQ(i, 2147483647);
  EXPECT_EQ(read_int_field("99999999999", i), FieldRead::OutOfRange);
  EXPECT_EQ(read_int_field("   1 2", i), FieldRead::Good);
  EXPECT_EQ(i, 12);
  EXPECT_EQ(read_int_field("  1.0", i), FieldRead::Malformed);
}

// Reads cards from a file given as the deck unit; the listing and the error
// file are captured.
class CardReading : public ::testing::Test {
 protected:
  void SetUp() override { reset_input_state(); }
  void TearDown() override {
    close_unit(U_DECK);
    reset_input_state();
  }
  void open_deck(const std::string& name, const std::string& text) {
    const auto path = cap.dir() / name;
    testing::write_file(path, text);
    RunFiles.file[U_DECK] = std::fopen(path.c_str(), "r");
    RunFiles.name[U_DECK] = path.string();
  }
  std::string errors() const { return cap.text(U_ERR); }
  testing::ListingCapture cap;
};

TEST_F(CardReading, BadNumberNamesTheWholeFileAndTheKindOfFault) {
  open_deck("my deck.dat", "    1    2\n   -1    1    0    2  1.0E+999    1.0000\n    1.5x\n");
  Card card;
  ASSERT_TRUE(try_card(U_DECK, card));
  EXPECT_EQ(card.I(6, 10), 2);
  ASSERT_TRUE(try_card(U_DECK, card));
  EXPECT_EQ(card.R(21, 30), 0.0);
  EXPECT_TRUE(card.bad);
  ASSERT_TRUE(try_card(U_DECK, card));
  card.R(1, 10);
  const std::string path = RunFiles.name[U_DECK];
  EXPECT_NE(errors().find(" ***  NUMBER OUT OF RANGE IN COLUMNS 21-30 OF CARD 2 OF " + path + "\n"),
            std::string::npos)
      << errors();
  EXPECT_NE(errors().find(" ***  MALFORMED NUMBER IN COLUMNS 1-10 OF CARD 3 OF " + path + "\n"),
            std::string::npos)
      << errors();
  EXPECT_EQ(InputState.data_errors, 2);
}

TEST_F(CardReading, ByteOutsidePrintableAsciiIsTheCardsError) {
  // An atom name with a UTF-8 letter, a tab and a DEL: each card is reported
  // once, counted, marked bad, and no such byte is kept.
  open_deck("d.dat",
            "CB\xc3\xa9      CA       5    1.0000\n"
            "CB\tX\n"
            "OK\x7f\n"
            "CA        N        2    1.0000\n");
  Card card;
  for (int k = 1; k <= 3; ++k) {
    ASSERT_TRUE(try_card(U_DECK, card));
    EXPECT_TRUE(card.bad) << k;
    for (char c : card.text) EXPECT_TRUE(c >= ' ' && c <= '~') << k;
  }
  EXPECT_EQ(card.A(1, 4), "OK  ");
  ASSERT_TRUE(try_card(U_DECK, card));
  EXPECT_FALSE(card.bad);
  EXPECT_EQ(InputState.data_errors, 3);
  EXPECT_NE(errors().find(" ***  CHARACTER OUTSIDE PRINTABLE ASCII IN COLUMN 3 OF CARD 1 OF "),
            std::string::npos)
      << errors();
  EXPECT_NE(errors().find(" ***  CB??      CA       5    1.0000\n"), std::string::npos);
  for (char c : errors()) EXPECT_TRUE(c == '\n' || (c >= ' ' && c <= '~'));
}

TEST_F(CardReading, RecordWithoutLineEndStopsTheUnit) {
  // A record of exactly the limit is a card; one byte more is not, and
  // nothing after it is read.
  const std::string longest(CARD_LIMIT, '1');
  open_deck("d.dat", longest + "\r\n" + std::string(CARD_LIMIT + 1, '2') + "\nnext\n");
  Card card;
  ASSERT_TRUE(try_card(U_DECK, card));
  EXPECT_EQ(card.text, longest);
  EXPECT_FALSE(card.bad);
  EXPECT_FALSE(try_card(U_DECK, card));
  EXPECT_FALSE(try_card(U_DECK, card));
  EXPECT_EQ(InputState.data_errors, 1);
  EXPECT_NE(errors().find(" ***  NO LINE END WITHIN 1024 CHARACTERS OF CARD 2 OF "),
            std::string::npos)
      << errors();
  // A group that needs the next card ends the input without a second report.
  try {
    next_card(U_DECK, "ATOM CARDS");
    ADD_FAILURE() << "the unit was read on";
  } catch (const InputCutShort&) {
  }
  EXPECT_EQ(InputState.data_errors, 1);
  EXPECT_EQ(errors().find("INPUT ENDS INSIDE"), std::string::npos);
}

}  // namespace
}  // namespace sarvoke
