/*
 * Exercises the reading of contact cards, the unit-cell derivation, the end-of-deck conversions
 * and the combined X-ray and contact reader. Each fixture test starts from cleared global input,
 * X-ray, contact and model tables holding four named atoms. It writes its cards to a deck file in
 * the capture directory and reads them on the deck unit. Results are checked in the global tables
 * and in the listing and error lines captured by ListingCapture. Reading the next card proves the
 * reader stopped exactly before "NEXTCARD", and runs that must stop are wrapped in expect_run_end
 * and expected to return 1.
 */
#include "input/contact_input.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "common/constants.h"
#include "common/contacts.h"
#include "common/control.h"
#include "common/model.h"
#include "common/params.h"
#include "common/xray.h"
#include "input/contact_input.h"
#include "io/runfiles.h"
#include "input/arrays.h"
#include "input/cards.h"
#include "input/xray_input.h"
#include "support/card_text.h"
#include "support/listing_capture.h"

namespace sarvoke {
namespace {

using testing::ListingCapture;
using testing::ints5;
using testing::join_cards;
using testing::reals10;



// Atom reference: number in 5 columns, name in 4, one blank.
std::string atom(int n, const char* name) {
  // The format yields one 10-column atom field: atom(2, "C2") gives "    2C2   ", and atom(0, "")
  // gives "    0" followed by five blanks.
  char buf[32];
  std::snprintf(buf, sizeof buf, "%5d%-4s ", n, name);
  return buf;
}

// Index 0 is a filler so that kNames[i] is the name of atom i; names are padded to four columns,
// as the reader compares and lists them, e.g. "   2(C2  )".
const char* const kNames[] = {"", "C1  ", "C2  ", "O3  ", "N4  "};

// Clears only atom rows 1 to 4 and other rows 1 to 6, which are the rows these tests fill, plus
// the counts, the helix settings and the cell.
void clear_model() {
  for (int i = 1; i <= 4; ++i) model.atom[i] = AtomRow{};
  model.NATOM = 0;
  model.helix = HelixSettings{};
  model.cell = UnitCell{};
  for (int k = 1; k <= 6; ++k) params.other[k] = OtherRow{};
  params.NOTHER = 0;
}

class ContactInput : public ::testing::Test {
 protected:
  void SetUp() override {
    set_console(&std::cin, &std::cout);  // an abort writes its closing line there
    // TearDown repeats these resets in reverse order, so no table state carries into the next
    // test.
    reset_input_state();
    reset_xray_tables();
    reset_contact_tables();
    clear_model();
    // A cut-short flag left set would make read_xray_contact_input skip the deck, as
    // MainInputCutShortReadsNothing shows.
    main_input_cut_short = false;
    // Four atoms named C1, C2, O3 and N4 give the redundancy, bond and attraction cards real atoms
    // to match by number and by name.
    model.NATOM = 4;
    for (int i = 1; i <= 4; ++i) model.atom[i].name = kNames[i];
  }
  void TearDown() override {
    clear_model();
    reset_contact_tables();
    reset_xray_tables();
    reset_input_state();
    main_input_cut_short = false;
  }

  // Writes one card per line and opens the file as the deck unit. The previous handle is not
  // closed here, so a test that reads several decks closes U_DECK first.
  void open_deck(const std::vector<std::string>& cards) {
    std::string text;
    for (const std::string& c : cards) text += c + "\n";
    const auto path = cap.dir() / "deck.dat";
    testing::write_file(path, text);
    RunFiles.file[U_DECK] = std::fopen(path.c_str(), "r");
    RunFiles.name[U_DECK] = path.string();
  }

  // Returns the first eight columns of the next deck card, or "<eof>" when try_card finds none.
  // Getting "NEXTCARD" back means the reader consumed its own cards and no more.
  std::string next_deck_card() {
    Card c;
    if (!try_card(U_DECK, c)) return "<eof>";
    return c.A(1, 8);
  }

  // Compares whole lines against every captured line of the unit, so padding and spacing in the
  // expected text must match exactly.
  bool listed(const std::string& line, int unit = U_LIST) {
    for (const std::string& l : cap.lines(unit))
      if (l == line) return true;
    return false;
  }

