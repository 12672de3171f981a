/*
 * Captures a run's listing, error and punch output in three files under a fresh temporary
 * directory, so tests can read back what the code wrote. The constructor calls reset_run_state and
 * opens the three units on those files; text and lines flush a unit and then read its file whole;
 * the destructor calls reset_run_state again and removes the directory.
 */
#include "support/listing_capture.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "driver/driver.h"
#include "io/runfiles.h"

namespace sarvoke::testing {

std::filesystem::path make_temp_dir(const std::string& tag) {
  std::string templ = (std::filesystem::temp_directory_path() / ("sarvoke-" + tag + "-XXXXXX")).string();
  // mkdtemp fills in the trailing XXXXXX in place, which is why the template is a mutable string.
  char* made = ::mkdtemp(templ.data());
  // When mkdtemp fails, the system temporary directory itself is returned.
  return made ? std::filesystem::path(made) : std::filesystem::temp_directory_path();
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::filesystem::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

ListingCapture::ListingCapture() : dir_(make_temp_dir("capture")) {
  reset_run_state();
  RunFiles.file[U_LIST] = std::fopen((dir_ / "list.prn").c_str(), "w+");
  RunFiles.file[U_ERR] = std::fopen((dir_ / "list.err").c_str(), "w+");
  RunFiles.file[U_PUNCH] = std::fopen((dir_ / "list.pnc").c_str(), "w+");
  RunFiles.name[U_LIST] = (dir_ / "list.prn").string();
}

ListingCapture::~ListingCapture() {
  reset_run_state();
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(dir_, ec);
}

std::string ListingCapture::text(int unit) const {
  // Any unit other than U_LIST or U_ERR reads the punch file.
  const char* name = unit == U_LIST ? "list.prn" : unit == U_ERR ? "list.err" : "list.pnc";
  // The flush puts buffered output on disk before the file is read back.
  if (RunFiles.file[unit]) std::fflush(RunFiles.file[unit]);
  return read_file(dir_ / name);
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::vector<std::string> ListingCapture::lines(int unit) const { return lines_of(text(unit)); }

}  // namespace sarvoke::testing
