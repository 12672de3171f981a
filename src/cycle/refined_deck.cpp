/*
 * Builds the refined deck by reading the run's input card files again and rewriting only the real
 * fields whose value changed. refined_updates gathers one FieldUpdate per refinable field that
 * DeckPlaces records for a unit, sorted by line. updated_cards walks the text line by line and
 * passes each matching line to updated_card. updated_card converts the field back to an internal
 * value as the reader did and, when it differs, writes field_text of the new value.
 * write_refined_deck first checks that every input it will reread is a regular file, then writes
 * the main deck and, for a title starting with '*', the three separate files.
 */
#include "cycle/refined_deck.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "common/constants.h"
#include "common/model.h"
#include "common/params.h"
#include "input/cards.h"
#include "input/deck_places.h"
#include "io/run_outputs.h"
#include "io/runfiles.h"

namespace sarvoke {

namespace {

// Scores a candidate text by the value the card reader would take from it.
double read_back(const std::string& text) {
  double v = 0.0;
  parse_real_field(text, v);
  return v;
}

std::string formatted(const char* format, int digits, double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, digits, value);
  return buf;
}

}  // namespace

std::string field_text(double value, int width) {
  // Negative zero compares equal to 0.0, so this assignment turns it into positive zero before
  // formatting.
  if (value == 0.0) value = 0.0;  // no "-0.0000000"
  std::string best;
  double best_error = 0.0;
  // Only texts that fit the width are kept. The strict less-than keeps the earlier candidate on a
  // tie, and the fixed form is considered first, so it wins ties.
  auto consider = [&](const std::string& text) {
    if (static_cast<int>(text.size()) > width) return;
    const double error = std::fabs(read_back(text) - value);
    if (best.empty() || error < best_error) {
      best = text;
      best_error = error;
    }
  };
  // Fixed point with as many decimals as fit, then the exponent forms.
  for (int d = width; d >= 0; --d) {
    const std::string text = formatted("%.*f", d, value);
    if (static_cast<int>(text.size()) <= width) {
      consider(text);
      break;
    }
  }
  // Every exponent precision is tried; for 12.345678 in width 10, d = 4 gives "1.2346E+01", which
  // fits but reads back less closely than the fixed text.
  for (int d = width; d >= 0; --d) consider(formatted("%.*E", d, value));
  if (best.empty()) return std::string(width, '*');  // cannot happen for width >= 7
  return std::string(width - best.size(), ' ') + best;
}

std::string updated_card(std::string card, const FieldUpdate& u) {
  // Columns c1 to c2 are inclusive, so the fields that refined_updates makes (c2 = c1 + 9) are 10
  // wide.
  const int width = u.c2 - u.c1 + 1;
  if (u.c1 < 1 || width < 1 || !std::isfinite(u.value)) return card;
  // A card ending before c1 gives an empty field, and a card ending inside the field gives the
  // part that is there.
  std::string field = static_cast<int>(card.size()) >= u.c1 ? card.substr(u.c1 - 1, width) : "";
  double on_card = 0.0;
  if (!parse_real_field(field, on_card)) return card;  // the input rejected it; leave it
  // Converts the card text the way the reader did, so an unchanged parameter compares exactly
  // equal and its card stays byte for byte as it was. For example, 30 on an atom card becomes 30 *
  // DTOR.
  const double as_read = u.atom_angle ? on_card * DTOR : on_card / u.factor;
  if (as_read == u.value) return card;
  if (static_cast<int>(card.size()) < u.c2) card.resize(u.c2, ' ');
  // The new text is the value times factor; for atom angles refined_updates passes RTOD as the
  // factor, giving degrees.
  card.replace(u.c1 - 1, width, field_text(u.value * u.factor, width));
  return card;
}

std::string updated_cards(std::string_view text, const std::vector<FieldUpdate>& updates) {
  std::string out;
  out.reserve(text.size() + 16);
  // Updates are expected in line order; next only moves forward, so each update is looked at once.
  std::size_t next = 0;  // next update to apply
  int line = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    const bool has_end = end != std::string_view::npos;
    if (!has_end) end = text.size();
    ++line;
    while (next < updates.size() && updates[next].line < line) ++next;
    if (next < updates.size() && updates[next].line == line) {
      std::string card(text.substr(pos, end - pos));
      // A trailing carriage return is removed so that it cannot count as a column of the card, and
      // it is put back after the edits.
      const bool cr = !card.empty() && card.back() == '\r';
      if (cr) card.pop_back();
      // Several fields of one card are rewritten in turn on the same string.
      for (; next < updates.size() && updates[next].line == line; ++next)
        card = updated_card(std::move(card), updates[next]);
      out += card;
      if (cr) out += '\r';
    } else {
      out.append(text.substr(pos, end - pos));
    }
    // A line end is written only where the input had one, so a missing last line end stays
    // missing.
    if (has_end) out += '\n';
    pos = end + 1;
  }
  return out;
}

