/*
 * Tests read_conditions, which reads condition cards from the deck unit up to a 999 card and
 * stores each condition as a record of cells in conditions.CONP: a header packing its kind and
 * count, its reals, then packed atom, coordinate or parameter references. Each condition also
 * numbers one or more rows in conditions.row_class, classed as constraint or restraint by its
 * weight, and is echoed to the listing. Faults go to the error unit and, depending on their kind,
 * into InputState.data_errors. The helpers build fixed-column cards, and the fixture supplies ten
 * named atoms for references made by name.
 */
#include "input/conditions.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/conditions.h"
#include "common/control.h"
#include "common/format.h"
#include "common/model.h"
#include "io/runfiles.h"
#include "input/arrays.h"
#include "input/cards.h"
#include "support/listing_capture.h"

namespace sarvoke {
namespace {

using testing::ListingCapture;

// A condition card: code 1-3, count in column 10, reals (as written) in 10-column fields.
std::string cond_card(const std::string& code, int count, const std::vector<std::string>& reals) {
  // The code is padded to nine columns and the count must be 0 to 9 to sit in column 10; zero
  // leaves that column blank.
  std::string s = fA(code, 9) + (count ? std::to_string(count) : " ");
  // Each real is right-aligned in its ten-column field, so a value such as "1.0E-10" keeps its own
  // spelling on the card.
  for (const std::string& r : reals) s += fA(std::string(10 - r.size(), ' ') + r, 10);
  return s;
}

// One 20-column atom field; a number of 0 makes the reader look the atom up by its name, as the CA
// and CG references below show.
struct AtomField {
  int number;
  std::string name;
  int transform;
  int molecule;
};

// An atom card of up to three atoms in 20-column fields from column 11.
std::string atom_card(const std::vector<AtomField>& atoms) {
  // Columns 1-10 stay blank; each atom then takes I5, A4, a blank, I5, I5, so three atoms end at
  // column 70.
  std::string s = blanks(10);
  for (const AtomField& a : atoms)
    s += fI(a.number, 5) + fA(a.name, 4) + " " + fI(a.transform, 5) + fI(a.molecule, 5);
  return s;
}

// Names for atoms 1-10, padded to four characters as the listing prints them; with NATOM = 10,
// atom 11 is out of range.
const char* const kAtomNames[] = {"N1  ", "CA  ", "C   ", "O   ", "CB  ",
                                  "CG  ", "CD  ", "NE  ", "CZ  ", "NH1 "};

class ConditionCards : public ::testing::Test {
 protected:
  ListingCapture cap;

  // Input state and condition tables start empty for each test, and NATOM = 10 bounds references
  // by number and gives references by name something to match.
  void SetUp() override {
    reset_input_state();
    reset_conditions();
    model.NATOM = 10;
    for (int i = 1; i <= 10; ++i) model.atom[i].name = kAtomNames[i - 1];
  }
  void TearDown() override {
    model.NATOM = 0;
    reset_conditions();
  }

  // Writes the cards one per line to a file in the capture directory and opens it as the deck unit
  // read_conditions takes its cards from.
  void deck(const std::vector<std::string>& cards) {
    std::string text;
    for (const std::string& c : cards) text += c + "\n";
    const std::string path = (cap.dir() / "deck.dat").string();
    testing::write_file(path, text);
    RunFiles.file[U_DECK] = std::fopen(path.c_str(), "r");
    RunFiles.name[U_DECK] = path;
  }

