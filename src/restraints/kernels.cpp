/*
 * Computes condition geometry from raw coordinate triples. A torsion is found by turning the
 * middle bond onto y. A bond angle and a plane tilt each come with nine-entry gradients laid out
 * per atom. The last function picks the axes of a collinearity row. Failures come back only as
 * return codes 22, 23 or 24, and nothing is kept between calls.
 */
#include "restraints/kernels.h"

#include <cmath>

#include "common/constants.h"
#include "geometry/helpers.h"

namespace sarvoke {

int dihedral(const double* p1, const double* p2, const double* p3, const double* p4,
             double& value) {
  value = 0.0;
  double a[3], b[3], c[3];
  for (int k = 0; k < 3; ++k) {
    a[k] = p1[k] - p2[k];
    b[k] = p3[k] - p2[k];
    c[k] = p4[k] - p3[k];
  }
  // phi and psi turn the frame so b lies along y; A and C are the components of a and c across b
  // in that frame, and the torsion is the difference of their polar angles.
  const double phi = std::atan2(-b[2], b[0]);
  const double r = std::sqrt(b[0] * b[0] + b[2] * b[2]);
  // Both r and b_y vanish only when b has no length; b along y alone still gives phi = 0 and a
  // usable frame.
  if (r < COND_TOL && std::fabs(b[1]) < COND_TOL) return 24;
  const double psi = std::atan2(b[1], r);
  const double cf = std::cos(phi), sf = std::sin(phi), cs = std::cos(psi), ss = std::sin(psi);
  const double A1 = a[1] * cs - a[0] * ss * cf + a[2] * ss * sf;
  const double A2 = a[2] * cf + a[0] * sf;
  const double C1 = c[1] * cs - c[0] * ss * cf + c[2] * ss * sf;
  const double C2 = c[2] * cf + c[0] * sf;
  if (std::fabs(A1) < COND_TOL && std::fabs(A2) < COND_TOL) return 24;
  if (std::fabs(C1) < COND_TOL && std::fabs(C2) < COND_TOL) return 24;
  value = wrap_angle(std::atan2(C2, C1) - std::atan2(A2, A1));
  return 0;
}

int bond_angle(const double* p1, const double* p2, const double* p3, double& theta, double* g) {
  double u[3], v[3];
  for (int k = 0; k < 3; ++k) {
    u[k] = p1[k] - p2[k];
    v[k] = p3[k] - p2[k];
  }
  const double nu = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
  const double nv = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  theta = 0.0;
  for (int k = 0; k < 9; ++k) g[k] = 0.0;
  if (nu < COND_TOL || nv < COND_TOL) return 22;
  double c = (u[0] * v[0] + u[1] * v[1] + u[2] * v[2]) / (nu * nv);
  // Rounding can push the cosine just past plus or minus one, where acos would give NaN.
  if (c > 1.0) c = 1.0;
  if (c < -1.0) c = -1.0;
  theta = std::acos(c);
  if (theta < COND_TOL || theta > PI - COND_TOL) return 23;
  // d theta = -d cos / sin theta; for u = (1,0,0), v = (0,1,0): c = 0, f = -1, so moving p1 along
  // +y lowers the angle.
  const double f = -1.0 / std::sin(theta);
  for (int k = 0; k < 3; ++k) {
    const double du = f * (v[k] / (nu * nv) - c * u[k] / (nu * nu));
    const double dv = f * (u[k] / (nu * nv) - c * v[k] / (nv * nv));
    g[k] = du;
    g[6 + k] = dv;
    // p2 enters both u and v with a minus sign, so its gradient is minus the sum of the other two.
    g[3 + k] = -du - dv;
  }
  return 0;
}

int plane_tilt(const double* pi, const double* pj, const double* pk, double& gamma, double* g) {
  double u[3], v[3], n[3];
  for (int k = 0; k < 3; ++k) {
    u[k] = pj[k] - pk[k];
    v[k] = pi[k] - pk[k];
  }
  cross3(u, v, n);
  const double nn = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  gamma = 0.0;
  for (int k = 0; k < 9; ++k) g[k] = 0.0;
  if (nn < COND_TOL) return 24;
  double c = n[2] / nn;
  if (c > 1.0) c = 1.0;
  if (c < -1.0) c = -1.0;
  gamma = std::acos(c);
  double sign = 1.0;
  // Folding into [0, pi/2] treats both normal directions alike, and sign flips the derivative to
  // match.
  if (gamma >= HALFPI) {
    gamma = PI - gamma;
    sign = -1.0;
  }
  if (gamma < COND_TOL) return 24;
  const double f = -sign / (nn * std::sin(gamma));
  // n_z = u_x v_y - u_y v_x with u = pj - pk, v = pi - pk.
  g[0] = f * (-u[1]);  // d n_z / d pi_x = -u_y
  g[1] = f * u[0];     // d n_z / d pi_y = u_x
  g[3] = f * v[1];     // d n_z / d pj_x = v_y
  g[4] = f * (-v[0]);  // d n_z / d pj_y = -v_x
  // n_z has no z terms, so g[2], g[5] and g[8] stay zero; pk's share follows because moving all
  // three atoms together leaves n unchanged.
  g[6] = -g[0] - g[3];
  g[7] = -g[1] - g[4];
  return 0;
}

int collinear_axes(const double* a, int& j1, int& j2) {
  if (a[0] * a[0] + a[1] * a[1] + a[2] * a[2] < COND_TOL) return 22;
  const double ax = std::fabs(a[0]), ay = std::fabs(a[1]), az = std::fabs(a[2]);
  int m = 0;
  if (ay > az && ay > ax)
    m = 1;
  else if (az > ay && az > ax)
    m = 2;
  j1 = m == 0 ? 1 : 0;
  j2 = m == 2 ? 1 : 2;
  return 0;
}

}  // namespace sarvoke
