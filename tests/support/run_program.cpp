/*
 * Runs the built program as a child process through the shell and collects its exit status and
 * standard streams. Paths are quoted with shell_word, and SARVOKE_FROZEN_CLOCK is set so output
 * does not depend on the wall clock. run_program_in redirects the streams to files and reads them
 * back after the command ends.
 */
#include "support/run_program.h"

#include <sys/wait.h>

#include <cstdlib>
#include <system_error>

#include <gtest/gtest.h>

#include "support/listing_capture.h"

namespace sarvoke::testing {

namespace fs = std::filesystem;

ScratchDir::ScratchDir(const std::string& tag) : root_(make_temp_dir(tag)), work_(root_ / "work") {
  fs::create_directory(work_);
}

ScratchDir::~ScratchDir() {
  // Keeps the files of a failed test for inspection.
  if (::testing::Test::HasFailure()) return;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(root_, ec);
}

std::string shell_word(const std::string& s) {
  std::string q = "'";
  // Each embedded quote closes the quoting, adds an escaped quote and reopens, so it's becomes
  // 'it'\''s'.
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

ProgramRun run_program_in(const fs::path& dir, const std::string& args, const std::string& input,
                          int timeout_seconds) {
  // For a ScratchDir path such as root/work this gives root/work.stdout and so on, beside work
  // rather than inside it.
  const std::string base = (dir.parent_path() / dir.filename()).string();
  const fs::path out = base + ".stdout", err = base + ".stderr", in = base + ".stdin";
  write_file(in, input);
  // args go in unquoted, so the caller quotes them.
  const std::string cmd = "cd " + shell_word(dir.string()) +
                          " && SARVOKE_FROZEN_CLOCK='2005-04-07 09:05:03' " +
                          (timeout_seconds > 0 ? "timeout " + std::to_string(timeout_seconds) + " "
                                               : std::string()) +
                          shell_word(SARVOKE_BIN) + " " + args + " < " + shell_word(in.string()) +
                          " > " + shell_word(out.string()) + " 2> " + shell_word(err.string());
  const int rc = std::system(cmd.c_str());
  ProgramRun r;
  // A shell ended by a signal gives -1, and a run stopped by timeout shows up as 124.
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  r.out = read_file(out);
  r.err = read_file(err);
  return r;
}

int shell_in(const fs::path& dir, const std::string& command) {
  // SARVOKE is exported so the command can invoke "$SARVOKE".
  const std::string cmd = "cd " + shell_word(dir.string()) + " && SARVOKE=" + shell_word(SARVOKE_BIN) +
                          " SARVOKE_FROZEN_CLOCK='2005-04-07 09:05:03' && export SARVOKE "
                          "SARVOKE_FROZEN_CLOCK && " + command;
  const int rc = std::system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

std::string example_deck_ending_with(const std::string& last) {
  std::string deck = read_file(fs::path(SARVOKE_SOURCE_DIR) / "examples" / "alpha_helix.dat");
  while (!deck.empty() && deck.back() == '\n') deck.pop_back();
  // After the trailing newlines are stripped, this cuts just past the last newline, dropping the
  // final line; a one-line deck becomes empty because npos plus one is 0.
  deck.erase(deck.rfind('\n') + 1);
  return deck + last + "\n";
}

}  // namespace sarvoke::testing
