#include "cycle/stepping.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/capacities.h"
#include "common/constants.h"
#include "common/control.h"
#include "common/cycle.h"
#include "common/format.h"
#include "common/model.h"
#include "common/params.h"
#include "cycle/cycle_cards.h"
#include "cycle/grid_part.h"
#include "cycle/links.h"
#include "cycle/parameters.h"
#include "io/abort.h"
#include "io/listing.h"
#include "io/runfiles.h"
#include "input/arrays.h"

namespace sarvoke {

SteppingState Stepping;

bool legal_function(int f) { return (f >= 0 && f <= 18) || (f >= 101 && f <= 107); }

void end_stepping() {
  SteppingState& S = Stepping;
  run.RunMode = 0;
  S.stepping_active = false;
  S.step_fn_a = S.step_fn_b = 0;
}

namespace {

double& parameter(int kind, int number) {
  if (kind == KIND_THETA) return model.atom[number].theta;
  if (kind == KIND_TAU) return model.atom[number].tau;
  return params.other[number].value;
}

// Internal units per card unit of a parameter.
double to_internal(int kind, int number) {
  return kind == KIND_OTHER ? 1.0 / params.other[number].factor : DTOR;
}

// Number of grid values from start to until by step (all in internal units):
// the number of steps rounded half upwards, plus one.  The quotient is
// taken with a relative tolerance so that a half step given on the cards
// (-60 to -52.5 by 3) still rounds up after the conversion to radians;
// 0 for stepping backwards.
long long step_count(double start, double step, double until) {
  const double n = (until - start) / step;
  if (!(n >= -1e-9)) return 0;
  const double rounded = std::floor(n + 0.5 + 1e-9 * (1.0 + std::fabs(n)));
  return rounded > 1e15 ? static_cast<long long>(1e15) : static_cast<long long>(rounded) + 1;
}

// Moves the odometer one grid point on (variable 1 fastest, a linked
// variable with the one before it); false when the grid is complete and
// every variable is back at its start value.
bool advance(bool print) {
  SteppingState& S = Stepping;
  for (int i = 1; i <= S.n_step; ++i) {
    StepVariable& v = S.var[i];
    double& p = parameter(v.kind(), v.number());
    bool advanced;
    if (--S.remaining[i] == 0) {
      p = v.start;
      S.remaining[i] = static_cast<int>(v.values);
      advanced = false;
    } else {
      p += v.step;
      advanced = true;
    }
    if (print) stepprt(v.kind(), v.number());
    if (advanced && (i == S.n_step || !S.var[i + 1].linked())) return true;
    if (!advanced && i == S.n_step) break;
  }
  return false;
}

// In a grid part: the grid's slice for this part.  The odometer moves to the
// slice's first point the way a whole run reaches it (the same additions),
// and the cycle count moves on by the points passed over, so that every
// cycle after the grid has the number it has in a whole run.  False when
// the part has no point of this grid: the stepping is over at once.
bool enter_grid_part() {
  SteppingState& S = Stepping;
  const GridSlice slice = grid_stepping_begin(S.total);
  if (slice.first >= slice.end) {
    run.cycle += static_cast<int>(S.total);
    end_stepping();
    return false;
  }
  for (long long i = 0; i < slice.first; ++i) advance(false);
  S.point = slice.first;
  S.end = slice.end;
  run.cycle += static_cast<int>(slice.first);
  return true;
}

}  // namespace

void stepprt(int kind, int number) {
  const double value = kind == KIND_OTHER
                           ? params.other[number].value * params.other[number].factor
                           : parameter(kind, number) * RTOD;
  pagctl(4, "stepprt", 2);
  lst(" Reset " + std::string(kind_label(kind)) + "(" + fI(number, 3) + ") to" + fF(value, 9, 3) +
      " (Cycle" + fI(run.cycle, 5) + ")");
}

bool stepset() {
  SteppingState& S = Stepping;
  for (int i = 1; i <= 4; ++i) S.var[i] = StepVariable{};
  int keep = 7;
  pagctl(4, keep, "stepset", 3);
  lst("");
  lst("----  Parameter Set and Step Data  ---");
  heading(1, {" Parameter   Set To    Change   Step By    Until"});
  S.n_step = 0;
  for (;;) {
    Card card = cycle_card("THE STEP CARDS");
    int kind = card.I(1, 5);
    const int number = card.I(6, 10);
    const double set_to = card.R(11, 20), change = card.R(21, 30), step = card.R(31, 40),
                 until = card.R(41, 50);
    check_cycle_card(card);
    if (kind > 10000) break;
    if (kind < 1 || kind > 4) kind = 4;
    static const char* const names[5] = {"", "Thet", "Tau ", "Othe", "*BAD"};
    pagctl(5, "stepset", 1);
    lst(" " + std::string(names[kind]) + "(" + fI(number, 3) + ")" + fF(set_to, 9, 3) +
        fF(change, 10, 3) + fF(step, 10, 3) + fF(until, 10, 3));
    if (kind == 4 || ((kind == 1 || kind == 2) && (number < 3 || number > model.NATOM)) ||
        (kind == 3 && (number < 1 || number > params.NOTHER || number >= 1000)))
      errint(41, "SET/STEP PARAM BAD  ", kind, number, 0, 0, 2, 2);
    const double f = to_internal(kind, number);
    double& p = parameter(kind, number);
    if (std::fabs(set_to) <= 360.0) p = set_to * f;
    p += change * f;
    if (std::fabs(step) < 0.00001) continue;
    if (++S.n_step > 4) errint(42, "TOO MANY STEP VARS  ");
    StepVariable& v = S.var[S.n_step];
    v.code = 1000.0 * kind + number;
    v.start = p;
    v.step = step * f;
    v.until = until > 360.0 ? 1000.0 : until * f;
    v.factor = f;
  }
  if (S.n_step == 0) return false;
  S.step_fn_a = ctl[KW_TA];
  S.step_fn_b = ctl[KW_TB];
  run.RunMode = 10 + ctl[KW_ST];
  S.stepping_active = true;
  const bool functions = S.step_fn_a + S.step_fn_b != 0;
  if (functions) {
    if (S.step_fn_a == 0) S.step_fn_a = S.step_fn_b, S.step_fn_b = 0;
    if (!legal_function(S.step_fn_a) || !legal_function(S.step_fn_b))
      errint(59, "ILLEGAL TABLE FN    ", S.step_fn_a, S.step_fn_b, 0, 0, 2, 2);
  }
  // More grid values than the function store holds make the capacity check
  // below fail; counts are capped there so that no product overflows.
  const long long too_many = static_cast<long long>(cap::EQUN) * cap::EQUN + 1;
  long long total = 1;
  for (int i = 1; i <= S.n_step; ++i) {
    StepVariable& v = S.var[i];
    stepprt(v.kind(), v.number());
    if (v.linked()) {
      if (i == 1) errint(63, "1ST STEP VAR LINKED ");
      S.remaining[i] = S.remaining[i - 1];
      v.values = S.remaining[i];
    } else {
      S.remaining[i] = static_cast<int>(std::min(step_count(v.start, v.step, v.until), too_many));
      if (S.remaining[i] < 1) errint(47, "STEPPING BACKWARDS  ", i, 0, 0, 0, 1, 1);
      v.values = S.remaining[i];
      total = std::min(total * S.remaining[i], too_many);
    }
  }
  if (functions) {
    pagctl(4, "stepset", 1);
    lst("");
    lst(" Calculating" + fI(total, 5) + " Values of Functions" + fI(S.step_fn_a, 4) +
        fI(S.step_fn_b, 4));
    const long long g = S.step_fn_b != 0 ? 2 * total : total;
    arrchk_use("EQUN", static_cast<int>(std::sqrt(static_cast<double>(g - 1)) + 1.5));
    S.n_values = 0;
    if (ctl[KW_SP]) {
      CycleState.print_suppressed = 1;
      for (int k : {KW_CN, KW_XR, KW_XS, KW_MA, KW_EL, KW_CS, KW_CR, KW_SH, KW_CD, KW_BO})
        ctl[k] = 0;
      pagctl(4, "stepset", 3);
      lst("");
      lst("----  Print Suppress Flag Set  ---");
    }
  } else if (ctl[KW_CE]) {
    errint(58, "CE IN WRONG CONTEXT ");
  }
  S.total = total;
  S.point = 0;
  S.end = total;
  if (grid_part_active()) return enter_grid_part();
  return true;
}

double table_function_value(int fn) {
  if (fn >= 1 && fn < 100) return CycleResults.real[fn];
  if (fn > 100 && fn - 100 <= 21) return CycleResults.integer[fn - 100];
  return 0.0;
}

void record_table_functions() {
  SteppingState& S = Stepping;
  double* store = function_values();
  const int capacity = cap::EQUN * cap::EQUN;
  for (int fn : {S.step_fn_a, S.step_fn_b}) {
    if (fn == 0) continue;
    if (S.n_values < capacity) store[S.n_values] = table_function_value(fn);
    ++S.n_values;
  }
}

bool stepnext() {
  SteppingState& S = Stepping;
  if (grid_part_active()) {
    // The record of the point just evaluated: its function values (recorded
    // as this cycle opened) and the grid value of each variable.
    std::vector<double> values;
    const int a = S.step_fn_a == 0 ? 0 : S.step_fn_b != 0 ? 2 : 1;
    for (int j = S.n_values - a; j < S.n_values; ++j)
      values.push_back(j >= 0 && j < cap::EQUN * cap::EQUN ? function_values()[j] : 0.0);
    std::vector<int> digits;
    for (int i = 1; i <= S.n_step; ++i)
      digits.push_back(static_cast<int>(S.var[i].values) - S.remaining[i]);
    const long long done = S.point;
    const bool more = advance(true);
    if (more) ++S.point;
    grid_point_done(done, values, digits);
    if (more && S.point < S.end) return true;
    if (more) {
      // The rest of the grid belongs to later parts: the variables go back
      // to their starts as at the end of the grid.
      for (int i = 1; i <= S.n_step; ++i) {
        StepVariable& v = S.var[i];
        parameter(v.kind(), v.number()) = v.start;
        S.remaining[i] = static_cast<int>(v.values);
      }
      run.cycle += static_cast<int>(S.total - S.point);
    }
    end_stepping();
    return false;
  }
  if (advance(true)) {
    ++S.point;
    return true;
  }
  // The grid is complete; every variable is back at its start value.
  if (S.step_fn_a != 0) {
    runfil(20);
    tabfun();
    close_unit(U_PLOT);
  }
  end_stepping();
  return false;
}

}  // namespace sarvoke
