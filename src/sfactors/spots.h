// Completion of one spot, shared by both structure-factor phases: weight,
// attenuation, calculated amplitude on the observed scale, rejection class,
// the least-squares derivatives of the scale and attenuation, and the
// listing and punch records.
#pragma once

#include <string>

#include "common/xray.h"

namespace sarvoke {

// Spot classes: 1 observed, 2 observed and rejected, 3 unobserved,
// 4 unobserved and rejected.
struct SpotInput {
  double S = 0.0;          // sum of squared moduli of the spot
  bool continuous = false;
  double Fobs = 0.0;       // observed amplitude of the spot
  double weight = 0.0;     // its weight card value (negative: unobserved)
  double K = 1.0;          // scale of the spot's last reflection
  double Batt = 0.0;       // attenuation of the spot's last reflection
  double s2 = 0.0;         // s^2 of the spot's last reflection
};

struct SpotResult {
  double Fc0 = 0.0;   // sqrt(S)
  double att = 1.0;   // exp(-Batt s^2/4)
  double Fc = 0.0;    // Fc0 att / K
  double Fo = 0.0;
  double D = 0.0;     // Fo - Fc
  double w = 0.0;
  int cls = 1;
  bool negative_weight = false;  // error 15
};

// Weight of a spot from the weighting constants (Bragg) or the continuous
// reciprocal weight.
double spot_weight(bool continuous, double weight_card, double KFo, const XraySettings& x);

// The whole completion.  A rejection factor of 0 switches its test off.
SpotResult complete_spot(const SpotInput& in, const XraySettings& x);

// Derivatives of Fc with respect to the scale and the attenuation.
inline double dFc_dscale(const SpotResult& r, double K) { return -r.Fc / K; }
inline double dFc_datten(const SpotResult& r, double s2) { return -r.Fc * s2 / 4.0; }

// Phase of A + iB in degrees in (-180, 180], folded so that a value that
// prints as -180.00 prints as 180.00 (0 when A = B = 0).
double phase_degrees(double A, double B);

// Listing record of one reflection: first/continued line of the spot, and
// with spot values when last is set.
std::string reflection_line(bool first, int spot, int refl, int H, int K, int L, double A,
                            double B, double Mod, double Phase, int M);
std::string spot_fields(const SpotResult& r, double K, bool one_digit_exponent);
const char* class_flag(int cls);

// Punch records.
std::string punch_reflection(int H, int K, int L, int M, double Mod, double Phase, double KFobs,
                             int count);
std::string punch_spot(int cls);

}  // namespace sarvoke
