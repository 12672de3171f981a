// Test support: clears the model, the parameters, the geometry and the
// run-wide cycle tables, so that a fixture can load its own model from
// scratch.  Fixtures add the resets of the subsystem they test.
#pragma once

#include "common/control.h"
#include "common/cycle.h"
#include "common/model.h"
#include "common/params.h"
#include "cycle/stepping.h"
#include "geometry/coords.h"
#include "lsq/weights.h"

namespace sarvoke::testing {

inline void clear_model_and_cycle_tables() {
  static const ModelTables blankModel{};
  static const ParameterTables blankParams{};
  model = blankModel;
  params = blankParams;
  reset_geometry();
  run = RunState{};
  ctl = ControlLines{};
  CycleResults.clear();
  CycleState = CycleStateTable{};
  Stepping = SteppingState{};
  WeightAnalysis.clear();
}

}  // namespace sarvoke::testing
