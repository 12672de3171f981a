/*
 * Provides Bessel functions J_n for the helical structure factors. besj_miller evaluates one order
 * by downward recurrence, and highest_bessel_order uses it to choose N. build_bessel_table stores
 * J_{N+1} and J_N at each point x = 0.05 k and recurs down to J_0 there once; bessel_values and
 * bessel_orders_values interpolate that table, so it must be built first. helix_orders lists the
 * orders a layer line admits.
 */
#include "sfactors/bessel.h"

#include <cmath>
#include <string>

#include "io/listing.h"
#include "io/runfiles.h"

namespace sarvoke {

BesselTableData BesselTable;

double besj_miller(double x, int n, double tolerance) {
  if (x < 1e-20) return 0.0;
  // d is the first digit count with 10^-d below the tolerance, at most 30: tolerance 0.001 gives d
  // = 4, since 10^-3 is not below it.
  int d = 1;
  while (std::pow(10.0, -d) >= tolerance && d < 30) ++d;
  // n = 10 with d = 4 gives 10 + 4 * 3.162 = 22.6, truncated to 22; an odd start drops by one so
  // the seed value 1 counts as an even order.
  int m = static_cast<int>(n + d * std::sqrt(static_cast<double>(n)));
  if (m % 2 != 0) --m;
  double jp1 = 0.0, j = 1.0;  // J_{k+1}, J_k
  double keep = m == n ? j : 0.0;
  double even = m % 2 == 0 ? j : 0.0;
  for (int k = m; k >= 1; --k) {
    const double jm1 = (2.0 * k / x) * j - jp1;
    jp1 = j;
    j = jm1;
    if (k - 1 == n) keep = j;
    if ((k - 1) % 2 == 0) even += j;
    // One common factor keeps the ratios, which are all the final quotient uses, and stops
    // overflow from high starting orders.
    if (std::fabs(j) > 1e10) {
      j *= 1e-10;
      jp1 *= 1e-10;
      keep *= 1e-10;
      even *= 1e-10;
    }
  }
  // j is now J_0 (unnormalised), even = J_0 + J_2 + ...
  return keep / (2.0 * even - j);
}

double BESJ(double x, int n, double tolerance, int& status) {
  status = 0;
  if (n < 2) {
    lst("Programming error");
    lst("BESJ called for Bessel order = " + std::to_string(n));
    lst("Aborting computation in BESJ");
    close_all_units();
    throw RunEnd{1};
  }
  return besj_miller(x, n, tolerance);
}

int highest_bessel_order() {
  int N = 10;
  for (int k = 0; k < 31; ++k) {
    // An exact zero means J_N(0.05) underflowed. N runs from 10 to at most 41, so the result lies
    // between 9 and 40, and is 40 when no order underflows.
    if (besj_miller(0.05, N, 0.001) == 0.0) break;
    ++N;
  }
  return N - 1;
}

namespace {

// Downward recurrence at x from J_{N+1} and J_N; J[0..N+1] receive the values.
inline void recur(double x, int N, double top, double next, double* J) {
  J[N + 1] = top;
  J[N] = next;
  const double inv = 2.0 / x;
  for (int n = N; n >= 1; --n) J[n - 1] = (n * inv) * J[n] - J[n + 1];
}

}  // namespace

void build_bessel_table(BesselTableData& t, int N) {
  t.N = N;
  for (int k = 1; k <= BESSEL_POINTS; ++k) {
    const double x = BESSEL_STEP * k;
    t.top[k] = besj_miller(x, N + 1, 0.001);
    t.next[k] = besj_miller(x, N, 0.001);
    recur(x, N, t.top[k], t.next[k], t.down + k * BesselTableData::ROW);
  }
  t.built = true;
}


bool bessel_values(const BesselTableData& t, double x, double* J) {
  return bessel_values(t, x, t.N + 1, J);
}

bool bessel_values(const BesselTableData& t, double x, int top, double* J) {
  const int N = top - 1;
  const double u = x / BESSEL_STEP;
  const int k = static_cast<int>(std::floor(u));
  const double f = u - k;
  // x = 50.04 gives k = 1000 and interpolates rows 1000 and 1001, while x = 51 gives k = 1020 and
  // fails. The exact mode shares this range because the check comes first.
  if (k + 1 > BESSEL_POINTS) return false;
  if (t.exact) {
    for (int n = 0; n <= top; ++n) J[n] = std::cyl_bessel_j(static_cast<double>(n), x);
    return true;
  }
  const int R = BesselTableData::ROW;
  if (k >= 1) {
    const double* lo = t.down + k * R;
    const double* hi = lo + R;
    for (int n = 0; n <= N + 1; ++n) J[n] = lo[n] + f * (hi[n] - lo[n]);
    return true;
  }
  // Below the first point J_n runs linearly from its value at 0 (1 for J_0, 0 for the rest) to row
  // 1: x = 0.02 gives f = 0.4 and J_0 = 0.4 J_0(0.05) + 0.6.
  const double* at = t.down + R;
  for (int n = 1; n <= N + 1; ++n) J[n] = f * at[n];
  J[0] = f * at[0] + 1.0 - f;
  return true;
}

// Built for the baseline and for AVX2 machines, without fused multiply-add
// in either: both give the same bits.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__)
__attribute__((target_clones("avx2", "default")))
#endif
void bessel_orders_values(const BesselTableData& t, const int* n, int norders, int count,
                          const int* row, const double* frac, const double* x, double* J,
                          long stride) {
  if (t.exact) {
    for (int j = 0; j < norders; ++j)
      for (int i = 0; i < count; ++i)
        J[j * stride + i] = std::cyl_bessel_j(static_cast<double>(n[j]), x[i]);
    return;
  }
  const int R = BesselTableData::ROW;
  for (int i = 0; i < count; ++i) {
    const double f = frac[i];
    const double* lo = t.down + row[i] * R;
    // Row 0 holds zeros: below the first point f J_n(0.05), except J_0,
    // which rises to 1 at 0.
    const bool below = row[i] < 1;
    for (int j = 0; j < norders; ++j) {
      const int m = n[j];
      J[j * stride + i] = below && m == 0 ? f * lo[R] + 1.0 - f : lo[m] + f * (lo[R + m] - lo[m]);
    }
  }
}

// With T' > 0 and |n| <= N, m lies between (L - T'N)/U and (L + T'N)/U, each bound widened by
// 0.001 against rounding, and falling m gives rising n. For L = 1, U = 10, T' = 3, N = 10, m runs
// from 3 down to -2, and only m = 1 and m = -2 give whole n: the orders -3 and 7.
int helix_orders(int L, int U, int Tprime, int N, int* orders, int cap) {
  if (U < 1 || Tprime == 0) return 0;
  const double tn = static_cast<double>(Tprime) * N;
  const int mhi = static_cast<int>(std::floor((L + tn) / U + 0.001));
  const int mlo = static_cast<int>(std::ceil((L - tn) / U - 0.001));
  int count = 0;
  for (int m = mhi; m >= mlo; --m) {
    const double n = static_cast<double>(L - static_cast<long long>(U) * m) / Tprime;
    const double r = std::nearbyint(n);
    if (std::fabs(n - r) > 0.001 || std::fabs(r) > N) continue;
    if (count < cap) orders[count] = static_cast<int>(r);
    ++count;
  }
  return count;
}

}  // namespace sarvoke
