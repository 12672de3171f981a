#pragma once
// Cruickshank weighting analysis: fits the mean weighted squared difference
// of ten amplitude bins as A + B F + C F^2 (set 1) or, with A fixed, as
// A + B F + C F^2 for B and C only (set 2).

namespace sarvoke {

inline constexpr int CRUICK_BINS = 10;

struct CruickFit {
    // 0 both sets solved; 1 set-1 system singular; 2 set-2 system singular.
    int status = 0;
    double a1 = 0.0, b1 = 0.0, c1 = 0.0;  // set 1
    double b2 = 0.0, c2 = 0.0;            // set 2 (A as given)
    double S[5] = {};                     // S0..S4
    double T[3] = {};                     // T0..T2
    double U[2] = {};                     // U1, U2
};

// count, ampsum, wsqsum: per bin the number of reflections, the sum of the
// scaled observed amplitudes and the sum of the weighted squared differences;
// bins with count < 0.5 are skipped. a is the current constant A.
CruickFit cruick_fit(const double* count, const double* ampsum, const double* wsqsum, double a);

}  // namespace sarvoke

namespace sarvoke {
// Which set the analysis implements for run-type value sf_value: 0 none
// (value 1: values shown only), 2 when the set-1 A is not positive or the
// value is 2, else 1.
int cruick_set_to_implement(int sf_value, double set1_a);
}  // namespace sarvoke
