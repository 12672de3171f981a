/*
 * Tests the matrix-print helpers and the Cruickshank weighting fit. sign_exponent turns one
 * element into a sign character and a decimal exponent. sign_layout decides whether the sign table
 * prints transposed. sign_block renders one block of the table, a header line plus one line per
 * row, starting at a given column. cruick_fit fits the mean squared difference of ten amplitude
 * bins as a + bF + cF^2 in two ways, and cruick_set_to_implement chooses which fitted set applies.
 */
#include <gtest/gtest.h>

#include <vector>

#include "lsq/cruick.h"
#include "lsq/matprint.h"

using namespace sarvoke;

TEST(MatrixPrint, SignAndExponent) {
    struct Case { double v; char sign; int exp; };
    // Zero and the tiny 1e-60 both give a blank sign and exponent 0. 0.1 and 0.01 give -2 and -3,
    // while 1.0 gives 0 and 12 gives 1.
    const Case cases[] = {{-0.5, '-', -1}, {0.1, '+', -2}, {12.0, '+', 1}, {1e-60, ' ', 0},
                          {1.0, '+', 0},   {0.01, '+', -3}, {-250.0, '-', 2}, {0.0, ' ', 0}};
    for (const Case& c : cases) {
        const SignExponent s = sign_exponent(c.v);
        EXPECT_EQ(s.sign, c.sign) << c.v;
        EXPECT_EQ(s.exponent, c.exp) << c.v;
    }
}

TEST(MatrixPrint, TwentyParametersPrintInBlocksOf15And5) {
    const int n = 20;
    std::vector<double> a(n * n, 0.0);
    for (int i = 0; i < n; ++i) a[i + i * n] = 12.0;
    a[0 + 1 * n] = a[1 + 0 * n] = -0.5;
    const SignLayout lay = sign_layout(n, n);
    EXPECT_EQ(lay.rows, 20);
    EXPECT_EQ(lay.cols, 20);
    const auto b1 = sign_block(a.data(), n, lay, 1);
    const auto b2 = sign_block(a.data(), n, lay, 16);
    // Each block is one header line followed by all 20 rows, so both blocks have 21 lines.
    ASSERT_EQ(b1.size(), 21u);
    ASSERT_EQ(b2.size(), 21u);
    EXPECT_EQ(b1[0].substr(0, 18), "          1      2");
    // The header is 4 characters of indent plus 7 characters per column. The first block carries
    // 15 columns and the second the remaining 5.
    EXPECT_EQ(b1[0].size(), 4u + 15 * 7);
    EXPECT_EQ(b2[0], "         16     17     18     19     20");
    // Row 1 starts with its index. The diagonal 12 prints as +(  1) and the off-diagonal -0.5 as
    // -( -1).
    EXPECT_EQ(b1[1].substr(0, 20), "   1   +(  1) -( -1)");
    EXPECT_EQ(b1[1].size(), 6u + 15 * 7);
    // Row 20 in the block for columns 16..20: the zero elements print with a blank sign and
    // exponent 0, and only the diagonal shows +(  1).
    EXPECT_EQ(b2[20], "  20    (  0)  (  0)  (  0)  (  0) +(  1)");
}

TEST(MatrixPrint, LayoutTransposesWhenThatPrintsFewerLines) {
    // 20 parameters, 20 constraints: 3 blocks of 20 rows vs 2 blocks of 40.
    SignLayout l = sign_layout(20, 40);
    EXPECT_EQ(l.rows, 20);
    EXPECT_EQ(l.cols, 40);
    // 5 parameters, 20 constraints: ceil(25/15)*5 = 10 vs ceil(5/15)*25 = 25.
    l = sign_layout(5, 25);
    EXPECT_EQ(l.rows, 5);
    // 16 parameters, 1 constraint: ceil(17/15)*16 = 32 > ceil(16/15)*17 = 34? no.
    l = sign_layout(16, 1 + 16);
    EXPECT_EQ(l.rows, 16);
    // 15 parameters, 1 constraint: 2*15 = 30 > 1*16: rows over all equations.
    l = sign_layout(15, 16);
    EXPECT_EQ(l.rows, 16);
    EXPECT_EQ(l.cols, 15);
}

