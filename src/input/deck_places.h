// Where the cards that carry refinable values stand in the input files:
// every atom card (tau, theta), every root-atom card (epsilons and S), the
// X-ray refinables card (scales and attenuations) and every position card
// (Mu, U, V, W).  The main data input records them as it reads; the refined
// deck written at the end of a run puts the refined values back there.
#pragma once

#include <array>

#include "common/capacities.h"

namespace sarvoke {

// One card: the unit it was read from and its line in that file (from 1);
// line 0 means the card was not read.
struct CardPlace {
  int unit = 0;
  int line = 0;
};

struct DeckPlacesTable {
  std::array<CardPlace, cap::ATOM + 1> atom{};       // by atom number
  std::array<CardPlace, cap::STRU + 1> root{};       // by structure number
  CardPlace xray_refinables{};
  std::array<CardPlace, cap::POSN + 1> position{};   // by position number
};
extern DeckPlacesTable DeckPlaces;

void reset_deck_places();

}  // namespace sarvoke
