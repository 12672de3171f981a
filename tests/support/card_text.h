// Test support: card images built from numbers, in the standard grids.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

namespace sarvoke::testing {

// Integers in 5-column fields.
inline std::string ints5(std::initializer_list<int> v) {
  std::string s;
  char buf[32];
  for (int x : v) {
    std::snprintf(buf, sizeof buf, "%5d", x);
    s += buf;
  }
  return s;
}

// Reals in 10-column fields with 4 decimals.
inline std::string reals10(std::initializer_list<double> v) {
  std::string s;
  char buf[64];
  for (double x : v) {
    std::snprintf(buf, sizeof buf, "%10.4f", x);
    s += buf;
  }
  return s;
}

// A deck of cards, one per line.
inline std::string join_cards(const std::vector<std::string>& cards) {
  std::string s;
  for (const std::string& c : cards) s += c + "\n";
  return s;
}

}  // namespace sarvoke::testing
