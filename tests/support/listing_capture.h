// Test support: points the listing, error and punch units at temporary files
// so that phases can run in-process, and reads back what they wrote.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace sarvoke::testing {

class ListingCapture {
 public:
  ListingCapture();
  ~ListingCapture();
  // Lines written so far to a unit (listing 16, error file 14, punch 17).
  std::vector<std::string> lines(int unit) const;
  std::string text(int unit) const;
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

// Runs f, which must end the run (abort or normal close); returns the exit status.
template <class F>
int expect_run_end(F&& f);

// Makes a unique temporary directory.
std::filesystem::path make_temp_dir(const std::string& tag);
std::string read_file(const std::filesystem::path& p);
// The lines of a text, without their line ends.
std::vector<std::string> lines_of(const std::string& text);
void write_file(const std::filesystem::path& p, const std::string& text);

}  // namespace sarvoke::testing

#include "io/runfiles.h"

template <class F>
int sarvoke::testing::expect_run_end(F&& f) {
  try {
    f();
  } catch (const RunEnd& end) {
    return end.status;
  }
  return -1;
}
