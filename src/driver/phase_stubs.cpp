// Phases whose subsystems are not built yet: the contact phase and the two
// structure-factor phases.  Cycles that would run them go on without them.
#include "driver/phases.h"

namespace sarvoke {

void contacts() {}
void sftrig() {}
void sfbess() {}

}  // namespace sarvoke
