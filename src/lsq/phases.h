#pragma once
// The two phases of the least-squares subsystem.

namespace sarvoke {

// Completes the normal matrix (mirror, optional print, zero-row checks), or
// performs the Cruickshank analysis in a structure-factor run.
void filmat();

// Decomposes and inverts the normal matrix, limits and applies the shifts,
// reports them and tests convergence; steps the optimised-shift trials.
void solve();

}  // namespace sarvoke
