/*
 * Writes records to the listing and error files and keeps the listing's page layout. pagctl is the
 * gatekeeper: callers state how many lines they are about to print, and it either charges them to
 * the current page or starts a new page with a header and the running heading set by heading. both
 * also keeps up to 20 error detail lines for abort_run. warnpg records the pages on which warnings
 * were issued and prints them as lists and as a closing total.
 */
#include "io/listing.h"

#include "common/control.h"
#include "common/format.h"
#include "io/runfiles.h"

namespace sarvoke {

ListingStateTable ListingState;
WarningRegisterTable WarningRegister;

void lst(std::string_view record) { write_line(U_LIST, record); }
void errf(std::string_view record) { write_line(U_ERR, record); }
namespace {
// Error lines written to both files since the register was last cleared.
constexpr std::size_t kDetailLines = 20;
std::vector<std::string> detail_lines;
int details_left_out = 0;
}  // namespace

void note_error_detail(std::string_view record) {
  // Past 20 lines only a count is kept.
  if (detail_lines.size() < kDetailLines)
    detail_lines.emplace_back(record);
  else
    ++details_left_out;
}

void both(std::string_view record) {
  lst(record);
  errf(record);
  // Only records that start with " ***" count as details.
  if (record.substr(0, 4) == " ***") note_error_detail(record);
}

const std::vector<std::string>& error_details(int& left_out) {
  left_out = details_left_out;
  return detail_lines;
}

void clear_error_details() {
  detail_lines.clear();
  details_left_out = 0;
}

std::string page_header(int label_index, int cycle, int page) {
  return blanks(90) + "(" + (label_index == 2 ? "CYCLE" : "INPUT") + fI(cycle, 5) + ")  Page" +
         fI(page, 4);
}

namespace {

void print_heading() {
  std::string_view text = ListingState.heading_text;
  while (true) {
    const std::size_t nl = text.find('\n');
    lst(text.substr(0, nl));
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
}

}  // namespace

namespace {
PagctlObserver pagctl_observer = nullptr;
}  // namespace

void set_pagctl_observer(PagctlObserver observer) { pagctl_observer = observer; }

void pagctl(int mode, int& keep, std::string_view text, int lines) {
  // The observer sees each request before it is applied, with keep as it was passed in.
  if (pagctl_observer) pagctl_observer(mode, keep, lines);
  ListingStateTable& L = ListingState;
  if (mode == 3) {
    // For mode 3, lines packs the heading: the thousands give its line count and the rest its text
    // length, so heading(1, {"abc"}) passes 1003, one line of 3 characters; the text is also
    // limited to 260 characters.
    L.heading_lines = lines / 1000;
    const int length = lines - 1000 * L.heading_lines;
    L.heading_text = std::string(text.substr(0, static_cast<std::size_t>(length)));
    if (L.heading_text.size() > 260) L.heading_text.resize(260);
    // When lines_left is negative the heading is not printed here; the new-page path below prints
    // it.
    if (L.lines_left >= 0) {
      print_heading();
      L.lines_left -= L.heading_lines;
      return;
    }
  } else if (mode == 6) {
    if (L.lines_left - lines >= 0) {
      L.lines_left -= lines;
      return;
    }
  } else if (mode >= 4) {
    // A positive keep asks for that many lines to be free, which keeps a group together, while
    // only lines is charged.
    const bool fits = keep >= 1 ? L.lines_left - keep >= 0 : L.lines_left - lines >= 0;
    if (fits) {
      L.lines_left -= lines;
      return;
    }
  }

  // New page.
  L.page += 1;
  L.lines_left = PAGE_LINES;
  // The first page carries no page header; the label turns to CYCLE once a cycle has begun and
  // stays so.
  if (L.page >= 2) {
    if (run.cycle > 0) L.label_index = 2;
    lst(page_header(L.label_index, run.cycle, L.page));
  }
  // Modes 0 and below, 3, and 7 and above reprint the running heading on the new page; mode 3
  // charges only the heading, because its lines value is the packed code.
  if (mode <= 0 || mode == 3 || mode >= 7) {
    print_heading();
    L.lines_left -= L.heading_lines;
    if (mode != 3) L.lines_left -= lines;
  } else if (mode == 1 || mode == 2) {
    // nothing charged
  } else if (mode == 4 || mode == 5) {
    L.lines_left -= lines;
  } else {  // mode 6
    // On later pages, mode 6 takes keep as the new heading line count and returns -1 through keep.
    if (L.page >= 2) {
      L.heading_lines = keep;
      keep = -1;
      L.lines_left -= L.heading_lines + lines;
    } else {
      L.lines_left -= lines;
    }
  }
}

void pagctl(int mode, std::string_view text, int lines) {
  // A keep of 0 makes the fit test use lines.
  int keep = 0;
  pagctl(mode, keep, text, lines);
}

void heading(int nlines, std::initializer_list<std::string_view> records) {
  std::string text;
  bool first = true;
  for (std::string_view r : records) {
    if (!first) text += '\n';
    text += r;
    first = false;
  }
  pagctl(3, text, nlines * 1000 + static_cast<int>(text.size()));
}

namespace {

std::string warning_pages_line(int count) {
  std::string s = " +++  Warnings on Pages ";
  for (int i = 1; i <= count; ++i) s += fI(WarningRegister.pages[i], 4);
  return s;
}

std::string warning_total_line() {
  return " +++" + fI(WarningRegister.total, 6) + " Warnings issued";
}

}  // namespace

void warnpg(int code) {
  WarningRegisterTable& W = WarningRegister;
  if (code >= 0) {
    W.total += 1;
    // Further warnings on the page that was last recorded add only to the total.
    if (W.count > 0 && W.pages[W.count] == ListingState.page) return;
    W.count += 1;
    // Up to ten pages are held. The eleventh distinct page prints the held list, using code as the
    // pagctl mode, and becomes list_page, the page that later lists point back to.
    if (W.count <= 10) {
      W.pages[W.count] = ListingState.page;
      return;
    }
    pagctl(code, "warnpg", W.list_page == 0 ? 2 : 1);
    lst("");
    lst(warning_pages_line(10));
    if (W.list_page != 0) {
      lst("");
      lst(" +++  A Warning List is on Page" + fI(W.list_page, 4));
    }
    W.count = 0;
    W.list_page = ListingState.page;
    return;
  }
  // Negative codes print a summary only after a warning has been issued: -1 writes the total on
  // the error file, and any other negative code prints the pages still held and the total on the
  // listing.
  if (W.total <= 0) return;
  if (code == -1) {
    errf("");
    errf(warning_total_line());
    return;
  }
  const int n = 5 + (W.list_page != 0 ? 1 : 0) - (W.count == 0 ? 1 : 0);
  pagctl(4, "warnpg", n);
  lst("");
  if (W.count > 0) lst(warning_pages_line(W.count));
  if (W.list_page != 0) lst(" +++  A Warning List is on Page" + fI(W.list_page, 4));
  lst("");
  lst(warning_total_line());
}

}  // namespace sarvoke
