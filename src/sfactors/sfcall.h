// The parts of a structure-factor call that both phases share: the start of
// the call (run-mode switch, division factor, punch header), the reflection
// values of the call, and the application of a completed spot (listing,
// punch, statistics, normal equations, observer).
#pragma once

#include <string_view>
#include <vector>

#include "sfactors/spots.h"
#include "sfactors/trig_kernels.h"

namespace sarvoke {

// RunMode 2 -> 3 when the weighting asks for the matrix only; returns the
// run mode the call works in.
int sf_switch_run_mode();

// First reflection of each spot, 1-based (first[j], j = 1..NSPOTS).
void sf_spot_reflections(std::vector<int>& first);

// Division factor check of a Cruickshank run; warning is the text printed
// before the factor.  Sets the spectrum inputs of the statistics.
void sf_division_factor(const std::vector<int>& first, std::string_view routine,
                        std::string_view warning);

// Punch header (unless NH) and cell, with FC set.
void sf_punch_header();

// Values of every reflection of the call (indexed by reflection number).
struct ReflectionStore {
  std::vector<double> A, B, Mod, Phase;
  void size();
};
extern ReflectionStore Reflections;

// What a completed spot carries into the application.
struct SpotApplyInput {
  int spot = 0;
  int first = 1;                  // its first reflection
  double S = 0.0;
  bool continuous = false;
  double K = 1.0, Batt = 0.0, s2 = 0.0;  // of the spot's last reflection
  bool continuous_scale = false;          // K and Batt are K_C and B_C
  const double* slot = nullptr;   // M (A dA + B dB) summed, per slot (nslot)
  const double* place = nullptr;  // the same per placement other (see below)
};

// Settings of the application that stay the same for the whole call.
struct SpotApplySettings {
  std::string_view routine;
  bool xr = false, fc = false;
  bool derivs = false;             // refinement cycle
  int nslot = 0;                   // slots whose sums are given (0: none)
  bool one_digit_exponent = false; // weight columns as d.ddE+xx
  // Placement sums: by refined-list place among the others (k - ntt - 1),
  // or by parameter number (n - 4 NSTRU - 5, fewer than place_count).
  bool place_by_number = false;
  int place_count = 0;
};

// The current model (base-residue atoms, molecules, cell and helix) as the
// trigonometric kernels read it.
TrigModelView trig_model_view();

// Completes spot in.spot and applies it.
void sf_apply_spot(const SpotApplySettings& s, const SpotApplyInput& in);

// Observer hook of the tests (see sfactors.h).
void sf_notify_observer(int spot, double Fc, const double* d, int n);

// Run-long state of each phase.
void reset_bessel_phase();
void reset_trig_phase();

}  // namespace sarvoke
