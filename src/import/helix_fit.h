// Kernels of the model import: the screw that carries one residue of a helix
// onto the next, the helix symmetry it stands for, and the internal
// coordinates (bond, bond angle, torsion, epsilons) that rebuild a residue.
// Plain arrays of three doubles; a 3x3 matrix is nine doubles row by row.
#pragma once

namespace sarvoke {

// A screw motion: rotation by twist (radians, right-handed about axis) about
// the line through point along axis, followed by rise along axis.
struct Screw {
  double axis[3] = {0, 0, 1};
  double point[3] = {0, 0, 0};
  double twist = 0, rise = 0;
};

// The screw of the rigid motion x -> R x + t, with its axis turned so that
// the rise is not negative; twist then lies in (-pi, pi].  Returns false when
// R does not turn (no axis).
bool screw_from_motion(const double* R, const double* t, Screw& s);

// out := the screw applied `steps` times (negative: its inverse) to x.
void apply_screw(const Screw& s, int steps, const double* x, double* out);

// The smallest number of residues `units` (up to max_units) in `turns` whole
// turns whose twist 2 pi turns / units lies within tol (radians) of |twist|.
// Returns false when there is none (or the helix does not turn).
bool helix_symmetry(double twist, double tol, int max_units, int& units, int& turns);

// Axis point (x, y) of a helix along z with known twist, from pairs of
// points (from[k], to[k]) that the helix step carries one onto the other:
// the least-squares solution of to - Rz(twist) from = (I - Rz(twist)) q.
// from and to hold n points of three doubles each.
void axis_point_along_z(const double* from, const double* to, int n, double twist, double* q);

// Internal coordinates: |a - b|; the angle a-b-c; the torsion a-b-c-d in the
// program's sense (0 cis, positive when the far bond is turned clockwise
// seen along b -> c).  Radians.
double distance3(const double* a, const double* b);
double bond_angle(const double* a, const double* b, const double* c);
double torsion_angle(const double* a, const double* b, const double* c, const double* d);

// Epsilons (about x, y, z) of order code 123 whose rotation
// R(z) R(y) R(x) is M.
void epsilons_123(const double* M, double* eps);

// Rotation that carries the frame of the three points (o, p, q) of one set
// onto that of another: origin o, first axis towards p, second in the plane
// of q.  M = B2 B1^T with B the frames as columns.
void frame_rotation(const double* o1, const double* p1, const double* q1, const double* o2,
                    const double* p2, const double* q2, double* M);

}  // namespace sarvoke
