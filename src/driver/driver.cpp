#include "driver/driver.h"

#include <cstdio>
#include <exception>
#include <iostream>

#include "common/control.h"
#include "common/format.h"
#include "common/conditions.h"
#include "cycle/cycler.h"
#include "cycle/punch.h"
#include "input/cards.h"
#include "input/main_input.h"
#include "common/contacts.h"
#include "common/xray.h"
#include "geometry/coords.h"
#include "restraints/restraints.h"
#include "lsq/lsq_access.h"
#include "lsq/solve_state.h"
#include "lsq/weights.h"
#include "driver/abort.h"
#include "driver/listing.h"
#include "driver/phases.h"
#include "driver/runfiles.h"
#include "input/arrays.h"

namespace sarvoke {

PhaseClockTable PhaseClock;

namespace {
double now() { return static_cast<double>(elapse(1)); }
}  // namespace

void trace(std::string_view label) {
  if (!run.PhaseTrace) return;
  lst("");
  lst(blanks(5) + " Resource Usage: " + fA(label, 24));
  lst("");
}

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
  std::string a = "." + fI(run.cycle, 9) + fF(r[1], 10, 4) + fF(r[2], 10, 4) +
                  fES(r[3] + r[17], 10, 2) + fI(n[2], 10) + fI(n[3], 10) + fES(r[4], 10, 2);
  std::string b = "." + fF(r[6], 9, 2) + fF(r[RESULT_CONTINUOUS_R], 10, 2) + fES(r[7], 10, 2) +
                  fI(n[4], 10) + fI(n[5], 10) + fF(r[8], 10, 3) + fF(r[9], 10, 2);
  return {a, b};
}

void runsum(int code) {
  if (run.cycle == 0 && code == 1) {
    warnpg(-2);
    return;
  }
  if (code != -1)
    for (const std::string& rec : summary_records()) errf(rec);
  if (code == 0) return;
  warnpg(-1);
  std::FILE* ef = RunFiles.file[U_ERR];
  if (ef) std::fflush(ef), std::rewind(ef);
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
  while (read_line(U_ERR, line)) {
    if (line.size() > 72) line.resize(72);
    if (!line.empty() && line[0] == '.') {
      line[0] = ' ';
      pagctl(4, "runsum", 1);
      lst(line);
    }
  }
  if (ef) std::fseek(ef, 0, SEEK_END);
  warnpg(-2);
}

std::vector<std::string> banner_lines() {
  // Block letters of the name, split around the frame: SAR on the left,
  // VOKE on the right, each letter 5 columns of the letter O, 7 rows.
  static const char* const left[7] = {
      " OOO    OOO   OOOO ",
      "O   O  O   O  O   O",
      "O      O   O  O   O",
      " OOO   OOOOO  OOOO ",
      "    O  O   O  O  O ",
      "O   O  O   O  O   O",
      " OOO   O   O  O   O"};
  static const char* const rightl[7] = {
      "O   O   OOO   O   O  OOOOO",
      "O   O  O   O  O  O   O    ",
      "O   O  O   O  O O    O    ",
      "O   O  O   O  OO     OOOO ",
      " O O   O   O  O O    O    ",
      " O O   O   O  O  O   O    ",
      "  O     OOO   O   O  OOOOO"};
  static const char* const inner[7] = {"",
                                       "Linked-Atom Least-Squares",
                                       "Structure Refinement System",
                                       "for Helical Polymers",
                                       "(Tund)",
                                       "- Sarvoke ver. 1.115-",
                                       ""};
  const int width = 33;  // inside the frame
  std::vector<std::string> out;
  const std::string frame = "*" + repeat('*', width) + "*";
  const std::string pad_l = blanks(19), pad_r = blanks(26);
  out.push_back(" " + blanks(4) + pad_l + blanks(4) + frame + blanks(4) + pad_r);
  for (int r = 0; r < 7; ++r) {
    const std::string text = inner[r];
    const int lead = (width - static_cast<int>(text.size())) / 2;
    const std::string middle =
        "*" + blanks(lead) + text + blanks(width - lead - static_cast<int>(text.size())) + "*";
    out.push_back(" " + blanks(4) + left[r] + blanks(4) + middle + blanks(4) + rightl[r]);
  }
  out.push_back(out.front());
  return out;
}

void record_cycle_end_time() {
  if (run.cycle > 0) CycleResults.real[9] = now() - PhaseClock.entry[0];
}

