// Second input reader, first half: the X-ray data cards (unit cell,
// weighting, type codes, species, reflections and spots, rejection, elastic
// weight).  The contact cards and the end of the deck follow (contact_input.h).
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "input/main_input.h"

namespace sarvoke {

// Set by the main data input when its part of the deck was cut short; the
// second reader then reads nothing and goes straight to the final error test.

// Reads the X-ray cards from the deck (reflections from the X-ray unit).
void read_xray_cards();

// Listing lines taken by one record: carriage "-" 3, "0" 2, anything else 1.
int record_lines(std::string_view record);
// Asks the page control for the lines of the records, then prints them on
// the listing (and also on the error file when to_error_file is set).
void print_block(int mode, std::initializer_list<std::string> records, bool to_error_file = false);

}  // namespace sarvoke
