/*
 * Provides the numeric kernels of the contact phase: a multi-key sort of int records, image
 * generation from source and target units, atom representatives, bond and attraction tables,
 * height windows, a cell grid, the exclusion test, residue-pair relations, distance derivative
 * rows and the diad test. The bond and attraction tables are sorted by their first field and cut
 * into per-atom ranges through first[], which excluded and onPartnerList then walk. Faults are
 * returned as ContactFault values for the caller to raise. atomStatus's rep and hoff arrays must
 * come before buildBondTables, which refuses any bond between atoms that do not stand for
 * themselves.
 */
#include "contacts/kernels.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

namespace sarvoke {

// ---------------------------------------------------------------- sorting

void sortRecords(int* rec, int n, int m, std::initializer_list<int> keys) {
  // Keys are 1-based field numbers within records of m ints.
  if (n < 2 || m < 1) return;
  auto lower = [&](const int* x, const int* y) {
    for (int k : keys) {
      if (x[k - 1] != y[k - 1]) return x[k - 1] < y[k - 1];
    }
    return false;
  };
  // This is a Shell sort with power-of-two gaps, halving from half the smallest power of two at or
  // above n. For n = 5, p is 8 and the gaps are 4, 2, 1. The final gap of 1 is an insertion sort,
  // so the result is fully ordered, though records with equal keys need not keep their order.
  long p = 1;
  while (p < n) p *= 2;
  for (long g = p / 2; g >= 1; g /= 2) {
    for (long i = g; i < n; ++i) {  // 0-based: records g .. n-1
      long j = i;
      while (j - g >= 0 && lower(rec + j * m, rec + (j - g) * m)) {
        // Records move whole, m ints at a time.
        std::swap_ranges(rec + j * m, rec + j * m + m, rec + (j - g) * m);
        j -= g;
      }
    }
  }
}

// ---------------------------------------------------------------- images

namespace {

// Forwards the fault number, the count of meaningful integers and the integers themselves.
ContactFault fault(int number, int n_int, int v0 = 0, int v1 = 0, int v2 = 0, int v3 = 0) {
  return contactFault(number, n_int, v0, v1, v2, v3);
}

// Both limits are inclusive.
bool outside(int v, int lo, int hi) { return v < lo || v > hi; }

}  // namespace

ContactFault generateImages(const ContactInputTables& in, int nmol, ContactImage* image,
                            int cap_images, int& nsimg, int& ntimg) {
  // The counts are cleared first, so a returned fault leaves both at zero.
  nsimg = ntimg = 0;
  const int nsou = std::min(in.NSOU, cap::SOUM);
  const int ntar = std::min(in.NTAR, cap::TARM);
  for (int k = 1; k <= nsou; ++k) {
    const SourceUnitRow& u = in.source[k];
    // All source rows are checked before any image is made, so a bad row creates nothing.
    if (u.first_mol == 0 || std::abs(u.last_mol) > nmol)
      return fault(25, 3, k, u.first_mol, u.last_mol);
    if (u.last_res < u.first_res || u.last_mol < u.first_mol) return fault(26, 2, k, 1);
  }
  int count = 0;
  for (int k = 1; k <= nsou; ++k) {
    const SourceUnitRow& u = in.source[k];
    // Molecule numbers are limited to 1..2000 on both ends.
    if (outside(u.first_mol, 1, 2000) || outside(u.last_mol, 1, 2000)) return fault(60, 1, 7);
    for (int m = u.first_mol; m <= u.last_mol; ++m) {
      // Images are stored from index 1, and any image past cap_images is fault 13.
      if (++count > cap_images) return fault(13, 1, count);
      ContactImage& im = image[count];
      im = ContactImage{};
      im[1] = m;
      im[2] = k;
      // Each source unit up to 31 gets its own bit, which a target's combination code selects.
      // Units beyond 31 get no bit.
      im[3] = k <= 31 ? static_cast<int>(1u << (k - 1)) : 0;
    }
  }
  nsimg = count;
  // Continuation rows only supply the upper cell limits of the row before them, so they are
  // skipped here.
  for (int k = 1; k <= ntar; ++k) {
    const TargetUnitRow& t = in.target[k];
    if (t.to_card()) continue;  // its other fields are not used
    if (std::abs(t.last_mol) > nmol) return fault(25, 3, k, t.first_mol, t.last_mol);
    if (t.last_res < t.first_res || t.last_mol < t.first_mol) return fault(26, 2, k, 2);
  }
  // This mask selects every source unit. For 3 units it is binary 111, which is 7. Masks for 31 or
  // more units saturate at INT_MAX.
  const int all = nsou >= 31 ? INT_MAX : static_cast<int>((1u << nsou) - 1u);
  for (int k = 1; k <= ntar; ++k) {
    const TargetUnitRow& t = in.target[k];
    if (t.to_card()) continue;
    if (outside(t.first_mol, 1, 2000) || outside(t.last_mol, 1, 2000)) return fault(60, 1, 7);
    if (t.comb_code < 0 || t.comb_code > all) return fault(52, 2, t.comb_code, k);
    // A code of 0 means every source unit.
    const int kappa = t.comb_code == 0 ? all : t.comb_code;
    int hi[3] = {t.da, t.db, t.dc};
    // Without a continuation row the lower limits serve as the upper ones too, giving a single
    // cell.
    if (k < ntar && in.target[k + 1].to_card()) {
      hi[0] = in.target[k + 1].da;
      hi[1] = in.target[k + 1].db;
      hi[2] = in.target[k + 1].dc;
    }
    const int lo[3] = {t.da, t.db, t.dc};
    for (int x = 0; x < 3; ++x)
      if (outside(lo[x], -99, 99) || outside(hi[x], -99, 99)) return fault(60, 1, 8);
    // Molecule varies fastest, then a, b and c. Target images follow the source images in the same
    // array, as {0, a, b, c, molecule, row, mask}.
    for (int c = lo[2]; c <= hi[2]; ++c)
      for (int b = lo[1]; b <= hi[1]; ++b)
        for (int a = lo[0]; a <= hi[0]; ++a)
          for (int m = t.first_mol; m <= t.last_mol; ++m) {
            if (++count > cap_images) return fault(13, 1, count);
            ContactImage& im = image[count];
            im = ContactImage{0, a, b, c, m, k, kappa};
          }
  }
  ntimg = count - nsimg;
  return {};
}

// ---------------------------------------------------------------- atom status

ContactFault atomStatus(const ContactInputTables& in, int natom, const double* occupancy,
                        const int* type, int* rep, int* hoff) {
  // Every atom starts as its own representative with no helix offset.
  for (int i = 1; i <= natom; ++i) {
    rep[i] = i;
    hoff[i] = 0;
  }
  const int nadel = std::min(in.NADEL, cap::ADEL);
  for (int k = 1; k <= nadel; ++k) {
    const RedundancyRow& r = in.redundancy[k];
    if (outside(r.atom, 1, natom)) return fault(32, 4, r.atom, r.same_as, 0, k);
    // A nonzero same_as redirects the atom, with a helix-operation offset. A zero deletes it (-1).
    // An atom already redirected or deleted cannot be redirected again.
    if (r.same_as != 0) {
      if (rep[r.atom] != r.atom || hoff[r.atom] != 0 || outside(r.same_as, 1, natom))
        return fault(32, 4, r.atom, r.same_as, rep[r.atom], k);
      rep[r.atom] = r.same_as;
      hoff[r.atom] = r.helix_ops;
    } else {
      rep[r.atom] = -1;
      hoff[r.atom] = 0;
    }
  }
  // Only self-standing atoms are tested here. A near-zero occupancy or type 0 deletes them.
  for (int i = 1; i <= natom; ++i)
    if (rep[i] == i && (occupancy[i] < 0.00001 || type[i] == 0)) rep[i] = -1;
  return {};
}

// ---------------------------------------------------------------- bond tables

namespace {

// After the sort, atom i's entries run from first[i] to first[i + 1] - 1. Filling through natom +
// 1 gives the last atom its end. For example, with first fields {1, 1, 3}, first[1] = 0, first[2]
// = 2, first[3] = 2 and first[4] = 3.
void cutLists(BondTable& t, int natom) {
  sortRecords(t.rec.data(), t.n, t.width, {1});
  int k = 0;
  for (int i = 1; i <= natom + 1; ++i) {
    while (k < t.n && t.at(k)[0] < i) ++k;
    t.first[i] = k;
  }
}

bool standsForItself(const int* rep, const int* hoff, int natom, int a) {
  return a >= 1 && a <= natom && rep[a] == a && hoff[a] == 0;
}

}  // namespace

ContactFault buildBondTables(const ContactInputTables& in, int natom, const int* precursor,
                             const int* rep, const int* hoff, int cap_entries, BondTables& b) {
  BondTable* tabs[3] = {&b.t1, &b.t2, &b.t3};
  for (BondTable* t : tabs) {
    t->n = 0;
    t->rec.clear();
    t->first.fill(0);
  }
  int total = 0;
  // The entry is appended even when it passes the cap. The false return then makes the caller
  // raise fault 13.
  auto add = [&](BondTable& t, std::initializer_list<int> r) {
    t.rec.insert(t.rec.end(), r.begin(), r.end());
    ++t.n;
    return ++total <= cap_entries;
  };
  // Chain bonds between an atom and its precursor.
  for (int i = 2; i <= natom; ++i) {
    // Each atom from the second on is bonded to its precursor, mapped through both
    // representatives. Deleted atoms and missing precursors are skipped.
    const int p = precursor[i];
    if (p < 1 || p > natom || rep[i] == -1 || rep[p] == -1) continue;
    const int a = rep[i], q = rep[p];
    if (!standsForItself(rep, hoff, natom, a) || !standsForItself(rep, hoff, natom, q))
      return fault(33, 4, i, p, a, q);
    // Representatives with equal helix offsets are bonded within a residue (type I). Otherwise the
    // difference becomes a residue offset (type II), and the mirror entry takes its negative.
    const int off = hoff[p] - hoff[i];
    bool ok;
    if (off == 0)
      ok = add(b.t1, {a, q}) && add(b.t1, {q, a});
    else
      ok = add(b.t2, {a, q, off}) && add(b.t2, {q, a, -off});
    if (!ok) return fault(13, 1, total);
  }
  // This status is used only in the fault message; out-of-range atoms report 0.
  auto status = [&](int a) { return a >= 1 && a <= natom ? rep[a] : 0; };
  for (int k = 1; k <= in.NBND1; ++k) {
    const int x = in.bond1(k, 0), y = in.bond1(k, 1);
    if (!standsForItself(rep, hoff, natom, x) || !standsForItself(rep, hoff, natom, y))
      return fault(27, 4, x, y, status(x), status(y));
    if (!(add(b.t1, {x, y}) && add(b.t1, {y, x}))) return fault(13, 1, total);
  }
  for (int k = 1; k <= in.NBND2; ++k) {
    const int x = in.bond2(k, 0), y = in.bond2(k, 1), o = in.bond2(k, 2);
    if (!standsForItself(rep, hoff, natom, x) || !standsForItself(rep, hoff, natom, y))
      return fault(27, 4, x, y, status(x), status(y));
    if (!(add(b.t2, {x, y, o}) && add(b.t2, {y, x, -o}))) return fault(13, 1, total);
  }
  // Each type III entry is {atom, partner, its residue, its molecule, partner residue, partner
  // molecule, a, b, c}. The mirror swaps the ends and negates the cell shift.
  for (int k = 1; k <= in.NBND3; ++k) {
    int f[9];
    for (int j = 0; j < 9; ++j) f[j] = in.bond3(k, j);
    // Card: atom, residue, molecule, partner, residue, molecule, a, b, c.
    const int x = f[0], y = f[3];
    if (!standsForItself(rep, hoff, natom, x) || !standsForItself(rep, hoff, natom, y))
      return fault(27, 4, x, y, status(x), status(y));
    if (!(add(b.t3, {x, y, f[1], f[2], f[4], f[5], f[6], f[7], f[8]}) &&
          add(b.t3, {y, x, f[4], f[5], f[1], f[2], -f[6], -f[7], -f[8]})))
      return fault(13, 1, total);
  }
  // any2 and any3 record whether any type II or type III entries were made.
  b.any2 = b.t2.n > 0;
  b.any3 = b.t3.n > 0;
  for (BondTable* t : tabs) cutLists(*t, natom);
  return {};
}

// ---------------------------------------------------------------- attraction

ContactFault buildAttraction(const ContactInputTables& in, int natom, AttractionTable& a) {
  // The table is cleared and rebuilt from scratch on each call.
  a.n = 0;
  a.rec.clear();
  a.first.fill(0);
  const int nt = std::min(in.NHBT, cap::HBND);
  for (int y = 1; y <= nt; ++y) {
    const AttractionTypeRow& t = in.attraction[y];
    // In bndi, each type's first atom list runs from list_start to a -1 marker, and its partner
    // list follows at once.
    const int s1 = t.list_start;
    int s2 = s1;
    while (s2 <= t.list_end && in.bndi[s2] != -1) ++s2;
    ++s2;  // past the first end marker
    auto listLength = [&](int s) {
      int n = 0;
      while (s + n <= t.list_end && s + n <= cap::BNDI && in.bndi[s + n] != -1) ++n;
      return n;
    };
    const int n1 = listLength(s1), n2 = listLength(s2);
    // A type with atoms on one side but no partners on the other is fault 50.
    if ((n1 > 0 && n2 == 0) || (n2 > 0 && n1 == 0)) return fault(50, 1, y);
    for (int k = 0; k < n1; ++k) {
      // Each entry is {atom, start of the other list, type}, with the type negated for atoms of
      // the second list. contact_apply reads a positive type as the donor being the source atom.
      a.rec.insert(a.rec.end(), {in.bndi[s1 + k], s2, y});
      ++a.n;
    }
    for (int k = 0; k < n2; ++k) {
      a.rec.insert(a.rec.end(), {in.bndi[s2 + k], s1, -y});
      ++a.n;
    }
  }
  // The table is cut into per-atom ranges exactly as cutLists does for the bond tables.
  sortRecords(a.rec.data(), a.n, ATT_W, {1});
  int k = 0;
  for (int i = 1; i <= natom + 1; ++i) {
    while (k < a.n && a.rec[ATT_W * k] < i) ++k;
    a.first[i] = k;
  }
  return {};
}

// The scan runs from the given partner list start up to its -1 marker. A start below 1 finds
// nothing.
bool onPartnerList(const ContactInputTables& in, int start, int b) {
  for (int p = start; p >= 1 && p <= cap::BNDI && p <= in.NBNDI; ++p) {
    if (in.bndi[p] == -1) return false;
    if (in.bndi[p] == b) return true;
  }
  return false;
}

// ---------------------------------------------------------------- height window

void heightWindow(const double* z, int c, double zs, double L, int& lo, int& hi) {
  // For an empty range, hi < lo, which the caller reads as no window.
  if (c <= 0) {
    lo = 0;
    hi = -1;
    return;
  }
  // The direction is taken from the end points: the heights rise when the first is below the last.
  const double d1 = z[0] - zs, dc = z[c - 1] - zs;
  lo = hi = c - 1;
  if (d1 < dc) {
    // For rising heights, lo is the first point above zs - L and hi is the first point above zs +
    // L. With z = {0, 1, 2, 3, 4}, zs = 2.5 and L = 1, this gives 2..4. The window thus reaches
    // one point past the band, and the distance test drops it.
    int k = 0;
    while (k < c && !(z[k] - zs > -L)) ++k;
    lo = k < c ? k : c - 1;
    while (k < c && !(z[k] - zs > L)) ++k;
    hi = k < c ? k : c - 1;
  } else {
    // For falling heights, each end is one before the first point at or below zs + L, or at or
    // below zs - L. With z = {4, 3, 2, 1, 0}, zs = 2.5 and L = 1, this gives 0..2.
    int k = 0;
    while (k < c && !(z[k] - zs <= L)) ++k;
    lo = k < c ? std::max(k - 1, 0) : c - 1;
    while (k < c && !(z[k] - zs <= -L)) ++k;
    hi = k < c ? std::max(k - 1, 0) : c - 1;
  }
  // A non-empty range always yields at least one candidate.
  if (hi < lo) hi = lo;
}

// Equal neighbours are allowed. Fewer than two points count as monotone.
bool monotoneHeights(const double* z, int n) {
  bool up = true, down = true;
  for (int k = 1; k < n; ++k) {
    up = up && z[k] >= z[k - 1];
    down = down && z[k] <= z[k - 1];
  }
  return up || down;
}

namespace {

// First k in [0, c) where pred holds, c when none; pred false then true.
template <class P>
int firstWhere(int c, P pred) {
  // This needs pred to be false on a prefix and true after it, which sorted heights guarantee.
  int lo = 0, hi = c;
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (pred(mid))
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

}  // namespace

// This gives the same lo and hi as heightWindow's scans when z is monotone, using binary searches
// instead.
void heightWindowMonotone(const double* z, int c, double zs, double L, int& lo, int& hi) {
  if (c <= 0) {
    lo = 0;
    hi = -1;
    return;
  }
  const double d1 = z[0] - zs, dc = z[c - 1] - zs;
  if (d1 < dc) {
    const int a = firstWhere(c, [&](int k) { return z[k] - zs > -L; });
    // The second search starts at a, because a point above zs + L is also above zs - L.
    const int b = a + firstWhere(c - a, [&](int k) { return z[a + k] - zs > L; });
    lo = a < c ? a : c - 1;
    hi = b < c ? b : c - 1;
  } else {
    const int a = firstWhere(c, [&](int k) { return z[k] - zs <= L; });
    const int b = a + firstWhere(c - a, [&](int k) { return z[a + k] - zs <= -L; });
    lo = a < c ? std::max(a - 1, 0) : c - 1;
    hi = b < c ? std::max(b - 1, 0) : c - 1;
  }
  if (hi < lo) hi = lo;
}

// ---------------------------------------------------------------- cell grid

void buildPointGrid(const double* x, const double* y, const double* z, int n, double reach,
                    PointGrid& g) {
  // The grid is marked unusable first, so every early return sends the caller back to the full
  // window.
  g.usable = false;
  if (!(reach > 0.0) || !std::isfinite(reach) || n <= 0 || n > cap::ATOM) return;
  double lo[3] = {x[0], y[0], z[0]}, hi[3] = {x[0], y[0], z[0]};
  for (int j = 0; j < n; ++j) {
    const double p[3] = {x[j], y[j], z[j]};
    for (int a = 0; a < 3; ++a) {
      if (!std::isfinite(p[a])) return;
      lo[a] = std::min(lo[a], p[a]);
      hi[a] = std::max(hi[a], p[a]);
    }
  }
  // A little over the reach, so that round-off in the cell of a point
  // within reach cannot put it two cells away.
  double cell = reach * (1.0 + 1e-9);
  // The cell is at least the reach, so any point within reach lies in the 27 cells around a query.
  // It grows when kGridSide cells could not span the box.
  for (int a = 0; a < 3; ++a) cell = std::max(cell, (hi[a] - lo[a]) / (kGridSide - 1));
  g.x0 = lo[0];
  g.y0 = lo[1];
  g.z0 = lo[2];
  g.cell = cell;
  g.nx = std::min(kGridSide, static_cast<int>((hi[0] - lo[0]) / cell) + 1);
  g.ny = std::min(kGridSide, static_cast<int>((hi[1] - lo[1]) / cell) + 1);
  g.nz = std::min(kGridSide, static_cast<int>((hi[2] - lo[2]) / cell) + 1);
  const int ncell = g.nx * g.ny * g.nz;
  // Indices are clamped at the top because the box's upper edge can fall exactly on a cell
  // boundary.
  auto cellOf = [&](int j) {
    const int ix = std::min(g.nx - 1, static_cast<int>((x[j] - g.x0) / cell));
    const int iy = std::min(g.ny - 1, static_cast<int>((y[j] - g.y0) / cell));
    const int iz = std::min(g.nz - 1, static_cast<int>((z[j] - g.z0) / cell));
    return (iz * g.ny + iy) * g.nx + ix;
  };
  // This is a counting sort. start[c + 1] first counts cell c's points, and the prefix sums turn
  // the counts into ends.
  std::fill_n(g.start.begin(), ncell + 1, 0);
  for (int j = 0; j < n; ++j) ++g.start[cellOf(j) + 1];
  for (int c = 0; c < ncell; ++c) g.start[c + 1] += g.start[c];
  // start[c + 1] is now the end of cell c.  Filled from the back, each cell
  // holds its points in ascending order, and start[c + 1] falls to the
  // first of them; one shift makes it start[c].
  for (int j = n - 1; j >= 0; --j) g.item[--g.start[cellOf(j) + 1]] = j;
  // After the back-to-front fill, start[c + 1] holds cell c's start. Shifting down one place puts
  // it in start[c].
  for (int c = 0; c < ncell; ++c) g.start[c] = g.start[c + 1];
  // The entry past the last cell closes that cell at n.
  g.start[ncell] = n;
  g.usable = true;
}

int gridNeighbours(const PointGrid& g, double x, double y, double z, int jlo, int jhi, int* out) {
  if (!g.usable || jhi < jlo) return 0;
  // A query more than one cell outside the box cannot reach any point. The range check also comes
  // before the int cast, which keeps the cast in range.
  const double fx = std::floor((x - g.x0) / g.cell), fy = std::floor((y - g.y0) / g.cell),
               fz = std::floor((z - g.z0) / g.cell);
  if (!(fx >= -1 && fx <= g.nx && fy >= -1 && fy <= g.ny && fz >= -1 && fz <= g.nz)) return 0;
  const int cx = static_cast<int>(fx), cy = static_cast<int>(fy), cz = static_cast<int>(fz);
  int n = 0;
  // Only the existing cells of the 3 by 3 by 3 block around the query are visited.
  for (int iz = std::max(cz - 1, 0); iz <= std::min(cz + 1, g.nz - 1); ++iz)
    for (int iy = std::max(cy - 1, 0); iy <= std::min(cy + 1, g.ny - 1); ++iy)
      for (int ix = std::max(cx - 1, 0); ix <= std::min(cx + 1, g.nx - 1); ++ix) {
        const int c = (iz * g.ny + iy) * g.nx + ix;
        for (int k = g.start[c]; k < g.start[c + 1]; ++k) {
          const int j = g.item[k];
          // Points outside the caller's height window are dropped, so the grid never adds a
          // candidate the full walk would not test.
          if (j < jlo || j > jhi) continue;
          // Insertion in order: the lists are short.
          int m = n++;
          // Kept ascending, the candidates come in the same order as a walk over the window.
          while (m > 0 && out[m - 1] > j) {
            out[m] = out[m - 1];
            --m;
          }
          out[m] = j;
        }
      }
  return n;
}

// ---------------------------------------------------------------- exclusions

namespace {

// Walks the bond tables outward from one atom for the pair place p. Each visitor stops at the
// first callback that returns true.
struct Walker {
  const BondTables& b;
  const PairPlace& p;

