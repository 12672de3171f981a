#include "driver/driver.h"

#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>

#include "common/control.h"
#include "common/run_options.h"
#include "common/format.h"
#include "common/conditions.h"
#include "cycle/cycler.h"
#include "cycle/punch.h"
#include "driver/cycle_figures.h"
#include "input/cards.h"
#include "input/main_input.h"
#include "common/contacts.h"
#include "common/xray.h"
#include "geometry/coords.h"
#include "geometry/model_files.h"
#include "restraints/restraints.h"
#include "lsq/solve_state.h"
#include "lsq/weights.h"
#include "io/abort.h"
#include "io/listing.h"
#include "io/runclock.h"
#include "contacts/contacts.h"
#include "sfactors/sfactors.h"
#include "lsq/blas_threads.h"
#include "lsq/phases.h"
#include "input/contact_input.h"
#include "io/runfiles.h"
#include "input/arrays.h"

namespace sarvoke {

namespace {
double now() { return static_cast<double>(elapse(1)); }
}  // namespace

void trace(std::string_view label) {
  if (!run.PhaseTrace) return;
  lst("");
  lst(blanks(5) + " Resource Usage: " + fA(label, 24));
  lst("");
}

void close_run_after_error() {
  abandon_optimised_shifts();
  if (run.cycle >= 1) write_model_files();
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

void reset_run_state() {
  close_all_units();
  set_run_closer(close_run_after_error);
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
  reset_sfactors();
  reset_contact_tables();
  reset_contacts();
  reset_geometry();
  reset_restraints();
  reset_solve_state();
  WeightAnalysis.clear();
  reset_cycle_start_values();
  clear_error_details();
}

namespace {

void record(int k) { PhaseClock.entry[k] = now(); }

// The cycle loop; returns when the run mode asks to stop.
void cycle_loop() {
  for (;;) {
    // Step 1: cycle control.  The cycler start is the time cycle control
    // closes the cycle before (it is the end of that cycle), so cycle
    // control records it when it opens the new cycle.
    run.CurrentPhase = 2;
    cycler();
    trace("AFTER CYCLER");
    if (run.RunMode == -1) return;
    note_cycle_start_values();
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
  // A file-size limit must surface as a failed write that is reported, not
  // as a signal that kills the run without a word.
  std::signal(SIGXFSZ, SIG_IGN);
  use_blas_threads_for(0);
  try {
    set_run_closer(close_run_after_error);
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
    if (run_options.check_only) {
      // The whole deck and every control block are read, listed and
      // checked; no cycle runs.
      check_control_lines();
      print_capacity_table();
      pagctl(4, "check", 3);
      lst("");
      lst("-===   Sarvoke Input Checked   ===");
    } else {
      cycle_loop();
      if (run.cycle >= 1) write_model_files();
    }
    runfil(99);
    lst(" End of This Job");
    close_all_units();
    return RunFiles.write_failed ? 2 : 0;
  } catch (const RunEnd& end) {
    return RunFiles.write_failed ? 2 : end.status;
  }
}

}  // namespace sarvoke
