// The figures of the cycle that has just closed, gathered from the cycle,
// solution and parameter tables for the run's record.
#pragma once

#include "io/run_record.h"

namespace sarvoke {

CycleFigures gather_cycle_figures();

// Keeps the values of the refined parameters as the cycle starts (after
// cycle control has made its list), before any shift of the cycle.
void note_cycle_start_values();
// Forgets them (start of a run).
void reset_cycle_start_values();

}  // namespace sarvoke
