#include "import/helix_fit.h"

#include <cmath>
#include <cstdlib>

#include "common/constants.h"
#include "geometry/helpers.h"

namespace sarvoke {

namespace {


double dot3(const double* u, const double* v) { return u[0] * v[0] + u[1] * v[1] + u[2] * v[2]; }

double norm3(const double* u) { return std::sqrt(dot3(u, u)); }

void unit3(double* u) {
  const double n = norm3(u);
  if (n > 0)
    for (int k = 0; k < 3; ++k) u[k] /= n;
}

// Rotation by angle about the unit axis u (Rodrigues), row by row.
void axis_angle(const double* u, double angle, double* R) {
  const double c = std::cos(angle), s = std::sin(angle), v = 1 - c;
  R[0] = c + u[0] * u[0] * v;
  R[1] = u[0] * u[1] * v - u[2] * s;
  R[2] = u[0] * u[2] * v + u[1] * s;
  R[3] = u[1] * u[0] * v + u[2] * s;
  R[4] = c + u[1] * u[1] * v;
  R[5] = u[1] * u[2] * v - u[0] * s;
  R[6] = u[2] * u[0] * v - u[1] * s;
  R[7] = u[2] * u[1] * v + u[0] * s;
  R[8] = c + u[2] * u[2] * v;
}

// Orthonormal frame (as columns) of origin o, first axis towards p, second
// in the plane of q.
void frame_of(const double* o, const double* p, const double* q, double* B) {
  double e1[3] = {p[0] - o[0], p[1] - o[1], p[2] - o[2]};
  unit3(e1);
  double e2[3] = {q[0] - o[0], q[1] - o[1], q[2] - o[2]};
  const double d = dot3(e2, e1);
  for (int k = 0; k < 3; ++k) e2[k] -= d * e1[k];
  unit3(e2);
  double e3[3];
  cross3(e1, e2, e3);
  for (int r = 0; r < 3; ++r) {
    B[3 * r] = e1[r];
    B[3 * r + 1] = e2[r];
    B[3 * r + 2] = e3[r];
  }
}

}  // namespace

bool screw_from_motion(const double* R, const double* t, Screw& s) {
  // The antisymmetric part gives 2 sin(w) times the axis; near a half turn
  // it vanishes and the axis is read from R + I = 2 u u^T instead.
  double v[3] = {R[7] - R[5], R[2] - R[6], R[3] - R[1]};
  const double c = 0.5 * (R[0] + R[4] + R[8] - 1.0);
  const double sv = norm3(v);
  double w = std::atan2(0.5 * sv, c);
  if (w < 1e-9) return false;
  if (sv > 1e-6) {
    for (int k = 0; k < 3; ++k) v[k] /= sv;
  } else {
    int best = 0;
    double len[3];
    for (int j = 0; j < 3; ++j) {
      const double col[3] = {R[j] + (j == 0), R[3 + j] + (j == 1), R[6 + j] + (j == 2)};
      len[j] = norm3(col);
      if (len[j] > len[best]) best = j;
    }
    v[0] = R[best] + (best == 0);
    v[1] = R[3 + best] + (best == 1);
    v[2] = R[6 + best] + (best == 2);
    unit3(v);
    w = PI;
  }
  double d = dot3(t, v);
  if (d < 0) {
    for (int k = 0; k < 3; ++k) v[k] = -v[k];
    w = -w;
    d = -d;
  }
  if (w <= -PI + 1e-12) w += 2 * PI;
  // With t' the part of t across the axis, the axis passes through
  // (t' + cot(w/2) u x t') / 2.
  double tp[3];
  for (int k = 0; k < 3; ++k) tp[k] = t[k] - d * v[k];
  double ut[3];
  cross3(v, tp, ut);
  const double ct = std::cos(0.5 * w) / std::sin(0.5 * w);
  for (int k = 0; k < 3; ++k) {
    s.axis[k] = v[k];
    s.point[k] = 0.5 * (tp[k] + ct * ut[k]);
  }
  s.twist = w;
  s.rise = d;
  return true;
}

void apply_screw(const Screw& s, int steps, const double* x, double* out) {
  double R[9];
  axis_angle(s.axis, steps * s.twist, R);
  double d[3] = {x[0] - s.point[0], x[1] - s.point[1], x[2] - s.point[2]};
  rotate3(R, d);
  for (int k = 0; k < 3; ++k) out[k] = d[k] + s.point[k] + steps * s.rise * s.axis[k];
}

bool helix_symmetry(double twist, double tol, int max_units, int& units, int& turns) {
  const double f = std::fabs(twist) / (2 * PI);
  for (int u = 1; u <= max_units; ++u) {
    const int t = static_cast<int>(std::lround(f * u));
    if (t < 1) continue;
    if (std::fabs(2 * PI * (f - static_cast<double>(t) / u)) <= tol) {
      units = u;
      turns = t;
      return true;
    }
  }
  return false;
}

void axis_point_along_z(const double* from, const double* to, int n, double twist, double* q) {
  const double c = std::cos(twist), s = std::sin(twist);
  double bx = 0, by = 0;
  for (int k = 0; k < n; ++k) {
    const double* x = from + 3 * k;
    const double* y = to + 3 * k;
    bx += y[0] - (c * x[0] - s * x[1]);
    by += y[1] - (s * x[0] + c * x[1]);
  }
  if (n > 0) {
    bx /= n;
    by /= n;
  }
  // (I - Rz) = [[1-c, s], [-s, 1-c]], determinant 2 (1 - c).
  const double det = (1 - c) * (1 - c) + s * s;
  q[0] = ((1 - c) * bx - s * by) / det;
  q[1] = (s * bx + (1 - c) * by) / det;
  q[2] = 0;
}

double distance3(const double* a, const double* b) {
  const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return norm3(d);
}

double bond_angle(const double* a, const double* b, const double* c) {
  const double u[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  const double v[3] = {c[0] - b[0], c[1] - b[1], c[2] - b[2]};
  double x[3];
  cross3(u, v, x);
  return std::atan2(norm3(x), dot3(u, v));
}

double torsion_angle(const double* a, const double* b, const double* c, const double* d) {
  const double b1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const double b2[3] = {c[0] - b[0], c[1] - b[1], c[2] - b[2]};
  const double b3[3] = {d[0] - c[0], d[1] - c[1], d[2] - c[2]};
  double n1[3], n2[3], m[3];
  cross3(b1, b2, n1);
  cross3(b2, b3, n2);
  cross3(n1, n2, m);
  const double len = norm3(b2);
  return std::atan2(len > 0 ? dot3(m, b2) / len : 0.0, dot3(n1, n2));
}

void epsilons_123(const double* M, double* eps) {
  // M = R(z) R(y) R(x): its last row is (sin y, -cos y sin x, cos y cos x)
  // and its first column (cos z cos y, -sin z cos y, sin y).
  eps[1] = std::atan2(M[6], std::sqrt(M[7] * M[7] + M[8] * M[8]));
  eps[0] = std::atan2(-M[7], M[8]);
  eps[2] = std::atan2(-M[3], M[0]);
}

void frame_rotation(const double* o1, const double* p1, const double* q1, const double* o2,
                    const double* p2, const double* q2, double* M) {
  double B1[9], B2[9];
  frame_of(o1, p1, q1, B1);
  frame_of(o2, p2, q2, B2);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      M[3 * r + c] = B2[3 * r] * B1[3 * c] + B2[3 * r + 1] * B1[3 * c + 1] +
                     B2[3 * r + 2] * B1[3 * c + 2];
}

}  // namespace sarvoke