  ListingCapture cap;
};

// Everything after the short contact card for one source, one target, no
// redundancy, bonds or attractions, one contact type and a uniform weight.
std::vector<std::string> minimal_tail() {
  // The first element is the lone source card; SourceUnitsBeyondTheCodeBitsAreADataError drops it
  // to supply its own sources.
  return {ints5({1}), ints5({99999}), ints5({1}), ints5({99999}), ints5({99999}), ints5({99999}),
          ints5({99999}), ints5({99999}), reals10({99999}), reals10({3.0}), reals10({99999}),
          reals10({1.0, 1.0}), "NEXTCARD"};
}

TEST_F(ContactInput, ShortContactDefaults) {
  // A length of 0 takes 400, a minimum difference of 0 takes 40, a negative difference becomes 0,
  // and other values are kept.
  struct Case {
    int length, min_diff, want_length, want_diff;
  } cases[] = {{0, 0, 400, 40}, {0, -5, 400, 0}, {250, 12, 250, 12}};
  for (const Case& c : cases) {
    // The trace encodes both inputs, e.g. 250012 for the third case and -5 for the second.
    SCOPED_TRACE(c.length * 1000 + c.min_diff);
    // Each case rebuilds the tables and reopens the deck. The listing accumulates over all cases,
    // while the count of data errors must stay 0 throughout.
    reset_contact_tables();
    close_unit(U_DECK);
    std::vector<std::string> deck = {ints5({c.length, c.min_diff})};
    for (const std::string& s : minimal_tail()) deck.push_back(s);
    open_deck(deck);
    read_contact_cards();
    EXPECT_EQ(contact_input.list_length, c.want_length);
    EXPECT_EQ(contact_input.min_diff, c.want_diff);
    EXPECT_EQ(run.contacts_present, 1);
    EXPECT_EQ(next_deck_card(), "NEXTCARD");
  }
  EXPECT_EQ(InputState.data_errors, 0);
  // Only the header line of the last case is checked; its values appear exactly as read.
  EXPECT_TRUE(listed("-Contact List Length  250, Min Diff for Printing   12 Hundredths"));
}

TEST_F(ContactInput, SourceUnitsBeyondTheCodeBitsAreADataError) {
  // A source unit owns one bit of the target cards' combination codes; a
  // 32nd unit could never be searched, so it is refused at input.
  for (int units : {31, 32, 33}) {
    SCOPED_TRACE(units);
    reset_input_state();
    reset_contact_tables();
    close_unit(U_DECK);
    std::vector<std::string> deck = {ints5({0, 0})};
    // Each card defines one source unit, and unit k gets code bit 1 << (k - 1), so unit 31 holds 1
    // << 30 in every case.
    for (int k = 1; k <= units; ++k) deck.push_back(ints5({1, 1, 0, 0}));
    const std::vector<std::string> tail = minimal_tail();
    // Starting at begin() + 1 skips the tail's own source card, so only the units built above are
    // read.
    deck.insert(deck.end(), tail.begin() + 1, tail.end());
    open_deck(deck);
    read_contact_cards();
    EXPECT_EQ(contact_input.NSOU, units);
    EXPECT_EQ(contact_input.source[31].code, 1 << 30);
    // Too many units cost a single data error however many extra there are; the units are still
    // counted and the rest of the deck is still read.
    EXPECT_EQ(InputState.data_errors, units > 31 ? 1 : 0);
    EXPECT_EQ(listed(" ***  MORE THAN 31 SOURCE UNITS", U_ERR), units > 31);
    EXPECT_EQ(next_deck_card(), "NEXTCARD");
  }
}

TEST_F(ContactInput, LengthAbove10000EndsTheDeck) {
  // A list length of 10001 ends contact input: nothing is stored, contacts stay absent and the
  // following card is left unread.
  open_deck({ints5({10001, 0}), "NEXTCARD"});
  read_contact_cards();
  EXPECT_EQ(run.contacts_present, 0);
  EXPECT_EQ(contact_input.NSOU, 0);
  EXPECT_EQ(next_deck_card(), "NEXTCARD");
}

TEST_F(ContactInput, FullDeckFillsEveryTable) {
  char comb[16];
  // The combination code is a 10-column integer that follows the eight 5-column fields of the
  // target card.
  std::snprintf(comb, sizeof comb, "%10d", 3);
  std::vector<std::string> deck = {
      ints5({0, 0}),
      // Sources: last molecule 0 covers the first only.
      ints5({1, 0, 0, 2}), ints5({2, 3, -1, 1}), ints5({99999}),
      // Target with multiplicity 0, then a to-card.
      ints5({1, 2, 0, 1, -1, 0, 0, 0}) + comb, ints5({0, 0, 0, 0, 1, 1, 0}), ints5({99999}),
      // Redundancy: a duplicate and a dummy.
      atom(2, "C2") + atom(1, "C1") + ints5({1}), atom(4, "N4") + atom(0, ""), ints5({99999}),
      // Type I, II (offset 0 is stored with a notice) and III bonds.
      atom(1, "C1") + atom(3, "O3"), ints5({99999}),
      atom(1, "C1") + atom(4, "N4") + ints5({0}), atom(2, "C2") + atom(3, "O3") + ints5({1}),
      ints5({99999}),
      atom(1, "C1") + ints5({0, 1}) + atom(3, "O3") + ints5({0, 1, 0, 0, 0}),
      atom(2, "C2") + ints5({0, 1}) + atom(4, "N4") + ints5({1, 2, 0, 0, 1}),
      ints5({99999}),
      // One attraction type whose lists end on one card; the entry after the
      // second end marker is ignored (it would not pass the atom check).
      reals10({2.5, 3.2, 2.9, 1.0, 0.0, 0.0}),
      atom(3, "O3") + atom(0, "") + atom(4, "N4") + atom(0, "") + atom(9, "ZZ"), reals10({99999}),
  };
  // Seven contact types: row 7 takes two cards.
  for (int i = 1; i <= 6; ++i) {
    std::string card;
    // Row i of the lower triangle holds i limits, i + 0.1 j for j = 1..i, so row 3, column 2 is
    // 3.2.
    for (int j = 1; j <= i; ++j) card += reals10({i + 0.1 * j});
    deck.push_back(card);
  }
  // Row 7 has seven limits, but a card holds six 10-column reals, so 7.7 goes on a card of its
  // own.
  deck.push_back(reals10({7.1, 7.2, 7.3, 7.4, 7.5, 7.6}));
  deck.push_back(reals10({7.7}));
  deck.push_back(reals10({99999}));
  // An overall weight of 2.0 and one weight, 0.5, for every pair of contact types.
  deck.push_back(reals10({2.0, 0.5}));
  deck.push_back("NEXTCARD");
  open_deck(deck);
  read_contact_cards();

  const ContactInputTables& t = contact_input;
  EXPECT_EQ(InputState.data_errors, 0);
  EXPECT_EQ(next_deck_card(), "NEXTCARD");
  EXPECT_EQ(t.list_length, 400);
  EXPECT_EQ(t.min_diff, 40);

  ASSERT_EQ(t.NSOU, 2);
  // The stored last molecule is 1, and the two unit codes are 1 and 2, one bit per unit.
  EXPECT_EQ(t.source[1].last_mol, 1);
  EXPECT_EQ(t.source[1].last_res, 2);
  EXPECT_EQ(t.source[1].code, 1);
  EXPECT_EQ(t.source[2].first_res, -1);
  EXPECT_EQ(t.source[2].code, 2);

  ASSERT_EQ(t.NTAR, 2);
  // A multiplicity of 0 on the card is stored as 1.
  EXPECT_EQ(t.target[1].multiplicity, 1);
  EXPECT_EQ(t.target[1].da, -1);
  EXPECT_EQ(t.target[1].comb_code, 3);
  EXPECT_TRUE(t.target[2].to_card());
  EXPECT_EQ(t.target[2].da, 1);
  EXPECT_EQ(t.target[2].db, 1);

  ASSERT_EQ(t.NADEL, 2);
  // Atom 2 is named as a duplicate of atom 1 with one helix operation. Atom 4, paired with atom 0,
  // is a dummy and is stored with same_as 0.
  EXPECT_EQ(t.redundancy[1].same_as, 1);
  EXPECT_EQ(t.redundancy[1].helix_ops, 1);
  EXPECT_EQ(t.redundancy[2].atom, 4);
  EXPECT_EQ(t.redundancy[2].same_as, 0);

  EXPECT_EQ(t.NBND1, 1);
  EXPECT_EQ(t.NBND2, 2);
  EXPECT_EQ(t.NBND3, 2);
  EXPECT_EQ(t.bond1(1, 1), 3);
  EXPECT_EQ(t.bond2(1, 2), 0);
  EXPECT_EQ(t.bond2(2, 2), 1);
  EXPECT_EQ(t.bond3(2, 0), 2);
  EXPECT_EQ(t.bond3(2, 3), 4);
  EXPECT_EQ(t.bond3(2, 5), 2);
  EXPECT_EQ(t.bond3(2, 8), 1);

  ASSERT_EQ(t.NHBT, 1);
  EXPECT_DOUBLE_EQ(t.attraction[1].D0, 2.9);
  // The donor and acceptor lists sit in bndi between list_start and list_end, and each list ends
  // with -1. The ZZ entry after the second -1 is never stored.
  const std::vector<int> entries(t.bndi.begin() + t.attraction[1].list_start,
                                 t.bndi.begin() + t.attraction[1].list_end + 1);
  EXPECT_EQ(entries, (std::vector<int>{3, -1, 4, -1}));
  EXPECT_EQ(t.NBNDI, 2 + 6 + 18 + 4);
  EXPECT_EQ(array_specifier("BNDI").used, 30);

  ASSERT_EQ(t.NCTYPE, 7);
  EXPECT_DOUBLE_EQ(t.limit[pair_index(3, 2)], 3.2);
  EXPECT_DOUBLE_EQ(t.limit[pair_index(7, 6)], 7.6);
  EXPECT_DOUBLE_EQ(t.limit[pair_index(7, 7)], 7.7);
  EXPECT_DOUBLE_EQ(t.overall_weight, 2.0);
  // Seven types give 7 * 8 / 2 = 28 pairs, all set to the uniform weight, and the slot after them
  // stays 0.
  for (int p = 1; p <= 28; ++p) EXPECT_DOUBLE_EQ(t.weight[p], 0.5);
  EXPECT_DOUBLE_EQ(t.weight[29], 0.0);
  EXPECT_EQ(run.contacts_present, 1);

  EXPECT_TRUE(listed("     1         1         0         2         1"));
  EXPECT_TRUE(listed("     1         2         0         1        -1         0         0         1"
                     "         3"));
  // The to-card is listed as a continuation of the target before it, indented 33 columns.
  EXPECT_TRUE(listed(std::string(33, ' ') + "--- to      1         1         0"));
  EXPECT_TRUE(listed("   2(C2  ) is the same as   1(C1  ) with  1 Helix Ops"));
  EXPECT_TRUE(listed("   4(N4  ) is a Dummy"));
  EXPECT_TRUE(listed("   1(C1  )   4(N4  )      0"));
  EXPECT_TRUE(listed(" ***  BOND BETWEEN ATOMS    1 AND    4 NOT OF TYPE STATED", U_ERR));
  EXPECT_TRUE(listed(" ***  BOND BETWEEN ATOMS    1 AND    3 NOT OF TYPE STATED", U_ERR));
  EXPECT_TRUE(listed("   2(C2  )      0         1      4(N4  )      1         2         0"
                     "         0         1"));
  EXPECT_TRUE(listed(" Type   1 - R1 = 2.50  R2 = 3.20  D0 = 2.90  W =   1.00  Ang =   0.00  Dev ="
                     "   0.00"));
  EXPECT_TRUE(listed("          Donor/Acceptor List      3(O3  )   -1(    )    4(N4  )   -1(    )"));
  EXPECT_TRUE(listed("       1      2      3      4      5      6      7"));
  EXPECT_TRUE(listed("  7   7.10   7.20   7.30   7.40   7.50   7.60   7.70"));
  EXPECT_TRUE(listed("-Overall Contact Distance Weight is 2.00E+00"));
  EXPECT_TRUE(listed("-All Types of Contact Weight Set to   0.50"));
}

TEST_F(ContactInput, BadCardsAreCountedAndReadingGoesOn) {
  // The first card gives length 5 and minimum difference -5, which becomes 0. The four errors are
  // the missing sources, the misplaced to-card and the two bad redundancy atoms.
  std::vector<std::string> deck = {
      ints5({5, -5}),
      ints5({99999}),                                  // no source units
      ints5({0, 0, 0, 0, 1, 0, 0}), ints5({99999}),     // to-card with nothing before it
      atom(2, "XX") + atom(0, ""),                    // name does not match atom 2
      atom(7, "C1") + atom(1, "C1"),                  // no atom 7
      ints5({99999}), ints5({99999}), ints5({99999}), ints5({99999}), reals10({99999}),
      reals10({1.0}), reals10({2.0, 2.5}), reals10({99999}),  // two contact types
      reals10({1.0, 0.0}),                                // weight table follows
      reals10({0.25}), reals10({0.5, 0.75}), "NEXTCARD"};
  open_deck(deck);
  read_contact_cards();
  EXPECT_EQ(InputState.data_errors, 4);
  EXPECT_EQ(contact_input.list_length, 5);
  EXPECT_EQ(contact_input.min_diff, 0);
  // The misplaced to-card is still stored as a target.
  EXPECT_EQ(contact_input.NTAR, 1);
  EXPECT_TRUE(listed("-***  NO SOURCE MOLECULES", U_ERR));
  EXPECT_TRUE(listed(" ***  MISPLACED TARGET TO-CARD", U_ERR));
  EXPECT_TRUE(listed(" ***  BAD ATOM     2(XX  ) - REDUNDANCY", U_ERR));
  // This second bad atom is checked on the listing only.
  EXPECT_TRUE(listed(" ***  BAD ATOM     7(C1  ) - REDUNDANCY"));
  EXPECT_EQ(contact_input.NCTYPE, 2);
  // The weight table fills the lower triangle one row per card: 0.25, then 0.5 and 0.75.
  EXPECT_DOUBLE_EQ(contact_input.weight[pair_index(1, 1)], 0.25);
  EXPECT_DOUBLE_EQ(contact_input.weight[pair_index(2, 1)], 0.5);
  EXPECT_DOUBLE_EQ(contact_input.weight[pair_index(2, 2)], 0.75);
  EXPECT_TRUE(listed("-Contact Weight Table"));
  EXPECT_EQ(next_deck_card(), "NEXTCARD");
}

// Geometry of the derived cell against closed forms.
TEST(UnitCellDerivation, MatchesClosedForms) {
  struct Case {
    double a, b, c, al, be, ga;  // degrees
  } cases[] = {{10, 10, 10, 90, 90, 90}, {5, 6, 7, 90, 100, 90}, {5, 6, 7, 80, 95, 110},
               {12.3, 4.5, 30.1, 62, 71, 85}};
  for (const Case& k : cases) {
    // The trace is the sum of the angles, which differs in each case.
    SCOPED_TRACE(k.al + k.be + k.ga);
    const double al = k.al * DTOR, be = k.be * DTOR, ga = k.ga * DTOR;
    UnitCell cell;
    ASSERT_TRUE(derive_unit_cell(k.a, k.b, k.c, al, be, ga, cell));
    const double ca = std::cos(al), cb = std::cos(be), cg = std::cos(ga);
    // This is the closed-form volume, a b c sqrt(1 - cos²α - cos²β - cos²γ + 2 cosα cosβ cosγ);
    // for the cubic case it is 1000.
    const double V =
        k.a * k.b * k.c * std::sqrt(1 - ca * ca - cb * cb - cg * cg + 2 * ca * cb * cg);
    EXPECT_NEAR(cell.volume, V, 1e-9 * V);
    // O times F is the identity.
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) {
        double s = 0;
        // Getting the identity shows F is the inverse of O.
        for (int m = 0; m < 3; ++m) s += cell.O[3 * r + m] * cell.F[3 * m + c];
        EXPECT_NEAR(s, r == c ? 1.0 : 0.0, 1e-12);
      }
    // Columns of O are the cell edges: lengths a, b, c, angles alpha, beta, gamma, c along z.
    auto col = [&](int j) {
      return std::array<double, 3>{cell.O[j], cell.O[3 + j], cell.O[6 + j]};
    };
    auto dot = [](const std::array<double, 3>& u, const std::array<double, 3>& v) {
      return u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
    };
    const auto ea = col(0), eb = col(1), ec = col(2);
    EXPECT_NEAR(std::sqrt(dot(ea, ea)), k.a, 1e-12 * k.a);
    EXPECT_NEAR(std::sqrt(dot(eb, eb)), k.b, 1e-12 * k.b);
    EXPECT_NEAR(std::sqrt(dot(ec, ec)), k.c, 1e-12 * k.c);
    EXPECT_NEAR(ec[0], 0.0, 1e-12);
    EXPECT_NEAR(ec[1], 0.0, 1e-12);
    EXPECT_NEAR(dot(eb, ec) / (k.b * k.c), ca, 1e-12);
    EXPECT_NEAR(dot(ea, ec) / (k.a * k.c), cb, 1e-12);
    EXPECT_NEAR(dot(ea, eb) / (k.a * k.b), cg, 1e-12);
    // Rows of F are the reciprocal vectors: lengths a*, b*, c*.
    for (int r = 0; r < 3; ++r) {
      const std::array<double, 3> row{cell.F[3 * r], cell.F[3 * r + 1], cell.F[3 * r + 2]};
      const double want = r == 0 ? cell.a_star : r == 1 ? cell.b_star : cell.c_star;
      EXPECT_NEAR(std::sqrt(dot(row, row)), want, 1e-12 * want);
    }
    EXPECT_NEAR(cell.sin_gamma_star * cell.sin_gamma_star +
                    cell.cos_gamma_star * cell.cos_gamma_star,
                1.0, 1e-12);
  }
  UnitCell flat;
  // With all angles at 120 degrees the root argument is 1 - 3(0.25) + 2(-0.125) = 0, so the volume
  // is zero and the derivation fails.
  EXPECT_FALSE(derive_unit_cell(5, 5, 5, 120 * DTOR, 120 * DTOR, 120 * DTOR, flat));
}

// Cells that are no cells: a negative or zero edge (the volume may still be
// positive), edges whose volume or reciprocal cell overflows.
TEST(UnitCellDerivation, EdgesMustBePositiveAndTheCellFinite) {
  const double huge = 1e300;
  struct Case {
    double a, b, c;
  } cases[] = {{10, -10, 28.94}, {10, 10, -28.94}, {-10, -10, 28.94}, {0, 10, 28.94},
               {huge, huge, huge}, {huge, huge, 1}, {1e-200, 1e200, 1e200}};
  // Cubing 1e300 overflows the volume. The last case has a finite edge product of 1e200 and must
  // still be refused.
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.a) + " " + std::to_string(k.b) + " " + std::to_string(k.c));
    UnitCell cell;
    EXPECT_FALSE(derive_unit_cell(k.a, k.b, k.c, 90 * DTOR, 90 * DTOR, 120 * DTOR, cell));
  }
}

