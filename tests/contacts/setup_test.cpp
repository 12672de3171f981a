// The contact set-up and creation as phases: the errors that stop the run,
// the set-up listing, the diad multiplicities and the list-length limit.
#include <algorithm>
#include <functional>

#include "contact_fixture.h"

#include "common/constants.h"
#include "common/format.h"

namespace sarvoke::contacttest {
namespace {

// Baseline cards for every set-up test: source molecule 1 at residue 0, target molecule 1 over
// residues -1 to 1, and one limits card (3, 3.5). Each error case below adds its own cards on top
// of these or overrides them.
void cards() {
  Cards::source(1, 1, 0, 0);
  Cards::target(1, 1, -1, 1, 0, 0, 0);
  Cards::limits(3, 3.5);
}

// Every case starts from the same reset state, model and baseline cards, then applies its own
// change. Both set-up and creation run inside expect_run_end, so an error raised by either phase
// ends the run.
TEST_F(ContactTest, SetupAndCreationErrorsStopTheRun) {
  struct Case {
    const char* text;
    std::function<void()> make;
    bool create;
  } cases[] = {
      {"ERROR 28 -- NO ATOMS LEFT",
       [] {
         // With every atom's type set to 0, the search has no atom left to use, and the run stops
         // with error 28.
         for (int i = 1; i <= model.NATOM; ++i) model.atom[i].type = 0;
       },
       false},
      {"ERROR 37 -- ILLEGAL ATOM TYPE", [] { Cards::limits(2, 3.5); }, false},
      {"ERROR 32 -- ATOM EQUIV CONFLICT",
       [] {
         // Two redundancy cards for atom 3 that disagree in their other two values give the
         // equivalence conflict of error 32.
         Cards::redundancy(3, 1, 1);
         Cards::redundancy(3, 2, 0);
       },
       false},
      {"ERROR 52 -- BAD COMB CODE", [] { Cards::target(1, 1, 0, 0, 0, 0, 0, 1, 2); }, false},
      {"ERROR 45 -- ATTR INT DISTS WRONG",
       [] { Cards::attraction(2.5, 3.2, 3.2, 1, 0, 0, {6}, {2}); }, false},
      {"ERROR 44 -- ANG DEP PARS WRONG",
       [] { Cards::attraction(2.5, 3.2, 2.9, 1, 120, 0.5, {6}, {2}); }, false},
      {"ERROR 49 -- ANG DEP BND PRC ERR",
       [] { Cards::attraction(2.5, 3.2, 2.9, 1, 120, 20, {1}, {2}); }, false},
      {"ERROR 51 -- ATOM NOT IN SWAL",
       [] {
         // The attraction card names atom 6 after a redundancy card for atom 6 has been given, and
         // the run must stop with error 51.
         Cards::redundancy(6, 0, 0);
         Cards::attraction(2.5, 3.2, 2.9, 1, 0, 0, {6}, {2});
       },
       false},
      {"ERROR 43 -- EMPTY MOLECULE",
       [] {
         // Together with the redundancy card for atom 16, the target card for molecule 4 is
         // expected to leave that molecule empty, which gives error 43.
         Cards::target(4, 4, 0, 0, 0, 0, 0);
         Cards::redundancy(16, 0, 0);
       },
       true},
      {"ERROR 60 -- ABSMAX EXCEEDED",
       [] {
         // Residue 51 of the copy five cells down is residue 1 of the molecule.
         Cards::target(1, 1, 51, 51, 0, 0, -5);
         Cards::limits(3, 10.0);
       },
       true},
  };
  // Each case gets its own capture, so the U_ERR text searched below holds only that case's
  // output. resetAll clears whatever the previous case's stop left behind.
  for (const Case& c : cases) {
    testing::ListingCapture inner;
    resetAll();
    run.cycle = 1;
    loadModel();
    cards();
    c.make();
    const int status = testing::expect_run_end([&] {
      contact_setup();
      contact_create();
    });
    // A status of 1 is the error ending. The message is found by substring, so trailing padding in
    // the message is not checked.
    EXPECT_EQ(status, 1) << c.text;
    const std::string err = inner.text(U_ERR);
    EXPECT_NE(err.find(c.text), std::string::npos) << c.text << "\n" << err;
  }
}

// Each wanted line must match a whole listing line exactly, but the order of the wanted lines is
// not checked.
TEST_F(ContactTest, SetupListingLayout) {
  loadModel();
  cards();
  Cards::redundancy(10, 4, 1);
  Cards::bond2(2, 9, -1);
  Cards::bond3(3, 0, 1, 12, 0, 2, 1, 0, -1);
  Cards::attraction(2.5, 3.2, 2.9, 1, 150, 20, {6, 7}, {2});
  ctl[KW_CD] = 2;
  ctl[KW_BO] = 1;
  contact_setup();
  // The type III bond is listed both ways round. The reverse row swaps the atom, residue and
  // molecule columns and negates the cell shift, so (1, 0, -1) becomes (-1, 0, 1).
  const std::vector<std::string> want = {
      "-===  Contact Search Setup ===",
      "-Source Molecules Generated",
      "   Source   Original    From       To",
      "   Mol No    Mol No    Residue   Residue   S-Code",
      "   S    1         1         0         0         1",
      "   T    1         1        -1         1         0         0         0         1       1",
      "-Type I Bond List",
      "   1(C1  )   " + fI(2, 3) + "(C2  ) ",
      "  17(N17 )   " + fI(18, 3) + "(N18 ) ",
      "  16(N16 )      - None -",
      "-Type II Bond List",
      "   4(C4  )     3(C3  )/-1   ",  // the chain bond 10-3 through the duplicate of 4
      "   2(C2  )     9(C9  )/-1   ",
      "-Type III Bond List",
      " From Atom Res Mol   To Atom   Res Mol A-Dis B-Dis C-Dis",
      "   3(C3  )   0   1    12(N12 )   0   2   1     0    -1",
      "  12(N12 )   0   2     3(C3  )   0   1  -1     0     1",
      "-Attractive Interaction List",
      "   2(C2  )  +A  1     6(C6  )   7(C7  ) ",
      "   6(C6  )  +D  1     2(C2  ) ",
      "-Sorted and Weeded Atom List",
  };
  const std::vector<std::string> lines = listing();
  for (const std::string& w : want)
    EXPECT_NE(std::find(lines.begin(), lines.end(), w), lines.end()) << "[" << w << "]";
  // The weeded list: atom 10 (a duplicate) is gone, heights fall within a structure.
  int rows = 0;
  // Starting at 1e9 lets the first structure-1 row pass. After that, each height in structure 1
  // must be no greater than the one before it.
  double last = 1e9;
  for (const std::string& l : lines)
    if (l.rfind("   W", 0) == 0) {
      ++rows;
      // In a weeded row, columns 21 to 26 hold the structure number and the height starts at
      // column 27.
      const int stru = std::stoi(l.substr(21, 6));
      const double h = std::stod(l.substr(27));
      if (stru == 1) {
        EXPECT_LE(h, last);
        last = h;
      }
      EXPECT_EQ(l.find("(N10 )"), std::string::npos);
    }
  // There is one weeded row for each atom except the duplicate atom 10, and the table count NW
  // agrees with it.
  EXPECT_EQ(rows, model.NATOM - 1);
  EXPECT_EQ(contact_search.NW, model.NATOM - 1);
}

// A second placement of the two-atom structure turned by 180 degrees about
// the same axis: residue r of one is the two-fold image of residue r of the other.
void twoFoldModel() {
  // Position 3 copies the four parameters 21 to 24 of the existing placement into 29 to 32, and
  // adds PI to the first of them. Only parameter 29 gets the RTOD factor, like an angle. coords()
  // is then rerun with nothing refined, so molecules 5 and 6 have coordinates.
  testing::load_four_structure_model();
  model.NPOSN = 3;
  model.position[3] = {1, 1.0};
  params.NOTHER = 32;
  params.other[29].value = params.other[21].value + PI;
  params.other[30].value = params.other[22].value;
  params.other[31].value = params.other[23].value;
  params.other[32].value = params.other[24].value;
  for (int k = 29; k <= 32; ++k) {
    params.other[k].owner = 3;
    params.other[k].factor = k == 29 ? RTOD : 1.0;
  }
  model.NMOL = 6;
  model.molecule[5] = {1, 1, 4, 0};
  model.molecule[6] = {3, 1, 4, 0};
  testing::set_refined({}, {}, {});
  coords();
}

// The brute force collapses ordered pairs {A, B} of atoms 17 and 18 within 4.5 into unordered
// pairs. The search must list each unordered pair exactly once, which is why the second insert
// must not find a duplicate. A pair of an atom with itself carries multiplicity 3, and a mixed
// pair carries 6.
TEST_F(ContactTest, DiadPairsAreSearchedOnceWithDoubleMultiplicity) {
  twoFoldModel();
  Cards::source(5, 5, 0, 0);
  Cards::target(6, 6, -1, 1, 0, 0, 0, 3);
  Cards::limits(3, 4.5);
  ctl[KW_CD] = 1;
  contact_setup();
  contact_create();
  const ContactSearchTables& S = contact_search;
  // Brute force over residue 0 of the image: unordered pairs {A, B}.
  std::set<std::pair<int, int>> expect;
  for (int A = 17; A <= 18; ++A)
    for (int B = 17; B <= 18; ++B) {
      const ContactRecord c{1, 0, A, 0, 1, 0, B, 1};
      if (pairDistance(c) <= 4.5) expect.insert({std::min(A, B), std::max(A, B)});
    }
  ASSERT_TRUE(expect.count({18, 18}));
  ASSERT_TRUE(expect.count({17, 18}));
  std::set<std::pair<int, int>> got;
  for (int n = 1; n <= S.n; ++n) {
    const ContactRecord& c = S.list[n];
    // Only residue-0 pairs are compared with the brute-force set, so records for residues -1 and 1
    // are skipped.
    if (c.rt != 0) continue;
    EXPECT_TRUE(got.insert({std::min(c.a, c.b), std::max(c.a, c.b)}).second);
    EXPECT_EQ(c.mult, c.a == c.b ? 3 : 6);
  }
  EXPECT_EQ(got, expect);
  EXPECT_TRUE(listed("DIAD"));
}

TEST_F(ContactTest, ListLengthLimitKeepsTheFirstContactsFound) {
  loadModel();
  Cards::source(1, 1, 0, 1);
  Cards::target(1, 1, -3, 3, 0, 0, 0);
  Cards::target(2, 2, -3, 3, -1, -1, 0);
  Cards::toCard(1, 1, 0);
  Cards::limits(3, 5.0);
  contact_setup();
  contact_create();
  const int all = contact_search.n;
  ASSERT_GT(all, 12);
  // The same search stopped at 12: the first twelve found, in list order.
  contact_input.list_length = 12;
  // CD and CS are set for the second creation only. The checks below rely on that creation writing
  // its pair lines, which start with " S".
  ctl[KW_CD] = 1;
  ctl[KW_CS] = 1;
  // The listing length before the second creation is saved, so the limit message is searched for
  // only among lines that creation wrote.
  const size_t before = listing().size();
  contact_create();
  EXPECT_EQ(contact_search.n, 12);
  const auto lines = listing();
  int at = -1;
  for (size_t i = before; i < lines.size(); ++i)
    if (lines[i] == " +++ CONTACT LIST LIMIT REACHED") at = static_cast<int>(i);
  ASSERT_GT(at, 0);
  // The limit message follows a blank line. The line before the blank is the pair whose entry
  // filled the twelfth slot.
  EXPECT_EQ(lines[at - 1], "");
  EXPECT_EQ(lines[at - 2].substr(0, 2), " S");  // the pair that filled the list
  // Sorted by source image, source atom, target image, target atom, target residue.
  for (int n = 2; n <= 12; ++n) {
    const ContactRecord& a = contact_search.list[n - 1];
    const ContactRecord& b = contact_search.list[n];
    EXPECT_LE(std::make_tuple(a.src, a.a, a.tgt, a.b, a.rt),
              std::make_tuple(b.src, b.a, b.tgt, b.b, b.rt));
  }
  // The statistics still print the residue total, right-aligned in seven columns, after the list
  // was cut short.
  EXPECT_TRUE(listed(" " + fI(contact_search.stats.res_total, 7)));
}

}  // namespace
}  // namespace sarvoke::contacttest
