// Constraint rows balanced against the data where the eigenvalue filter
// would drop them: a constraint stays exact however heavy the weights of the
// data, redundant constraint rows are still filtered, the inverse, shifts and
// multipliers are those of the system as given, and a refinement against
// X-ray data with plain 1/sigma**2 weights keeps its helix closed.
#include "lsq/balance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "lsq/eigen.h"
#include "lsq/normal.h"
#include "support/listing_capture.h"
#include "support/run_program.h"

namespace sarvoke {
namespace {

namespace fs = std::filesystem;

constexpr int NV = 3;
constexpr double DEFAULT_FILTER = 0.001;

using Rows = std::vector<std::vector<double>>;

// Three parameters observed with weight w, then the constraint rows with
// their discrepancies; the completed (mirrored) bordered matrix is returned
// as a dense copy of the equations as given.
std::vector<long double> build(double w, const Rows& rows, const std::vector<double>& disc) {
    const int nc = static_cast<int>(rows.size()), n = NV + nc;
    set_normal_size(NV, nc);
    clear_normal(n);
    const double obs[4][NV] = {{1, 0, 0}, {0, 2, 0}, {0.5, 0, 3}, {1, 1, 1}};
    const double res[4] = {0.3, -0.2, 0.1, 0.05};
    for (int k = 0; k < 4; ++k) addobs(w, res[k], obs[k]);
    for (int k = 0; k < nc; ++k) addcon(disc[k], rows[k].data());
    flush_normal();
    mirror_upper(n, normal_system.a, NORMAL_LD);
    std::vector<long double> K(n * (n + 1));  // with the Rhs as last column
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) K[i + j * n] = normal_system.at(i + 1, j + 1);
    for (int i = 0; i < n; ++i) K[i + n * n] = normal_system.rhs[i];
    return K;
}

// Gauss-Jordan with partial pivoting in long double: the inverse of the n x n
// block and the solution for the Rhs column.
void solve_exactly(int n, std::vector<long double> K, std::vector<long double>& inv,
                   std::vector<long double>& x) {
    const int m = 2 * n + 1;  // [K | I | rhs], row-major here
    std::vector<long double> t(n * m, 0.0L);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) t[i * m + j] = K[i + j * n];
        t[i * m + n + i] = 1.0L;
        t[i * m + 2 * n] = K[i + n * n];
    }
    for (int c = 0; c < n; ++c) {
        int p = c;
        for (int r = c + 1; r < n; ++r)
            if (std::fabs(t[r * m + c]) > std::fabs(t[p * m + c])) p = r;
        for (int j = 0; j < m; ++j) std::swap(t[c * m + j], t[p * m + j]);
        const long double piv = t[c * m + c];
        for (int j = 0; j < m; ++j) t[c * m + j] /= piv;
        for (int r = 0; r < n; ++r) {
            if (r == c) continue;
            const long double f = t[r * m + c];
            for (int j = 0; j < m; ++j) t[r * m + j] -= f * t[c * m + j];
        }
    }
    inv.assign(n * n, 0.0L);
    x.assign(n, 0.0L);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) inv[i + j * n] = t[i * m + n + j];
        x[i] = t[i * m + 2 * n];
    }
}

// Linearised constraint k after the shift: calculated + D.x - target.
double residual_after_shift(const Rows& rows, const std::vector<double>& disc, int k) {
    double r = disc[k];
    for (int i = 0; i < NV; ++i) r += rows[k][i] * eigen_state.shift[i];
    return r;
}

TEST(ConstraintBalance, ConstraintsStayExactUnderHeavyDataAndRedundantRowsAreFiltered) {
    const std::vector<double> D = {1.0, -1.0, 0.5}, E = {0.2, 0.4, -1.0};
    struct Case {
        double weight;
        Rows rows;
        std::vector<double> disc;
        int filter_number;  // else the default filter size
        int filtered;
        bool balanced;  // the filter would have dropped a constraint direction
    } cases[] = {
        {1.0, {D}, {0.5}, 0, 0, false},
        {1e5, {D}, {0.5}, 0, 0, true},
        {1e8, {D, E}, {0.5, -0.25}, 0, 0, true},
        {1.0, {D, D}, {0.5, 0.5}, 0, 1, false},  // a redundant row: eigenvalue 0
        {1e8, {D, D, E}, {0.5, 0.5, -0.25}, 0, 1, true},
        // A filter number takes the smallest data direction instead (which
        // the constraints do not quite leave alone: see below).
        {1e8, {D, E}, {0.5, -0.25}, 1, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.weight << " x " << c.rows.size());
        const int nc = static_cast<int>(c.rows.size());
        build(c.weight, c.rows, c.disc);
        const InvertOutcome out = invert_normal(c.filter_number, DEFAULT_FILTER);
        ASSERT_EQ(out.error, 0);
        EXPECT_EQ(eigen_state.filtered, c.filtered);
        EXPECT_EQ(eigen_state.balanced, c.balanced);
        // Every independent constraint keeps its negative eigenvalue and
        // holds.  A filtered data direction mixes a little with the
        // constraints, as it would without them.
        int negative = 0;
        for (int i = 0; i < eigen_state.keep; ++i) negative += eigen_state.lambda[i] < 0.0;
        const int redundant = c.filter_number != 0 ? 0 : c.filtered;
        EXPECT_EQ(negative, nc - redundant);
        for (int k = 0; k < nc; ++k)
            EXPECT_NEAR(residual_after_shift(c.rows, c.disc, k), 0.0,
                        c.filter_number != 0 ? 0.01 : 1e-12);
    }
}

