// Contact search set-up: molecule images, atom status, bond and attraction
// tables, the sorted and weeded atom list and the prepared limits, with
// their listings (CD, BO).
#include <algorithm>
#include <cmath>
#include <string>

#include "common/constants.h"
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

ContactSearchTables contact_search;

// Zeroes the image and weeded-atom counts, empties the bond and attraction tables, the limits and
// the source point vectors, restarts the statistics and counters, and clears set_up so the tables
// count as not prepared; the fixed per-atom and per-image arrays are not cleared, only their
// counts.
void reset_contact_search() {
  ContactSearchTables& S = contact_search;
  S.set_up = false;
  S.NSIMG = S.NTIMG = 0;
  S.bonds = BondTables{};
  S.attr = AttractionTable{};
  S.NW = 0;
  S.L = S.L2 = 0.0;
  S.sx.clear();
  S.sy.clear();
  S.sz.clear();
  S.n = 0;
  S.stats = ContactStatistics{};
  S.refresh = S.counter = 0;
}

// No case breaks or returns, so for the [[noreturn]] declaration to hold, each errint or errmix
// call must not return; n_int is passed twice as the count of integer values to report.
void raise_contact_fault(const ContactFault& f) {
  const int n = f.n_int;
  switch (f.number) {
    case 25: errint(25, "ILLEGAL MOL NO      ", f.v[0], f.v[1], f.v[2], 0, n, n);
    case 26: errint(26, "RES OR MOL ORDER BAD", f.v[0], f.v[1], 0, 0, n, n);
    case 27: errint(27, "BOND TO DEL ATOM    ", f.v[0], f.v[1], f.v[2], f.v[3], n, n);
    case 28: errint(28, "NO ATOMS LEFT       ");
    case 32: errint(32, "ATOM EQUIV CONFLICT ", f.v[0], f.v[1], f.v[2], f.v[3], n, n);
    case 33: errint(33, "AT EQUIV TO DEL ATOM", f.v[0], f.v[1], f.v[2], f.v[3], n, n);
    case 37: errint(37, "ILLEGAL ATOM TYPE   ", f.v[0], f.v[1], 0, 0, n, n);
    case 43: errint(43, "EMPTY MOLECULE      ", f.v[0], f.v[1], f.v[2], 0, n, n);
    case 44: errint(44, "ANG DEP PARS WRONG  ", f.v[0], 0, 0, 0, n, n);
    // Fault 45 carries one integer (the attraction type) and three reals (R1, D0, R2), so it goes
    // through errmix rather than errint.
    case 45: errmix(45, "ATTR INT DISTS WRONG", f.v[0], f.r[0], f.r[1], f.r[2], 1, 4);
    case 49: errint(49, "ANG DEP BND PRC ERR ", f.v[0], f.v[1], 0, 0, n, n);
    case 50: errint(50, "EMPTY ATT BOND STRNG", f.v[0], 0, 0, 0, n, n);
    case 51: errint(51, "ATOM NOT IN SWAL    ", f.v[0], f.v[1], 0, 0, n, n);
    case 52: errint(52, "BAD COMB CODE       ", f.v[0], f.v[1], 0, 0, n, n);
    case 13: errint(13, "ARRAY PARAM FAULTY  ");
    // Any number not listed above, including the bound faults raised by the kernels, ends up here
    // and reports only v[0].
    default: errint(60, "ABSMAX2 EXCEEDED    ", f.v[0], 0, 0, 0, 1, 1);  // bound 7 or 8
  }
}

