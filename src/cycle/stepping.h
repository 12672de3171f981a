// Parameter set and step (operation ST).
#pragma once

namespace sarvoke {

struct SteppingState {
  bool stepping_active = false;
  int step_fn_a = 0;
  int step_fn_b = 0;
};
extern SteppingState Stepping;

// Reads the step cards of an ST block and starts the stepping.
void stepset();
// Performs the next step at the start of a cycle while stepping.
void stepnext();
// Records the table functions of the cycle just ended.
void record_table_functions();

}  // namespace sarvoke
