// Provisional bodies of the accessors of lsq_access.h: defaults until the
// owning tables exist.
#include "lsq/lsq_access.h"

#include <cstdio>
#include <string>

#include "common/constants.h"
#include "common/control.h"
#include "common/model.h"
#include "common/params.h"
#include "driver/runfiles.h"

namespace sarvoke {

LsqProvisionalTable LsqProvisional;

// Defaults of the solution settings.
LsqProvisionalTable::LsqProvisionalTable() {
    settings.max_angle = 20.0 * DTOR;
    settings.max_dist = 0.5;
    settings.damping = 1.0;
    settings.filter_number = 0;
    settings.filter_size = 0.001;
    settings.convergence_limit = 0.001;
}

SolutionSettingsView lsq_solution_settings() { return LsqProvisional.settings; }

CruickshankView lsq_cruickshank() {
    LsqProvisionalTable& P = LsqProvisional;
    CruickshankView v;
    v.count = P.cruick_count;
    v.ampsum = P.cruick_ampsum;
    v.wsqsum = P.cruick_wsqsum;
    v.a = &P.cruick_a;
    v.b = &P.cruick_b;
    v.c = &P.cruick_c;
    v.division_factor = P.cruick_division_factor;
    v.bragg_used = P.bragg_used;
    return v;
}

int lsq_contact_atom_count() { return LsqProvisional.contact_atoms; }

int lsq_constraint_number(int k) { return k; }

bool lsq_converged() { return LsqProvisional.converged; }
void lsq_mark_converged() { LsqProvisional.converged = true; }

void lsq_write_dump_record() {
    std::string rec = std::to_string(run.cycle);
    char buf[40];
    auto add = [&](double v) {
        std::snprintf(buf, sizeof buf, " %.17g", v);
        rec += buf;
    };
    for (int i = 4; i <= model.NATOM; ++i) add(model.atom[i].theta);
    for (int i = 3; i <= model.NATOM; ++i) add(model.atom[i].tau);
    for (int p = 1; p <= params.NOTHER; ++p) add(params.other[p].value);
    write_line(U_DUMP, rec);
}

}  // namespace sarvoke