void close_run_after_error() {
  pchmodel(1);
  runsum(1);
  print_capacity_table();
  pagctl(4, "abort", 3);
  lst("");
  lst("-===   Sarvoke Sad Ending   ===");
  runfil(99);
  lst(" End of This Job");
  close_all_units();
  throw RunEnd{1};
}

void normal_end() {
  run.RunMode = -1;
  pchmodel(1);
  runsum(-1);
  print_capacity_table();
  pagctl(4, "cycler", 3);
  lst("");
  lst("-===   Sarvoke Happy Ending   ===");
}

void reset_run_state() {
  close_all_units();
  RunFiles = RunFilesTable{};
  ListingState = ListingStateTable{};
  WarningRegister = WarningRegisterTable{};
  PhaseClock = PhaseClockTable{};
  run = RunState{};
  ctl = ControlLines{};
  CycleResults.clear();
  reset_arrays();
  reset_punch();
  reset_cycle_state();
  reset_conditions();
  reset_main_input();
  reset_input_state();
  reset_xray_tables();
  reset_contact_tables();
  reset_geometry();
  reset_restraints();
  reset_solve_state();
  WeightAnalysis.clear();
  LsqProvisional = LsqProvisionalTable{};
}

namespace {

void record(int k) { PhaseClock.entry[k] = now(); }

// The cycle loop; returns when the run mode asks to stop.
void cycle_loop() {
  for (;;) {
    // Step 1: cycle control.
    record(0);
    run.CurrentPhase = 2;
    cycler();
    trace("AFTER CYCLER");
    if (run.RunMode == -1) return;
    record(1);
    bool to_solve = false;
    do {
      // Step 4: coordinates (an optimised-shift trial comes back here).
      run.CurrentPhase = 3;
      coords();
      trace("AFTER COORDS");
      if (run.RunMode != -2) {
        PhaseClock.entry[2] = now();
        PhaseClock.entry[3] = PhaseClock.entry[2];
      }
      bool again;
      do {
        again = false;
        // Step 6: constraints and elastic restraints.
        const int m = run.RunMode;
        const bool skip = m > 10 && m % 2 == 0;
        if (!skip && (run.n_applied_restraints > 0 || run.n_elastic > 0 || run.mf_given ||
                      (run.n_cond > 0 && (run.mf_start > 0 || run.n_applied_constraints > 0 ||
                                          run.RunMode != 0)))) {
          run.CurrentPhase = 4;
          conela();
          trace("AFTER CONELA");
        }
        if (run.RunMode == -2) break;
        if (run.RunMode == 1) break;
        if (run.RunMode != 5) record(4);
        // Step 9: contacts.
        const int n = run.RunMode;
        if (run.contacts_present && (n == 4 || run.use_contacts) &&
            !(n > 10 && (n % 4 == 2 || n % 4 == 3))) {
          run.CurrentPhase = 5;
          contacts();
          trace("AFTER CONTACTS");
        }
        if (run.RunMode == 5) again = true;
      } while (again);
      if (run.RunMode == 1 || run.RunMode == 4) break;
      if (run.RunMode != -2) {
        // Step 11: structure factors.
        record(5);
        const int n = run.RunMode;
        if (run.xray_present && (n == 2 || run.use_xray) && !(n >= 11 && n <= 13)) {
          run.CurrentPhase = 6;
          if (run.sf_method >= 2) {
            sfbess();
            trace("AFTER SF-BESSEL");
          } else {
            sftrig();
            trace("AFTER SF-TRIG");
          }
        }
        if (run.RunMode == 2 || run.RunMode > 10) break;
        record(6);
        run.CurrentPhase = 7;
        filmat();
        trace("AFTER FILMAT");
        if (run.RunMode == 3) break;
        record(7);
      }
      // Step 13: solve.
      run.CurrentPhase = 8;
      solve();
      trace("AFTER SOLVE");
      to_solve = run.RunMode == -2;
    } while (to_solve);
  }
}

}  // namespace

int run_program() {
  try {
    RunFiles.program = "Sarvoke   ";
    runfil(0);
    runfil(1);
    run.PhaseTrace = 0;
    run.CurrentPhase = 1;
    PhaseClock.input_start = now();
    int data_errors = 0;
    read_main_input(data_errors);
    read_xray_contact_input(data_errors);
    trace("AFTER INPUT");
    cycle_loop();
    runfil(99);
    lst(" End of This Job");
    close_all_units();
    return 0;
  } catch (const RunEnd& end) {
    return end.status;
  }
}

}  // namespace sarvoke
