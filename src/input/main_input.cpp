// Main data input.  Reads the model part of the deck in its fixed order,
// checks every card, fills the model tables, registers the other
// parameters and lists each group.  Card values stay in degrees here; the
// end of input converts angles to radians.
#include "input/main_input.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <string>

#include "common/capacities.h"
#include "common/constants.h"
#include "common/control.h"
#include "common/format.h"
#include "common/model.h"
#include "common/params.h"
#include "io/abort.h"
#include "io/listing.h"
#include "io/runfiles.h"
#include "input/arrays.h"
#include "input/cards.h"
#include "input/conditions.h"
#include "input/deck_places.h"

namespace sarvoke {

// Builds nine lines: the bare frame, seven rows of letters with centred text between them, and the
// frame again. Each text is centred in the 33 columns with the odd blank on the right, e.g. "for
// Helical Polymers" (20 characters) gets 6 blanks before it and 7 after. The top line pads 19 and
// 26 blanks where the letters stand so that its frame lines up with the rows.
std::vector<std::string> banner_lines() {
  // Block letters of the name, split around the frame: SAR on the left,
  // VOKE on the right, each letter 5 columns of the letter O, 7 rows.
  static const char* const left[7] = {
      " OOO    OOO   OOOO ",
      "O   O  O   O  O   O",
      "O      O   O  O   O",
      " OOO   OOOOO  OOOO ",
      "    O  O   O  O  O ",
      "O   O  O   O  O   O",
      " OOO   O   O  O   O"};
  static const char* const rightl[7] = {
      "O   O   OOO   O   O  OOOOO",
      "O   O  O   O  O  O   O    ",
      "O   O  O   O  O O    O    ",
      "O   O  O   O  OO     OOOO ",
      " O O   O   O  O O    O    ",
      " O O   O   O  O  O   O    ",
      "  O     OOO   O   O  OOOOO"};
  static const char* const inner[7] = {"",
                                       "Linked-Atom Least-Squares",
                                       "Structure Refinement System",
                                       "for Helical Polymers",
                                       "(Tund)",
                                       "- Sarvoke ver. 1.115-",
                                       ""};
  const int width = 33;  // inside the frame
  std::vector<std::string> out;
  const std::string frame = "*" + repeat('*', width) + "*";
  const std::string pad_l = blanks(19), pad_r = blanks(26);
  out.push_back(" " + blanks(4) + pad_l + blanks(4) + frame + blanks(4) + pad_r);
  for (int r = 0; r < 7; ++r) {
    const std::string text = inner[r];
    const int lead = (width - static_cast<int>(text.size())) / 2;
    const std::string middle =
        "*" + blanks(lead) + text + blanks(width - lead - static_cast<int>(text.size())) + "*";
    out.push_back(" " + blanks(4) + left[r] + blanks(4) + middle + blanks(4) + rightl[r]);
  }
  out.push_back(out.front());
  return out;
}


// Set when a step throws InputCutShort, so later stages can tell that the model tables are
// incomplete; reset_main_input clears it.
bool main_input_cut_short = false;

namespace {

// Ep-X, Ep-Y, Ep-Z and S of each structure as read from its root-atom card;
// they are registered as others after the X-ray others 1 to 4.
std::array<std::array<double, 4>, cap::STRU + 1> structure_others{};

// An input error: an empty line and the message on the listing and the
// error file, counted.
void report(const std::string& message, int lines = 2) {
  // lines is the room asked of pagctl: the empty line and the message take two.
  pagctl(4, "main input", lines);
  input_error("");
  input_error(message);
  data_error();
}

// Step 2: title card, banner, run line and the error-file record.
void read_title() {
  Card card = next_card(U_DECK, "TITLE CARD");
  model.title = card.A(1, 72);
  std::string date, time;
  datime(date, time);
  pagctl(4, "main input", 16);
  lst("");
  for (const std::string& line : banner_lines()) lst(line);
  lst("");
  lst("-" + model.title + " Run of " + date + " " + time);
  lst(repeat('-', 99));
  lst("");
  lst("-===  Main Data Input  ===");
  errf(" Sarvoke Run of " + date + " " + time + " " + model.title);
  if (model.title[0] == '*') {
    runfil(9);
    runfil(11);
    runfil(12);
  }
}

// Step 3: helix settings and the structure-factor method.
void read_control_card() {
  Card card = next_card(U_DECK, "CONTROL CARD");
  HelixSettings& h = model.helix;
  h.NHEL = card.I(1, 5);
  h.JHAND = card.I(6, 10);
  h.NRES = card.I(11, 15);
  h.NTURN = card.I(16, 20);
  model.sf_method = card.I(21, 25);
  // Zero or negative counts and methods default to 1, but JHAND defaults only when it is 0, so a
  // value such as 2 or -3 goes on to the legality test and is counted as an error.
  if (h.NHEL < 1) h.NHEL = 1;
  if (h.JHAND == 0) h.JHAND = 1;
  if (h.NRES < 1) h.NRES = 1;
  if (h.NTURN < 1) h.NTURN = 1;
  if (model.sf_method < 1) model.sf_method = 1;
  // The run copy takes the method after defaulting, so a blank field gives 1 in both places.
  run.sf_method = model.sf_method;
  if ((h.NHEL != 1 && h.NHEL != 2) || (h.JHAND != -1 && h.JHAND != 1)) {
    pagctl(4, "main input", 2);
    input_error(" ***  ILLEGAL NHEL OR JHAND");
    data_error();
  }
  pagctl(4, "main input", 3);
  lst("");
  // Only method 2 gets the Bragg/Continuous line; any other value lists the trig line.
  lst(model.sf_method == 2 ? "-Windows Bragg/Continuous Bessel Version of 2001/5/10."
                           : "-Windows Trig Version of 2001/7/10.");
  lst("");
  lst("-Helix Properties");
  lst(std::string(" ") + (h.NHEL == 1 ? "Sing" : "Doub") + "le, " + (h.JHAND == -1 ? " LEF" : "RIGH") +
      "T-Handed," + fI(h.NRES, 3) + " Residues in" + fI(h.NTURN, 3) + " Turns");
}

// Digits outside 1 to 3 list as a blank, so a bad order code still prints.
char axis_letter(int k) { return k >= 1 && k <= 3 ? "XYZ"[k - 1] : ' '; }

// The legal codes are the six orderings of 1, 2 and 3 written as three digits.
bool legal_order(int code) {
  return code == 123 || code == 132 || code == 213 || code == 231 || code == 312 || code == 321;
}

// Step 4c-f: the root-atom card (already read), the epsilon-order card, the
// occupancy check and the root block of structure s whose atoms are v..NATOM.
void finish_structure(int s, int v, Card& root_card, double occupancy_sum) {
  // The root-atom card is not an atom: it leaves the count before the root is
  // looked up, so that the card cannot name its own slot as the root.
  model.NATOM -= 1;
  // last is the structure's final atom once the root-atom card is no longer counted.
  const int last = model.NATOM;
  int r = root_card.I(6, 10);
  std::string rname = root_card.A(11, 14);
  // When atomref returns true, the root must be the structure's third atom or later, or its last;
  // with v=5 and last=9, roots 5 and 6 are reported while 7 and 9 pass.
  if (atomref(r, rname, "ROOT ATOM ") && r < v + 2 && r != last)
    report(" ***  ILLEGAL ROOT ATOM" + fI(r, 4) + " - STRUCTURE" + fI(s, 3));
  std::array<double, 4>& eps = structure_others[s];
  // The place lets the refined deck write the epsilons and S back onto this card.
  DeckPlaces.root[s] = CardPlace{root_card.unit, root_card.line};
  eps[0] = root_card.R(21, 30);
  eps[1] = root_card.R(31, 40);
  eps[2] = root_card.R(41, 50);
  eps[3] = root_card.R(51, 60);

  Card order_card = next_card(RunFiles.structure_unit, "EPSILON ORDER CARD");
  const int a = order_card.I(1, 5), b = order_card.I(6, 10), c = order_card.I(11, 15);
  // Each field is taken as one digit, e.g. 3, 1, 2 gives 312; a field above 9 yields a code
  // outside the legal set.
  const int code = 100 * a + 10 * b + c;
  // A structure of a single atom skips the order test, since no epsilon order applies to it.
  if (last != v && !legal_order(code)) {
    pagctl(4, "main input", 2);
    input_error("");
    input_error("-***  BAD ORDER NOS, STRUCTURE" + fI(s, 5));
    data_error();
  }
  StructureRow& row = model.structure[s];
  row.first = v;
  row.last = last;
  row.root = r;
  row.order = code;

  // Warns when the sum is 0.01 or more from the nearest integer, e.g. 3.5 warns while 2.995 does
  // not.
  if (std::fabs(occupancy_sum - std::round(occupancy_sum)) >= 0.01) {
    pagctl(4, "main input", 2);
    lst("");
    lst("-+++ Non-Integral No of Occupied Atoms, VIZ " + fF(occupancy_sum, 5, 2));
    warnpg(4);
  }

  pagctl(4, "main input", 6);
  lst("");
  lst(" Root Atom  Epsln-X   Epsln-Y   Epsln-Z      S");
  lst(" " + fI(r, 3) + "(" + rname + ")" + fF(eps[0], 9, 2) + fF(eps[1], 10, 2) + fF(eps[2], 10, 2) +
      fF(eps[3], 10, 4));
  std::string others = blanks(8) + " Other ";
  // The listed numbers assume the four X-ray others come first and then four per structure, e.g.
  // structure 2 shows others 9 to 12, matching the order of read_xray_refinables.
  for (int k = 1; k <= 4; ++k) others += "(" + fI(4 * s + k, 2) + ")" + blanks(6);
  lst(others);
  lst("");
  lst(std::string(" Epsilons are applied in the order ") + axis_letter(a) + ", " + axis_letter(b) +
      ", " + axis_letter(c));
}

// Steps 4 and 5: the structure title, then the atom, root-atom and
// epsilon-order cards of each structure up to the "9999" card.
void read_structures() {
  Card title = next_card(RunFiles.structure_unit, "STRUCTURE TITLE CARD");
  model.structure_title = title.A(1, 72);
  for (int s = 1;; ++s) {
    // The structure and atom counts are raised before each card is read, so the terminating cards
    // below must undo them.
    model.NSTRU += 1;
    maxchk(model.NSTRU, 199, 3);
    // v is the first atom of this structure; precursor, root and listing rules are all relative to
    // it.
    const int v = model.NATOM + 1;  // first atom of the structure
    double occupancy_sum = 0.0;
    for (;;) {
      model.NATOM += 1;
      maxchk(model.NATOM, 1000, 1);
      arrchk_use("ATOM", model.NATOM - 1);
      const int i = model.NATOM;
      Card card = next_card(RunFiles.structure_unit, "ATOM CARDS");
      const std::string name = card.A(1, 4);
      // A name of "9999" ends all structures.
      if (name == "9999") {
        // End of all structures: this card is neither an atom nor a structure.
        model.NATOM -= 1;
        model.NSTRU -= 1;
        // i != v means atom cards were read after the last root-atom card, so a structure was left
        // unfinished.
        if (i != v) report(" ***  PREMATURE END OF ATOM DATA FOR STRUCTURE" + fI(model.NSTRU, 3));
        // Cards after the structures come from the main deck.
        RunFiles.structure_unit = U_DECK;
        return;
      }
      // A blank name marks the root-atom card that closes the structure; it was counted as an atom
      // and finish_structure removes it.
      if (name == "    ") {
        finish_structure(s, v, card, occupancy_sum);
        break;
      }
      AtomRow& atom = model.atom[i];
      // Recorded so that the refined deck can put tau and theta back on this card.
      DeckPlaces.atom[i] = CardPlace{card.unit, card.line};
      atom.name = name;
      int p = card.I(6, 10);
      std::string pname = card.A(11, 14);
      atom.type = card.I(16, 20);
      atom.occupancy = card.R(21, 30);
      atom.bond = card.R(31, 40);
      atom.tau = card.R(41, 50);
      atom.theta = card.R(51, 60);
      // The first atom of a structure has no precursor, and the structure heading is listed only
      // before it.
      if (i == v) {
        atom.precursor = 0;
        int keep = 7;
        pagctl(4, keep, "main input", 3);
        lst("");
        lst("-Geometry and Atomic Properties of Structure" + fI(s, 3));
        lst(" Title: " + model.structure_title);
        arrchk_use("STRU", s);
        heading(1, {"    Atom   Precursor    Type   Occupancy    Bond      Tau      Theta"});
        occupancy_sum = 0.0;
      } else {
        if (atomref(p, pname, "PRECURSOR ")) {
          // Accepted when the second or third atom names the atom just before it, or when any atom
          // names an atom past the structure's second other than itself; with v=1, atom 4 may name
          // 3 or 5 but not 2 or 4.
          const bool ok = (i <= v + 2 && p == i - 1) || (p > v + 1 && p != i);
          if (!ok) report(" ***  ILLEGAL PRECURSOR FOR ATOM" + fI(i, 4) + " VIZ" + fI(p, 4));
        }
        // The precursor is stored even when reported, so the count of data errors is what stops
        // the run.
        atom.precursor = p;
      }
      occupancy_sum += atom.occupancy;
      pagctl(5, "main input", 1);
      std::string row = " " + fI(i, 3) + "(" + name + ")";
      if (i == v) {
        row += fI(atom.type, 17) + fF(atom.occupancy, 11, 3);
      } else {
        row += " " + fI(p, 3) + "(" + pname + ")" + fI(atom.type, 7) + fF(atom.occupancy, 11, 3) +
               fF(atom.bond, 11, 4);
        // Tau is listed from the third atom and theta from the fourth, the first atoms where each
        // angle takes part.
        if (i >= v + 2) row += fF(atom.tau, 10, 2);
        if (i >= v + 3) row += fF(atom.theta, 10, 2);
      }
      lst(row);
    }
  }
}

// Step 6: theta equivalence cards, three pairs to a card.
void read_theta_equivalences() {
  bool printed = false;
  for (;;) {
    Card card = next_card(U_DECK, "THETA EQUIVALENCE CARDS");
    const int first = card.I(1, 5);
    // A first field above 10000 ends the cards.
    if (first > 10000) return;
    std::string line;
    for (int pair = 0; pair < 3; ++pair) {
      const int c = 20 * pair + 1;
      // The first pair's number was read already to test for the end card.
      int n1 = pair == 0 ? first : card.I(c, c + 4);
      std::string name1 = card.A(c + 5, c + 8);
      // A pair with a zero number and a blank name ends the card, so the later pairs on it are
      // ignored.
      if (n1 == 0 && name1 == "    ") break;
      int n2 = card.I(c + 10, c + 14);
      std::string name2 = card.A(c + 15, c + 18);
      if (!printed) {
        pagctl(4, "main input", 5);
        heading(2, {"", "-Equivalenced Thetas"});
        printed = true;
      }
      model.NTHEQ += 1;
      arrchk_use("THEQ", model.NTHEQ);
      atomref(n1, name1, "THETA EQUV");
      atomref(n2, name2, "THETA EQUV");
      // Ties beyond the capacity are still counted for arrchk_use but are not stored.
      if (model.NTHEQ <= cap::THEQ) model.theq[model.NTHEQ] = ThetaTie{n1, n2};
      line += " " + fI(n1, 5) + "(" + name1 + ")" + " to " + fI(n2, 3) + "(" + name2 + ")" + blanks(6);
    }
    // A card whose first pair is blank adds nothing and prints no line.
    if (!line.empty()) {
      pagctl(5, "main input", 1);
      lst(line);
    }
  }
}

// Step 7: X-ray data-fitting refinables and water density; registers the
// X-ray others 1 to 4 and then the four others of every structure.
void read_xray_refinables() {
  Card card = next_card(U_DECK, "X-RAY REFINABLES CARD");
  // Recorded so that the refined deck can write the scales and attenuations back here.
  DeckPlaces.xray_refinables = CardPlace{card.unit, card.line};
  double v[5];
  for (int k = 0; k < 5; ++k) v[k] = card.R(10 * k + 1, 10 * k + 10);
  // These four registrations come first so that they are others 1 to 4, as the listing below
  // states.
  register_other("Scle", 1, 1.0, v[0]);
  register_other("Attn", 1, 1.0, v[1]);
  register_other("Scle", 1, 1.0, v[2]);
  register_other("Attn", 1, 1.0, v[3]);
  // A density below 0.01, including a blank field, is taken as 1.0.
  model.water_density = v[4] < 0.01 ? 1.0 : v[4];
  for (int s = 1; s <= model.NSTRU; ++s) {
    const std::array<double, 4>& eps = structure_others[s];
    // The epsilons take RTOD as their factor while S takes 1.0, so only the angles are treated as
    // degrees.
    register_other("Ep-X", s, RTOD, eps[0]);
    register_other("Ep-Y", s, RTOD, eps[1]);
    register_other("Ep-Z", s, RTOD, eps[2]);
    register_other("   S", s, 1.0, eps[3]);
  }
  // The refinables are listed only when either scale is above 0.00001.
  if (v[0] > 0.00001 || v[2] > 0.00001) {
    pagctl(4, "main input", 9);
    lst("");
    lst("-X-ray Data-Fitting Refinables");
    lst(" Bragg      Scale (K) = Other(1)" + fF(v[0], 9, 3));
    lst(blanks(12) + "Atten (B) = Other(2)" + fF(v[1], 9, 3));
    lst(" Continuous Scale (K) = Other(3)" + fF(v[2], 9, 3));
    lst(blanks(12) + "Atten (B) = Other(4)" + fF(v[3], 9, 3));
    lst("");
    lst(" Water Density = 0.2984 *" + fF(model.water_density, 8, 2) + " el/A. cube");
    lst("");
  }
}

// Step 8: position cards; each position registers Mu, U, V, W.
void read_positions() {
  int keep = 8;
  pagctl(4, keep, "main input", 3);
  lst("");
  lst("-Generation Details for Molecule Positions");
  heading(1, {" Posn         Mu     U        V        W    Occupancy  Sense"});
  int k = 0;
  for (;;) {
    Card card = next_card(U_DECK, "POSITION CARDS");
    const double mu = card.R(1, 10);
    // A Mu above 10000 ends the position cards.
    if (mu > 10000.0) break;
    const double u = card.R(11, 20), v = card.R(21, 30), w = card.R(31, 40);
    const double occupancy = card.R(41, 50);
    const double sense_field = card.R(51, 60);
    k += 1;
    arrchk_use("POSN", k);
    // The field is truncated before its sign is tested: -0.5 truncates to zero and gives UP, while
    // -1.2 gives DOWN.
    const int sense = std::trunc(sense_field) < 0.0 ? -1 : 1;
    // A DOWN sense is legal only for a single helix.
    if (sense == -1 && model.helix.NHEL != 1) {
      pagctl(4, "main input", 2);
      input_error("");
      input_error(" ***  POSITION" + fI(k, 3) + " HAS ILLEGAL SENSE, VIZ " + fI(sense, 4));
      input_error("");
      data_error();
    }
    // Rows beyond the capacity are not stored, but their others are still registered below.
    if (k <= cap::POSN) {
      model.position[k] = PositionRow{sense, occupancy};
      DeckPlaces.position[k] = CardPlace{card.unit, card.line};
    }
    const int o1 = register_other("  Mu", k, RTOD, mu);
    const int o2 = register_other("   U", k, 1.0, u);
    const int o3 = register_other("   V", k, 1.0, v);
    const int o4 = register_other("   W", k, 1.0, w);
    pagctl(5, "main input", 3);
    lst(fI(k, 4) + blanks(6) + fF(mu, 7, 2) + fF(u, 8, 4) + fF(v, 9, 4) + fF(w, 9, 4) +
        fF(occupancy, 8, 3) + blanks(5) + (sense == 1 ? "UP  " : "DOWN"));
    lst(blanks(7) + "Other (" + fI(o1, 3) + ")  (" + fI(o2, 3) + ")    (" + fI(o3, 3) + ")    (" +
        fI(o4, 3) + ")");
  }
  // The count is checked once after all cards, so the maximum is tested against the full number
  // read.
  model.NPOSN = k;
  maxchk(model.NPOSN, 99, 2);
  if (model.NPOSN < 1) {
    pagctl(4, "main input", 1);
    input_error(" ***  NO POSITIONS DEFINED");
    data_error();
  }
}

// Step 9: equivalent-position generators, two cards each.
void read_equivalences() {
  int k = 0;
  for (;;) {
    Card first = next_card(U_DECK, "EQUIVALENCE CARDS");
    EquivalenceRow e;
    e.m[0] = first.R(1, 10);
    // The end test needs only the first card, so the second card of a pair is not read after the
    // terminator.
    if (e.m[0] > 10000.0) break;
    Card second = next_card(U_DECK, "EQUIVALENCE CARDS");
    // The nine matrix values are stored row by row: six from the first card and three from the
    // second, which also holds the translation in columns 31 to 60.
    for (int j = 1; j < 6; ++j) e.m[j] = first.R(10 * j + 1, 10 * j + 10);
    for (int j = 0; j < 3; ++j) e.m[6 + j] = second.R(10 * j + 1, 10 * j + 10);
    for (int j = 0; j < 3; ++j) e.t[j] = second.R(10 * j + 31, 10 * j + 40);
    k += 1;
    arrchk_use("EQIV", k);
    if (k <= cap::EQIV) model.equivalence[k] = e;
    if (k == 1) {
      int keep = 9;
      pagctl(4, keep, "main input", 3);
      lst("");
      lst("-Equivalent Position Generators");
      heading(1, {" Equv          Matrix            Vector"});
    }
    pagctl(5, "main input", 4);
    for (int r = 0; r < 3; ++r) {
      const std::string lead = r == 0 ? fI(k, 4) + "  (" : blanks(6) + "(";
      lst(lead + fF(e.m[3 * r], 7, 4) + fF(e.m[3 * r + 1], 8, 4) + fF(e.m[3 * r + 2], 8, 4) + ") (" +
          fF(e.t[r], 7, 4) + ")");
    }
  }
  model.NEQIV = k;
  // With no generator cards, the count becomes 1 and the identity is listed; no matrix is stored
  // here.
  if (k == 0) {
    model.NEQIV = 1;
    pagctl(4, "main input", 3);
    lst("");
    lst("-Identity Equivalent Position Generated");
  }
  maxchk(model.NEQIV, 99, 4);
}

// The molecule number rises even past the capacity, so the listing and NMOL count every molecule,
// stored or not.
void add_molecule(int p, int e, int s, int flag) {
  const int m = ++model.NMOL;
  if (m <= cap::MOLC) model.molecule[m] = MoleculeRow{p, e, s, flag};
  pagctl(5, "main input", 1);
  lst(" " + fI(m, 6) + fI(p, 10) + fI(e, 10) + fI(s, 10) + blanks(7) + (flag == 0 ? "YES" : "NO "));
}

// Step 10: molecule cards, or all combinations when the first field is 99999.
void read_molecules() {
  int keep = 7;
  pagctl(4, keep, "main input", 3);
  lst("");
  lst("-Molecule Definitions");
  heading(1, {"  Molecule  Position  Equvlnce  Strcture   Helix"});
  Card card = next_card(U_DECK, "MOLECULE CARDS");
  int first = card.I(1, 5);
  // 99999 generates every combination, with the structure varying fastest; with 2 positions, 1
  // equivalence and 3 structures this gives 6 molecules, and molecule 4 is position 2, equivalence
  // 1, structure 1.
  if (first == 99999) {
    arrchk_use("MOLC", model.NPOSN * model.NEQIV * model.NSTRU);
    for (int p = 1; p <= model.NPOSN; ++p)
      for (int e = 1; e <= model.NEQIV; ++e)
        for (int s = 1; s <= model.NSTRU; ++s) add_molecule(p, e, s, 0);
    return;
  }
  for (;;) {
    for (int j = 0; j < 3; ++j) {
      const int c = 20 * j + 1;
      const int p = j == 0 ? first : card.I(c, c + 4);
      // A zero position ends the card's triples.
      if (p == 0) break;
      const int e = card.I(c + 5, c + 9);
      const int s = card.I(c + 10, c + 14);
      // Only the parity of the flag field counts: -3 gives 1 (NO) and 2 gives 0 (YES).
      const int flag = std::abs(card.I(c + 15, c + 19)) % 2;
      arrchk_use("MOLC", model.NMOL + 1);
      add_molecule(p, e, s, flag);
    }
    // Cards are read until one whose first field is 99999; its other fields are ignored.
    card = next_card(U_DECK, "MOLECULE CARDS");
    first = card.I(1, 5);
    if (first == 99999) return;
  }
}

}  // namespace

// Several tables are cleared only up to their current counts, so the counts must still hold the
// previous run's values until they are zeroed below.
void reset_main_input() {
  main_input_cut_short = false;
  model.title.clear();
  model.structure_title.clear();
  model.sf_method = 1;
  model.water_density = 1.0;
  model.helix = HelixSettings{};
  model.cell = UnitCell{};
  for (int i = 1; i <= model.NATOM && i <= cap::ATOM; ++i) model.atom[i] = AtomRow{};
  for (int s = 0; s <= cap::STRU; ++s) model.structure[s] = StructureRow{};
  for (int k = 0; k <= cap::EQIV; ++k) model.equivalence[k] = EquivalenceRow{};
  for (int k = 1; k <= model.NTHEQ && k <= cap::THEQ; ++k) model.theq[k] = ThetaTie{};
  for (int k = 1; k <= model.NPOSN && k <= cap::POSN; ++k) model.position[k] = PositionRow{};
  for (int k = 1; k <= model.NMOL && k <= cap::MOLC; ++k) model.molecule[k] = MoleculeRow{};
  model.NATOM = model.NSTRU = model.NTHEQ = model.NPOSN = model.NEQIV = model.NMOL = 0;
  // Every registered other is dropped, so the next read_xray_refinables numbers them again from 1.
  for (int k = 1; k <= params.NOTHER && k <= OTHER_CAPACITY; ++k) params.other[k] = OtherRow{};
  params.NOTHER = 0;
  structure_others = {};
  reset_deck_places();
}

// The steps must run in this order: read_xray_refinables needs NSTRU and the root-card values of
// read_structures, and read_molecules needs the counts of positions, equivalences and structures.
void read_main_input(int& data_errors) {
  try {
    read_title();
    read_control_card();
    read_structures();
    read_theta_equivalences();
    read_xray_refinables();
    read_positions();
    read_equivalences();
    read_molecules();
    read_conditions();
  } catch (const InputCutShort&) {
    // Already reported and counted; nothing more is read.
    main_input_cut_short = true;
  }
  // The error count is passed back even when input was cut short.
  data_errors = InputState.data_errors;
}

}  // namespace sarvoke
