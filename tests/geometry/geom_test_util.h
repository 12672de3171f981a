// Closed-form geometry used to check the coordinate kernels independently.
#pragma once

#include <cmath>

namespace sarvoke::testgeom {

inline constexpr double kDeg = 0.017453292519943295;

inline double dist(const double* a, const double* b) {
  double s = 0;
  for (int k = 0; k < 3; ++k) s += (a[k] - b[k]) * (a[k] - b[k]);
  return std::sqrt(s);
}

// Angle a-b-c at b.
inline double angle(const double* a, const double* b, const double* c) {
  double u[3], v[3], d = 0, nu = 0, nv = 0;
  for (int k = 0; k < 3; ++k) {
    u[k] = a[k] - b[k];
    v[k] = c[k] - b[k];
    d += u[k] * v[k];
    nu += u[k] * u[k];
    nv += v[k] * v[k];
  }
  return std::acos(d / std::sqrt(nu * nv));
}

// Torsion a-b-c-d: 0 cis, positive when, looking from b to c, the far bond
// is turned clockwise from the near one.
inline double torsion(const double* a, const double* b, const double* c, const double* d) {
  double b1[3], b2[3], b3[3];
  for (int k = 0; k < 3; ++k) {
    b1[k] = b[k] - a[k];
    b2[k] = c[k] - b[k];
    b3[k] = d[k] - c[k];
  }
  auto cr = [](const double* u, const double* v, double* o) {
    o[0] = u[1] * v[2] - u[2] * v[1];
    o[1] = u[2] * v[0] - u[0] * v[2];
    o[2] = u[0] * v[1] - u[1] * v[0];
  };
  double n1[3], n2[3];
  cr(b1, b2, n1);
  cr(b2, b3, n2);
  const double nb2 = std::sqrt(b2[0] * b2[0] + b2[1] * b2[1] + b2[2] * b2[2]);
  const double y = nb2 * (b1[0] * n2[0] + b1[1] * n2[1] + b1[2] * n2[2]);
  const double x = n1[0] * n2[0] + n1[1] * n2[1] + n1[2] * n2[2];
  return std::atan2(y, x);
}

// Difference of two angles brought into [-pi, pi).
inline double angdiff(double a, double b) {
  const double pi = 3.14159265358979323846;
  double d = std::fmod(a - b + 5 * pi, 2 * pi);
  if (d < 0) d += 2 * pi;
  return d - pi;
}

// Orthogonalisation of a cell with c along z, and its inverse.
inline void cellMatrices(double a, double b, double c, double al, double be, double ga, double* O,
                         double* F) {
  const double ca = std::cos(al), cb = std::cos(be), cg = std::cos(ga);
  const double sa = std::sin(al), sb = std::sin(be);
  const double cgs = (ca * cb - cg) / (sa * sb);
  const double sgs = std::sqrt(1 - cgs * cgs);
  const double o[9] = {a * sb * sgs, 0, 0, -a * sb * cgs, b * sa, 0, a * cb, b * ca, c};
  for (int n = 0; n < 9; ++n) O[n] = o[n];
  F[0] = 1 / O[0];
  F[1] = F[2] = F[5] = 0;
  F[4] = 1 / O[4];
  F[8] = 1 / O[8];
  F[3] = -O[3] * F[0] / O[4];
  F[7] = -O[7] * F[4] / O[8];
  F[6] = -(O[6] * F[0] + O[7] * F[3]) / O[8];
}

}  // namespace sarvoke::testgeom