  std::vector<std::string> listing() const { return cap.lines(U_LIST); }
  std::vector<std::string> errors() const { return cap.lines(U_ERR); }
  static const ConCell& cell(int k) { return conditions.CONP[k]; }
};

const std::string kTitle = "-Constraint and Restraint Specifications";
const std::string kHeading = "  Number   Type         Details";

TEST_F(ConditionCards, LowerCaseDisIsStoredAsOneConstraintRow) {
  deck({cond_card("dis", 0, {"0.", "1.53"}), atom_card({{5, "", 0, 1}, {6, "", 0, 1}}), "999"});
  read_conditions();

  EXPECT_EQ(InputState.data_errors, 0);
  EXPECT_EQ(conditions.n_cond, 1);
  EXPECT_EQ(run.n_cond, 1);
  // The lower-case code is read as DIS, although condition_kind("dis") on its own gives 0.
  EXPECT_EQ(conditions.row_class[1], ROW_CONSTRAINT);
  ASSERT_EQ(conditions.n_conp, 5);
  // DIS takes five cells: header 5002, weight, target, then two atom references, where atom 5,
  // transform 0, molecule 1 packs to 500500.
  EXPECT_EQ(cell(1).i, 5002);
  EXPECT_EQ(cell(2).r, 0.0);
  EXPECT_DOUBLE_EQ(cell(3).r, 1.53);
  EXPECT_EQ(cell(4).i, 500500);
  EXPECT_EQ(cell(5).i, 600500);

  const std::vector<std::string> expected = {
      "", kTitle, kHeading, "   1-  1   DIS           0.0000    1.5300",
      blanks(21) + "   5(CB  )    0    1   6(CG  )    0    1"};
  EXPECT_EQ(listing(), expected);
  EXPECT_TRUE(errors().empty());
}

TEST_F(ConditionCards, WeightLimitSeparatesConstraintsFromRestraints) {
  struct Case {
    const char* weight;
    int cls;
  };
  const Case cases[] = {{"0.", ROW_CONSTRAINT},       {"1.0E-10", ROW_CONSTRAINT},
                        {"2.0E-10", ROW_RESTRAINT},   {"-5.", ROW_CONSTRAINT},
                        {"0.0001", ROW_RESTRAINT}};
  std::vector<std::string> cards;
  for (const Case& c : cases) {
    // Each COL takes five cells (header, weight, three atoms) and numbers two rows, so condition c
    // starts at cell 5c+1 and owns rows 2c+1 and 2c+2.
    cards.push_back(cond_card("COL", 0, {c.weight}));  // two rows sharing the class
    cards.push_back(atom_card({{1, "", 0, 1}, {2, "", 0, 1}, {3, "", 0, 1}}));
  }
  cards.push_back("999");
  deck(cards);
  read_conditions();

  ASSERT_EQ(conditions.n_cond, 10);
  for (int c = 0; c < 5; ++c) {
    SCOPED_TRACE(cases[c].weight);
    EXPECT_EQ(conditions.row_class[2 * c + 1], cases[c].cls);
    EXPECT_EQ(conditions.row_class[2 * c + 2], cases[c].cls);
    EXPECT_EQ(cell(5 * c + 1).i, 9003);
  }
  // The limit is inclusive: a weight of 1e-10 or less, negative ones included (the -5 case), gives
  // a constraint.
  EXPECT_EQ(row_class_of_weight(1e-10), ROW_CONSTRAINT);
  EXPECT_EQ(row_class_of_weight(2e-10), ROW_RESTRAINT);
}

TEST_F(ConditionCards, CoiThenDisNumberRowsOneToThreeAndFour) {
  deck({cond_card("COI", 0, {"1.0E-10"}), atom_card({{3, "", 2, 1}, {0, "CA", 0, -2}}),
        cond_card("DIS", 0, {"2.0E-10", "1.5"}), atom_card({{1, "", 0, 1}, {2, "", 0, 1}}), "999"});
  read_conditions();

  ASSERT_EQ(conditions.n_cond, 4);
  EXPECT_EQ(conditions.row_class[1], ROW_CONSTRAINT);
  EXPECT_EQ(conditions.row_class[3], ROW_CONSTRAINT);
  // COI numbers three rows, so DIS becomes row 4; its weight 2e-10 makes a restraint even though
  // the listing prints it as 0.0000.
  EXPECT_EQ(conditions.row_class[4], ROW_RESTRAINT);
  ASSERT_EQ(conditions.n_conp, 9);
  // COI takes four cells (header 3002, weight, two atoms), so DIS starts at cell 5.
  EXPECT_EQ(cell(1).i, 3002);
  EXPECT_EQ(cell(3).i, pack_atom_ref(3, 2, 1));
  EXPECT_EQ(cell(4).i, pack_atom_ref(2, 0, -2));  // resolved by name, second strand
  EXPECT_EQ(cell(5).i, 5002);

  const auto l = listing();
  ASSERT_EQ(l.size(), 7u);
  EXPECT_EQ(l[3], "   1-  3   COI           0.0000");
  EXPECT_EQ(l[4], blanks(21) + "   3(C   )    2    1   2(CA  )    0   -2");
  EXPECT_EQ(l[5], "   4-  4   DIS           0.0000    1.5000");
}

TEST_F(ConditionCards, DihReadsTwoAtomCardsAndPrintsThreeLines) {
  deck({cond_card("DIH", 0, {"1.", "180."}),
        atom_card({{1, "", 0, 1}, {2, "", 0, 1}, {3, "", 0, 1}}), atom_card({{4, "", 1, 2}}),
        cond_card("ANG", 0, {"1.", "110."}),
        atom_card({{1, "", 0, 1}, {2, "", 0, 1}, {3, "", 0, 1}}), "999"});
  read_conditions();

  EXPECT_EQ(InputState.data_errors, 0);
  ASSERT_EQ(conditions.n_conp, 13);
  // DIH takes seven cells (header, two reals, four atoms), with the fourth atom read from a second
  // atom card.
  EXPECT_EQ(cell(1).i, 7004);
  EXPECT_EQ(cell(4).i, 100500);
  EXPECT_EQ(cell(7).i, pack_atom_ref(4, 1, 2));
  EXPECT_EQ(cell(8).i, 6003);  // the ANG follows right after the fourth atom

  const auto l = listing();
  // Blank, title and heading, then DIH with its two atom lines and ANG with its one.
  ASSERT_EQ(l.size(), 3u + 3u + 2u);
  EXPECT_EQ(l[3], "   1-  1   DIH           1.0000  180.0000");
  EXPECT_EQ(l[4], blanks(21) + "   1(N1  )    0    1   2(CA  )    0    1   3(C   )    0    1");
  EXPECT_EQ(l[5], blanks(21) + "   4(O   )    1    2");
  EXPECT_EQ(l[6], "   2-  2   ANG           1.0000  110.0000");
}

TEST_F(ConditionCards, TransformsTakeThirteenCellsAndNoRows) {
  deck({cond_card("TRA", 0, {"1.", "0.", "2."}),
        cond_card("EQU", 0, {"1.", "2.", "3.", "4.", "5.", "6."}),
        blanks(10) + cond_card("", 0, {"7.", "8.", "9.", "10.", "11.", "12."}).substr(10),
        cond_card("DIS", 0, {"0.", "1.5"}), atom_card({{1, "", 1, 1}, {2, "", 2, 1}}), "999"});
  read_conditions();

  EXPECT_EQ(InputState.data_errors, 0);
  EXPECT_EQ(conditions.n_cond, 1);
  ASSERT_EQ(conditions.n_conp, 31);
  // TRA and EQU each take thirteen cells, a header and twelve reals; TRA's card gives three, so
  // cells 5-13 stay zero, while EQU's other six come from a continuation card.
  EXPECT_EQ(cell(1).i, 1000);
  EXPECT_EQ(cell(2).r, 1.0);
  EXPECT_EQ(cell(4).r, 2.0);
  for (int k = 5; k <= 13; ++k) EXPECT_EQ(cell(k).r, 0.0) << k;
  EXPECT_EQ(cell(14).i, 2000);
  for (int k = 1; k <= 12; ++k) EXPECT_EQ(cell(14 + k).r, k) << k;
  EXPECT_EQ(cell(27).i, 5002);
  // header_kind and record_cells walk the records in order; ending one past n_conp shows the
  // records fill CONP with no gap.
  int k = 1;
  for (int kind : {K_TRA, K_EQU, K_DIS}) {
    EXPECT_EQ(header_kind(cell(k).i), kind);
    k += record_cells(cell(k).i);
  }
  EXPECT_EQ(k, conditions.n_conp + 1);

  const auto l = listing();
  ASSERT_EQ(l.size(), 3u + 3u + 2u);
  // Records that number no rows print blanks where the row range goes.
  EXPECT_EQ(l[3], blanks(11) + "TRA" + blanks(7) + "    1.0000    0.0000    2.0000");
  EXPECT_EQ(l[4], blanks(11) + "EQU" + blanks(7) +
                      "    1.0000    2.0000    3.0000    4.0000    5.0000    6.0000");
  EXPECT_EQ(l[5], blanks(21) + "    7.0000    8.0000    9.0000   10.0000   11.0000   12.0000");
  EXPECT_EQ(l[6], "   1-  1   DIS           0.0000    1.5000");
}

TEST_F(ConditionCards, ParTermsStoreReferencesAndIllegalCodeIsNotCounted) {
  deck({cond_card("PAR", 3, {"0.", "10."}),
        blanks(10) + "th     " + "  5" + "    1.0000", blanks(10) + "XX     " + "  6" + "   -1.0000",
        blanks(10) + "OT     " + " 12" + "    0.5000", "999"});
  read_conditions();

  EXPECT_EQ(InputState.data_errors, 0);
  EXPECT_EQ(conditions.n_cond, 1);
  ASSERT_EQ(conditions.n_conp, 9);
  // PAR with three terms: header 4003, two reals, then a reference and a coefficient for each
  // term, nine cells in all.
  EXPECT_EQ(cell(1).i, 4003);
  EXPECT_EQ(cell(3).r, 10.0);
  EXPECT_EQ(cell(4).i, pack_param_ref(1, 5));
  EXPECT_EQ(cell(5).r, 1.0);
  EXPECT_EQ(cell(6).i, 0);  // illegal term: zero reference, coefficient kept
  EXPECT_EQ(cell(7).r, -1.0);
  // OT with number 12 packs as 3012 and is listed as Other( 12).
  EXPECT_EQ(cell(8).i, 3012);
  EXPECT_EQ(cell(9).r, 0.5);

  const auto l = listing();
  ASSERT_EQ(l.size(), 3u + 1u + 1u + 2u + 1u);
  EXPECT_EQ(l[3], "   1-  1   PAR      3    0.0000   10.0000");
  EXPECT_EQ(l[4], blanks(21) + "Theta(  5)    1.0000");
  // The illegal-code message appears in the listing in place of its term and also on the error
  // unit, but data_errors stays 0.
  EXPECT_EQ(l[6], " ***  ILLEGAL CODE -XX-");
  EXPECT_EQ(l[7], blanks(21) + "Other( 12)    0.5000");
  EXPECT_EQ(errors(), (std::vector<std::string>{"", " ***  ILLEGAL CODE -XX-"}));
}

TEST_F(ConditionCards, IllegalComponentCountIsCountedAndNextCardsAreConditions) {
  // PAR with one term and COO with five: no term cards are read, so the
  // card after each is taken as the next condition card.
  deck({cond_card("PAR", 1, {"0.", "1."}), cond_card("COO", 5, {"0.", "1."}),
        cond_card("DIS", 0, {"0.", "1.5"}), atom_card({{1, "", 0, 1}, {2, "", 0, 1}}), "999"});
  read_conditions();

  // Counts of 1 for PAR and 5 for COO are refused: each rejected condition stores only its header
  // (4001, 8005), reads no term cards and still takes a row number, so DIS is row 3.
  EXPECT_EQ(InputState.data_errors, 2);
  EXPECT_EQ(conditions.n_cond, 3);  // the rejected conditions keep their row numbers
  ASSERT_EQ(conditions.n_conp, 2 + 5);
  EXPECT_EQ(cell(1).i, 4001);
  EXPECT_EQ(cell(2).i, 8005);
  EXPECT_EQ(cell(3).i, 5002);

  const std::vector<std::string> expected_errors = {
      "", " ***  ILLEGAL NO. OF COMPONENTS IN PAR CONST/REST VIZ    1",
      "", " ***  ILLEGAL NO. OF COMPONENTS IN COO CONST/REST VIZ    5"};
  EXPECT_EQ(errors(), expected_errors);
  const auto l = listing();
  ASSERT_EQ(l.size(), 3u + 4u + 2u);
  EXPECT_EQ(l[7], "   3-  3   DIS           0.0000    1.5000");
}

TEST_F(ConditionCards, CooTermsWithLowerCaseLetterReportedButNotCounted) {
  const std::string term1 = blanks(10) + "    5    " + " " + "    0" + "   -3" + blanks(5) + "R" +
                            blanks(4) + "    2.0000";
  const std::string term2 = blanks(10) + "    0CG  " + " " + "    1" + "    1" + blanks(5) + "x" +
                            blanks(4) + "    1.0000";
  deck({cond_card("COO", 2, {"1.", "3.5"}), term1, term2, "999"});
  read_conditions();

  EXPECT_EQ(InputState.data_errors, 0);
  ASSERT_EQ(conditions.n_conp, 3 + 4);
  // COO stores both references first and then both coefficients (cells 4-5, then 6-7), unlike
  // PAR's alternating pairs.
  EXPECT_EQ(cell(1).i, 8002);
  EXPECT_EQ(cell(4).i, pack_coord_ref(COMP_R, pack_atom_ref(5, 0, -3)));
  // The lower-case component x leaves a zero reference and a zero coefficient, although the
  // listing shows the 1.0000 read and the atom found by name as 6(CG  ).
  EXPECT_EQ(cell(5).i, 0);
  EXPECT_EQ(cell(6).r, 2.0);
  EXPECT_EQ(cell(7).r, 0.0);

  const auto l = listing();
  ASSERT_EQ(l.size(), 3u + 3u + 2u);
  EXPECT_EQ(l[3], "   1-  1   COO      2    1.0000    3.5000");
  EXPECT_EQ(l[4], blanks(21) + "   5(CB  )    0   -3     R        2.0000");
  EXPECT_EQ(l[5], blanks(21) + "   6(CG  )    1    1     x        1.0000");
  EXPECT_EQ(l[7], " ***  ILLEGAL CODE -x-");
}

TEST_F(ConditionCards, ColAndGamRecords) {
  deck({cond_card("COL", 0, {"0."}), atom_card({{1, "", 0, 1}, {2, "", 0, 1}, {3, "", 0, 1}}),
        cond_card("GAM", 0, {"1.", "30."}), blanks(10) + "    7    " + " " + "    0NE  " + " " +
                                                 "    0CZ  ",
        "999"});
  read_conditions();

  EXPECT_EQ(InputState.data_errors, 0);
  EXPECT_EQ(conditions.n_cond, 3);
  EXPECT_EQ(conditions.row_class[3], ROW_RESTRAINT);
  ASSERT_EQ(conditions.n_conp, 5 + 4);
  // GAM takes four cells: header 10000, two reals, and one cell packing its base atoms 7, NE = 8
  // and CZ = 9 as 7008009.
  EXPECT_EQ(cell(1).i, 9003);
  EXPECT_EQ(cell(6).i, 10000);
  EXPECT_EQ(cell(7).r, 1.0);
  EXPECT_EQ(cell(8).r, 30.0);
  EXPECT_EQ(cell(9).i, 7008009);

  const auto l = listing();
  EXPECT_EQ(l[3], "   1-  2   COL           0.0000");
  EXPECT_EQ(l[5], "   3-  3   GAM           1.0000   30.0000");
  EXPECT_EQ(l[6], blanks(21) + "   7(CD  )   8(NE  )   9(CZ  )");
}

TEST_F(ConditionCards, EmptyGroupPrintsNothing) {
  // The 999 card ends the group at once and leaves the card after it unread.
  deck({"999", "next group"});
  read_conditions();
  EXPECT_TRUE(listing().empty());
  EXPECT_EQ(conditions.n_conp, 0);
  EXPECT_EQ(conditions.n_cond, 0);
  std::string rest;
  ASSERT_TRUE(read_line(U_DECK, rest));
  EXPECT_EQ(rest, "next group");
}

TEST_F(ConditionCards, UnknownCodeAndBadAtomAreCounted) {
  deck({cond_card("XYZ", 0, {"1.", "2.5"}),
        cond_card("DIS", 0, {"0.", "1.5"}), atom_card({{11, "", 0, 1}, {0, "QQ", 0, 1}}), "999"});
  read_conditions();

  // Three counts: the unknown code XYZ, atom 11 beyond NATOM, and the unknown name QQ; only DIS
  // numbers a row.
  EXPECT_EQ(InputState.data_errors, 3);
  EXPECT_EQ(conditions.n_cond, 1);
  // XYZ is echoed with six reals, the four it lacks as zero, and atom 11 has no name, so it prints
  // as +++.
  const std::vector<std::string> expected_errors = {
      "", " ***  ILLEGAL CONSTRAINT CODE -XYZ-",
      blanks(11) + "    1.0000    2.5000    0.0000    0.0000    0.0000    0.0000",
      "", " ***  BAD ATOM    11(+++ ) - CONST/REST",
      "", " ***  BAD ATOM     0(QQ  ) - CONST/REST"};
  EXPECT_EQ(errors(), expected_errors);
  const auto l = listing();
  EXPECT_EQ(l.back(), blanks(21) + "  11(+++ )    0    1   0(QQ  )    0    1");
}

TEST_F(ConditionCards, ReferencesThatDoNotFitTheirFieldsAreCountedAndStoredAsZero) {
  deck({cond_card("DIS", 0, {"0.", "1.5"}), atom_card({{3, "", 100, 1}, {4, "", 0, -600}}), "999"});
  read_conditions();

  // Transform 100 and molecule -600 do not fit their packed fields, so each is counted and its
  // cell stored as 0.
  EXPECT_EQ(InputState.data_errors, 2);
  EXPECT_EQ(cell(4).i, 0);
  EXPECT_EQ(cell(5).i, 0);
  const auto e = errors();
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[1], " ***  REFERENCE OUT OF RANGE - ATOM     3, TRANSFORM   100, MOLECULE     1");
  EXPECT_EQ(e[3], " ***  REFERENCE OUT OF RANGE - ATOM     4, TRANSFORM     0, MOLECULE  -600");
}

TEST_F(ConditionCards, DeckCutShortInsideAConditionThrowsAfterTheReport) {
  deck({cond_card("DIH", 0, {"1.", "60."}), atom_card({{1, "", 0, 1}, {2, "", 0, 1}, {3, "", 0, 1}})});
  // DIH needs a second atom card; the end of the deck is reported and counted, the condition
  // already counts in run.n_cond, and then InputCutShort leaves read_conditions.
  EXPECT_THROW(read_conditions(), InputCutShort);
  EXPECT_EQ(InputState.data_errors, 1);
  EXPECT_EQ(run.n_cond, 1);
  const auto e = errors();
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[1].substr(0, 24), " ***  INPUT ENDS INSIDE ");
}

