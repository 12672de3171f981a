/*
 * Exercises the eigen helpers on small dense matrices. eigen_decompose fills eigenvalues and
 * eigenvectors, which order_by_magnitude can then reorder. rswzr measures how well each eigenpair
 * satisfies the matrix, filtered_inverse rebuilds an inverse from the leading pairs, and
 * eigen_keep_count chooses how many pairs to keep. Decomp holds the column-major buffers these
 * calls share. decompose must succeed before lambda and z are read.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "lsq/eigen.h"

using namespace sarvoke;

namespace {

// Buffers sized for every call below: lambda and rel hold n values, z and w hold n*n column-major
// values, and each leading dimension passed is n.
struct Decomp {
    int n;
    std::vector<double> a, lambda, z, w, rel;
    explicit Decomp(const std::vector<double>& m, int n_)
        : n(n_), a(m), lambda(n_), z(n_ * n_), w(n_ * n_), rel(n_) {}
    // Every test asserts a return of 0 before it reads lambda or z.
    int decompose() { return eigen_decompose(n, a.data(), n, lambda.data(), z.data(), n); }
};

std::vector<double> random_symmetric(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> a(n * n);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i <= j; ++i) a[i + j * n] = a[j + i * n] = u(rng);
    return a;
}

}  // namespace

TEST(EigenOrder, DiagonalAndOppositePairOrderByMagnitude) {
    Decomp d({-5, 0, 0, 0, 1, 0, 0, 0, 3}, 3);
    ASSERT_EQ(d.decompose(), 0);
    // eigen_decompose returns the values ascending, so -5 comes first. order_by_magnitude then
    // sorts by descending absolute value: -5, 3, 1.
    EXPECT_EQ(d.lambda[0], -5.0);  // ascending first
    order_by_magnitude(3, d.lambda.data(), d.z.data(), 3);
    EXPECT_EQ(d.lambda[0], -5.0);
    EXPECT_EQ(d.lambda[1], 3.0);
    EXPECT_EQ(d.lambda[2], 1.0);
    // Vectors travel with their values: the second is the unit vector of row 3.
    EXPECT_NEAR(std::fabs(d.z[3 + 2]), 1.0, 1e-15);

    Decomp p({0, 2, 2, 0}, 2);
    ASSERT_EQ(p.decompose(), 0);
    order_by_magnitude(2, p.lambda.data(), p.z.data(), 2);
    EXPECT_NEAR(p.lambda[0], -2.0, 1e-14);
    EXPECT_NEAR(p.lambda[1], 2.0, 1e-14);
    // The matrix [[0,2],[2,0]] has eigenvalues -2 and 2. Their magnitudes are equal, so they keep
    // their ascending order.
    EXPECT_NEAR(p.z[0], -p.z[1], 1e-14);  // eigenvector of -2 is (1,-1)/sqrt 2
}

TEST(EigenOrder, EqualMagnitudesKeepTheirOrder) {
    double lam[6] = {-3, -2, 0.5, 2, 3, 3};
    double z[36] = {};
    // Column i carries the tag i+1 on its diagonal, so after reordering, column i must hold tag[i]
    // at row tag[i]-1.
    for (int i = 0; i < 6; ++i) z[i + 6 * i] = i + 1;  // tag columns
    order_by_magnitude(6, lam, z, 6);
    // Ties in magnitude keep their input order: the three 3s come from input positions 0, 4 and 5,
    // then -2 and 2 (positions 1 and 3), then 0.5.
    const double want[6] = {-3, 3, 3, -2, 2, 0.5};
    const int tag[6] = {1, 5, 6, 2, 4, 3};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(lam[i], want[i]);
        EXPECT_EQ(z[(tag[i] - 1) + 6 * i], tag[i]);
    }
}

TEST(Rswzr, ZeroMatrixHasGoodlinessZeroAndBadPairsCapAt1000) {
    Decomp d(std::vector<double>(16, 0.0), 4);
    ASSERT_EQ(d.decompose(), 0);
    ResidualCheck c = rswzr(4, d.a.data(), 4, d.lambda.data(), d.z.data(), 4, d.w.data(), 4, d.rel.data());
    EXPECT_EQ(c.residual, 0.0);
    EXPECT_EQ(c.goodliness, 0.0);

    Decomp r(random_symmetric(4, 3), 4);
    ASSERT_EQ(r.decompose(), 0);
    r.lambda[2] += 0.1;  // spoil one pair
    c = rswzr(4, r.a.data(), 4, r.lambda.data(), r.z.data(), 4, r.w.data(), 4, r.rel.data());
    EXPECT_GT(c.residual, 1e-3);
    EXPECT_EQ(c.goodliness, 1000.0);
    // For residual 1e-12 and n = 10, goodliness is 1e-12 / (1000 * 2^-40) = 1e-12 / 9.09e-10,
    // which is about 1.1e-3.
    EXPECT_EQ(goodliness_of(1e-12, 10), 1e-12 / (1000.0 * std::ldexp(1.0, -40)));
}

TEST(Rswzr, MatrixProductMatchesRowByRowDefinition) {
    const int n = 30;
    std::vector<double> full = random_symmetric(n, 5);
    std::vector<double> upper = full;  // lower triangle garbage: rswzr mirrors it
    for (int j = 0; j < n; ++j)
        for (int i = j + 1; i < n; ++i) upper[i + j * n] = 99.0;
    Decomp d(full, n);
    ASSERT_EQ(d.decompose(), 0);
    // Scaling each eigenvalue by a slightly different factor gives every pair its own residual, so
    // the largest one is unambiguous.
    for (int j = 0; j < n; ++j) d.lambda[j] *= 1.0 + 1e-6 * j;  // distinct residuals
    ResidualCheck c = rswzr(n, upper.data(), n, d.lambda.data(), d.z.data(), n, d.w.data(), n, d.rel.data());
    double norm = 0.0;
    // norm is the infinity norm (largest absolute row sum) of the symmetric matrix.
    for (int i = 0; i < n; ++i) {
        double s = 0.0;
        for (int k = 0; k < n; ++k) s += std::fabs(full[i + k * n]);
        norm = std::max(norm, s);
    }
    double worst = 0.0;
    for (int j = 0; j < n; ++j) {
        double r = 0.0, s = 0.0;
        for (int i = 0; i < n; ++i) {
            double ri = -d.lambda[j] * d.z[i + j * n];
            for (int k = 0; k < n; ++k) ri += full[i + k * n] * d.z[k + j * n];
            r += std::fabs(ri);
            s += std::fabs(d.z[i + j * n]);
        }
        // Each rel[j] is the 1-norm of A z_j - lambda_j z_j divided by norm times the 1-norm of
        // z_j. c.residual is the largest of these.
        EXPECT_NEAR(d.rel[j], r / (norm * s), 1e-12);
        worst = std::max(worst, r / (norm * s));
    }
    EXPECT_NEAR(c.residual, worst, 1e-12);
    EXPECT_EQ(upper[n - 1], full[n - 1]);  // made symmetric
}

TEST(FilteredInverse, MatchesRankOneSumWithMixedSigns) {
    const int n = 25, k = 18;
    Decomp d(random_symmetric(n, 9), n);
    ASSERT_EQ(d.decompose(), 0);
    order_by_magnitude(n, d.lambda.data(), d.z.data(), n);
    // c starts at 7.0 everywhere, so any element that filtered_inverse leaves unwritten fails the
    // comparison.
    std::vector<double> c(n * n, 7.0), work(n * k);
    filtered_inverse(n, k, d.lambda.data(), d.z.data(), n, c.data(), n, work.data());
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            double s = 0.0;
            // Reference: the sum over the first k magnitude-ordered pairs of z_l z_l^T / lambda_l.
            // The eigenvalues of a random symmetric matrix have both signs.
            for (int l = 0; l < k; ++l) s += d.z[i + l * n] * d.z[j + l * n] / d.lambda[l];
            EXPECT_NEAR(c[i + j * n], s, 1e-10);
        }
}

TEST(FilteredInverse, SinglePairAndKeepCount) {
    double lam = -4.0, z = 1.0, c = 0.0, w = 0.0;
    // In the 1 by 1 case the result is z*z/lambda = 1 / -4 = -0.25.
    filtered_inverse(1, 1, &lam, &z, 1, &c, 1, &w);
    EXPECT_EQ(c, -0.25);
    const double l[5] = {-9, 4, 2, -1e-3, 1e-9};
    // The values are already in descending magnitude. A filter number of 2 drops the last two
    // pairs, keeping 3 of 5, and a filter number of 5 keeps none.
    EXPECT_EQ(eigen_keep_count(5, l, 2, 0.0), 3);
    EXPECT_EQ(eigen_keep_count(5, l, 0, 1e-3), 4);  // |lambda| >= size kept
    EXPECT_EQ(eigen_keep_count(5, l, 0, 0.0), 5);
    EXPECT_EQ(eigen_keep_count(5, l, 5, 0.0), 0);
}
