// Control lines: the two-letter keyword blocks read at the start of a cycle.
#pragma once

#include <string>
#include <string_view>

namespace sarvoke {

// Keyword of a slot ("CY" for slot 1), or "" for a slot without keyword.
std::string_view keyword_name(int slot);
// Slot of a keyword given by its two letters, or 0.
int keyword_slot(char first, char second);

// Scans one upper-cased control line into the slots of ctl.  Marks bad
// items with '-' in `marks` (72 columns, blanks elsewhere).  Returns true
// when the block continues on the next line (the line ends with ",").
// error is set when any item was marked.
bool scan_control_line(std::string& line, std::string& marks, bool& error);

// Reads one control block from the control unit into ctl; returns its
// status (0 good, 1 marked errors, 2 or 3 not exactly one operation, -1 end
// of file).
int ctlread();

}  // namespace sarvoke
