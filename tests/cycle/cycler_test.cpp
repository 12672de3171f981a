// Control blocks run through the whole program.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <sstream>
#include <vector>

#include "io/runfiles.h"
#include "support/run_deck.h"

namespace sarvoke {
namespace {

using testing::minimal_deck;
using testing::run_deck;

// Counts matches by restarting one character past each hit, so overlapping matches are counted
// too. For example, "aa" in "aaaa" gives 3.
int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// A deck with no control block ends normally. Summary records are lines that start with ".", so
// finding no "\n." means the error stream holds no summary.
TEST(Cycler, ImmediateEndAfterTheDeck) {
  const auto r = run_deck(minimal_deck(""));
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.listing.find("     End of Input"), std::string::npos);
  EXPECT_NE(r.listing.find("-===   Sarvoke Happy Ending   ==="), std::string::npos);
  EXPECT_EQ(count(r.error, "\n."), 0);  // no summary record
}

TEST(Cycler, ThreeCyclesReadTheirCardsOnceAndLaterBlocksKeepOrReplaceLists) {
  const auto r = run_deck(minimal_deck("CY=3,VH=2,AC=3.\n    4    5\n    2    3    4\n"
                                       "CY=1.\n"
                                       "CY=1,VT=1,AC=2.\n    3\n    1    2\n"));
  EXPECT_EQ(r.status, 0) << r.error;
  // Thetas are listed only once, so the bare "CY=1." block keeps the theta list of the block
  // before it without listing it again. The third block replaces that list with a tau list.
  EXPECT_EQ(count(r.listing, " Refined Thetas"), 1);
  // The blocks run 3 + 1 + 1 = 5 refinement cycles. A sixth cycle start opens and meets the end of
  // input.
  EXPECT_EQ(count(r.listing, "-----  Start of Cycle"), 6);  // 5 refinement cycles + the end
  EXPECT_NE(r.listing.find(" ---  Run of    3 Cycles  ---"), std::string::npos);
  EXPECT_NE(r.listing.find(" ---  Run of    2 Cycles  ---"), std::string::npos);
  EXPECT_EQ(count(r.listing, " ---  One Refinement Cycle  ---"), 3);
  EXPECT_NE(r.listing.find("   (  0 are Constraints,  3 are Restraints)"), std::string::npos);
  EXPECT_EQ(count(r.listing, " Refined Taus"), 1);
  EXPECT_NE(r.listing.find("   (  1 are Constraints,  1 are Restraints)"), std::string::npos);
}

// Each block runs alone after the minimal deck. The run must end with status 1, its message in the
// error stream and the Sad Ending in the listing. The trailing blanks in the messages are part of
// their fixed width.
TEST(Cycler, ErrorsOfABlock) {
  struct Case {
    const char* control;
    const char* error;
  } cases[] = {
      {"CY=1,CE,VH=1.\n    4\n", " ***  Sarvoke ERROR 58 -- CE IN WRONG CONTEXT "},
      {"CY=1.\n", " ***  Sarvoke ERROR  3 -- NO VARIABLES        "},
      {"CY=1,CO.\n", " ***  Sarvoke ERROR  2 -- OPERATION CONFLICT   "},
      {"CY=1,QQ.\n", " ***  Sarvoke ERROR 48 -- BAD CYCLE CON CARD  "},
      {"CY=1,VH=1,MF=2.\n    4\n", " ***  Sarvoke ERROR 61 -- NO MF DATA TO APPLY "},
      {"CY=1,VH=13.\n    4\n", " ***  CONTROL INPUT ENDS INSIDE THE VARIED THETAS"},
      {"CY=1,VH=2.\n    4   x5\n", " ***  Sarvoke ERROR 48 -- BAD CYCLE CON CARD  "},
      {"CY=1,VH=3.\n    3    4    9\n", " ***  Sarvoke ERROR  4 -- BAD INDEX PARAMETERS"},
      {"RE=4.\n", " ***  Sarvoke ERROR 30 -- RSTR REC NOT ON FILE"},
  };
  // In the VH=13 case, only one card of thetas follows, so input ends before thirteen are read. In
  // the "x5" case, a non-numeric field is refused with the same error 48 as the unknown keyword
  // QQ.
  for (const Case& c : cases) {
    const auto r = run_deck(minimal_deck(c.control));
    EXPECT_EQ(r.status, 1) << c.control;
    EXPECT_NE(r.error.find(c.error), std::string::npos) << c.control << "\n" << r.error;
    EXPECT_NE(r.listing.find("-===   Sarvoke Sad Ending   ==="), std::string::npos) << c.control;
  }
}

TEST(Cycler, AllListingsKeepAGivenCoordinateCodeAndNoXrayStaysInForce) {
  const auto r = run_deck(minimal_deck("CO,AL,CR=1,NX.\nCO,CE,SH=2.\n"));
  EXPECT_EQ(r.status, 0) << r.error;
  // Both blocks must print the coordinates-only heading, including the second block, which gives
  // no AL, CR or NX of its own.
  EXPECT_EQ(count(r.listing, " ---  Coordinate Calculation Only   ---"), 2);
}

// The empty card after FI is a solution card of blanks. The defaults listed for it are an angle
// shift of 20, a distance shift of 0.50, damping of 1.00, a filter size of 0 and a convergency
// limit of 0.0010.
TEST(Cycler, SolutionCardOfZerosKeepsTheShiftsAndSetsAFilterSize) {
  const auto r = run_deck(minimal_deck("CY=1,VH=1,AC=2,FI.\n    4\n    2    4\n\n"));
  EXPECT_EQ(r.status, 0) << r.error;
  EXPECT_NE(r.listing.find("\n Max Angle Shift      20.0\n Max Dist Shift       0.50\n"
                           " Damping Factor       1.00\n Filter Size      0.00E+00\n"
                           " Convergency Limit  0.0010\n"),
            std::string::npos);
}

TEST(Cycler, SmallFilterPrintsAsAFilterSizeWithItsExponent) {
  // Thirty-four blanks put 0.001 in the fourth ten-column field, which is the filter size. It
  // prints as the mantissa 0.10 with the exponent E-02.
  const auto r = run_deck(minimal_deck("CY=1,VH=1,AC=2,FI.\n    4\n    2    4\n                                  0.001\n"));
  EXPECT_EQ(r.status, 0) << r.error;
  EXPECT_NE(r.listing.find("\n Filter Size      0.10E-02\n"), std::string::npos);
}

TEST(Cycler, PunchCopyBetweenFlagCards) {
  // The card is padded to 80 columns: 6 characters plus 74 blanks.
  const std::string a = "FLAG A" + std::string(74, ' ');
  const auto r = run_deck(minimal_deck("PU.\n" + a + "\nFLAG B\nplain card\n" + a + "\nPU.\nfirst\nsecond\nFLAG\n"));
  EXPECT_EQ(r.status, 0) << r.error;
  EXPECT_NE(r.listing.find(" ---  Copied   2 Cards to Punch  ---"), std::string::npos);
  const std::string pad = std::string(74, ' ');
  // Every punched card is padded to 80 columns: "plain card" takes 10 plus 70 blanks and "first"
  // takes 5 plus 75. The "FLAG A" cards and the closing "FLAG" card do not appear in the punch.
  EXPECT_EQ(r.punch, "FLAG B" + pad + "\nplain card" + std::string(70, ' ') + "\nfirst" +
                         std::string(75, ' ') + "\nsecond" + pad + "\n");
}

}  // namespace
}  // namespace sarvoke

