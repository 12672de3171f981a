// Shared numerical constants.
#pragma once

namespace sarvoke {
inline constexpr double PI = 3.14159265358979323846;
inline constexpr double TWOPI = 2.0 * PI;
inline constexpr double FIVEPI = 5.0 * PI;
inline constexpr double HALFPI = 0.5 * PI;
inline constexpr double DTOR = 0.017453292519943295;
inline constexpr double RTOD = 57.29577951308232;

// Brings a torsion difference into [-pi, pi).
double wrap_angle(double d);
}  // namespace sarvoke
