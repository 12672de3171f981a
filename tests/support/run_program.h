// Test support: runs the real program as a separate process.
#pragma once

#include <filesystem>
#include <string>

namespace sarvoke::testing {

struct ProgramRun {
  int status = -1;
  std::string out, err;
};

// A scratch directory for one run, removed at the end of a test that passed
// (kept for inspection after a failure).  The run's standard streams are
// kept beside it.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& tag);
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return work_; }

 private:
  std::filesystem::path root_, work_;
};

// Quotes a word for the shell.
std::string shell_word(const std::string& s);

// Runs the program in `dir` with `args` (quoted as the shell needs them) and
// `input` on its standard input, with the clock frozen; with a timeout, a run
// still going after that many seconds is stopped (status 124).
ProgramRun run_program_in(const std::filesystem::path& dir, const std::string& args,
                          const std::string& input = "", int timeout_seconds = 0);

// Runs a shell command in `dir` with the program's path in $SARVOKE and the
// clock frozen; returns its exit status (124 when `timeout` had to stop it).
int shell_in(const std::filesystem::path& dir, const std::string& command);

// The example deck's text with its last control line replaced by `last`.
std::string example_deck_ending_with(const std::string& last);

}  // namespace sarvoke::testing
