// The main driver: start-up, the phase sequence of a cycle, the phase clock
// with its time table, the run summary and the closing lines.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace sarvoke {

// Start times (whole seconds of the run clock) of cycler, coords, constraints,
// elastic restraints, contacts, structure factors, normal matrix, solve and the
// cycler that follows; a phase that did not run keeps 0.
struct PhaseClockTable {
  std::array<double, 9> entry{};
  double input_start = 0.0;
};
extern PhaseClockTable PhaseClock;

// Runs the whole program; returns the exit status (0 normal end, 1 abort,
// 2 console input ended during the dialogue).
int run_program();

// Trace line after a phase when the phase trace is on.
void trace(std::string_view label);

// Durations of a cycle from its clock entries, in place: returns the total.
double clock_to_durations(std::array<double, 9>& entry, double end_time);
// Prints the time table of the cycle that has just ended.
void print_time_table(double end_time);

// Run summary: 0 appends the summary record of the finished cycle to the
// error file, 1 appends it and prints the table, -1 prints the table only.
void runsum(int code);
// The two summary records of the current cycle's results.
std::vector<std::string> summary_records();

// The nine banner lines.
std::vector<std::string> banner_lines();

// Records the end of the current cycle for an abort (its time for the summary).
void record_cycle_end_time();

// Closing sequence of an abort: punch, run summary, capacity table, the
// "Sad Ending", the total time and " End of This Job"; then stops.
[[noreturn]] void close_run_after_error();
// Normal end, reached through cycle control: run mode -1, punch, run
// summary, capacity table and the "Happy Ending" (the driver then closes).
void normal_end();

// Clears every table of the run so that a new run can start in the same process.
void reset_run_state();

}  // namespace sarvoke