TEST_F(ConditionCards, OverflowsAreReportedOnceAndReadingGoesOn) {
  // 201 COI conditions: 603 rows (COND 600) and 804 cells; then 100 EQU
  // records push the cells to 2104 (CONP 2000).
  std::vector<std::string> cards;
  for (int c = 0; c < 201; ++c) {
    cards.push_back(cond_card("COI", 0, {"1."}));
    cards.push_back(atom_card({{1, "", 0, 1}, {2, "", 0, 2}}));
  }
  for (int c = 0; c < 100; ++c) {
    cards.push_back(cond_card("EQU", 0, {"1."}));
    cards.push_back(cond_card("", 0, {"2."}));
  }
  cards.push_back(cond_card("DIS", 0, {"0.", "1.5"}));
  cards.push_back(atom_card({{1, "", 0, 1}, {2, "", 0, 1}}));
  cards.push_back("999");
  deck(cards);
  read_conditions();

  // Counting goes on past the limits: 603 + 1 = 604 rows and 804 + 100 × 13 + 5 = 2109 cells, and
  // the specifiers record those counts.
  EXPECT_EQ(conditions.n_cond, 604);
  EXPECT_EQ(conditions.n_conp, 804 + 1300 + 5);
  EXPECT_EQ(tables_too_small(), 2);
  EXPECT_EQ(array_specifier("COND").used, 604);
  EXPECT_EQ(array_specifier("CONP").used, 2109);
  // Row 600, the last one stored, is the third row of the 200th COI, whose weight 1 makes it a
  // restraint.
  EXPECT_EQ(conditions.row_class[600], ROW_RESTRAINT);
  // The 92nd EQU record (cells 1988-2000) is the last one stored whole.
  EXPECT_EQ(cell(1988).i, 2000);
  // 804 + 91 × 13 = 1987, so the 92nd EQU fills cells 1988-2000, and its continuation value 2
  // lands at cell 1988 + 1 + 6 = 1995.
  EXPECT_EQ(cell(1995).r, 2.0);
  const std::vector<std::string> expected_errors = {
      "", " ***  ARRAY SPECIFIER -COND- IS TOO SMALL", "",
      "", " ***  ARRAY SPECIFIER -CONP- IS TOO SMALL", ""};
  // Each overflow is written once: a blank line, the message and another blank line.
  EXPECT_EQ(errors(), expected_errors);
  EXPECT_EQ(InputState.data_errors, 0);  // counted at the end of input through arrchk
}

