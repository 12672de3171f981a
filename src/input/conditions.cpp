/*
 * Reads the constraint and restraint cards into the shared condition tables. Each condition claims
 * rows in n_cond and appends cells to the CONP list: a packed header cell first, then its reals,
 * atom references or parameter terms. read_conditions reads cards until the code "999" and hands
 * each known code to read_condition, which may pull more cards through conpput, condatoms and the
 * term readers. All stores go through set_int, set_real and add_int, which drop cells beyond
 * cap::CONP while grow and arrchk_use still count them, so an overfull list is reported instead of
 * written past its end.
 */
#include "input/conditions.h"

#include <algorithm>
#include <string>

#include "common/capacities.h"
#include "common/conditions.h"
#include "common/control.h"
#include "common/format.h"
#include "io/listing.h"
#include "io/runfiles.h"
#include "input/arrays.h"
#include "input/cards.h"

namespace sarvoke {

namespace {

constexpr const char* GROUP = "CONSTRAINT CARDS";
constexpr const char* WHO = "conred";
constexpr const char* WHAT = "CONST/REST";

// The fields of a condition card: code (upper case), count and six reals.
struct ConditionCard {
  std::string code;
  int count = 0;
  // Index 0 is unused, matching the reals[1..count] convention of conpput.
  double r[7] = {};  // r[1..6]
};

void read_reals(Card& card, double* r) {
  // Six reals in columns 11-20, 21-30 and so on up to 61-70.
  for (int j = 1; j <= 6; ++j) r[j] = card.R(10 * j + 1, 10 * j + 10);
}

ConditionCard read_condition_card() {
  Card card = next_card(U_DECK, GROUP);
  ConditionCard c;
  // The code comes from columns 1-3 and is upper-cased so that lower-case codes match; the count
  // is column 10 alone.
  c.code = card.A(1, 3);
  upcase(3, c.code);
  c.count = card.I(10, 10);
  read_reals(card, c.r);
  return c;
}

// Cells beyond the capacity are counted (and reported by arrchk) but never stored.
void set_int(int k, int v) {
  if (k >= 1 && k <= cap::CONP) conditions.CONP[k].i = v;
}
void set_real(int k, double v) {
  if (k >= 1 && k <= cap::CONP) conditions.CONP[k].r = v;
}
void add_int(int k, int v) {
  if (k >= 1 && k <= cap::CONP) conditions.CONP[k].i += v;
}

// Adds n cells to the list and records the use; returns the last new cell.
int grow(int n) {
  conditions.n_conp += n;
  arrchk_use("CONP", conditions.n_conp);
  return conditions.n_conp;
}

std::string reals_text(const double* r, int n) {
  std::string s;
  for (int j = 1; j <= n; ++j) s += fF(r[j], 10, 4);
  return s;
}

std::string atom_text(int number, const std::string& name) {
  return fI(number, 4) + "(" + name + ")";
}

// The row line of a condition: its row range, code, (count) and reals.
std::string row_line(int first, int last, const ConditionCard& c, bool with_count, int nreals) {
  // first-last is the range of rows the condition claimed in read_condition.
  return " " + fI(first, 3) + "-" + fI(last, 3) + "   " + c.code +
         (with_count ? fI(c.count, 7) : blanks(7)) + reals_text(c.r, nreals);
}

// Only some reports count a data error: an illegal term code is printed but not counted.
void report(const std::string& text, bool counted) {
  input_error("");
  input_error(text);
  if (counted) data_error();
}

// A reference keeps the atom in three digits, the transform in two and the
// molecule biased into three; a value that does not fit would turn into
// another atom, transform or molecule, so it is reported, counted and stored
// as 0.
bool fits_reference(int atom, int transform, int molecule) {
  // The molecule is biased before the test, so negative molecule numbers fit as long as molecule +
  // MOLECULE_BIAS lies within 0..999.
  if (atom >= 0 && atom <= 999 && transform >= 0 && transform <= 99 &&
      molecule + MOLECULE_BIAS >= 0 && molecule + MOLECULE_BIAS <= 999)
    return true;
  pagctl(5, WHO, 2);
  report(" ***  REFERENCE OUT OF RANGE - ATOM" + fI(atom, 6) + ", TRANSFORM" + fI(transform, 6) +
             ", MOLECULE" + fI(molecule, 6),
         true);
  return false;
}

int atom_reference(int atom, int transform, int molecule) {
  return fits_reference(atom, transform, molecule) ? pack_atom_ref(atom, transform, molecule) : 0;
}

void illegal_components(const ConditionCard& c) {
  pagctl(5, WHO, 1);
  report(" ***  ILLEGAL NO. OF COMPONENTS IN " + c.code + " CONST/REST" + " VIZ" + fI(c.count, 5), true);
}

// Each term takes two adjacent cells: the packed parameter reference, then its coefficient. With
// n_conp at 20, a term uses cell 21 for the reference and cell 22 for the coefficient. TH, TA and
// OT map to kinds 1, 2 and 3.
void read_par_terms(const ConditionCard& c) {
  static const char* const names[4] = {"", "Theta", "Tau  ", "Other"};
  for (int t = 1; t <= c.count; ++t) {
    Card card = next_card(U_DECK, GROUP);
    std::string code = card.A(11, 12);
    upcase(2, code);
    const int number = card.I(18, 20);
    const double coefficient = card.R(21, 30);
    const int k = grow(2);
    const int kind = code == "TH" ? 1 : code == "TA" ? 2 : code == "OT" ? 3 : 0;
    if (kind > 0) {
      lst(blanks(21) + names[kind] + "(" + fI(number, 3) + ")" + fF(coefficient, 10, 4));
      set_int(k - 1, pack_param_ref(kind, number));
    } else {
      // Left as a zero reference, which the evaluation rejects.
      report(" ***  ILLEGAL CODE -" + code + "-", false);
    }
    // The coefficient is stored even when the code was illegal.
    set_real(k, coefficient);
  }
}

// Unlike parameter terms, all references come first and then all coefficients. With base 30 and
// count 2, the references go to 31 and 32 and the coefficients to 33 and 34. The whole use is
// recorded up front, and n_conp jumps at the end, so cells for an illegal letter are left
// unwritten.
void read_coo_terms(const ConditionCard& c) {
  arrchk_use("CONP", conditions.n_conp + 2 * c.count);
  const int base = conditions.n_conp;
  for (int t = 1; t <= c.count; ++t) {
    Card card = next_card(U_DECK, GROUP);
    int number = card.I(11, 15);
    std::string name = card.A(16, 19);
    const int transform = card.I(21, 25);
    const int molecule = card.I(26, 30);
    const std::string letter = card.A(36, 36);
    const double coefficient = card.R(41, 50);
    atomref(number, name, WHAT);
    lst(blanks(21) + atom_text(number, name) + fI(transform, 5) + fI(molecule, 5) + blanks(5) +
        letter + fF(coefficient, 14, 4));
    // A(36, 36) always returns one character, so letter[0] exists.
    const int component = coord_component_of(letter[0]);
    if (component > 0) {
      set_int(base + t, pack_coord_ref(component, atom_reference(number, transform, molecule)));
      set_real(base + c.count + t, coefficient);
    } else {
      report(" ***  ILLEGAL CODE -" + letter + "-", false);
    }
  }
  conditions.n_conp = base + 2 * c.count;
}

// Three atoms sit in 10-column fields (number in five columns, name in four), with no transform or
// molecule, and are packed into a single cell.
void read_gam_atoms() {
  Card card = next_card(U_DECK, GROUP);
  int number[3];
  std::string line = blanks(21);
  for (int a = 0; a < 3; ++a) {
    const int col = 11 + 10 * a;
    number[a] = card.I(col, col + 4);
    std::string name = card.A(col + 5, col + 8);
    atomref(number[a], name, WHAT);
    line += atom_text(number[a], name);
  }
  lst(line);
  bool fit = true;
  // Checking stops at the first atom that does not fit, so one bad card yields one report, and the
  // cell is then 0.
  for (int a = 0; a < 3 && fit; ++a) fit = fits_reference(number[a], 0, 0);
  set_int(grow(1), fit ? pack_base_atoms(number[0], number[1], number[2]) : 0);
}

// One condition card of kind k (steps 4 to 6 of the reader).
void read_condition(int k, const ConditionCard& c) {
  ConditionTables& T = conditions;
  // Rows are claimed before the kind's cards are read, so first..last covers them even when those
  // cards are rejected.
  const int first = T.n_cond + 1;
  T.n_cond += condition_kinds[k].rows;
  run.n_cond = T.n_cond;
  arrchk_use("COND", T.n_cond);
  // Kinds from K_COI on are classed by their weight r[1]; rows past cap::COND get no class.
  if (k >= K_COI) {
    const int cls = row_class_of_weight(c.r[1]);
    for (int row = first; row <= std::min(T.n_cond, cap::COND); ++row) T.row_class[row] = cls;
  }
  const int header = grow(1);
  // The header holds the kind and the count; condatoms later adds its atom count to this cell.
  set_int(header, pack_header(k, c.count));
  const int last = T.n_cond;

  switch (k) {
    case K_TRA:
      pagctl(5, WHO, 1);
      lst(blanks(11) + c.code + blanks(7) + reals_text(c.r, 3));
      conpput(3, c.r);
      grow(9);  // reserved for the transform built at the first evaluation
      break;
    // Twelve reals come from two cards: six on the condition card and six on the next.
    case K_EQU: {
      pagctl(5, WHO, 2);
      lst(blanks(11) + c.code + blanks(7) + reals_text(c.r, 6));
      conpput(6, c.r);
      Card card = next_card(U_DECK, GROUP);
      double r[7] = {};
      read_reals(card, r);
      lst(blanks(21) + reals_text(r, 6));
      conpput(6, r);
      break;
    }
    case K_COI:
      pagctl(5, WHO, 2);
      lst(row_line(first, last, c, false, 1));
      conpput(1, c.r);
      condatoms(2, header);
      break;
    case K_PAR:
      // A count outside 2..4 is reported, and no term cards are read for it.
      if (c.count < 2 || c.count > 4) {
        illegal_components(c);
        break;
      }
      pagctl(5, WHO, c.count + 1);
      lst(row_line(first, last, c, true, 2));
      conpput(2, c.r);
      read_par_terms(c);
      break;
    case K_DIS:
    case K_ANG:
    case K_DIH: {
      // Distance, angle and dihedral conditions need 2, 3 and 4 atoms. Four atoms need two atom
      // cards, hence three listing lines for K_DIH.
      const int atoms = k == K_DIS ? 2 : k == K_ANG ? 3 : 4;
      pagctl(5, WHO, k == K_DIH ? 3 : 2);
      lst(row_line(first, last, c, false, 2));
      conpput(2, c.r);
      condatoms(atoms, header);
      break;
    }
    case K_COO:
      if (c.count < 1 || c.count > 4) {
        illegal_components(c);
        break;
      }
      pagctl(5, WHO, c.count + 1);
      lst(row_line(first, last, c, true, 2));
      conpput(2, c.r);
      read_coo_terms(c);
      break;
    case K_COL:
      pagctl(5, WHO, 2);
      lst(row_line(first, last, c, false, 1));
      // Only r[1] is stored, through grow rather than conpput.
      set_real(grow(1), c.r[1]);
      condatoms(3, header);
      break;
    case K_GAM:
      pagctl(5, WHO, 2);
      lst(row_line(first, last, c, false, 2));
      conpput(2, c.r);
      read_gam_atoms();
      break;
    default:
      break;
  }
}

}  // namespace

void conpput(int count, const double* reals) {
  // The use is recorded before storing so that arrchk sees the full size.
  arrchk_use("CONP", conditions.n_conp + count);
  for (int j = 1; j <= count; ++j) set_real(++conditions.n_conp, reals[j]);
}

// Atom cards hold up to three atoms in 20-column fields: number (5 columns), name (4), a blank,
// transform (5) and molecule (5). For n = 4 this means one card of three atoms and one of one.
void condatoms(int n, int header) {
  add_int(header, n);
  for (int remaining = n; remaining > 0; remaining -= 3) {
    const int m = std::min(remaining, 3);
    Card card = next_card(U_DECK, GROUP);
    int ref[3];
    std::string line = blanks(21);
    for (int a = 0; a < m; ++a) {
      const int col = 11 + 20 * a;
      int number = card.I(col, col + 4);
      std::string name = card.A(col + 5, col + 8);
      const int transform = card.I(col + 10, col + 14);
      const int molecule = card.I(col + 15, col + 19);
      atomref(number, name, WHAT);
      line += atom_text(number, name) + fI(transform, 5) + fI(molecule, 5);
      ref[a] = atom_reference(number, transform, molecule);
    }
    lst(line);
    // References are stored after the card is listed, one cell each; an unfitting one is stored as
    // 0.
    for (int a = 0; a < m; ++a) set_int(grow(1), ref[a]);
  }
}

void read_conditions() {
  ConditionTables& T = conditions;
  // Only the counts are reset; cells already in the tables are not cleared.
  T.n_cond = 0;
  T.n_conp = 0;
  run.n_cond = 0;

  ConditionCard c = read_condition_card();
  // When "999" is the first card, nothing is listed at all, not even the heading.
  if (c.code == "999") return;

  int keep = 7;
  pagctl(4, keep, WHO, 3);
  lst("");
  lst("-Constraint and Restraint Specifications");
  heading(1, {"  Number   Type         Details"});

  while (c.code != "999") {
    const int k = condition_kind(c.code);
    // An unknown code is reported with its reals echoed; it claims no rows or cells and reads no
    // further cards.
    if (k == 0) {
      pagctl(5, WHO, 2);
      report(" ***  ILLEGAL CONSTRAINT CODE -" + c.code + "-", true);
      input_error(blanks(11) + reals_text(c.r, 6));
    } else {
      read_condition(k, c);
    }
    c = read_condition_card();
  }
}

}  // namespace sarvoke
