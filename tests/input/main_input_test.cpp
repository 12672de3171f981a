/*
 * Drives read_main_input over whole decks assembled from card builders, then checks the model and
 * params tables, the listing, the error unit and the returned error count. Deck keeps each card
 * group in a member so a test can replace one group and keep the rest. text() joins the groups in
 * the order the reader takes them. The fixture freezes the clock through an environment variable
 * and resets the input tables before and after each test. SeparateFiles answers the console
 * prompts with three file names so the structure group can come from its own file.
 */
#include "input/main_input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/constants.h"
#include "common/control.h"
#include "common/format.h"
#include "common/model.h"
#include "common/params.h"
#include "io/listing.h"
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

// ---- card builders ------------------------------------------------------



std::string atom(const std::string& name, int prec, const std::string& pname, int type, double occ,
                 double bond = 0, double tau = 0, double theta = 0) {
  // An atom card holds a 4-column name and a blank, a 5-column precursor number, a 4-column
  // precursor name and a blank, and a 5-column type. Occupancy, bond, tau and theta follow as
  // 10-column reals.
  return fA(name, 4) + " " + fI(prec, 5) + fA(pname, 4) + " " + fI(type, 5) +
         reals10({occ, bond, tau, theta});
}

std::string root(int r, const std::string& rname, double ex, double ey, double ez, double s) {
  // A root card holds a blank 5-column lead, the root atom as number and name, a zero 5-column
  // field, then Epsilon X, Y, Z and S.
  return "    " + std::string(" ") + fI(r, 5) + fA(rname, 4) + " " + fI(0, 5) + reals10({ex, ey, ez, s});
}

// A theta equivalence card: pairs of (number, name) fields of 10 columns.
std::string teq(std::initializer_list<std::pair<int, const char*>> fields) {
  std::string s;
  // Each pair fills ten columns, like the atom references of the other cards.
  for (const auto& [n, name] : fields) s += fI(n, 5) + fA(name, 4) + " ";
  return s;
}


// The model part of a deck, split where tests vary it.
struct Deck {
  std::string title = "Test helix deck";
  // The fields read as NHEL 1, JHAND 1, NRES 10, NTURN 3 and structure-factor method 2. The
  // listing shows them as a single right-handed helix of 10 residues in 3 turns.
  std::string control = ints5({1, 1, 10, 3, 2});
  // Element 0 is the title card, so structures[k] for k of 1 or more is the k-th card of the
  // group; "9999" ends the group.
  std::vector<std::string> structures = {
      "Backbone",
      // structure 1: four atoms
      atom("N", 0, "", 7, 1.0), atom("CA", 1, "", 6, 1.0, 1.45),
      atom("C", 2, "", 6, 1.0, 1.52, 110.5), atom("O", 3, "", 8, 1.0, 1.23, 120.25, -60.5),
      root(3, "", 10.0, -20.0, 30.0, 1.5), ints5({3, 1, 2}),
      // structure 2: one atom, any order code
      atom("OW", 0, "", 8, 1.0), root(5, "", 0, 0, 0, 2.0), ints5({0, 0, 0}),
      // structure 3: occupancies 1.0, 1.0, 0.5
      atom("P", 0, "", 15, 1.0), atom("O1", 6, "", 8, 1.0, 1.5),
      atom("O2", 7, "", 8, 0.5, 1.5, 109.5), root(8, "", 1, 2, 3, 4), ints5({1, 2, 3}),
      "9999"};
  std::vector<std::string> theta_equivalences = {
      teq({{4, "O"}, {4, "O"}, {0, ""}, {3, ""}}),  // pair 4 with 4; an empty pair ends the card
      "10001"};
  // The first two values become X-ray others 1 and 2: Scale 1.25 and Atten 2.5.
  std::string xray = reals10({1.25, 2.5, 0.0, 0.0, 0.0});
  // Each position card gives Mu, U, V, W, the occupancy and the sense.
  std::vector<std::string> positions = {reals10({90.0, 0.5, 0.25, 0.125, 1.0, -3.7}),
                                        reals10({0.0, 0.0, 0.0, 0.0, 0.5, -0.5}), "99999."};
  // With no equivalence cards an identity generator is made. With "99999" as the only molecule
  // card, one molecule is made for each position and structure.
  std::vector<std::string> equivalences = {"99999."};
  std::vector<std::string> molecules = {"99999"};
  std::vector<std::string> rest = {"999"};

