#pragma once
// Shift arithmetic of the refinement: angle wrap, tau reflection, shift
// limits and damping, elastic-bound following and the interpolation of the
// optimised shift length. Pure functions.

#include "common/constants.h"  // wrap_angle

namespace sarvoke {

struct TauShift {
    double tau = 0.0;   // new tau in [0, pi]
    bool flip = false;  // theta of the same atom must turn by pi
};
// New tau = atan2(|sin a|, cos a) with a = tau + shift; flips when sin a <= 0.
TauShift shift_tau(double tau, double shift);

// Reflects a tau that left (0, pi) back into range (optimised-shift trials):
// below pi/2 to -tau, otherwise to 2 pi - tau.
double reflect_tau(double tau);

// Limit class of a varied other with number p (1-based) in the list of
// others, G general others and ns structures. edge is 1..3 for the
// fractional translations U, V, W (cell edge a, b, c), else 0.
enum class LimitKind { None, Angle, Distance };
struct OtherLimit {
    LimitKind kind = LimitKind::None;
    int edge = 0;
};
OtherLimit other_limit(int p, int G, int ns);

// Shift Scaling Factor before damping. ang holds the shifts of the varied
// thetas and taus; oth/oth_p the shifts and numbers of the varied others;
// cell the edges a, b, c for the fractional translations.
double shift_scaling_factor(int nang, const double* ang, int noth, const double* oth,
                            const int* oth_p, int G, int ns, const double cell[3],
                            double max_angle, double max_dist);

// Applies the damping factor when it is above 1e-50.
double damped_factor(double factor, double damping);

// Multiplies shifts[0..n) by factor; returns the mean magnitude.
double scale_shifts(int n, double* shifts, double factor);

// Elastic bound of an angular other following a wrapped value: moved by
// 2 pi when that brings it closer; a bound of 400 degrees never moves.
double follow_bound(double bound, double value);

// Interpolation of the optimised shift length from the constraint sums at
// 0, 1 and 2 steps.
struct ShiftOptimum {
    double t = 0.0, m = 0.0;
    double interpolated = 0.0;  // v (0 when unsuccessful)
    double taken = 1.0;         // factor taken
    double estimated_min = 0.0;
    bool success = true;
};
ShiftOptimum optimise_shift_factor(double s0, double s1, double s2);

}  // namespace sarvoke
