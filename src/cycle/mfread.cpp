// Model-fitting data: wanted coordinates of atoms, kept behind the
// condition records in the condition cell list.
#include <string>

#include "common/conditions.h"
#include "common/control.h"
#include "common/format.h"
#include "cycle/cycle_cards.h"
#include "cycle/links.h"
#include "io/abort.h"
#include "io/listing.h"
#include "input/arrays.h"
#include "input/cards.h"

namespace sarvoke {

namespace {

bool is_molecule_card(const Card& c) { return c.text.compare(5, 4, "MOL ") == 0; }

// Stores a cell when it fits; the capacity check has reported one that does not.
ConCell* cell(int k) { return k >= 1 && k <= cap::CONP ? &conditions.CONP[k] : nullptr; }

}  // namespace

// With mf other than 1 no cards are read: the block reuses data stored by an earlier MF 1 block,
// and mf_start of zero means none was stored. With mf equal to 1 the cells from mf_start hold, for
// each molecule, a header cell of 1000 x molecule + atom count followed by five cells per atom
// (number, X, Y, Z, weight), and finally 99999. For example, molecule 2 with 3 atoms gives header
// 2003 and fifteen atom cells, so the next header lands 16 cells later.
void mfread(int mf) {
  run.mf_given = 1;
  if (mf != 1) {
    if (run.mf_start == 0) errint(61, "NO MF DATA TO APPLY ");
    return;
  }
  const char* what = "THE MODEL-FITTING DATA";
  // The model-fitting cells start right after the condition records already in the list.
  run.mf_start = conditions.n_conp + 1;
  int k = run.mf_start;
  int bad = 0;
  int keep = 6;
  pagctl(4, keep, "mfread", 2);
  lst("");
  lst(" Model-Fitting Data");
  heading(1, {"    Atom    Molecule     X" + blanks(9) + "Y" + blanks(9) + "Z" + blanks(6) + "Weight"});
  Card card = cycle_card(what, 62);
  if (!is_molecule_card(card)) errint(62, "MF DATA ERROR       ");
  for (;;) {
    const int molecule = card.I(1, 5);
    check_cycle_card(card, 62);
    // The header cell is only reserved here; its value is written after the atom loop, once the
    // count is known.
    const int h = k;
    arrchk_use("CONP", h);
    k = h + 1;
    int count = 0;
    card = cycle_card(what, 62);
    for (;;) {
      int number = card.I(1, 5);
      check_cycle_card(card, 62);
      // The card that ends a molecule is kept, not re-read, so a molecule card found here becomes
      // the next pass's molecule card.
      if (number == 99999 || is_molecule_card(card)) break;
      std::string name = card.A(6, 9);
      const double x = card.R(11, 20), y = card.R(21, 30), z = card.R(31, 40),
                   w = card.R(41, 50);
      check_cycle_card(card, 62);
      // A bad atom reference is counted and the listing goes on, so that all bad atoms are printed
      // before the single error at the end.
      if (!atomref(number, name, "MODELFIT  ")) ++bad;
      ++count;
      pagctl(5, "mfread", 1);
      lst(" " + fI(number, 3) + "(" + name + ")" + fI(molecule, 7) + blanks(3) + fF(x, 10, 4) +
          fF(y, 10, 4) + fF(z, 10, 4) + fES(w, 10, 2));
      arrchk_use("CONP", k + 4);
      if (ConCell* c = cell(k)) c->i = number;
      if (ConCell* c = cell(k + 1)) c->r = x;
      if (ConCell* c = cell(k + 2)) c->r = y;
      if (ConCell* c = cell(k + 3)) c->r = z;
      if (ConCell* c = cell(k + 4)) c->r = w;
      k += 5;
      card = cycle_card(what, 62);
    }
    if (ConCell* c = cell(h)) c->i = 1000 * molecule + count;
    // Only a 99999 card ends the block; any other card that ended the atoms is a molecule card.
    if (card.I(1, 5) == 99999) break;
  }
  arrchk_use("CONP", k);
  if (ConCell* c = cell(k)) c->i = 99999;
  if (bad != 0) errint(62, "MF DATA ERROR       ");
}

}  // namespace sarvoke
