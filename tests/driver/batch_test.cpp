// Runs without questions: the real program started with a deck, its output
// names, the refusal to replace files, the exit statuses and the progress lines.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <vector>
#include <string>

#include "support/listing_capture.h"
#include "support/run_program.h"

namespace fs = std::filesystem;
using sarvoke::testing::ScratchDir;
using sarvoke::testing::read_file;
using sarvoke::testing::write_file;

namespace {

using Outcome = sarvoke::testing::ProgramRun;

Outcome run_in(const fs::path& dir, const std::string& args, const std::string& input = "") {
  return sarvoke::testing::run_program_in(dir, args, input);
}

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

const std::string example = std::string(SARVOKE_SOURCE_DIR) + "/examples/alpha_helix.dat";

// The scratch directory with a copy of the example deck.
const fs::path& with_example(const ScratchDir& scratch) {
  fs::copy_file(example, scratch.path() / "alpha_helix.dat");
  return scratch.path();
}

std::string last_line(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text.substr(text.rfind('\n') + 1);
}

const std::set<std::string> all_outputs = {
    "alpha_helix.prn", "alpha_helix.pnc", "alpha_helix.err", "alpha_helix.cyc",
    "alpha_helix.cif", "alpha_helix.pdb", "alpha_helix.jsonl", "alpha_helix_refined.dat"};

}  // namespace

TEST(Batch, DefaultsAreTheDialoguesAndTheRunFilesMatchADialogueRun) {
  const ScratchDir batch_scratch("batch");
  const fs::path& batch = with_example(batch_scratch);
  const Outcome r = run_in(batch, "alpha_helix.dat");
  ASSERT_EQ(r.status, 0) << r.err;
  std::set<std::string> expected = all_outputs;
  expected.insert("alpha_helix.dat");
  EXPECT_EQ(names_in(batch), expected);
  EXPECT_EQ(r.out.find("? --->"), std::string::npos) << "a run with a deck asks nothing";

  // The same deck through the dialogue, taking every default.
  const ScratchDir dialogue_scratch("dialogue");
  const fs::path& dialogue = with_example(dialogue_scratch);
  const Outcome d = run_in(dialogue, "", "alpha_helix.dat\n\n\n\n\n");
  ASSERT_EQ(d.status, 0) << d.out;
  for (const char* name :
       {"alpha_helix.prn", "alpha_helix.pnc", "alpha_helix.err", "alpha_helix.cyc"})
    EXPECT_EQ(read_file(batch / name), read_file(dialogue / name)) << name;
  // The dialogue run writes the model and the record too, as new files; the
  // refined deck only a run without questions.
  expected.erase("alpha_helix_refined.dat");
  EXPECT_EQ(names_in(dialogue), expected);
}

TEST(Batch, OutputDirectoryTakesEveryOutput) {
  const ScratchDir dir_scratch("outdir");
  const fs::path& dir = with_example(dir_scratch);
  const Outcome r = run_in(dir, "alpha_helix.dat -o results/one");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(names_in(dir / "results" / "one"), all_outputs);
  EXPECT_EQ(names_in(dir), (std::set<std::string>{"alpha_helix.dat", "results"}));
}