namespace sarvoke {
namespace {

// With DG in the block, the listing carries Resource Usage lines for the phases the block runs.
// This lets the test check which phases ran and which did not.
TEST(Cycler, PhaseTraceFollowsTheRunPhasesOfACoordinatesBlock) {
  const auto r = testing::run_deck(testing::minimal_deck("CO,DG.\n"));
  EXPECT_EQ(r.status, 0) << r.error;
  EXPECT_NE(r.listing.find("\n      Resource Usage: AFTER CYCLER            \n"), std::string::npos);
  EXPECT_NE(r.listing.find("\n      Resource Usage: AFTER COORDS            \n"), std::string::npos);
  // A coordinates-only cycle runs no constraint, contact, structure-factor or solve phase.
  EXPECT_EQ(r.listing.find("AFTER SOLVE"), std::string::npos);
  EXPECT_EQ(r.listing.find("AFTER FILMAT"), std::string::npos);
}

}  // namespace
}  // namespace sarvoke


namespace sarvoke {
namespace {

// Parameter stepping runs the phases its run mode selects: 10 + ST with ST = 1
// runs the constraints phase, ST = 2 skips it; neither fills or solves the
// normal equations.
TEST(Cycler, SteppingRunModesSelectTheirPhases) {
  // The card 99999 closes the stepping cards, as it closes the model-fitting data further down.
  const std::string cards = "    1    4      60.0               5.0      65.0\n99999\n";
  const auto odd = testing::run_deck(testing::minimal_deck("ST=1,DG,AC=1.\n    2\n" + cards));
  EXPECT_EQ(odd.status, 0) << odd.error;
  EXPECT_NE(odd.listing.find("Resource Usage: AFTER CONELA"), std::string::npos);
  const auto even = testing::run_deck(testing::minimal_deck("ST=2,DG,AC=1.\n    2\n" + cards));
  EXPECT_EQ(even.status, 0) << even.error;
  EXPECT_EQ(even.listing.find("Resource Usage: AFTER CONELA"), std::string::npos);
  // Both runs trace the coordinates phase, and neither fills nor solves the normal equations.
  for (const auto* r : {&odd, &even}) {
    EXPECT_NE(r->listing.find("Resource Usage: AFTER COORDS"), std::string::npos);
    EXPECT_EQ(r->listing.find("Resource Usage: AFTER FILMAT"), std::string::npos);
    EXPECT_EQ(r->listing.find("Resource Usage: AFTER SOLVE"), std::string::npos);
  }
}

}  // namespace
}  // namespace sarvoke

