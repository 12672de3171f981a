// Non-bonded contacts: the phase that creates and applies the contact list.
#pragma once

namespace sarvoke {

void contacts();

}  // namespace sarvoke
