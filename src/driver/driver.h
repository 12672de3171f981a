// The main driver: start-up, the phase sequence of a cycle and the closing lines.
#pragma once

#include <string_view>

namespace sarvoke {

// Runs the whole program; returns the exit status (0 normal end, 1 abort,
// 2 console input ended during the dialogue).
int run_program();

// Trace line after a phase when the phase trace is on.
void trace(std::string_view label);

// Closing sequence of an abort: punch, run summary, capacity table, the
// "Sad Ending", the total time and " End of This Job"; then stops.
[[noreturn]] void close_run_after_error();
// Clears every table of the run so that a new run can start in the same process.
void reset_run_state();

}  // namespace sarvoke