namespace {
// Spectrum whose mean squared difference follows a + b F + c F^2 exactly.
struct Spectrum {
    // For each bin i, the mean amplitude amp/count is F = 10 + 7i, and A*wsq/count equals a + bF +
    // cF^2. Bin 0 with A = 2, a = 2, b = 0.05, c = 0.003 has count 5, F 10 and wsq = 5*2.8/2 = 7.
    double count[10], amp[10], wsq[10];
    Spectrum(double A, double a, double b, double c) {
        for (int i = 0; i < 10; ++i) {
            count[i] = 5.0 + 3.0 * i;
            const double f = 10.0 + 7.0 * i;
            amp[i] = f * count[i];
            wsq[i] = count[i] * (a + b * f + c * f * f) / A;
        }
    }
};
}  // namespace

TEST(Cruickshank, SetsRecoverTheSpectrumAndSetTwoIsTheConstrainedFit) {
    // True A equal to the current A: both sets recover the constants.
    Spectrum s(2.0, 2.0, 0.05, 0.003);
    CruickFit f = cruick_fit(s.count, s.amp, s.wsq, 2.0);
    ASSERT_EQ(f.status, 0);
    EXPECT_NEAR(f.a1, 2.0, 1e-6);
    EXPECT_NEAR(f.b1, 0.05, 1e-8);
    EXPECT_NEAR(f.c1, 0.003, 1e-10);
    EXPECT_NEAR(f.b2, 0.05, 1e-8);
    EXPECT_NEAR(f.c2, 0.003, 1e-10);

    // True A different: set 1 exact; set 2 residual orthogonal to F and F^2.
    Spectrum t(2.0, 1.2, 0.05, 0.003);
    t.count[3] = 0.4;  // ignored bin
    t.wsq[3] = 1e6;
    f = cruick_fit(t.count, t.amp, t.wsq, 2.0);
    ASSERT_EQ(f.status, 0);
    EXPECT_NEAR(f.a1, 1.2, 1e-6);
    double g1 = 0.0, g2 = 0.0;
    for (int i = 0; i < 10; ++i) {
        if (t.count[i] < 0.5) continue;
        const double F = t.amp[i] / t.count[i], L = 2.0 * t.wsq[i] / t.count[i];
        // Set 2 holds a at the current A (2.0) and fits only b and c. Its residuals therefore
        // satisfy the weighted normal equations, which makes them orthogonal to F and F^2.
        const double r = L - 2.0 - f.b2 * F - f.c2 * F * F;
        g1 += t.count[i] * F * r;
        g2 += t.count[i] * F * F * r;
    }
    EXPECT_NEAR(g1, 0.0, 1e-7);
    EXPECT_NEAR(g2, 0.0, 1e-5);
    // S[0] is the total count of the bins used: every bin count except bin 3's 14.
    EXPECT_NEAR(f.S[0], 5 + 8 + 11 + 17 + 20 + 23 + 26 + 29 + 32, 1e-12);
}

TEST(Cruickshank, SingularSpectrumAndSetChoice) {
    // Only one bin has data, so the three-constant fit is singular and reports status 1.
    double count[10] = {10, 0, 0, 0, 0, 0, 0, 0, 0, 0}, amp[10] = {100}, wsq[10] = {5};
    EXPECT_EQ(cruick_fit(count, amp, wsq, 1.0).status, 1);
    EXPECT_EQ(cruick_set_to_implement(1, 3.0), 0);  // SF 1: values shown only
    EXPECT_EQ(cruick_set_to_implement(2, 3.0), 2);
    // A first argument of 0 gives set 1 only when the fitted A is positive, and set 2 otherwise.
    EXPECT_EQ(cruick_set_to_implement(0, 3.0), 1);
    EXPECT_EQ(cruick_set_to_implement(0, 0.0), 2);  // fitted A not positive
    EXPECT_EQ(cruick_set_to_implement(0, -1.0), 2);
}
