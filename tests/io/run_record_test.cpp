// The JSON lines of a run: one object per cycle holding the run-summary
// figures the listing prints, and one for the end of the run.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/listing_capture.h"
#include "support/run_program.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace sarvoke::testing;

namespace {

std::vector<json> json_lines(const fs::path& p) {
  std::vector<json> out;
  std::istringstream in(read_file(p));
  std::string line;
  while (std::getline(in, line)) out.push_back(json::parse(line));
  return out;
}

// Half a unit of the last printed digit of a listing field.
double resolution(const std::string& field) {
  const std::size_t e = field.find('E');
  const std::string mantissa = field.substr(0, e);
  const std::size_t dot = mantissa.find('.');
  const int decimals = dot == std::string::npos ? 0 : static_cast<int>(mantissa.size() - dot - 1);
  const int exponent = e == std::string::npos ? 0 : std::stoi(field.substr(e + 1));
  return 0.5 * std::pow(10.0, exponent - decimals) * 1.0001;
}

// The rows of the listing's run summary: per cycle its two lines' fields.
std::vector<std::vector<std::string>> run_summary(const std::string& listing) {
  std::vector<std::vector<std::string>> rows;
  const std::size_t at = listing.find("-===  Run Summary  ===");
  if (at == std::string::npos) return rows;
  std::istringstream in(listing.substr(at));
  std::string line;
  for (int skip = 0; skip < 7 && std::getline(in, line); ++skip) {
  }
  std::vector<std::string> row;
  while (std::getline(in, line) && !line.empty()) {
    if (line.rfind(" ---", 0) == 0) continue;
    std::istringstream fields(line);
    std::string f;
    while (fields >> f) row.push_back(f);
    if (row.size() == 14) rows.push_back(std::move(row)), row.clear();
  }
  return rows;
}

void expect_summary_matches(const json& cycle, const std::vector<std::string>& row) {
  static const char* const keys[14] = {
      "",           "constraint_sum", "worst_constraint", "elastic_sigma", "contacts_in_table",
      "contacts_applied", "contact_sigma", "bragg_r", "continuous_r", "overall_sigma",
      "data",       "net_varied",     "shift_scaler",     "seconds"};
  EXPECT_EQ(cycle["cycle"].get<int>(), std::stoi(row[0]));
  for (int k = 1; k < 14; ++k) {
    const double printed = std::stod(row[k]);
    EXPECT_NEAR(cycle["summary"][keys[k]].get<double>(), printed, resolution(row[k]))
        << "cycle " << row[0] << " " << keys[k];
  }
}

}  // namespace

