#pragma once
// State of the solve phase that outlives one call: results read by other
// phases and the flags and optimised-shift trial state kept over the run.

namespace sarvoke {

struct OptimisedShiftState {
    int trial = 0;            // trial counter
    double step = 0.0;        // current step, in units of the shift vector
    double s0 = 0.0, s1 = 0.0, s2 = 0.0;
    bool final_step = false;
    double old_scaler = 0.0;
    double new_scaler = 0.0;
    // Saved copies exchanged with the live settings at the start and the end
    // of the trials (the run mode's copy is -2 so the first exchange enters
    // the trial mode).
    int run_mode = -2;
    int nvpar = 0, nthref = 0, ntaref = 0, notref = 0;
    int restraints = 0;
    int cr = 0, cn = 0, sc = 0, cc = 0;
};

struct SolveStateTable {
    double shift_scaling = 1.0;   // Shift Scaling Factor of the cycle
    int filtered = 0;             // f
    int degrees_of_freedom = 0;
    int data_excess = 0;
    int modified_data_total = 0;
    double weight_scaler = 0.0;   // multiplies all variances
    double mean_shift = 0.0;
    bool converged = false;       // convergence flag of the cycle ("Yes")
    bool divergence_suppressed = false;  // FO sets, NF clears
    bool optimise = false;               // OS sets, NS clears
    OptimisedShiftState opt;
};

extern SolveStateTable SolveState;

// Clears the run-long state (flags, saved copies) for a new run.
void reset_solve_state();

}  // namespace sarvoke
