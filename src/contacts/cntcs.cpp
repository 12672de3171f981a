// The contact phase is not built yet: cycles that would run it go on without it.
#include "contacts/contacts.h"

namespace sarvoke {

void contacts() {}

}  // namespace sarvoke