TEST(Batch, ExistingOutputIsRefusedWithoutForceAndReplacedWithIt) {
  for (const std::string existing : {"alpha_helix.prn", "alpha_helix.pdb", "alpha_helix.jsonl",
                                     "alpha_helixGnu.dat", "alpha_helix_refined.dat"}) {
    const ScratchDir dir_scratch("refuse");
    const fs::path& dir = with_example(dir_scratch);
    write_file(dir / existing, "keep me\n");
    const std::set<std::string> before = names_in(dir);
    const Outcome r = run_in(dir, "alpha_helix.dat");
    EXPECT_EQ(r.status, 2) << existing;
    EXPECT_NE(r.err.find("\"" + existing + "\""), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--force"), std::string::npos) << r.err;
    EXPECT_EQ(names_in(dir), before) << "nothing may be written";
    EXPECT_EQ(read_file(dir / existing), "keep me\n");

    const Outcome f = run_in(dir, "alpha_helix.dat --force");
    EXPECT_EQ(f.status, 0) << existing << f.err;
    if (existing != "alpha_helixGnu.dat") {
      EXPECT_NE(read_file(dir / existing), "keep me\n");
    }
  }
}

TEST(Batch, MissingInputsAndUsageErrorsEndWithStatus2) {
  const ScratchDir dir_scratch("usage");
  const fs::path& dir = dir_scratch.path();
  struct Case {
    std::string args, in_err;
  } cases[] = {
      {"nothere.dat", "\"nothere.dat\" does not exist"},
      {"--no-such-option x.dat", "no-such-option"},
      {"--force", "DECK"},
      {"--free 1.5 x.dat", "--free"},
      {"nothere.dat -o out", "\"nothere.dat\" does not exist"},
  };
  for (const Case& c : cases) {
    const Outcome r = run_in(dir, c.args);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_NE(r.err.find(c.in_err), std::string::npos) << c.args << ": " << r.err;
    EXPECT_TRUE(names_in(dir).empty()) << c.args;
  }
}

TEST(Batch, HelpAndVersion) {
  const ScratchDir dir_scratch("help");
  const fs::path& dir = dir_scratch.path();
  const Outcome h = run_in(dir, "--help");
  EXPECT_EQ(h.status, 0);
  for (const char* text : {"DECK", "-o", "--force", "--structures", "--reflections", "--control",
                           "--quiet", "--free", "--free-seed", "--plot-data", "--check", "-V",
                           "--restore",
                           "Exit status: 0 Happy Ending, 1 Sad Ending"})
    EXPECT_NE(h.out.find(text), std::string::npos) << text;
  const Outcome v = run_in(dir, "--version");
  EXPECT_EQ(v.status, 0);
  EXPECT_NE(v.out.find("1.115"), std::string::npos) << v.out;
  EXPECT_TRUE(names_in(dir).empty());
}

TEST(Batch, ProgressLinePerCycleUnlessQuiet) {
  const ScratchDir dir_scratch("progress");
  const fs::path& dir = with_example(dir_scratch);
  const Outcome r = run_in(dir, "alpha_helix.dat");
  ASSERT_EQ(r.status, 0) << r.err;
  // Five refinement cycles and the coordinate cycle; the deck's X-ray data
  // are not used (NX), so no R-factors are shown.
  std::istringstream lines(r.err);
  std::string line;
  int n = 0;
  while (std::getline(lines, line)) {
    ++n;
    SCOPED_TRACE(line);
    const std::string head = "cycle " + std::to_string(n) + (n <= 5 ? " CL" : " CO");
    EXPECT_EQ(line.rfind(head + "  constraint sum ", 0), 0u);
    EXPECT_EQ(line.find("R Bragg"), std::string::npos);
    EXPECT_EQ(line.find("largest shift ") != std::string::npos, n <= 5);
    EXPECT_EQ(line.substr(line.size() - 5), "  0 s");
  }
  EXPECT_EQ(n, 6);
  EXPECT_NE(r.err.find("cycle 1 CL  constraint sum 3.20"), std::string::npos);

  const Outcome q = run_in(dir, "alpha_helix.dat --force --quiet");
  ASSERT_EQ(q.status, 0);
  EXPECT_EQ(q.err, "");
  EXPECT_EQ(q.out, "");

  // A refinement against X-ray data shows its R-factors beside the constraint sum.
  fs::copy_file(fs::path(SARVOKE_SOURCE_DIR) / "examples" / "alpha_helix_xray.dat",
                dir / "alpha_helix_xray.dat");
  const Outcome x = run_in(dir, "alpha_helix_xray.dat");
  ASSERT_EQ(x.status, 0) << x.err;
  EXPECT_NE(x.err.find("cycle 1 CL  constraint sum 0.6551  R Bragg 5.99  R continuous 8.33"),
            std::string::npos)
      << x.err;
}

TEST(Batch, WriteFailureNamesTheFileAndEndsWithStatus2) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  for (const std::string name : {"alpha_helix.jsonl", "alpha_helix.cif", "alpha_helix.pdb"}) {
    const ScratchDir dir_scratch("full");
    const fs::path& dir = with_example(dir_scratch);
    fs::create_symlink("/dev/full", dir / name);
    const Outcome r = run_in(dir, "alpha_helix.dat --force --quiet");
    EXPECT_EQ(r.status, 2) << name;
    EXPECT_NE(r.err.find("cannot write \"" + name + "\": No space left on device"),
              std::string::npos) << r.err;
    EXPECT_NE(read_file(dir / "alpha_helix.prn").find("Happy Ending"), std::string::npos);
    // The record ends last, with the status the run ends with and the file that failed.
    if (name != "alpha_helix.jsonl") {
      const auto end = nlohmann::json::parse(last_line(read_file(dir / "alpha_helix.jsonl")));
      EXPECT_EQ(end["end"], "Output Failed") << name;
      EXPECT_EQ(end["status"], 2) << name;
      EXPECT_EQ(end["cycles"], 6) << name;
      EXPECT_EQ(end["failed_file"], name);
    }
  }
  // The same for the data of the pictures of an X-ray run.
  const ScratchDir dir_scratch("full_bragg");
  const fs::path& dir = dir_scratch.path();
  fs::copy_file(fs::path(SARVOKE_SOURCE_DIR) / "examples" / "alpha_helix_xray.dat",
                dir / "alpha_helix_xray.dat");
  fs::create_symlink("/dev/full", dir / "alpha_helix_xray_bragg.dat");
  const Outcome r = run_in(dir, "alpha_helix_xray.dat --force --quiet");
  EXPECT_EQ(r.status, 2);
  const std::string end = last_line(read_file(dir / "alpha_helix_xray.jsonl"));
  EXPECT_NE(end.find("\"status\":2"), std::string::npos) << end;
  EXPECT_NE(end.find("\"failed_file\":\"alpha_helix_xray_bragg.dat\""), std::string::npos) << end;
}

