// Punch output of the refined model.
#pragma once

namespace sarvoke {

struct PunchFlags {
  bool model_solved = false;  // set once the solve phase has applied shifts
  bool punch_pending = true;  // cleared by every model punch
};
extern PunchFlags punch_flags;

// Model punch: final is 0 at cycle ends, 1 for the last punch of the run.
void pchmodel(int final);
void reset_punch();

}  // namespace sarvoke
