// Phases whose subsystems are not built yet.  Each is replaced by the real
// phase as its subsystem arrives.
#include <string>

#include "common/control.h"
#include "driver/driver.h"
#include "driver/listing.h"
#include "driver/phases.h"
#include "driver/runfiles.h"

namespace sarvoke {


void contacts() {}
void sftrig() {}
void sfbess() {}

}  // namespace sarvoke