// A deck whose title starts with "*" reads its structures, reflections and
// control lines from three more files: by default the deck's stem with
// "Atom.dat", "Fobs.dat" and "Cont.dat", or the files named on the command line.
TEST(Batch, SeparateInputsTakeDefaultsOrTheNamesGiven) {
  std::vector<std::string> lines;
  {
    std::istringstream in(read_file(example));
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
  }
  // The control lines start at the first "CL=" line.
  std::size_t ctl = 1;
  while (ctl <= lines.size() && lines[ctl - 1].rfind("CL=", 0) != 0) ++ctl;
  ASSERT_LE(ctl, lines.size());
  auto join = [&](std::size_t from, std::size_t to) {  // lines from..to, 1-based
    std::string text;
    for (std::size_t k = from; k <= to; ++k) text += lines[k - 1] + "\n";
    return text;
  };
  const std::string deck = "*" + join(1, 2) + join(15, 38) + join(45, ctl - 1);
  const std::string structures = join(3, 14), reflections = join(39, 44),
                    control = join(ctl, lines.size());

  const ScratchDir whole_scratch("whole");
  const fs::path& whole = with_example(whole_scratch);
  ASSERT_EQ(run_in(whole, "alpha_helix.dat --quiet").status, 0);
  const std::string summary = read_file(whole / "alpha_helix.prn");
  const std::string tail = summary.substr(summary.find("-===  Run Summary  ==="));

  const ScratchDir dir_scratch("split");
  const fs::path& dir = dir_scratch.path();
  write_file(dir / "split.dat", deck);
  write_file(dir / "splitAtom.dat", structures);
  write_file(dir / "splitFobs.dat", reflections);
  write_file(dir / "splitCont.dat", control);
  const Outcome d = run_in(dir, "split.dat --quiet");
  ASSERT_EQ(d.status, 0) << d.err;
  std::string listing = read_file(dir / "split.prn");
  EXPECT_EQ(listing.substr(listing.find("-===  Run Summary  ===")), tail);

  fs::create_directory(dir / "in");
  for (const char* name : {"splitAtom.dat", "splitFobs.dat", "splitCont.dat"})
    fs::rename(dir / name, dir / "in" / name);
  const Outcome missing = run_in(dir, "split.dat --quiet -o out1");
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("\"splitAtom.dat\" does not exist"), std::string::npos) << missing.err;
  EXPECT_FALSE(fs::exists(dir / "out1" / "split.prn")) << "nothing may be written";

  const Outcome named = run_in(dir,
                               "split.dat --quiet -o out2 --structures in/splitAtom.dat "
                               "--reflections in/splitFobs.dat --control in/splitCont.dat");
  ASSERT_EQ(named.status, 0) << named.err;
  listing = read_file(dir / "out2" / "split.prn");
  EXPECT_EQ(listing.substr(listing.find("-===  Run Summary  ===")), tail);
}