TEST(ConstraintBalance, ShiftsMultipliersAndInverseAreThoseOfTheSystemAsGiven) {
    const Rows rows = {{1.0, -1.0, 0.5}, {0.2, 0.4, -1.0}};
    const std::vector<double> disc = {0.5, -0.25};
    for (double w : {1.0, 1e6}) {
        SCOPED_TRACE(w);
        const int n = NV + 2;
        std::vector<long double> inv, x;
        solve_exactly(n, build(w, rows, disc), inv, x);
        const std::vector<double> rhs(normal_system.rhs, normal_system.rhs + n);
        ASSERT_EQ(invert_normal(0, DEFAULT_FILTER).error, 0);
        EXPECT_EQ(eigen_state.balanced, w > 1.0);  // the filter would drop both rows
        for (int i = 0; i < n; ++i) {
            EXPECT_NEAR(eigen_state.shift[i], static_cast<double>(x[i]),
                        1e-9 * std::fabs(static_cast<double>(x[i])) + 1e-14)
                << i;
            EXPECT_EQ(normal_system.rhs[i], rhs[i]) << i;  // given back exactly
            for (int j = 0; j < n; ++j) {
                const double want = static_cast<double>(inv[i + j * n]);
                EXPECT_NEAR(normal_system.at(i + 1, j + 1), want, 1e-8 * std::fabs(want) + 1e-16)
                    << i << "," << j;
            }
        }
    }
}

TEST(ConstraintBalance, RowScalesArePowersOfTwoThatLiftTheBorderToTheData) {
    // Parameter block diag(3, 1000), constraint rows of norm 5, 1 and 2000:
    // each is lifted to twice the largest row sum of the block.
    const int nv = 2, nc = 3, ld = 5;
    std::vector<double> a(ld * ld, 0.0);
    a[0] = 3.0, a[1 + ld] = 1000.0;
    const double rows[3][2] = {{3.0, 4.0}, {0.0, 1.0}, {2000.0, 0.0}};
    for (int k = 0; k < nc; ++k)
        for (int i = 0; i < nv; ++i) a[i + (nv + k) * ld] = a[(nv + k) + i * ld] = rows[k][i];
    double s[3];
    EXPECT_TRUE(constraint_row_scales(nv, nc, a.data(), ld, s));
    EXPECT_EQ(s[0], 512.0);   // 5 * 512 = 2560 >= 2000 > 5 * 256
    EXPECT_EQ(s[1], 2048.0);
    EXPECT_EQ(s[2], 1.0);     // already there: never scaled down
    double rhs[5] = {1, 2, 3, 4, 5};
    scale_constraint_rows(nv, nc, a.data(), ld, rhs, s);
    EXPECT_EQ(a[0 + 2 * ld], 1536.0);
    EXPECT_EQ(a[2 + 0 * ld], 1536.0);
    EXPECT_EQ(a[3 + 1 * ld], 2048.0);
    EXPECT_EQ(rhs[2], 1536.0);
    EXPECT_EQ(rhs[4], 5.0);
    scale_constraint_rows(nv, nc, a.data(), ld, rhs, s, true);
    EXPECT_EQ(a[0 + 2 * ld], 3.0);
    EXPECT_EQ(rhs[3], 4.0);
    // Without data the border is lifted to 4, which keeps the constraint
    // eigenvalues above any filter size.
    std::vector<double> b(ld * ld, 0.0);
    b[0 + 2 * ld] = b[2 + 0 * ld] = 0.25;
    EXPECT_TRUE(constraint_row_scales(nv, 1, b.data(), ld, s));
    EXPECT_EQ(s[0], 16.0);
}

// The reproducer: an alpha helix refined against continuous data computed
// from a closed model of itself, with the weights 1/sigma**2 (up to 150) and
// the default filter.  Its normal matrix has eigenvalues of 1e5 to 1e8.
TEST(ConstraintBalance, HelixAgainstItsOwnTransformEndsClosed) {
    testing::ScratchDir dir("own-transform");
    const std::string deck = testing::read_file(fs::path(SARVOKE_SOURCE_DIR) / "tests" / "lsq" /
                                                "data" / "helix_own_transform.dat");
    testing::write_file(dir.path() / "own.dat", deck);
    const testing::ProgramRun r = testing::run_program_in(dir.path(), "own.dat --quiet");
    ASSERT_EQ(r.status, 0) << r.err;
    // The last cycle only evaluates the constraints of the refined model.
    std::istringstream lines(testing::read_file(dir.path() / "own.jsonl"));
    nlohmann::json last;
    for (std::string line; std::getline(lines, line);) {
        const auto j = nlohmann::json::parse(line);
        if (j.contains("cycle")) last = j;
    }
    ASSERT_EQ(last["operation"], "CO");
    EXPECT_LT(last["summary"]["constraint_sum"].get<double>(), 1e-4);
    const std::string listing = testing::read_file(dir.path() / "own.prn");
    EXPECT_NE(listing.find("-Convergence Test, Mean Shift is  0.000 - Yes"), std::string::npos);
    EXPECT_NE(listing.find(" +++  CONSTRAINT ROWS SCALED TO THE DATA - THE FILTER WOULD HAVE DROPPED THEM"),
              std::string::npos);
}

}  // namespace
}  // namespace sarvoke
