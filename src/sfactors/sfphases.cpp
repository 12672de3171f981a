// The structure-factor phases are not built yet: cycles that would run them
// go on without them.
#include "sfactors/sfactors.h"

namespace sarvoke {

void sftrig() {}
void sfbess() {}

}  // namespace sarvoke