// The convergence picture drawn from a run's JSON lines.
TEST(PlotRun, DrawsTheConvergenceFromTheJsonLines) {
  const ScratchDir dir_scratch("plot");
  const fs::path& dir = with_example(dir_scratch);
  ASSERT_EQ(run_in(dir, "alpha_helix.dat --quiet").status, 0);
  const std::string script = sarvoke::testing::shell_word(std::string(SARVOKE_SOURCE_DIR) +
                                                          "/scripts/plot-run");
  const std::string cmd = "cd " + sarvoke::testing::shell_word(dir.string()) + " && " + script +
                          " alpha_helix > /dev/null 2> plot.err";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << read_file(dir / "plot.err");
  const std::string png = read_file(dir / "alpha_helix_convergence.png");
  ASSERT_GT(png.size(), 1000u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  EXPECT_EQ(read_file(dir / "plot.err"), "");
  // A second picture is refused without --force.
  EXPECT_NE(std::system(cmd.c_str()), 0);
  EXPECT_EQ(read_file(dir / "alpha_helix_convergence.png"), png);
}

// The dialogue never replaces a file it did not ask about: the model and the
// record are written only as new files.
TEST(Batch, DialogueRunLeavesAnExistingRecordAlone) {
  const ScratchDir dir_scratch("dialogue_keep");
  const fs::path& dir = with_example(dir_scratch);
  write_file(dir / "alpha_helix.jsonl", "keep me\n");
  const Outcome d = run_in(dir, "", "alpha_helix.dat\n\n\n\n\n");
  EXPECT_EQ(d.status, 0) << d.err;
  EXPECT_EQ(read_file(dir / "alpha_helix.jsonl"), "keep me\n");
  EXPECT_NE(d.err.find("\"alpha_helix.jsonl\" exists already and is left as it is"),
            std::string::npos) << d.err;
  EXPECT_TRUE(fs::exists(dir / "alpha_helix.cif"));
}

using sarvoke::testing::shell_in;

// A deck is read once, from its start, whatever kind of file it is; one that
// never ends a line or never gets a writer ends the run in seconds.
TEST(Batch, DeckFromAPipeAFifoOrAnEndlessDevice) {
  const ScratchDir dir_scratch("pipe");
  const fs::path& dir = with_example(dir_scratch);
  ASSERT_EQ(run_in(dir, "alpha_helix.dat -o plain --quiet").status, 0);
  ASSERT_EQ(shell_in(dir, "cat alpha_helix.dat | timeout 60 \"$SARVOKE\" /dev/stdin -o piped "
                          "--quiet 2> piped.err"),
            0)
      << read_file(dir / "piped.err");
  EXPECT_EQ(read_file(dir / "piped" / "stdin.prn"), read_file(dir / "plain" / "alpha_helix.prn"));

  if (shell_in(dir, "mkfifo nowriter.dat") == 0) {
    EXPECT_EQ(shell_in(dir, "timeout 60 \"$SARVOKE\" nowriter.dat -o fifo --quiet 2> fifo.err"), 1);
    EXPECT_NE(read_file(dir / "fifo.err").find("INPUT ENDS INSIDE TITLE CARD"), std::string::npos);
  }
  // (No memory limit here: a sanitised build reserves far more address space.)
  EXPECT_EQ(shell_in(dir, "timeout 20 \"$SARVOKE\" /dev/zero -o zero --quiet 2> zero.err"), 1);
  EXPECT_NE(read_file(dir / "zero.err").find("NO LINE END WITHIN 1024 CHARACTERS OF CARD 1"),
            std::string::npos)
      << read_file(dir / "zero.err");
}

// The refined deck is made by reading the deck again, which a pipe or FIFO
// cannot give: the run ends as usual, says so (unless --quiet) and writes
// no refined deck.  A FIFO whose writer is done must not make it wait.
TEST(Batch, ADeckReadOnceGetsNoRefinedDeck) {
  const ScratchDir dir_scratch("once");
  const fs::path& dir = with_example(dir_scratch);
  ASSERT_EQ(shell_in(dir, "cat alpha_helix.dat | timeout 60 \"$SARVOKE\" /dev/stdin -o piped "
                          "> /dev/null 2> piped.err"),
            0)
      << read_file(dir / "piped.err");
  EXPECT_FALSE(fs::exists(dir / "piped" / "stdin_refined.dat"));
  EXPECT_NE(read_file(dir / "piped.err")
                .find("\"/dev/stdin\" is not a regular file: no refined deck is written"),
            std::string::npos)
      << read_file(dir / "piped.err");

  if (shell_in(dir, "mkfifo deck.dat") != 0) GTEST_SKIP() << "no FIFO here";
  // The shell holds the FIFO open while the run opens it (so the deck is
  // there to read whichever starts first), then lets go: the run reads its end.
  ASSERT_EQ(shell_in(dir, "exec 3<>deck.dat; cat alpha_helix.dat >&3; timeout 60 \"$SARVOKE\" "
                          "deck.dat -o fifo --quiet 3>&- 2> fifo.err & sleep 2; exec 3>&-; "
                          "wait $!"),
            0)
      << read_file(dir / "fifo.err");
  EXPECT_EQ(read_file(dir / "fifo.err"), "");
  EXPECT_FALSE(fs::exists(dir / "fifo" / "deck_refined.dat"));
  const nlohmann::json end = nlohmann::json::parse(last_line(read_file(dir / "fifo" / "deck.jsonl")));
  EXPECT_EQ(end.value("end", ""), "Happy Ending");
}

// A grid part hashes its inputs and then runs them: it refuses inputs that
// can be read only once, before it writes anything (and without waiting
// for a FIFO's writer).
TEST(Batch, AGridPartNeedsInputsItCanReadTwice) {
  const ScratchDir dir_scratch("part_once");
  const fs::path& dir = with_example(dir_scratch);
  write_file(dir / "s.dat", "*split deck\n");
  for (const char* name : {"sAtom.dat", "sFobs.dat", "sCont.dat"}) write_file(dir / name, "\n");
  const bool fifo = shell_in(dir, "mkfifo nowriter.dat") == 0;
  struct Case {
    std::string command, named;
  } cases[] = {
      {"cat alpha_helix.dat | timeout 60 \"$SARVOKE\" /dev/stdin", "/dev/stdin"},
      {"timeout 60 \"$SARVOKE\" nowriter.dat", "nowriter.dat"},
      {"timeout 60 \"$SARVOKE\" s.dat --structures /dev/null", "/dev/null"},
  };
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    if (c.named == "nowriter.dat" && !fifo) continue;
    const std::string out = "out" + std::to_string(++k), err = out + ".err";
    EXPECT_EQ(shell_in(dir, c.command + " -o " + out + " --grid-part 1/2 2> " + err), 2);
    EXPECT_NE(read_file(dir / err).find("\"" + c.named + "\" is not a regular file"),
              std::string::npos)
        << read_file(dir / err);
    EXPECT_FALSE(fs::exists(dir / out));
  }
}

