// The refined deck: a copy of the input deck whose cards carry the current
// values of the refinable parameters (taus and thetas on the atom cards,
// epsilons and S on the root-atom cards, scales and attenuations on the
// X-ray refinables card, Mu, U, V and W on the position cards), so that a
// run of it starts from the model this run ended with.  Only the fields
// whose value changed are rewritten; every other card stays as it was,
// byte for byte.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sarvoke {

// The text of `value` in a field of `width` columns, right-aligned: of the
// fixed-point and exponent forms that fit, the one the card reader reads back
// closest to the value (the fixed form on a tie).
std::string field_text(double value, int width);

// One real field of a card that may take a new value.  The card reader gave
// the parameter the internal value card * DTOR (atom angles, `atom_angle`)
// or card / factor (others); the card shows internal * factor.
struct FieldUpdate {
  int line = 0;  // line of the card in its file, from 1
  int c1 = 0, c2 = 0;
  double value = 0.0;   // current internal value
  double factor = 1.0;  // card value = internal value * factor
  bool atom_angle = false;
};

// The card `card` (one line without its line end) with the field of `u`
// rewritten when the value it reads as differs from the current value; a
// short card is padded with blanks up to the field.
std::string updated_card(std::string card, const FieldUpdate& u);

// Copies the text of a card file, applying the updates (sorted by line) to
// their lines.  Line ends (a carriage return before the new line, a missing
// last line end) are kept.
std::string updated_cards(std::string_view text, const std::vector<FieldUpdate>& updates);

// The updates of the cards read from input unit `unit`, by the model's current
// values, sorted by line.
std::vector<FieldUpdate> refined_updates(int unit);

// The names the refined deck takes after the run's stem: the deck, and for a
// deck split into separate files its structure, X-ray data and control-line
// files, so that the refined deck finds them beside it.
inline constexpr const char* REFINED_DECK_SUFFIX = "_refined.dat";
inline const std::vector<std::string>& refined_split_suffixes() {
  static const std::vector<std::string> s = {"_refinedAtom.dat", "_refinedFobs.dat",
                                             "_refinedCont.dat"};
  return s;
}

// Writes STEM_refined.dat (and the three separate files of a split deck)
// from the input files of the run.  A file that cannot be read or written is
// reported (and fails the run's exit status).  An input that is not a regular
// file (a pipe, a FIFO, a device) cannot be read again: then nothing is
// written and its name is returned ("" otherwise).
std::string write_refined_deck();

}  // namespace sarvoke
