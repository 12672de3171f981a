// Accessors of lsq_access.h: the tables of cycle control and of the X-ray
// data.
#include "lsq/lsq_access.h"

#include <cmath>

#include "common/conditions.h"
#include "common/constants.h"
#include "common/cycle.h"
#include "common/xray.h"
#include "lsq/normal.h"

namespace sarvoke {

namespace {
SolveHooks g_hooks;
}  // namespace

void set_solve_hooks(const SolveHooks& hooks) { g_hooks = hooks; }

SolutionSettingsView lsq_solution_settings() {
    const SolutionSettingsTable& t = SolutionSettings;
    SolutionSettingsView s;
    s.max_angle = t.max_angle_shift * DTOR;
    s.max_dist = t.max_dist_shift;
    s.damping = t.damping;
    if (t.filter >= 0.9999) {
        // Any filter number above the capacity of the equations leaves no
        // eigenvalue (error 39); larger values are not converted as given.
        s.filter_number = t.filter > EQUN_MAX ? EQUN_MAX + 1 : static_cast<int>(std::lround(t.filter));
    } else {
        s.filter_number = 0;
        s.filter_size = t.filter;
    }
    s.convergence_limit = t.convergence;
    return s;
}

// The Cruickshank spectrum of the structure-factor phase and the weighting
// constants of the X-ray data.
CruickshankView lsq_cruickshank() {
    CruickshankSpectrumTable& P = CruickshankSpectrum;
    CruickshankView v;
    v.count = P.count;
    v.ampsum = P.ampsum;
    v.wsqsum = P.wsqsum;
    v.a = &xray.A;
    v.b = &xray.B;
    v.c = &xray.C;
    v.division_factor = xray.division_factor;
    v.bragg_used = P.bragg_used;
    return v;
}

int lsq_constraint_number(int k) {
    int seen = 0;
    for (int i = 1; i <= AppliedConditions.n; ++i) {
        const int row = AppliedConditions.row[i];
        if (conditions.row_class[row] == 1 && ++seen == k) return row;
    }
    return 0;
}

int lsq_number_of_data() { return CycleState.n_data; }

void lsq_mark_converged() { CycleState.continue_flag = 0; }

void lsq_write_dump_record() {
    if (g_hooks.write_dump_record) g_hooks.write_dump_record();
}

void lsq_model_solved() {
    if (g_hooks.model_solved) g_hooks.model_solved();
}

}  // namespace sarvoke
