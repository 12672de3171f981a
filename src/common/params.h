// Refinable parameters: the other-parameter table, the refined list of the
// cycle and the elastic bounds.  Thetas and taus live in the atom table.
#pragma once

#include <array>
#include <string>

#include "common/capacities.h"

namespace sarvoke {

// Parameter kinds as coded in parameter references and step cards.
enum ParamKind { KIND_THETA = 1, KIND_TAU = 2, KIND_OTHER = 3 };

struct OtherRow {
  double value = 0.0;   // internal units (card value / factor)
  double factor = 1.0;  // display factor: listings and cards show value * factor
  std::string name = "    ";
  int owner = 1;  // structure or position number (1 for the X-ray others)
};

// Others: 1-4 X-ray, 4 per structure, 4 per position; at most 4 + 4*199 + 4*99.
inline constexpr int OTHER_CAPACITY = 4 + 4 * cap::STRU + 4 * cap::POSN;

struct RefinedEntry {
  int number = 0;   // atom number (theta, tau) or other number
  int elastic = 0;  // row in the elastic table, 0 when only varied
};

struct ElasticRow {
  double bound = 0.0;
  double weight = 0.0;
};

struct ParameterTables {
  int NOTHER = 0;
  std::array<OtherRow, OTHER_CAPACITY + 1> other;

  // Refined parameters of the cycle: thetas, then taus, then others.
  int NTHREF = 0, NTAREF = 0, NOTREF = 0, NVPAR = 0;
  std::array<RefinedEntry, cap::VPAR + 1> refined;

  int NTHEL = 0, NTAEL = 0, NOTEL = 0;
  std::array<ElasticRow, cap::EPAR + 1> elastic;

  // Place in the refined list of the governing theta of each theta tie
  // (0 when that theta is not refined).
  std::array<int, cap::THEQ + 1> tie_place{};
};

extern ParameterTables params;

// Registers a new other parameter; returns its number.
int register_other(std::string_view name, int owner, double factor, double value);

}  // namespace sarvoke
