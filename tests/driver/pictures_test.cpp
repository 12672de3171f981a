// The data of the pictures and the free set in runs of the real program on
// the X-ray example: the spots of STEM_layers.dat and STEM_bragg.dat against
// the listing's last structure-factor table, the free set's reproducible
// choice, its listing line and JSON figures, and the pictures drawn.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/listing_capture.h"
#include "support/run_program.h"

namespace fs = std::filesystem;
using sarvoke::testing::read_file;
using sarvoke::testing::ScratchDir;
using sarvoke::testing::write_file;

namespace {

// The X-ray example with its last cycle listing the amplitudes (XR), so the
// last table of the listing is the last structure-factor call.
void write_deck(const fs::path& dir) {
  // Reads the example deck and replaces its first "SF=1,FC,XS" card with "SF=1,XR,XS"; both cards
  // are 10 characters long, so the rest of the deck keeps its positions.
  std::string deck = read_file(fs::path(SARVOKE_SOURCE_DIR) / "examples" / "alpha_helix_xray.dat");
  const auto at = deck.find("SF=1,FC,XS");
  ASSERT_NE(at, std::string::npos);
  deck.replace(at, 10, "SF=1,XR,XS");
  write_file(dir / "xray.dat", deck);
}

// Splits a line on whitespace; a blank line gives an empty vector.
std::vector<std::string> tokens(const std::string& line) {
  std::istringstream s(line);
  std::vector<std::string> v;
  for (std::string t; s >> t;) v.push_back(t);
  return v;
}

// One spot's figures, read from either the data files or the listing; cls is the class code that
// last_table derives from the flag, and free is nonzero for a free-set spot, which the listing
// parser always leaves 0.
struct SpotRow {
  double Fo = 0, Fc = 0;
  int cls = 0, free = 0;
};

// Spot number -> values, from the two data files.
std::map<int, SpotRow> plot_data(const fs::path& stem, int* layers = nullptr) {
  // Merges the layers file and then the Bragg file into one map keyed by spot number, so a Bragg
  // row with the same number replaces a layer row; when layers is non-null it receives the count
  // of "# layer line" headers.
  std::map<int, SpotRow> m;
  int blocks = 0;
  std::istringstream lay(read_file(stem.string() + "_layers.dat"));
  for (std::string line; std::getline(lay, line);) {
    // The header is counted before the comment check below skips it.
    if (line.rfind("# layer line", 0) == 0) ++blocks;
    const auto t = tokens(line);
    if (line.empty() || line[0] == '#') continue;
    // A layer row holds R, F-obs, F-calc, class, spot number and free flag; R is read by the curve
    // check in the first test.
    EXPECT_EQ(t.size(), 6u) << line;
    m[std::stoi(t[4])] = {std::stod(t[1]), std::stod(t[2]), std::stoi(t[3]), std::stoi(t[5])};
  }
  std::istringstream bragg(read_file(stem.string() + "_bragg.dat"));
  for (std::string line; std::getline(bragg, line);) {
    if (line.empty() || line[0] == '#') continue;
    const auto t = tokens(line);
    EXPECT_EQ(t.size(), 8u) << line;
    // A Bragg row has eight columns, with the spot number first and F-obs, F-calc, class and free
    // flag in columns 4 to 7.
    m[std::stoi(t[0])] = {std::stod(t[4]), std::stod(t[5]), std::stoi(t[6]), std::stoi(t[7])};
  }
  if (layers) *layers = blocks;
  return m;
}

// The closing line of each spot in the listing's last amplitude table: F-calc,
// F-obs and the flag.
std::vector<SpotRow> last_table(const std::string& listing) {
  // Only the text from the last amplitude-table header up to the next statistics heading is
  // parsed, so earlier structure-factor calls are ignored.
  const auto start = listing.rfind(" Structure Factor Amplitudes - Bessel");
  const auto end = listing.find("X-ray Data Statistics", start);
  std::istringstream s(listing.substr(start, end - start));
  std::vector<SpotRow> v;
  for (std::string line; std::getline(s, line);) {
    auto t = tokens(line);
    // Lines with fewer than 12 tokens are headings or other text, not spot lines.
    if (t.size() < 12) continue;
    // A last token without an 'E' is taken as a flag; the token before it, or the last token when
    // there is no flag, must contain an 'E' or the line is skipped. For example, a line ending in
    // "1.2E-03 R" has the flag R and n = size - 1.
    const bool flag = t.back().find('E') == std::string::npos;
    const size_t n = t.size() - (flag ? 1 : 0);
    if (t[n - 1].find('E') == std::string::npos) continue;
    SpotRow r;
    // Counting back from that last exponent-form token, F-calc is five tokens earlier and F-obs
    // four.
    r.Fc = std::stod(t[n - 5]);
    r.Fo = std::stod(t[n - 4]);
    const std::string f = flag ? t.back() : "";
    // No flag gives class 1, R gives 2, U gives 3 and any other flag gives 4; the test counts
    // class 3 as unobserved.
    r.cls = f == "" ? 1 : f == "R" ? 2 : f == "U" ? 3 : 4;
    v.push_back(r);
  }
  return v;
}

// Height in pixels of a PNG picture (from its header).
int png_height(const fs::path& p) {
  // A PNG stores its height as a big-endian 32-bit integer at bytes 20 to 23; a file shorter than
  // 24 bytes gives 0.
  const std::string png = read_file(p);
  if (png.size() < 24) return 0;
  int h = 0;
  for (int k = 20; k < 24; ++k) h = h * 256 + static_cast<unsigned char>(png[k]);
  return h;
}

// Keeps, in file order, only the JSON-lines records that have a "cycle" key; a line that is not
// valid JSON makes parse throw.
std::vector<nlohmann::json> cycles_of(const fs::path& jsonl) {
  std::vector<nlohmann::json> v;
  std::istringstream s(read_file(jsonl));
  for (std::string line; std::getline(s, line);) {
    auto o = nlohmann::json::parse(line);
    if (o.contains("cycle")) v.push_back(o);
  }
  return v;
}

TEST(PlotData, SpotsOfTheLastStructureFactorCallAsTheListingShowsThem) {
  const ScratchDir scratch("plotdata");
  const fs::path& dir = scratch.path();
  write_deck(dir);
  const auto r = sarvoke::testing::run_program_in(dir, "xray.dat --quiet");
  ASSERT_EQ(r.status, 0) << r.err;
  int layers = 0;
  const std::map<int, SpotRow> data = plot_data(dir / "xray", &layers);
  const std::vector<SpotRow> table = last_table(read_file(dir / "xray.prn"));
  EXPECT_EQ(layers, 4);  // layer lines 2, 5, 13, 18
  ASSERT_EQ(table.size(), 52u);
  ASSERT_EQ(data.size(), 52u);
  int unobserved = 0;
  for (int j = 1; j <= 52; ++j) {
    SCOPED_TRACE("spot " + std::to_string(j));
    const SpotRow& d = data.at(j);
    // Matching is by position: spot j of the map is row j-1 of the table, and the tolerance is a
    // little over half a unit in the second decimal.
    EXPECT_NEAR(d.Fo, table[j - 1].Fo, 0.0051);
    EXPECT_NEAR(d.Fc, table[j - 1].Fc, 0.0051);
    EXPECT_EQ(d.cls, table[j - 1].cls);
    // No --free option was given, so no spot may be in the free set.
    EXPECT_EQ(d.free, 0);
    unobserved += d.cls == 3;
  }
  EXPECT_EQ(unobserved, 1);

  // The calculated curve: per layer line a fine grid of R over the observed
  // points, passing through each point's calculated amplitude.
  std::map<int, std::vector<std::pair<double, double>>> curve;  // layer -> (R, scale*Fc)
  {
    // The curve file has blocks headed "# layer line N", each with rows of R and the scaled
    // F-calc, collected per N.
    std::istringstream in(read_file(dir / "xray_curves.dat"));
    int layer = -1;
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("# layer line ", 0) == 0) layer = std::stoi(line.substr(13));
      if (line.empty() || line[0] == '#') continue;
      const auto t = tokens(line);
      ASSERT_EQ(t.size(), 2u) << line;
      curve[layer].push_back({std::stod(t[0]), std::stod(t[1])});
    }
  }
  ASSERT_EQ(curve.size(), 4u);
  std::istringstream lay(read_file(dir / "xray_layers.dat"));
  int layer = -1, points = 0;
  for (std::string line; std::getline(lay, line);) {
    if (line.rfind("# layer line ", 0) == 0) layer = std::stoi(line.substr(13));
    if (line.empty() || line[0] == '#') continue;
    const auto t = tokens(line);
    const double R = std::stod(t[0]), KFc = std::stod(t[2]);
    const auto& c = curve.at(layer);
    // The curve must have at least 200 samples and strictly bracket the point's R, so the search
    // below stays in range and k-1 is valid.
    ASSERT_GE(c.size(), 200u);
    ASSERT_LT(c.front().first, R);
    ASSERT_GT(c.back().first, R);
    std::size_t k = 1;
    while (c[k].first < R) ++k;
    const double f = (R - c[k - 1].first) / (c[k].first - c[k - 1].first);
    const double at = c[k - 1].second + f * (c[k].second - c[k - 1].second);
    // Allowed error is 1 % of the point's value plus 0.05.
    EXPECT_NEAR(at, KFc, 0.01 * KFc + 0.05) << "layer " << layer << " R " << R;
    ++points;
  }
  // Together with the 24 Bragg spots, these 28 continuous points make up the 52 spots checked
  // above.
  EXPECT_EQ(points, 28);

  // The pictures of the run.
  const std::string cmd = "cd " + sarvoke::testing::shell_word(dir.string()) + " && " +
                          sarvoke::testing::shell_word(std::string(SARVOKE_SOURCE_DIR) +
                                                       "/scripts/plot-run") +
                          " xray > /dev/null 2> plot.err";
  // plot-run must exit with 0 and write nothing to stderr.
  ASSERT_EQ(std::system(cmd.c_str()), 0) << read_file(dir / "plot.err");
  EXPECT_EQ(read_file(dir / "plot.err"), "");
  for (const char* name : {"xray_convergence.png", "xray_layers.png", "xray_bragg.png"}) {
    const std::string png = read_file(dir / name);
    ASSERT_GT(png.size(), 1000u) << name;
    // Bytes 1 to 3 of a PNG signature spell "PNG".
    EXPECT_EQ(png.substr(1, 3), "PNG") << name;
  }
  EXPECT_EQ(png_height(dir / "xray_convergence.png"), 700);  // R-factors and sums

  // The data files are outputs like the others: not replaced without --force.
  fs::remove(dir / "xray.prn");
  // With the listing and the other outputs removed, only the data files are left to block the
  // rerun.
  fs::remove(dir / "xray.pnc");
  fs::remove(dir / "xray.err");
  fs::remove(dir / "xray.cyc");
  fs::remove(dir / "xray.cif");
  fs::remove(dir / "xray.pdb");
  fs::remove(dir / "xray.jsonl");
  // Status 2 with the layers file named means the existing data file stopped the run.
  const auto refused = sarvoke::testing::run_program_in(dir, "xray.dat --quiet");
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("xray_layers.dat"), std::string::npos) << refused.err;
  // The curve file too.
  fs::remove(dir / "xray_layers.dat");
  fs::remove(dir / "xray_bragg.dat");
  // Once the layers and Bragg files are gone, the curve file alone still makes the run refuse, and
  // no listing is written.
  const auto refused_curves = sarvoke::testing::run_program_in(dir, "xray.dat --quiet");
  EXPECT_EQ(refused_curves.status, 2);
  EXPECT_NE(refused_curves.err.find("xray_curves.dat"), std::string::npos) << refused_curves.err;
  EXPECT_FALSE(fs::exists(dir / "xray.prn"));
}