TEST(Batch, AnOutputIsNeverAnInputOfTheSameRun) {
  const ScratchDir dir_scratch("in_out");
  const fs::path& dir = dir_scratch.path();
  const std::string deck = read_file(example);
  write_file(dir / "x.prn", deck);
  for (const char* args : {"x.prn", "x.prn --force"}) {
    const Outcome r = run_in(dir, args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_NE(r.err.find("the output \"x.prn\" would replace \"x.prn\", an input of the same run"),
              std::string::npos)
        << r.err;
  }
  // A separate reflection file named like the picture data of the deck.
  write_file(dir / "s.dat", "*split deck\n");
  for (const char* name : {"sAtom.dat", "sCont.dat", "s_bragg.dat"}) write_file(dir / name, "keep\n");
  const Outcome s = run_in(dir, "s.dat --force --reflections s_bragg.dat");
  EXPECT_EQ(s.status, 2);
  EXPECT_NE(s.err.find("\"s_bragg.dat\" would replace \"s_bragg.dat\""), std::string::npos) << s.err;
  EXPECT_EQ(read_file(dir / "x.prn"), deck);
  EXPECT_EQ(read_file(dir / "s_bragg.dat"), "keep\n");
  EXPECT_EQ(names_in(dir),
            (std::set<std::string>{"x.prn", "s.dat", "sAtom.dat", "sCont.dat", "s_bragg.dat"}));
}

// Nothing is written before the checks pass, and options that the deck would
// not use are refused rather than ignored.
TEST(Batch, ChecksComeBeforeAnyWriteAndUnusedInputsAreRefused) {
  const ScratchDir dir_scratch("checks_first");
  const fs::path& dir = with_example(dir_scratch);
  const Outcome m = run_in(dir, "missing.dat -o out");
  EXPECT_EQ(m.status, 2);
  EXPECT_NE(m.err.find("\"missing.dat\" does not exist"), std::string::npos) << m.err;
  EXPECT_FALSE(fs::exists(dir / "out")) << "the output directory was made before the checks";
  for (const char* option : {"--structures", "--reflections", "--control"}) {
    const Outcome r = run_in(dir, std::string("alpha_helix.dat -o out ") + option + " alpha_helix.dat");
    EXPECT_EQ(r.status, 2) << option;
    EXPECT_NE(r.err.find("whose title starts with \"*\""), std::string::npos) << r.err;
  }
  EXPECT_EQ(names_in(dir), (std::set<std::string>{"alpha_helix.dat"}));
}

// The model files and the record of a dialogue run take the listing's
// directory and the stem of its file name.
TEST(Batch, DialogueStemComesFromTheListingsFileName) {
  const ScratchDir dir_scratch("dialogue_stem");
  const fs::path& dir = with_example(dir_scratch);
  fs::create_directory(dir / "runs.v2");
  const Outcome d = run_in(dir, "", "alpha_helix.dat\nruns.v2/x.prn\n\n\n\n");
  ASSERT_EQ(d.status, 0) << d.out << d.err;
  EXPECT_EQ(names_in(dir / "runs.v2"),
            (std::set<std::string>{"x.prn", "x.pnc", "x.err", "x.cyc", "x.cif", "x.pdb",
                                   "x.jsonl"}));
  const Outcome y = run_in(dir, "", "alpha_helix.dat\n./y.prn\n\n\n\n");
  ASSERT_EQ(y.status, 0) << y.out << y.err;
  for (const char* name : {"y.pnc", "y.err", "y.cyc", "y.cif", "y.pdb", "y.jsonl"})
    EXPECT_TRUE(fs::exists(dir / name)) << name;
}

// --check reads and lists the whole deck and runs no cycle.
TEST(Batch, CheckListsTheInputAndRunsNoCycle) {
  const ScratchDir dir_scratch("check");
  const fs::path& dir = with_example(dir_scratch);
  const Outcome good = run_in(dir, "alpha_helix.dat --check --quiet");
  EXPECT_EQ(good.status, 0) << good.err;
  EXPECT_EQ(good.out + good.err, "");
  const std::string listing = read_file(dir / "alpha_helix.prn");
  EXPECT_NE(listing.find("-===  Main Data Input  ==="), std::string::npos);
  EXPECT_NE(listing.find("-===  Array Specifiers Used/Given  ==="), std::string::npos);
  EXPECT_NE(listing.find("-===   Sarvoke Input Checked   ==="), std::string::npos);
  EXPECT_EQ(listing.find("Start of Cycle"), std::string::npos);
  // Every control block is read and listed with the cards it asks for.
  EXPECT_NE(listing.find("-===  Cycle Control Data  ==="), std::string::npos);
  EXPECT_NE(listing.find(" --- CO,CR=3,CN"), std::string::npos) << listing.substr(listing.size() - 3000);
  for (const char* name : {"alpha_helix.cif", "alpha_helix.pdb", "alpha_helix.jsonl"})
    EXPECT_FALSE(fs::exists(dir / name)) << name;

  // Faults in the control lines end the check as they would end the run:
  // an illegal parameter (error 4), control lines that end inside a block
  // (error 48) and a stepping with an illegal table function (error 59).
  struct Case {
    const char* last;
    const char* error;
  };
  for (const Case c : {Case{"CY=1,VH=1\n  999", "ERROR  4"}, Case{"CY=1,VH=1,AC=3\n    4", "ERROR 48"},
                       Case{"ST=1,TA=50\n    1    4  -50.0000              1.0000  -48.0000\n99999",
                            "ERROR 59"}}) {
    std::string text = read_file(example);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    text.erase(text.rfind('\n') + 1);
    write_file(dir / "blocks.dat", text + c.last + "\n");
    const Outcome r = run_in(dir, "blocks.dat --check --quiet --force");
    EXPECT_EQ(r.status, 1) << c.last;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << c.last << ": " << r.err;
  }

  // A negative cell edge gives a positive volume but is no cell.
  std::string deck = read_file(example);
  const std::string cell = "   10.0000   10.0000   28.9400";
  ASSERT_NE(deck.find(cell), std::string::npos);
  deck.replace(deck.find(cell), cell.size(), "   10.0000  -10.0000   28.9400");
  write_file(dir / "bad.dat", deck);
  const Outcome bad = run_in(dir, "bad.dat --check --quiet");
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_NE(bad.err.find("ERROR 38"), std::string::npos) << bad.err;
}
