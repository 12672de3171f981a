// The printed listing: page control, table headings and the warning register.
#pragma once

#include <array>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace sarvoke {

inline constexpr int PAGE_LINES = 56;

struct ListingStateTable {
  int lines_left = 0;
  int page = 0;
  int label_index = 1;  // 1 "INPUT", 2 "CYCLE"
  std::string heading_text;  // registered heading, records separated by '\n'
  int heading_lines = 0;
};

struct WarningRegisterTable {
  int total = 0;
  int count = 0;
  std::array<int, 12> pages{};  // pages[1..10]
  int list_page = 0;
};

extern ListingStateTable ListingState;
extern WarningRegisterTable WarningRegister;

// Page control.  mode < 3 new page; 3 register and print a heading (text
// holds its records separated by '\n', lines = heading lines x 1000 + text
// length); 4, 5 and 7+ charge lines (keep lines together when keep >= 1);
// 6 charges lines and sets keep to -1 when a new page was started.
void pagctl(int mode, int& keep, std::string_view text, int lines);
void pagctl(int mode, std::string_view text, int lines);
// Sees every page-control call (mode, keep and lines as passed) before it
// takes effect; nullptr stops it.  A run split into grid parts keeps these
// calls so that the pages of the whole run can be counted afterwards.
using PagctlObserver = void (*)(int mode, int keep, int lines);
void set_pagctl_observer(PagctlObserver observer);
// Registers (and prints) a table heading of nlines printed lines.
void heading(int nlines, std::initializer_list<std::string_view> records);

// Writes one listing record (its first character is the carriage control).
void lst(std::string_view record);
// Writes one record to the error file.
void errf(std::string_view record);
// Writes one record to the listing and to the error file.  Error lines
// (opening " ***") are also kept as the details of an error that may end the
// run: the first twenty since the register was last cleared, and a count of
// the others.
void both(std::string_view record);
const std::vector<std::string>& error_details(int& left_out);
// Keeps a line as such a detail without printing it.
void note_error_detail(std::string_view record);
// Forgets the kept error lines (at the end of each cycle).
void clear_error_details();

// Warning register: code >= 0 registers a warning (code is the page-control
// mode if a list must be printed now); -1 writes the total to the error
// file; -2 or below prints the summary on the listing.
void warnpg(int code);

// Page header line for a page (used by page control).
std::string page_header(int label_index, int cycle, int page);

}  // namespace sarvoke
