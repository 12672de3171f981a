// Continuing a run: the refined deck a run leaves behind, and RE control lines
// that restore from the dump file of an earlier run.  All with the real program.
#include <gtest/gtest.h>

#include <gemmi/cif.hpp>
#include <gemmi/mmcif.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/listing_capture.h"
#include "support/run_program.h"

namespace fs = std::filesystem;
using sarvoke::testing::lines_of;
using sarvoke::testing::read_file;
using sarvoke::testing::ScratchDir;
using sarvoke::testing::write_file;

namespace {

using Outcome = sarvoke::testing::ProgramRun;

Outcome run_in(const fs::path& dir, const std::string& args) {
  return sarvoke::testing::run_program_in(dir, args);
}

std::string example(const std::string& name) {
  return read_file(fs::path(SARVOKE_SOURCE_DIR) / "examples" / name);
}

// The deck's cards before its control lines (which start at the first "CL=" line).
std::string cards_before_control(const std::string& deck) {
  const std::size_t at = deck.find("\nCL=");
  EXPECT_NE(at, std::string::npos);
  return deck.substr(0, at + 1);
}

// One atom line of a coordinate report: its label and numbers, each number
// with the decimals it was printed with.
struct CoordinateLine {
  std::string atom;
  std::vector<double> value;
  std::vector<int> decimals;
};

// The coordinate report of the cycle whose operation line is the n-th (from
// 0; -1 the last) " ---  Coordinate Calculation Only" of the listing.
std::vector<CoordinateLine> coordinate_report(const std::string& listing, int n) {
  const std::string op = " ---  Coordinate Calculation Only";
  std::size_t at = n < 0 ? listing.rfind(op) : listing.find(op);
  for (int k = 0; k < n && at != std::string::npos; ++k) at = listing.find(op, at + 1);
  EXPECT_NE(at, std::string::npos);
  if (at == std::string::npos) return {};
  const std::size_t end = listing.find("Start of Cycle", at);
  std::vector<CoordinateLine> report;
  for (const std::string& line : lines_of(listing.substr(at, end - at))) {
    if (line.size() < 40 || line[4] != '(' || line[9] != ')') continue;
    CoordinateLine c;
    c.atom = line.substr(0, 10);
    std::istringstream in(line.substr(10));
    std::string token;
    for (int k = 0; k < 6 && in >> token; ++k) {
      c.value.push_back(std::stod(token));
      const std::size_t point = token.find('.');
      c.decimals.push_back(point == std::string::npos ? 0 : int(token.size() - point - 1));
    }
    report.push_back(c);
  }
  return report;
}

// Two coordinate reports agree within one unit of their last printed digit.
void expect_same_coordinates(const std::vector<CoordinateLine>& a,
                             const std::vector<CoordinateLine>& b) {
  ASSERT_EQ(a.size(), b.size());
  ASSERT_GT(a.size(), 8u);
  for (std::size_t i = 0; i < a.size(); ++i) {
    ASSERT_EQ(a[i].atom, b[i].atom) << "line " << i;
    ASSERT_EQ(a[i].value.size(), b[i].value.size()) << a[i].atom;
    for (std::size_t k = 0; k < a[i].value.size(); ++k)
      EXPECT_NEAR(a[i].value[k], b[i].value[k], 1.01 * std::pow(10.0, -a[i].decimals[k]))
          << a[i].atom << " number " << k;
  }
}

// Every atom of two model files (read back with gemmi) at the same place, to
// the thousandth of an Angstrom the files hold.
void expect_same_model(const fs::path& a, const fs::path& b) {
  const gemmi::Structure sa = gemmi::make_structure(gemmi::cif::read_file(a.string()));
  const gemmi::Structure sb = gemmi::make_structure(gemmi::cif::read_file(b.string()));
  ASSERT_EQ(sa.models.size(), 1u);
  ASSERT_EQ(sb.models.size(), 1u);
  const gemmi::Model &ma = sa.models[0], &mb = sb.models[0];
  ASSERT_EQ(ma.chains.size(), mb.chains.size());
  std::size_t atoms = 0;
  for (std::size_t c = 0; c < ma.chains.size(); ++c) {
    ASSERT_EQ(ma.chains[c].residues.size(), mb.chains[c].residues.size());
    for (std::size_t r = 0; r < ma.chains[c].residues.size(); ++r) {
      const gemmi::Residue &ra = ma.chains[c].residues[r], &rb = mb.chains[c].residues[r];
      ASSERT_EQ(ra.atoms.size(), rb.atoms.size());
      for (std::size_t k = 0; k < ra.atoms.size(); ++k, ++atoms) {
        ASSERT_EQ(ra.atoms[k].name, rb.atoms[k].name);
        EXPECT_LE(ra.atoms[k].pos.dist(rb.atoms[k].pos), 0.0011 * std::sqrt(3.0))
            << ma.chains[c].name << " " << ra.seqid.num.value << " " << ra.atoms[k].name;
      }
    }
  }
  EXPECT_GE(atoms, 90u);  // 18 residues of 5 atoms at least
}

// The first convergence test line of a listing.
std::string first_convergence_test(const std::string& listing) {
  const std::size_t at = listing.find("-Convergence Test");
  if (at == std::string::npos) return "";
  return listing.substr(at, listing.find('\n', at) - at);
}

}  // namespace

