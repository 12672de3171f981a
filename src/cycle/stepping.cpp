#include "cycle/stepping.h"

#include "common/control.h"

namespace sarvoke {

SteppingState Stepping;

// Parameter stepping is not built yet: an ST block runs one cycle at the
// current parameter values without stepping.
void stepset() {}
void stepnext() { Stepping.stepping_active = false; }
void record_table_functions() {}

}  // namespace sarvoke