namespace {

// The atom name cut or padded to exactly four characters; an atom number outside 1..NATOM gives
// four blanks, so the listings never index past the model.
std::string aname(int i) {
  std::string n = i >= 1 && i <= model.NATOM ? model.atom[i].name : std::string();
  n.resize(4, ' ');
  return n;
}

// Image layout as read here: im[1] is the original molecule for both kinds; sources keep their
// unit card in im[2] and S-code in im[3]; targets keep displacements along a, b, c in im[1..3],
// the molecule in im[4], the target card in im[5] and the combination code in im[6].
void printImages(const ContactSearchTables& S, const ContactInputTables& in) {
  pagctl(4, "cntset", 4);
  lst("");
  lst("-Source Molecules Generated");
  heading(2, {"   Source   Original    From" + blanks(7) + "To",
              "   Mol No    Mol No    Residue   Residue   S-Code"});
  for (int k = 1; k <= S.NSIMG; ++k) {
    const ContactImage& im = S.image[k];
    const SourceUnitRow& u = in.source[im[2]];
    pagctl(5, "cntset", 1);
    lst("   S" + fI(k, 5) + fI(im[1], 10) + fI(u.first_res, 10) + fI(u.last_res, 10) +
        fI(im[3], 10));
  }
  pagctl(4, "cntset", 4);
  lst("");
  lst("-Target Molecules Generated");
  heading(2, {"   Target   Original    From" + blanks(7) + "To" + blanks(9) +
                  "Units of Displacement      Multi-   " + " Combines With",
              "   Mol No    Mol No    Residue   Residue   Along A   Along B   Along C   "
              "plicity   Source Mols ..."});
  for (int t = 1; t <= S.NTIMG; ++t) {
    const ContactImage& im = S.image[S.NSIMG + t];
    const TargetUnitRow& c = in.target[im[5]];
    std::string line = "   T" + fI(t, 5) + fI(im[4], 10) + fI(c.first_res, 10) +
                       fI(c.last_res, 10) + fI(im[1], 10) + fI(im[2], 10) + fI(im[3], 10) +
                       fI(c.multiplicity, 10) + blanks(5);
    // Combining source images are written twelve per line; each continuation line starts with 82
    // blanks.
    int on_line = 0;
    for (int k = 1; k <= S.NSIMG; ++k) {
      if (!combines(im[6], S.image[k][2])) continue;
      if (on_line == 12) {
        pagctl(5, "cntset", 1);
        lst(line);
        line = blanks(82);
        on_line = 0;
      }
      line += fI(k, 3);
      ++on_line;
    }
    pagctl(5, "cntset", 1);
    lst(line);
  }
}

void printBondLists(const ContactSearchTables& S) {
  const BondTables& b = S.bonds;
  const int natom = model.NATOM;
  pagctl(4, "cntset", 4);
  lst("");
  lst("-Type I Bond List");
  heading(1, {" From Atom   To Atoms ..."});
  for (int i = 1; i <= natom; ++i) {
    if (S.rep[i] != i) continue;
    std::string line = " " + fI(i, 3) + "(" + aname(i) + ")" + blanks(3);
    // first[i] to first[i + 1] is atom i's half-open entry range, so equal bounds mean no
    // partners.
    const int k0 = b.t1.first[i], k1 = b.t1.first[i + 1];
    if (k0 == k1) line += "   - None -";
    for (int k = k0; k < k1; ++k) {
      if (k > k0 && (k - k0) % 10 == 0) {
        pagctl(5, "cntset", 1);
        lst(line);
        line = blanks(13);
      }
      const int p = b.t1.at(k)[1];
      line += fI(p, 3) + "(" + aname(p) + ") ";
    }
    pagctl(5, "cntset", 1);
    lst(line);
  }
  if (b.any2) {
    pagctl(4, "cntset", 4);
    lst("");
    lst("-Type II Bond List");
    heading(1, {" From Atom   To Atom/Res"});
    for (int i = 1; i <= natom; ++i) {
      const int k0 = b.t2.first[i], k1 = b.t2.first[i + 1];
      if (k0 == k1) continue;
      std::string line = " " + fI(i, 3) + "(" + aname(i) + ")" + blanks(3);
      for (int k = k0; k < k1; ++k) {
        if (k > k0 && (k - k0) % 5 == 0) {
          pagctl(5, "cntset", 1);
          lst(line);
          line = blanks(13);
        }
        const int* e = b.t2.at(k);
        line += fI(e[1], 3) + "(" + aname(e[1]) + ")/" + fI(e[2], 2) + blanks(3);
      }
      pagctl(5, "cntset", 1);
      lst(line);
    }
  }
  if (b.any3) {
    pagctl(4, "cntset", 4);
    lst("");
    lst("-Type III Bond List");
    heading(1, {" From Atom Res Mol   To Atom   Res Mol A-Dis B-Dis C-Dis"});
    for (int k = 0; k < b.t3.n; ++k) {
      const int* e = b.t3.at(k);
      pagctl(5, "cntset", 1);
      lst(" " + fI(e[0], 3) + "(" + aname(e[0]) + ")" + fI(e[2], 4) + fI(e[3], 4) + fI(e[1], 6) +
          "(" + aname(e[1]) + ")" + fI(e[4], 4) + fI(e[5], 4) + fI(e[6], 4) + fI(e[7], 6) +
          fI(e[8], 6));
    }
  }
}

// Record layout: r[0] the atom, r[1] the start of its partner list in bndi (ended by -1 or the end
// of bndi), r[2] the type with its sign choosing D (positive) or A; "+" marks a type whose angle,
// converted to radians, is at least 0.01.
void printAttraction(const ContactSearchTables& S, const ContactInputTables& in) {
  const AttractionTable& a = S.attr;
  pagctl(4, "cntset", 4);
  lst("");
  lst("-Attractive Interaction List");
  heading(1, {" From Atom   Type   To Atoms ..."});
  for (int k = 0; k < a.n; ++k) {
    const int* r = a.rec.data() + ATT_W * k;
    const int y = std::abs(r[2]);
    const bool ang = std::fabs(in.attraction[y].Ang) * DTOR >= 0.01;
    std::string line = " " + fI(r[0], 3) + "(" + aname(r[0]) + ")" + blanks(2) +
                       (ang ? "+" : " ") + (r[2] > 0 ? "D" : "A") + fI(y, 3) + blanks(3);
    int count = 0;
    for (int p = r[1]; p >= 1 && p <= in.NBNDI && in.bndi[p] != -1; ++p) {
      if (count > 0 && count % 10 == 0) {
        pagctl(5, "cntset", 1);
        lst(line);
        line = blanks(20);
      }
      line += fI(in.bndi[p], 3) + "(" + aname(in.bndi[p]) + ") ";
      ++count;
    }
    pagctl(5, "cntset", 1);
    lst(line);
  }
}

}  // namespace