TEST(FreeSetRun, ReproducibleChoiceListedAndRecorded) {
  const ScratchDir scratch("freerun");
  const fs::path& dir = scratch.path();
  write_deck(dir);
  struct Run {
    std::map<int, SpotRow> data;
    std::vector<nlohmann::json> cycles;
    std::string listing;
  };
  // Each run writes into its own -o directory and returns its parsed data files, cycle records and
  // listing.
  auto run = [&](const std::string& out, const std::string& options) {
    const auto r = sarvoke::testing::run_program_in(dir, "xray.dat --quiet -o " + out + options);
    EXPECT_EQ(r.status, 0) << r.err;
    return Run{plot_data(dir / out / "xray"), cycles_of(dir / out / "xray.jsonl"),
               read_file(dir / out / "xray.prn")};
  };
  const Run plain = run("plain", "");
  const Run a = run("a", " --free 0.1 --free-seed 3");
  const Run b = run("b", " --free 0.1 --free-seed 3");
  const Run c = run("c", " --free 0.1 --free-seed 4");
  const Run d = run("d", " --free 0.1");  // the default seed

  // Spot numbers with the free flag set, in ascending order because the map is ordered.
  auto free_spots = [](const Run& r) {
    std::vector<int> v;
    for (const auto& [j, row] : r.data)
      if (row.free) v.push_back(j);
    return v;
  };
  // round(0.1 x 24) Bragg spots and round(0.1 x 28) continuous points.
  ASSERT_EQ(free_spots(a).size(), 5u);
  EXPECT_EQ(free_spots(b), free_spots(a));
  EXPECT_NE(free_spots(c), free_spots(a));
  // The default seed also selects five spots, so both rounded shares apply without a seed.
  EXPECT_EQ(free_spots(d).size(), 5u);
  EXPECT_TRUE(free_spots(plain).empty());
  // The same seed gives a byte-identical listing, not just the same spots.
  EXPECT_EQ(b.listing, a.listing);

  // The listing's line and the JSON figures; the free spots are no data of
  // the least squares.
  EXPECT_EQ(plain.listing.find("Free Normal"), std::string::npos);
  EXPECT_NE(a.listing.find("   Free Normal"), std::string::npos);
  // Both runs must have the same number of cycles so their records can be compared one to one.
  ASSERT_EQ(a.cycles.size(), plain.cycles.size());
  for (size_t k = 0; k < a.cycles.size(); ++k) {
    SCOPED_TRACE("cycle " + std::to_string(k + 1));
    EXPECT_FALSE(plain.cycles[k].contains("free"));
    ASSERT_TRUE(a.cycles[k].contains("free"));
    const auto& f = a.cycles[k]["free"];
    EXPECT_EQ(f["bragg_spots"].get<int>() + f["continuous_spots"].get<int>(), 5);
    EXPECT_GT(f["bragg_r"].get<double>(), 0.0);
    EXPECT_GT(f["continuous_r"].get<double>(), 0.0);
    // Every cycle but the last refines: its data count is exactly five lower than the plain run's,
    // because the free spots are kept out of the least squares.
    if (k + 1 < a.cycles.size()) {  // refinement cycles count their data
      EXPECT_EQ(a.cycles[k]["summary"]["data"].get<int>(),
                plain.cycles[k]["summary"]["data"].get<int>() - 5);
    }
  }
  // The last statistics tables print the final cycle's free R-factors.
  const auto& last = a.cycles.back()["free"];
  // The final cycle's free R-factors, formatted with two decimals, must appear in the 60
  // characters after the "   Free Normal" line that follows each last statistics heading.
  char bragg[32], cont[32];
  std::snprintf(bragg, sizeof bragg, "%.2f", last["bragg_r"].get<double>());
  std::snprintf(cont, sizeof cont, "%.2f", last["continuous_r"].get<double>());
  const auto bpos = a.listing.rfind("-Bragg X-ray Data Statistics");
  const auto cpos = a.listing.rfind("-Continuous X-ray Data Statistics");
  const std::string bline = a.listing.substr(a.listing.find("   Free Normal", bpos), 60);
  const std::string cline = a.listing.substr(a.listing.find("   Free Normal", cpos), 60);
  EXPECT_NE(bline.find(bragg), std::string::npos) << bline << " " << bragg;
  EXPECT_NE(cline.find(cont), std::string::npos) << cline << " " << cont;
}

}  // namespace

// A deck without X-ray data writes no curve file, and plot-run draws only the convergence picture,
// half the height of the X-ray run's.
TEST(Pictures, RunWithoutXrayDataHasNoRPanel) {
  const ScratchDir scratch("plot_noxray");
  const fs::path& dir = scratch.path();
  fs::copy_file(fs::path(SARVOKE_SOURCE_DIR) / "examples" / "alpha_helix.dat", dir / "helix.dat");
  const auto r = sarvoke::testing::run_program_in(dir, "helix.dat --quiet");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(fs::exists(dir / "helix_curves.dat"));
  const std::string cmd = "cd " + sarvoke::testing::shell_word(dir.string()) + " && " +
                          sarvoke::testing::shell_word(std::string(SARVOKE_SOURCE_DIR) +
                                                       "/scripts/plot-run") +
                          " helix > plot.out 2> plot.err";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << read_file(dir / "plot.err");
  // Standard output names each picture drawn; here there is only the convergence picture.
  EXPECT_EQ(read_file(dir / "plot.out"), "helix_convergence.png\n");
  EXPECT_EQ(png_height(dir / "helix_convergence.png"), 350);  // the sums alone
}
