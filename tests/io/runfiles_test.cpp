/*
 * Tests how run file names are derived and asked for, how run times are formatted, and the
 * start-up dialogue that opens the run's units. The Dialogue fixture moves into a scratch
 * directory and resets the run state, so default names and created files land there. Its talk
 * feeds scripted answers through string console streams and runs one or both dialogue stages.
 * Tests then check the console text, the files created and the names kept in RunFiles.
 */
#include "io/runfiles.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "driver/driver.h"
#include "support/listing_capture.h"

namespace sarvoke {
namespace {

namespace fs = std::filesystem;

TEST(RunFiles, StemOfAName) {
  EXPECT_EQ(file_stem("run1.inp"), "run1");
  // Without a dot the whole name is the stem; trailing blanks are trimmed first.
  EXPECT_EQ(file_stem("out/res"), "out/res");
  EXPECT_EQ(file_stem("out/res   "), "out/res");
  EXPECT_EQ(file_stem(".hidden"), ".hidden");
  EXPECT_EQ(file_stem("Sarvoke   "), "Sarvoke");
}

TEST(RunClock, OneMidnightCrossingAndConsistentTotals) {
  // Ten seconds before midnight to fifteen after counts once across midnight: 10 + 15 = 25.
  EXPECT_EQ(elapsed_between(23 * 3600 + 59 * 60 + 50, 23, 15, 0), 25);
  EXPECT_EQ(elapsed_between(100, 0, 3700, 1), 3600);
  // 3725 seconds split as 3600 + 120 + 5, so 1 H 2 M 5 S.
  EXPECT_EQ(total_time_line(3725), " Total CPU Time =   3725 seconds ( =  1 H  2 M  5 S)");
  EXPECT_EQ(total_time_line(86399), " Total CPU Time =  86399 seconds ( = 23 H 59 M 59 S)");
  EXPECT_EQ(date_text(2005, 4, 7), "2005- 4- 7");
  EXPECT_EQ(time_text(9, 5, 3), "( 9: 5: 3)");
}

// Runs the start-up dialogue in a scratch directory with the given answers.
class Dialogue : public ::testing::Test {
 protected:
  // Changing directory must follow making the scratch directory, and the state reset keeps names
  // and open units of an earlier test out of this one.
  void SetUp() override {
    dir_ = testing::make_temp_dir("dialogue");
    old_ = fs::current_path();
    fs::current_path(dir_);
    reset_run_state();
  }
  void TearDown() override {
    // The console is detached and the old directory restored before the scratch directory is
    // removed.
    reset_run_state();
    set_console(nullptr, nullptr);
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  // Returns the console output; status is the exit status when the run ended.
  std::string talk(const std::string& answers, int codes_mask, int* status = nullptr) {
    std::istringstream in(answers);
    std::ostringstream out;
    set_console(&in, &out);
    // Bit 1 of codes_mask runs stage 0 and bit 2 runs stage 1, so mask 3 runs both in that order.
    const int st = testing::expect_run_end([&] {
      if (codes_mask & 1) runfil(0);
      if (codes_mask & 2) runfil(1);
    });
    if (status) *status = st;
    set_console(nullptr, nullptr);
    return out.str();
  }
  fs::path dir_, old_;
};

TEST_F(Dialogue, DefaultsComeFromTheStems) {
  testing::write_file("run1.inp", "x\n");
  // The deck name, then blank answers that accept each default built from the stem "run1".
  const std::string out = talk("run1.inp\n\n\n\n\n", 3);
  for (const char* f : {"run1.prn", "run1.pnc", "run1.err", "run1.cyc"})
    EXPECT_TRUE(fs::exists(f)) << f;
  EXPECT_NE(out.find(" Sarvoke Print Out File Name [run1.prn] ? ---> "), std::string::npos);
  EXPECT_NE(out.find("   CFL16 = run1.prn                                \n"), std::string::npos);
  EXPECT_NE(out.find("\n   NSCR1,NSCR2 = scratch file\n"), std::string::npos);
}

TEST_F(Dialogue, ListingWithoutDotGivesWholeNameAsStem) {
  testing::write_file("deck", "x\n");
  fs::create_directory("out");
  talk("deck\nout/res\n\n\n", 1);
  EXPECT_TRUE(fs::exists("out/res"));
  EXPECT_TRUE(fs::exists("out/res.pnc"));
  EXPECT_TRUE(fs::exists("out/res.err"));
}

TEST_F(Dialogue, AnswerBeginningWithBlankTakesTheDefault) {
  testing::write_file("Sarvoke.dat", "x\n");
  talk(" other.dat\n\n\n\n", 1);
  EXPECT_EQ(RunFiles.name[U_DECK], "Sarvoke.dat");
}

TEST_F(Dialogue, MissingInputAsksAgainFromTheVersionLine) {
  testing::write_file("good.dat", "x\n");
  // A missing input is reported and the dialogue restarts from the version line.
  const std::string out = talk("nope.dat\ngood.dat\n\n\n\n", 1);
  EXPECT_NE(out.find("   \"nope.dat\" does not exist.\n\n Sarvoke ver. 1.115 start\n\n\n Sarvoke Input"),
            std::string::npos);
  EXPECT_EQ(RunFiles.name[U_DECK], "good.dat");
}

TEST_F(Dialogue, OverwriteYesReplacesAndNoAsksAgain) {
  testing::write_file("d.dat", "x\n");
  testing::write_file("d.prn", "old listing\n");
  testing::write_file("keep.prn", "precious\n");
  // "N" leaves keep.prn untouched; a lowercase "y" is enough to accept overwriting d.prn.
  const std::string out = talk("d.dat\nkeep.prn\nN\nd.prn\ny\n\n\n", 1);
  EXPECT_NE(out.find("   \"keep.prn\" exists already, \"Y\" for OverWrite ? ---> "), std::string::npos);
  EXPECT_EQ(testing::read_file("keep.prn"), "precious\n");
  EXPECT_EQ(RunFiles.name[U_LIST], "d.prn");
  // Units are closed before reading, so the overwritten listing is seen as left, here empty.
  close_all_units();
  EXPECT_EQ(testing::read_file("d.prn"), "");
}

TEST_F(Dialogue, UnusableOutputIsNamedWithItsReasonAndAskedAgain) {
  testing::write_file("d.dat", "x\n");
  fs::create_directory("adir");
  const std::string out = talk("d.dat\nmissing/dir/x.prn\nd.prn\n\n\n", 1);
  EXPECT_NE(out.find("   \"missing/dir/x.prn\" cannot be created: No such file or directory"),
            std::string::npos);
  EXPECT_EQ(RunFiles.name[U_LIST], "d.prn");
  const std::string out2 = talk("adir\n", 1);
  EXPECT_NE(out2.find("   \"adir\" cannot be opened: it is a directory"), std::string::npos);
}

TEST_F(Dialogue, AnInputIsNeverTakenAsAnOutput) {
  testing::write_file("d.dat", "the deck\n");
  // Naming the deck as the listing is refused and asked again; the deck keeps its contents.
  const std::string out = talk("d.dat\nd.dat\nd.prn\n\n\n", 1);
  EXPECT_NE(out.find("   \"d.dat\" is the input \"d.dat\" of this run\n"), std::string::npos)
      << out;
  EXPECT_EQ(RunFiles.name[U_LIST], "d.prn");
  close_all_units();
  EXPECT_EQ(testing::read_file("d.dat"), "the deck\n");
}

TEST(RunFiles, StemOfAPathTakesTheDirectoryAsItStands) {
  EXPECT_EQ(path_stem("runs.v2/x.prn"), "runs.v2/x");
  EXPECT_EQ(path_stem("./y.prn"), "./y");
  EXPECT_EQ(path_stem("run1.inp"), "run1");
  EXPECT_EQ(path_stem("out/res"), "out/res");
  // Dots in directory parts are kept; the last part is cut at its first dot, so "e.f.g" gives "e".
  EXPECT_EQ(path_stem("/a.b/c.d/e.f.g"), "/a.b/c.d/e");
}

TEST_F(Dialogue, EndOfConsoleInputStopsWithAMessage) {
  testing::write_file("d.dat", "x\n");
  int status = 0;
  // Only the deck name is answered, so console input runs out at the next question and the run
  // ends with status 2.
  const std::string out = talk("d.dat\n", 1, &status);
  EXPECT_EQ(status, 2);
  EXPECT_NE(out.find("console input ended"), std::string::npos);
}

}  // namespace
}  // namespace sarvoke
