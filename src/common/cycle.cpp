/*
 * Defines the global cycle state, solution settings and applied-conditions tables with their
 * header defaults.
 */
#include "common/cycle.h"

namespace sarvoke {
CycleStateTable CycleState;
SolutionSettingsTable SolutionSettings;
AppliedConditionsTable AppliedConditions;
}  // namespace sarvoke
