// Cycle control state read by the phases: the state of the current
// operation, the solution settings and the applied conditions.
#pragma once

#include <array>

#include "common/capacities.h"

namespace sarvoke {

struct CycleStateTable {
  int operation = 0;       // 1..10, the operation of the current block
  int cycles_left = 0;     // counted down at each cycle start
  int continue_flag = 0;   // 1 once an operation has started; cleared on convergence with CL
  int print_suppressed = 0;
  int listing_level = 0;   // copy of SH taken before each block is read
  int settings_pending = 0;
  int n_data = 0;          // number of data of the cycle
};

struct SolutionSettingsTable {
  double max_angle_shift = 20.0;  // degrees (the solve phase converts)
  double max_dist_shift = 0.5;
  double damping = 1.0;
  double filter = 0.001;  // 0.9999 or more: a filter number; below: a filter size
  double convergence = 0.001;
};

// Conditions applied in this cycle: sorted condition (row) numbers.
struct AppliedConditionsTable {
  int n = 0;
  std::array<int, cap::APPR + 1> row{};
};

extern CycleStateTable CycleState;
extern SolutionSettingsTable SolutionSettings;
extern AppliedConditionsTable AppliedConditions;

}  // namespace sarvoke
