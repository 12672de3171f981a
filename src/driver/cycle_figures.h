// The figures of the cycle that has just closed, gathered from the cycle,
// solution and parameter tables for the run's record.
#pragma once

#include "io/run_record.h"

namespace sarvoke {

CycleFigures gather_cycle_figures();

}  // namespace sarvoke
