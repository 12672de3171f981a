// Cards of the control unit read by cycle control.
#pragma once

#include <string_view>

#include "input/cards.h"

namespace sarvoke {

// Reads the next cycle card from the control unit.  The end of the control
// input in the middle of what a block asks for, or a malformed number, stops
// the run with error `error` (48 unless said otherwise) after a line naming
// what was cut short.
Card cycle_card(std::string_view what, int error = 48);
// Stops the run when a field of the card was malformed (already reported).
void check_cycle_card(const Card& card, int error = 48);

// Reads n integers, twelve to a card in 5-column fields.
void read_cycle_ints(int n, int* out, std::string_view what);
// Reads n reals, six to a card in 10-column fields.
void read_cycle_reals(int n, double* out, std::string_view what);

}  // namespace sarvoke
