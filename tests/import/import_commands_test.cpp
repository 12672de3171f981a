// import-layers and import-bragg with the real program: tables written from a
// run's own calculated amplitudes import into cards that give that run's spots
// back, observed where they were calculated; a malformed table writes nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/listing_capture.h"
#include "support/run_program.h"

namespace fs = std::filesystem;
using sarvoke::testing::lines_of;
using sarvoke::testing::read_file;
using sarvoke::testing::run_program_in;
using sarvoke::testing::ScratchDir;
using sarvoke::testing::write_file;

namespace {

// Root of the source tree, which holds the example decks.
const fs::path source_dir = SARVOKE_SOURCE_DIR;

// A reflection card of the deck.
struct Card {
  // h, k, l and m are five-column fields; f1 fills columns 20 to 29 and reads as 0 when the card
  // is shorter.
  int h, k, l, m;
  double f1;
};

Card card_of(const std::string& line) {
  Card c{};
  c.h = std::stoi(line.substr(0, 5));
  c.k = std::stoi(line.substr(5, 5));
  c.l = std::stoi(line.substr(10, 5));
  c.m = std::stoi(line.substr(15, 5));
  c.f1 = line.size() > 20 ? std::stod(line.substr(20, 10)) : 0.0;
  return c;
}

// Spot number -> (scale*Fo, scale*Fc, R or 0) of a pictures data file.
std::map<int, std::vector<double>> spots_of(const fs::path& p, bool layers) {
  std::map<int, std::vector<double>> out;
  for (const std::string& line : lines_of(read_file(p))) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream in(line);
    std::vector<double> v;
    double x;
    while (in >> x) v.push_back(x);
    // Layer rows carry R in column 0, scaled Fo and Fc in columns 1 and 2, and the spot number in
    // column 4; Bragg rows carry the spot number first and Fo and Fc in columns 4 and 5, with 0 in
    // place of R.
    if (layers && v.size() >= 5)
      out[static_cast<int>(v[4])] = {v[1], v[2], v[0]};
    else if (!layers && v.size() >= 6)
      out[static_cast<int>(v[0])] = {v[4], v[5], 0.0};
  }
  return out;
}

