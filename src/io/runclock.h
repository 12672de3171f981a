// The run-wide clock of the phases of a cycle, the cycle's time table and the
// run summary (records on the error file, table on the listing).
#pragma once

#include <array>
#include <string>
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

// Durations of a cycle from its clock entries, in place: returns the total.
double clock_to_durations(std::array<double, 9>& entry, double end_time);
// Prints the time table of the cycle that has just ended.
void print_time_table(double end_time);

// Run summary: 0 appends the summary record of the finished cycle to the
// error file, 1 appends it and prints the table, -1 prints the table only.
void runsum(int code);
// The two summary records of the current cycle's results.
std::vector<std::string> summary_records();

// Records the end of the current cycle for an abort (its time for the summary).
void record_cycle_end_time();

}  // namespace sarvoke
