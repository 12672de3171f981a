/*
 * Reads the X-ray part of the deck in a fixed order: unit cell, weighting, then (unless the
 * weighting card says there is no X-ray data) scattering type codes, extra species, reflections
 * and rejection, and finally the elastic weight. Each section echoes what it read through
 * print_block, which reserves the records' lines with the page control before printing them.
 * Values go into the shared xray parameters and the xtables arrays. Every table index is first
 * passed to arrchk_use and is stored only when it is within capacity. Reflections come from the
 * X-ray unit and are grouped into spots by a ReflectionReader, whose counters give NREFL and
 * NSPOTS at the end.
 */
#include "input/xray_input.h"

#include <algorithm>
#include <cmath>

#include "common/control.h"
#include "common/format.h"
#include "common/xray.h"
#include "io/abort.h"
#include "io/listing.h"
#include "io/runfiles.h"
#include "input/arrays.h"
#include "input/cards.h"

namespace sarvoke {


int record_lines(std::string_view record) {
  if (record.empty()) return 1;
  if (record[0] == '-') return 3;
  if (record[0] == '0') return 2;
  return 1;
}

// The whole block is charged in one pagctl call before any record is printed; for example {"",
// "-Title"} counts 1 + 3 = 4 lines.
void print_block(int mode, std::initializer_list<std::string> records, bool to_error_file) {
  int n = 0;
  for (const std::string& r : records) n += record_lines(r);
  pagctl(mode, "xrdin", n);
  for (const std::string& r : records) {
    if (to_error_file)
      both(r);
    else
      lst(r);
  }
}

namespace {

// State of the reflection listing and of the spot being collected.
struct ReflectionReader {
  int j = 1;  // spot number
  int i = 1;  // reflection number
  // This counter is raised before each card is read, so while a card is handled the count already
  // includes that card.
  int k = 0;  // reflections read into the open spot
  // The heading is printed with the first listed reflection, so a list with no reflections prints
  // none.
  bool heading_printed = false;
};

void reflection_heading(ReflectionReader& r) {
  if (r.heading_printed) return;
  r.heading_printed = true;
  print_block(4, {"", "-Indices and Observed Structure Factor Amplitudes"});
  // heading installs the column line as the running page heading; rows are later charged with mode
  // 7, which reprints it on every new page.
  heading(1, {"    Spot   Reflection    H    K    L    M   F-obs    Weight"});
}

std::string reflection_row(int j, int i, int H, int K, int L, int M) {
  return " " + fI(j, 7) + fI(i, 10) + fI(H, 8) + fI(K, 5) + fI(L, 5) + fI(M, 5);
}

void store_reflection(int i, int H, int K, int L, int M) {
  // The index is always registered, even past cap::REFL, so the overflow is reported; only rows
  // within capacity are written.
  arrchk_use("REFL", i);
  if (i <= cap::REFL) xtables.refl[i] = ReflectionRow{H, K, L, M};
}

// An input error of this section: reported on the listing and the error
// file, counted; the run stops with error 1 once the deck has been read.
void xray_data_error(const std::string& message) {
  print_block(5, {"", message}, true);
  data_error();
}

// A continuous point lies at a radius R = K/1000 >= 0 from the meridian.
void check_radius(int i, int K) {
  if (K < 0)
    xray_data_error(" ***  NEGATIVE RADIUS OF CONTINUOUS POINT, REFLECTION" + fI(i, 6) + " VIZ K =" +
                    fI(K, 6));
}

void store_spot(int j, double fobs, double weight, int count) {
  arrchk_use("SPOT", j);
  if (j <= cap::SPOT) xtables.spot[j] = SpotRow{fobs, weight, count};
}

// Generated continuous data: evenly spaced sample points along R, one spot each.
void generate_continuous(ReflectionReader& r, int L, int M, double start, double step, double end) {
  print_block(4, {"", "-Continuous Diffraction Data are generated with",
                  " RRstart =" + fF(start, 8, 4) + ", RRstep =" + fF(step, 8, 4) +
                      ", RRend =" + fF(end, 8, 4)});
  reflection_heading(r);
  // q counts the sample points from start to end inclusive: start 0, step 0.5, end 2 gives (2 - 0
  // + 0.5) / 0.5 = 5 points at 0, 0.5, 1, 1.5 and 2. A zero step gives no points.
  const double q = step != 0.0 ? (end - start + step) / step : 0.0;
  // Past the reflection capacity nothing more is stored; stop there (the
  // overflow has been reported).
  const double limit = cap::REFL + 1.0;
  // The count is truncated and limited to cap::REFL + 1, so at most one point past capacity
  // reaches store_reflection; a q of zero or less gives no points.
  const int n = q > 0.0 ? static_cast<int>(std::min(q, limit)) : 0;
  bool negative = false;
  for (int p = 0; p < n; ++p) {
    const double R = start + p * step;
    // R is stored in thousandths, and the clamp keeps the conversion to int within range for very
    // large R.
    const int K = static_cast<int>(std::clamp(1000.0 * R, -2.0e9, 2.0e9));
    if (K < 0 && !negative) check_radius(r.i, K);  // once per card
    negative = negative || K < 0;
    store_reflection(r.i, 2000, K, L, M);
    // The first point closes the spot left open by earlier reflections, so its count r.k includes
    // them and this point; every later point is a spot of one reflection.
    store_spot(r.j, 0.0, 1.0, p == 0 ? r.k : 1);
    pagctl(7, "xrdin", 1);
    lst(reflection_row(r.j, r.i, 2000, K, L, M) + fF(0.0, 8, 2) + fF(1.0, 10, 3));
    ++r.i;
    ++r.j;
    if (r.i > cap::REFL + 1) break;
  }
  // Skip the rest of the list; no spot is left open.
  Card card;
  // Cards are consumed up to and including one whose first five columns read an integer of 10000
  // or more; a field that does not parse never ends the skip.
  while (try_card(RunFiles.xray_unit, card)) {
    int H = 0;
    if (parse_int_field(std::string_view(card.text).substr(0, 5), H) && H >= 10000) break;
  }
  // With r.k at zero, the caller's closing step stores no extra spot.
  r.k = 0;
}

void read_reflections() {
  ReflectionReader r;
  while (true) {
    ++r.k;
    Card card;
    if (!try_card(RunFiles.xray_unit, card)) {
      // The X-ray file ended without its terminator: one deck card stands in for it.
      Card ignored;
      try_card(U_DECK, ignored);
      break;
    }
    const int H = card.I(1, 5);
    if (H >= 10001) break;
    const int K = card.I(6, 10);
    const int L = card.I(11, 15);
    int M = card.I(16, 20);
    const double F1 = card.R(21, 30);
    const double F2 = card.R(31, 40);
    // H = 2000 switches to generated continuous data: L, M and the three reals (start, step, end)
    // come from this card, and the list ends there.
    if (H == 2000) {
      generate_continuous(r, L, M, F1, F2, card.R(41, 50));
      break;
    }
    reflection_heading(r);
    std::string row = reflection_row(r.j, r.i, H, K, L, M);
    // A reflection whose F-obs has a magnitude of 0.001 or more closes the spot, which holds it
    // and every reflection since the last closing card; rows with F1 of 0, 0 and 12.5 form one
    // spot of count 3.
    const bool closes = std::fabs(F1) >= 0.001;
    if (closes) row += fF(F1, 8, 2) + fF(F2, 10, 3);
    pagctl(7, "xrdin", 1);
    lst(row);
    // Each check aborts with error 60 and identifier 5 or 6: H, K and L must lie in -1000..999,
    // and M in 0..999.
    maxchk(H + 1000, 1999, 5);
    maxchk(K + 1000, 1999, 5);
    maxchk(L + 1000, 1999, 5);
    maxchk(M, 999, 6);
    // An M of 0 is stored as 1.
    M = std::max(M, 1);
    // For H of 100 or more, K is checked as a radius and must not be negative.
    if (H >= 100) check_radius(r.i, K);
    store_reflection(r.i, H, K, L, M);
    ++r.i;
    if (closes) {
      // A negative F-obs is stored as zero.
      store_spot(r.j, std::max(F1, 0.0), F2, r.k);
      ++r.j;
      r.k = 0;
    }
  }
  // Reflections after the last closing card form a final spot with F-obs and weight zero; two open
  // rows followed by the terminator leave r.k = 3 and a spot of 2.
  if (r.k - 1 > 0) {
    store_spot(r.j, 0.0, 0.0, r.k - 1);
    ++r.j;
  }
  xray.NSPOTS = r.j - 1;
  xray.NREFL = r.i - 1;
}

void read_type_codes() {
  // MAXSPEC never falls below 8; codes can only raise it.
  xray.MAXSPEC = 8;
  xray.NTYPE = 0;
  print_block(4, {"", "-Scattering Factor Codes"});
  while (true) {
    Card card = next_card(U_DECK, "SCATTERING FACTOR CODES");
    std::string line;
    int n = 0;
    bool ended = false;
    for (int f = 0; f < 12; ++f) {
      // Each card holds up to twelve five-column codes, and cards are read until one holds -1, so
      // the list takes as many cards as it needs.
      const int code = card.I(5 * f + 1, 5 * f + 5);
      if (code == -1) {
        ended = true;
        break;
      }
      const int t = xray.NTYPE + 1;
      // -1 ends the list; any other negative code names no species.
      if (code < 0)
        xray_data_error(" ***  ILLEGAL SCATTERING FACTOR CODE, TYPE" + fI(t, 3) + " VIZ" + fI(code, 6));
      else
        xray.MAXSPEC = std::max(xray.MAXSPEC, code % 100);
      arrchk_use("TYPE", t);
      // A negative code other than -1 is still stored and counted after its error is reported.
      if (t <= cap::TYPE) xtables.type_code[t] = code;
      xray.NTYPE = t;
      if (n > 0) line += ",";
      line += "  " + fI(t, 2) + "=" + fI(code, 4);
      ++n;
    }
    // One echo line is printed per card; a card whose first field is -1 prints nothing.
    if (n > 0) print_block(4, {line});
    if (ended) break;
  }
}

void read_species() {
  // Each species from 9 up to MAXSPEC reads a pair of cards, so MAXSPEC - 8 pairs are consumed.
  for (int s = 9; s <= xray.MAXSPEC; ++s) {
    arrchk_use("SCAT", s);
    Card first = next_card(U_DECK, "SCATTERING SPECIES CARDS");
    Card second = next_card(U_DECK, "SCATTERING SPECIES CARDS");
    std::array<double, 12> v{};
    // The card pair holds eleven values in ten-column fields, six on the first card and five on
    // the second; v[0] stays zero.
    for (int k = 1; k <= 6; ++k) v[k] = first.R(10 * k - 9, 10 * k);
    for (int k = 7; k <= 11; ++k) v[k] = second.R(10 * (k - 6) - 9, 10 * (k - 6));
    if (s <= cap::SCAT) xtables.species[s].v = v;
    std::string line1 = " Species " + fI(s, 2) + "-  ";
    for (int k = 1; k <= 6; ++k) line1 += " (" + fI(k, 2) + ")" + fF(v[k], 10, 5);
    std::string line2 = blanks(14);
    for (int k = 7; k <= 11; ++k) line2 += " (" + fI(k, 2) + ")" + fF(v[k], 10, 5);
    print_block(4, {line1, line2});
  }
}

}  // namespace

void read_xray_cards() {
  // 1. Unit cell.
  {
    Card card = next_card(U_DECK, "UNIT CELL CARD");
    xray.a = card.R(1, 10);
    xray.b = card.R(11, 20);
    xray.c = card.R(21, 30);
    xray.alpha = card.R(31, 40);
    xray.beta = card.R(41, 50);
    xray.gamma = card.R(51, 60);
    // The negated test is also true for a NaN; any a of 0.00001 or less resets the whole cell to a
    // unit cube with right angles.
    if (!(xray.a > 0.00001)) {
      xray.a = xray.b = xray.c = 1.0;
      xray.alpha = xray.beta = xray.gamma = 90.0;
    }
    print_block(4, {"", "-Unit Cell Parameters",
                    "   A" + blanks(9) + "B" + blanks(9) + "C" + blanks(9) + "Alpha" + blanks(5) +
                        "Beta" + blanks(6) + "Gamma",
                    fF(xray.a, 8, 4) + fF(xray.b, 10, 4) + fF(xray.c, 10, 4) +
                        fF(xray.alpha, 10, 2) + fF(xray.beta, 10, 2) + fF(xray.gamma, 10, 2)});
    // Species 8 is registered here whether or not any species cards follow.
    arrchk_use("SCAT", 8);
  }

  // 2. Weighting; A = 99999 means no X-ray data.
  bool have_xray = true;
  {
    Card card = next_card(U_DECK, "WEIGHTING CARD");
    xray.A = card.R(1, 10);
    xray.B = card.R(11, 20);
    xray.C = card.R(21, 30);
    xray.continuous_weight = card.R(31, 40);
    xray.division_factor = card.R(41, 50);
    // Only the exact value 99999 skips sections 3 to 7; the zeroed NSPOTS later sets
    // run.xray_present to 0.
    if (xray.A == 99999.0) {
      xray.NSPOTS = 0;
      xray.NTYPE = 0;
      have_xray = false;
    } else {
      if (xray.division_factor < 0.00001) xray.division_factor = 2.0;
      print_block(4, {"", "-Cruickshank Weighting Parameters (Bragg)",
                      "     A" + blanks(9) + "B" + blanks(9) + "C",
                      "  " + fES(xray.A, 10, 2) + fES(xray.B, 10, 2) + fES(xray.C, 10, 2),
                      "  Reciprocal Weight for Continuous X-ray Data is " +
                          fG(xray.continuous_weight, 10, 4),
                      "-Division Factor for Structure Factor Stats is" +
                          fF(xray.division_factor, 5, 2)});
    }
  }

  if (have_xray) {
    read_type_codes();  // 3.
    read_species();     // 4.
    read_reflections(); // 5, 6.

    // 7. Rejection.
    Card card = next_card(U_DECK, "REJECTION CARD");
    xray.reject_all = card.I(1, 5);
    xray.reject_unobserved = card.I(6, 10);
    xray.special_mode = card.I(11, 15);
    print_block(4, {"", "-Rejection Factor for All Spots is " + fI(xray.reject_all, 5) + ", for " +
                            "Unobserved Spots is " + fI(xray.reject_unobserved, 5)});
    if (xray.special_mode != 0) {
      // Any nonzero special mode is stored as 2.
      xray.special_mode = 2;
      print_block(4, {"", " Special: M=0 for Bragg and M Not=0 for NonBragg Data"});
    }
  }

  // 8. Elastic weight, read in any case.
  {
    Card card = next_card(U_DECK, "ELASTIC WEIGHT CARD");
    xray.elastic_weight = card.R(1, 10);
    print_block(4, {"", "-Relative Weighting of Elastic Data is " + fES(xray.elastic_weight, 10, 3)});
  }

  run.xray_present = xray.NSPOTS > 0 ? 1 : 0;
}

}  // namespace sarvoke