  // Cards are joined in the order the reader takes them: title, control, structures, theta
  // equivalences, X-ray, positions, equivalences, molecules and the rest.
  std::string text() const {
    std::vector<std::string> all = {title, control};
    for (auto* g : {&structures, &theta_equivalences}) all.insert(all.end(), g->begin(), g->end());
    all.push_back(xray);
    for (auto* g : {&positions, &equivalences, &molecules, &rest})
      all.insert(all.end(), g->begin(), g->end());
    return join_cards(all);
  }
};

// ---- harness ---------------------------------------------------------------

class MainInput : public ::testing::Test {
 protected:
  void SetUp() override {
    // A frozen clock makes the run line of the listing identical on every run.
    setenv("SARVOKE_FROZEN_CLOCK", "2005-04-07 09:05:03", 1);
    reset_input_state();
    reset_main_input();
  }
  void TearDown() override {
    // Some tests redirect the console to answer prompts or capture it, so it is set back here.
    set_console(&std::cin, &std::cout);
    reset_input_state();
    reset_main_input();
    unsetenv("SARVOKE_FROZEN_CLOCK");
  }

  // Opens text as the deck and reads the main input; returns the count.
  int read(const std::string& text) {
    const auto path = cap.dir() / "deck.dat";
    testing::write_file(path, text);
    RunFiles.file[U_DECK] = std::fopen(path.c_str(), "r");
    RunFiles.name[U_DECK] = path.string();
    // Starting at -1 means a result of 0 or more shows that read_main_input wrote the count.
    int errors = -1;
    read_main_input(errors);
    return errors;
  }

  std::vector<std::string> listing() const { return cap.lines(U_LIST); }
  std::vector<std::string> errors() const { return cap.lines(U_ERR); }

  static bool has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  // Index of the first line equal to `line`, or -1.
  static int find(const std::vector<std::string>& lines, const std::string& line) {
    auto it = std::find(lines.begin(), lines.end(), line);
    return it == lines.end() ? -1 : static_cast<int>(it - lines.begin());
  }

  ListingCapture cap;
};

// ---- a complete deck ---------------------------------------------------------

