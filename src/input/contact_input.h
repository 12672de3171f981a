// Second input reader, second half: the contact cards that close the deck,
// and the end-of-deck processing (final data-error test, unit conversions,
// unit-cell and helix quantities).
#pragma once

#include <string>
#include <string_view>

#include "common/model.h"

namespace sarvoke {

// Reads the contact cards from the deck; sets run.contacts_present.
void read_contact_cards();

// Reads the X-ray and contact data that follow the main data input, then
// ends the deck (error 1 when data errors were counted).
void read_xray_contact_input(int& data_errors);

// Atom check of the contact cards: the number must name an atom read so far
// and the name must be that atom's.  A failing reference is reported as a
// bad atom with the context label `what` and counted as a data error.
bool check_atom(int number, const std::string& name, std::string_view what);

// End of the deck: adds the too-small tables to the data-error count and
// stops with error 1 when it is not zero; otherwise converts the model to
// internal units and derives the cell and helix quantities.
void end_of_deck(int& data_errors);

// The conversions and derived quantities of the end of the deck (error 38
// for a cell of no volume).
void convert_and_derive();

// Unit cell from edges and angles in radians: sines, cosines, volume,
// reciprocal cell and the orthogonalisation O with its inverse F.  Returns
// false (cell left partly filled) when the volume is below 0.001.
bool derive_unit_cell(double a, double b, double c, double alpha, double beta, double gamma,
                      UnitCell& cell);

}  // namespace sarvoke
