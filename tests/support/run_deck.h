// Test support: runs the whole program in-process on a deck, answering the
// file dialogue with the defaults, and returns what it wrote.
#pragma once

#include <string>

namespace sarvoke::testing {

struct RunOutput {
  int status = -1;
  std::string listing, error, punch, console, plot, dump;
};

// Runs `deck` (the text of the input deck) in a scratch directory.  Extra
// files (name, text) can be placed beside it.
RunOutput run_deck(const std::string& deck, const std::string& extra_name = "",
                   const std::string& extra_text = "");

// The minimal model and X-ray/contact sections that decks of cycle-control
// tests share: one structure of six atoms, four distance conditions (row 1 a
// constraint A1-A3, rows 2-4 restraints A1-A4, A2-A5, A1-A5), no X-ray data,
// no contacts.  Control lines follow.
std::string minimal_deck(const std::string& control_lines);

}  // namespace sarvoke::testing
