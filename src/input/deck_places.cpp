#include "input/deck_places.h"

namespace sarvoke {

DeckPlacesTable DeckPlaces;

void reset_deck_places() { DeckPlaces = DeckPlacesTable{}; }

}  // namespace sarvoke
