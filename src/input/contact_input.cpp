/*
 * Reads the short-contact section of the deck into contact_input. A control card comes first, then
 * source units, target units, atom redundancies, three bond types, attractive interactions, the
 * contact limit triangle and the weights; most groups end at a card whose first field exceeds
 * 10000. Bond integers and attraction lists share the bndi table, and each group's start index is
 * recorded there. end_of_deck totals data errors and too-small tables, raising error 1 when any
 * exist. convert_and_derive then turns degrees into radians and derives the unit cell and the
 * helix settings.
 */
#include "input/contact_input.h"

#include <algorithm>
#include <cmath>

#include "common/constants.h"
#include "common/contacts.h"
#include "common/control.h"
#include "common/format.h"
#include "common/params.h"
#include "common/xray.h"
#include "io/abort.h"
#include "io/listing.h"
#include "io/runfiles.h"
#include "input/arrays.h"
#include "input/cards.h"
#include "input/xray_input.h"

namespace sarvoke {

// Unlike atomref, nothing is looked up: the number must be in 1..NATOM and its atom's name must
// equal the given name exactly.
bool check_atom(int number, const std::string& name, std::string_view what) {
  if (number >= 1 && number <= model.NATOM && model.atom[number].name == name) return true;
  print_block(5, {"", " ***  BAD ATOM" + fI(number, 6) + "(" + name + ") - " + std::string(what)},
              true);
  data_error();
  return false;
}

namespace {

constexpr int MAX_SOURCE_UNITS = 31;

ContactInputTables& ct = contact_input;

// An empty string counts as blank.
bool blank(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }

std::string atom_text(int number, int width, const std::string& name) {
  return fI(number, width) + "(" + name + ")";
}

// Stores n bond integers at the end of the bond-integer table.
void store_bond_integers(std::initializer_list<int> values) {
  // NBNDI advances for every value, even past cap::BNDI, but only values within capacity are
  // stored; the use is recorded first.
  const int n = static_cast<int>(values.size());
  arrchk_use("BNDI", ct.NBNDI + n);
  int p = ct.NBNDI;
  for (int v : values) {
    ++p;
    if (p <= cap::BNDI) ct.bndi[p] = v;
  }
  ct.NBNDI = p;
}

void not_of_type_stated(int a, int b) {
  print_block(5, {" ***  BOND BETWEEN ATOMS" + fI(a, 5) + " AND" + fI(b, 5) + " NOT OF TYPE STATED"},
              true);
}

void read_sources() {
  bool listed = false;
  while (true) {
    Card card = next_card(U_DECK, "SOURCE UNIT CARDS");
    SourceUnitRow u;
    u.first_mol = card.I(1, 5);
    // A first molecule above 10000 ends the group.
    if (u.first_mol > 10000) break;
    u.last_mol = card.I(6, 10);
    // A last molecule of 0 means the unit is the single first molecule.
    if (u.last_mol == 0) u.last_mol = u.first_mol;
    u.first_res = card.I(11, 15);
    u.last_res = card.I(16, 20);
    const int k = ct.NSOU + 1;
    // A unit's source code is one bit of the 32-bit combination codes of the
    // target cards, so only MAX_SOURCE_UNITS units can ever be searched.
    u.code = k <= MAX_SOURCE_UNITS ? 1 << (k - 1) : 0;
    // Reported and counted once, on the 32nd unit only.
    if (k == MAX_SOURCE_UNITS + 1) {
      print_block(5, {" ***  MORE THAN" + fI(MAX_SOURCE_UNITS, 3) + " SOURCE UNITS"}, true);
      data_error();
    }
    arrchk_use("SOUM", k);
    // Every unit is counted, but only those within cap::SOUM are stored.
    if (k <= cap::SOUM) ct.source[k] = u;
    ct.NSOU = k;
    if (!listed) {
      listed = true;
      print_block(4, {"", "-Source Unit Specifications"});
      const std::string pair = "    From" + blanks(7) + "To   ";
      heading(2, {pair + pair, "  Molecule  Molecule   Residue   Residue   S-Code"});
    }
    pagctl(7, "cntin", 1);
    lst(" " + fI(u.first_mol, 5) + fI(u.last_mol, 10) + fI(u.first_res, 10) + fI(u.last_res, 10) +
        fI(u.code, 10));
  }
  if (ct.NSOU == 0) {
    print_block(4, {"", "-***  NO SOURCE MOLECULES"}, true);
    data_error();
  }
}

void read_targets() {
  bool listed = false;
  while (true) {
    Card card = next_card(U_DECK, "TARGET UNIT CARDS");
    TargetUnitRow t;
    t.first_mol = card.I(1, 5);
    if (t.first_mol > 10000) break;
    t.da = card.I(21, 25);
    t.db = card.I(26, 30);
    t.dc = card.I(31, 35);
    // to_card() is evaluated after the first molecule and the displacements are set. When it
    // holds, no other field of the card is read.
    if (!t.to_card()) {
      t.last_mol = card.I(6, 10);
      if (t.last_mol == 0) t.last_mol = t.first_mol;
      t.first_res = card.I(11, 15);
      t.last_res = card.I(16, 20);
      // A multiplicity of 0 or below becomes 1.
      t.multiplicity = std::max(card.I(36, 40), 1);
      t.comb_code = card.I(41, 50);
    }
    const int k = ct.NTAR + 1;
    arrchk_use("TARM", k);
    if (k <= cap::TARM) ct.target[k] = t;
    ct.NTAR = k;
    if (!listed) {
      listed = true;
      print_block(4, {"-Target Unit Specifications"});
      const std::string pair = "   From" + blanks(7) + "To    ";
      heading(2, {" " + pair + pair + blanks(5) + "Units of Displacement      Multi-",
                  "  Molecule  Molecule   Residue   Residue" + blanks(3) + "Along A   " +
                      "Along B   Along C   Plicity   T-Code"});
    }
    if (t.to_card()) {
      // A to-card as the very first target is reported and counted.
      if (k == 1) {
        print_block(5, {" ***  MISPLACED TARGET TO-CARD"}, true);
        data_error();
      }
      pagctl(7, "cntin", 1);
      lst(blanks(33) + "--- to" + fI(t.da, 7) + fI(t.db, 10) + fI(t.dc, 10));
    } else {
      pagctl(7, "cntin", 1);
      lst(" " + fI(t.first_mol, 5) + fI(t.last_mol, 10) + fI(t.first_res, 10) +
          fI(t.last_res, 10) + fI(t.da, 10) + fI(t.db, 10) + fI(t.dc, 10) +
          fI(t.multiplicity, 10) + fI(t.comb_code, 10));
    }
  }
  if (ct.NTAR == 0) {
    print_block(4, {"-***  NO TARGET SPECIFICATIONS"}, true);
    data_error();
  }
}

void read_redundancies() {
  bool listed = false;
  while (true) {
    Card card = next_card(U_DECK, "ATOM REDUNDANCY CARDS");
    int atom = card.I(1, 5);
    if (atom > 10000) break;
    const std::string name = card.A(6, 9);
    int same = card.I(11, 15);
    const std::string same_name = card.A(16, 19);
    const int ops = card.I(21, 25);
    check_atom(atom, name, "REDUNDANCY");
    // A redundancy whose partner has number 0 and a blank name is a dummy, stored with partner 0
    // and its name left unchecked.
    const bool dummy = same == 0 && blank(same_name);
    if (!dummy) check_atom(same, same_name, "REDUNDANCY");
    const int k = ct.NADEL + 1;
    arrchk_use("ADEL", k);
    if (k <= cap::ADEL) ct.redundancy[k] = RedundancyRow{atom, dummy ? 0 : same, ops};
    ct.NADEL = k;
    if (!listed) {
      listed = true;
      print_block(4, {"-Atom Redundancy List"});
    }
    std::string line = " " + atom_text(atom, 3, name);
    if (dummy) {
      line += " is a Dummy";
    } else {
      line += " is the same as " + atom_text(same, 3, same_name);
      if (ops != 0) line += " with" + fI(ops, 3) + " Helix Ops";
    }
    pagctl(5, "cntin", 1);
    lst(line);
  }
}

// Shared by the three bond groups so that "Bond Information" is printed once, before the first
// group that has a card.
struct BondListing {
  bool info_printed = false;
};

void bond_group_heading(BondListing& b, bool& listed, std::string_view title,
                        std::string_view columns) {
  if (listed) return;
  listed = true;
  if (!b.info_printed) {
    b.info_printed = true;
    print_block(4, {"-Bond Information"});
  }
  heading(2, {title, columns});
}

void read_bonds() {
  BondListing b;

  ct.bnd1_start = ct.NBNDI + 1;
  bool listed = false;
  while (true) {
    Card card = next_card(U_DECK, "TYPE I BOND CARDS");
    const int a1 = card.I(1, 5);
    if (a1 > 10000) break;
    const std::string n1 = card.A(6, 9);
    const int a2 = card.I(11, 15);
    const std::string n2 = card.A(16, 19);
    check_atom(a1, n1, "TP I BOND ");
    check_atom(a2, n2, "TP I BOND ");
    store_bond_integers({a1, a2});
    ++ct.NBND1;
    bond_group_heading(b, listed, " Type I Bonds", "    Atom      Atom");
    pagctl(7, "cntin", 1);
    lst(" " + atom_text(a1, 3, n1) + " " + atom_text(a2, 3, n2));
  }

  ct.bnd2_start = ct.NBNDI + 1;
  listed = false;
  while (true) {
    Card card = next_card(U_DECK, "TYPE II BOND CARDS");
    const int a1 = card.I(1, 5);
    if (a1 > 10000) break;
    const std::string n1 = card.A(6, 9);
    const int a2 = card.I(11, 15);
    const std::string n2 = card.A(16, 19);
    const int offset = card.I(21, 25);
    check_atom(a1, n1, "TP II BOND");
    check_atom(a2, n2, "TP II BOND");
    store_bond_integers({a1, a2, offset});
    ++ct.NBND2;
    bond_group_heading(b, listed, " Type II Bonds", "    Atom      Atom    Residues");
    pagctl(7, "cntin", 1);
    lst(" " + atom_text(a1, 3, n1) + " " + atom_text(a2, 3, n2) + fI(offset, 7));
    // A zero residue offset is reported but not counted as a data error.
    if (offset == 0) not_of_type_stated(a1, a2);
  }

  ct.bnd3_start = ct.NBNDI + 1;
  listed = false;
  while (true) {
    Card card = next_card(U_DECK, "TYPE III BOND CARDS");
    const int a1 = card.I(1, 5);
    if (a1 > 10000) break;
    const std::string n1 = card.A(6, 9);
    const int r1 = card.I(11, 15);
    const int m1 = card.I(16, 20);
    const int a2 = card.I(21, 25);
    const std::string n2 = card.A(26, 29);
    const int r2 = card.I(31, 35);
    const int m2 = card.I(36, 40);
    const int da = card.I(41, 45);
    const int db = card.I(46, 50);
    const int dc = card.I(51, 55);
    check_atom(a1, n1, "TP III BND");
    check_atom(a2, n2, "TP III BND");
    store_bond_integers({a1, r1, m1, a2, r2, m2, da, db, dc});
    ++ct.NBND3;
    bond_group_heading(b, listed, " Type III Bonds",
                       "    Atom    Residue   Molecule    Atom    Residue   Molecule   A-Disp    "
                       "B-Disp    C-Disp");
    pagctl(7, "cntin", 1);
    lst(" " + atom_text(a1, 3, n1) + fI(r1, 7) + fI(m1, 10) + atom_text(a2, 7, n2) + fI(r2, 7) +
        fI(m2, 10) + fI(da, 10) + fI(db, 10) + fI(dc, 10));
    // A type III bond with the same residue and molecule at both ends and no displacement is
    // reported, not counted.
    if (m1 == m2 && r1 == r2 && da == 0 && db == 0 && dc == 0) not_of_type_stated(a1, a2);
  }
}

void read_attractions() {
  // Each type card is followed by list cards of six 10-column fields (number in five columns, name
  // in four). Lists run until two markers, fields with number < 1 and a blank name, each stored as
  // -1. Fields after the second marker on its card are ignored.
  ct.attr_start = ct.NBNDI + 1;
  bool listed = false;
  while (true) {
    Card card = next_card(U_DECK, "ATTRACTIVE INTERACTION CARDS");
    AttractionTypeRow t;
    t.R1 = card.R(1, 10);
    if (t.R1 > 10000.0) break;
    t.R2 = card.R(11, 20);
    t.D0 = card.R(21, 30);
    t.W = card.R(31, 40);
    t.Ang = card.R(41, 50);
    t.Dev = card.R(51, 60);
    const int k = ct.NHBT + 1;
    arrchk_use("HBND", k);
    if (!listed) {
      listed = true;
      print_block(4, {"-Attractive Interaction Parameters"});
    }
    print_block(4, {" Type" + fI(k, 4) + " - R1 =" + fF(t.R1, 5, 2) + "  R2 =" + fF(t.R2, 5, 2) +
                    "  D0 =" + fF(t.D0, 5, 2) + "  W =" + fF(t.W, 7, 2) + "  Ang =" +
                    fF(t.Ang, 7, 2) + "  Dev =" + fF(t.Dev, 7, 2)});
    // The lists, markers included, occupy list_start..list_end of bndi. The type row is stored
    // only after its lists, once list_end is known.
    t.list_start = ct.NBNDI + 1;
    int markers = 0;
    while (markers < 2) {
      Card list = next_card(U_DECK, "ATTRACTIVE INTERACTION LISTS");
      std::string line = blanks(10) + "Donor/Acceptor List  ";
      for (int f = 0; f < 6 && markers < 2; ++f) {
        const int number = list.I(10 * f + 1, 10 * f + 5);
        const std::string name = list.A(10 * f + 6, 10 * f + 9);
        if (number < 1 && blank(name)) {
          ++markers;
          store_bond_integers({-1});
          line += fI(-1, 5) + "(" + blanks(4) + ")";
        } else {
          check_atom(number, name, "ATTR INT  ");
          store_bond_integers({number});
          line += fI(number, 5) + "(" + name + ")";
        }
      }
      pagctl(5, "cntin", 1);
      lst(line);
    }
    t.list_end = ct.NBNDI;
    if (k <= cap::HBND) ct.attraction[k] = t;
    ct.NHBT = k;
  }
}

// Reads n values, six to a card, the first card already in hand.
void read_row(Card& card, int n, std::string_view group, int row, std::array<double, CONTACT_PAIRS + 1>& table) {
  // Row `row` has n values, six per card: row 8 takes one card of six and one of two. Values are
  // stored only when the row is within cap::TYPE.
  for (int j = 1; j <= n; ++j) {
    const int f = (j - 1) % 6;
    if (j > 1 && f == 0) card = next_card(U_DECK, group);
    const double v = card.R(10 * f + 1, 10 * f + 10);
    if (row <= cap::TYPE) table[pair_index(row, j)] = v;
  }
}

// Prints a packed triangle: type numbers ten to a line, then each row with
// its first ten values after the row number and further values ten to a line.
void print_triangle(std::string_view title, const std::array<double, CONTACT_PAIRS + 1>& table) {
  // The type-number lines are built once and printed again whenever pagctl returns keep as -1. Row
  // i takes (i + 9) / 10 lines, so row 23 takes three.
  const int nt = std::min(ct.NCTYPE, cap::TYPE);
  print_block(4, {"", "-" + std::string(title)});
  std::string numbers;
  int header_lines = 0;
  std::string header[cap::TYPE / 10 + 1];
  for (int t = 1; t <= nt; ++t) {
    numbers += fI(t, 7);
    if (t % 10 == 0 || t == nt) {
      header[header_lines++] = " " + numbers;
      numbers.clear();
    }
  }
  pagctl(4, "cntin", header_lines);
  for (int h = 0; h < header_lines; ++h) lst(header[h]);
  for (int i = 1; i <= nt; ++i) {
    const int row_lines = (i + 9) / 10;
    int keep = header_lines;
    pagctl(6, keep, "cntin", row_lines);
    if (keep == -1)
      for (int h = 0; h < header_lines; ++h) lst(header[h]);
    std::string line = " " + fI(i, 2);
    for (int j = 1; j <= i; ++j) {
      line += fF(table[pair_index(i, j)], 7, 2);
      if (j % 10 == 0 && j < i) {
        lst(line);
        line = blanks(3);
      }
    }
    lst(line);
  }
}

void read_limits() {
  ct.NCTYPE = 0;
  while (true) {
    Card card = next_card(U_DECK, "CONTACT LIMIT TABLE");
    // Row i holds i values; a first field above 10000 on a new row's card ends the table, and
    // NCTYPE is the number of rows read.
    if (card.R(1, 10) > 10000.0) break;
    const int i = ct.NCTYPE + 1;
    arrchk_use("TYPE", i);
    read_row(card, i, "CONTACT LIMIT TABLE", i, ct.limit);
    ct.NCTYPE = i;
  }
  print_triangle("Contact Limit Table", ct.limit);
}

void read_weights() {
  Card card = next_card(U_DECK, "CONTACT WEIGHT CARD");
  ct.overall_weight = card.R(1, 10);
  ct.uniform_weight = card.R(11, 20);
  print_block(4, {"-Overall Contact Distance Weight is " + fES(ct.overall_weight, 8, 2)});
  // A nonzero uniform weight fills the whole triangle, nt(nt + 1)/2 entries (10 for four types),
  // and no weight table cards are read. Otherwise one row per contact type is read.
  if (std::fabs(ct.uniform_weight) > 1e-10) {
    const int nt = std::min(ct.NCTYPE, cap::TYPE);
    for (int p = 1; p <= nt * (nt + 1) / 2; ++p) ct.weight[p] = ct.uniform_weight;
    print_block(4, {"-All Types of Contact Weight Set to" + fF(ct.uniform_weight, 7, 2)});
    return;
  }
  for (int i = 1; i <= ct.NCTYPE; ++i) {
    Card row = next_card(U_DECK, "CONTACT WEIGHT TABLE");
    read_row(row, i, "CONTACT WEIGHT TABLE", i, ct.weight);
  }
  print_triangle("Contact Weight Table", ct.weight);
}

}  // namespace

void read_contact_cards() {
  Card card = next_card(U_DECK, "SHORT CONTACT CARD");
  const int length = card.I(1, 5);
  int min_diff = card.I(6, 10);
  // A first field above 10000 means no contact section, and none of the later groups are read.
  if (length > 10000) {
    run.contacts_present = 0;
    return;
  }
  // A length of 0 defaults to 400 and a difference of 0 to 40; a negative difference becomes 0.
  ct.list_length = length == 0 ? 400 : length;
  ct.min_diff = min_diff == 0 ? 40 : std::max(min_diff, 0);
  run.contacts_present = 1;
  print_block(4, {"", "-Short Contact Calculation Data", "",
                  "-Contact List Length" + fI(ct.list_length, 5) + ", Min Diff for Printing" +
                      fI(ct.min_diff, 5) + " Hundredths"});
  read_sources();
  read_targets();
  read_redundancies();
  read_bonds();
  read_attractions();
  read_limits();
  read_weights();
}

// Angles are in radians. The volume uses V = 2abc·sqrt(sin s·sin(s - alpha)·sin(s - beta)·sin(s -
// gamma)) with s half the angle sum. For a cubic cell of edge 10, s = 135 degrees, the product is
// 0.25 and V = 1000.
bool derive_unit_cell(double a, double b, double c, double alpha, double beta, double gamma,
                      UnitCell& cell) {
  cell.a = a;
  cell.b = b;
  cell.c = c;
  cell.alpha = alpha;
  cell.beta = beta;
  cell.gamma = gamma;
  const double s = 0.5 * (alpha + beta + gamma);
  const double p = std::sin(s) * std::sin(s - alpha) * std::sin(s - beta) * std::sin(s - gamma);
  const double V = 2.0 * a * b * c * std::sqrt(std::max(p, 0.0));
  cell.volume = V;
  // Edges must be positive and finite; a volume that overflows is no cell.
  if (!(a > 0.0 && b > 0.0 && c > 0.0) || !std::isfinite(V)) return false;
  // Written negated so that a NaN volume also fails; a negative product has been clamped to a
  // volume of 0, which fails here too.
  if (!(V >= 0.001)) return false;
  cell.sin_alpha = std::sin(alpha);
  cell.sin_beta = std::sin(beta);
  cell.sin_gamma = std::sin(gamma);
  cell.cos_alpha = std::cos(alpha);
  cell.cos_beta = std::cos(beta);
  cell.cos_gamma = std::cos(gamma);
  // Reciprocal edges follow a* = bc·sin(alpha)/V; the cubic cell of edge 10 gives 0.1.
  cell.a_star = b * c * cell.sin_alpha / V;
  cell.b_star = c * a * cell.sin_beta / V;
  cell.c_star = a * b * cell.sin_gamma / V;
  cell.cos_alpha_star =
      (cell.cos_beta * cell.cos_gamma - cell.cos_alpha) / (cell.sin_beta * cell.sin_gamma);
  cell.cos_beta_star =
      (cell.cos_gamma * cell.cos_alpha - cell.cos_beta) / (cell.sin_gamma * cell.sin_alpha);
  cell.cos_gamma_star =
      (cell.cos_alpha * cell.cos_beta - cell.cos_gamma) / (cell.sin_alpha * cell.sin_beta);
  auto sine_of = [](double cs) { return std::sqrt(std::max(1.0 - cs * cs, 0.0)); };
  cell.sin_alpha_star = sine_of(cell.cos_alpha_star);
  cell.sin_beta_star = sine_of(cell.cos_beta_star);
  cell.sin_gamma_star = sine_of(cell.cos_gamma_star);

  // Orthogonalisation with c along z (lower triangular), row by row.
  const double o11 = a * cell.sin_beta * cell.sin_gamma_star;
  const double o21 = -a * cell.sin_beta * cell.cos_gamma_star;
  const double o22 = b * cell.sin_alpha;
  const double o31 = a * cell.cos_beta;
  const double o32 = b * cell.cos_alpha;
  const double o33 = c;
  cell.O = {o11, 0.0, 0.0, o21, o22, 0.0, o31, o32, o33};
  cell.F = {1.0 / o11,
            0.0,
            0.0,
            -o21 / (o11 * o22),
            1.0 / o22,
            0.0,
            (o21 * o32 - o22 * o31) / (o11 * o22 * o33),
            -o32 / (o22 * o33),
            1.0 / o33};
  const double derived[] = {cell.a_star,        cell.b_star,        cell.c_star,
                            cell.cos_alpha_star, cell.cos_beta_star, cell.cos_gamma_star};
  // An angle whose sine is zero makes these divisions infinite or NaN, and the cell is rejected.
  for (double v : derived)
    if (!std::isfinite(v)) return false;
  for (int k = 0; k < 9; ++k)
    if (!std::isfinite(cell.O[k]) || !std::isfinite(cell.F[k])) return false;
  return true;
}

void convert_and_derive() {
  for (int i = 1; i <= model.NATOM; ++i) {
    // Atom angles are converted in place, so this conversion must run only once per deck.
    model.atom[i].tau *= DTOR;
    model.atom[i].theta *= DTOR;
  }
  // The first four factors are forced to 1 before every value is divided by its factor.
  for (int k = 1; k <= std::min(params.NOTHER, 4); ++k) params.other[k].factor = 1.0;
  for (int k = 1; k <= std::min(params.NOTHER, OTHER_CAPACITY); ++k)
    params.other[k].value /= params.other[k].factor;

  xray.alpha *= DTOR;
  xray.beta *= DTOR;
  xray.gamma *= DTOR;
  if (!derive_unit_cell(xray.a, xray.b, xray.c, xray.alpha, xray.beta, xray.gamma, model.cell)) {
    // The edge message appears only for non-positive edges or an overflowing volume; other
    // failures raise error 38 alone.
    if (!(xray.a > 0.0 && xray.b > 0.0 && xray.c > 0.0) || !std::isfinite(model.cell.volume)) {
      pagctl(4, "cell", 2);
      both("");
      both(" ***  CELL EDGES MUST BE POSITIVE AND THE CELL FINITE: A, B, C =" +
           fE(xray.a, 11, 3) + fE(xray.b, 11, 3) + fE(xray.c, 11, 3));
    }
    errint(38, "ZERO UNIT CELL VOL  ");
  }

  HelixSettings& h = model.helix;
  // An NRES of 0 counts as 1. The rise is c/nres, so c = 28.2 with ten residues gives 2.82 per
  // residue.
  const int nres = h.NRES != 0 ? h.NRES : 1;
  h.twist = TWOPI * h.NTURN * h.JHAND / nres;
  h.rise = model.cell.c / nres;
  h.inv_c = 1.0 / model.cell.c;
}

void end_of_deck(int& data_errors) {
  // The value -2 makes arrchk return the number of tables found too small.
  int too_small = -2;
  arrchk("", too_small);
  // Errors are counted in the input state; a reader that kept its own count
  // in data_errors is honoured too (never counted twice).
  int count = std::max(InputState.data_errors, data_errors) + too_small;
  data_errors = count;
  if (count != 0) errint(1, "DATA ERRORS         ", count, 0, 0, 0, 1, 1);
  convert_and_derive();
}

void read_xray_contact_input(int& data_errors) {
  // When the main input was cut short, no cards are read, but end_of_deck still runs.
  if (!main_input_cut_short) {
    try {
      read_xray_cards();
      read_contact_cards();
    } catch (const InputCutShort&) {
      // Reported and counted where the file ended; the error test below stops the run.
    }
  }
  end_of_deck(data_errors);
}

}  // namespace sarvoke
