// Parameter set and step (operation ST) and the tabulation of the
// recorded table functions.
#pragma once

#include <array>

namespace sarvoke {

struct StepVariable {
  double code = 1.0;    // 1000 x kind + number
  double start = 1.0;   // internal value when the cards were read
  double step = 1.0;    // internal step
  double until = 1.0;   // internal end value, or 1000 when linked to the variable before
  double factor = 1.0;  // internal -> display divisor
  double values = 1.0;  // number of grid values
  bool linked() const { return until > 360.0; }
  int kind() const { return static_cast<int>(code) / 1000; }
  int number() const { return static_cast<int>(code) % 1000; }
};

struct SteppingState {
  bool stepping_active = false;
  int step_fn_a = 0;
  int step_fn_b = 0;
  int n_step = 0;
  std::array<StepVariable, 5> var{};  // var[1..4]
  std::array<int, 5> remaining{};
  int n_values = 0;  // count of FunctionValues
  long long total = 0;  // grid points of the stepping
  long long point = 0;  // odometer index of the current grid point, from 0
  long long end = 0;    // a grid part evaluates the points before this one
};
extern SteppingState Stepping;

// A table function a stepping may record: 0 (none), 1 to 18 or 101 to 107.
bool legal_function(int f);
// Ends the stepping in force: the run returns to ordinary cycles.
void end_stepping();
// Reads the step cards of an ST block and starts the stepping.  Returns
// false when the block only set parameters.
bool stepset();
// Performs the next step at the start of a cycle while stepping; returns
// false when the grid was complete and the stepping has ended.
bool stepnext();
// Records the table functions of the cycle just ended.
void record_table_functions();
// Prints the current value of one parameter.
void stepprt(int kind, int number);
// Value of a table function from the cycle results.
double table_function_value(int fn);
// Scale exponent M of a function whose largest recorded value is vmax.
int scale_exponent(int fn, double vmax);
// Prints the tables of the recorded functions and writes the plotting file.
void tabfun();
// Storage of the recorded values (room for the capacity's EQUN**2).
double* function_values();

}  // namespace sarvoke
