// Further output files of a run beside the run files (the model files and
// the JSON lines), named from the run's stem.  The first time a run writes
// one it is created new; an existing file is replaced only with the run's
// consent (--force in a run without questions), otherwise it is left alone
// with a note on standard error.  Later writes in the same run replace the
// run's own file.  A write failure names the file and the reason on standard
// error and makes the run end with status 2.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace sarvoke {

// The stem of the run's outputs: the preset stem in a run without
// questions, else the stem of the listing's name.
std::string output_stem();

// Opens stem + suffix for writing; nullptr when it may not or cannot be
// written (reported).  `path` receives the file's name.
std::FILE* open_output(std::string_view suffix, std::string& path);
// Writes text to an open output and checks it; false (reported) on failure.
bool write_output(std::FILE* f, const std::string& path, std::string_view text);
// Closes an output, checking the last writes; false (reported) on failure.
bool close_output(std::FILE* f, const std::string& path);
// Reports a failure to write `path` (once per file) and marks the run failed.
void report_output_failure(const std::string& path, const std::string& reason);
// True once any output of the run failed.
bool output_failed();
// The first file of the run that failed to be written (a run file or a
// further output), "" when none did.
std::string failed_output();

// Removes stem + suffix when the run may replace it (its own file, or any
// with --force), so that no stale file stays beside outputs that replace it.
void remove_output(std::string_view suffix);

// Forgets the outputs of the previous run.
void reset_outputs();

}  // namespace sarvoke