std::vector<FieldUpdate> refined_updates(int unit) {
  std::vector<FieldUpdate> updates;
  // Only places read from this unit with a known line become updates, each 10 columns wide.
  auto add = [&](const CardPlace& place, int c1, double value, double factor, bool atom_angle) {
    if (place.unit == unit && place.line > 0)
      updates.push_back(FieldUpdate{place.line, c1, c1 + 9, value, factor, atom_angle});
  };
  for (int i = 1; i <= model.NATOM && i <= cap::ATOM; ++i) {
    // Tau in columns 41-50 and theta in 51-60: these are the columns where model_punch_cards puts
    // them after the name, precursor, type, occupancy and bond fields.
    add(DeckPlaces.atom[i], 41, model.atom[i].tau, RTOD, true);
    add(DeckPlaces.atom[i], 51, model.atom[i].theta, RTOD, true);
  }
  auto other = [&](const CardPlace& place, int c1, int k) {
    // Slots outside the parameter count or the storage capacity are skipped.
    if (k >= 1 && k <= params.NOTHER && k <= OTHER_CAPACITY)
      add(place, c1, params.other[k].value, params.other[k].factor, false);
  };
  for (int s = 1; s <= model.NSTRU && s <= cap::STRU; ++s)
    for (int j = 1; j <= 4; ++j) other(DeckPlaces.root[s], 11 + 10 * j, 4 * s + j);
  // The X-ray refinables card holds slots 1 to 4 in columns 1, 11, 21 and 31.
  for (int k = 1; k <= 4; ++k) other(DeckPlaces.xray_refinables, 10 * k - 9, k);
  for (int p = 1; p <= model.NPOSN && p <= cap::POSN; ++p)
    for (int j = 1; j <= 4; ++j)
      other(DeckPlaces.position[p], 10 * j - 9, 4 * model.NSTRU + 4 * p + j);
  // The stable sort keeps the order within a line, such as tau before theta.
  std::stable_sort(updates.begin(), updates.end(),
                   [](const FieldUpdate& a, const FieldUpdate& b) { return a.line < b.line; });
  return updates;
}

namespace {

// Writes stem + suffix: the file `source` with the updates of `unit`.
void write_refined_file(const std::string& suffix, const std::string& source, int unit) {
  // The input is read whole before the output is opened: with --force the
  // output may be the very file the run read.
  std::ifstream in(source, std::ios::binary);
  // The whole input is buffered before the output is opened.
  std::ostringstream text;
  if (in) text << in.rdbuf();
  // read is false when the file could not be opened or a read error occurred.
  const bool read = in && !in.bad();
  std::string path;
  std::FILE* out = open_output(suffix, path);
  if (!out) return;
  // The output is already open at this point, so it is closed before the unreadable source is
  // reported.
  if (!read) {
    std::fclose(out);
    report_output_failure(path, "cannot read \"" + source + "\"");
    return;
  }
  // close_output is used only after a successful write; after a failed write the file is only
  // closed.
  if (write_output(out, path, updated_cards(text.str(), refined_updates(unit))))
    close_output(out, path);
  else
    std::fclose(out);
}

}  // namespace

std::string write_refined_deck() {
  // A title starting with '*' means the structures, X-ray data and control lines came from
  // separate files.
  const bool split = !model.title.empty() && model.title[0] == '*';
  // The order matches refined_split_suffixes: units[1] to units[3] pair with the atom, Fobs and
  // Cont suffixes.
  const int units[4] = {U_DECK, U_STRUCT, U_XRAY, U_CONTROL};
  // The refined deck is made by reading the inputs again: a pipe or FIFO
  // cannot give its text a second time (and a FIFO would wait for a writer).
  for (int j = 0; j < (split ? 4 : 1); ++j) {
    struct stat st{};
    const std::string& name = RunFiles.name[units[j]];
    // A name that stat cannot find does not stop the loop; only an existing non-regular file does.
    // Because every input is checked before the first write, nothing is written in that case.
    if (::stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return name;
  }
  write_refined_file(REFINED_DECK_SUFFIX, RunFiles.name[U_DECK], U_DECK);
  // For a deck that is not split, only the main deck is written.
  if (!split) return "";
  for (int j = 0; j < 3; ++j)
    write_refined_file(refined_split_suffixes()[j], RunFiles.name[units[j + 1]], units[j + 1]);
  return "";
}

}  // namespace sarvoke
