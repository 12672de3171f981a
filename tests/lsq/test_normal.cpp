#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "lsq/eigen.h"
#include "lsq/normal.h"

using namespace sarvoke;

namespace {

// Naive reference sums of the observations.
struct Reference {
    int n;
    std::vector<double> a, rhs;
    explicit Reference(int n_) : n(n_), a(n_ * n_, 0.0), rhs(n_, 0.0) {}
    void add(double w, double r, const std::vector<double>& d) {
        for (int j = 0; j < n; ++j) {
            for (int i = 0; i <= j; ++i) a[i + j * n] += w * d[i] * d[j];
            rhs[j] += w * r * d[j];
        }
    }
};

void start(int nvpar, int ncnst) {
    set_normal_size(nvpar, ncnst);
    clear_normal(normal_system.NEQS);
}

}  // namespace

TEST(NormalSystem, AddobsBufferedSparseAndNegativeWeightsGiveExactSums) {
    const int n = 40;
    start(n, 0);
    Reference ref(n);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> d(n);
    for (int obs = 0; obs < 700; ++obs) {
        const int kind = obs % 5;
        for (int i = 0; i < n; ++i) d[i] = u(rng);
        if (kind == 1) {  // sparse: three non-zero derivatives
            for (int i = 0; i < n; ++i) d[i] = 0.0;
            d[3] = u(rng);
            d[17] = u(rng);
            d[39] = u(rng);
        }
        if (kind == 2) d[5] = 0.0;                        // dense with a zero
        const double w = kind == 3 ? -0.25 : 0.5 + u(rng) * 0.4;  // some negative weights
        const double r = u(rng);
        addobs(w, r, d.data());
        ref.add(w, r, d);
    }
    EXPECT_GT(normal_pending(), 0);  // dense observations are still buffered
    flush_normal();
    EXPECT_EQ(normal_pending(), 0);
    for (int j = 1; j <= n; ++j) {
        for (int i = 1; i <= j; ++i)
            EXPECT_NEAR(normal_system.at(i, j), ref.a[(i - 1) + (j - 1) * n], 1e-11) << i << "," << j;
        EXPECT_NEAR(normal_system.rhs[j - 1], ref.rhs[j - 1], 1e-12);
    }
    // The lower triangle is not written by the contributors.
    EXPECT_EQ(normal_system.at(n, 1), 0.0);
}

TEST(NormalSystem, ClearDropsBufferAndUnitObservationHitsDiagonal) {
    start(8, 1);
    std::vector<double> d(8, 1.0);
    addobs(2.0, 1.0, d.data());
    ASSERT_EQ(normal_pending(), 1);
    clear_normal(normal_system.NEQS);
    EXPECT_EQ(normal_pending(), 0);
    EXPECT_EQ(normal_system.conrow, 8);
    flush_normal();
    EXPECT_EQ(normal_system.at(1, 1), 0.0);
    // Elastic parameter: unit vector adds w to the diagonal, w*r to Rhs.
    std::vector<double> e(8, 0.0);
    e[4] = 1.0;
    addobs(3.0, 0.5, e.data());
    flush_normal();
    EXPECT_EQ(normal_system.at(5, 5), 3.0);
    EXPECT_EQ(normal_system.rhs[4], 1.5);
}

TEST(NormalSystem, AddconSetsBorderAndAdvancesRow) {
    start(3, 2);
    const double d1[3] = {1.0, 0.0, -2.0};
    const double d2[3] = {0.5, 0.25, 0.0};
    addcon(0.1, d1);
    addcon(-0.2, d2);
    EXPECT_EQ(normal_system.conrow, 5);
    EXPECT_EQ(normal_system.at(1, 4), -1.0);
    EXPECT_EQ(normal_system.at(3, 4), 2.0);
    EXPECT_EQ(normal_system.at(2, 5), -0.25);
    EXPECT_EQ(normal_system.rhs[3], 0.1);
    EXPECT_EQ(normal_system.rhs[4], -0.2);
}

// A bordered system built from a chosen shift x and chosen multipliers mu
// (P x - B^T mu = g, -B x = d) is solved back to them.
class BorderedKnownAnswer : public ::testing::TestWithParam<std::pair<int, int>> {};

