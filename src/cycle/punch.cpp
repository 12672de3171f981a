/*
 * Writes the refined model to the punch unit as fixed-column cards, and copies cards from the
 * control input to the punch unit unchanged. model_punch_cards builds the card texts from the
 * global model and params: two header cards unless nh, then each structure's atom cards followed
 * by its root card, one X-ray card, and one card per position. pchmodel writes those cards only
 * after a solve has set model_solved. For the run's final punch (final 1), it writes them only
 * while punch_pending is set, and each punch clears that flag. pchcopy copies control cards up to
 * a terminator card and lists how many it copied.
 */
#include "cycle/punch.h"

#include "common/constants.h"
#include "common/control.h"
#include "common/format.h"
#include "common/model.h"
#include "common/params.h"
#include "cycle/cycle_cards.h"
#include "geometry/model_files.h"
#include "io/listing.h"
#include "io/runfiles.h"

namespace sarvoke {

// Shared by pchmodel and the solve code; reset_punch restores the defaults, with model_solved
// false and punch_pending true.
PunchFlags punch_flags;

void reset_punch() { punch_flags = PunchFlags{}; }

namespace {

// A parameter in card units, its internal value times its factor: an internal 0.5 with factor 2 is
// punched as 1.0.
double other_display(int k) { return params.other[k].value * params.other[k].factor; }

std::string f104(double v) { return fF(v, 10, 4); }

}  // namespace

std::vector<std::string> model_punch_cards(int sc, bool nh) {
  std::vector<std::string> cards;
  if (!nh) {
    std::string date, time;
    datime(date, time);
    // The cycle number, parts of the time and date strings, and the punch code; an SC of 0 is
    // shown as 1.
    cards.push_back("Cycle=" + fI(run.cycle, 5) + repeat('/', 15) + "  Sarvoke " +
                    time.substr(1, 8) + " " + date.substr(2, 8) + "  " + repeat('/', 15) + "SC=" +
                    fI(sc == 0 ? 1 : sc, 3));
    std::string title = model.title;
    // Padding the title to 72 columns keeps substr(36, 36) in range; the second card carries the
    // title's columns 37 to 72.
    title.resize(72, ' ');
    cards.push_back(title.substr(36, 36));
  }
  // With SC 0 or 1 (or below), precursors are named by atom name; with a larger SC they are given
  // by atom index.
  const bool by_name = sc <= 1;
  for (int s = 1; s <= model.NSTRU; ++s) {
    const StructureRow& st = model.structure[s];
    for (int i = st.first; i <= st.last; ++i) {
      const AtomRow& a = model.atom[i];
      // The first atom of a structure is written with no precursor, whatever its row holds.
      const int p = i == st.first ? 0 : a.precursor;
      std::string card = fA(a.name, 4);
      if (by_name)
        card += blanks(6) + (p > 0 ? fA(model.atom[p].name, 4) : blanks(4)) + " ";
      else
        card += " " + fI(p, 5) + blanks(5);
      card += fI(a.type, 5) + f104(a.occupancy) + f104(a.bond) + f104(a.tau * RTOD) +
              f104(a.theta * RTOD);
      cards.push_back(card);
    }
    // The four other-parameters of structure s are slots 4s+1 to 4s+4 (s = 2 gives 9 to 12). Slots
    // 1 to 4 go on the X-ray card, and positions follow after the last structure.
    const int base = 4 * s;
    std::string root = by_name ? blanks(10) + fA(model.atom[st.root].name, 4) + blanks(6)
                               : blanks(5) + fI(st.root, 5) + blanks(10);
    for (int k = 1; k <= 4; ++k) root += f104(other_display(base + k));
    cards.push_back(root);
  }
  std::string xray;
  for (int k = 1; k <= 4; ++k) xray += f104(other_display(k));
  xray += f104(model.water_density);
  cards.push_back(xray);
  for (int p = 1; p <= model.NPOSN; ++p) {
    const int base = 4 * model.NSTRU + 4 * p;
    cards.push_back(f104(other_display(base + 1)) + f104(other_display(base + 2)) +
                    f104(other_display(base + 3)) + fF(other_display(base + 4), 10, 6) +
                    f104(model.position[p].occupancy) +
                    f104(model.position[p].sense < 0 ? -1.0 : 1.0));
  }
  return cards;
}

void pchmodel(int final) {
  if (!punch_flags.model_solved) return;  // no model has been refined yet
  if (final == 1 && !punch_flags.punch_pending) return;
  punch_flags.punch_pending = false;
  for (const std::string& card : model_punch_cards(ctl[KW_SC], ctl[KW_NH] != 0))
    write_line(U_PUNCH, card);
  if (final == 0) write_model_files();  // the run's end writes its own
  pagctl(4, "pchmodel", 3);
  both("");
  both("----  SC Output at Cycle" + fI(run.cycle, 5) + "  ---");
}

// The first card chooses the mode. If it does not start with "FLAG", it and every following card
// are copied up to a card starting with "FLAG", which is not copied. If it does start with "FLAG",
// its first 80 columns become the delimiter, and the cards after it are copied until an identical
// card appears. Neither delimiter is counted.
void pchcopy() {
  int count = 0;
  const char* what = "A PUNCH COPY";
  Card first = cycle_card(what);
  // Each card is copied and compared by its first 80 columns only; a shorter text is kept whole.
  auto card80 = [](const Card& c) { return c.text.substr(0, 80); };
  if (first.text.compare(0, 4, "FLAG") != 0) {
    write_line(U_PUNCH, card80(first));
    count = 1;
    for (;;) {
      Card c = cycle_card(what);
      if (c.text.compare(0, 4, "FLAG") == 0) break;
      write_line(U_PUNCH, card80(c));
      ++count;
    }
  } else {
    const std::string opening = card80(first);
    for (;;) {
      Card c = cycle_card(what);
      if (card80(c) == opening) break;
      write_line(U_PUNCH, card80(c));
      ++count;
    }
  }
  pagctl(4, "pchcopy", 2);
  lst("");
  lst(" ---  Copied " + fI(count, 3) + " Cards to Punch  ---");
}

}  // namespace sarvoke