TEST_F(MainInput, CompleteDeckFillsTheModelTablesWithoutErrors) {
  Deck d;
  EXPECT_EQ(read(d.text()), 0);
  EXPECT_FALSE(main_input_cut_short);
  EXPECT_EQ(RunFiles.structure_unit, U_DECK);

  EXPECT_EQ(model.helix.NHEL, 1);
  EXPECT_EQ(model.helix.NRES, 10);
  EXPECT_EQ(model.sf_method, 2);
  EXPECT_EQ(run.sf_method, 2);
  EXPECT_EQ(model.title, fA("Test helix deck", 72));
  EXPECT_EQ(model.structure_title, fA("Backbone", 72));

  ASSERT_EQ(model.NATOM, 8);
  ASSERT_EQ(model.NSTRU, 3);
  // Index 0 is padding. Structure 2 is atom 5 alone, structure 3 runs from atom 6 to atom 8 with 8
  // as root, and the order cards 3 1 2, 0 0 0 and 1 2 3 are stored as 312, 0 and 123.
  const int first[] = {0, 1, 5, 6}, last[] = {0, 4, 5, 8}, rootn[] = {0, 3, 5, 8},
            order[] = {0, 312, 0, 123};
  for (int s = 1; s <= 3; ++s) {
    EXPECT_EQ(model.structure[s].first, first[s]) << s;
    EXPECT_EQ(model.structure[s].last, last[s]) << s;
    EXPECT_EQ(model.structure[s].root, rootn[s]) << s;
    EXPECT_EQ(model.structure[s].order, order[s]) << s;
  }
  // Precursors are absolute atom numbers, as the cards of structure 3 give 6 and 7.
  const int prec[] = {0, 0, 1, 2, 3, 0, 0, 6, 7};
  for (int i = 1; i <= 8; ++i) EXPECT_EQ(model.atom[i].precursor, prec[i]) << i;
  EXPECT_EQ(model.atom[4].name, "O   ");
  EXPECT_EQ(model.atom[4].type, 8);
  EXPECT_DOUBLE_EQ(model.atom[4].theta, -60.5);  // degrees until the end of input
  EXPECT_DOUBLE_EQ(model.atom[3].tau, 110.5);

  ASSERT_EQ(model.NTHEQ, 1);
  EXPECT_EQ(model.theq[1].first, 4);
  EXPECT_EQ(model.theq[1].second, 4);

  // Others: X-ray 1-4, four per structure, four per position.
  ASSERT_EQ(params.NOTHER, 4 + 4 * 3 + 4 * 2);
  // There are four X-ray others, four per structure (Ep-X, Ep-Y, Ep-Z, S) and four per position
  // (Mu, U, V, W): 4 + 12 + 8 = 24. Angle others carry factor RTOD.
  struct Expect {
    int k;
    const char* name;
    int owner;
    double factor, value;
  };
  const Expect others[] = {{1, "Scle", 1, 1.0, 1.25},   {2, "Attn", 1, 1.0, 2.5},
                           {5, "Ep-X", 1, RTOD, 10.0},  {6, "Ep-Y", 1, RTOD, -20.0},
                           {7, "Ep-Z", 1, RTOD, 30.0},  {8, "   S", 1, 1.0, 1.5},
                           {12, "   S", 2, 1.0, 2.0},   {13, "Ep-X", 3, RTOD, 1.0},
                           {16, "   S", 3, 1.0, 4.0},   {17, "  Mu", 1, RTOD, 90.0},
                           {18, "   U", 1, 1.0, 0.5},   {20, "   W", 1, 1.0, 0.125},
                           {21, "  Mu", 2, RTOD, 0.0},  {22, "   U", 2, 1.0, 0.0}};
  for (const Expect& e : others) {
    const OtherRow& o = params.other[e.k];
    EXPECT_EQ(o.name, e.name) << e.k;
    EXPECT_EQ(o.owner, e.owner) << e.k;
    EXPECT_EQ(o.factor, e.factor) << e.k;
    EXPECT_DOUBLE_EQ(o.value, e.value) << e.k;
  }

  // Positions: sense -3.7 is DOWN (single helix), -0.5 is UP.
  ASSERT_EQ(model.NPOSN, 2);
  EXPECT_EQ(model.position[1].sense, -1);
  EXPECT_EQ(model.position[2].sense, 1);
  EXPECT_DOUBLE_EQ(model.position[2].occupancy, 0.5);
  EXPECT_EQ(model.NEQIV, 1);
  // The generated identity has 1.0 at m[4], the centre of the row-major 3 by 3 matrix.
  EXPECT_EQ(model.equivalence[1].m[4], 1.0);

  // 99999: positions outermost, structures innermost.
  ASSERT_EQ(model.NMOL, 6);
  // Molecule m gets position (m - 1) / 3 + 1 and structure (m - 1) % 3 + 1, so m = 4 gives
  // position 2, structure 1.
  for (int m = 1; m <= 6; ++m) {
    EXPECT_EQ(model.molecule[m].position, (m - 1) / 3 + 1) << m;
    EXPECT_EQ(model.molecule[m].equivalence, 1) << m;
    EXPECT_EQ(model.molecule[m].structure, (m - 1) % 3 + 1) << m;
    // A flag of 0 is listed as YES in the Helix column.
    EXPECT_EQ(model.molecule[m].helix_flag, 0) << m;
  }
  EXPECT_EQ(array_specifier("MOLC").used, 6);
  EXPECT_EQ(array_specifier("STRU").used, 3);
}