TEST_P(BorderedKnownAnswer, SolvesBackToChosenShiftAndMultipliers) {
    const int n = GetParam().first, m = GetParam().second;
    start(n, m);
    std::mt19937 rng(11 + n);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> d(n), x(n), mu(m);
    for (auto& v : x) v = u(rng);
    for (auto& v : mu) v = u(rng);
    // Parameter block: dense observations with zero residual, then unit
    // observations whose residuals carry the wanted Rhs.
    for (int obs = 0; obs < 2 * n + 300; ++obs) {
        for (auto& v : d) v = u(rng);
        addobs(0.7, 0.0, d.data());
    }
    std::vector<std::vector<double>> B(m, std::vector<double>(n));
    for (auto& row : B)
        for (auto& v : row) v = u(rng);
    flush_normal();
    std::vector<double> g(n, 0.0);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            const double pij = (i <= j ? normal_system.at(i + 1, j + 1) : normal_system.at(j + 1, i + 1)) +
                               (i == j ? 1.0 : 0.0);
            g[i] += pij * x[j];
        }
        for (int k = 0; k < m; ++k) g[i] -= B[k][i] * mu[k];
    }
    for (int i = 0; i < n; ++i) {
        std::fill(d.begin(), d.end(), 0.0);
        d[i] = 1.0;
        addobs(1.0, g[i], d.data());
    }
    for (int k = 0; k < m; ++k) {
        double bx = 0.0;
        for (int i = 0; i < n; ++i) bx += B[k][i] * x[i];
        addcon(-bx, B[k].data());
    }
    flush_normal();
    mirror_upper(n + m, normal_system.a, NORMAL_LD);

    const InvertOutcome out = invert_normal(0, 0.0);
    ASSERT_EQ(out.error, 0);
    EXPECT_EQ(eigen_state.filtered, 0);
    for (int i = 0; i < n; ++i) EXPECT_NEAR(eigen_state.shift[i], x[i], 1e-9);
    for (int k = 0; k < m; ++k) EXPECT_NEAR(eigen_state.shift[n + k], mu[k], 1e-9);
    EXPECT_LT(eigen_state.check.goodliness, 1000.0);
    // Indefinite matrix: the constraints give negative eigenvalues.
    int negative = 0;
    for (int i = 0; i < n + m; ++i) negative += eigen_state.lambda[i] < 0.0;
    EXPECT_EQ(negative, m);
}

INSTANTIATE_TEST_SUITE_P(Sizes, BorderedKnownAnswer,
                         ::testing::Values(std::pair{5, 2}, std::pair{120, 30}));

TEST(InvertNormal, FilterNumberEqualToNeqsIsError39AndFilterSizeZeroKeepsAll) {
    start(3, 0);
    for (int i = 1; i <= 3; ++i) normal_system.at(i, i) = i;
    InvertOutcome out = invert_normal(3, 0.0);
    EXPECT_EQ(out.error, 39);
    EXPECT_EQ(out.value, 0);

    start(3, 0);
    for (int i = 1; i <= 3; ++i) normal_system.at(i, i) = i;
    normal_system.rhs[0] = 1.0;
    out = invert_normal(0, 0.0);
    EXPECT_EQ(out.error, 0);
    EXPECT_EQ(eigen_state.keep, 3);
    EXPECT_NEAR(normal_system.at(3, 3), 1.0 / 3.0, 1e-15);
    EXPECT_NEAR(eigen_state.shift[0], 1.0, 1e-15);

    // Filter Size above the smallest magnitude filters it (counting stops there).
    start(3, 0);
    for (int i = 1; i <= 3; ++i) normal_system.at(i, i) = i;
    out = invert_normal(0, 1.5);
    EXPECT_EQ(out.error, 0);
    EXPECT_EQ(eigen_state.filtered, 1);
    EXPECT_NEAR(normal_system.at(1, 1), 0.0, 1e-15);
}

// Observations are never lost or applied differently because of their
// sparsity: a partial clear keeps what lies outside the cleared block for
// dense (buffered) and sparse observations alike, and held equations are
// touched by neither.
TEST(NormalSystem, ClearsAndHeldEquationsTreatEveryObservationAlike) {
    const int n = 12, b = 5;
    std::vector<double> dense(n), sparse(n, 0.0);
    for (int i = 0; i < n; ++i) dense[i] = 0.1 * (i + 1);
    sparse[1] = 2.0, sparse[9] = -1.0;  // a pair across the cleared block

    start(n, 0);
    addobs(1.0, 0.5, dense.data());
    addobs(1.0, 0.5, sparse.data());
    ASSERT_GT(normal_pending(), 0);
    clear_normal_upper(b);
    flush_normal();
    Reference ref(n);
    ref.add(1.0, 0.5, dense);
    ref.add(1.0, 0.5, sparse);
    for (int j = 1; j <= n; ++j) {
        for (int i = 1; i <= j; ++i) {
            const double want = j <= b ? 0.0 : ref.a[(i - 1) + (j - 1) * n];
            EXPECT_NEAR(normal_system.at(i, j), want, 1e-14) << i << "," << j;
        }
        EXPECT_NEAR(normal_system.rhs[j - 1], j <= b ? 0.0 : ref.rhs[j - 1], 1e-14) << j;
    }

    // Held: the kept matrix stays bit for bit, whatever the sparsity.
    std::vector<double> kept(normal_system.a, normal_system.a + n * NORMAL_LD);
    std::vector<double> kept_rhs(normal_system.rhs, normal_system.rhs + n);
    const int conrow = normal_system.conrow;
    hold_normal_equations(true);
    for (int k = 0; k < 300; ++k) addobs(1.0, 0.5, dense.data());
    addobs(1.0, 0.5, sparse.data());
    addcon(1.0, dense.data());
    EXPECT_EQ(normal_pending(), 0);
    flush_normal();
    EXPECT_EQ(std::vector<double>(normal_system.a, normal_system.a + n * NORMAL_LD), kept);
    EXPECT_EQ(std::vector<double>(normal_system.rhs, normal_system.rhs + n), kept_rhs);
    EXPECT_EQ(normal_system.conrow, conrow);

    // A new cycle releases them.
    start_normal_equations(n, 0);
    addobs(1.0, 0.5, sparse.data());
    EXPECT_DOUBLE_EQ(normal_system.at(2, 10), -2.0);
}
