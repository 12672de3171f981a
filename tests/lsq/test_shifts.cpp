/*
 * Unit checks for the shift helpers: angle wrapping, tau shifts that reflect and flip, limit
 * classes of the other parameters, the scaling factor set by the most over-limit shift, damping,
 * angular bounds that follow a wrapped value, and a quadratic through three sums that picks a
 * shift factor. Each check feeds fixed inputs and compares the result with values worked out by
 * hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "lsq/shifts.h"

using namespace sarvoke;

namespace {
constexpr double DEG = PI / 180.0;
}  // namespace

TEST(Shifts, WrapAngle) {
    // 182 degrees comes back as -178. PI maps to -PI, so the result range includes -PI and
    // excludes +PI.
    EXPECT_NEAR(wrap_angle((179.0 + 3.0) * DEG), -178.0 * DEG, 1e-13);
    EXPECT_NEAR(wrap_angle(-181.0 * DEG), 179.0 * DEG, 1e-13);
    EXPECT_NEAR(wrap_angle(PI), -PI, 1e-13);
    EXPECT_NEAR(wrap_angle(0.3), 0.3, 1e-15);
}

TEST(Shifts, TauFlipRule) {
    struct Case { double tau, shift, want; bool flip; };
    // 179+3 = 182 passes pi and reflects to 360-182 = 178 with flip set. 2-3 = -1 reflects to 1,
    // also flipped. Sums inside 0..180 are kept unflipped.
    const Case cases[] = {{170, 5, 175, false}, {179, 3, 178, true}, {2, -3, 1, true}, {90, 10, 100, false}};
    for (const Case& c : cases) {
        const TauShift t = shift_tau(c.tau * DEG, c.shift * DEG);
        EXPECT_NEAR(t.tau / DEG, c.want, 1e-10) << c.tau << "+" << c.shift;
        EXPECT_EQ(t.flip, c.flip) << c.tau << "+" << c.shift;
    }
    // Below zero the value is negated, above pi it becomes 2pi minus the value, and inside the
    // range it is returned unchanged.
    EXPECT_NEAR(reflect_tau(-0.1), 0.1, 1e-15);
    EXPECT_NEAR(reflect_tau(PI + 0.1), PI - 0.1, 1e-13);
    EXPECT_EQ(reflect_tau(1.0), 1.0);
}

TEST(Shifts, OtherLimitClasses) {
    // 4 general others, 2 structures (others 5..12), then positions.
    struct Case { int p; LimitKind kind; int edge; };
    // With 4 general others and 2 structures, the cases expect 5..7 and 9..11 to be angles and 8
    // and 12 distances. From 13 on, each position has one angle and then distances with edges
    // 1..3.
    const Case cases[] = {{4, LimitKind::None, 0},      {5, LimitKind::Angle, 0},
                          {7, LimitKind::Angle, 0},     {8, LimitKind::Distance, 0},
                          {12, LimitKind::Distance, 0}, {13, LimitKind::Angle, 0},
                          {14, LimitKind::Distance, 1}, {16, LimitKind::Distance, 3},
                          {17, LimitKind::Angle, 0}};
    for (const Case& c : cases) {
        const OtherLimit l = other_limit(c.p, 4, 2);
        EXPECT_EQ(l.kind, c.kind) << c.p;
        EXPECT_EQ(l.edge, c.edge) << c.p;
    }
}

TEST(Shifts, ScalingFactorFromLargestLimitedShift) {
    const double maxang = 5.0 * DEG, maxdist = 0.2;
    const double cell[3] = {10.0, 20.0, 30.0};
    // One theta at twice the maximum: factor 0.5 for all shifts.
    double ang[3] = {0.01, -2.0 * maxang, 0.02};
    // The largest ratio is |-2 maxang| / maxang = 2, so the factor is 1/2.
    EXPECT_NEAR(shift_scaling_factor(3, ang, 0, nullptr, nullptr, 4, 1, cell, maxang, maxdist), 0.5, 1e-15);
    double s[4] = {1.0, -2.0, 3.0, 4.0};
    // The scaled shifts 0.5, -1, 1.5, 2 have absolute values summing to 5, and 5/4 = 1.25 is the
    // returned value.
    EXPECT_NEAR(scale_shifts(4, s, 0.5), 1.25, 1e-15);
    EXPECT_EQ(s[1], -1.0);
    // Small angular shifts leave 1; a V translation of 0.04 is 0.8 A (factor 0.25).
    double small[1] = {0.001};
    double oth[3] = {100.0, 0.04, 0.001};
    int p[3] = {2, 11, 6};  // general (no limit), V of position 1, epsilon-Y
    // 0.04 times edge 20 is 0.8 A, four times maxdist 0.2, which gives 0.25. The general shift of
    // 100 has no limit, and 0.001 rad is under 5 degrees.
    EXPECT_NEAR(shift_scaling_factor(1, small, 3, oth, p, 4, 1, cell, maxang, maxdist), 0.25, 1e-14);
    // Distance member S of a structure limited in A directly.
    double os[1] = {-0.4};
    int ps[1] = {8};
    // |-0.4| / 0.2 = 2 gives factor 0.5. With no shifts at all the factor is 1.
    EXPECT_NEAR(shift_scaling_factor(0, nullptr, 1, os, ps, 4, 1, cell, maxang, maxdist), 0.5, 1e-15);
    EXPECT_EQ(shift_scaling_factor(0, nullptr, 0, nullptr, nullptr, 4, 1, cell, maxang, maxdist), 1.0);
}

TEST(Shifts, DampingZeroLeavesFactor) {
    // A damping of zero or a tiny one returns the factor unchanged. A damping of 0.5 multiplies
    // it, so 0.8 becomes 0.4.
    EXPECT_EQ(damped_factor(0.8, 0.0), 0.8);
    EXPECT_EQ(damped_factor(0.8, 1e-51), 0.8);
    EXPECT_EQ(damped_factor(0.8, 0.5), 0.4);
}

TEST(Shifts, ElasticBoundFollowsWrappedAngle) {
    // Bound 170 deg, value wrapped to -175 deg: bound moves to -190 deg.
    EXPECT_NEAR(follow_bound(170 * DEG, -175 * DEG) / DEG, -190.0, 1e-10);
    // The mirror of the case above: the bound moves by +360 degrees to 190.
    EXPECT_NEAR(follow_bound(-170 * DEG, 175 * DEG) / DEG, 190.0, 1e-10);
    EXPECT_EQ(follow_bound(10 * DEG, 20 * DEG), 10 * DEG);
    EXPECT_EQ(follow_bound(400 * DEG, -175 * DEG), 400 * DEG);
}

TEST(Shifts, OptimisedShiftInterpolation) {
    struct Case { double s0, s1, s2, t, m, v, taken; bool ok; };
    // S(x) = s0 + m x + t x^2 fits sums at x = 0, 1, 2, with minimum -m/2t. For 10, 5, 1: m+t = -5
    // and 2m+4t = -9 give t = 0.5 and m = -5.5, so the minimum is at 5.5 but 2.0 is taken. In the
    // last case t = -0.05 (no minimum), so the fit fails, 1.0 is taken and S1 is the estimate.
    const Case cases[] = {{10, 5, 1, 0.5, -5.5, 5.5, 2.0, true},
                          {10, 4, 6, 4, -10, 1.25, 1.25, true},
                          {10, 9.5, 9.4, 0.2, -0.7, 1.75, 1.75, true},
                          {10, 4, 2, 2, -8, 2, 2, true},
                          {10, 10.5, 10.9, -0.05, 0, 0, 1.0, false}};
    for (const Case& c : cases) {
        const ShiftOptimum o = optimise_shift_factor(c.s0, c.s1, c.s2);
        EXPECT_NEAR(o.t, c.t, 1e-12);
        EXPECT_EQ(o.success, c.ok);
        if (c.ok) {
            EXPECT_NEAR(o.m, c.m, 1e-12);
            EXPECT_NEAR(o.interpolated, c.v, 1e-12);
            EXPECT_NEAR(o.estimated_min, o.m * c.v + o.t * c.v * c.v + c.s0, 1e-12);
        } else {
            EXPECT_EQ(o.interpolated, 0.0);
            EXPECT_EQ(o.estimated_min, c.s1);
        }
        EXPECT_NEAR(o.taken, c.taken, 1e-12);
    }
    // Minimum very close to the start: factor 0.5.
    EXPECT_EQ(optimise_shift_factor(10, 12, 18).taken, 0.5);
    // Unsuccessful with S2 < S1: factor 2 and S2 as the estimate.
    const ShiftOptimum u = optimise_shift_factor(10, 9, 7.99);
    EXPECT_FALSE(u.success);
    EXPECT_EQ(u.taken, 2.0);
    EXPECT_EQ(u.estimated_min, 7.99);
}
