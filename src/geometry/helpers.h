// Small vector helpers shared by the geometry, constraint and contact code.
// Vectors are three doubles, a 3x3 matrix is nine doubles row by row and a
// 3x4 transform is a 3x3 matrix followed by a translation of three doubles.
#pragma once

#include <cmath>

namespace sarvoke {

// out := u x v (right-handed).  out may not alias u or v.
inline void cross3(const double* u, const double* v, double* out) {
  out[0] = u[1] * v[2] - u[2] * v[1];
  out[1] = u[2] * v[0] - u[0] * v[2];
  out[2] = u[0] * v[1] - u[1] * v[0];
}

// v := M v, in place.
inline void rotate3(const double* M, double* v) {
  const double x = v[0], y = v[1], z = v[2];
  v[0] = M[0] * x + M[1] * y + M[2] * z;
  v[1] = M[3] * x + M[4] * y + M[5] * z;
  v[2] = M[6] * x + M[7] * y + M[8] * z;
}

// v := M v + t, in place (M the first nine numbers of T, t the last three).
inline void transform34(const double* T, double* v) {
  rotate3(T, v);
  v[0] += T[9];
  v[1] += T[10];
  v[2] += T[11];
}

// B := A B, in place.
inline void premultiply3(const double* A, double* B) {
  double old[9];
  for (int k = 0; k < 9; ++k) old[k] = B[k];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      B[3 * r + c] = A[3 * r] * old[c] + A[3 * r + 1] * old[3 + c] + A[3 * r + 2] * old[6 + c];
}

// The six values that describe the bond from b to a and, seen along it, the
// direction of c, turned on by the torsion t.
struct BondFrame {
  double cphi, sphi, cpsi, spsi, cchi, schi;
};

// Frame of the bond b->a with reference atom c (positions given directly).
// The unit vector along a-b is (cpsi*cphi, spsi, -cpsi*sphi).
inline BondFrame bondFrame(const double* a, const double* b, const double* c, double t) {
  const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  const double phi = (dx == 0.0 && dz == 0.0) ? 0.0 : std::atan2(-dz, dx);
  const double psi = std::atan2(dy, std::sqrt(dx * dx + dz * dz));
  BondFrame f;
  f.cphi = std::cos(phi);
  f.sphi = std::sin(phi);
  f.cpsi = std::cos(psi);
  f.spsi = std::sin(psi);
  const double ex = c[0] - b[0], ey = c[1] - b[1], ez = c[2] - b[2];
  const double chi = std::atan2(ex * f.sphi + ez * f.cphi,
                                ey * f.cpsi - ex * f.cphi * f.spsi + ez * f.sphi * f.spsi) +
                     t;
  f.cchi = std::cos(chi);
  f.schi = std::sin(chi);
  return f;
}

}  // namespace sarvoke
