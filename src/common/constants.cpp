/*
 * Wraps angle differences into [-pi, pi); for example 1.5pi gives fmod(6.5pi, 2pi) - pi = -0.5pi.
 */
#include "common/constants.h"

#include <cmath>

namespace sarvoke {
// The 5pi shift keeps fmod's argument positive for any d above -5pi.
double wrap_angle(double d) { return std::fmod(d + FIVEPI, TWOPI) - PI; }
}  // namespace sarvoke