TEST_F(ContactInput, NegativeCellEdgeStopsWithTheCellsError) {
  xray.a = 10.0;
  xray.b = -10.0;
  xray.c = 28.94;
  xray.alpha = xray.beta = 90.0;
  xray.gamma = 120.0;
  // convert_and_derive stops with error 38 and lists the three edges in E format; expect_run_end
  // returns the stop status, 1.
  EXPECT_EQ(testing::expect_run_end([] { convert_and_derive(); }), 1);
  EXPECT_TRUE(listed(" ***  Sarvoke ERROR 38 -- ZERO UNIT CELL VOL  ", U_ERR));
  EXPECT_TRUE(listed(" ***  CELL EDGES MUST BE POSITIVE AND THE CELL FINITE: A, B, C =  0.100E+02 "
                     "-0.100E+02  0.289E+02",
                     U_ERR));
}

TEST_F(ContactInput, EndOfDeckConvertsUnitsAndDerivesCellAndHelix) {
  // Atom angles stay in degrees until end_of_deck converts them: 90 becomes HALFPI and -60 becomes
  // -PI / 3.
  model.atom[3].tau = 90.0;
  model.atom[4].theta = -60.0;
  // Others 1 to 4 are the X-ray others Scle, Attn, Scle and Attn. The first is registered with
  // factor 7 and value 2, so the forced factor shows while the value stays 2.
  register_other("Scle", 1, 7.0, 2.0);  // factor of an X-ray other is forced to 1
  for (const char* n : {"Attn", "Scle", "Attn"}) register_other(n, 1, 1.0, 0.0);
  // Other 5 has factor RTOD, so its value 30 is converted to 30 * DTOR.
  register_other("Ep-X", 1, RTOD, 30.0);
  model.helix.NRES = 10;
  model.helix.NTURN = 3;
  // JHAND -1 makes the twist negative, -2π·3/10. The rise is c / NRES = 30 / 10 = 3.
  model.helix.JHAND = -1;
  xray.a = 8.0;
  xray.b = 9.0;
  xray.c = 30.0;
  xray.alpha = 90.0;
  xray.beta = 90.0;
  xray.gamma = 120.0;
  int errors = 0;
  end_of_deck(errors);
  EXPECT_EQ(errors, 0);
  EXPECT_DOUBLE_EQ(model.atom[3].tau, HALFPI);
  EXPECT_DOUBLE_EQ(model.atom[4].theta, -PI / 3);
  EXPECT_DOUBLE_EQ(params.other[1].factor, 1.0);
  EXPECT_DOUBLE_EQ(params.other[1].value, 2.0);
  EXPECT_NEAR(params.other[5].value, 30.0 * DTOR, 1e-15);
  EXPECT_DOUBLE_EQ(xray.gamma, 120.0 * DTOR);
  EXPECT_DOUBLE_EQ(model.cell.gamma, 120.0 * DTOR);
  // With alpha and beta at 90 degrees, the volume reduces to a b c sin(gamma) = 8·9·30·sin 120°.
  EXPECT_NEAR(model.cell.volume, 8.0 * 9.0 * 30.0 * std::sin(120.0 * DTOR), 1e-9);
  EXPECT_NEAR(model.helix.twist, -TWOPI * 3 / 10, 1e-15);
  EXPECT_DOUBLE_EQ(model.helix.rise, 3.0);
  EXPECT_DOUBLE_EQ(model.helix.inv_c, 1.0 / 30.0);
}

