// Structure factors: the trigonometric phase (crystalline models) and the
// Bessel phase (helical models).
#pragma once

#include <functional>

namespace sarvoke {

void sftrig();
void sfbess();

// Values of reflection i from the last call of either phase: A + iB of
// a Bragg reflection, its modulus sqrt(M |F|^2) and phase in degrees.
struct ReflectionValues {
  double A = 0, B = 0, Mod = 0, Phase = 0;
};
ReflectionValues sf_reflection_values(int i);

// Observer of completed spots (tests): spot number, calculated amplitude Fc
// on the observed scale, and in refinement cycles the derivatives of Fc
// with respect to the refined parameters (nullptr otherwise, n = NVPAR).
using SpotObserver = std::function<void(int spot, double Fc, const double* d, int n)>;
void set_spot_observer(SpotObserver observer);

// Threads of the first stage of both structure-factor phases (0: as many
// as the OpenMP runtime offers, one on a one-core machine).  The listing,
// punch and normal equations do not depend on it.
void set_sf_threads(int n);
// The threads the first stage runs on now.
int sf_threads();

// The calculated amplitude on the observed scale (K Fc, as the listing's
// F-calc) of continuous points of layer line L at the radii R[0..n-1], for
// the model of the last Bessel call; for the pictures only, nothing else
// reads it.  Returns how many were computed (0 without a Bessel call; fewer
// when a radius takes an atom beyond the Bessel table).
int continuous_curve(int L, const double* R, int n, double* KFc);

// Forgets the run-long state of both phases (start of a run).
void reset_sfactors();

}  // namespace sarvoke
