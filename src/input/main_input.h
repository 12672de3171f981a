// Main data input: the title, the helix control card, the linked-atom
// structures, theta equivalences, X-ray refinables, positions, equivalences
// and molecules, followed by the condition cards.
#pragma once

#include <string>
#include <vector>

namespace sarvoke {

// Reads the main data input (model and conditions); counts data errors.
void read_main_input(int& data_errors);

// The nine banner lines printed after the title card.
std::vector<std::string> banner_lines();

// Set when the deck (or the separate structure file) ended inside a card
// group of the main data input; the X-ray and contact reader then reads
// nothing and the input ends with error 1.
extern bool main_input_cut_short;

// Clears the model tables and the other parameters filled by the main data
// input, and the cut-short flag.
void reset_main_input();

}  // namespace sarvoke
