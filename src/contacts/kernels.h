// Pure kernels of the contact search: record sort, image generation, atom
// status, bond and attraction tables, the height window, the exclusion walks
// and the distance row of one pair.  They read only their arguments (and the
// tables passed in) and report faults as values; the phases raise them.
#pragma once

#include <array>
#include <initializer_list>

#include "contacts/tables.h"

namespace sarvoke {

// A fault found by a kernel: catalogue number and integer values (0 none).
struct ContactFault {
  int number = 0;
  int v[4] = {0, 0, 0, 0};
  int n_int = 0;
  double r[3] = {0, 0, 0};  // real values (error 45)
  explicit operator bool() const { return number != 0; }
};

inline ContactFault contactFault(int number, int n_int, int v0 = 0, int v1 = 0, int v2 = 0,
                                 int v3 = 0) {
  ContactFault f;
  f.number = number;
  f.n_int = n_int;
  f.v[0] = v0;
  f.v[1] = v1;
  f.v[2] = v2;
  f.v[3] = v3;
  return f;
}

// Sorts n records of m integers in place, ascending by the key fields
// (1-based) compared in order; Shell's method with gaps P/2, P/4, ..., 1
// where P is the smallest power of two not below n.
void sortRecords(int* rec, int n, int m, std::initializer_list<int> keys);

// Whether a target of combination code kappa combines with source unit u.
inline bool combines(int kappa, int unit) {
  return unit >= 1 && unit <= 31 && ((static_cast<unsigned>(kappa) >> (unit - 1)) & 1u) != 0;
}

// Source and target images from the unit and target cards.  nmol is the
// number of molecules.  Fills image[1..] (sources first) and the counts;
// stops at the capacity `cap_images` with a fault of number 13.
ContactFault generateImages(const ContactInputTables& in, int nmol, ContactImage* image,
                            int cap_images, int& nsimg, int& ntimg);

// Atom status of atoms 1..natom: representative (-1 deleted) and helix
// offset, from the redundancy cards, occupancy and contact type.
ContactFault atomStatus(const ContactInputTables& in, int natom, const double* occupancy,
                        const int* type, int* rep, int* hoff);

// Bond tables from the linked-atom chain (precursor[i]) and the bond cards,
// sorted by atom and cut into per-atom lists.  cap_entries bounds the total
// (fault 13 beyond).
ContactFault buildBondTables(const ContactInputTables& in, int natom, const int* precursor,
                             const int* rep, const int* hoff, int cap_entries, BondTables& b);

// Attraction records of every type, sorted by atom.
ContactFault buildAttraction(const ContactInputTables& in, int natom, AttractionTable& a);

// Whether atom b is on the partner list that starts at entry `start` of the
// bond integers (the list ends at its end marker).
bool onPartnerList(const ContactInputTables& in, int start, int b);

// Height window over candidate heights z[0..c-1] against a source height zs
// and the largest limit L: the first and last candidate (0-based, inclusive).
void heightWindow(const double* z, int c, double zs, double L, int& lo, int& hi);

// Whether z[0..n-1] never rises or never falls (NaN counts as neither).
bool monotoneHeights(const double* z, int n);

// The same window by binary search, for heights that are monotone
// (monotoneHeights): the same lo and hi as heightWindow.
void heightWindowMonotone(const double* z, int c, double zs, double L, int& lo, int& hi);

// A cell grid over up to cap::ATOM points, cells at least `reach` on a side
// (at most kGridSide per axis): every point within `reach` of a query point
// lies in the 27 cells around the query's cell.
inline constexpr int kGridSide = 40;
struct PointGrid {
  bool usable = false;  // false: no finite points or no positive reach
  double x0 = 0, y0 = 0, z0 = 0, cell = 1;
  int nx = 0, ny = 0, nz = 0;
  std::array<int, kGridSide * kGridSide * kGridSide + 1> start{};
  std::array<int, cap::ATOM> item{};
};

// Files the points 0..n-1 (n at most cap::ATOM) by cell, in ascending order
// within each cell.
void buildPointGrid(const double* x, const double* y, const double* z, int n, double reach,
                    PointGrid& g);

// The points j with jlo <= j <= jhi in the cells around (x, y, z), in
// ascending order, into out (room for jhi - jlo + 1); returns their number.
// Every such point within the grid's reach of (x, y, z) is among them.
int gridNeighbours(const PointGrid& g, double x, double y, double z, int jlo, int jhi, int* out);

// Outcome of the exclusion tests of a candidate pair.
enum ExclusionKind { EXCL_NONE = 0, EXCL_COINCIDENCE = 1, EXCL_BOND = 2, EXCL_COMMON = 3 };

// The candidate pair: A in residue rs of molecule ms, B in residue rt of
// molecule mt with displacement e; relation 1, 2 or 3; dr the residue
// offset from A's residue to B's (the effective offset for a c-translated
// copy of the same molecule).
struct PairPlace {
  int rel = 3;
  int A = 0, rs = 0, ms = 0;
  int B = 0, rt = 0, mt = 0;
  int e[3] = {0, 0, 0};
  int dr = 0;
};
ExclusionKind excluded(const BondTables& b, const PairPlace& p);

// Relation of a residue pair and the residue offset the bond walks use.
// sense is +1 when the molecule points up the cell's c axis, -1 down; nres
// the residues per helix repeat.
struct Relation {
  int rel = 3;
  int dr = 0;
};
Relation pairRelation(int ms, int mt, const int* e, int rs, int rt, int nres, int sense);

// Distance row of one pair: the distance |Ps - Pt| is returned; D[j] gets
// ((Ps - Pt)/d) . (dPs_j - dPt_j) for j = 0..nv-1, d held at least 0.001.
double distanceRow(const double* Ps, const double* Pt, const double* dPs, const double* dPt,
                   int nv, double* D);

// Diad test of a residue pair: every sorted position i has
// d2(S_1, T_i) = d2(S_i, T_1) within 0.001 (n points each, xyz arrays).
bool diadPair(const double* sx, const double* sy, const double* sz, const double* tx,
              const double* ty, const double* tz, int n);

}  // namespace sarvoke