namespace sarvoke {
namespace {

const char* kRefine = "    4\n    2    4\n";  // theta 4 against restraints 2 and 4

TEST(CyclerData, ModelFittingDataAreListedAndReusedWithMfTwo) {
  const std::string mf = "    1MOL \n    4A4      1.0       2.0       3.0       0.5\n"
                         "    1MOL \n    5          1.5       2.5       3.5       1.0\n99999\n";
  // The MF=1 block reads the model-fitting cards after its refinement cards. The MF=2 block has no
  // data cards and uses the data already read.
  const auto r = testing::run_deck(testing::minimal_deck(
      std::string("CY=1,VH=1,AC=2,MF=1.\n") + kRefine + mf + "CY=1,MF=2,VH=1,AC=2.\n" + kRefine));
  EXPECT_EQ(r.status, 0) << r.error;
  // The weights 0.5 and 1.0 are listed in E format, as 5.00E-01 and 1.00E+00.
  EXPECT_NE(r.listing.find("\n Model-Fitting Data\n    Atom    Molecule     X         Y         Z"
                           "      Weight\n   4(A4  )      1       1.0000    2.0000    3.0000  5.00E-01\n"
                           "   5(A5  )      1       1.5000    2.5000    3.5000  1.00E+00\n"),
            std::string::npos)
      << r.listing;
}

TEST(CyclerData, ModelFittingDataWithABadAtomStopWithError62AfterTheReport) {
  const auto r = testing::run_deck(testing::minimal_deck(
      std::string("CY=1,VH=1,AC=2,MF=1.\n") + kRefine + "    1MOL \n    0QQ       1.0\n99999\n"));
  EXPECT_EQ(r.status, 1);
  const std::size_t bad = r.error.find(" ***  BAD ATOM     0(QQ  ) - MODELFIT  ");
  const std::size_t stop = r.error.find(" ***  Sarvoke ERROR 62 -- MF DATA ERROR       ");
  EXPECT_NE(bad, std::string::npos) << r.error;
  EXPECT_NE(stop, std::string::npos);
  // The bad-atom report must come before error 62 in the error stream.
  EXPECT_LT(bad, stop);
}

TEST(CyclerData, RestoreThenAppendLeavesOneRecordOnTheDumpFile) {
  const auto r = testing::run_deck(testing::minimal_deck("DU=2.\nDU=1.\nDU=1.\nRE=2.\nDU=1.\n"));
  EXPECT_EQ(r.status, 0) << r.error;
  // The check passes if the restore message for old cycle 2 appears anywhere in the listing.
  EXPECT_NE(r.listing.find("----  Restored from Old Cycle     2  ---"), std::string::npos);
  // Records start with the cycle number on a line of its own.
  EXPECT_EQ(r.dump.rfind("5\n", 0), 0u) << r.dump;
  EXPECT_EQ(r.dump.find("\n1\n"), std::string::npos);
  EXPECT_EQ(r.dump.find("\n2\n"), std::string::npos);
}

TEST(CyclerData, ModelPunchByNumbersWithScTwoAndNoFinalPunchAfterwards) {
  const auto r = testing::run_deck(testing::minimal_deck(std::string("CY=1,VH=1,AC=2,SC=2.\n") + kRefine));
  EXPECT_EQ(r.status, 0) << r.error;
  // Punched when the cycle closes and again before the next block: twice, and
  // the end of the run adds no third copy.
  int headers = 0;
  // Each punched model opens with a "Cycle=" header. Exactly two are expected: one when the cycle
  // closes and one before the next block.
  for (size_t p = r.punch.find("Cycle="); p != std::string::npos; p = r.punch.find("Cycle=", p + 1)) ++headers;
  EXPECT_EQ(headers, 2) << r.punch;
  EXPECT_NE(r.punch.find("SC=  2\n"), std::string::npos);
  EXPECT_NE(r.punch.find("\nA2       1         1    1.0000    1.5000"), std::string::npos) << r.punch;
  EXPECT_NE(r.punch.find("\n         3              0.0000"), std::string::npos);
}

// A clock that moves one second every time it is read.
int clock_reads = 0;
// Read k returns 10:00:00 plus k seconds, so consecutive reads are one second apart. For example,
// read 61 gives s = 36061, which is 10:01:01.
std::tm ticking_clock() {
  std::tm t{};
  t.tm_year = 105, t.tm_mon = 3, t.tm_mday = 7;
  const int s = 36000 + clock_reads++;
  t.tm_hour = s / 3600, t.tm_min = s / 60 % 60, t.tm_sec = s % 60;
  return t;
}

TEST(Cycler, CycleTimesAddUpWhenTimePasses) {
  clock_reads = 0;
  set_time_source(ticking_clock);
  const auto r = run_deck(minimal_deck("CY=3,VH=2,AC=3.\n    4    5\n    2    3    4\nCY=1.\n"));
  // The default clock is put back before any assertion can end the test early.
  set_time_source(nullptr);
  ASSERT_EQ(r.status, 0) << r.error;
  // Start of every cycle (seconds since the start of input).
  std::vector<double> start;
  for (size_t p = r.listing.find("Start of Cycle"); p != std::string::npos;
       p = r.listing.find("Start of Cycle", p + 1))
    start.push_back(std::stod(r.listing.substr(r.listing.find("(used", p) + 5, 6)));
  // The run has 3 + 1 = 4 cycles, and a fifth cycle start meets the end of input.
  ASSERT_EQ(start.size(), 5u);  // the fifth cycle opens and meets the end
  // Totals of the time tables, and the durations in them.
  std::vector<double> total;
  std::istringstream in(r.listing);
  std::string line;
  while (std::getline(in, line)) {
    if (line.find("CPU Seconds for Cycle") == std::string::npos) continue;
    // The totals row is the second line after the table heading, and its last number is the cycle
    // total.
    std::getline(in, line);
    std::getline(in, line);
    std::istringstream row(line);
    double d, last = 0;
    while (row >> d) {
      EXPECT_GE(d, 0.0) << line;
      last = d;
    }
    total.push_back(last);
  }
  ASSERT_EQ(total.size(), 4u);
  // The run summary's "Time for Cycle" (second record of each cycle).
  std::vector<double> summary;
  std::istringstream err(r.error);
  int rec = 0;
  // The rec counter advances only on summary records, because of short-circuit evaluation, and
  // lines starting ".---" are skipped. Each cycle writes two records, and every odd-numbered
  // record holds the cycle time in its last ten characters.
  while (std::getline(err, line))
    if (line.size() > 4 && line[0] == '.' && line.compare(0, 4, ".---") != 0 && rec++ % 2 == 1)
      summary.push_back(std::stod(line.substr(line.size() - 10)));
  ASSERT_EQ(summary.size(), 4u);
  for (int k = 0; k < 4; ++k) {
    EXPECT_GT(total[k], 0.0) << k;
    // Each table total must equal the gap between that cycle's start and the next one, and the run
    // summary must repeat the same total.
    EXPECT_DOUBLE_EQ(total[k], start[k + 1] - start[k]) << k;
    EXPECT_DOUBLE_EQ(summary[k], total[k]) << k;
  }
}

// Each block must stop with the stated error before anything else goes wrong. Counts too large for
// any capacity give error 13, and filter values too large for an integer give error 39.
TEST(Cycler, HostileCountsAndFiltersStopWithTheirErrors) {
  struct Case {
    const char* block;
    const char* error;
  } cases[] = {
      // counts beyond every capacity are refused before anything is read
      {"CY=1,VH=9999999999,AC=3.\n    4    5\n    2    3    4\n", "ERROR 13"},
      {"CY=1,VT=999999999.\n    4\n", "ERROR 13"},
      {"CY=1,VO=999999999.\n    1\n", "ERROR 13"},
      {"CY=1,VH=2,EH=999999999.\n    4    5\n", "ERROR 13"},
      {"CY=1,VH=2,EO=400,ET=400.\n    4    5\n", "ERROR 13"},
      {"CY=1,VH=2,AC=999999999.\n    4    5\n", "ERROR 13"},
      // filter numbers that do not fit an integer leave no eigenvalue
      {"CY=1,VH=2,AC=3,FI.\n    4    5\n    2    3    4\n"
       "      20.0       0.5       1.0    2.2E09     0.001\n", "ERROR 39"},
      {"CY=1,VH=2,AC=3,FI.\n    4    5\n    2    3    4\n"
       "      20.0       0.5       1.02147483648     0.001\n", "ERROR 39"},
      {"CY=1,VH=2,AC=3,FI.\n    4    5\n    2    3    4\n"
       "      20.0       0.5       1.0    1.0E19     0.001\n", "ERROR 39"},
  };
  // In the second filter case, the field boundaries leave 1.0 in the damping field and put
  // 2147483648 in the filter field, which is one more than the largest 32-bit int.
  for (const Case& c : cases) {
    const auto r = run_deck(minimal_deck(c.block));
    EXPECT_EQ(r.status, 1) << c.block;
    EXPECT_NE(r.error.find(c.error), std::string::npos) << c.block << r.error;
  }
}

}  // namespace
}  // namespace sarvoke
