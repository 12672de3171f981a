// solve: eigen-decomposition and filtered inverse of the normal matrix,
// shift limits, optimised shift length, application of the shifts with
// their report, correlations, dump record, divergence and convergence tests.
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "common/constants.h"
#include "common/control.h"
#include "common/format.h"
#include "common/model.h"
#include "common/params.h"
#include "io/abort.h"
#include "io/listing.h"
#include "lsq/eigen.h"
#include "lsq/lsq_access.h"
#include "lsq/normal.h"
#include "lsq/blas_threads.h"
#include "lsq/phases.h"
#include "lsq/shifts.h"
#include "lsq/solve_state.h"
#include "geometry/coords.h"
#include "lsq/weights.h"

namespace sarvoke {

// The one solve-state table of the run. finish_cycle and solve write the cycle's factor, counts
// and flags here, and opt keeps the optimised-shift trial state across calls.
SolveStateTable SolveState;

// A default table also sets opt.run_mode back to -2, which the first exchange_saved of a later
// optimisation needs in order to enter the trial mode.
void reset_solve_state() { SolveState = SolveStateTable{}; }

namespace {

constexpr int GENERAL_OTHERS = 4;  // X-ray scales and attenuations

// Fixed work arrays (capacity of the varied-parameter list).
int other_numbers[cap::VPAR];
// Indexed by the 1-based place in the list, hence the extra slot. report_line fills it only when
// KW_SH is not 1, and print_correlations divides by it.
double sdev_root[cap::VPAR + 1];  // sqrt of the inverse diagonal, per parameter

// The warning is registered with warnpg before the page control, and a blank line precedes the
// text.
void warning(const std::string& text) {
    warnpg(4);
    pagctl(4, "solve", 2);
    lst("");
    lst(text);
}

// Each line holds up to ten values of ten characters each; a count of zero prints nothing.
void print_ten_per_line(const double* v, int count) {
    for (int i = 0; i < count; i += 10) {
        std::string line = " ";
        for (int j = i; j < count && j < i + 10; ++j) line += fES(v[j], 10, 2);
        pagctl(5, "solve", 1);
        lst(line);
    }
}

// Swaps the live counts and listing codes with their saved copies.
void exchange_saved() {
    // Calling this twice restores everything, so the start and the end of the trials call it once
    // each. At the start the saved run mode -2 goes live, and the counts and listing codes come
    // from the copies left by the previous exchange (zeros after a reset).
    OptimisedShiftState& o = SolveState.opt;
    std::swap(run.RunMode, o.run_mode);
    std::swap(params.NVPAR, o.nvpar);
    std::swap(params.NTHREF, o.nthref);
    std::swap(params.NTAREF, o.ntaref);
    std::swap(params.NOTREF, o.notref);
    std::swap(run.n_applied_restraints, o.restraints);
    std::swap(ctl[KW_CR], o.cr);
    std::swap(ctl[KW_CN], o.cn);
    std::swap(ctl[KW_SC], o.sc);
    std::swap(ctl[KW_CC], o.cc);
    // The normal system keeps its own varied count, which must follow the swapped one.
    normal_system.NVPAR = params.NVPAR;
}

// One trial step: step x shift added to the parameters without limits or
// reports. During the trials the real list counts are in the saved copies.
void trial_step() {
    OptimisedShiftState& o = SolveState.opt;
    // Counted before the move; abandon_optimised_shifts uses the count to know how many steps the
    // model has taken.
    ++o.trial;
    // At this point the shift vector is still the unscaled solution, and old_scaler is carried in
    // step. Each call therefore adds step x shift on top of the previous ones: the model stands at
    // one step after the first trial and at two after the second.
    const double* shift = eigen_state.shift;
    const int nth = o.nthref, nta = o.ntaref, noth = o.notref;
    for (int i = 1; i <= nth; ++i) {
        AtomRow& a = model.atom[params.refined[i].number];
        a.theta = wrap_angle(a.theta + o.step * shift[i - 1]);
    }
    for (int t = 1; t <= model.NTHEQ; ++t) {
        const int place = params.tie_place[t];
        // Ties whose place is zero or not among the thetas are left alone.
        if (place == 0 || place > nth) continue;
        AtomRow& a = model.atom[model.theq[t].first];
        a.theta = wrap_angle(a.theta + o.step * shift[place - 1]);
    }
    for (int i = nth + 1; i <= nth + nta; ++i) {
        AtomRow& a = model.atom[params.refined[i].number];
        // reflect_tau is used instead of shift_tau, so a trial never turns the atom's theta by pi.
        a.tau = reflect_tau(a.tau + o.step * shift[i - 1]);
    }
    for (int i = nth + nta + 1; i <= nth + nta + noth; ++i)
        params.other[params.refined[i].number].value += o.step * shift[i - 1];
    if (!o.final_step) return;  // run mode stays -2: the trial evaluation follows
    // On the final step the counts and codes go back live. The unshifted model's constraint sum s0
    // replaces the last trial's sum, and the interpolated factor becomes the cycle's factor.
    exchange_saved();
    CycleResults.real[1] = o.s0;
    SolveState.shift_scaling = o.new_scaler;
}

}  // namespace

void abandon_optimised_shifts() {
    // Undoes an unfinished trial sequence. final_step is cleared so trial_step only moves the
    // model, and the settings are then exchanged back here, with the unshifted sum and the old
    // factor restored.
    if (run.RunMode != -2) return;  // no trial in progress
    OptimisedShiftState& o = SolveState.opt;
    o.final_step = false;
    o.step = -o.trial * o.old_scaler;  // the trials moved the model by trial x step
    trial_step();
    exchange_saved();
    o.trial = 0;
    CycleResults.real[1] = o.s0;
    SolveState.shift_scaling = o.old_scaler;
}

namespace {

void start_optimisation() {
    OptimisedShiftState& o = SolveState.opt;
    // The no-constraint check and the heading depend on KW_SH. When the check fires, the run mode
    // is left unchanged, so solve goes straight on to finish_cycle with the limit factor.
    if (ctl[KW_SH] != 0) {
        if (normal_system.NCNST == 0) {
            warnpg(4);
            pagctl(4, "solve", 2);
            lst("-+++  OPTIMISED SHIFTS IMPOSS WITHOUT CONSTRAINTS APPD");
            return;
        }
        pagctl(4, "solve", 3);
        lst("");
        lst("-Optimised Shift Calculation");
    }
    o.final_step = false;
    // The saved run mode is -2, so from here on the phases see the trial mode until the final step
    // exchanges back.
    exchange_saved();
    o.old_scaler = SolveState.shift_scaling;
    o.step = o.old_scaler;
    o.trial = 0;
    // The sum of the moduli of the applied constraints for the unshifted model, as left by the
    // condition evaluation.
    o.s0 = CycleResults.real[1];
    // First trial: one step, and trial becomes 1. solve then returns because the run mode is -2.
    trial_step();
}

// A later call in run mode -2: record the sum, step again, or interpolate and
// take the model back.
void continue_optimisation() {
    OptimisedShiftState& o = SolveState.opt;
    // After the first trial, s1 is the sum at one step; the second trial_step takes the model to
    // two steps.
    if (o.trial == 1) {
        o.s1 = CycleResults.real[1];
        trial_step();
        return;
    }
    // Third call: s2 is the sum at two steps. Example: s0 1.0, s1 0.5 and s2 0.5 interpolate to
    // 1.5, so an old scaler of 0.8 gives a new scaler of 1.2.
    o.s2 = CycleResults.real[1];
    const ShiftOptimum r = optimise_shift_factor(o.s0, o.s1, o.s2);
    const bool sh = ctl[KW_SH] != 0;
    // The warning needs KW_SH; without it, a failed fit still takes 1 or 2 steps silently.
    if (!r.success && sh) warning(" +++ SHIFT OPTIMISATION UNSUCCESSFUL");
    o.new_scaler = r.taken * o.old_scaler;
    if (sh) {
        pagctl(4, "solve", 4);
        lst("");
        lst("    Sum of Applied Constraints     Estd     Inter-    Taken      Old       New");
        lst("    Now      Single    Double    Minimum    Polate     As      Scaler    Scaler");
        lst(" " + fF(o.s0, 8, 4) + fF(o.s1, 10, 4) + fF(o.s2, 10, 4) + fF(r.estimated_min, 10, 4) +
            fF(r.interpolated, 10, 4) + fF(r.taken, 10, 4) + fF(o.old_scaler, 9, 3) +
            fF(o.new_scaler, 10, 3));
    }
    o.final_step = true;
    // From two steps, -2 x old_scaler brings the model back to its unshifted state. final_step
    // makes this trial_step restore the live settings, so solve then runs finish_cycle with
    // new_scaler.
    o.step = -2.0 * o.old_scaler;
    trial_step();
}

// Report line of varied parameter i (1-based place in the list).
void report_line(int i, int sh, double shift, double value, double factor, bool other,
                 const std::string& label) {
    NormalSystem& s = normal_system;
    // The diagonal of the filtered inverse left in the normal matrix. A negative value is set to 1
    // in the matrix as well, so the correlations and the covariance source see the same value.
    double c = s.at(i, i);
    if (c < 0.0) {
        warning(" +++  NEG INV MAT DIAG ELEMENT - CHECK FILTERING - ALL ERROR TREATMENT IS SUSPECT");
        c = 1.0;
        s.at(i, i) = 1.0;
    }
    // Others print four decimals, thetas and taus three. factor converts to listing units: RTOD
    // for angles and the other's own factor for others.
    const int d = other ? 4 : 3;
    std::string line = label + fF(shift * factor, 10, d) + fF(value * factor, 10, d);
    const int el = params.refined[i].elastic;
    // With KW_SH at 1 there is no standard deviation column, so a missing bound needs no blank
    // filler.
    if (el > 0)
        line += fF(params.elastic[el].bound * factor, 10, d);
    else if (sh != 1)
        line += blanks(10);
    if (sh != 1) {
        // The root is stored unscaled for the correlations; the listed value is sqrt(c x
        // weight_scaler) x factor.
        sdev_root[i] = std::sqrt(c);
        line += fF(sdev_root[i] * std::sqrt(SolveState.weight_scaler) * factor, 10, d);
    }
    pagctl(5, "solve", 1);
    lst(line);
}

void apply_shifts(int sh) {
    // By now finish_cycle has multiplied these shifts by the damped factor.
    const double* shift = eigen_state.shift;
    const int nth = params.NTHREF, nta = params.NTAREF, noth = params.NOTREF;
    for (int i = 1; i <= nth; ++i) {
        const int atom = params.refined[i].number;
        AtomRow& a = model.atom[atom];
        a.theta = wrap_angle(a.theta + shift[i - 1]);
        // Only the varied thetas are reported; the tied thetas below follow the shift of their
        // place without a report line.
        if (sh) report_line(i, sh, shift[i - 1], a.theta, RTOD, false, " Theta(" + fI(atom, 3) + ")" + blanks(9));
    }
    for (int t = 1; t <= model.NTHEQ; ++t) {
        const int place = params.tie_place[t];
        if (place == 0) continue;
        AtomRow& a = model.atom[model.theq[t].first];
        a.theta = wrap_angle(a.theta + shift[place - 1]);
    }
    for (int i = nth + 1; i <= nth + nta; ++i) {
        const int atom = params.refined[i].number;
        AtomRow& a = model.atom[atom];
        // A tau that crosses 0 or pi comes back into [0, pi], and its atom's theta turns by pi
        // with a warning.
        const TauShift ts = shift_tau(a.tau, shift[i - 1]);
        a.tau = ts.tau;
        if (ts.flip) {
            a.theta = wrap_angle(a.theta + PI);
            warning(" +++  THETA AND TAU " + fI(atom, 3) + " FLIPPED");
        }
        if (sh) report_line(i, sh, shift[i - 1], a.tau, RTOD, false, " Tau  (" + fI(atom, 3) + ")" + blanks(9));
    }
    for (int i = nth + nta + 1; i <= nth + nta + noth; ++i) {
        const int p = params.refined[i].number;
        OtherRow& o = params.other[p];
        o.value += shift[i - 1];
        // A factor above 2 marks an angular other: its value is wrapped, and any elastic bound
        // follows it by 2 pi.
        if (o.factor > 2.0) {
            o.value = wrap_angle(o.value);
            const int el = params.refined[i].elastic;
            if (el > 0) params.elastic[el].bound = follow_bound(params.elastic[el].bound, o.value);
        }
        if (sh) {
            std::string name = o.name;
            // The name is padded or cut to four characters for the fixed columns.
            name.resize(4, ' ');
            report_line(i, sh, shift[i - 1], o.value, o.factor, true,
                        " Other(" + fI(p, 3) + ") " + name + "(" + fI(o.owner, 2) + ")");
        }
    }
    lsq_model_solved();
}

void print_correlations() {
    const NormalSystem& s = normal_system;
    // Only the lower triangle is printed. Row i lists j = 1..i, breaking every ten columns onto a
    // line labelled with the offset, so row 25 runs over lines marked 0+, 10+ and 20+.
    const int nv = s.NVPAR;
    pagctl(4, "solve", 3);
    lst("");
    lst("-Correlation Coefficients");
    heading(1, {"   Parameter" + blanks(10) +
                "1      2      3      4      5      6      7      8      9     10"});
    const int nth = params.NTHREF, nta = params.NTAREF;
    for (int i = 1; i <= nv; ++i) {
        const char* kind = i <= nth ? "Theta" : i <= nth + nta ? "Tau  " : "Other";
        if (i > 1) {
            pagctl(5, "solve", 1);
            lst(" ");
        }
        std::string line = " " + fI(i, 3) + " " + kind + "(" + fI(params.refined[i].number, 3) + ")  0+";
        for (int j = 1; j <= i; ++j) {
            if (j > 1 && (j - 1) % 10 == 0) {
                pagctl(5, "solve", 1);
                lst(line);
                line = blanks(14) + fI(j - 1, 3) + "+";
            }
            // The covariance divided by the product of the two roots from report_line; the
            // diagonal gives 1.
            line += fF(s.at(i, j) / (sdev_root[i] * sdev_root[j]), 7, 2);
        }
        pagctl(5, "solve", 1);
        lst(line);
    }
    pagctl(4, "solve", 3);
    lst("");
    lst("-Weight Scaler is " + fES(SolveState.weight_scaler, 10, 2) + ",  modified Data Total is " +
        fI(SolveState.modified_data_total, 4));
}

void print_statistics(int ndata) {
    const SolveStateTable& S = SolveState;
    const WeightAnalysisTable& W = WeightAnalysis;
    pagctl(4, "solve", 10);
    lst("");
    lst("-  No of     Varied   Applied   EignVals    Data    Degs of");
    lst("    Data     Params   Cnstrnts  Filtered   Excess   Freedom");
    lst(" " + fI(ndata, 6) + fI(normal_system.NVPAR, 10) + fI(normal_system.NCNST, 10) +
        fI(S.filtered, 10) + fI(S.data_excess, 10) + fI(S.degrees_of_freedom, 10));
    lst("");
    lst(" Weight Analysis" + blanks(6) + "Restnts   El Pars    Bragg   Continuous Contacts  Overall");
    std::string sums = " Sigam (WT*Delta**2)", counts = " Data Contributrion ",
                means = " Mean (WT*Delta**2) ";
    // The overall column uses the number of data for both its count and its mean.
    for (int k = WA_RESTRAINTS; k <= WA_OVERALL; ++k) {
        sums += fES(W.sum[k], 10, 2);
        counts += fI(k == WA_OVERALL ? ndata : W.count[k], 10);
        const double mean = k == WA_OVERALL ? (ndata != 0 ? W.sum[k] / ndata : 0.0) : W.mean(k);
        means += fES(mean, 10, 2);
    }
    lst(sums);
    lst(counts);
    lst(means);
}

// Steps 12 to 18: damping, shifts applied and reported, correlations, dump
// record, divergence stop and convergence test.
void finish_cycle() {
    SolveStateTable& S = SolveState;
    const SolutionSettingsView set = lsq_solution_settings();
    const int sh = ctl[KW_SH];
    const int nv = normal_system.NVPAR;
    // The factor is the limit factor or, after a finished optimisation, new_scaler. Damping
    // multiplies it once here, then scale_shifts multiplies the solution vector in place, so later
    // readers of eigen_state.shift see scaled shifts.
    S.shift_scaling = damped_factor(S.shift_scaling, set.damping);
    S.mean_shift = scale_shifts(nv, eigen_state.shift, S.shift_scaling);
    CycleResults.real[8] = S.shift_scaling;

    // The data excess plus the contact pairs that could have formed beyond those applied, unless
    // KW_ND gives the total outright. Example: excess 150 with 30 contact atoms and 20 applied
    // gives 160.
    int mdt = S.data_excess;
    const int contact_atoms = WeightAnalysis.contact_atoms;
    const int applied = CycleResults.integer[3];
    if (contact_atoms > applied) mdt += contact_atoms - applied;
    if (ctl[KW_ND] != 0) mdt = ctl[KW_ND];
    S.modified_data_total = mdt;
    // Zero when the total is zero, instead of dividing.
    S.weight_scaler = mdt != 0 ? WeightAnalysis.sum[WA_OVERALL] / mdt : 0.0;
    // The inverse left in the matrix storage is the variance-covariance
    // matrix that the coordinate reports use for standard deviations.
    setCovarianceSource({normal_system.a, nv, NORMAL_LD, S.weight_scaler});
    if (sh) {
        pagctl(4, "solve", 3);
        lst("");
        lst("-Shifts in Parameters - Shift Scaling Factor is" + fF(S.shift_scaling, 6, 3));
        // Written as a negated comparison, so a NaN mean shift also warns.
        if (!(S.mean_shift < set.convergence_limit) && sh != 1)
            warning(" +++  STD DEVS ETC MAY BE MEANINGLESS FOR UNCONVERGED RUN");
        if (sh == 1)
            heading(1, {" Parameter" + blanks(14) + "Shift" + blanks(6) + "New      Bound"});
        else
            heading(1, {" Parameter" + blanks(15) + "Shift" + blanks(6) + "New      Bound    Std Dev"});
    }
    apply_shifts(sh);
    // A single varied parameter has nothing to correlate with.
    if (sh >= 2 && nv != 1) print_correlations();

    lsq_write_dump_record();
    pagctl(4, "solve", 3);
    lst("");
    lst("----  Dump Record Made (" + fI(run.cycle, 2) + ")  ---");

    // Both flags persist over cycles in the state table; NF is tested after FO, so it wins when
    // both are given.
    if (ctl[KW_FO] != 0) S.divergence_suppressed = true;
    if (ctl[KW_NF] != 0) S.divergence_suppressed = false;
    const double csum = CycleResults.real[1], wr = CycleResults.real[5];
    // Stops on a constraint sum above 50, real[5] above 100 or a factor below 0.001, unless
    // suppressed.
    if (!S.divergence_suppressed && (csum > 50.0 || wr > 100.0 || S.shift_scaling < 0.001))
        errreal(18, "DIVERGENT BEHAVIOUR ", csum, wr, S.shift_scaling, 0.0, 0, 3);

    if (ctl[KW_CL] != 0) {
        // converged is reset only at the start of solve, and set only when KW_CL asks for the
        // test.
        if (S.mean_shift <= set.convergence_limit) {
            S.converged = true;
            lsq_mark_converged();
        }
        pagctl(4, "solve", 3);
        lst("");
        lst("-Convergence Test, Mean Shift is" + fF(S.mean_shift, 7, 3) + " - " +
            (S.converged ? "Yes" : "No "));
    }
}

}  // namespace

void solve() {
    SolveStateTable& S = SolveState;
    // Run mode -2 means a trial evaluation has just run. Either the second trial is taken and
    // solve returns, or the final step has restored the run mode and the cycle finishes with the
    // interpolated factor. No new decomposition is made on these calls.
    if (run.RunMode == -2) {
        continue_optimisation();
        if (run.RunMode == -2) return;
        finish_cycle();
        return;
    }
    const SolutionSettingsView set = lsq_solution_settings();
    const int sh = ctl[KW_SH];
    NormalSystem& s = normal_system;
    S.converged = false;
    const int nv = s.NVPAR, nc = s.NCNST, n = s.NEQS;

    use_blas_threads_for(normal_system.NEQS);
    // The decomposition comes before any listing, and each failure goes to errint with its own
    // number.
    InvertOutcome out = decompose_normal();
    if (out.error != 0) errint(10, "MATRIX INVERT FAILS ", out.value, 0, 0, 0, 1, 1);
    if (sh) {
        pagctl(4, "solve", 3);
        lst("");
        lst("-===  Solution of Normal Equations  ===");
    }
    // Eigenvalues are dropped by the filter number and size; the count dropped is then read from
    // eigen_state.filtered.
    out = invert_kept(set.filter_number, set.filter_size);
    if (out.error != 0) errint(39, "NO EIGENVALUES LEFT ", n, out.value, 0, 0, 2, 2);
    if (n == 1) {
        pagctl(4, "solve", 1);
        lst(blanks(6) + "SOLVE:  Single Param.  NEQS=" + fI(n, 4) + ",  NVPAR=" + fI(nv, 4));
    }
    S.filtered = eigen_state.filtered;
    if (sh) {
        pagctl(4, "solve", 3);
        lst("");
        lst("-Eigen Values");
        print_ten_per_line(eigen_state.lambda, n);
        pagctl(4, "solve", 2);
        lst("");
        lst(" Last" + fI(S.filtered, 3) + " Filteres - Goodliness is" +
            fF(eigen_state.check.goodliness, 7, 2) + " - " + "Residual is" +
            fES(eigen_state.check.residual, 10, 2));
        if (nc != 0 && sh >= 2) {
            pagctl(4, "solve", 3);
            lst("");
            lst("-Lagrange Multipliers");
            // The multipliers follow the nv parameter shifts in the solution vector.
            print_ten_per_line(eigen_state.shift + nv, nc);
        }
    }
    if (eigen_state.balanced)
        warning(" +++  CONSTRAINT ROWS SCALED TO THE DATA - THE FILTER WOULD HAVE DROPPED THEM");

    // Example: nv 50, nc 5 and 2 filtered give 47 degrees of freedom. With 200 data the excess is
    // 153; an excess below 1 is reported as not enough data.
    S.degrees_of_freedom = nv - nc + S.filtered;
    const int ndata = lsq_number_of_data();
    S.data_excess = ndata - S.degrees_of_freedom;
    CycleResults.integer[4] = ndata;
    CycleResults.integer[5] = S.degrees_of_freedom;
    if (sh) print_statistics(ndata);
    if (S.data_excess < 1)
        errint(11, "NOT ENOUGH DATA     ", ndata, nc - S.filtered, nv, 0, 3, 3);
    if (S.degrees_of_freedom < 0)
        errint(36, "NEG NO OF DEGS FRDOM", nv, nc - S.filtered, 0, 0, 2, 2);

    // Shift limits.
    const int nang = params.NTHREF + params.NTAREF;
    const int noth = params.NOTREF;
    // The refined list holds thetas, then taus, then others, so the others' shifts start at nang
    // in the solution vector and line up with these numbers.
    for (int i = 0; i < noth; ++i) other_numbers[i] = params.refined[nang + 1 + i].number;
    const double cell[3] = {model.cell.a, model.cell.b, model.cell.c};
    S.shift_scaling = shift_scaling_factor(nang, eigen_state.shift, noth, eigen_state.shift + nang,
                                           other_numbers, GENERAL_OTHERS, model.NSTRU, cell,
                                           set.max_angle, set.max_dist);

    // Like the divergence flags, OS and NS persist over cycles; NS wins when both are set.
    if (ctl[KW_OS] != 0) S.optimise = true;
    if (ctl[KW_NS] != 0) S.optimise = false;
    if (S.optimise) {
        start_optimisation();
        // Returns to wait for the first trial's evaluation; without constraints it falls through
        // instead.
        if (run.RunMode == -2) return;
    }
    finish_cycle();
}

}  // namespace sarvoke
