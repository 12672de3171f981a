// Punch output: the refined model as deck cards, and cards copied from the
// control input.
#pragma once

#include <string>
#include <vector>

namespace sarvoke {

struct PunchFlags {
  bool model_solved = false;  // set once the solve phase has applied shifts
  bool punch_pending = true;  // cleared by every model punch
};
extern PunchFlags punch_flags;

// Model punch: final is 0 at cycle ends, 1 for the last punch of the run.
void pchmodel(int final);
// The cards of a model punch with punch code sc (SC) and header unless nh.
std::vector<std::string> model_punch_cards(int sc, bool nh);
// The PU operation: copies cards from the control input to the punch file.
void pchcopy();
void reset_punch();

}  // namespace sarvoke
