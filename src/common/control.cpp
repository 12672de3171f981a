/*
 * Defines the shared run state, control-line slots and per-cycle results table.
 */
#include "common/control.h"

namespace sarvoke {
RunState run;
ControlLines ctl;
CycleResultsTable CycleResults;
}  // namespace sarvoke
