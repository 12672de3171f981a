// A stepping grid run as parts under GNU parallel and merged: the tabulation
// and the plotting file are those of the whole run, byte for byte; parts
// that do not make one whole are refused by name.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/listing_capture.h"
#include "support/run_program.h"

namespace fs = std::filesystem;
using sarvoke::testing::ScratchDir;
using sarvoke::testing::read_file;
using sarvoke::testing::run_program_in;
using sarvoke::testing::shell_word;
using sarvoke::testing::write_file;

namespace {

// The X-ray example followed by a 2 x 3 x 4 grid (psi, phi and the radial
// shift S) tabulating the Bragg R-factor and the constraint sum.
std::string grid_deck(const std::string& first_value = "-42.0000") {
  std::string deck = read_file(fs::path(SARVOKE_SOURCE_DIR) / "examples" / "alpha_helix_xray.dat");
  while (!deck.empty() && deck.back() == '\n') deck.pop_back();
  return deck + "\nST=5,TA=6,TB=1,SP\n"
                "    1    4  " + first_value + "              1.0000  -41.0000\n"
                "    1    6  -61.0000              1.0000  -59.0000\n"
                "    3    8    2.2000              0.0200    2.2600\n"
                "99999\n";
}

int shell(const std::string& command) {
  const int rc = std::system(command.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// The tabulation section of a whole run's listing: from the page header
// before the first table to `length` bytes on.
std::string section_of(const std::string& listing, std::size_t length) {
  const std::size_t table = listing.find("-===  Tabulation of Function");
  if (table == std::string::npos) return "";
  const std::size_t header = listing.rfind("Page", table);
  const std::size_t start = listing.rfind('\n', header) + 1;
  return listing.substr(start, length);
}

}  // namespace

TEST(GridParts, FourPartsUnderParallelMergeIntoTheWholeRunsTabulation) {
  const ScratchDir scratch("grid");
  const fs::path dir = scratch.path();
  write_file(dir / "grid.dat", grid_deck());
  ASSERT_EQ(run_program_in(dir, "grid.dat -q -o whole").status, 0);

  const std::string parts = "cd " + shell_word(dir.string()) + " && parallel --will-cite -j 2 " +
                            shell_word(SARVOKE_BIN) +
                            " grid.dat -q -o parts --grid-part {}/4 ::: 1 2 3 4 > parallel.out 2>&1";
  ASSERT_EQ(shell(parts), 0) << read_file(dir / "parallel.out");
  for (int k = 1; k <= 4; ++k)
    EXPECT_TRUE(fs::exists(dir / "parts" / ("grid.part" + std::to_string(k) + "of4.prn")));

  const auto merged = run_program_in(dir, "merge-grid parts/grid.part1of4.grid.jsonl "
                                          "parts/grid.part2of4.grid.jsonl parts/grid.part3of4.grid.jsonl "
                                          "parts/grid.part4of4.grid.jsonl -o merged");
  ASSERT_EQ(merged.status, 0) << merged.err;
  const std::string tabulation = read_file(dir / "merged" / "grid.grid.prn");
  ASSERT_NE(tabulation.find("Tabulation of Function   6"), std::string::npos);
  ASSERT_NE(tabulation.find("Tabulation of Function   1"), std::string::npos);
  EXPECT_EQ(tabulation, section_of(read_file(dir / "whole" / "grid.prn"), tabulation.size()));
  EXPECT_EQ(read_file(dir / "merged" / "gridGnu.dat"), read_file(dir / "whole" / "gridGnu.dat"));
  // A part's listing says which points it evaluated, and prints no tables.
  const std::string part2 = read_file(dir / "parts" / "grid.part2of4.prn");
  EXPECT_NE(part2.find(" Grid Part   2 of   4: Points       7 to      12 of      24"),
            std::string::npos);
  EXPECT_EQ(part2.find("Tabulation of Function"), std::string::npos);

  // A missing part, a part given twice and a part of another deck are named.
  const auto missing = run_program_in(dir, "merge-grid parts/grid.part1of4.grid.jsonl "
                                           "parts/grid.part2of4.grid.jsonl "
                                           "parts/grid.part4of4.grid.jsonl -o missing");
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("part(s) 3 of 4 missing"), std::string::npos) << missing.err;
  const auto twice = run_program_in(dir, "merge-grid parts/grid.part1of4.grid.jsonl "
                                         "parts/grid.part2of4.grid.jsonl parts/grid.part2of4.grid.jsonl "
                                         "parts/grid.part3of4.grid.jsonl parts/grid.part4of4.grid.jsonl -o twice");
  EXPECT_EQ(twice.status, 2);
  EXPECT_NE(twice.err.find("part 2 of 4 is given twice"), std::string::npos) << twice.err;
  write_file(dir / "other.dat", grid_deck("-43.0000"));
  ASSERT_EQ(run_program_in(dir, "other.dat -q -o parts --grid-part 3/4").status, 0);
  const auto foreign = run_program_in(dir, "merge-grid parts/grid.part1of4.grid.jsonl "
                                           "parts/grid.part2of4.grid.jsonl parts/other.part3of4.grid.jsonl "
                                           "parts/grid.part4of4.grid.jsonl -o foreign");
  EXPECT_EQ(foreign.status, 2);
  EXPECT_NE(foreign.err.find("\"parts/other.part3of4.grid.jsonl\" comes from another deck"),
            std::string::npos)
      << foreign.err;
  for (const char* d : {"missing", "twice", "foreign"}) EXPECT_FALSE(fs::exists(dir / d)) << d;
  // The merged files are not replaced without --force.
  const auto again = run_program_in(dir, "merge-grid parts/grid.part[1234]of4.grid.jsonl -o merged");
  EXPECT_EQ(again.status, 2);
  EXPECT_NE(again.err.find("exists already"), std::string::npos) << again.err;
}

TEST(GridParts, APartWithoutPointsAndBadPartNumbersAreHandled) {
  const ScratchDir scratch("grid-edge");
  const fs::path dir = scratch.path();
  write_file(dir / "grid.dat", grid_deck());
  for (const char* bad : {"0/4", "5/4", "1/0", "x/4", "1/4/2", "-1/4", "99999999/99999999"}) {
    const auto r = run_program_in(dir, std::string("grid.dat -q --grid-part ") + bad);
    EXPECT_EQ(r.status, 2) << bad;
    EXPECT_NE(r.err.find("--grid-part takes K/N"), std::string::npos) << bad << ": " << r.err;
  }
  EXPECT_FALSE(fs::exists(dir / "grid.prn"));
  // 24 points in 30 parts: part 30 has a point, part 1 has none; both runs end well.
  ASSERT_EQ(run_program_in(dir, "grid.dat -q -o p --grid-part 1/30").status, 0);
  EXPECT_NE(read_file(dir / "p" / "grid.part1of30.prn").find("No Point of      24"),
            std::string::npos);
  ASSERT_EQ(run_program_in(dir, "grid.dat -q -o p --grid-part 30/30").status, 0);
  // The cycles after the grid keep the numbers of a whole run.
  ASSERT_EQ(run_program_in(dir, "grid.dat -q -o whole").status, 0);
  const std::string tail = "Happy Ending";
  const std::string whole = read_file(dir / "whole" / "grid.prn");
  const std::string part = read_file(dir / "p" / "grid.part1of30.prn");
  const auto last_cycle = [](const std::string& listing) {
    const std::size_t at = listing.rfind("(CYCLE");
    return at == std::string::npos ? std::string() : listing.substr(at, 12);
  };
  EXPECT_EQ(last_cycle(part), last_cycle(whole));
  EXPECT_NE(part.find(tail), std::string::npos);
  // A deck without a stepping runs whole and says so.
  fs::copy_file(fs::path(SARVOKE_SOURCE_DIR) / "examples" / "alpha_helix_xray.dat", dir / "plain.dat");
  const auto plain = run_program_in(dir, "plain.dat -q -o p --grid-part 1/2");
  EXPECT_EQ(plain.status, 0);
  EXPECT_NE(plain.err.find("has no parameter stepping"), std::string::npos) << plain.err;
  EXPECT_FALSE(fs::exists(dir / "p" / "plain.part1of2.grid.jsonl"));
}

// The Slurm wrapper against a stand-in sbatch that records its calls: an
// array of N tasks, a merge that waits for all of them, the user's options
// passed on; the job scripts it writes run the parts and the merge.
TEST(GridScripts, SlurmWrapperSubmitsAnArrayAndAMergeThatWaitsForIt) {
  const ScratchDir scratch("grid-slurm");
  const fs::path dir = scratch.path();
  write_file(dir / "grid.dat", grid_deck());
  fs::create_directory(dir / "bin");
  write_file(dir / "bin" / "sbatch",
             "#!/bin/sh\necho \"$@\" >> \"$(dirname \"$0\")/calls\"\n"
             "n=$(wc -l < \"$(dirname \"$0\")/calls\")\necho \"$((100 + n));cluster\"\n");
  fs::permissions(dir / "bin" / "sbatch", fs::perms::owner_all);
  const std::string env = "cd " + shell_word(dir.string()) + " && PATH=\"$PWD/bin:$PATH\" SARVOKE=" +
                          shell_word(SARVOKE_BIN) + " ";
  ASSERT_EQ(shell(env + shell_word(std::string(SARVOKE_SOURCE_DIR) + "/scripts/grid-slurm") +
                  " grid.dat 2 --partition=short > submit.out 2>&1"),
            0)
      << read_file(dir / "submit.out");
  const std::string calls = read_file(dir / "bin" / "calls");
  EXPECT_NE(calls.find("--parsable --array=1-2 --partition=short "), std::string::npos) << calls;
  EXPECT_NE(calls.find("--parsable --dependency=afterok:101 --kill-on-invalid-dep=yes --partition=short "), std::string::npos)
      << calls;
  EXPECT_NE(read_file(dir / "submit.out").find("parts: job 101 (array 1-2); merge: job 102"),
            std::string::npos);
  // What the cluster would run: each task, then the merge.
  for (int k = 1; k <= 2; ++k)
    ASSERT_EQ(shell(env + "SLURM_ARRAY_TASK_ID=" + std::to_string(k) + " sh grid.grid/grid.parts.sh"), 0);
  ASSERT_EQ(shell(env + "sh grid.grid/grid.merge.sh"), 0);
  ASSERT_EQ(run_program_in(dir, "grid.dat -q -o whole").status, 0);
  EXPECT_EQ(read_file(dir / "grid.grid" / "gridGnu.dat"), read_file(dir / "whole" / "gridGnu.dat"));
  // Without N, or with a deck that is not there, nothing is submitted.
  EXPECT_EQ(shell(env + shell_word(std::string(SARVOKE_SOURCE_DIR) + "/scripts/grid-slurm") +
                  " grid.dat 2>/dev/null"), 2);
  EXPECT_EQ(shell(env + shell_word(std::string(SARVOKE_SOURCE_DIR) + "/scripts/grid-slurm") +
                  " nothing.dat 2 2>/dev/null"), 2);
  EXPECT_EQ(read_file(dir / "bin" / "calls"), calls);
}

// The summary of many runs: one TSV row per run record, final figures of a
// Happy run, the error of a Sad one.
TEST(GridScripts, SummaryOfRunsTabulatesTheEndRecords) {
  const ScratchDir scratch("summary");
  const fs::path dir = scratch.path();
  fs::copy_file(fs::path(SARVOKE_SOURCE_DIR) / "examples" / "alpha_helix_xray.dat", dir / "good.dat");
  write_file(dir / "bad.dat", sarvoke::testing::example_deck_ending_with("RE=77"));
  ASSERT_EQ(run_program_in(dir, "good.dat -q -o runs/a").status, 0);
  ASSERT_EQ(run_program_in(dir, "bad.dat -q -o runs/b").status, 1);
  ASSERT_EQ(shell("cd " + shell_word(dir.string()) + " && " +
                  shell_word(std::string(SARVOKE_SOURCE_DIR) + "/scripts/summarize-runs") +
                  " runs > summary.tsv"),
            0);
  const std::string tsv = read_file(dir / "summary.tsv");
  std::vector<std::vector<std::string>> rows;
  std::size_t at = 0;
  while (at < tsv.size()) {
    const std::size_t nl = tsv.find('\n', at);
    const std::string line = tsv.substr(at, nl - at);
    at = nl == std::string::npos ? tsv.size() : nl + 1;
    std::vector<std::string> cells;
    std::size_t b = 0;
    for (;;) {
      const std::size_t tab = line.find('\t', b);
      cells.push_back(line.substr(b, tab - b));
      if (tab == std::string::npos) break;
      b = tab + 1;
    }
    rows.push_back(cells);
  }
  ASSERT_EQ(rows.size(), 3u) << tsv;
  EXPECT_EQ(rows[0][0], "record");
  EXPECT_EQ(rows[0][5], "bragg_r");
  const auto& good = rows[1];  // runs/a sorts first
  ASSERT_EQ(good.size(), 10u) << tsv;
  EXPECT_EQ(good[0], "runs/a/good.jsonl");
  EXPECT_EQ(good[2], "Happy Ending");
  EXPECT_EQ(good[3], "0");
  EXPECT_LT(std::stod(good[5]), 5.0);  // the example's final Bragg R is about 1.3 %
  EXPECT_LT(std::stod(good[7]), 1e-3);
  const auto& bad = rows[2];
  ASSERT_EQ(bad.size(), 10u) << tsv;
  EXPECT_EQ(bad[2], "Sad Ending");
  EXPECT_EQ(bad[3], "1");
  EXPECT_EQ(bad[9].substr(0, 3), "30 ") << bad[9];
}

// Two steppings in one deck, with a refinement between them: the merged
// tabulations follow one another with the whole run's page numbers, and the
// plotting file holds both grids as the whole run's does.
TEST(GridParts, SeveralSteppingsMergeAsTheWholeRunPrintsThem) {
  const ScratchDir scratch("grid-two");
  const fs::path dir = scratch.path();
  write_file(dir / "two.dat", grid_deck() +
                                  "CY=1,VH=3,VO=5,AC=9\n"
                                  "    4    6    8\n"
                                  "    1    5    6    7    8\n"
                                  "    1    2    3    4    5    6    7    8    9\n"
                                  "ST=4,TA=5,XR\n"
                                  "    1    8  -175.000              2.0000 -170.0000\n"
                                  "99999\n");
  ASSERT_EQ(run_program_in(dir, "two.dat -q -o whole").status, 0);
  for (int k = 1; k <= 3; ++k)
    ASSERT_EQ(run_program_in(dir, "two.dat -q -o parts --grid-part " + std::to_string(k) + "/3").status, 0);
  const auto merged = run_program_in(dir, "merge-grid parts/two.part1of3.grid.jsonl "
                                          "parts/two.part2of3.grid.jsonl parts/two.part3of3.grid.jsonl");
  ASSERT_EQ(merged.status, 0) << merged.err;
  const std::string tabulation = read_file(dir / "parts" / "two.grid.prn");
  const std::string whole = read_file(dir / "whole" / "two.prn");
  const std::size_t second = tabulation.find("Tabulation of Function   5");
  ASSERT_NE(second, std::string::npos);
  const std::size_t split = tabulation.rfind('\n', tabulation.rfind("Page", second)) + 1;
  EXPECT_EQ(tabulation.substr(0, split), section_of(whole, split));
  const std::size_t later = whole.find("Tabulation of Function   5");
  ASSERT_NE(later, std::string::npos);
  EXPECT_EQ(tabulation.substr(split), section_of(whole.substr(whole.rfind('\n', whole.rfind("Page", later))), tabulation.size() - split));
  EXPECT_EQ(read_file(dir / "parts" / "twoGnu.dat"), read_file(dir / "whole" / "twoGnu.dat"));
}

// Part files are input: a record that no part run writes is refused at once
// (a hostile count would otherwise make the merge run for ever), and a merge
// that fails leaves no file behind and replaces none.
TEST(GridParts, PartFilesThatNoRunWritesAreRefusedAndNothingIsReplaced) {
  const ScratchDir scratch("grid-hostile");
  const fs::path dir = scratch.path();
  write_file(dir / "grid.dat", grid_deck());
  ASSERT_EQ(run_program_in(dir, "grid.dat -q -o parts --grid-part 1/1").status, 0);
  ASSERT_EQ(run_program_in(dir, "merge-grid parts/grid.part1of1.grid.jsonl -o merged").status, 0);
  const std::string good_tab = read_file(dir / "merged" / "grid.grid.prn");
  const std::string part = read_file(dir / "parts" / "grid.part1of1.grid.jsonl");
  struct Case {
    const char* what;
    std::string from, to;
  };
  const std::size_t pages = part.find("\"pages\":[[");
  ASSERT_NE(pages, std::string::npos);
  const std::size_t run_end = part.find(']', pages + 10);
  const std::string first_run = part.substr(pages + 10, run_end - pages - 10);
  for (const Case& c : {Case{"values out of range", ",2.0],[1006.0", ",1e12],[1006.0"},
                        Case{"negative points", "\"points\":24", "\"points\":-5"},
                        Case{"endless page calls", "[" + first_run + "]",
                             "[4,0,2,2000000000]"},
                        // Each count in range, together far more than a run makes.
                        Case{"page calls beyond any run", "[" + first_run + "]",
                             "[4,0,2,9000000],[4,0,3,9000000]"},
                        Case{"point outside the grid", "\"index\":23", "\"index\":99"}}) {
    std::string bad = part;
    const std::size_t at = bad.find(c.from);
    ASSERT_NE(at, std::string::npos) << c.what;
    bad.replace(at, c.from.size(), c.to);
    write_file(dir / "parts" / "bad.grid.jsonl", bad);
    const auto r = run_program_in(dir, "merge-grid parts/bad.grid.jsonl -o merged --force");
    EXPECT_EQ(r.status, 2) << c.what;
    EXPECT_NE(r.err.find("sarvoke merge-grid:"), std::string::npos) << c.what << ": " << r.err;
    EXPECT_EQ(read_file(dir / "merged" / "grid.grid.prn"), good_tab) << c.what;
    EXPECT_FALSE(fs::exists(dir / "merged" / "grid.grid.prn.merging")) << c.what;
  }
}
