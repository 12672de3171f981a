/*
 * Drives the cycle-control phase. cycler closes the cycle just ended (its time, summary and
 * optional punch) and opens the next. It then keeps running a multi-cycle block, advances an
 * active stepping, or reads a new control block through ctlread and dispatches on its operation.
 * Refinement and calculation operations return once the normal equations are begun or kept. RE,
 * PU, DU and a set-only ST close the cycle and loop to read another block within the same call.
 * read_block is shared with check_control_lines, which walks the deck without running. State
 * passes through the global ctl keyword array, CycleState, run, params and Stepping.
 */
#include "cycle/cycler.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/constants.h"
#include "common/control.h"
#include "common/cycle.h"
#include "common/format.h"
#include "common/model.h"
#include "common/params.h"
#include "cycle/cycle_cards.h"
#include "cycle/dump.h"
#include "cycle/links.h"
#include "cycle/parameters.h"
#include "cycle/punch.h"
#include "cycle/stepping.h"
#include "io/abort.h"
#include "io/runclock.h"
#include "io/listing.h"
#include "io/runfiles.h"
#include "input/arrays.h"
#include "input/ctlread.h"
#include "lsq/lsq_access.h"

namespace sarvoke {

namespace {

// cycler reads this before it reads the next block: when the previous block's OP was 1, the
// current values are not printed at the start of the cycle.
int last_op_flag = 0;  // OP of the last block read

// Normal end: run mode -1, punch, run summary, capacity table and the
// "Happy Ending" (the driver then closes).
void normal_end() {
  run.RunMode = -1;
  pchmodel(1);
  runsum(-1);
  print_capacity_table();
  pagctl(4, "cycler", 3);
  lst("");
  lst("-===   Sarvoke Happy Ending   ===");
}

// Step 1: closes the cycle that has just ended.
double close_cycle(bool summary) {
  const double end = static_cast<double>(elapse(1));
  // The cycle time goes in slot 9: the clock now minus entry[0], which open_cycle set when the
  // cycle began.
  CycleResults.real[9] = end - PhaseClock.entry[0];
  if (summary) runsum(0);
  if (!CycleState.print_suppressed) print_time_table(end);
  if (ctl[KW_SC]) pchmodel(0);
  return end;
}

// Step 2: opens the next cycle.
void open_cycle(double start) {
  // Every phase entry time is cleared, and entry[0] takes the start that close_cycle later
  // subtracts.
  PhaseClock.entry.fill(0.0);
  PhaseClock.entry[0] = start;
  run.cycle += 1;
  // While a stepping is active, printing stays as the stepping set it; otherwise every new cycle
  // prints.
  if (!Stepping.stepping_active) CycleState.print_suppressed = 0;
  // Table functions are recorded from cycle 2 on, and only while a first stepping function is set.
  if (run.cycle != 1 && Stepping.step_fn_a != 0) record_table_functions();
  CycleResults.clear();
  if (!CycleState.print_suppressed) {
    pagctl(1, "cycler", 3);
    pagctl(4, "cycler", 3);
    lst("");
    lst("-" + blanks(30) + "-----  Start of Cycle" + fI(run.cycle, 5) + "  (used " +
        fF(start - PhaseClock.input_start, 5, 1) + " Seconds)  -----");
  }
}

void print_operation(const char* text) {
  pagctl(4, "cycler", 2);
  lst("");
  lst(text);
}

void print_settings() {
  const SolutionSettingsTable& s = SolutionSettings;
  pagctl(4, "cycler", 6);
  lst("");
  lst(" Max Angle Shift" + fF(s.max_angle_shift, 10, 1));
  lst(" Max Dist Shift" + fF(s.max_dist_shift, 11, 2));
  lst(" Damping Factor" + fF(s.damping, 11, 2));
  // A filter of at least 0.9999 is a count and is printed whole, capped at 10^12 so that llround
  // gets a representable value; a smaller filter is a size and is printed in E format.
  if (s.filter >= 0.9999)
    lst(" Filter Number" + fI(s.filter < 1e12 ? std::llround(s.filter) : 1000000000000LL, 12));
  else
    lst(" Filter Size" + fE(s.filter, 14, 2));
  lst(" Convergency Limit" + fF(s.convergence, 8, 4));
}

void read_solution_settings() {
  Card card = cycle_card("THE SOLUTION-CONTROL CARD");
  const double v[5] = {card.R(1, 10), card.R(11, 20), card.R(21, 30), card.R(31, 40),
                       card.R(41, 50)};
  check_cycle_card(card);
  SolutionSettingsTable& s = SolutionSettings;
  // A value of 0.00001 or less keeps the previous setting. The filter alone is always taken as
  // read.
  if (v[0] > 0.00001) s.max_angle_shift = v[0];
  if (v[1] > 0.00001) s.max_dist_shift = v[1];
  if (v[2] > 0.00001) s.damping = v[2];
  s.filter = v[3];
  if (v[4] > 0.00001) s.convergence = v[4];
  // read_block lists the pending settings later, in the first block that asks for CL or CY.
  CycleState.settings_pending = 1;
}

// Step 8: the refinement data of a block.
void read_refinement_data() {
  // A block that gives refinement data may not also ask for CE.
  if (ctl[KW_CE]) errint(58, "CE IN WRONG CONTEXT ");
  run.mf_given = 0;
  int errors = read_parameter_lists();
  errors += read_applied_conditions(ctl[KW_AC]);
  // Elastic bounds and weights to internal units.
  for (int r = 1; r <= params.NTHEL + params.NTAEL && r <= cap::EPAR; ++r) {
    params.elastic[r].bound *= DTOR;
    params.elastic[r].weight /= DTOR * DTOR;
  }
  // A refined other (an entry after the theta and tau entries) that has an elastic restraint gets
  // its bound divided by the other's factor and its weight multiplied by the factor squared, again
  // keeping weight times bound squared.
  for (int k = params.NTHREF + params.NTAREF + 1; k <= params.NVPAR && k <= cap::VPAR; ++k) {
    const int e = params.refined[k].elastic;
    if (e > 0 && e <= cap::EPAR) {
      const double f = params.other[params.refined[k].number].factor;
      params.elastic[e].bound /= f;
      params.elastic[e].weight *= f * f;
    }
  }
  run.n_elastic = params.NTHEL + params.NTAEL + params.NOTEL;
  arrchk_use("EQUN", params.NVPAR + run.n_applied_constraints);
  // Each tie takes the last refined theta whose parameter number equals theq[t].second; it stays 0
  // when none matches.
  for (int t = 1; t <= model.NTHEQ; ++t) {
    params.tie_place[t] = 0;
    for (int k = 1; k <= params.NTHREF; ++k)
      if (params.refined[k].number == model.theq[t].second) params.tie_place[t] = k;
  }
  if (errors != 0) errint(4, "BAD INDEX PARAMETERS", errors, 0, 0, 0, 1, 1);
}

// True when the block gives any keyword that brings refinement cards: variable or elastic lists,
// applied conditions, VN or MF.
bool any_refinement_keyword() {
  for (int k : {KW_VH, KW_VT, KW_VO, KW_EH, KW_ET, KW_EO, KW_AC, KW_VN, KW_MF})
    if (ctl[k] != 0) return true;
  return false;
}

void clear_equations() {
  if (ctl[KW_CE]) {
    keep_normal_equations();
    return;
  }
  // Without CE, the equations are begun for NVPAR variables plus the applied constraints, and the
  // data count starts from the elastic and applied restraints.
  begin_normal_equations(params.NVPAR, run.n_applied_constraints);
  CycleState.n_data = run.n_elastic + run.n_applied_restraints;
}

// Steps 7 to 12: reads the next control block and the cards it asks for;
// returns the block's operation, or -1 when the control lines end (or ZZ).
int read_block() {
  // SH is taken here before ctlread reads the new block, so the listing level comes from the block
  // before.
  CycleState.listing_level = ctl[KW_SH];
  pagctl(4, "cycler", 3);
  lst("");
  lst("-===  Cycle Control Data  ===");
  const int status = ctlread();
  last_op_flag = ctl[KW_OP];
  run.PhaseTrace = ctl[KW_DG] != 0 ? 1 : 0;
  // The end of the control lines or ZZ returns -1 before any conflict is checked.
  if (status == -1 || ctl[KW_ZZ] != 0) return -1;
  if (status == 2 || status == 3) errint(2, "OPERATION CONFLICT   ");
  if (status == 1) errint(48, "BAD CYCLE CON CARD  ");
  // AL switches on the listed output keywords and gives CR, CD and SH the defaults 3, 1 and 1, but
  // only where they are still zero.
  if (ctl[KW_AL]) {
    for (int k : {KW_CN, KW_XR, KW_XS, KW_MA, KW_EL, KW_CS}) ctl[k] = 1;
    if (ctl[KW_CR] == 0) ctl[KW_CR] = 3;
    if (ctl[KW_CD] == 0) ctl[KW_CD] = 1;
    if (ctl[KW_SH] == 0) ctl[KW_SH] = 1;
  }
  if (ctl[KW_CD] == 2) ctl[KW_BO] = 1;
  // The operation is the lowest of keywords 1 to 10 that is set, and its value is the cycle count:
  // a block whose first set keyword holds 5 leaves 5 cycles.
  int operation = 0;
  for (int k = 1; k <= 10 && operation == 0; ++k)
    if (ctl[k] != 0) operation = k;
  CycleState.operation = operation;
  CycleState.cycles_left = ctl[operation];
  CycleState.continue_flag = 1;
  // NX wins over YX, and NC over YC; with neither given, the previous choice stays.
  if (ctl[KW_NX])
    run.use_xray = 0;
  else if (ctl[KW_YX])
    run.use_xray = 1;
  if (ctl[KW_NC])
    run.use_contacts = 0;
  else if (ctl[KW_YC])
    run.use_contacts = 1;
  // Steps 8 to 12.
  if (any_refinement_keyword()) read_refinement_data();
  if (ctl[KW_FI]) read_solution_settings();
  if (CycleState.settings_pending && (ctl[KW_CL] || ctl[KW_CY])) {
    CycleState.settings_pending = 0;
    print_settings();
  }
  if (ctl[KW_MF]) mfread(ctl[KW_MF]);
  return operation;
}

}  // namespace

int read_applied_conditions(int n) {
  // The counts are cleared first, so a call with n <= 0 leaves no applied conditions.
  AppliedConditions.n = 0;
  run.n_applied_constraints = run.n_applied_restraints = 0;
  if (n <= 0) return 0;
  arrchk_use("APPR", n);  // before anything is stored for the count
  std::vector<int> rows(n);
  read_cycle_ints(n, rows.data(), "THE APPLIED CONDITIONS");
  // The page keep is three heading lines plus one line per twelve entries; for example, n = 13
  // keeps 2 + 3 = 5.
  pagctl(4, "cycler", (n + 11) / 12 + 3);
  lst("");
  lst(" Applied Constraints and Restraints");
  std::string line;
  for (int k = 0; k < n; ++k) {
    line += fI(rows[k], 5);
    if (k % 12 == 11 || k == n - 1) {
      lst(" " + line);
      line.clear();
    }
  }
  // Sorting puts equal rows side by side, so each duplicate is caught against its predecessor: 7,
  // 3, 7 sorts to 3, 7, 7 and the second 7 is reported.
  std::sort(rows.begin(), rows.end());
  int errors = 0;
  for (int k = 0; k < n; ++k) {
    const int r = rows[k];
    if (r < 1 || (k > 0 && r == rows[k - 1]) || r > run.n_cond) {
      pagctl(4, "cycler", 2);
      both("");
      both(" ***  ILLEGAL OR DUPLICATE APPD CONST -" + fI(r, 5));
      ++errors;
      continue;
    }
    // Rows past cap::APPR are still counted as constraints or restraints but are not stored.
    if (AppliedConditions.n < cap::APPR) AppliedConditions.row[++AppliedConditions.n] = r;
    // A positive class marks a constraint; zero or a negative class marks a restraint.
    if (condition_row_class(r) > 0)
      ++run.n_applied_constraints;
    else
      ++run.n_applied_restraints;
  }
  lst("   (" + fI(run.n_applied_constraints, 3) + " are Constraints," +
      fI(run.n_applied_restraints, 3) + " are Restraints)");
  return errors;
}

void reset_cycle_state() {
  // Every table that cycle control owns is reset, the stepping and the solution settings included,
  // so a new run starts with no variables.
  CycleState = CycleStateTable{};
  params.NTHREF = params.NTAREF = params.NOTREF = params.NVPAR = 0;
  params.NTHEL = params.NTAEL = params.NOTEL = 0;
  SolutionSettings = SolutionSettingsTable{};
  AppliedConditions.n = 0;
  Stepping = SteppingState{};
  last_op_flag = 0;
}

void check_control_lines() {
  for (;;) {
    const int operation = read_block();
    if (operation < 0) return;
    switch (operation) {
      case KW_CY:
      case KW_CL:
        if (params.NVPAR == 0) errint(3, "NO VARIABLES        ");
        if (ctl[KW_CE]) errint(58, "CE IN WRONG CONTEXT ");
        break;
      case KW_ST:
        // The step cards are read and checked; nothing is stepped.
        stepset();
        // The stepping is ended at once and printing is switched back on, so later blocks are
        // listed.
        end_stepping();
        CycleState.print_suppressed = 0;
        break;
      case KW_PU:
        pchcopy();
        break;
      default:
        break;
    }
  }
}

void cycler() {
  // What solve reports back: the dump record and the refined model for the
  // final punch.
  set_solve_hooks({write_dump_record, [] { punch_flags.model_solved = true; }});
  // On the first entry (cycle 0) there is no cycle to close, so the clock is only read.
  double start = run.cycle > 0 ? close_cycle(true) : static_cast<double>(elapse(1));
  for (;;) {
    open_cycle(start);
    // Step 3.
    CycleState.cycles_left -= 1;
    // A block keeps running without a new read while cycles are left and its continue flag stands.
    // For CY 3, the block is read with 3 left; the next two calls continue with 2 and then 1; at 0
    // the next block is read.
    const bool continuing = CycleState.continue_flag == 1 && CycleState.cycles_left >= 1;
    // Run modes of 10 and above are kept; lower ones are reset here and set again by the dispatch.
    if (run.RunMode < 10) run.RunMode = 0;
    // Step 4.
    if (!CycleState.print_suppressed && last_op_flag != 1) print_current_values();
    // Step 5.
    if (Stepping.stepping_active) {
      // A true return from stepnext ends this call with the stepping still running.
      if (stepnext()) return;
      // The stepping has ended: close this cycle and read the next block.
      CycleState.cycles_left = 0;
      start = close_cycle(false);
      continue;
    }
    int operation = CycleState.operation;
    if (!continuing) {
      // Step 7: read the next block.
      if (run.cycle != 1 && ctl[KW_SC]) pchmodel(0);
      operation = read_block();
      if (operation < 0) {
        normal_end();
        return;
      }
    } else {
      // A continuing block always runs as CY, whichever of CY or CL started it.
      operation = KW_CY;
    }
    // Step 13: dispatch.
    switch (operation) {
      case KW_CY:
      case KW_CL:
        if (params.NVPAR == 0) errint(3, "NO VARIABLES        ");
        pagctl(4, "cycler", 2);
        lst("");
        if (CycleState.cycles_left >= 2)
          lst(" ---  Run of" + fI(CycleState.cycles_left, 5) + " Cycles  ---");
        else
          lst(" ---  One Refinement Cycle  ---");
        if (ctl[KW_CE]) errint(58, "CE IN WRONG CONTEXT ");
        clear_equations();
        return;
      case KW_CO:
      case KW_SF:
      case KW_CX:
        // Each calculation-only operation sets its own run mode (1, 2 or 4), and SF runs a single
        // cycle.
        if (operation == KW_CO) {
          print_operation(" ---  Coordinate Calculation Only   ---");
          run.RunMode = 1;
        } else if (operation == KW_SF) {
          print_operation(" ---  Structure Factor Calculation Only   ---");
          run.RunMode = 2;
          CycleState.cycles_left = 1;
        } else {
          print_operation("----  Contact Calculation Only  ---");
          run.RunMode = 4;
        }
        // CE is allowed here only together with SH 2.
        if (ctl[KW_CE] && ctl[KW_SH] != 2) errint(58, "CE IN WRONG CONTEXT ");
        clear_equations();
        return;
      case KW_ST:
        // When stepset starts a stepping, the call returns to run it; the equations are begun only
        // when no table function is stepped.
        if (stepset()) {
          if (Stepping.step_fn_a == 0) clear_equations();
          return;
        }
        break;  // only set parameters: close the cycle and read the next block
      case KW_RE:
        dumprd(ctl[KW_RE]);
        break;
      case KW_PU:
        pchcopy();
        break;
      case KW_DU:
        dumpwr(ctl[KW_DU]);
        break;
      default:
        break;
    }
    // RE, PU, DU and a set-only ST: close this cycle without a summary record
    // and open the next one, reading its block in this same call.
    CycleState.cycles_left = 0;
    start = close_cycle(false);
  }
}

}  // namespace sarvoke