TEST_F(MainInput, ListingOfTheCompleteDeck) {
  Deck d;
  read(d.text());
  const auto L = listing();
  const std::string title72 = fA("Test helix deck", 72);

  // Banner, run line, dashes and the section heading.
  const auto banner = banner_lines();
  // The listing opens with a blank line, nine banner lines, a blank, the run line, 99 dashes, a
  // blank and the section heading. This fixes indexes 0 to 14.
  ASSERT_GE(L.size(), 15u);
  EXPECT_EQ(L[0], "");
  EXPECT_EQ(L[1], banner[0]);
  EXPECT_EQ(L[9], banner[8]);
  EXPECT_EQ(L[10], "");
  EXPECT_EQ(L[11], "-" + title72 + " Run of 2005- 4- 7 ( 9: 5: 3)");
  EXPECT_EQ(L[12], std::string(99, '-'));
  EXPECT_EQ(L[13], "");
  EXPECT_EQ(L[14], "-===  Main Data Input  ===");
  EXPECT_EQ(errors().at(0), " Sarvoke Run of 2005- 4- 7 ( 9: 5: 3) " + title72);

  const int method = find(L, "-Windows Bragg/Continuous Bessel Version of 2001/5/10.");
  ASSERT_GT(method, 0);
  // The helix heading sits two lines below the method line, and the helix description one line
  // further.
  EXPECT_EQ(L[method + 2], "-Helix Properties");
  EXPECT_EQ(L[method + 3], " Single, RIGHT-Handed, 10 Residues in  3 Turns");

  // Structure 1: heading, the atom rows, the root block.
  const int s1 = find(L, "-Geometry and Atomic Properties of Structure  1");
  ASSERT_GT(s1, 0);
  EXPECT_EQ(L[s1 + 1], " Title: " + fA("Backbone", 72));
  EXPECT_EQ(L[s1 + 2], "    Atom   Precursor    Type   Occupancy  " + std::string("  Bond") + blanks(6) +
                           "Tau      Theta");
  EXPECT_EQ(L[s1 + 3], "   1(N   )                7      1.000");
  EXPECT_EQ(L[s1 + 4], "   2(CA  )   1(N   )      6      1.000     1.4500");
  EXPECT_EQ(L[s1 + 5], "   3(C   )   2(CA  )      6      1.000     1.5200    110.50");
  EXPECT_EQ(L[s1 + 6], "   4(O   )   3(C   )      8      1.000     1.2300    120.25    -60.50");
  EXPECT_EQ(L[s1 + 7], "");
  EXPECT_EQ(L[s1 + 8], " Root Atom  Epsln-X   Epsln-Y   Epsln-Z      S");
  EXPECT_EQ(L[s1 + 9], "   3(C   )    10.00    -20.00     30.00    1.5000");
  // Others 5 to 8 of structure 1 are listed under its root values.
  EXPECT_EQ(L[s1 + 10], "         Other ( 5)      ( 6)      ( 7)      ( 8)      ");
  EXPECT_EQ(L[s1 + 11], "");
  EXPECT_EQ(L[s1 + 12], " Epsilons are applied in the order Z, X, Y");

  // The one-atom structure prints its others 9-12; structure 3 warns.
  EXPECT_TRUE(has(L, "         Other ( 9)      (10)      (11)      (12)      "));
  // The occupancies 1.0, 1.0 and 0.5 of structure 3 sum to 2.50, which gives the only warning of
  // the deck.
  EXPECT_TRUE(has(L, "-+++ Non-Integral No of Occupied Atoms, VIZ  2.50"));
  EXPECT_EQ(WarningRegister.total, 1);

  const int th = find(L, "-Equivalenced Thetas");
  ASSERT_GT(th, 0);
  EXPECT_EQ(L[th + 1], "     4(O   ) to   4(O   )      ");

  EXPECT_TRUE(has(L, "-X-ray Data-Fitting Refinables"));
  EXPECT_TRUE(has(L, " Bragg      Scale (K) = Other(1)    1.250"));
  EXPECT_TRUE(has(L, blanks(12) + "Atten (B) = Other(2)    2.500"));
  EXPECT_TRUE(has(L, " Water Density = 0.2984 *    1.00 el/A. cube"));

  const int pos = find(L, "-Generation Details for Molecule Positions");
  ASSERT_GT(pos, 0);
  EXPECT_EQ(L[pos + 1], " Posn         Mu     U" + blanks(8) + "V" + blanks(8) + "W" + blanks(4) +
                            "Occupancy  Sense");
  // A sense of -3.7 is listed as DOWN, and position 1's values feed others 17 to 20.
  EXPECT_EQ(L[pos + 2], "   1" + blanks(6) + "  90.00  0.5000   0.2500   0.1250   1.000     DOWN");
  EXPECT_EQ(L[pos + 3], "       Other ( 17)  ( 18)    ( 19)    ( 20)");
  EXPECT_EQ(L[pos + 4], "   2" + blanks(6) + "   0.00  0.0000   0.0000   0.0000   0.500     UP  ");
  EXPECT_EQ(L[pos + 5], "       Other ( 21)  ( 22)    ( 23)    ( 24)");
  EXPECT_EQ(L[pos + 7], "-Identity Equivalent Position Generated");

  const int mol = find(L, "-Molecule Definitions");
  ASSERT_GT(mol, 0);
  EXPECT_EQ(L[mol + 1], "  Molecule  Position  Equvlnce  Strcture  " + std::string(" Helix"));
  EXPECT_EQ(L[mol + 2], "      1         1         1         1       YES");
  EXPECT_EQ(L[mol + 7], "      6         2         1         3       YES");
}

