// Kernels of the trigonometric structure factors of crystalline models:
// expansion of every molecule into explicit atoms in the cell, the sums A
// and B of one reflection with their derivatives, and the contraction of
// per-atom Cartesian derivatives with the coordinate-derivative slots.
//
// All three are pure functions of their arguments.  The work areas live in
// the records passed in; their arrays only grow, so once they have reached
// the size of the model no call allocates memory.
#pragma once

#include <vector>

#include "common/model.h"
#include "geometry/coords.h"

namespace sarvoke {

// What the expansion reads.  Every table is 1-based as in the model tables:
// pos[i], atom[i] for i = 1..natom; molecule[m] for m = 1..nmol;
// structure[s] and position[p] for the numbers the molecules name.
// The transform of molecule m is transform[MT_SIZE*m .. MT_SIZE*m + 29]
// (geom.transform[0].data() has this layout).
struct TrigModelView {
  const AtomPosition* pos = nullptr;        // base-residue x, y, z
  const AtomRow* atom = nullptr;            // type index (0: never scatters), occupancy
  const StructureRow* structure = nullptr;  // first and last atom
  const MoleculeRow* molecule = nullptr;    // position, structure, helix flag
  const PositionRow* position = nullptr;    // occupancy
  const double* transform = nullptr;        // molecule transforms, 30 numbers each
  const double* F = nullptr;                // fractionalisation matrix, row by row
  int natom = 0, nmol = 0;
  int nstrand = 1;  // strands of the helix (1, or 2 for a double helix)
  int nres = 1;     // residues per repeat
  double twist = 0.0, rise = 0.0;  // per residue (radians, Angstrom)
};

// One expanded copy of a base residue: residue r of strand s of molecule m.
// Its atoms lie at the fractional positions G x + off, x the base-residue
// Cartesian position.
struct TrigCopy {
  double G[9];    // F R H: base-residue Cartesian -> fractional
  double GMu[9];  // F (dR/dMu) H
  double off[3];  // F T + F R (0, 0, s (r-1) rise)
  double offMu[3];                // its derivative with respect to Mu
  double dU[3], dV[3], dW[3];     // F dT/dU, F dT/dV, F dT/dW
  double occ;                     // occupancy of the molecule's position
  int molecule, position, strand, residue;
  int b0;      // first base scatterer of the copy's structure
  int nb;      // its scatterers (real ones)
  int nbpad;   // the same rounded up to the kernel's vector width
  int e0;      // first expanded atom of the copy
};

// The model expanded into the cell.
//
// Base scatterers: the atoms of type index not 0 of every structure that an
// expanded molecule uses, grouped by structure in atom order.  The group of
// each structure starts at a multiple of 4 and is padded with atoms of zero
// occupancy (atom number 0) to a multiple of 4.  For scatterer b:
// atom[b] (model atom number, 0 for padding), type[b], occ[b], and the
// base-residue Cartesian coordinates bx[b], by[b], bz[b].
//
// Copies: copy[0..ncopy-1], molecule by molecule in molecule order (molecules
// whose position occupancy is below 1e-38 are left out), within a molecule
// strand +1 then -1, within a strand residue 1..NRES (only residue 1 of
// strand +1 for a molecule whose helix flag is 1).
//
// Expanded atoms: e = 0..nexp-1, copy by copy, the real scatterers of each
// copy in order: fractional fx[e], fy[e], fz[e], the scatterer base[e]
// (so atom[base[e]] is the model atom), the copy ecopy[e], and the product
// of the position's and the atom's occupancy eocc[e] with the atom's type
// index etype[e].  The arrays of x, y, z and eocc run on to a multiple of
// 4 (nexppad), the tail at the origin with zero occupancy.
//
// Small residues (fewer than kTrigFlatGroup scatterers per copy on
// average) are summed over the expanded atoms, with no padding per copy;
// larger ones copy by copy over the base-residue coordinates (flat says
// which; trigExpand sets it).
//
// typeOcc[t], t = 1..ntype (the highest type index in use): the sum of
// eocc over the expanded atoms of type t.
//
// By type: the expanded atoms again, type by type (t = 1..ntype) in
// expanded order, each type's run starting at typeStart[t] and padded with
// zero occupancy at the origin to a multiple of 4 (typeStart[ntype + 1] is
// the end): tx, ty, tz (fractional) and tocc; tcx and tsx hold cos and
// sin of 2 pi tx, by which a row's terms turn from one H to the next.
inline constexpr int kTrigFlatGroup = 24;
struct TrigExpansion {
  int nbase = 0;  // base scatterers including padding
  std::vector<int> atom, type;
  std::vector<double> occ, bx, by, bz;
  int ncopy = 0;
  std::vector<TrigCopy> copy;
  int nexp = 0;
  std::vector<double> fx, fy, fz;
  std::vector<int> base, ecopy;
  int nexppad = 0;
  std::vector<double> eocc;
  std::vector<int> etype;
  bool flat = false;
  int ntype = 0;
  std::vector<double> typeOcc;
  std::vector<int> typeStart;
  std::vector<double> tx, ty, tz, tocc;
  std::vector<double> tcx, tsx;
  unsigned stamp = 0;  // changes with every expansion
  int npos = 0;  // highest position number of an expanded molecule
  // Scatterer group of each structure (index by structure number):
  // first scatterer, or -1 when no expanded molecule uses the structure.
  std::vector<int> groupStart, groupCount;
};

// Expands the model, once per structure-factor call.
void trigExpand(const TrigModelView& v, TrigExpansion& x);

// Sums of one reflection and their derivatives.
//
// A and B: sums over the expanded atoms of w cos 2pi(Hx+Ky+Lz) and of
// w sin 2pi(Hx+Ky+Lz), w = (position occupancy) (atom occupancy) f(type).
//
// gA, gB (when atom derivatives are asked for): 3 per base scatterer,
// gA[3b + c] = dA/dx_c of the base-residue atom atom[b] (Cartesian, the
// frame of AtomPosition), summed over every copy of the atom.  Padding
// scatterers get 0.
//
// place (when placement derivatives are asked for): 8 per position,
// place[8(p-1) + 0..3] = dA/dMu, dA/dU, dA/dV, dA/dW and
// place[8(p-1) + 4..7] = dB/dMu, dB/dU, dB/dV, dB/dW of position p
// (Mu in radians, U, V, W in fractions of the cell edges), p = 1..npos.
struct TrigSums {
  double A = 0.0, B = 0.0;
  std::vector<double> gA, gB;
  std::vector<double> place;
};

// Work area of the reflection kernel (sized by the first call).
struct TrigWork {
  std::vector<double> wb;                       // weight per scatterer
  std::vector<double> ax, ay, az, cx, cy, cz;   // gradient accumulators
  std::vector<double> we, wc, ws;  // flat path: weight, w cos, w sin per expanded atom
  std::vector<double> fseen;       // the type factors the weights were made with
  const TrigExpansion* xseen = nullptr;
  unsigned stampSeen = 0;
};

// f holds the type factors at the reflection's s^2 by type index, f[t] for
// t = 1..NTYPE (f[0] is not read).  atomDerivs and placeDerivs select the
// derivatives wanted.
void trigReflection(const TrigExpansion& x, double H, double K, double L, const double* f,
                    bool atomDerivs, bool placeDerivs, TrigWork& w, TrigSums& out);

// A and B (no derivatives) of a row of n reflections that differ only in
// H: (H0 + m, K, L) for m = 0..n-1, n at most kTrigRow.  The type factors
// of reflection m are f[m * fstride + t], t = 1..ntype.  Each atom's
// exp(2 pi i (H0 x + K y + L z)) is evaluated once and turned on by
// exp(2 pi i x) from one reflection to the next, so a row costs about two
// sines and cosines per atom instead of n.
inline constexpr int kTrigRow = 16;
struct TrigRowWork {
  std::vector<double> c, s;  // one chunk of atoms
};
void trigRow(const TrigExpansion& x, double H0, double K, double L, int n, const double* f,
             int fstride, TrigRowWork& w, double* A, double* B);

// Adds one reflection of multiplicity M to a spot's derivative sums:
// atomGrad[3(i-1) + c] += M (A dA/dx_c + B dB/dx_c) for every real base
// scatterer, atom i; placeGrad[4(p-1) + k] += M (A dA/dq + B dB/dq) for
// q = Mu, U, V, W (k = 0..3) of positions p = 1..npos.  Either pointer may
// be null to skip that part.
void trigAddToSpot(const TrigExpansion& x, const TrigSums& s, double M, double* atomGrad,
                   double* placeGrad);

// Sum over the expanded atoms of (position occupancy) (atom occupancy) g[t],
// t the atom's type index: with the zero-angle counts f0 the electrons of
// the unit cell, with fw0 their solvent-corrected count.
double trigCellTotal(const TrigExpansion& x, const double* g);

// Round-off level of A and B at type factors f: 1e-9 times the sum over the
// expanded atoms of (position occupancy) (atom occupancy) |f[t]|, from the
// per-type occupancy sums.
double trigNoiseLevel(const TrigExpansion& x, const double* f);

// The derivative store (atom-major: for atom i, slots 1..nslot, each x, y, z;
// atomDerivs(1) of geometry/coords.h) repacked for the contraction:
// packed[(3(i-1) + c) + 3 natom (q-1)].  Done once per call; packed must hold
// 3 natom nslot doubles.
void trigPackSlots(const double* store, int natom, int nslot, double* packed);

// Contraction of a block of spots with the slots, one dgemm:
// out[(q-1) + nslot j] = sum over atoms i and c of
//   packed[(3(i-1) + c) + 3 natom (q-1)] * grad[(3(i-1) + c) + 3 natom j]
// for spots j = 0..nspot-1 of the block and slots q = 1..nslot.
void trigContract(const double* packed, int natom, int nslot, const double* grad, int nspot,
                  double* out);

}  // namespace sarvoke
