// Card conventions shared by every card reader: fixed-column fields,
// short records padded with blanks, the data-error counter, atom
// references and upper-casing.
#pragma once

#include <string>
#include <string_view>

namespace sarvoke {

// One card: an 80-column record read from a unit.  Fields are addressed by
// their first and last column, counted from 1.
struct Card {
  std::string text;  // at least 80 characters (padded with blanks)
  int unit = 0;
  int line = 0;  // position of the card in its file (1 for the first)
  bool bad = false;  // a field of the card was malformed (already reported)

  // Integer field: blanks are ignored, an all-blank field is 0.
  int I(int c1, int c2);
  // Real field: an optional decimal point anywhere, an optional exponent;
  // without a point the digits are the integer part; blank is 0.
  double R(int c1, int c2);
  // Text field, as it stands.
  std::string A(int c1, int c2) const;
};

// How a field reads.
enum class FieldRead { Good, Malformed, OutOfRange };

// Parses a field.  An integer must fit 32 bits and a real must be finite
// (1.0E+999 or a stray exponent sign that makes one overflow is out of
// range).  Exposed for tests.
FieldRead read_int_field(std::string_view field, int& value);
FieldRead read_real_field(std::string_view field, double& value);
// The same, true only for a good field.
bool parse_int_field(std::string_view field, int& value);
bool parse_real_field(std::string_view field, double& value);

// The longest record a card reader accepts; a longer one (a file that never
// ends a line) is the card's error and ends the reading of its file.
inline constexpr int CARD_LIMIT = 1024;

// The file ended inside a card group: thrown by next_card and caught by the
// input readers, which then end the input with error 1.
struct InputCutShort {
  std::string group;
};

// Reads the next card of a unit; at end of file reports the group that was
// cut short (counted as a data error) and throws InputCutShort.
Card next_card(int unit, std::string_view group);
// Reads the next card of a unit; false at end of file (nothing reported).
// A card holding a byte outside printable ASCII is reported and counted
// (the byte reads as a blank, the card is marked bad); an overlong record is
// reported and counted, and ends the reading of its unit as at end of file.
bool try_card(int unit, Card& card);

// Data-error counter of the input.
struct InputStateTable {
  int data_errors = 0;
  int card_count[21] = {};  // cards read so far per unit
  bool stopped[21] = {};    // the unit's reading ended at an overlong card
};
extern InputStateTable InputState;
void reset_input_state();

// Counts one data error.
void data_error();
// Prints an input error record on the listing and the error file.
void input_error(std::string_view record);

// Converts the letters a to z of the first count characters to upper case.
void upcase(int count, std::string& text);

// Resolves an atom reference by number or by name among the atoms read so
// far; reports a bad one and counts it.  `what` names the reference (10
// characters).  Returns true when resolved.
bool atomref(int& number, std::string& name, std::string_view what);

}  // namespace sarvoke