// Order matters: atomStatus fills rep, which the bond tables and the weeding read; the weeding and
// sorting produce s_first/s_last, which the attraction check and the sizing of the source points
// need. set_up is set only at the end, so a fault raised earlier leaves it unchanged.
void contact_setup() {
  ContactSearchTables& S = contact_search;
  const ContactInputTables& in = contact_input;
  const int cd = ctl[KW_CD];
  const int natom = std::min(model.NATOM, cap::ATOM);
  if (cd) {
    pagctl(4, "cntset", 3);
    lst("");
    lst("-===  Contact Search Setup ===");
  }

  // Images.
  ContactFault f = generateImages(in, model.NMOL, S.image.data(), cap::CMOL, S.NSIMG, S.NTIMG);
  // For a capacity fault the demanded size in v[0] is recorded with arrchk_use before stopping, so
  // the report shows how large CMOL had to be.
  if (f.number == 13) {
    arrchk_use("CMOL", f.v[0]);
    errint(13, "ARRAY PARAM FAULTY  ");
  }
  if (f) raise_contact_fault(f);
  arrchk_use("CMOL", S.NSIMG + S.NTIMG);
  if (cd) printImages(S, in);

  // Atom status and bonds.
  static std::array<double, cap::ATOM + 1> occ;
  static std::array<int, cap::ATOM + 1> type, prec;
  for (int i = 1; i <= natom; ++i) {
    occ[i] = model.atom[i].occupancy;
    type[i] = model.atom[i].type;
    prec[i] = model.atom[i].precursor;
  }
  // rep[i] == i marks an atom kept for the search; other atoms stand for a representative or are
  // deleted (-1).
  if ((f = atomStatus(in, natom, occ.data(), type.data(), S.rep.data(), S.hoff.data())))
    raise_contact_fault(f);
  f = buildBondTables(in, natom, prec.data(), S.rep.data(), S.hoff.data(), cap::BNDL, S.bonds);
  if (f.number == 13) {
    arrchk_use("BNDL", f.v[0]);
    errint(13, "ARRAY PARAM FAULTY  ");
  }
  if (f) raise_contact_fault(f);
  arrchk_use("BNDL", S.bonds.t1.n + S.bonds.t2.n + S.bonds.t3.n);
  if (ctl[KW_BO]) printBondLists(S);

  // Attraction table.
  const int nhbt = std::min(in.NHBT, cap::HBND);
  if (nhbt > 0) {
    if ((f = buildAttraction(in, natom, S.attr))) raise_contact_fault(f);
    if (ctl[KW_BO]) printAttraction(S, in);
  } else {
    S.attr = AttractionTable{};
  }

  // Sorted and weeded atom list.
  const int nt = std::min(in.NCTYPE, cap::TYPE);
  S.NW = 0;
  for (int i = 1; i <= natom; ++i) {
    if (S.rep[i] != i) continue;
    // Contact types must lie in 0..nt; a type outside this range raises fault 37 with the atom and
    // its type.
    if (type[i] > nt || type[i] < 0) raise_contact_fault(contactFault(37, 2, i, type[i], 0, 0));
    ++S.NW;
    S.w_atom[S.NW] = i;
    S.w_stru[S.NW] = structure_of_atom(i);
    S.w_height[S.NW] = geom.pos[i].Z;
  }
  if (S.NW == 0) raise_contact_fault(contactFault(28, 0, 0, 0, 0, 0));
  // Exchange sort over all pairs: structures ascending and, within a structure, heights
  // descending; for example (structure 1, Z 2.0) and (structure 1, Z 5.0) end up with the 5.0 atom
  // first.
  for (int i = 1; i < S.NW; ++i)
    for (int j = i + 1; j <= S.NW; ++j)
      if (S.w_stru[j] < S.w_stru[i] ||
          (S.w_stru[j] == S.w_stru[i] && S.w_height[j] > S.w_height[i])) {
        std::swap(S.w_atom[i], S.w_atom[j]);
        std::swap(S.w_stru[i], S.w_stru[j]);
        std::swap(S.w_height[i], S.w_height[j]);
      }
  if (cd >= 2) {
    pagctl(4, "cntset", 4);
    lst("");
    lst("-Sorted and Weeded Atom List");
    heading(1, {" Sorted No    Atom   Structure   Height"});
    for (int k = 1; k <= S.NW; ++k) {
      pagctl(5, "cntset", 1);
      lst("   W" + fI(k, 5) + fI(S.w_atom[k], 6) + "(" + aname(S.w_atom[k]) + ")" +
          fI(S.w_stru[k], 6) + fF(S.w_height[k], 13, 4));
    }
  }

  // Limits and weights.
  S.L = 0.0;
  // One limit for each unordered pair of types: nt(nt + 1)/2 of them, so 6 for nt = 3. L is the
  // largest of them, for the height window; lim2 holds squares for comparing squared distances; pw
  // folds in the overall weight.
  for (int p = 1; p <= nt * (nt + 1) / 2; ++p) {
    S.L = std::max(S.L, in.limit[p]);
    S.lim2[p] = in.limit[p] * in.limit[p];
    S.pw[p] = in.weight[p] * in.overall_weight;
  }
  S.L2 = S.L * S.L;

  // Structure ranges.
  for (int s = 0; s <= cap::STRU; ++s) {
    S.s_first[s] = 1;
    S.s_last[s] = 0;
  }
  // Because the list is sorted by structure, each structure's atoms are contiguous: the downward
  // pass leaves the lowest index in s_first and the upward pass leaves the highest in s_last.
  for (int k = S.NW; k >= 1; --k) S.s_first[S.w_stru[k]] = k;
  for (int k = 1; k <= S.NW; ++k) S.s_last[S.w_stru[k]] = k;

  // Attraction types.
  for (int y = 1; y <= nhbt; ++y) {
    AttractionTypeRow t = in.attraction[y];
    t.W *= in.overall_weight;
    t.Ang *= DTOR;
    t.Dev *= DTOR;
    S.att[y] = t;
    // Requires R1 <= D0 < R2: for example, 2.5, 3.0, 3.5 passes, but D0 = 3.5 fails and raises
    // fault 45.
    if (!(t.R1 <= t.D0 && t.D0 < t.R2)) {
      ContactFault g = contactFault(45, 1, y);
      g.r[0] = t.R1;
      g.r[1] = t.D0;
      g.r[2] = t.R2;
      raise_contact_fault(g);
    }
    // Once converted to radians, an angular type needs Dev in [0.0175, π/2] and Ang in [π/2, π];
    // otherwise fault 44 is raised.
    const bool angular = std::fabs(t.Ang) >= 0.01;
    if (angular && !(t.Dev <= HALFPI && t.Dev >= 0.0175 && t.Ang >= HALFPI && t.Ang <= PI))
      raise_contact_fault(contactFault(44, 1, y, 0, 0, 0));
    for (int k = 0; k < S.attr.n; ++k) {
      const int* r = S.attr.rec.data() + ATT_W * k;
      if (std::abs(r[2]) != y) continue;
      const int atom = r[0];
      // A positive (D) record of an angular type needs an atom with a precursor, else fault 49.
      if (angular && r[2] > 0 && atom >= 1 && atom <= natom && model.atom[atom].precursor == 0)
        raise_contact_fault(contactFault(49, 2, atom, y, 0, 0));
      // The attracting atom must be among the weeded atoms of its own structure (structure 0 if
      // its number is out of range), else fault 51.
      const int s = atom >= 1 && atom <= natom ? structure_of_atom(atom) : 0;
      bool found = false;
      for (int w = S.s_first[s]; w <= S.s_last[s] && !found; ++w) found = S.w_atom[w] == atom;
      if (!found) raise_contact_fault(contactFault(51, 2, atom, y, 0, 0));
    }
  }

  // Source points, sized once: every source image keeps its residues'
  // points one after another.
  long long total = 0;
  // img_point[k] is where image k's block starts in sx/sy/sz; the block size is its residue count
  // times the number of weeded atoms of its molecule's structure. For example, 3 residues × 20
  // atoms gives 60 points. img_point[NSIMG + 1] closes the last block.
  for (int k = 1; k <= S.NSIMG; ++k) {
    const SourceUnitRow& u = in.source[S.image[k][2]];
    maxchk(u.first_res + 49, 99, 9);
    maxchk(u.last_res + 49, 99, 9);
    const int s = model.molecule[S.image[k][1]].structure;
    S.img_point[k] = static_cast<int>(total);
    total += static_cast<long long>(u.last_res - u.first_res + 1) *
             std::max(0, S.s_last[s] - S.s_first[s] + 1);
    // Once the running total passes 4,000,000 points, the run stops with bound 9.
    if (total > 4000000) errint(60, "ABSMAX EXCEEDED     ", 9, 0, 0, 0, 1, 1);
  }
  S.img_point[S.NSIMG + 1] = static_cast<int>(total);
  S.sx.assign(total, 0.0);
  S.sy.assign(total, 0.0);
  S.sz.assign(total, 0.0);
  S.set_up = true;
}

}  // namespace sarvoke

namespace sarvoke {
// Public entry point for a reset; it only clears the search tables.
void reset_contacts() { reset_contact_search(); }
}  // namespace sarvoke