TEST_F(ContactInput, EndOfDeckStopsOnErrorsAndOnZeroVolume) {
  // I1 = 3 matches the two data errors already counted plus the one oversized table, reported
  // together under error 1.
  InputState.data_errors = 2;
  arrchk_use("ADEL", cap::ADEL + 1);  // one table too small
  int errors = 0;
  EXPECT_EQ(testing::expect_run_end([&] { end_of_deck(errors); }), 1);
  EXPECT_TRUE(listed(" ***  Sarvoke ERROR  1 -- DATA ERRORS         ", U_ERR));
  EXPECT_TRUE(listed(" ***  I1=         3", U_ERR));
}

TEST_F(ContactInput, ZeroCellVolumeStops) {
  // All three angles at 120 degrees give a zero volume, as in MatchesClosedForms.
  xray.alpha = xray.beta = xray.gamma = 120.0;
  EXPECT_EQ(testing::expect_run_end([] { convert_and_derive(); }), 1);
  EXPECT_TRUE(listed(" ***  Sarvoke ERROR 38 -- ZERO UNIT CELL VOL  ", U_ERR));
}

TEST_F(ContactInput, WholeReaderWithoutXrayOrContacts) {
  // The first card gives a 10 by 10 by 20 cell with right angles, so the volume is 2000. The card
  // 10001 ends contact input before any sources.
  open_deck({reals10({10.0, 10.0, 20.0, 90.0, 90.0, 90.0}), reals10({99999.0}), reals10({1.0}),
             ints5({10001}), "NEXTCARD"});
  int errors = 0;
  read_xray_contact_input(errors);
  EXPECT_EQ(errors, 0);
  EXPECT_EQ(run.xray_present, 0);
  EXPECT_EQ(run.contacts_present, 0);
  EXPECT_NEAR(model.cell.volume, 2000.0, 1e-9);
  EXPECT_DOUBLE_EQ(model.cell.beta, HALFPI);
  EXPECT_EQ(next_deck_card(), "NEXTCARD");
}

