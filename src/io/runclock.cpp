/*
 * Turns the phase start times of a cycle into durations for the cycle's time table, and keeps the
 * run summary: each cycle's two summary records are appended to the error file, and the summary
 * table on the listing is rebuilt by reading those records back. Printing goes through page
 * control and lst, and runsum also hands each cycle to the run record.
 */
#include "io/runclock.h"

#include <cstdio>

#include "common/control.h"
#include "common/format.h"
#include "io/listing.h"
#include "io/run_record.h"
#include "io/runfiles.h"

namespace sarvoke {

PhaseClockTable PhaseClock;

// Each entry becomes the time up to the next phase's start; the first later entry of 0 ends the
// chain and the phase before it runs to end_time. Entries 10, 12, 15, 0 with end 20 give 2, 3, 5
// and a total of 10.
double clock_to_durations(std::array<double, 9>& e, double end_time) {
  const double total = end_time - e[0];
  for (int k = 1; k <= 8; ++k) {
    if (e[k] != 0.0) {
      e[k - 1] = e[k] - e[k - 1];
    } else {
      e[k - 1] = end_time - e[k - 1];
      break;
    }
  }
  return total;
}

void print_time_table(double end_time) {
  std::array<double, 9> e = PhaseClock.entry;
  const double total = clock_to_durations(e, end_time);
  // The six lines of the table are kept together on one page.
  pagctl(4, "cycler", 6);
  lst("");
  lst("-===  CPU Seconds for Cycle" + fI(run.cycle, 5) + "  ===");
  lst(" Cycler    Coords    Contrr    Elastic   Cntcts    Sfactor   Filmat     Solve     Total");
  std::string line = " " + fF(e[0], 6, 2);
  for (int k = 1; k <= 7; ++k) line += fF(e[k], 10, 2);
  line += fF(total, 10, 2);
  lst(line);
}

std::vector<std::string> summary_records() {
  const auto& r = CycleResults.real;
  const auto& n = CycleResults.integer;
  // Each record opens with "." so that runsum can tell the summary records from the other lines of
  // the error file.
  std::string a = "." + fI(run.cycle, 9) + fF(r[1], 10, 4) + fF(r[2], 10, 4) +
                  fES(r[3] + r[17], 10, 2) + fI(n[2], 10) + fI(n[3], 10) + fES(r[4], 10, 2);
  std::string b = "." + fF(r[6], 9, 2) + fF(r[RESULT_CONTINUOUS_R], 10, 2) + fES(r[7], 10, 2) +
                  fI(n[4], 10) + fI(n[5], 10) + fF(r[8], 10, 3) + fF(r[9], 10, 2);
  return {a, b};
}

void runsum(int code) {
  // Before any cycle, code 1 only prints the warning summary.
  if (run.cycle == 0 && code == 1) {
    warnpg(-2);
    return;
  }
  if (code != -1) {
    for (const std::string& rec : summary_records()) errf(rec);
    record_cycle();
  }
  if (code == 0) return;
  warnpg(-1);
  // The records are read back from the error file, no further than the run
  // wrote it (a device that never ends must not hold the run).
  check_unit(U_ERR);
  std::FILE* ef = RunFiles.file[U_ERR];
  // Only as many bytes as the run wrote are read back, each line counted with its newline.
  long long budget = RunFiles.written[U_ERR];
  if (ef) std::rewind(ef);
  pagctl(1, "runsum", 0);
  pagctl(4, "runsum", 11);
  lst("");
  lst("-===  Run Summary  ===");
  lst("");
  lst("-  Cycle     Sum of    Worst    Elastic   Contacts  Contacts  Contact");
  lst("   Number   Constrts  Constrt    Sigma    In Table  Applied    Sigma");
  std::string rule = blanks(5);
  for (int k = 0; k < 7; ++k) rule += "--" + blanks(8);
  lst(rule);
  lst("   Bragg   Continuous Overall    No of    Net Vard   Shift    Time for");
  lst("  R-Factor  R-factor   Sigma      Data     Params    Scaler    Cycle");
  std::string line;
  while (read_line(U_ERR, line, &budget)) {
    // Records are cut to 72 characters.
    if (line.size() > 72) line.resize(72);
    if (!line.empty() && line[0] == '.') {
      // The "." marker becomes a blank carriage control.
      line[0] = ' ';
      pagctl(4, "runsum", 1);
      lst(line);
    }
  }
  // Back to the end so that later records follow those read back.
  if (ef) std::fseek(ef, 0, SEEK_END);
  warnpg(-2);
}

void record_cycle_end_time() {
  // The cycle's time runs from its cycler's start entry; nothing is recorded before the first
  // cycle.
  if (run.cycle > 0) CycleResults.real[9] = static_cast<double>(elapse(1)) - PhaseClock.entry[0];
}

}  // namespace sarvoke
