#pragma once
// The two phases of the least-squares subsystem.

namespace sarvoke {

// Completes the normal matrix (mirror, optional print, zero-row checks), or
// performs the Cruickshank analysis in a structure-factor run.
void filmat();

// Decomposes and inverts the normal matrix, limits and applies the shifts,
// reports them and tests convergence; steps the optimised-shift trials.
void solve();

// A run that stops during the optimised-shift trials: takes the model back
// from the trial point to where the trials started and restores the list
// counts and listing codes the trials had exchanged, so that the closing
// punch and summary see the real model and layout.  Nothing otherwise.
void abandon_optimised_shifts();

}  // namespace sarvoke