TEST(ImportData, TablesOfARunsCalculatedAmplitudesGiveItsSpotsBack) {
  const ScratchDir scratch("import-data");
  const fs::path& dir = scratch.path();
  // The example's model with structure factors only, so that both runs see
  // the same model.
  const std::vector<std::string> deck =
      lines_of(read_file(source_dir / "examples" / "alpha_helix_xray.dat"));
  std::string text;
  // The deck is copied up to its first CL= line, leaving out its final line, and SF=1 is added so
  // that the first run only calculates structure factors.
  for (std::size_t k = 0; k + 1 < deck.size(); ++k) {
    if (deck[k].rfind("CL=", 0) == 0) break;
    text += deck[k] + "\n";
  }
  write_file(dir / "first.dat", text + "SF=1\n");
  // The run writes first_bragg.dat and first_layers.dat, named after the deck, which are read
  // below.
  ASSERT_EQ(run_program_in(dir, "first.dat -q").status, 0);

  // The reflection cards: from the line after the type codes to the 10001 card.
  std::size_t begin = 0, end = 0;
  // begin is the line after the first short line that holds both "   -1" and "103"; end is the
  // first line after it that starts with 10001.
  for (std::size_t k = 0; k < deck.size(); ++k) {
    if (begin == 0 && deck[k].find("   -1") != std::string::npos && deck[k].size() < 40 &&
        deck[k].find("103") != std::string::npos)
      begin = k + 1;
    if (begin && k >= begin && deck[k].rfind("10001", 0) == 0) {
      end = k;
      break;
    }
  }
  // Fails if either marker was missing, since both would stay 0.
  ASSERT_LT(begin, end);
  const auto bragg1 = spots_of(dir / "first_bragg.dat", false);
  const auto layers1 = spots_of(dir / "first_layers.dat", true);
  std::string bragg_table = "h,k,l,F,sigma,m\n", layer_table = "layer R F sigma\n";
  std::vector<Card> open;
  int spot = 0;
  // Cards whose f1 is below 0.001 gather in open; the next card with a nonzero f1 closes them into
  // one spot, and spots are counted 1, 2, ... in deck order.
  for (std::size_t k = begin; k < end; ++k) {
    const Card c = card_of(deck[k]);
    open.push_back(c);
    if (std::fabs(c.f1) < 0.001) continue;
    ++spot;
    // Layer cards, with h of at least 100, are written as layer l, R = k/1000 and the calculated
    // amplitude, column 1 of the first run.
    if (c.h >= 100) {
      char row[64];
      std::snprintf(row, sizeof row, "%d %.3f %.6f 1\n", c.l, c.k / 1000.0, layers1.at(spot)[1]);
      layer_table += row;
    } else {
      // Each reflection gets an equal share of the spot's intensity.
      int msum = 0;
      // Each reflection of the spot gets F / sqrt(msum), so the sum of m times F squared over the
      // spot gives F squared back: with msum = 4 and F = 10, each row holds 5.
      for (const Card& o : open) msum += o.m;
      for (const Card& o : open) {
        char row[96];
        std::snprintf(row, sizeof row, "%d,%d,%d,%.6f,1,%d\n", o.h, o.k, o.l,
                      bragg1.at(spot)[1] / std::sqrt(static_cast<double>(msum)), o.m);
        bragg_table += row;
      }
    }
    // Cleared after each spot, so every spot's group starts empty.
    open.clear();
  }
  write_file(dir / "bragg.csv", bragg_table);
  write_file(dir / "layers.txt", layer_table);
  auto r = run_program_in(
      dir, "import-bragg bragg.csv --cell 10,10,28.94,90,90,120 --tolerance 0.0005 -o bragg.cards");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("spots written to bragg.cards"), std::string::npos) << r.out;
  r = run_program_in(dir, "import-layers layers.txt -o layers.cards");
  ASSERT_EQ(r.status, 0) << r.err;

  // The second deck keeps the lines before begin, puts the imported cards in place of the old
  // ones, and goes on from the 10001 card up to CL=.
  std::string second;
  for (std::size_t k = 0; k < begin; ++k) second += deck[k] + "\n";
  second += read_file(dir / "bragg.cards") + read_file(dir / "layers.cards");
  for (std::size_t k = end; k < deck.size(); ++k) {
    if (deck[k].rfind("CL=", 0) == 0) break;
    second += deck[k] + "\n";
  }
  write_file(dir / "second.dat", second + "SF=1\n");
  ASSERT_EQ(run_program_in(dir, "second.dat -q").status, 0);

  // The same spots, now observed at what the first run calculated.
  for (const bool layers : {false, true}) {
    // For Bragg spots the third value is 0 in both runs, so the exact R comparison also holds for
    // them.
    const auto one = layers ? layers1 : bragg1;
    const auto two = spots_of(dir / (layers ? "second_layers.dat" : "second_bragg.dat"), layers);
    ASSERT_EQ(two.size(), one.size());
    for (const auto& [j, v] : one) {
      SCOPED_TRACE("spot " + std::to_string(j));
      ASSERT_TRUE(two.count(j));
      EXPECT_NEAR(two.at(j)[1], v[1], 1e-3) << "the model is the same";
      // The observed value may differ a little more than the calculated one, since it has passed
      // through the printed six-decimal table and the split over reflections.
      EXPECT_NEAR(two.at(j)[0], v[1], 2e-3) << "observed as calculated";
      EXPECT_EQ(two.at(j)[2], v[2]) << "at the same R";
    }
  }
}

// The fourth line counts the header and the comment line; its value holds a letter O where a digit
// is expected.
TEST(ImportData, AMalformedTableIsNamedAndNothingIsWritten) {
  const ScratchDir scratch("import-bad-table");
  const fs::path& dir = scratch.path();
  write_file(dir / "bad.txt", "l R I sigI\n1 0.1 40 2\n# note\n1 0.2 4O 2\n");
  auto r = run_program_in(dir, "import-layers bad.txt -o out.cards");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("bad.txt: line 4: \"4O\" is not a number; nothing written"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(dir / "out.cards"));
  // The second row's l = -1001 is refused by name, with status 1.
  write_file(dir / "hkl.txt", "1 0 0 5 1\n1 0 -1001 5 1\n");
  r = run_program_in(dir, "import-bragg hkl.txt --cell 10,10,10,90,90,90 --tolerance 0 -o out.cards");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("line 2: Miller indices"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir / "out.cards"));
  // Without --cell the status is 2, and not the 1 given for a bad table.
  r = run_program_in(dir, "import-bragg hkl.txt --tolerance 0 -o out.cards");
  EXPECT_EQ(r.status, 2) << "the cell is required";
}

}  // namespace
