#include "input/cards.h"

#include <cmath>
#include <cstdlib>

#include "common/format.h"
#include "common/model.h"
#include "io/listing.h"
#include "io/runfiles.h"

namespace sarvoke {

InputStateTable InputState;

void reset_input_state() { InputState = InputStateTable{}; }

void data_error() { ++InputState.data_errors; }

void input_error(std::string_view record) { both(record); }

namespace {

// Columns count from 1 and c2 is clipped to the text. With an 80-character text, c1 = 75 and c2 =
// 90 give columns 75-80. An empty view results when c1 < 1, c2 < c1 or c1 lies past the end, and
// it then parses as a blank field.
std::string_view field_of(const std::string& text, int c1, int c2) {
  if (c1 < 1 || c2 < c1 || c1 > static_cast<int>(text.size())) return {};
  const int last = c2 < static_cast<int>(text.size()) ? c2 : static_cast<int>(text.size());
  return std::string_view(text).substr(c1 - 1, last - c1 + 1);
}

// Blanks and tabs anywhere in a field are dropped, so " 1 2" reads as 12.
std::string without_blanks(std::string_view f) {
  std::string s;
  for (char c : f)
    if (c != ' ' && c != '\t') s.push_back(c);
  return s;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The file a card came from, named whole.
std::string file_of(const Card& card) {
  // A unit outside 0..MAX_UNIT gives an empty file name.
  return card.unit >= 0 && card.unit <= MAX_UNIT ? RunFiles.name[card.unit] : std::string();
}

// Reports a bad card: a first line saying what is wrong with it and a second
// one showing the card (its bytes outside printable ASCII as "?").
void report_card(const Card& card, const std::string& what) {
  std::string text = card.text;
  for (char& c : text)
    if (c < ' ' || c > '~') c = '?';
  while (!text.empty() && text.back() == ' ') text.pop_back();
  pagctl(4, "cards", 3);
  input_error("");
  input_error(" ***  " + what + " OF CARD " + std::to_string(card.line) + " OF " + file_of(card));
  input_error(" ***  " + text);
  // Every card report counts exactly one data error.
  data_error();
}

void report_field(const Card& card, int c1, int c2, FieldRead how) {
  report_card(card, std::string(how == FieldRead::OutOfRange ? "NUMBER OUT OF RANGE"
                                                             : "MALFORMED NUMBER") +
                        " IN COLUMNS " + std::to_string(c1) + "-" + std::to_string(c2));
}

}  // namespace

// On every failure the value is left at 0. The magnitude must stay within 2147483647, and the sign
// is applied afterwards.
FieldRead read_int_field(std::string_view field, int& value) {
  const std::string s = without_blanks(field);
  value = 0;
  if (s.empty()) return FieldRead::Good;
  std::size_t p = 0;
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    p = 1;
  }
  // A lone sign is malformed.
  if (p >= s.size()) return FieldRead::Malformed;
  long long v = 0;
  bool too_big = false;
  for (; p < s.size(); ++p) {
    if (!is_digit(s[p])) return FieldRead::Malformed;
    // After overflow the digits are still checked but no longer accumulated, so v cannot overflow.
    // A later non-digit still makes the field Malformed rather than OutOfRange.
    if (!too_big) v = v * 10 + (s[p] - '0');
    if (v > 2147483647LL) too_big = true;
  }
  if (too_big) return FieldRead::OutOfRange;
  value = static_cast<int>(neg ? -v : v);
  return FieldRead::Good;
}

FieldRead read_real_field(std::string_view field, double& value) {
  std::string s = without_blanks(field);
  value = 0.0;
  if (s.empty()) return FieldRead::Good;
  std::size_t p = 0;
  if (s[p] == '+' || s[p] == '-') ++p;
  std::size_t digits = 0;
  while (p < s.size() && is_digit(s[p])) ++p, ++digits;
  if (p < s.size() && s[p] == '.') {
    ++p;
    while (p < s.size() && is_digit(s[p])) ++p, ++digits;
  }
  if (digits == 0) return FieldRead::Malformed;
  if (p < s.size()) {
    // Exponent: a letter E or D with an optional sign, or a sign alone.
    if (s[p] == 'E' || s[p] == 'e' || s[p] == 'D' || s[p] == 'd') {
      s[p] = 'E';
      ++p;
      if (p < s.size() && (s[p] == '+' || s[p] == '-')) ++p;
    } else if (s[p] == '+' || s[p] == '-') {
      s.insert(p, 1, 'E');
      p += 2;
    } else {
      return FieldRead::Malformed;
    }
    std::size_t edigits = 0;
    while (p < s.size() && is_digit(s[p])) ++p, ++edigits;
    // The exponent needs at least one digit and must end the field.
    if (edigits == 0 || p != s.size()) return FieldRead::Malformed;
  }
  // The letter was normalised to E so that strtod reads a D exponent too. An overflow gives
  // infinity and is rejected below, while an underflow is accepted.
  const double v = std::strtod(s.c_str(), nullptr);
  if (!std::isfinite(v)) return FieldRead::OutOfRange;
  value = v;
  return FieldRead::Good;
}

bool parse_int_field(std::string_view field, int& value) {
  return read_int_field(field, value) == FieldRead::Good;
}

bool parse_real_field(std::string_view field, double& value) {
  return read_real_field(field, value) == FieldRead::Good;
}

// A bad field still returns 0 so that reading continues; the card's bad flag lets the caller tell.
int Card::I(int c1, int c2) {
  int v = 0;
  if (const FieldRead how = read_int_field(field_of(text, c1, c2), v); how != FieldRead::Good) {
    report_field(*this, c1, c2, how);
    bad = true;
  }
  return v;
}

double Card::R(int c1, int c2) {
  double v = 0.0;
  if (const FieldRead how = read_real_field(field_of(text, c1, c2), v); how != FieldRead::Good) {
    report_field(*this, c1, c2, how);
    bad = true;
  }
  return v;
}

// The result is padded to the full width c2 - c1 + 1, so a name read with A(16, 19) is always four
// characters and compares at fixed width.
std::string Card::A(int c1, int c2) const {
  std::string s(field_of(text, c1, c2));
  s.resize(c2 - c1 + 1, ' ');
  return s;
}

bool try_card(int unit, Card& card) {
  // The card is reset so that nothing is carried over from a previous read.
  card = Card{};
  card.unit = unit;
  const bool known = unit >= 0 && unit <= MAX_UNIT;
  // A unit stopped by an overlong record behaves as if at end of file.
  if (known && InputState.stopped[unit]) return false;
  const LineRead got = read_bounded_line(unit, card.text, CARD_LIMIT);
  if (got == LineRead::End) return false;
  if (known) card.line = ++InputState.card_count[unit];
  if (got == LineRead::TooLong) {
    // The rest of the record is not read: it may never end.
    card.text.resize(80);
    report_card(card, "NO LINE END WITHIN " + std::to_string(CARD_LIMIT) + " CHARACTERS");
    // The rest of the record is never read, so the unit is stopped and later reads end at once.
    if (known) InputState.stopped[unit] = true;
    return false;
  }
  if (card.text.size() < 80) card.text.resize(80, ' ');
  std::size_t bad_at = std::string::npos;
  // Only the first unprintable column is named in the report; all such bytes are then blanked.
  for (std::size_t i = 0; i < card.text.size(); ++i)
    if (card.text[i] < ' ' || card.text[i] > '~') {
      bad_at = i;
      break;
    }
  if (bad_at != std::string::npos) {
    // Such bytes would reach the listing, the punch and the model files.
    report_card(card, "CHARACTER OUTSIDE PRINTABLE ASCII IN COLUMN " + std::to_string(bad_at + 1));
    for (char& c : card.text)
      if (c < ' ' || c > '~') c = ' ';
    card.bad = true;
  }
  return true;
}

Card next_card(int unit, std::string_view group) {
  Card card;
  if (try_card(unit, card)) return card;
  // An overlong record has been reported already.
  if (unit >= 0 && unit <= MAX_UNIT && InputState.stopped[unit]) throw InputCutShort{std::string(group)};
  pagctl(4, "cards", 2);
  input_error("");
  input_error(" ***  INPUT ENDS INSIDE " + std::string(group));
  data_error();
  throw InputCutShort{std::string(group)};
}

void upcase(int count, std::string& text) {
  for (int i = 0; i < count && i < static_cast<int>(text.size()); ++i)
    if (text[i] >= 'a' && text[i] <= 'z') text[i] = static_cast<char>(text[i] - 'a' + 'A');
}

// A nonzero number in 1..NATOM is accepted, and the card's name is replaced by that atom's name.
// Any other nonzero number turns the name into "+++ " and is reported. A zero number looks the
// name up, padded or cut to four characters.
bool atomref(int& number, std::string& name, std::string_view what) {
  if (number != 0) {
    if (number >= 0 && number <= model.NATOM) {
      name = model.atom[number].name;
      return true;
    }
    name = "+++ ";
  } else {
    name.resize(4, ' ');
    // The search runs from the last atom down, so the highest-numbered atom with that name is
    // chosen. If no atom matches, number stays 0 and the reference is reported.
    for (int i = model.NATOM; i >= 1; --i) {
      if (model.atom[i].name == name) {
        number = i;
        return true;
      }
    }
    number = 0;
  }
  pagctl(5, "atomref", 2);
  input_error("");
  input_error(" ***  BAD ATOM" + fI(number, 6) + "(" + name + ") - " + std::string(what));
  data_error();
  return false;
}

}  // namespace sarvoke