// A run leaves STEM_refined.dat: its deck with the refined values in their
// cards.  Started from it, the first cycle's coordinates are the run's last
// (to the precision of the cards), and refining again converges at once.
TEST(Continue, RefinedDeckStartsWhereTheRunEnded) {
  // Refined: thetas and epsilons; with the Bragg scale; with the placement of
  // a position (U) under contacts; with Mu and U of a position in a crystal.
  for (const std::string name : {"alpha_helix", "alpha_helix_xray", "helix_contacts",
                                 "crystal_trig"}) {
    SCOPED_TRACE(name);
    const ScratchDir scratch("refined-" + name);
    const fs::path& dir = scratch.path();
    // The run ends with a coordinate report of the model it refined (before
    // the end keyword of a deck that has one).
    std::string deck = example(name + ".dat");
    const std::size_t end = deck.rfind("\nZZ");
    deck.insert(end == std::string::npos ? deck.size() : end + 1, "CO,CR=3\n");
    write_file(dir / (name + ".dat"), deck);
    const Outcome first = run_in(dir, name + ".dat --quiet");
    ASSERT_EQ(first.status, 0) << first.err;
    const std::string refined = read_file(dir / (name + "_refined.dat"));
    const std::string first_listing = read_file(dir / (name + ".prn"));
    EXPECT_NE(first_convergence_test(first_listing).find("- No"), std::string::npos);

    // Only refined fields changed: tau and theta of atom cards 4 to 11, the
    // epsilons and S of the root-atom card 12, scales and attenuations on the
    // X-ray refinables card 17, Mu, U, V and W on the position cards that
    // follow it.  Every other column and card stays as it was.
    const std::vector<std::string> before = lines_of(deck), after = lines_of(refined);
    ASSERT_EQ(before.size(), after.size());
    std::size_t positions_end = 17;
    while (positions_end < before.size() && before[positions_end].rfind("99999", 0) != 0)
      ++positions_end;
    int changed = 0;
    for (std::size_t i = 0; i < before.size(); ++i) {
      if (before[i] == after[i]) continue;
      ++changed;
      const int card = static_cast<int>(i) + 1;
      const bool placement = card >= 17 && i < positions_end;
      const int first = card >= 4 && card <= 11 ? 41 : card == 12 ? 21 : placement ? 1 : 0;
      ASSERT_NE(first, 0) << "card " << card << ": " << after[i];
      const int last = placement ? 40 : 60;
      ASSERT_EQ(after[i].size(), std::max<std::size_t>(before[i].size(), last));
      EXPECT_EQ(after[i].substr(0, first - 1), before[i].substr(0, first - 1)) << after[i];
      EXPECT_EQ(after[i].substr(last), before[i].substr(last)) << after[i];
    }
    EXPECT_GE(changed, 3);
    EXPECT_EQ(refined.back(), '\n');

    // Its first cycle computes the coordinates the first run ended with.
    const ScratchDir again_scratch("again-" + name);
    const fs::path& again = again_scratch.path();
    write_file(again / "coords.dat", cards_before_control(refined) + "CO,CR=3\n");
    const Outcome coords = run_in(again, "coords.dat --quiet");
    ASSERT_EQ(coords.status, 0) << coords.err;
    expect_same_coordinates(coordinate_report(first_listing, -1),
                            coordinate_report(read_file(again / "coords.prn"), 0));
    // So does every other molecule of the cell, in the model files.
    expect_same_model(dir / (name + ".cif"), again / "coords.cif");

    // Refining it again converges in its first cycle: its refinement block
    // (up to 10 or 20 cycles, stopping on convergence) runs one cycle.
    write_file(again / "refine.dat", refined);
    const Outcome refine = run_in(again, "refine.dat --quiet");
    ASSERT_EQ(refine.status, 0) << refine.err;
    const std::string listing = read_file(again / "refine.prn");
    EXPECT_NE(first_convergence_test(listing).find("- Yes"), std::string::npos)
        << first_convergence_test(listing);
    EXPECT_EQ(listing.find("-Convergence Test", listing.find("-Convergence Test") + 1),
              std::string::npos);
  }
}

