#pragma once
// Values that filmat and solve read from tables owned by other subsystems.
// Each accessor names the table it stands for.

namespace sarvoke {

// Solution settings of cycle control, in internal units (angles in radians,
// the filter split into a filter number or a filter size).
struct SolutionSettingsView {
    double max_angle = 0.0;          // Max Angle Shift
    double max_dist = 0.0;           // Max Dist Shift, Angstrom
    double damping = 1.0;            // Damping Factor
    int filter_number = 0;           // Filter Number (0: use the filter size)
    double filter_size = 0.0;        // Filter Size
    double convergence_limit = 0.0;  // Convergency Limit
};
SolutionSettingsView lsq_solution_settings();

// Cruickshank spectrum of the structure-factor phase, the weighting
// constants A, B, C (updated in place by the analysis), the bin division
// factor and the count of Bragg reflections used this cycle.
struct CruickshankView {
    const double* count = nullptr;   // ten bins
    const double* ampsum = nullptr;
    const double* wsqsum = nullptr;
    double* a = nullptr;
    double* b = nullptr;
    double* c = nullptr;
    double division_factor = 0.0;
    int bragg_used = 0;
};
CruickshankView lsq_cruickshank();

// Condition number of the k-th applied constraint (k = 1..NCNST), for the
// index print of the normal matrix.
int lsq_constraint_number(int k);

// Number of data of the cycle (cycle control starts it, contributors add).
int lsq_number_of_data();

// Convergence: stops the cycling of the current CL block.
void lsq_mark_converged();

// What solve hands back to cycle control, which owns the dump file and the
// final punch: cycle control sets these (null members do nothing).
struct SolveHooks {
    // Writes the dump record of the current parameters (cycle number, thetas
    // of atoms 4.., taus of atoms 3.., all others) on the dump file.
    void (*write_dump_record)() = nullptr;
    // The shifts of a solution have been applied: a refined model exists.
    void (*model_solved)() = nullptr;
};
void set_solve_hooks(const SolveHooks& hooks);

void lsq_write_dump_record();
void lsq_model_solved();

}  // namespace sarvoke
