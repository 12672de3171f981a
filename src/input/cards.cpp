#include "input/cards.h"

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

std::string_view field_of(const std::string& text, int c1, int c2) {
  if (c1 < 1 || c2 < c1 || c1 > static_cast<int>(text.size())) return {};
  const int last = c2 < static_cast<int>(text.size()) ? c2 : static_cast<int>(text.size());
  return std::string_view(text).substr(c1 - 1, last - c1 + 1);
}

std::string without_blanks(std::string_view f) {
  std::string s;
  for (char c : f)
    if (c != ' ' && c != '\t') s.push_back(c);
  return s;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

void report_field(const Card& card, int c1, int c2) {
  std::string name = card.unit >= 0 && card.unit <= MAX_UNIT ? RunFiles.name[card.unit] : "";
  name = name.substr(0, name.find(' '));
  std::string text = card.text;
  while (!text.empty() && text.back() == ' ') text.pop_back();
  pagctl(4, "cards", 3);
  input_error("");
  input_error(" ***  MALFORMED NUMBER IN COLUMNS " + std::to_string(c1) + "-" + std::to_string(c2) +
              " OF CARD " + std::to_string(card.line) + " OF " + name);
  input_error(" ***  " + text);
  data_error();
}

}  // namespace

bool parse_int_field(std::string_view field, int& value) {
  const std::string s = without_blanks(field);
  value = 0;
  if (s.empty()) return true;
  std::size_t p = 0;
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    p = 1;
  }
  if (p >= s.size()) return false;
  long long v = 0;
  for (; p < s.size(); ++p) {
    if (!is_digit(s[p])) return false;
    v = v * 10 + (s[p] - '0');
    if (v > 2147483647LL) return false;
  }
  value = static_cast<int>(neg ? -v : v);
  return true;
}

bool parse_real_field(std::string_view field, double& value) {
  std::string s = without_blanks(field);
  value = 0.0;
  if (s.empty()) return true;
  std::size_t p = 0;
  if (s[p] == '+' || s[p] == '-') ++p;
  std::size_t digits = 0;
  while (p < s.size() && is_digit(s[p])) ++p, ++digits;
  if (p < s.size() && s[p] == '.') {
    ++p;
    while (p < s.size() && is_digit(s[p])) ++p, ++digits;
  }
  if (digits == 0) return false;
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
      return false;
    }
    std::size_t edigits = 0;
    while (p < s.size() && is_digit(s[p])) ++p, ++edigits;
    if (edigits == 0 || p != s.size()) return false;
  }
  value = std::strtod(s.c_str(), nullptr);
  return true;
}

int Card::I(int c1, int c2) {
  int v = 0;
  if (!parse_int_field(field_of(text, c1, c2), v)) {
    report_field(*this, c1, c2);
    bad = true;
  }
  return v;
}

double Card::R(int c1, int c2) {
  double v = 0.0;
  if (!parse_real_field(field_of(text, c1, c2), v)) {
    report_field(*this, c1, c2);
    bad = true;
  }
  return v;
}

std::string Card::A(int c1, int c2) const {
  std::string s(field_of(text, c1, c2));
  s.resize(c2 - c1 + 1, ' ');
  return s;
}

bool try_card(int unit, Card& card) {
  card = Card{};
  card.unit = unit;
  if (!read_line(unit, card.text)) return false;
  if (card.text.size() < 80) card.text.resize(80, ' ');
  if (unit >= 0 && unit <= MAX_UNIT) card.line = ++InputState.card_count[unit];
  return true;
}

Card next_card(int unit, std::string_view group) {
  Card card;
  if (try_card(unit, card)) return card;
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

bool atomref(int& number, std::string& name, std::string_view what) {
  if (number != 0) {
    if (number >= 0 && number <= model.NATOM) {
      name = model.atom[number].name;
      return true;
    }
    name = "+++ ";
  } else {
    name.resize(4, ' ');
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
