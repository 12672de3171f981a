/*
 * Checks the control-line scanner against worked examples, and checks the reader ctlread on whole
 * control blocks. ControlLineScan calls scan_control_line on single lines after clearing the
 * global ctl slots. It compares the slots set, the marker line under bad columns, the error flag
 * and whether a trailing comma asks for a continuation. ControlBlock writes text to a file, makes
 * the deck unit the control unit, and checks ctlread's return value together with the listing and
 * error lines it writes.
 */
#include "input/ctlread.h"

#include <gtest/gtest.h>

#include "common/control.h"
#include "io/listing.h"
#include "support/listing_capture.h"

namespace sarvoke {
namespace {

using testing::ListingCapture;

struct LineCase {
  const char* line;
  std::vector<std::pair<int, int>> slots;  // expected non-zero slots
  const char* marks;                        // marker columns, trailing blanks omitted
  bool more;
};

std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

TEST(ControlLineScan, ExamplesOfTheSyntax) {
  // A keyword without a value counts as 1, and blanks inside a number are skipped, so "1 2" reads
  // 12. An unknown or repeated keyword is marked under its columns and ignored, and a third letter
  // after a keyword is marked on its own column.
  const LineCase cases[] = {
      {"CY=3,VH,DG.", {{KW_CY, 3}, {KW_VH, 1}, {KW_DG, 1}}, "", false},
      {"CY = 1 2 .", {{KW_CY, 12}}, "", false},
      {"CY=3 VH.", {{KW_CY, 3}, {KW_VH, 1}}, "", false},
      {"CY=3,QQ.", {{KW_CY, 3}}, "     --", false},
      {"CY=3,CY=4.", {{KW_CY, 3}}, "     ----", false},
      {"CY=3,CO.", {{KW_CY, 3}, {KW_CO, 1}}, "", false},
      {"CY=2,", {{KW_CY, 2}}, "", true},
      {"CY=2", {{KW_CY, 2}}, "", false},
      {"AL CR=1,SH=2", {{KW_AL, 1}, {KW_CR, 1}, {KW_SH, 2}}, "", false},
      {"CY=1 X", {{KW_CY, 1}}, "     -", false},
      {"CY=1 ZZZ", {{KW_CY, 1}, {KW_ZZ, 1}}, "       -", false},
  };
  for (const LineCase& c : cases) {
    // The scanner only sets slots, so they are cleared before each line.
    ctl.slot.fill(0);
    std::string line = c.line, marks;
    bool error = false;
    const bool more = scan_control_line(line, marks, error);
    EXPECT_EQ(more, c.more) << c.line;
    EXPECT_EQ(trimmed(marks), c.marks) << c.line;
    EXPECT_EQ(error, *c.marks != '\0') << c.line;
    int nonzero = 0;
    // Counting every nonzero slot from 1 to 60 catches values written to slots the case does not
    // expect.
    for (int k = 1; k <= 60; ++k) nonzero += ctl[k] != 0;
    EXPECT_EQ(nonzero, static_cast<int>(c.slots.size())) << c.line;
    for (auto [slot, value] : c.slots) EXPECT_EQ(ctl[slot], value) << c.line << " slot " << slot;
  }
}

TEST(ControlLineScan, KeywordTableHasFiftyThreeKeywordsAndNoneForSlot33) {
  int n = 0;
  // 53 of the 60 slots have names, and a letter pair with no keyword maps to slot 0.
  for (int k = 1; k <= 60; ++k) n += !keyword_name(k).empty();
  EXPECT_EQ(n, 53);
  EXPECT_TRUE(keyword_name(33).empty());
  EXPECT_EQ(keyword_slot('O', 'P'), KW_OP);
  EXPECT_EQ(keyword_slot('Q', 'Q'), 0);
}

class ControlBlock : public ::testing::Test {
 protected:
  int read(const std::string& text) {
    testing::write_file(cap.dir() / "ctl.dat", text);
    // Closing the deck unit first lets one test read several blocks.
    close_unit(U_DECK);
    RunFiles.file[U_DECK] = std::fopen((cap.dir() / "ctl.dat").c_str(), "r");
    RunFiles.control_unit = U_DECK;
    return ctlread();
  }
  ListingCapture cap;
};

TEST_F(ControlBlock, LowerCaseContinuationAndListing) {
  EXPECT_EQ(read("cy=3,vh=2,\n  ac=4, al.\n"), 0);
  EXPECT_EQ(ctl[KW_CY], 3);
  EXPECT_EQ(ctl[KW_VH], 2);
  EXPECT_EQ(ctl[KW_AC], 4);
  EXPECT_EQ(ctl[KW_AL], 1);
  const auto lines = cap.lines(U_LIST);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], "-Cycle Control Card -");
  // Echoed lines are padded to 77 columns: 15 characters plus 62 blanks here.
  EXPECT_EQ(lines[2], " --- CY=3,VH=2," + std::string(62, ' '));
  EXPECT_EQ(cap.lines(U_ERR)[1], ".---   AC=4, AL." + std::string(61, ' '));
}

TEST_F(ControlBlock, MarkedErrorsAndOperationCount) {
  EXPECT_EQ(read("CY=3,QQ.\n"), 1);
  // The five-column echo prefix plus the five leading blanks of the marks put "--" under QQ in
  // columns 11 and 12.
  EXPECT_EQ(cap.lines(U_LIST).back(), "          --" + std::string(65, ' '));
  EXPECT_EQ(read("VH.\n"), 2);
  EXPECT_EQ(read("CY=3,CY=4,CO.\n"), 3);
}

// Bytes outside printable ASCII are shown as "?" and marked; a line that
// does not end within the card limit is a bad block.  Both are kept as the
// details of the error that follows.
TEST_F(ControlBlock, BytesOutsideAsciiAndEndlessLinesAreErrors) {
  clear_error_details();
  // The two bytes of the accented letter become two "?" characters and two marks.
  EXPECT_EQ(read("CY=3,\xc3\xa9.\n"), 1);
  const auto lines = cap.lines(U_LIST);
  EXPECT_EQ(trimmed(lines[lines.size() - 2]), " --- CY=3,??.");
  EXPECT_EQ(trimmed(lines.back()), "          --");
  int left_out = -1;
  ASSERT_EQ(error_details(left_out).size(), 1u);
  EXPECT_EQ(error_details(left_out)[0], " ***  CONTROL LINE WITH MARKED ERRORS: CY=3,??.");

  clear_error_details();
  // 3000 blanks push the line beyond 1024 characters.
  EXPECT_EQ(read("CY=1," + std::string(3000, ' ') + "VH.\nCO.\n"), 1);
  EXPECT_EQ(cap.lines(U_ERR).back(), " ***  CONTROL LINE LONGER THAN 1024 CHARACTERS");
  EXPECT_EQ(error_details(left_out).back(), " ***  CONTROL LINE LONGER THAN 1024 CHARACTERS");
  clear_error_details();
}

TEST_F(ControlBlock, EndOfFile) {
  // An empty file returns -1, and so does a block left open by a trailing comma.
  EXPECT_EQ(read(""), -1);
  EXPECT_EQ(cap.lines(U_LIST).back(), "     End of Input");
  EXPECT_EQ(read("CY=1,\n"), -1);  // a block cut short by the end of the file
}

}  // namespace
}  // namespace sarvoke
