// Golden listings: every directory under tests/golden/cases holds one run of
// the real program.  in/ (and the files named in `uses`) are copied to a
// scratch directory, the program is
// started there with `answers` on its standard input and the clock frozen,
// and every file under expected/ must match the file the run wrote.
// Set SARVOKE_UPDATE_GOLDEN=1 to rewrite expected/ from a run (then review
// the new files line by line before committing them).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/listing_capture.h"

namespace fs = std::filesystem;

namespace {

const fs::path cases_dir = fs::path(SARVOKE_SOURCE_DIR) / "tests" / "golden" / "cases";

std::vector<std::string> case_names() {
  std::vector<std::string> names;
  if (fs::exists(cases_dir))
    for (const auto& e : fs::directory_iterator(cases_dir))
      if (e.is_directory()) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string shell_quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Figures that are round-off by nature and differ with the kernels the BLAS
// picks for the CPU: an eigen residual below 1e-12 is masked in both files.
std::string mask_round_off(const std::string& text) {
  std::istringstream in(text);
  std::string out, line;
  const std::string key = "- Residual is";
  while (std::getline(in, line)) {
    const std::size_t k = line.find(key);
    if (k != std::string::npos) {
      const std::size_t v = k + key.size();
      const std::string field = line.substr(v);
      char* end = nullptr;
      const double x = std::strtod(field.c_str(), &end);
      if (end != field.c_str() && std::fabs(x) < 1e-12)
        line = line.substr(0, v) + "  <1E-12" + std::string(end);
    }
    out += line + '\n';
  }
  return out;
}

class Golden : public ::testing::TestWithParam<std::string> {};

TEST_P(Golden, ListingMatchesReviewedFile) {
  const fs::path src = cases_dir / GetParam();
  const fs::path work = sarvoke::testing::make_temp_dir("golden");
  if (fs::exists(src / "in")) fs::copy(src / "in", work, fs::copy_options::recursive);
  // `uses` names files of the source tree (one per line) that the run needs,
  // such as the shipped example decks.
  if (fs::exists(src / "uses")) {
    std::istringstream uses(sarvoke::testing::read_file(src / "uses"));
    std::string rel;
    while (std::getline(uses, rel))
      if (!rel.empty()) fs::copy_file(fs::path(SARVOKE_SOURCE_DIR) / rel, work / fs::path(rel).filename());
  }
  const std::string cmd = "cd " + shell_quote(work.string()) +
                          " && SARVOKE_FROZEN_CLOCK='2005-04-07 09:05:03' " +
                          shell_quote(SARVOKE_BIN) + " < " + shell_quote((src / "answers").string()) +
                          " > console.out 2>&1";
  const int rc = std::system(cmd.c_str());
  (void)rc;
  const bool update = std::getenv("SARVOKE_UPDATE_GOLDEN") != nullptr;
  ASSERT_TRUE(fs::exists(src / "expected")) << "no expected/ for " << GetParam();
  for (const auto& e : fs::directory_iterator(src / "expected")) {
    const std::string name = e.path().filename().string();
    const fs::path got = work / name;
    ASSERT_TRUE(fs::exists(got)) << GetParam() << ": the run wrote no " << name;
    const std::string actual = sarvoke::testing::read_file(got);
    if (update) {
      sarvoke::testing::write_file(e.path(), actual);
      continue;
    }
    const std::string expected = sarvoke::testing::read_file(e.path());
    if (mask_round_off(actual) != mask_round_off(expected)) {
      // Report the first differing line to make the failure readable.
      std::size_t line = 1, i = 0;
      while (i < actual.size() && i < expected.size() && actual[i] == expected[i])
        if (actual[i++] == '\n') ++line;
      ADD_FAILURE() << GetParam() << "/" << name << " differs from line " << line
                    << " (run kept in " << work << ")";
      return;
    }
  }
  fs::remove_all(work);
}

INSTANTIATE_TEST_SUITE_P(Cases, Golden, ::testing::ValuesIn(case_names()),
                         [](const auto& info) { return info.param; });

}  // namespace