// The refined deck of a deck split into separate files is split the same
// way, so that it runs as it stands; it is an output like the others.
TEST(Continue, SplitDeckGivesASplitRefinedDeck) {
  const std::vector<std::string> lines = lines_of(example("alpha_helix.dat"));
  auto join = [&](std::size_t from, std::size_t to) {  // lines from..to, 1-based
    std::string text;
    for (std::size_t k = from; k <= to && k <= lines.size(); ++k) text += lines[k - 1] + "\n";
    return text;
  };
  std::size_t ctl = 1;
  while (ctl <= lines.size() && lines[ctl - 1].rfind("CL=", 0) != 0) ++ctl;
  const ScratchDir scratch("split");
  const fs::path& dir = scratch.path();
  write_file(dir / "split.dat", "*" + join(1, 2) + join(15, 38) + join(45, ctl - 1));
  write_file(dir / "splitAtom.dat", join(3, 14));
  write_file(dir / "splitFobs.dat", join(39, 44));
  write_file(dir / "splitCont.dat", join(ctl, lines.size()));
  write_file(dir / "split_refinedAtom.dat", "keep me\n");
  const Outcome refused = run_in(dir, "split.dat --quiet");
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("\"split_refinedAtom.dat\" exists already"), std::string::npos)
      << refused.err;
  EXPECT_FALSE(fs::exists(dir / "split.prn"));
  fs::remove(dir / "split_refinedAtom.dat");

  const Outcome first = run_in(dir, "split.dat --quiet");
  ASSERT_EQ(first.status, 0) << first.err;
  // The structure cards carry the refined values; the other files are copies.
  EXPECT_EQ(read_file(dir / "split_refined.dat"), read_file(dir / "split.dat"));
  EXPECT_NE(read_file(dir / "split_refinedAtom.dat"), read_file(dir / "splitAtom.dat"));
  EXPECT_EQ(read_file(dir / "split_refinedFobs.dat"), read_file(dir / "splitFobs.dat"));
  EXPECT_EQ(read_file(dir / "split_refinedCont.dat"), read_file(dir / "splitCont.dat"));

  const ScratchDir whole_scratch("whole");
  const fs::path& whole = whole_scratch.path();
  write_file(whole / "whole.dat", example("alpha_helix.dat"));
  ASSERT_EQ(run_in(whole, "whole.dat --quiet").status, 0);
  EXPECT_EQ(read_file(dir / "split_refinedAtom.dat"), join(3, 3) + [&] {
    // The whole deck's refined structure cards.
    const std::vector<std::string> refined = lines_of(read_file(whole / "whole_refined.dat"));
    std::string text;
    for (std::size_t k = 4; k <= 14; ++k) text += refined[k - 1] + "\n";
    return text;
  }());

  // The refined split deck runs as it stands and converges at once.
  const Outcome again = run_in(dir, "split_refined.dat --quiet");
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_NE(first_convergence_test(read_file(dir / "split_refined.prn")).find("- Yes"),
            std::string::npos);
}