// ---- control card -----------------------------------------------------------

TEST_F(MainInput, ControlCardDefaultsMethodLineAndHelixLine) {
  struct Case {
    std::string card;
    const char* method;
    const char* helix;
    int sf;
    int errors;
  } cases[] = {
      {ints5({0, 0, 0, 0, 0}), "-Windows Trig Version of 2001/7/10.",
       " Single, RIGHT-Handed,  1 Residues in  1 Turns", 1, 0},
      // 3 runs the Bessel method but prints the Trig line.
      {ints5({2, -1, 7, 2, 3}), "-Windows Trig Version of 2001/7/10.",
       " Double,  LEFT-Handed,  7 Residues in  2 Turns", 3, 0},
      {ints5({3, 1, 7, 2, 2}), "-Windows Bragg/Continuous Bessel Version of 2001/5/10.",
       " Double, RIGHT-Handed,  7 Residues in  2 Turns", 2, 1},
      {ints5({1, 5, 7, 2, 2}), "-Windows Bragg/Continuous Bessel Version of 2001/5/10.",
       " Single, RIGHT-Handed,  7 Residues in  2 Turns", 2, 1},
  };
  // All zeros give the defaults: method 1 and a single right-handed helix of 1 residue in 1 turn.
  // NHEL 3 and JHAND 5 are illegal; each costs one error and is listed as Double and RIGHT
  // respectively.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.card);
    reset_input_state();
    reset_main_input();
    ListingCapture local;
    Deck d;
    d.control = c.card;
    d.positions = {reals10({0, 0, 0, 0, 1, 1}), "99999."};  // UP: legal for any helix
    EXPECT_EQ(read(d.text()), c.errors);
    EXPECT_EQ(run.sf_method, c.sf);
    const auto L = local.lines(U_LIST);
    // The method line is found by its text, and the helix line is three lines below it.
    const int m = find(L, c.method);
    ASSERT_GT(m, 0);
    EXPECT_EQ(L[m + 3], c.helix);
    EXPECT_EQ(has(local.lines(U_ERR), " ***  ILLEGAL NHEL OR JHAND"), c.errors == 1);
  }
}

// ---- card errors ----------------------------------------------------------------