  template <class F>
  bool each1(int x, F f) const {
    for (int k = b.t1.first[x]; k < b.t1.first[x + 1]; ++k)
      if (f(b.t1.at(k)[1])) return true;
    return false;
  }
  template <class F>
  bool each2(int x, F f) const {
    for (int k = b.t2.first[x]; k < b.t2.first[x + 1]; ++k)
      if (f(b.t2.at(k)[1], b.t2.at(k)[2])) return true;
    return false;
  }
  // Type III entries of x that start in residue r of molecule m.
  template <class F>
  bool each3(int x, int r, int m, F f) const {
    // Only entries leaving from residue r of molecule m match.
    for (int k = b.t3.first[x]; k < b.t3.first[x + 1]; ++k) {
      const int* e = b.t3.at(k);
      if (e[2] == r && e[3] == m && f(e)) return true;
    }
    return false;
  }
  bool on1(int x, int target) const {
    return each1(x, [&](int q) { return q == target; });
  }
  // Type III from P (in rP, mP, reached with e1) onward to B.
  bool threeThree(int P, int rP, int mP, const int* e1) const {
    // A type III step from P must land on B in the pair's target residue and molecule. Its cell
    // shift, added to the first step's, must equal the pair's.
    return each3(P, rP, mP, [&](const int* e2) {
      return e2[1] == p.B && e2[4] == p.rt && e2[5] == p.mt && e1[6] + e2[6] == p.e[0] &&
             e1[7] + e2[7] == p.e[1] && e1[8] + e2[8] == p.e[2];
    });
  }
  bool directThree(int P, int r, int m) const {
    return each3(P, r, m, [&](const int* e) {
      return e[1] == p.B && e[4] == p.rt && e[5] == p.mt && e[6] == p.e[0] && e[7] == p.e[1] &&
             e[8] == p.e[2];
    });
  }
};

}  // namespace

ExclusionKind excluded(const BondTables& b, const PairPlace& p) {
  const Walker w{b, p};
  ExclusionKind kind = EXCL_NONE;
  const int A = p.A, B = p.B;
  // Both callbacks record the kind and return true, which stops every nested walk.
  auto bond = [&] {
    kind = EXCL_BOND;
    return true;
  };
  auto common = [&] {
    kind = EXCL_COMMON;
    return true;
  };
  if (p.rel == 1) {
    if (A == B) return EXCL_COINCIDENCE;
    if (w.each1(A, [&](int P) { return P == B ? bond() : (w.on1(P, B) && common()); }))
      return kind;
    if (w.each2(A, [&](int P, int o1) {
          return w.each2(P, [&](int Q, int o2) { return Q == B && o1 + o2 == 0 && common(); });
        }))
      return kind;
  } else if (p.rel == 2) {
    if (w.each2(A, [&](int P, int o1) {
          if (P == B && o1 == p.dr) return bond();
          if (o1 == p.dr && w.on1(P, B)) return common();
          return w.each2(P, [&](int Q, int o2) { return Q == B && o1 + o2 == p.dr && common(); });
        }))
      return kind;
    if (w.each1(A, [&](int P) {
          return w.each2(P, [&](int Q, int o2) { return Q == B && o2 == p.dr && common(); });
        }))
      return kind;
  } else {
    if (w.each3(A, p.rs, p.ms, [&](const int* e1) {
          const int P = e1[1], rP = e1[4], mP = e1[5];
          if (P == B && rP == p.rt && mP == p.mt && e1[6] == p.e[0] && e1[7] == p.e[1] &&
              e1[8] == p.e[2])
            return bond();
          if (rP == p.rt && w.on1(P, B)) return common();
          if (w.each2(P, [&](int Q, int o2) { return Q == B && (rP - p.rs) + o2 == p.dr; }))
            return common();
          return w.threeThree(P, rP, mP, e1) && common();
        }))
      return kind;
    if (w.each1(A, [&](int P) { return w.directThree(P, p.rs, p.ms) && common(); })) return kind;
    if (w.each2(A, [&](int P, int o1) { return w.directThree(P, p.rs + o1, p.ms) && common(); }))
      return kind;
    // Chains of type III then type III were already tried through threeThree above.
    return EXCL_NONE;
  }
  // Relations 1 and 2: type III followed by type III.
  if (w.each3(A, p.rs, p.ms, [&](const int* e1) {
        // Relations 1 and 2 also test two type III steps whose cell shifts sum to the pair's.
        return w.threeThree(e1[1], e1[4], e1[5], e1) && common();
      }))
    return kind;
  return EXCL_NONE;
}

Relation pairRelation(int ms, int mt, const int* e, int rs, int rt, int nres, int sense) {
  Relation r;
  // A different molecule or any a or b shift makes relation 3, with dr as the plain residue
  // difference.
  if (ms != mt || e[0] != 0 || e[1] != 0) {
    r.rel = 3;
    r.dr = rt - rs;
    return r;
  }
  // A translation by dc cells along c is dc * nres helix steps (down the
  // helix when the molecule points down).
  r.dr = rt + e[2] * nres * (sense < 0 ? -1 : 1) - rs;
  r.rel = r.dr == 0 ? 1 : 2;
  return r;
}

// ---------------------------------------------------------------- rows

double distanceRow(const double* Ps, const double* Pt, const double* dPs, const double* dPt,
                   int nv, double* D) {
  // Each entry is the derivative of the distance, u · (dPs_j - dPt_j) / d, with derivatives stored
  // three per parameter.
  const double u[3] = {Ps[0] - Pt[0], Ps[1] - Pt[1], Ps[2] - Pt[2]};
  const double d = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
  // The divisor is floored at 0.001 to avoid division by zero, but the returned distance is not
  // floored.
  const double dd = std::max(d, 0.001);
  for (int j = 0; j < nv; ++j) {
    const double* s = dPs + 3 * j;
    const double* t = dPt + 3 * j;
    D[j] = (u[0] * (s[0] - t[0]) + u[1] * (s[1] - t[1]) + u[2] * (s[2] - t[2])) / dd;
  }
  return d;
}

bool diadPair(const double* sx, const double* sy, const double* sz, const double* tx,
              const double* ty, const double* tz, int n) {
  if (n < 2) return false;
  auto d2 = [](double ax, double ay, double az, double bx, double by, double bz) {
    return (ax - bx) * (ax - bx) + (ay - by) * (ay - by) + (az - bz) * (az - bz);
  };
  // The pair is taken as a diad when, for every i from 1 up, source atom 0's squared distance to
  // target atom i matches source atom i's to target atom 0 within 0.001.
  for (int i = 1; i < n; ++i) {
    const double a = d2(sx[0], sy[0], sz[0], tx[i], ty[i], tz[i]);
    const double b = d2(sx[i], sy[i], sz[i], tx[0], ty[0], tz[0]);
    if (std::fabs(a - b) >= 0.001) return false;
  }
  return true;
}

}  // namespace sarvoke
