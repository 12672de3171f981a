// Numerical kernels of the condition evaluation: torsion, bond angle, plane
// tilt and collinearity, each with the derivatives the rows need.  Pure
// functions of the positions they are given.
#pragma once

namespace sarvoke {

// Tolerance written 1e-4 in the condition tests: that value held in single
// precision.
inline constexpr double COND_TOL = 9.99999974737875e-05;

// Torsion angle p1-p2-p3-p4 in [-pi, pi): 0 for cis, positive when, looking
// from p2 to p3, the far bond is turned clockwise from the near one.
// Returns 0, or 24 when the torsion is ill-formed (the middle bond or one
// of the outer bonds has no direction across the middle bond).
int dihedral(const double* p1, const double* p2, const double* p3, const double* p4,
             double& value);

// Bond angle p1-p2-p3 in [0, pi] and its gradient with respect to the nine
// coordinates (g[0..2] for p1, g[3..5] for p2, g[6..8] for p3).  Returns 0,
// 22 when a side is shorter than the tolerance, or 23 when the angle is
// within the tolerance of 0 or of pi (no usable derivative).
int bond_angle(const double* p1, const double* p2, const double* p3, double& theta, double* g);

// Tilt of the plane of pi, pj, pk against the z axis: the angle gamma in
// [0, pi/2] between the normal n = (pj - pk) x (pi - pk) and z, and its
// derivative with respect to the nine coordinates (g[0..2] for pi, g[3..5]
// for pj, g[6..8] for pk) in which only the change of n_z is followed, the
// length of n held fixed.  Returns 0, or 24 when the atoms are collinear or
// the normal lies along the axis.
int plane_tilt(const double* pi, const double* pj, const double* pk, double& gamma, double* g);

// Collinearity of p1, p2, p3: a = p1 - p2, b = p2 - p3.  Returns 22 when
// |a|^2 is below the tolerance; otherwise 0, the axis m (0 x, 1 y, 2 z) of
// the largest component of a, and the two other axes j1 < j2 whose
// components of a x b are the rows.
int collinear_axes(const double* a, int& j1, int& j2);

}  // namespace sarvoke
