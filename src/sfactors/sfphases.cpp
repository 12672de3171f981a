// The trigonometric structure-factor phase (crystalline models) is not built
// yet: cycles that would run it go on without it.
#include "sfactors/sfactors.h"

namespace sarvoke {

void sftrig() {}

}  // namespace sarvoke
