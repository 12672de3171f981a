// Condition cards: transforms, constraints and restraints of the model.
#pragma once

namespace sarvoke {

// Reads the condition cards that follow the molecule cards on the deck.
void read_conditions();

}  // namespace sarvoke
