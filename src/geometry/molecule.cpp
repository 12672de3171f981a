/*
 * Builds the transform that places one molecule and the helix steps of its residues.
 * moleculeTransform combines mu, sense, F, E, O and (U, V, W) into T, together with the
 * derivatives by mu, U, V and W.
 */
#include "geometry/molecule.h"

#include <cmath>
#include <initializer_list>

#include "geometry/helpers.h"

namespace sarvoke {

int moleculeTransform(double mu, double U, double V, double W, int sense, const double* E,
                      const double* e, const double* O, const double* F, double* T) {
  // Returns 53, leaving T untouched, unless E keeps z apart from x and y.
  if (std::fabs(E[2]) + std::fabs(E[5]) + std::fabs(E[6]) + std::fabs(E[7]) > 1e-5) return 53;
  const double c = std::cos(mu), s = std::sin(mu);
  // A negative sense starts R from diag(1,-1,-1); dR swaps Z for dZ/dmu, since only Z depends on
  // mu.
  const double sg = sense < 0 ? -1.0 : 1.0;
  const double Z[9] = {c, -s, 0, s, c, 0, 0, 0, 1};
  const double Zd[9] = {-s, -c, 0, c, -s, 0, 0, 0, 0};
  double* R = T + MT_R;
  double* dR = T + MT_DMU;
  for (int n = 0; n < 9; ++n) R[n] = dR[n] = 0.0;
  R[0] = dR[0] = 1.0;
  R[4] = dR[4] = sg;
  R[8] = dR[8] = sg;
  for (const double* A : {Z, F, E, O}) premultiply3(A, R);
  for (const double* A : {Zd, F, E, O}) premultiply3(A, dR);

  double u[3] = {U, V, W};
  rotate3(E, u);
  for (int k = 0; k < 3; ++k) u[k] += e[k];
  rotate3(O, u);
  for (int k = 0; k < 3; ++k) T[MT_T + k] = u[k];
  // dT/dU, dT/dV, dT/dW are the columns of O E.
  double OE[9];
  for (int n = 0; n < 9; ++n) OE[n] = E[n];
  premultiply3(O, OE);
  for (int k = 0; k < 3; ++k) {
    T[MT_DU + k] = OE[3 * k + 0];
    T[MT_DV + k] = OE[3 * k + 1];
    T[MT_DW + k] = OE[3 * k + 2];
  }

  const double lim = 1e-5;
  // Returns 54, with T already written, when R's xy block is not orthonormal within 1e-5 or R[8]
  // is not ±1.
  if (std::fabs(std::fabs((R[0] * R[4] - R[1] * R[3]) * R[8]) - 1.0) > lim ||
      std::fabs(R[0] * R[1] + R[3] * R[4]) > lim || std::fabs(R[8] * R[8] - 1.0) > lim ||
      std::fabs(R[0] * R[0] + R[3] * R[3] - 1.0) > lim ||
      std::fabs(R[1] * R[1] + R[4] * R[4] - 1.0) > lim)
    return 54;
  return 0;
}

HelixStep::HelixStep(int r, int sign, double twist, double rise)
    : ct(std::cos((r - 1) * twist)), st(std::sin((r - 1) * twist)), h((r - 1) * rise), s(sign) {}

void helixPoint(const double* xyz, int r, int s, double twist, double rise, double* p) {
  HelixStep(r, s, twist, rise).apply(xyz, p);
}

// Gives only the linear part, without the rise: r=1, s=-1 gives diag(1,-1,-1).
void helixLinear(int r, int s, double twist, double* H) {
  const double t = (r - 1) * twist;
  const double ct = std::cos(t), st = std::sin(t);
  H[0] = ct;
  H[1] = -st;
  H[2] = 0;
  H[3] = s * st;
  H[4] = s * ct;
  H[5] = 0;
  H[6] = 0;
  H[7] = 0;
  H[8] = s;
}

}  // namespace sarvoke