// --restore DUMP: RE control lines read the dump file of an earlier run, and
// give back exactly the model of the cycle named.
TEST(Continue, RestoreReadsTheDumpFileOfAnEarlierRun) {
  const ScratchDir scratch("restore");
  const fs::path& dir = scratch.path();
  const std::string deck = example("alpha_helix.dat");
  write_file(dir / "first.dat", deck);
  ASSERT_EQ(run_in(dir, "first.dat --quiet").status, 0);
  // Its last refinement cycle is cycle 5; cycle 6 reports the coordinates.
  const std::string first_listing = read_file(dir / "first.prn");
  ASSERT_NE(first_listing.find("----  Dump Record Made ( 5)  ---"), std::string::npos);

  const std::string cards = cards_before_control(deck);
  write_file(dir / "second.dat", cards + "RE=5\nCO,CR=3,CN\n");
  const Outcome second = run_in(dir, "second.dat --quiet --restore first.cyc");
  ASSERT_EQ(second.status, 0) << second.err;
  const std::string listing = read_file(dir / "second.prn");
  EXPECT_NE(listing.find("----  Restored from Old Cycle     5  ---"), std::string::npos);
  const std::vector<CoordinateLine> restored = coordinate_report(listing, 0);
  const std::vector<CoordinateLine> ended = coordinate_report(first_listing, -1);
  ASSERT_EQ(restored.size(), ended.size());
  for (std::size_t i = 0; i < restored.size(); ++i) EXPECT_EQ(restored[i].value, ended[i].value);
  // The run's own dump file was not read: nothing was written to it.
  EXPECT_EQ(read_file(dir / "second.cyc"), "");
  // The restored model goes into the refined deck.
  const std::vector<std::string> ours = lines_of(read_file(dir / "second_refined.dat")),
                                 theirs = lines_of(read_file(dir / "first_refined.dat"));
  ASSERT_GT(ours.size(), 11u);
  ASSERT_GT(theirs.size(), 11u);
  EXPECT_NE(ours[11], lines_of(deck)[11]);
  for (std::size_t i = 3; i <= 11; ++i) EXPECT_EQ(ours[i], theirs[i]) << "card " << i + 1;

  // The earlier dump with the line of cycle 5 padded beyond any card: a
  // line that long is no record this program writes (and is not read to its end).
  std::string padded = read_file(dir / "first.cyc");
  const std::size_t five = padded.find("\n5\n");
  ASSERT_NE(five, std::string::npos);
  padded.insert(five + 2, std::string(1100, ' '));

  struct Case {
    std::string args, dump, in_listing;
    int status;
  } cases[] = {
      // A cycle the file does not hold.
      {"--restore first.cyc", "", "RSTR REC NOT ON FILE", 1},
      // Without the option RE reads the run's own (new) dump file.
      {"", "", "RSTR REC NOT ON FILE", 1},
      // A dump of another model: one parameter too many a record.
      {"--restore other.cyc", "5\n 1 2 3 4\n 1 2 3 4\n 1 2 3 4\n 1 2 3 4\n 1 2 3 4\n 1 2 3 4\n",
       "DUMP FILE other.cyc DOES NOT FIT THIS MODEL", 1},
      {"--restore other.cyc", "5\n 1 2 3 4\n", "DUMP FILE other.cyc DOES NOT FIT THIS MODEL", 1},
      {"--restore other.cyc", padded, "DUMP FILE other.cyc DOES NOT FIT THIS MODEL", 1},
  };
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args + " " + c.in_listing);
    const fs::path run = dir / ("case" + std::to_string(++k));
    fs::create_directory(run);
    write_file(run / "deck.dat", cards + (k == 1 ? "RE=7\n" : "RE=5\n"));
    fs::copy_file(dir / "first.cyc", run / "first.cyc");
    if (!c.dump.empty()) write_file(run / "other.cyc", c.dump);
    const Outcome r = run_in(run, "deck.dat --quiet " + c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(read_file(run / "deck.prn").find(c.in_listing), std::string::npos);
  }

  // A missing file, or a file the run writes (its own dump file or another of
  // its outputs), stops the run before it starts, and so does a file that is
  // not a regular file (one that never ends, a FIFO that never gets a writer).
  for (const std::string args :
       {"--restore none.cyc", "--restore first.cyc --force", "--restore first.pnc --force",
        "--restore first.jsonl --force", "--restore /dev/zero", "--restore nowriter.cyc"}) {
    const fs::path run = dir / ("stop" + std::to_string(++k));
    fs::create_directory(run);
    if (args == "--restore nowriter.cyc" &&
        sarvoke::testing::shell_in(run, "mkfifo nowriter.cyc") != 0)
      continue;
    write_file(run / "first.dat", cards + "RE=5\n");
    fs::copy_file(dir / "first.cyc", run / "first.cyc");
    for (const char* kept : {"first.pnc", "first.jsonl"}) write_file(run / kept, "kept\n");
    const Outcome r = sarvoke::testing::run_program_in(run, "first.dat --quiet " + args, "", 60);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_NE(r.err.find(args.substr(10, args.find(' ', 10) - 10)), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(run / "first.prn")) << args;
    EXPECT_NE(read_file(run / "first.cyc"), "") << args;
    for (const char* kept : {"first.pnc", "first.jsonl"})
      EXPECT_EQ(read_file(run / kept), "kept\n") << args;
  }
}