TEST_F(MainInput, EachCardErrorIsReportedOnBothFilesAndCountedOnce) {
  struct Case {
    const char* what;
    void (*change)(Deck&);
    std::string message;
  };
  // structures[k] follows the layout of Deck: 3 is atom C, 4 is atom O, 5 and 13 are the roots of
  // structures 1 and 3, and 6 is the first order card.
  const Case cases[] = {
      {"third atom on the first", [](Deck& d) { d.structures[3] = atom("C", 1, "", 6, 1.0, 1.5, 110); },
       " ***  ILLEGAL PRECURSOR FOR ATOM   3 VIZ   1"},
      {"later atom on the second", [](Deck& d) { d.structures[4] = atom("O", 2, "", 8, 1.0, 1.2, 1, 2); },
       " ***  ILLEGAL PRECURSOR FOR ATOM   4 VIZ   2"},
      {"precursor name unknown", [](Deck& d) { d.structures[4] = atom("O", 0, "XX", 8, 1.0, 1.2, 1, 2); },
       " ***  BAD ATOM     0(XX  ) - PRECURSOR "},
      {"precursor number ahead", [](Deck& d) { d.structures[4] = atom("O", 9, "", 8, 1.0, 1.2, 1, 2); },
       " ***  BAD ATOM     9(+++ ) - PRECURSOR "},
      {"root on the second atom", [](Deck& d) { d.structures[5] = root(2, "", 0, 0, 0, 1); },
       " ***  ILLEGAL ROOT ATOM   2 - STRUCTURE  1"},
      {"root of another structure", [](Deck& d) { d.structures[13] = root(4, "", 0, 0, 0, 1); },
       " ***  ILLEGAL ROOT ATOM   4 - STRUCTURE  3"},
      {"root by unknown name", [](Deck& d) { d.structures[5] = root(0, "ZZ", 0, 0, 0, 1); },
       " ***  BAD ATOM     0(ZZ  ) - ROOT ATOM "},
      {"bad order", [](Deck& d) { d.structures[6] = ints5({1, 2, 4}); },
       "-***  BAD ORDER NOS, STRUCTURE    1"},
      {"double helix, down", [](Deck& d) { d.control = ints5({2, 1, 10, 3, 2}); },
       " ***  POSITION  1 HAS ILLEGAL SENSE, VIZ   -1"},
      {"no positions", [](Deck& d) { d.positions = {"99999."}; }, " ***  NO POSITIONS DEFINED"},
      {"theta equivalence to an unknown atom",
       [](Deck& d) { d.theta_equivalences[0] = teq({{4, "O"}, {0, "QQ"}}); },
       " ***  BAD ATOM     0(QQ  ) - THETA EQUV"},
      {"structure 3 has no root card",
       [](Deck& d) { d.structures.erase(d.structures.begin() + 13, d.structures.begin() + 15); },
       " ***  PREMATURE END OF ATOM DATA FOR STRUCTURE  2"},
  };
  // The last case removes the root and order cards of structure 3, so "9999" arrives inside its
  // atom cards. Its message names 2, the number of structures completed, which the next test
  // confirms with NSTRU 2.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_input_state();
    reset_main_input();
    ListingCapture local;
    Deck d;
    c.change(d);
    // Each change costs exactly one error, and reading goes on to the end of the deck.
    EXPECT_EQ(read(d.text()), 1);
    EXPECT_TRUE(has(local.lines(U_LIST), c.message));
    EXPECT_TRUE(has(local.lines(U_ERR), c.message));
    EXPECT_FALSE(main_input_cut_short);
  }
}

TEST_F(MainInput, PrematureEndKeepsTheCompleteStructuresAndReturnsToTheDeck) {
  Deck d;
  d.structures.erase(d.structures.begin() + 13, d.structures.begin() + 15);
  EXPECT_EQ(read(d.text()), 1);
  EXPECT_EQ(model.NSTRU, 2);
  EXPECT_EQ(RunFiles.structure_unit, U_DECK);
  EXPECT_EQ(model.NTHEQ, 1);  // the deck goes on after the "9999" card
  EXPECT_EQ(model.NPOSN, 2);
  // The four others of the third structure are not created: 4 + 8 + 8 = 20.
  EXPECT_EQ(params.NOTHER, 4 + 4 * 2 + 4 * 2);
}

TEST_F(MainInput, PrecursorByNameTakesTheLatestAtomOfThatName) {
  Deck d;
  d.structures = {"S",
                  atom("N", 0, "", 7, 1),
                  atom("C", 1, "", 6, 1, 1.5),
                  atom("C", 2, "", 6, 1, 1.5, 110),
                  atom("O", 0, "C", 8, 1, 1.2, 120, 10),  // the C of atom 3, not of atom 2
                  root(3, "", 0, 0, 0, 1),
                  ints5({1, 2, 3}),
                  "9999"};
  d.theta_equivalences = {"10001"};
  d.molecules = {"99999"};
  EXPECT_EQ(read(d.text()), 0);
  EXPECT_EQ(model.atom[4].precursor, 3);
  EXPECT_TRUE(has(listing(), "   4(O   )   3(C   )      8      1.000     1.2000    120.00     10.00"));
}