TEST(ConditionReferences, PackAndUnpackRoundTrip) {
  struct Case {
    int atom, transform, molecule;
  };
  const Case cases[] = {{5, 0, 1}, {999, 99, 500}, {1, 0, -498}, {12, 3, -3}};
  for (const Case& c : cases) {
    const int ref = pack_atom_ref(c.atom, c.transform, c.molecule);
    const AtomRef a = unpack_atom_ref(ref);
    EXPECT_EQ(a.atom, c.atom);
    EXPECT_EQ(a.transform, c.transform);
    EXPECT_EQ(a.molecule, c.molecule);
    for (int comp = COMP_X; comp <= COMP_P; ++comp) {
      const int cref = pack_coord_ref(comp, ref);
      EXPECT_EQ(coord_component(cref), comp);
      EXPECT_EQ(coord_atom_ref(cref), ref);
    }
  }
  EXPECT_EQ(pack_atom_ref(5, 0, 1), 500500);
  // Atom 999, transform 99 and molecule 500 as a P component pack to 599999999, which still fits
  // in a 32-bit int.
  EXPECT_EQ(pack_coord_ref(COMP_P, pack_atom_ref(999, 99, 500)), 599999999);
  const BaseAtoms b = unpack_base_atoms(pack_base_atoms(1000, 999, 1));
  EXPECT_EQ(b.i, 1000);
  EXPECT_EQ(b.j, 999);
  EXPECT_EQ(b.k, 1);
  EXPECT_EQ(param_ref_kind(pack_param_ref(3, 12)), 3);
  EXPECT_EQ(param_ref_number(pack_param_ref(3, 12)), 12);
  // Three fixed cells plus two per term, as the two-term COO above took seven.
  EXPECT_EQ(record_cells(pack_header(K_COO, 3)), 9);
  EXPECT_EQ(condition_kind("GAM"), K_GAM);
  EXPECT_EQ(condition_kind("dis"), 0);
  // A lower-case component letter maps to 0, which is why the x term above stores a zero
  // reference.
  EXPECT_EQ(coord_component_of('x'), 0);
}

}  // namespace
}  // namespace sarvoke
