// Non-bonded contacts: the phase that creates and applies the contact list.
#pragma once

namespace sarvoke {

// The contact phase: set-up at its first call of the run, list creation when
// due, application of the list to the current model.
void contacts();

// Clears the contact search tables and the phase state (start of a run).
void reset_contacts();

}  // namespace sarvoke