// ---- equivalences and molecule cards --------------------------------------------

TEST_F(MainInput, EquivalenceAndMoleculeCardsAreStoredAndListed) {
  Deck d;
  // Twelve values are read. The first nine are the matrix by rows, (-1 0 0), (0 -1 0), (0 0 1),
  // and the last three are the vector (0.5, 0, 0.25).
  d.equivalences = {reals10({-1, 0, 0, 0, -1, 0}), reals10({0, 0, 1, 0.5, 0, 0.25}), "99999."};
  // Three molecules on the first card, one on the second (its second slot ends it).
  d.molecules = {ints5({1, 1, 1, 0, 2, 1, 3, 3, 1, 2, 2, -2}), ints5({2, 2, 3, 1, 0, 1, 1, 1}),
                 "99999"};
  // Molecule 2 reads 2, 1, 3, 3 as position 2, equivalence 1 and structure 3, with a flag stored
  // as 1 and listed as NO.
  EXPECT_EQ(read(d.text()), 0);
  ASSERT_EQ(model.NEQIV, 1);
  EXPECT_EQ(model.equivalence[1].m[0], -1.0);
  EXPECT_EQ(model.equivalence[1].m[8], 1.0);
  EXPECT_EQ(model.equivalence[1].t[0], 0.5);
  EXPECT_EQ(model.equivalence[1].t[2], 0.25);
  ASSERT_EQ(model.NMOL, 4);
  const int flags[] = {0, 0, 1, 0, 1};
  for (int m = 1; m <= 4; ++m) EXPECT_EQ(model.molecule[m].helix_flag, flags[m]) << m;
  EXPECT_EQ(model.molecule[2].position, 2);
  EXPECT_EQ(model.molecule[2].structure, 3);
  EXPECT_EQ(model.molecule[4].structure, 3);

  const auto L = listing();
  const int e = find(L, "-Equivalent Position Generators");
  ASSERT_GT(e, 0);
  EXPECT_EQ(L[e + 1], " Equv" + blanks(10) + "Matrix" + blanks(12) + "Vector");
  EXPECT_EQ(L[e + 2], "   1  (-1.0000  0.0000  0.0000) ( 0.5000)");
  EXPECT_EQ(L[e + 3], "      ( 0.0000 -1.0000  0.0000) ( 0.0000)");
  EXPECT_EQ(L[e + 4], "      ( 0.0000  0.0000  1.0000) ( 0.2500)");
  EXPECT_FALSE(has(L, "-Identity Equivalent Position Generated"));
  EXPECT_TRUE(has(L, "      2         2         1         3       NO "));
}

// ---- input cut short ----------------------------------------------------------------

TEST_F(MainInput, DeckEndingInsideTheAtomCardsStopsReading) {
  Deck d;
  // The deck holds the title, the control card, the structure title and two atom cards, so it ends
  // where atom 3 was due.
  std::string text = join_cards({d.title, d.control, d.structures[0], d.structures[1], d.structures[2]});
  EXPECT_EQ(read(text), 1);
  EXPECT_TRUE(main_input_cut_short);
  EXPECT_TRUE(has(errors(), " ***  INPUT ENDS INSIDE ATOM CARDS"));
  EXPECT_EQ(model.NATOM, 3);  // counted before the missing card was read
  EXPECT_EQ(params.NOTHER, 0);
}

TEST_F(MainInput, DeckEndingInsideTheMoleculeCards) {
  Deck d;
  // One molecule card with no "99999" and no rest cards leaves the reader inside the molecule
  // cards.
  d.molecules = {ints5({1, 1, 1, 0})};
  d.rest = {};
  EXPECT_EQ(read(d.text()), 1);
  EXPECT_TRUE(main_input_cut_short);
  EXPECT_TRUE(has(errors(), " ***  INPUT ENDS INSIDE MOLECULE CARDS"));
  EXPECT_EQ(model.NMOL, 1);
}

// ---- separate structure file ------------------------------------------------------

