/*
 * Reads one control block, a run of lines of two-letter keywords, into the slots of ctl. ctlread
 * takes lines from the control unit, shows bad bytes as "?", upper-cases and lists each line, then
 * lets scan_control_line set slots and mark errors. Slots persist across the lines of one block,
 * so a keyword repeated on a later line is still a duplicate. A line ending in "," asks for
 * another line. The returned status adds 2 unless exactly one of slots 1 to 10 was set.
 */
#include "input/ctlread.h"

#include <array>

#include "common/control.h"
#include "io/listing.h"
#include "io/runfiles.h"
#include "input/cards.h"

namespace sarvoke {

namespace {

// Keywords by slot; slot 33 and slots 55 to 60 have none.
constexpr std::array<std::string_view, 61> kKeywords = {
    "",   "CY", "CO", "SF", "RE", "CX", "ZZ", "CL", "PU", "DU", "ST", "VH", "AC", "AL", "OS", "CR",
    "CN", "XR", "XS", "MA", "TA", "SH", "SC", "CC", "VT", "VO", "EH", "ET", "EO", "EL", "FC", "OZ",
    "PO", "",   "FI", "FO", "NS", "NF", "NH", "LI", "NX", "YX", "NC", "YC", "CD", "CS", "TB", "SP",
    "VN", "ND", "CE", "BO", "MF", "DG", "OP", "",   "",   "",   "",   "",   ""};

constexpr int kLineWidth = 72;
constexpr int kSlotLimit = 99999999;  // larger numbers stop growing instead of overflowing

}  // namespace

// Slot 0 and any slot outside 1 to 60 yield an empty view.
std::string_view keyword_name(int slot) {
  return slot >= 1 && slot <= 60 ? kKeywords[slot] : std::string_view();
}

// Only entries of exactly two letters can match, so the empty slots are never found.
int keyword_slot(char first, char second) {
  for (int k = 1; k <= 60; ++k)
    if (kKeywords[k].size() == 2 && kKeywords[k][0] == first && kKeywords[k][1] == second) return k;
  return 0;
}

bool scan_control_line(std::string& line, std::string& marks, bool& error) {
  line.resize(kLineWidth, ' ');
  marks.assign(kLineWidth, ' ');
  error = false;
  // previous holds the last nonblank character seen; starting at "," means the first letter of the
  // line needs no separator before it.
  char previous = ',';
  int previous_col = -1;
  bool clean_end = false;  // the line ended inside an item or at a "."
  auto mark = [&](int col) {
    if (col >= 0) marks[col] = '-';
    error = true;
  };
  auto next_nonblank = [&](int from) {
    while (from < kLineWidth && line[from] == ' ') ++from;
    return from;
  };
  int p = next_nonblank(0);
  while (p < kLineWidth) {
    const char c = line[p];
    const int slot = keyword_slot(previous, c);
    if (slot != 0 && ctl[slot] != 0) {
      // A keyword given twice: its first letter is marked and its second
      // letter is read as ordinary text.
      mark(previous_col);
    } else if (slot != 0) {
      ctl[slot] = 1;
      int q = next_nonblank(p + 1);
      // With "=", the slot holds the number instead of 1; digits may be split by blanks, so "CY =
      // 1 2" gives 12, and "CY=" with no digits leaves 0.
      if (q < kLineWidth && line[q] == '=') {
        ctl[slot] = 0;
        q = next_nonblank(q + 1);
        while (q < kLineWidth && line[q] >= '0' && line[q] <= '9') {
          // Once the value exceeds the limit it stays put, e.g. 99999999 grows once more to
          // 999999999 and then stops.
          if (ctl[slot] <= kSlotLimit) ctl[slot] = ctl[slot] * 10 + (line[q] - '0');
          q = next_nonblank(q + 1);
        }
      }
      // Running off the line inside an item counts as a clean end: the block stops here and
      // nothing is marked.
      if (q >= kLineWidth) {  // the line ends inside the item
        clean_end = true;
        previous = ' ';
        break;
      }
      // The character after an item should be "," or "."; anything else is marked on the next pass
      // when no keyword forms.
      previous = line[q];
      previous_col = q;
      if (previous == '.') {
        clean_end = true;
        break;
      }
      p = next_nonblank(q + 1);
      continue;
    } else if (previous != ',') {
      // Two letters that form no keyword and do not follow a "," mark the first of them, e.g.
      // "QQ".
      mark(previous_col);
    }
    previous = c;
    previous_col = p;
    if (c == '.') {
      clean_end = true;
      break;
    }
    p = next_nonblank(p + 1);
  }
  // A line that runs out without "." must end with ","; any other last character is marked.
  // "CY,ST." sets slots 1 and 10 and returns false, while "CY=12," sets slot 1 to 12 and returns
  // true.
  if (!clean_end && previous != ',') mark(previous_col);
  return !clean_end && previous == ',';
}

int ctlread() {
  // All slots start at zero for each block; the duplicate test in scan_control_line depends on it.
  ctl.slot.fill(0);
  ctl.status = 0;
  int keep = 4;
  pagctl(4, keep, "ctlread", 3);
  lst("");
  lst("-Cycle Control Card -");
  std::string line, marks;
  for (;;) {
    const LineRead got = read_bounded_line(RunFiles.control_unit, line, CARD_LIMIT);
    if (got == LineRead::End) {
      pagctl(4, "ctlread", 1);
      lst("     End of Input");
      ctl.status = -1;
      return ctl.status;
    }
    // Short lines are padded so the byte check and the marks cover all 72 columns.
    line.resize(kLineWidth, ' ');
    // Bytes outside printable ASCII are shown as "?" and marked as errors.
    std::string outside(kLineWidth, ' ');
    for (int i = 0; i < kLineWidth; ++i)
      if (line[i] < ' ' || line[i] > '~') {
        line[i] = '?';
        outside[i] = '-';
      }
    upcase(kLineWidth, line);
    pagctl(4, "ctlread", 1);
    lst(" --- " + line);
    errf(".--- " + line);
    bool error = false;
    // A line that is too long is still scanned, so ctl may already hold its slots when status 1 is
    // returned below.
    const bool more = scan_control_line(line, marks, error) && got != LineRead::TooLong;
    for (int i = 0; i < kLineWidth; ++i)
      if (outside[i] == '-') {
        marks[i] = '-';
        error = true;
      }
    if (got == LineRead::TooLong) {
      // The rest of such a line is not read: it may never end.
      pagctl(4, "ctlread", 1);
      both(" ***  CONTROL LINE LONGER THAN " + std::to_string(CARD_LIMIT) + " CHARACTERS");
      ctl.status = 1;
      return ctl.status;
    }
    if (error) {
      pagctl(4, "ctlread", 1);
      lst("     " + marks);
      errf(".--- " + marks);
      std::string shown = line;
      while (!shown.empty() && shown.back() == ' ') shown.pop_back();
      note_error_detail(" ***  CONTROL LINE WITH MARKED ERRORS: " + shown);
      ctl.status = 1;
    }
    // End of file inside a block returns -1 at once, so a block is complete only when a line
    // without a trailing "," has been read.
    if (!more) break;
  }
  int operations = 0;
  for (int k = 1; k <= 10; ++k)
    if (ctl[k] != 0) ++operations;
  // Adds 2 to the status: 2 for an otherwise good block, 3 when errors were also marked, e.g.
  // "CY,ST." gives 2.
  if (operations != 1) ctl.status += 2;
  return ctl.status;
}

}  // namespace sarvoke
