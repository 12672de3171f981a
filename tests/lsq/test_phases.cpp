/*
 * Tests the filmat and solve phases through the program's global tables. SetUp resets solve state,
 * the Cruickshank spectrum, the X-ray, solution and cycle settings, and the model and parameter
 * tables, and captures listing and error output. Each test marks parameters as refined, fills the
 * normal system directly or through helpers, sets control keywords in ctl, and then calls filmat
 * or solve. It then checks listing lines, the changed model, the cycle results and, through
 * expect_run_end, any run-ending error.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/constants.h"
#include "common/control.h"
#include "common/xray.h"
#include "common/cycle.h"
#include "common/format.h"
#include "common/model.h"
#include "common/params.h"
#include "io/listing.h"
#include "lsq/lsq_access.h"
#include "lsq/normal.h"
#include "lsq/phases.h"
#include "lsq/solve_state.h"
#include "lsq/weights.h"
#include "support/listing_capture.h"

namespace sarvoke {
namespace {

using testing::ListingCapture;

// Matches a whole listing line.
bool has_line(const std::vector<std::string>& lines, const std::string& want) {
    return std::find(lines.begin(), lines.end(), want) != lines.end();
}
// Matches any line that begins with want.
bool has_prefix(const std::vector<std::string>& lines, const std::string& want) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.rfind(want, 0) == 0; });
}

class LsqPhase : public ::testing::Test {
 protected:
    ListingCapture cap;
    // All of this state is global and survives between tests, so every field a test reads is reset
    // here.
    void SetUp() override {
        reset_solve_state();
        CruickshankSpectrum = CruickshankSpectrumTable{};
        xray = XraySettings{};
        SolutionSettings = SolutionSettingsTable{};
        CycleState = CycleStateTable{};
        AppliedConditions.n = 0;
        WeightAnalysis.clear();
        for (int t = 0; t <= 4; ++t) params.tie_place[t] = 0;
        for (int i = 0; i <= 10; ++i) model.atom[i] = AtomRow{};
        model.NATOM = 0;
        model.NSTRU = 1;
        model.NTHEQ = 0;
        params.NTHREF = params.NTAREF = params.NOTREF = params.NVPAR = 0;
        params.NOTHER = 0;
    }
    // One varied theta (atom 4, at 0) and one constraint, with optimised shifts
    // asked for: the bordered system [1 -1; -1 0] (x, mu) = (0.05, -0.1) gives
    // x = 0.1, mu = 0.05.
    void one_theta_trial_system() {
        model.NATOM = 4;
        model.atom[4].theta = 0.0;
        refine({4}, {});
        set_normal_size(1, 1);
        clear_normal(2);
        normal_system.at(1, 1) = 1.0;
        normal_system.at(1, 2) = -1.0;
        normal_system.rhs[0] = 0.05;
        normal_system.rhs[1] = -0.1;
        // Only the upper triangle was written, so it is copied into the lower triangle to give the
        // full symmetric system.
        mirror_upper(2, normal_system.a, NORMAL_LD);
        CycleState.n_data = 5;
        ctl[KW_OS] = 1;
        ctl[KW_SH] = 1;
        // The trial tests expect ctl[KW_CR] to read 0 during the trials and 3 again once they
        // finish or are abandoned.
        ctl[KW_CR] = 3;
    }

    // Refined list: thetas, taus (atom numbers), others (numbers, elastic rows).
    void refine(std::vector<int> thetas, std::vector<int> taus, std::vector<std::pair<int, int>> others = {}) {
        // k starts at 1, so refined[1..NVPAR] lists the thetas, then the taus, then the others.
        // Normal-system row i belongs to refined[i], as the shifts checked in
        // SolveWrapsThetasAndFlipsTaus show.
        int k = 0;
        for (int a : thetas) params.refined[++k] = {a, 0};
        for (int a : taus) params.refined[++k] = {a, 0};
        for (auto [p, el] : others) params.refined[++k] = {p, el};
        params.NTHREF = static_cast<int>(thetas.size());
        params.NTAREF = static_cast<int>(taus.size());
        params.NOTREF = static_cast<int>(others.size());
        params.NVPAR = k;
    }
    // Identity parameter block whose solution is the given shifts.
    void diagonal_system(const std::vector<double>& shifts) {
        const int n = static_cast<int>(shifts.size());
        set_normal_size(n, 0);
        clear_normal(n);
        for (int i = 1; i <= n; ++i) {
            normal_system.at(i, i) = 1.0;
            normal_system.rhs[i - 1] = shifts[i - 1];
        }
        // With the identity matrix the solution equals rhs. n_data exceeds the parameter count by
        // 10, whereas SolveStopsWithErrors39And11 sets an excess of 0 to trigger error 11.
        CycleState.n_data = 10 + n;
        WeightAnalysis.sum[WA_OVERALL] = 5.0;
    }
    // Listing lines without page headers.
    std::vector<std::string> listing() {
        std::vector<std::string> out;
        for (const std::string& l : cap.lines(U_LIST))
            if (l.rfind(std::string(90, ' ') + "(", 0) != 0) out.push_back(l);
        return out;
    }
};

// ---------------------------------------------------------------- filmat

TEST_F(LsqPhase, FilmatZeroDiagonalWarningsAndMirror) {
    params.NVPAR = 3;
    set_normal_size(3, 1);
    clear_normal(4);
    normal_system.at(1, 1) = 2.0;
    normal_system.at(2, 2) = 1e-20;  // counts as zero
    normal_system.at(1, 2) = 0.5;    // but the row carries information
    normal_system.at(3, 4) = -1.0;   // parameter 3 only in the constraint
    normal_system.at(1, 4) = 0.25;
    // Row 2's 1e-20 diagonal is reported as zero, but the 0.5 in that row stops the follow-up
    // line. Parameter 3 appears only in the constraint column, so it gets the extra INDEED line,
    // making 3 warnings in all.
    filmat();
    EXPECT_EQ(normal_system.at(2, 1), 0.5);  // mirrored
    EXPECT_EQ(normal_system.at(4, 3), -1.0);
    const auto l = listing();
    const std::vector<std::string> want = {
        "", " +++  MATRIX DIAGONAL ELEMENT  2 IS ZERO", "", " +++  MATRIX DIAGONAL ELEMENT  3 IS ZERO",
        "", " +++   - INDEED, NO DATUM HAS A NON-ZERO WEIGHTED DERIVATIVE WRT THIS PARAM"};
    EXPECT_EQ(l, want);
    EXPECT_EQ(WarningRegister.total, 3);
}

TEST_F(LsqPhase, FilmatZeroRowsStopWithErrors34And35) {
    set_normal_size(2, 0);
    clear_normal(2);
    normal_system.at(1, 1) = 1.0;
    // Row 2 is entirely zero, so filmat ends the run with error 34 and reports the row in I1.
    EXPECT_EQ(testing::expect_run_end([] { filmat(); }), 1);
    std::string err = cap.text(U_ERR);
    EXPECT_NE(err.find(" ***  Sarvoke ERROR 34 -- ZERO PARAM MAT ROW  \n ***  I1=         2"), std::string::npos);

    // A fresh capture keeps the first run's error text out of the second check.
    ListingCapture cap2;
    set_normal_size(2, 2);
    clear_normal(4);
    normal_system.at(1, 1) = normal_system.at(2, 2) = 1.0;
    normal_system.at(1, 3) = -1.0;
    // Parameter rows are non-zero but constraint row 4 is empty, so filmat ends the run with error
    // 35 for row 4.
    EXPECT_EQ(testing::expect_run_end([] { filmat(); }), 1);
    err = cap2.text(U_ERR);
    EXPECT_NE(err.find("ERROR 35 -- ZERO CONST MAT ROW  \n ***  I1=         4"), std::string::npos);
}

TEST_F(LsqPhase, FilmatMatrixPrint) {
    // 17 thetas, 2 taus and 1 other make 20 parameters, so the sign table prints in blocks of 15
    // and 5 columns.
    refine({4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}, {5, 6}, {{1, 0}});
    params.NOTHER = 1;
    params.other[1].name = "SCAL";
    params.other[1].owner = 1;
    set_normal_size(20, 0);
    clear_normal(20);
    for (int i = 1; i <= 20; ++i) normal_system.at(i, i) = 12.0;
    normal_system.at(1, 2) = -0.5;
    normal_system.rhs[0] = -1234.5;
    ctl[KW_MA] = 1;
    filmat();
    const auto l = listing();
    EXPECT_TRUE(has_line(l, "-===  Normal Matrix  ==="));
    EXPECT_TRUE(has_line(l, " Summary oF Entries -  17 Thetas,   2 Taus,   1 Others,   0 Constraints"));
    EXPECT_TRUE(has_prefix(l, " Col/Row       1         2         3"));
    EXPECT_TRUE(has_prefix(l, " Variable  THTA(  4) THTA(  5)"));
    // Group 11..20: the other is the tenth index, its name under it.
    EXPECT_TRUE(has_prefix(l, " Variable  THTA( 14)"));
    // The other is index 20, the tenth column of the group 11..20, so its name prints 101 spaces
    // in.
    EXPECT_TRUE(has_line(l, std::string(101, ' ') + "SCAL(  1) "));
    auto it = std::find(l.begin(), l.end(), "-Signs and Exponents of Matrix Elements");
    ASSERT_NE(it, l.end());
    EXPECT_EQ((it + 1)->substr(0, 11), "          1");
    EXPECT_EQ((it + 2)->substr(0, 20), "   1   +(  1) -( -1)");
    // it+1 is the first header and it+2..it+21 are rows 1..20. A blank line at it+22 separates the
    // first block from the second header at it+23. Row 20 of the second block lands at it+43, and
    // the Rhs vector follows two lines later.
    EXPECT_EQ(*(it + 22), " ");  // separator before the second block
    EXPECT_EQ(*(it + 23), "         16     17     18     19     20");
    EXPECT_EQ(*(it + 43), "  20    (  0)  (  0)  (  0)  (  0) +(  1)");
    EXPECT_EQ(*(it + 45), "-Rhs Vector");
    EXPECT_EQ((it + 46)->substr(0, 11), " " + fES(-1234.5, 10, 2));
}

TEST_F(LsqPhase, CruickshankAnalysisShowsOrImplementsTheSets) {
    CruickshankSpectrumTable& P = CruickshankSpectrum;
    // Mean squared difference 2 + 0.05 F + 0.003 F^2 in units of A = 2.
    for (int b = 0; b < 10; ++b) {
        P.count[b] = 5.0 + 3.0 * b;
        const double f = 10.0 + 7.0 * b;
        P.ampsum[b] = f * P.count[b];
        P.wsqsum[b] = P.count[b] * (1.5 + 0.05 * f + 0.003 * f * f) / 2.0;
    }
    // A count below 0.5 excludes this bin from the fit.
    P.count[9] = 0.4;  // shown, not used
    xray.A = 2.0;
    P.bragg_used = 100;
    xray.division_factor = 1.5;
    ctl[KW_XS] = 1;
    ctl[KW_SF] = 1;
    filmat();
    auto l = listing();
    EXPECT_TRUE(has_prefix(l, "-Cruickshank Spectrum " + fF(5, 5, 0) + "," + fF(8, 5, 0) + ","));
    EXPECT_TRUE(has_prefix(l, " Best Values for       A          B          C"));
    EXPECT_TRUE(has_line(l, " Varying All     " + fES(1.5, 11, 3) + fES(0.05, 11, 3) + fES(0.003, 11, 3) + "  (SET 1)"));
    EXPECT_TRUE(has_prefix(l, " Using given A   " + fES(2.0, 11, 3)));
    // With ctl[KW_SF] = 1 the sets are only listed, and A, B and C stay as they were.
    EXPECT_EQ(xray.A, 2.0);  // SF 1: nothing changed
    EXPECT_EQ(xray.B, 0.0);

    ctl[KW_SF] = 2;
    filmat();
    l = listing();
    EXPECT_TRUE(has_line(l, " Set 2 Implemented"));
    EXPECT_EQ(xray.A, 2.0);
    // Set 2 keeps A and writes the fitted B and C.
    EXPECT_NE(xray.B, 0.0);

    // Now B is not zero: the analysis refuses.
    filmat();
    EXPECT_TRUE(has_line(listing(), " +++  NEED ZERO CRUICK B FOR STAT ANALYSIS"));

    xray.B = 0.0;
    ctl[KW_SF] = 3;
    // Set 1 replaces A with the fitted 1.5 as well as setting C.
    filmat();
    EXPECT_TRUE(has_line(listing(), " Set 1 Implemented"));
    EXPECT_NEAR(xray.A, 1.5, 1e-6);
    EXPECT_NEAR(xray.C, 0.003, 1e-9);
}

// ---------------------------------------------------------------- solve

TEST_F(LsqPhase, SolveWrapsThetasAndFlipsTaus) {
    model.NATOM = 6;
    model.atom[4].theta = 179.0 * DTOR;
    model.atom[5].tau = 179.0 * DTOR;
    model.atom[5].theta = 10.0 * DTOR;
    model.atom[6].tau = 170.0 * DTOR;
    model.atom[6].theta = 20.0 * DTOR;
    model.atom[7].theta = -179.0 * DTOR;  // tied to the theta of atom 4
    model.NTHEQ = 1;
    model.theq[1] = {7, 4};
    params.tie_place[1] = 1;
    refine({4}, {5, 6});
    diagonal_system({3.0 * DTOR, 3.0 * DTOR, 5.0 * DTOR});
    ctl[KW_SH] = 2;
    solve();
    // 179 + 3 = 182 degrees wraps to -178.
    EXPECT_NEAR(model.atom[4].theta * RTOD, -178.0, 1e-9);
    EXPECT_NEAR(model.atom[5].tau * RTOD, 178.0, 1e-9);
    // Tau of atom 5 goes past 180 (179 + 3), so it is flipped to 178 and its theta is turned by
    // 180, from 10 to -170 degrees.
    EXPECT_NEAR(model.atom[5].theta * RTOD, -170.0, 1e-9);  // turned by 180
    EXPECT_NEAR(model.atom[6].tau * RTOD, 175.0, 1e-9);
    EXPECT_NEAR(model.atom[6].theta * RTOD, 20.0, 1e-9);
    // Atom 7's theta is tied to atom 4's, so it takes the same 3 degree shift: -179 + 3 = -176.
    EXPECT_NEAR(model.atom[7].theta * RTOD, -176.0, 1e-9);
    const auto l = listing();
    EXPECT_TRUE(has_line(l, " +++  THETA AND TAU   5 FLIPPED"));
    EXPECT_FALSE(has_line(l, " +++  THETA AND TAU   6 FLIPPED"));
    EXPECT_TRUE(has_line(l, "-Shifts in Parameters - Shift Scaling Factor is 1.000"));
    EXPECT_TRUE(has_prefix(l, " Theta(  4)              3.000  -178.000" + std::string(10, ' ')));
    EXPECT_TRUE(has_prefix(l, " Tau  (  6)              5.000   175.000"));
    EXPECT_TRUE(has_line(l, "-Correlation Coefficients"));
    EXPECT_TRUE(has_line(l, "   2 Tau  (  5)  0+   0.00   1.00"));
    EXPECT_TRUE(has_prefix(l, "-Weight Scaler is "));
    EXPECT_TRUE(has_line(l, "----  Dump Record Made ( 0)  ---"));
    EXPECT_TRUE(has_line(l, " Last  0 Filteres - Goodliness is   0.00 - Residual is  0.00E+00"));
    // These match the 13 data set by diagonal_system (10 + 3) and the 3 varied parameters.
    EXPECT_EQ(CycleResults.integer[4], 13);
    EXPECT_EQ(CycleResults.integer[5], 3);
}

TEST_F(LsqPhase, SolveScalesAllShiftsByTheLargestAngleAndIgnoresZeroDamping) {
    model.NATOM = 5;
    refine({4}, {5});
    model.atom[5].tau = 90.0 * DTOR;
    SolutionSettings.damping = 0.0;
    diagonal_system({40.0 * DTOR, 10.0 * DTOR});  // twice the 20 degree maximum
    solve();
    // The 40 degree shift is twice the 20 degree maximum, so every shift is halved: theta moves 20
    // degrees and tau moves 5.
    EXPECT_DOUBLE_EQ(SolveState.shift_scaling, 0.5);
    EXPECT_DOUBLE_EQ(CycleResults.real[8], 0.5);
    EXPECT_NEAR(model.atom[4].theta * RTOD, 20.0, 1e-9);
    EXPECT_NEAR(model.atom[5].tau * RTOD, 95.0, 1e-9);
    EXPECT_TRUE(listing().size() > 0);  // dump line only: no SH listing
    EXPECT_FALSE(has_line(listing(), "-Correlation Coefficients"));
}

TEST_F(LsqPhase, SolveMovesElasticBoundOfAngularOtherUnlessItIs400) {
    model.NSTRU = 1;
    for (int p = 1; p <= 8; ++p) params.other[p] = OtherRow{0.0, p >= 5 ? RTOD : 1.0, "EPSX", 1};
    params.NOTHER = 8;
    params.other[5].value = 175.0 * DTOR;
    params.other[6].value = 175.0 * DTOR;
    params.elastic[1].bound = 170.0 * DTOR;
    params.elastic[2].bound = 400.0 * DTOR;
    refine({}, {}, {{5, 1}, {6, 2}});
    diagonal_system({10.0 * DTOR, 10.0 * DTOR});
    ctl[KW_SH] = 1;
    solve();
    // 175 + 10 = 185 degrees wraps to -175, and the elastic bound moves by the same -360, from 170
    // to -190.
    EXPECT_NEAR(params.other[5].value * RTOD, -175.0, 1e-9);
    EXPECT_NEAR(params.elastic[1].bound * RTOD, -190.0, 1e-9);
    // A bound of exactly 400 degrees is left where it is.
    EXPECT_NEAR(params.elastic[2].bound * RTOD, 400.0, 1e-9);
    const auto l = listing();
    EXPECT_TRUE(has_line(l, " Other(  5) EPSX( 1)   10.0000 -175.0000 -190.0000"));
    EXPECT_FALSE(has_line(l, "-Correlation Coefficients"));  // SH 1
    EXPECT_FALSE(has_prefix(l, "-Weight Scaler is "));
}

TEST_F(LsqPhase, SolveStopsWithErrors39And11) {
    model.NATOM = 4;
    refine({4}, {});
    diagonal_system({0.01});
    // A filter number equal to the single equation leaves no eigenvalues, giving error 39 with I1
    // = 1.
    SolutionSettings.filter = 1.0;  // a filter number equal to NEQS
    EXPECT_EQ(testing::expect_run_end([] { solve(); }), 1);
    EXPECT_NE(cap.text(U_ERR).find("ERROR 39 -- NO EIGENVALUES LEFT \n ***  I1=         1,     I2=         0"),
              std::string::npos);

    ListingCapture cap2;
    SolutionSettings.filter = 0.001;
    diagonal_system({0.01});
    // With one datum and one parameter there is no excess, so solve ends the run with error 11.
    CycleState.n_data = 1;  // excess 0
    EXPECT_EQ(testing::expect_run_end([] { solve(); }), 1);
    EXPECT_NE(cap2.text(U_ERR).find("ERROR 11 -- NOT ENOUGH DATA     \n ***  I1=         1,     I2=         0,     I3=         1"),
              std::string::npos);
}

TEST_F(LsqPhase, SolveDivergenceStopAndConvergenceTest) {
    model.NATOM = 4;
    refine({4}, {});
    diagonal_system({0.0001});
    CycleResults.real[5] = 100.0;  // exactly 100 does not stop
    ctl[KW_CL] = 1;
    CycleState.continue_flag = 1;
    solve();
    // A real[5] of exactly 100 does not stop the run. The 0.0001 radian shift passes the
    // convergence test, and KW_CL with continue_flag set ends the cycling.
    EXPECT_TRUE(has_line(listing(), "-Convergence Test, Mean Shift is  0.000 - Yes"));
    EXPECT_TRUE(SolveState.converged);
    EXPECT_EQ(CycleState.continue_flag, 0);  // the CL block stops cycling

    diagonal_system({0.01});
    CycleResults.real[5] = 100.01;
    // real[5] is now above 100 but ctl[KW_FO] suppresses the stop, and the 0.01 mean shift fails
    // the convergence test.
    ctl[KW_FO] = 1;  // suppressed
    solve();
    EXPECT_TRUE(has_line(listing(), "-Convergence Test, Mean Shift is  0.010 - No "));

    diagonal_system({0.01});
    ctl[KW_FO] = 0;
    ctl[KW_NF] = 1;
    // With ctl[KW_NF] set and KW_FO cleared, the same divergence ends the run with error 18, and
    // R2 reports the 100.01.
    EXPECT_EQ(testing::expect_run_end([] { solve(); }), 1);
    EXPECT_NE(cap.text(U_ERR).find("ERROR 18 -- DIVERGENT BEHAVIOUR \n ***  R1= 0.000E+00,     R2= 1.000E+02"),
              std::string::npos);
}

TEST_F(LsqPhase, OptimisedShiftTrialsTakeTheInterpolatedLength) {
    one_theta_trial_system();
    CycleResults.real[1] = 10.0;
    // The first solve applies the full step (theta 0.1), enters trial mode with RunMode -2, and
    // zeroes NVPAR and ctl[KW_CR] while the trial points are evaluated.
    solve();  // start: one step, trial mode
    EXPECT_EQ(run.RunMode, -2);
    EXPECT_EQ(params.NVPAR, 0);
    EXPECT_EQ(ctl[KW_CR], 0);
    EXPECT_NEAR(model.atom[4].theta, 0.1, 1e-12);
    CycleResults.real[1] = 4.0;
    solve();
    EXPECT_EQ(run.RunMode, -2);
    EXPECT_NEAR(model.atom[4].theta, 0.2, 1e-12);
    CycleResults.real[1] = 6.0;
    // A parabola through (0,10), (1,4) and (2,6) is 10 - 10t + 4t^2, with its minimum 3.75 at t =
    // 1.25. The step is rescaled to 0.1 * 1.25 = 0.125, and NVPAR, ctl[KW_CR] and real[1] get
    // their starting values back.
    solve();  // interpolate (1.25), step back, apply
    EXPECT_EQ(run.RunMode, 0);
    EXPECT_EQ(params.NVPAR, 1);
    EXPECT_EQ(ctl[KW_CR], 3);
    EXPECT_EQ(CycleResults.real[1], 10.0);
    EXPECT_DOUBLE_EQ(SolveState.shift_scaling, 1.25);
    EXPECT_NEAR(model.atom[4].theta, 0.125, 1e-12);
    const auto l = listing();
    EXPECT_TRUE(has_line(l, "-Optimised Shift Calculation"));
    EXPECT_TRUE(has_line(l, "  10.0000    4.0000    6.0000    3.7500    1.2500    1.2500    1.000     1.250"));
}

// A run that stops in the middle of the trials (an abort in the coordinates
// or constraints of a trial point) gets its model and layout back.
TEST_F(LsqPhase, AnAbortDuringTheTrialsRestoresTheModelAndTheLayout) {
    // The abort is tried after the first trial and after the second, and both must restore the
    // same starting state.
    for (int stop_after : {1, 2}) {
        one_theta_trial_system();
        ctl[KW_SC] = 2;
        ctl[KW_CC] = 1;
        ctl[KW_CN] = 1;
        run.RunMode = 0;
        SolveState.shift_scaling = 1.0;
        CycleResults.real[1] = 10.0;
        solve();
        if (stop_after == 2) {
            CycleResults.real[1] = 4.0;
            solve();
        }
        ASSERT_EQ(run.RunMode, -2);
        EXPECT_EQ(params.NVPAR, 0);
        abandon_optimised_shifts();
        EXPECT_EQ(run.RunMode, 0) << stop_after;
        EXPECT_EQ(params.NVPAR, 1) << stop_after;
        EXPECT_EQ(normal_system.NVPAR, 1) << stop_after;
        EXPECT_EQ(ctl[KW_CR], 3) << stop_after;
        EXPECT_EQ(ctl[KW_SC], 2) << stop_after;
        EXPECT_EQ(ctl[KW_CC], 1) << stop_after;
        EXPECT_EQ(ctl[KW_CN], 1) << stop_after;
        EXPECT_NEAR(model.atom[4].theta, 0.0, 1e-15) << stop_after;  // where the trials started
        EXPECT_EQ(CycleResults.real[1], 10.0) << stop_after;
        abandon_optimised_shifts();  // nothing in progress: nothing changes
        EXPECT_EQ(params.NVPAR, 1);
    }
}

// Solve hands the dump record and the news of a solved model to cycle
// control through the hooks it sets, once each per solution.
TEST_F(LsqPhase, SolveReportsTheDumpRecordAndTheSolvedModelThroughItsHooks) {
    // The hook lambdas capture nothing, so the counters are static locals they can reach.
    static int dumps, solved;
    dumps = solved = 0;
    set_solve_hooks({[] { ++dumps; }, [] { ++solved; }});
    model.NATOM = 5;
    refine({4}, {5});
    diagonal_system({1.0 * DTOR, 2.0 * DTOR});
    solve();
    // Clearing the hooks keeps these lambdas from being called by later tests.
    set_solve_hooks({});
    EXPECT_EQ(dumps, 1);
    EXPECT_EQ(solved, 1);
    EXPECT_TRUE(has_line(listing(), "----  Dump Record Made ( 0)  ---"));
}

}  // namespace
}  // namespace sarvoke