TEST_F(ContactInput, CutShortInputEndsWithDataErrors) {
  // Deck ends inside the target cards.
  open_deck({reals10({10.0}), reals10({99999.0}), reals10({1.0}), ints5({0, 0}), ints5({1}),
             ints5({99999})});
  int errors = 0;
  // The contact header, one source card and the end of sources are read before the deck runs out,
  // so a single data error (I1 = 1) stops the run.
  EXPECT_EQ(testing::expect_run_end([&] { read_xray_contact_input(errors); }), 1);
  EXPECT_TRUE(listed(" ***  INPUT ENDS INSIDE TARGET UNIT CARDS", U_ERR));
  EXPECT_TRUE(listed(" ***  I1=         1", U_ERR));
}

TEST_F(ContactInput, MainInputCutShortReadsNothing) {
  // With the main input cut short and one data error, no card is read from the deck and the run
  // stops on error 1.
  main_input_cut_short = true;
  InputState.data_errors = 1;
  open_deck({"NEXTCARD"});
  int errors = 0;
  EXPECT_EQ(testing::expect_run_end([&] { read_xray_contact_input(errors); }), 1);
  EXPECT_EQ(InputState.card_count[U_DECK], 0);
  EXPECT_TRUE(listed(" ***  Sarvoke ERROR  1 -- DATA ERRORS         ", U_ERR));
}

}  // namespace
}  // namespace sarvoke
