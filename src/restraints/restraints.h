// Constraints and elastic restraints: the phase `conela`, which evaluates the
// stereochemical conditions as Lagrange constraint rows and weighted
// restraints, then the elastically bound parameters (`elastic`) and the
// model-fitting restraints (`modfit`).
#pragma once

#include <array>
#include <functional>

#include "common/capacities.h"

namespace sarvoke {

// Condition transforms (TRA and EQU records), numbered in deck order.
struct ConditionTransforms {
  int n = 0;                                // transforms met so far in this evaluation
  std::array<int, cap::CONT + 1> kind{};    // 1 TRA, 2 EQU
  std::array<int, cap::CONT + 1> cell{};    // header cell of the record
  std::array<std::array<double, 12>, cap::CONT + 1> T{};  // rotation by rows, translation
};

// Sums of the phase kept for the weight analysis and the cycle results.
struct RestraintSums {
  double con_all = 0.0;      // sum of |delta| over all constraint rows
  double con_applied = 0.0;  // sum of |delta| over the applied constraint rows
  double con_max = 0.0;      // largest |delta| of an applied constraint row
  double restraint = 0.0;    // sum of w' delta^2 of applied restraints and model-fitting atoms
  double elastic = 0.0;      // sum of w d^2 of the elastically bound parameters
  int mf_count = 0;          // model-fitting data (three per atom of weight >= 1e-10)
};

extern ConditionTransforms condition_transforms;
extern RestraintSums restraint_sums;

// One evaluated condition row, as handed to a row observer.
struct ConditionRowReport {
  int row = 0;        // row number of the cycle
  int kind = 0;       // condition kind (3..10)
  double value = 0;   // calculated value (radians for angles, unwrapped)
  double delta = 0;   // calculated minus wanted (wrapped for angles)
  double weight = 0;  // weight after the angular conversion
  bool constraint = false;
  bool applied = false;
  const double* D = nullptr;  // derivative vector, NVPAR entries (D[0] = parameter 1)
  int nvpar = 0;
};

// Installs (or, with an empty function, removes) an observer called for
// every evaluated row; used to check the rows from outside.
void set_row_observer(std::function<void(const ConditionRowReport&)> observer);

// Cartesian position P of an atom reference and its derivatives
// dP[3*(k-1) + c] for refined-list entries k = 1..NVPAR.  Stops the run
// with errors 5, 14 or 6 for a bad reference.
void place_atom(int ref, double* P, double* dP);

// The phase (no arguments), run by the driver after coords.
void conela();
// The elastically bound parameters; called by conela.
void elastic();
// The model-fitting restraints; called by conela.
void modfit();

// Clears the transforms and sums (start of a run).
void reset_restraints();

}  // namespace sarvoke