TEST(RunRecord, CyclesAgreeWithTheListingsRunSummary) {
  const ScratchDir dir_scratch("jsonl");
  const fs::path& dir = dir_scratch.path();
  fs::copy_file(fs::path(SARVOKE_SOURCE_DIR) / "examples" / "alpha_helix.dat",
                dir / "alpha_helix.dat");
  const ProgramRun r = run_program_in(dir, "alpha_helix.dat --quiet");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<json> lines = json_lines(dir / "alpha_helix.jsonl");
  const auto rows = run_summary(read_file(dir / "alpha_helix.prn"));
  ASSERT_EQ(rows.size(), 6u);
  ASSERT_EQ(lines.size(), rows.size() + 1);
  for (std::size_t c = 0; c < rows.size(); ++c) expect_summary_matches(lines[c], rows[c]);

  // Five refinement cycles of 2 thetas and 4 others, then coordinates only.
  // A standard deviation wherever the inverse's diagonal is not negative
  // (the inverse of this nearly singular system has negative entries in
  // some cycles, so not in every one).
  int with_sd = 0;
  for (int c = 0; c < 5; ++c) {
    const json& cy = lines[c];
    EXPECT_EQ(cy["operation"], "CL");
    EXPECT_TRUE(cy["solved"].get<bool>());
    ASSERT_EQ(cy["parameters"].size(), 6u);
    EXPECT_EQ(cy["parameters"][0]["kind"], "theta");
    EXPECT_EQ(cy["parameters"][2]["kind"], "other");
    for (const json& p : cy["parameters"]) {
      EXPECT_TRUE(p.contains("shift"));
      EXPECT_TRUE(p["sd"].is_number() || p["sd"].is_null()) << p.dump();
      with_sd += p["sd"].is_number();
    }
    EXPECT_TRUE(cy.contains("goodliness"));
    EXPECT_EQ(cy["weights"]["overall"]["count"].get<int>(), std::stoi(rows[c][10]));
    EXPECT_NEAR(cy["weights"]["overall"]["sum"].get<double>(), std::stod(rows[c][9]),
                resolution(rows[c][9]));
  }
  EXPECT_GT(with_sd, 0);
  // Each cycle's figures belong to the values before its shift: after =
  // before + shift, and the next cycle starts where this one ended.
  for (int c = 0; c < 5; ++c) {
    for (std::size_t k = 0; k < 6; ++k) {
      SCOPED_TRACE("cycle " + std::to_string(c + 1) + " parameter " + std::to_string(k + 1));
      const json& p = lines[c]["parameters"][k];
      EXPECT_NEAR(p["value_after"].get<double>() - p["value_before"].get<double>(),
                  p["shift"].get<double>(), 1e-9);
      EXPECT_NEAR(lines[c + 1]["parameters"][k]["value_before"].get<double>(),
                  p["value_after"].get<double>(), 1e-12);
    }
  }
  // Thetas name their atoms, others their parameter.
  EXPECT_EQ(lines[0]["parameters"][0]["atom"], "C");
  EXPECT_EQ(lines[0]["parameters"][1]["atom"], "N2");
  EXPECT_EQ(lines[0]["parameters"][2]["name"], "Ep-X");
  EXPECT_FALSE(lines[0]["parameters"][2].contains("atom"));
  // A cycle without a shift ends where it started.
  EXPECT_EQ(lines[5]["parameters"][0]["value_before"], lines[5]["parameters"][0]["value_after"]);
  EXPECT_EQ(lines[5]["operation"], "CO");
  EXPECT_FALSE(lines[5]["solved"].get<bool>());
  EXPECT_FALSE(lines[5]["parameters"][0].contains("sd"));

  const json& end = lines.back();
  EXPECT_EQ(end["end"], "Happy Ending");
  EXPECT_EQ(end["cycles"].get<int>(), 6);
  EXPECT_FALSE(end.contains("error"));
}

TEST(RunRecord, SadEndingKeepsTheErrorAndTheCycleItEndedIn) {
  const ScratchDir dir_scratch("jsonl_sad");
  const fs::path& dir = dir_scratch.path();
  // A refinement block without a parameter list stops with error 3.
  write_file(dir / "sad.dat", example_deck_ending_with("CY=1"));
  const std::string deck = read_file(dir / "sad.dat");
  write_file(dir / "sad.dat", deck.substr(0, deck.find("CL=20")) + "CY=1\n");
  const ProgramRun r = run_program_in(dir, "sad.dat --quiet");
  ASSERT_EQ(r.status, 1) << r.err;
  const std::vector<json> lines = json_lines(dir / "sad.jsonl");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["cycle"].get<int>(), 1);
  EXPECT_EQ(lines[0]["operation"], "CY");
  const json& end = lines[1];
  EXPECT_EQ(end["end"], "Sad Ending");
  EXPECT_EQ(end["error"]["number"].get<int>(), 3);
  EXPECT_EQ(end["error"]["message"], "NO VARIABLES");
  EXPECT_NE(read_file(dir / "sad.prn").find("Sad Ending"), std::string::npos);
}

// A Sad Ending tells why on standard error and in the record: the error lines
// printed before the error.
TEST(RunRecord, SadEndingCarriesTheErrorsDetailLines) {
  const ScratchDir dir_scratch("jsonl_details");
  const fs::path& dir = dir_scratch.path();
  // The control input ends where the applied conditions' card should be.
  std::string deck = read_file(fs::path(SARVOKE_SOURCE_DIR) / "examples" / "alpha_helix.dat");
  deck.erase(deck.find("    1    2    3    4    5    6    7    8    9   10   11"));
  write_file(dir / "cut.dat", deck);
  const ProgramRun r = run_program_in(dir, "cut.dat --quiet");
  ASSERT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.err,
            " Sarvoke ERROR 48 -- BAD CYCLE CON CARD\n"
            " ***  CONTROL INPUT ENDS INSIDE THE APPLIED CONDITIONS\n");
  const std::vector<json> lines = json_lines(dir / "cut.jsonl");
  ASSERT_FALSE(lines.empty());
  const json& end = lines.back();
  EXPECT_EQ(end["error"]["number"].get<int>(), 48);
  EXPECT_EQ(end["error"]["details"],
            json::array({"CONTROL INPUT ENDS INSIDE THE APPLIED CONDITIONS"}));
}
