/*
 * Sums powers of each bin's mean amplitude, weighted by the bin counts. It solves the normal
 * equations for A, B and C by Cramer's rule, then for B and C with A held, stopping at the first
 * singular system.
 */
#include "lsq/cruick.h"

#include <cmath>

namespace sarvoke {

CruickFit cruick_fit(const double* count, const double* ampsum, const double* wsqsum, double a) {
    CruickFit o;
    for (int b = 0; b < CRUICK_BINS; ++b) {
        const double e = count[b];
        // A count below 0.5 marks an empty bin; skipping it keeps the divisions by e away from
        // zero.
        if (e < 0.5) continue;
        const double f = ampsum[b] / e;
        const double l = a * wsqsum[b] / e;
        double fp = 1.0;
        // S[p] sums e*f^p for p up to 4, T[p] sums e*f^p*l for p up to 2, and U sums e*f^p*(l-a)
        // for p 1 and 2.
        for (int p = 0; p <= 4; ++p) {
            o.S[p] += e * fp;
            if (p <= 2) o.T[p] += e * fp * l;
            if (p == 1 || p == 2) o.U[p - 1] += e * fp * (l - a);
            fp *= f;
        }
    }
    const double* S = o.S;
    const double* T = o.T;
    // Set 1 by Cramer's rule on the symmetric 3 x 3 system.
    auto det3 = [](double a11, double a12, double a13, double a21, double a22, double a23,
                   double a31, double a32, double a33) {
        return a11 * (a22 * a33 - a23 * a32) - a12 * (a21 * a33 - a23 * a31) +
               a13 * (a21 * a32 - a22 * a31);
    };
    const double d = det3(S[0], S[1], S[2], S[1], S[2], S[3], S[2], S[3], S[4]);
    if (std::fabs(d) < 0.00001) {
        o.status = 1;
        return o;
    }
    o.a1 = det3(T[0], S[1], S[2], T[1], S[2], S[3], T[2], S[3], S[4]) / d;
    o.b1 = det3(S[0], T[0], S[2], S[1], T[1], S[3], S[2], T[2], S[4]) / d;
    o.c1 = det3(S[0], S[1], T[0], S[1], S[2], T[1], S[2], S[3], T[2]) / d;
    // Set 2: A kept, 2 x 2 system for B and C.
    const double d2 = S[2] * S[4] - S[3] * S[3];
    if (std::fabs(d2) < 0.00001) {
        o.status = 2;
        return o;
    }
    o.b2 = (o.U[0] * S[4] - S[3] * o.U[1]) / d2;
    o.c2 = (S[2] * o.U[1] - o.U[0] * S[3]) / d2;
    return o;
}

}  // namespace sarvoke

namespace sarvoke {
int cruick_set_to_implement(int sf_value, double set1_a) {
    if (sf_value == 1) return 0;
    // A set-1 A that is not positive, NaN included, gives set 2. For example, value 3 with A = 0.5
    // gives 1.
    if (!(set1_a > 0.0) || sf_value == 2) return 2;
    return 1;
}
}  // namespace sarvoke
