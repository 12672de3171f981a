/*
 * Reads cycle-control cards from the control unit and stops the run on a card that is missing or
 * malformed. cycle_card fetches one card, or stops after naming what was cut short. The two bulk
 * readers fill the caller's array across as many cards as needed and check each card only after
 * its fields have been taken.
 */
#include "cycle/cycle_cards.h"

#include <string>

#include "io/abort.h"
#include "io/listing.h"
#include "io/runfiles.h"

namespace sarvoke {

namespace {
// Error 62 is reported as an MF data error and every other code as a bad cycle card (48).
[[noreturn]] void stop(int error) {
  if (error == 62) errint(62, "MF DATA ERROR       ");
  errint(48, "BAD CYCLE CON CARD  ");
}
}  // namespace

Card cycle_card(std::string_view what, int error) {
  Card card;
  if (!try_card(RunFiles.control_unit, card)) {
    pagctl(4, "cycler", 2);
    both("");
    both(" ***  CONTROL INPUT ENDS INSIDE " + std::string(what));
    stop(error);
  }
  return card;
}

void check_cycle_card(const Card& card, int error) {
  if (card.bad) stop(error);
}

void read_cycle_ints(int n, int* out, std::string_view what) {
  for (int done = 0; done < n;) {
    Card card = cycle_card(what);
    // For example, n = 15 takes all twelve fields of the first card (columns 1-5 up to 56-60) and
    // the first three fields of the second.
    for (int f = 0; f < 12 && done < n; ++f) out[done++] = card.I(5 * f + 1, 5 * f + 5);
    check_cycle_card(card);
  }
}

void read_cycle_reals(int n, double* out, std::string_view what) {
  for (int done = 0; done < n;) {
    Card card = cycle_card(what);
    for (int f = 0; f < 6 && done < n; ++f) out[done++] = card.R(10 * f + 1, 10 * f + 10);
    check_cycle_card(card);
  }
}

}  // namespace sarvoke
