/*
 * Opens, writes, closes and removes a run's further output files, each named from the run's stem
 * plus a suffix, and keeps the run-wide record of which of them failed. Three sets of paths,
 * shared by these functions, decide whether a path may be opened: those the run has already
 * written and may replace, those refused because they existed beforehand, and those whose failure
 * was already reported, so that each failure is printed once. reset_outputs clears all of this
 * between runs.
 */
#include "io/run_outputs.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <set>

#include "io/runfiles.h"

namespace sarvoke {

namespace {
std::set<std::string> claimed;   // outputs this run has written already
std::set<std::string> refused;   // outputs this run may not replace
std::set<std::string> reported;  // outputs whose failure has been reported
bool failed = false;
std::string first_failed;  // the first output that failed
}  // namespace

std::string output_stem() {
  const PresetNames& p = preset_names();
  return p.active ? p.stem : path_stem(RunFiles.name[U_LIST]);
}

void report_output_failure(const std::string& path, const std::string& reason) {
  failed = true;
  if (first_failed.empty()) first_failed = path;
  if (!reported.insert(path).second) return;
  std::cerr << "sarvoke: cannot write \"" << path << "\": " << reason << std::endl;
}

bool output_failed() { return failed; }

std::string failed_output() {
  if (RunFiles.write_failed) return RunFiles.failed_name;
  return first_failed;
}

std::FILE* open_output(std::string_view suffix, std::string& path) {
  path = output_stem() + std::string(suffix);
  // A path already refused or already failed is not tried again, so its note or report appears
  // only once in a run.
  if (refused.count(path) != 0 || reported.count(path) != 0) return nullptr;
  if (const int in = input_unit_named(path); in >= 0) {
    // An output never replaces what the run reads.
    report_output_failure(path, "it is \"" + RunFiles.name[in] + "\", an input of this run");
    return nullptr;
  }
  const bool own = claimed.count(path) != 0;
  // "w" truncates; "wx" fails with EEXIST when the file exists, so a file this run did not write
  // is kept unless presets are active and allow replacing.
  const bool replace = own || (preset_names().active && preset_names().replace);
  std::FILE* f = std::fopen(path.c_str(), replace ? "w" : "wx");
  // With presets active an existing file is not refused here: it falls through and is reported as
  // a failure below.
  if (!f && errno == EEXIST && !preset_names().active) {
    refused.insert(path);
    std::cerr << "sarvoke: \"" << path << "\" exists already and is left as it is" << std::endl;
    return nullptr;
  }
  if (!f) {
    report_output_failure(path, std::strerror(errno));
    return nullptr;
  }
  claimed.insert(path);
  return f;
}

bool write_output(std::FILE* f, const std::string& path, std::string_view text) {
  // errno is cleared first so that a short write that sets no errno is reported as "write error"
  // and not with a stale reason.
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fflush(f) != 0) {
    report_output_failure(path, errno != 0 ? std::strerror(errno) : "write error");
    return false;
  }
  return true;
}

bool close_output(std::FILE* f, const std::string& path) {
  errno = 0;
  const bool bad = std::ferror(f) != 0;
  const bool closed = std::fclose(f) == 0;
  if (bad || !closed) {
    report_output_failure(path, errno != 0 ? std::strerror(errno) : "write error");
    return false;
  }
  return true;
}

void remove_output(std::string_view suffix) {
  const std::string path = output_stem() + std::string(suffix);
  // Only the run's own file, or any file when presets allow replacing, is removed; otherwise an
  // existing file stays where it is.
  if (claimed.count(path) == 0 && !(preset_names().active && preset_names().replace)) return;
  std::remove(path.c_str());
  claimed.erase(path);
}

void reset_outputs() {
  claimed.clear();
  refused.clear();
  reported.clear();
  failed = false;
  first_failed.clear();
}

}  // namespace sarvoke
