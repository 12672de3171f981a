// Bessel functions of the helical structure factors: Miller's recurrence for
// one order, the run-long table of the two highest orders with its downward
// recurrence and linear interpolation, and the orders a layer line admits
// under the helix selection rule.
#pragma once

#include <cmath>

namespace sarvoke {

// J_n(x) for n >= 2 by Miller's downward recurrence, normalised with
// J_0 + 2 (J_2 + J_4 + ...) = 1.  The starting order is n + d sqrt(n) with
// 10^-d below the tolerance.  Returns 0 for x < 1e-20.  The caller
// guarantees n >= 2 (see BESJ).
double besj_miller(double x, int n, double tolerance);

// The program's entry: J_n(x) with status 0; an order below 2 is a
// programming error that prints its three lines and stops the program.
double BESJ(double x, int n, double tolerance, int& status);

inline constexpr int BESSEL_POINTS = 1001;    // table points x_k = 0.05 k, k = 1..1001
inline constexpr double BESSEL_STEP = 0.05;
inline constexpr int BESSEL_MAX_ORDER = 40;   // largest N the order search can give

struct BesselTableData {
  int N = 0;                                  // highest order handled
  bool built = false;
  // Tests of derivatives set this to evaluate J_n directly (a smooth
  // function of x) instead of interpolating the table.
  bool exact = false;
  double top[BESSEL_POINTS + 1] = {};         // J_{N+1}(x_k), k = 1..1001
  double next[BESSEL_POINTS + 1] = {};        // J_N(x_k)
  // J_0 .. J_{N+1} at every point, from the downward recurrence on the two
  // tabulated orders, run once when the table is built:
  // down[k * ROW + n] = J_n(x_k).
  static constexpr int ROW = BESSEL_MAX_ORDER + 2;
  double down[(BESSEL_POINTS + 1) * ROW] = {};
};
extern BesselTableData BesselTable;

// Highest order (at most 40) whose value at x = 0.05 is not zero.
int highest_bessel_order();

// Fills the table for order N (J_{N+1} and J_N at every point).
void build_bessel_table(BesselTableData& t, int N);

// J_0 .. J_{N+1} at x >= 0 from the table: the values of the downward
// recurrence at the two neighbouring points, interpolated linearly (below
// the first point, between x = 0 and x = 0.05).  Returns false when x lies
// beyond the table (x >= 50.05).
bool bessel_values(const BesselTableData& t, double x, double* J);
// The same for the orders 0 .. top only (top <= N + 1).
bool bessel_values(const BesselTableData& t, double x, int top, double* J);

// Where x falls in the table: row (0 below the first point) and fraction.
// Returns false beyond the table, as bessel_values.
inline bool bessel_place(double x, int& row, double& frac) {
  const double u = x / BESSEL_STEP;
  const int k = static_cast<int>(std::floor(u));
  if (k + 1 > BESSEL_POINTS) return false;
  row = k < 0 ? 0 : k;
  frac = u - k;
  return true;
}

// J_n (0 <= n <= N + 1) for the orders n[0..norders-1] of count atoms
// placed in the table at row[i] (0 below the first point) and fraction
// frac[i], argument x[i]: the same interpolation as bessel_values, atom by
// atom (each atom reads its two table rows once); J_{n[j]} of atom i at
// J[j * stride + i].
void bessel_orders_values(const BesselTableData& t, const int* n, int norders, int count,
                          const int* row, const double* frac, const double* x, double* J,
                          long stride);

// Orders n admitted on layer line L by L = T' n + U m with |n| <= N, in
// increasing order.  Returns how many were found (up to cap stored).
int helix_orders(int L, int U, int Tprime, int N, int* orders, int cap);

}  // namespace sarvoke
