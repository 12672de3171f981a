// Contact list creation: every source image against every target image,
// residue against residue, cheap tests first.
//
// The height window of a source atom is found by binary search when the
// target residue's heights run monotone along the sorted list (by the
// scan otherwise), and its candidates are taken from a cell grid of the
// target residue's points, in sorted order: only those near the source atom
// get a distance test.  The window's size is still what the listing counts
// as atom pairs searched, and the pairs found, their order and every
// listing line are those of a walk over the whole window.
#include <algorithm>
#include <cmath>
#include <string>

#include "common/contacts.h"
#include "common/control.h"
#include "common/format.h"
#include "common/model.h"
#include "contacts/phase.h"
#include "contacts/tables.h"
#include "geometry/coords.h"
#include "input/arrays.h"
#include "io/abort.h"
#include "io/listing.h"

namespace sarvoke {

namespace {

// Target points of the residue being searched, by sorted position.
struct TargetResidue {
  // Points are stored by offset from the structure's first entry in the sorted list, so index w
  // here is sorted position minus t0. Each target residue overwrites the arrays, and the cell
  // translation D is already added in.
  std::array<double, cap::ATOM> x, y, z;
  std::array<int, cap::ATOM> type;
};
TargetResidue g_target;
// Rebuilt for each target residue from g_target's points. It is only read while that residue is
// searched.
PointGrid g_grid;
// Ascending sorted offsets of the target points that one source atom must distance-test. These
// come from the grid or from the whole height window.
std::array<int, cap::ATOM> g_cand;  // candidates of one source atom
// Largest axial radius R of any sorted atom, by structure number. The axis-separation test reads
// it.
std::array<double, cap::STRU + 1> g_rmax;
// When false, every height window is found by scan and walked in full, with no grid.
// set_contact_search_grid switches it.
bool g_use_grid = true;

// Helix points of residue r (from 0) for the atoms w0..w1 of the sorted
// list: one helix step for the residue.
template <class Store>
void residuePoints(const ContactSearchTables& S, int w0, int w1, int r, double twist, double rise,
                   const double* T, Store store) {
  // r counts from 0, but the helix step takes residue numbers from 1.
  const HelixStep step(r + 1, 1, twist, rise);
  for (int w = w0; w <= w1; ++w) {
    const AtomPosition& a = geom.pos[S.w_atom[w]];
    const double xyz[3] = {a.X, a.Y, a.Z};
    double P[3];
    step.apply(xyz, P);
    transform34(T, P);
    // The store callback gets the offset within the range w0..w1, not the list position.
    store(w - w0, P);
  }
}

// A negative ninth rotation element makes the sorted atoms of a residue run from low to high
// height. The pair lines then take Z-low from the first entry instead of the last.
bool turned(int m) { return geom.transform[m][MT_R + 8] < 0.0; }

// One residue-pair line (searched or rejected).
struct PairLine {
  // tested is the summed height-window size, found is the number of contacts kept, and dmin is the
  // shortest kept distance.
  int k = 0, rs = 0, t = 0, rt = 0, mu = 0, tested = 0, found = 0;
  double zlo_s = 0, zhi_s = 0, zlo_t = 0, zhi_t = 0, sep = 0, dmin = 0;
  const char* reason = "    ";
  const char* tag = "    ";
  bool searched = true;
};

// Rejected lines stop after the reason, because they have no multiplicity, counts or distance to
// show.
void printPair(const PairLine& p) {
  const std::string scan = p.searched ? " UP " : "    ";
  std::string line = " S" + fI(p.k, 2) + fI(p.rs, 4) + " " + fF(p.zlo_s, 9, 4) +
                     fF(p.zhi_s, 9, 4) + "  " + scan + "  T" + fI(p.t, 3) + fI(p.rt, 3) + " " +
                     fF(p.zlo_t, 9, 4) + fF(p.zhi_t, 9, 4) + "  " + scan + fF(p.sep, 8, 2) +
                     "   " + p.reason;
  if (p.searched)
    line += blanks(4) + fI(p.mu, 3) + blanks(4) + p.tag + fI(p.tested, 8) + fI(p.found, 7) +
            fF(p.dmin, 8, 2);
  pagctl(5, "contab", 1);
  lst(line);
}

// The three arrays run in parallel, so every exchange must move all three.
void swapEntries(ContactSearchTables& S, int i, int j) {
  std::swap(S.w_atom[i], S.w_atom[j]);
  std::swap(S.w_stru[i], S.w_stru[j]);
  std::swap(S.w_height[i], S.w_height[j]);
}

}  // namespace

void set_contact_search_grid(bool on) { g_use_grid = on; }

void contact_create() {
  ContactSearchTables& S = contact_search;
  const ContactInputTables& in = contact_input;
  const int cd = ctl[KW_CD], cs = ctl[KW_CS];
  // The list is rebuilt from empty on every call, and later phases read S.n as its length.
  S.n = 0;
  if (cs || cd) {
    pagctl(4, "contab", 3);
    lst("");
    lst("-===  Contact List Creation  ===");
  }

  // Re-sort by structure and falling height (heights move with the model).
  for (int k = 1; k <= S.NW; ++k) S.w_height[k] = geom.pos[S.w_atom[k]].Z;
  // The re-sort is an exchange sort: structure ascending, then height descending. The "Exchanged"
  // lines report each swap.
  bool first_exchange = true;
  for (int i = 1; i < S.NW; ++i)
    for (int j = i + 1; j <= S.NW; ++j)
      if (S.w_stru[j] < S.w_stru[i] ||
          (S.w_stru[j] == S.w_stru[i] && S.w_height[j] > S.w_height[i])) {
        swapEntries(S, i, j);
        if (cd >= 2) {
          if (first_exchange) {
            pagctl(4, "contab", 3);
            lst("");
            lst("-Atom List Re-Sort Details");
            first_exchange = false;
          }
          pagctl(5, "contab", 1);
          lst(" Exchanged W" + fI(i, 3) + " and W" + fI(j, 3));
        }
      }
  if (cd)
    heading(2, {std::string(" --------  S o u r c e  ---------") +
                    "  --------  T a r g e t  ---------" + "   Axis   Reject  Multi-  Rela- " +
                    "    Contacts     Min",
                " " + std::string("Mol  Res    Z-Low   Z-High  Scan  ") +
                    "Mol  Res    Z-Low   Z-High  Scan  " + "Separn  Reason Plicity  Tion   Tested  " +
                    "Found   Dis"});

  // Statistics cover one creation only.
  S.stats = ContactStatistics{};
  ContactStatistics& st = S.stats;
  // g_rmax is recomputed on each call because R is read from the current positions.
  g_rmax.fill(0.0);
  for (int k = 1; k <= S.NW; ++k)
    g_rmax[S.w_stru[k]] = std::max(g_rmax[S.w_stru[k]], geom.pos[S.w_atom[k]].R);

  const double twist = model.helix.twist, rise = model.helix.rise;
  const double L = S.L, L2 = S.L2;

  // Source points: every residue of every source image, in sorted order.
  for (int k = 1; k <= S.NSIMG; ++k) {
    // A structure with no sorted atoms would leave this image without points, so it raises fault
    // 43.
    const int m = S.image[k][1], s = model.molecule[m].structure;
    if (S.s_last[s] < S.s_first[s]) raise_contact_fault(contactFault(43, 3, k, s, 1, 0));
    const SourceUnitRow& u = in.source[S.image[k][2]];
    // Image k's points start at img_point[k] and go residue by residue, ns points each. The search
    // finds residue rs at p0 on that basis.
    int p = S.img_point[k];
    const double* T = geom.transform[m].data();
    for (int r = u.first_res; r <= u.last_res; ++r) {
      residuePoints(S, S.s_first[s], S.s_last[s], r, twist, rise, T, [&](int, const double* P) {
        S.sx[p] = P[0];
        S.sy[p] = P[1];
        S.sz[p] = P[2];
        ++p;
      });
    }
  }

  // A list_length outside 1..CLIS falls back to the full capacity.
  const int limit = in.list_length >= 1 && in.list_length <= cap::CLIS ? in.list_length : cap::CLIS;
  const double* O = model.cell.O.data();
  bool full = false;
  // Every loop down to the atom level also tests full, so the first filled list ends the whole
  // search.
  for (int t = 1; t <= S.NTIMG && !full; ++t) {
    const ContactImage& ti = S.image[S.NSIMG + t];
    const int mt = ti[4], st_ = model.molecule[mt].structure;
    if (S.s_last[st_] < S.s_first[st_]) raise_contact_fault(contactFault(43, 3, t, st_, 2, 0));
    const TargetUnitRow& card = in.target[ti[5]];
    // D is the Cartesian shift of the target image: the cell matrix O applied to its integer cell
    // vector e.
    const int e[3] = {ti[1], ti[2], ti[3]};
    const double D[3] = {O[0] * e[0] + O[1] * e[1] + O[2] * e[2],
                         O[3] * e[0] + O[4] * e[1] + O[5] * e[2],
                         O[6] * e[0] + O[7] * e[1] + O[8] * e[2]};
    const int mu = card.multiplicity;
    const int t0 = S.s_first[st_], nt = S.s_last[st_] - t0 + 1;
    const double* Tt = geom.transform[mt].data();
    for (int rt = card.first_res; rt <= card.last_res && !full; ++rt) {
      residuePoints(S, t0, t0 + nt - 1, rt, twist, rise, Tt, [&](int w, const double* P) {
        g_target.x[w] = P[0] + D[0];
        g_target.y[w] = P[1] + D[1];
        g_target.z[w] = P[2] + D[2];
        g_target.type[w] = model.atom[S.w_atom[t0 + w]].type;
      });
      // The binary-search window is used only when the grid is on and the heights are monotone.
      // Otherwise the scan window gives the same range.
      const bool monotone = g_use_grid && monotoneHeights(g_target.z.data(), nt);
      if (g_use_grid)
        buildPointGrid(g_target.x.data(), g_target.y.data(), g_target.z.data(), nt, L, g_grid);
      const bool grid = g_use_grid && g_grid.usable;
      const bool tturn = turned(mt);
      const double zlo_t = tturn ? g_target.z[0] : g_target.z[nt - 1];
      const double zhi_t = tturn ? g_target.z[nt - 1] : g_target.z[0];
      // This is the target molecule's axis position in x and y, shifted into its cell, and is used
      // for the separation test.
      const double ax = Tt[MT_T] + D[0], ay = Tt[MT_T + 1] + D[1];

      for (int k = 1; k <= S.NSIMG && !full; ++k) {
        const ContactImage& si = S.image[k];
        // Skips source images whose unit is not in the target image's combination mask.
        if (!combines(ti[6], si[2])) continue;
        const int ms = si[1], ss = model.molecule[ms].structure;
        const SourceUnitRow& u = in.source[si[2]];
        const int nres = u.last_res - u.first_res + 1;
        const int s0 = S.s_first[ss], ns = S.s_last[ss] - s0 + 1;
        // The totals count every combined residue and atom pair, including those rejected below.
        st.res_total += nres;
        st.atom_total += static_cast<long long>(ns) * nt * nres;
        const double* Ts = geom.transform[ms].data();
        const double sep = std::hypot(ax - Ts[MT_T], ay - Ts[MT_T + 1]);
        // No atom pair can come within L when the axes are farther apart than both radii plus L.
        // For example, radii 10 and 12 with L 4 reject a separation of 27, since 27 > 26. The line
        // then covers all source residues, so rs is left at 0.
        if (sep > g_rmax[ss] + g_rmax[st_] + L) {
          if (cd >= 2) {
            PairLine pl;
            pl.k = k;
            pl.t = t;
            pl.rt = rt;
            pl.zlo_t = zlo_t;
            pl.zhi_t = zhi_t;
            pl.sep = sep;
            pl.reason = "AXES";
            pl.searched = false;
            printPair(pl);
          }
          continue;
        }
        // A diad between two residues needs the same structure on both sides and at least two
        // atoms.
        const bool diad_possible = ss == st_ && ns > 1;
        const bool sturn = turned(ms);
        const int sense = sturn ? -1 : 1;
        for (int rs = u.first_res; rs <= u.last_res && !full; ++rs) {
          const int p0 = S.img_point[k] + (rs - u.first_res) * ns;
          const double* xs = S.sx.data() + p0;
          const double* ys = S.sy.data() + p0;
          const double* zs = S.sz.data() + p0;
          PairLine pl;
          pl.k = k;
          pl.rs = rs;
          pl.t = t;
          pl.rt = rt;
          pl.mu = mu;
          pl.zlo_s = sturn ? zs[0] : zs[ns - 1];
          pl.zhi_s = sturn ? zs[ns - 1] : zs[0];
          pl.zlo_t = zlo_t;
          pl.zhi_t = zhi_t;
          pl.sep = sep;
          // The residue pair is skipped when the target's height span, widened by L, misses the
          // source's span. It is HIGH when the target lies wholly above.
          if (!(zhi_t + L >= pl.zlo_s && zlo_t - L <= pl.zhi_s)) {
            if (cd >= 2) {
              pl.searched = false;
              pl.reason = zlo_t - L > pl.zhi_s ? "HIGH" : " LOW";
              printPair(pl);
            }
            continue;
          }
          const Relation rel = pairRelation(ms, mt, e, rs, rt, model.helix.NRES, sense);
          // For the same residue or a diad pair, each source atom i searches only target offsets
          // from i up. Each unordered pair is then met once.
          bool triangle = false;
          if (rel.rel == 1) {
            pl.tag = "SAME";
            triangle = true;
          } else if (diad_possible && diadPair(xs, ys, zs, g_target.x.data(), g_target.y.data(),
                                               g_target.z.data(), ns)) {
            pl.tag = "DIAD";
            triangle = true;
          }
          const bool diad = pl.tag[0] == 'D';
          double dmin2 = -1.0;
          PairPlace place;
          place.rel = rel.rel;
          place.dr = rel.dr;
          place.rs = rs;
          place.ms = ms;
          place.rt = rt;
          place.mt = mt;
          for (int x = 0; x < 3; ++x) place.e[x] = e[x];
          for (int i = 0; i < ns && !full; ++i) {
            const double z = zs[i];
            // Source atoms outside the target's widened height span cannot have a partner in this
            // residue.
            if (!(zlo_t - L <= z && z <= zhi_t + L)) continue;
            const int A = S.w_atom[s0 + i];
            const int tA = model.atom[A].type;
            const int c0 = triangle ? i : 0;
            int lo, hi;
            // Windows are found within the slice from c0, so lo and hi are relative to c0.
            if (monotone)
              heightWindowMonotone(g_target.z.data() + c0, nt - c0, z, L, lo, hi);
            else
              heightWindow(g_target.z.data() + c0, nt - c0, z, L, lo, hi);
            if (hi < lo) continue;
            // The listing counts the whole window as searched, even when the grid cuts the
            // distance tests.
            st.atom_searched += hi - lo + 1;
            pl.tested += hi - lo + 1;
            // The window's candidates near the source atom, in order.
            int ncand = 0;
            if (grid) {
              ncand = gridNeighbours(g_grid, xs[i], ys[i], z, c0 + lo, c0 + hi, g_cand.data());
            } else {
              for (int j = c0 + lo; j <= c0 + hi; ++j) g_cand[ncand++] = j;
            }
            st.distance_tests += ncand;
            for (int q = 0; q < ncand; ++q) {
              const int j = g_cand[q];
              const double dx = g_target.x[j] - xs[i], dy = g_target.y[j] - ys[i];
              const double dz = g_target.z[j] - z;
              const double d2 = dx * dx + dy * dy + dz * dz;
              // The L cutoff is applied first, then the stricter per-type-pair limit, indexed with
              // the larger type first.
              if (d2 > L2) continue;
              const int tB = g_target.type[j];
              if (d2 > S.lim2[tA >= tB ? pair_index(tA, tB) : pair_index(tB, tA)]) continue;
              place.A = A;
              place.B = S.w_atom[t0 + j];
              // Coincidences, bonded pairs and pairs sharing a bond partner are counted but never
              // listed.
              const ExclusionKind ex = excluded(S.bonds, place);
              if (ex == EXCL_COINCIDENCE) {
                ++st.coincidences;
                continue;
              }
              if (ex == EXCL_BOND) {
                ++st.bonds;
                continue;
              }
              if (ex == EXCL_COMMON) {
                ++st.common;
                continue;
              }
              ++pl.found;
              if (dmin2 < 0 || d2 < dmin2) dmin2 = d2;
              ++S.n;
              arrchk_use("CLIS", S.n);
              maxchk(rs + 49, 99, 9);
              maxchk(rt + 49, 99, 9);
              S.list[S.n] = ContactRecord{k, rs, A, 0, t, rt, place.B,
                                          diad && A != place.B ? 2 * mu : mu};
              // The record that fills the list is kept before the search stops.
              if (S.n >= limit) {
                full = true;
                break;
              }
            }
          }
          pl.dmin = dmin2 < 0 ? 0.0 : std::sqrt(dmin2);
          // A filled list prints this residue pair's line when cd is set and warns. The outer
          // loops stop through !full, and the pair is not added to res_searched.
          if (full) {
            if (cd) printPair(pl);
            pagctl(4, "contab", 2);
            lst("");
            warnpg(4);
            lst(" +++ CONTACT LIST LIMIT REACHED");
            break;
          }
          ++st.res_searched;
          if (cd >= 2 || (cd == 1 && pl.found > 0)) printPair(pl);
        }
      }
    }
  }

  // The list is sorted as rows of eight ints starting at the first record's src field, by source
  // image, source atom, target image, target atom, then target residue.
  sortRecords(&S.list[1].src, S.n, 8, {1, 3, 5, 7, 6});
  CycleResults.integer[2] = S.n;
  if (cs) {
    pagctl(4, "contab", 4);
    lst("");
    lst("   ..Residue Pairs..   ...Atom Pairs...    Bonds     Common    Coinci-  Contacts");
    lst("   Total    Searched   Total    Searched   Found     Bonds     Dences    Found");
    lst(" " + fI(st.res_total, 7) + fI(st.res_searched, 10) + fI(st.atom_total, 10) +
        fI(st.atom_searched, 10) + fI(st.bonds, 10) + fI(st.common, 10) +
        fI(st.coincidences, 10) + fI(S.n, 10));
  }
}

}  // namespace sarvoke
