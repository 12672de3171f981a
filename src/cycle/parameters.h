// Varied and elastically bound parameter lists of a refinement block.
#pragma once

#include <string_view>
#include <vector>

namespace sarvoke {

// One list entry read from the cycle cards.
struct ListEntry {
  int number = 0;
  double bound = 0.0;
  double weight = 0.0;
};

// Sorts and checks the varied and elastic lists of one kind (1 theta, 2 tau,
// 3 other), reports duplicate and illegal entries (counted in errors), and
// appends the merged entries to the refined list with elastic indices based
// at elastic_base.  Returns the number of entries appended.
int parchk(std::vector<ListEntry>& varied, std::vector<ListEntry>& elastic, int kind,
           int elastic_base, int& errors);

// True when number is a legal parameter of the kind.
bool legal_parameter(int kind, int number);

// Reads the VH, EH, VT, ET, VO, EO lists of the current block from the
// control unit, prints them, and rebuilds the refined list and the elastic
// table; returns the number of entries reported.
int read_parameter_lists();

// "Current Values of Parameters" report.
void print_current_values();

// Label of a parameter kind: "Theta", "Tau  ", "Other".
std::string_view kind_label(int kind);

}  // namespace sarvoke
