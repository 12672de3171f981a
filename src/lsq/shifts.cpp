/*
 * Implements the pure shift arithmetic of the refinement. A tau is kept in [0, pi] through atan2
 * of |sin|, and a trial tau is mirrored back into range. Each varied other's list number is
 * classified as an angle or a distance, and the limit ratios give the shift scaling factor. Three
 * constraint sums are fitted with a parabola to choose the shift length. No state is shared:
 * callers pass arrays, counts and limits.
 */
#include "lsq/shifts.h"

#include <cmath>

namespace sarvoke {

// Example: tau 3.0, shift 0.3 gives a = 3.3 and sin a about -0.158. The new tau is atan2(0.158,
// -0.987), about 2.983 (that is 2 pi - 3.3), and flip is set.
TauShift shift_tau(double tau, double shift) {
    const double a = tau + shift;
    const double s = std::sin(a);
    TauShift out;
    out.tau = std::atan2(std::fabs(s), std::cos(a));
    // Written as a negated comparison, so a zero or NaN sine also counts as a flip.
    out.flip = !(s > 0.0);
    return out;
}

double reflect_tau(double tau) {
    if (tau > 0.0 && tau < PI) return tau;
    // Example: -0.2 becomes 0.2, and 3.5 becomes 2 pi - 3.5, about 2.783.
    return tau < 0.5 * PI ? -tau : 2.0 * PI - tau;
}

OtherLimit other_limit(int p, int G, int ns) {
    OtherLimit out;
    // Numbers 1..G are the general others; they keep kind None and never limit the factor.
    if (p <= G) return out;
    if (p <= G + 4 * ns) {
        // Four numbers per structure follow, of which the fourth of each group is a distance. With
        // G 4 and ns 2, p 5..7 are angles, p 8 is a distance, and p 9..12 repeat the pattern.
        out.kind = (p - G - 1) % 4 == 3 ? LimitKind::Distance : LimitKind::Angle;
        return out;
    }
    // Beyond the structures come groups of four: an angle, then three distances on edges 1..3.
    // With G 4 and ns 2, p 13 is an angle and p 14 a distance on edge a.
    const int r = (p - G - 4 * ns - 1) % 4;
    if (r == 0) {
        out.kind = LimitKind::Angle;
    } else {
        out.kind = LimitKind::Distance;
        out.edge = r;
    }
    return out;
}

double shift_scaling_factor(int nang, const double* ang, int noth, const double* oth,
                            const int* oth_p, int G, int ns, const double cell[3],
                            double max_angle, double max_dist) {
    double factor = 1.0;
    if (nang > 0) {
        // Starting the maximum at max_angle keeps the factor at 1 or below. Example: max_angle 0.1
        // and a largest angular shift of 0.4 give 0.25.
        double m = max_angle;
        for (int i = 0; i < nang; ++i) m = std::fmax(m, std::fabs(ang[i]));
        if (m > 1e-16) factor = max_angle / m;
    }
    for (int i = 0; i < noth; ++i) {
        const OtherLimit lim = other_limit(oth_p[i], G, ns);
        double cand = 1.0;
        if (lim.kind == LimitKind::Angle) {
            cand = max_angle / std::fmax(max_angle, std::fabs(oth[i]));
        } else if (lim.kind == LimitKind::Distance) {
            // A fractional translation becomes a length on its cell edge: a shift of 0.01 on an
            // edge of 30 is 0.3.
            const double d = lim.edge > 0 ? oth[i] * cell[lim.edge - 1] : oth[i];
            cand = max_dist / std::fmax(max_dist, std::fabs(d));
        } else {
            continue;
        }
        // The smallest candidate wins, so the most limited parameter scales the whole vector.
        factor = std::fmin(factor, cand);
    }
    return factor;
}

double damped_factor(double factor, double damping) {
    return damping > 1e-50 ? factor * damping : factor;
}

double scale_shifts(int n, double* shifts, double factor) {
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        shifts[i] *= factor;
        sum += std::fabs(shifts[i]);
    }
    // An empty list returns 0 instead of dividing.
    return n > 0 ? sum / n : 0.0;
}

double follow_bound(double bound, double value) {
    const double degrees = bound * 180.0 / PI;
    if (degrees >= 399.5 && degrees < 400.5) return bound;  // 400 degrees: no following
    const double d = std::fabs(bound - value);
    // Example: bound 3.0 and value -3.0 are 6 apart, but bound - 2 pi lies about 0.28 from the
    // value, so -3.283 is returned.
    if (std::fabs(bound - value + 2.0 * PI) < d) return bound + 2.0 * PI;
    if (std::fabs(bound - value - 2.0 * PI) < d) return bound - 2.0 * PI;
    return bound;
}

ShiftOptimum optimise_shift_factor(double s0, double s1, double s2) {
    ShiftOptimum o;
    // These are the coefficients of s(v) = s0 + m v + t v^2 through the sums at 0, 1 and 2 steps.
    o.t = (s2 + s0) / 2.0 - s1;
    o.m = 2.0 * s1 - (s2 + 3.0 * s0) / 2.0;
    // A flat or downward parabola has no minimum, so the better of the two trial steps is taken.
    if (o.t < 0.00001) {
        o.success = false;
        o.taken = s2 < s1 ? 2.0 : 1.0;
        o.estimated_min = s2 < s1 ? s2 : s1;
        o.interpolated = 0.0;
        return o;
    }
    // Vertex -m / 2t. Example: s0 1, s1 0.5, s2 0.5 give t 0.25 and m -0.75, so v is 1.5 and the
    // estimated minimum is 0.4375.
    const double v = -(o.m / 2.0) / o.t;
    o.interpolated = v;
    o.estimated_min = o.m * v + o.t * v * v + s0;
    // A vertex below 0.1 is taken as 0.5, and one above 2 is capped at 2.
    o.taken = v < 0.1 ? 0.5 : (v > 2.0 ? 2.0 : v);
    return o;
}

}  // namespace sarvoke
