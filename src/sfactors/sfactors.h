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

// Forgets the run-long state of both phases (start of a run).
void reset_sfactors();

}  // namespace sarvoke
