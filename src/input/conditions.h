// Condition cards: the transforms and the stereochemical conditions of the
// model, read from the deck after the molecule cards into the condition
// tables (common/conditions.h), with their table on the listing.
#pragma once

namespace sarvoke {

// Reads the condition cards of the deck up to the "999" card, stores one
// record per condition, numbers and classes the rows, and lists them.  Bad
// cards are reported and counted; a deck that ends inside the group throws
// InputCutShort (after the report), which the caller catches.
void read_conditions();

// Appends the first `count` reals of the current condition card to the
// condition list (reals[1..count]).
void conpput(int count, const double* reals);

// Reads the atom cards of a condition of n atoms, adds n to the header cell
// `header` and appends one atom reference per atom.
void condatoms(int n, int header);

}  // namespace sarvoke
