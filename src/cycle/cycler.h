// Cycle control: closes the previous cycle, opens the next, reads the
// control block and sets the run mode.
#pragma once

namespace sarvoke {

// Reads the applied conditions (AC) from the cycle cards; returns the
// number of entries reported.
int read_applied_conditions(int n);
// Clears the cycle-control state for a new run.
void reset_cycle_state();

// Reads and lists every control block and the cards it asks for, checking
// them as a run would, without running a cycle (a run's check of its deck).
// An error ends the run through the abort.
void check_control_lines();

// The cycle-control phase: closes the cycle just ended, reads the next
// control block and performs its operations.
void cycler();

}  // namespace sarvoke