class SeparateFiles : public MainInput {
 protected:
  // A "*" title names the three separate files on the console.
  int read_split(const std::string& structure_text, const std::string& deck_text) {
    const auto dir = cap.dir();
    testing::write_file(dir / "a.dat", structure_text);
    testing::write_file(dir / "f.dat", "");
    testing::write_file(dir / "c.dat", "");
    // The three console answers name the structure file a.dat and the empty files f.dat and c.dat,
    // in that order.
    answers.str((dir / "a.dat").string() + "\n" + (dir / "f.dat").string() + "\n" +
                (dir / "c.dat").string() + "\n");
    set_console(&answers, &console);
    return read(deck_text);
  }
  std::istringstream answers;
  std::ostringstream console;
};

TEST_F(SeparateFiles, StructureGroupComesFromItsFileAndTheDeckGoesOn) {
  Deck d;
  // The split deck holds every group except the structures, which come from a.dat.
  std::vector<std::string> deck = {"*Split deck", d.control};
  deck.insert(deck.end(), d.theta_equivalences.begin(), d.theta_equivalences.end());
  deck.push_back(d.xray);
  for (auto* g : {&d.positions, &d.equivalences, &d.molecules, &d.rest})
    deck.insert(deck.end(), g->begin(), g->end());
  EXPECT_EQ(read_split(join_cards(d.structures), join_cards(deck)), 0);
  EXPECT_EQ(model.NSTRU, 3);
  EXPECT_EQ(model.NATOM, 8);
  EXPECT_EQ(model.NPOSN, 2);
  EXPECT_EQ(model.NMOL, 6);
  EXPECT_EQ(RunFiles.structure_unit, U_DECK);
  // After the split, X-ray and control input come from their own units, while structure_unit is
  // back on the deck.
  EXPECT_EQ(RunFiles.xray_unit, U_XRAY);
  EXPECT_EQ(RunFiles.control_unit, U_CONTROL);
}

TEST_F(SeparateFiles, StructureFileEndingInsideTheAtomCards) {
  Deck d;
  // The part holds the structure title and three atom cards. NATOM counts a fourth atom before the
  // end of the file is found.
  std::vector<std::string> part(d.structures.begin(), d.structures.begin() + 4);
  EXPECT_EQ(read_split(join_cards(part), join_cards({"*Split deck", d.control, "10001"})), 1);
  EXPECT_TRUE(main_input_cut_short);
  EXPECT_TRUE(has(errors(), " ***  INPUT ENDS INSIDE ATOM CARDS"));
  EXPECT_EQ(model.NATOM, 4);
}

// ---- absolute bounds ------------------------------------------------------------------

TEST_F(MainInput, MoreThanNinetyNinePositionsStopsWithErrorSixty) {
  Deck d;
  // 100 positions pass the limit of 99. I1 = 2 names the position bound here, while the atom test
  // below reports I1 = 1.
  d.positions.assign(100, reals10({0, 0, 0, 0, 1, 1}));
  d.positions.push_back("99999.");
  std::ostringstream console;
  set_console(&std::cin, &console);
  const int status = testing::expect_run_end([&] { read(d.text()); });
  EXPECT_EQ(status, 1);
  const auto E = errors();
  EXPECT_TRUE(has(E, " ***  Sarvoke ERROR 60 -- ABSMAX EXCEEDED     "));
  EXPECT_TRUE(has(E, " ***  I1=         2"));
}

TEST_F(MainInput, MoreThanOneThousandAtomsStopsWithErrorSixty) {
  Deck d;
  d.structures = {"Long chain", atom("A", 0, "", 6, 1)};
  // Each atom hangs on the one before it, so the chain stays legal until atom 1001 passes the
  // bound of 1000.
  for (int i = 2; i <= 1001; ++i) d.structures.push_back(atom("A", i - 1, "", 6, 1, 1.5, 110, 180));
  std::ostringstream console;
  set_console(&std::cin, &console);
  const int status = testing::expect_run_end([&] { read(d.text()); });
  EXPECT_EQ(status, 1);
  EXPECT_TRUE(has(errors(), " ***  I1=         1"));
  EXPECT_EQ(model.NATOM, 1001);
}

}  // namespace
}  // namespace sarvoke
