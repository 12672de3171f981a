/*
 * Keeps one row per array specifier, each holding a four-letter name, the largest count recorded
 * for it and its capacity, in a file-scope table that reset_arrays restores along with the
 * too-small count. arrchk_use raises a row's used value and reports the table once, when a count
 * first passes its capacity. arrchk dispatches on its count argument to record a use, print the
 * table or hand back the too-small count. Names are matched on their first four characters, and a
 * name with no row is ignored.
 */
#include "input/arrays.h"

#include <array>

#include "common/capacities.h"
#include "common/control.h"
#include "common/format.h"
#include "io/abort.h"
#include "io/listing.h"

namespace sarvoke {

namespace {

using Table = std::array<ArraySpecifierRow, N_ARRAY_SPECIFIERS>;

// Built by a constexpr function so that reset_arrays can rebuild the same rows at run time; every
// row starts with used 0.
constexpr Table initial_table() {
  return {{{"ADEL", 0, cap::ADEL}, {"APPR", 0, cap::APPR}, {"ATOM", 0, cap::ATOM},
           {"BNDI", 0, cap::BNDI}, {"BNDL", 0, cap::BNDL}, {"CLIS", 0, cap::CLIS},
           {"CMOL", 0, cap::CMOL}, {"COND", 0, cap::COND}, {"CONP", 0, cap::CONP},
           {"CONT", 0, cap::CONT}, {"EPAR", 0, cap::EPAR}, {"EQIV", 0, cap::EQIV},
           {"EQUN", 0, cap::EQUN}, {"HBND", 0, cap::HBND}, {"MOLC", 0, cap::MOLC},
           {"ORDR", 0, cap::ORDR}, {"POSN", 0, cap::POSN}, {"REFL", 0, cap::REFL},
           {"SCAT", 0, cap::SCAT}, {"SOUM", 0, cap::SOUM}, {"SPOT", 0, cap::SPOT},
           {"STRU", 0, cap::STRU}, {"TARM", 0, cap::TARM}, {"THEQ", 0, cap::THEQ},
           {"TYPE", 0, cap::TYPE}, {"VARY", 0, cap::VARY}, {"VPAR", 0, cap::VPAR},
           {"VSKL", 0, cap::VSKL}}};
}

Table table = initial_table();
int too_small = 0;

// Compares only the first four characters of name, so "CONPX" finds the CONP row; returns nullptr
// when no row matches.
ArraySpecifierRow* find(std::string_view name) {
  for (auto& row : table)
    if (name.substr(0, 4) == row.name) return &row;
  return nullptr;
}

}  // namespace

void reset_arrays() {
  table = initial_table();
  too_small = 0;
}

const ArraySpecifierRow& array_specifier(std::string_view name) {
  // Unknown names get this shared row, so callers always receive a reference.
  static const ArraySpecifierRow none{"????", 0, 0};
  const ArraySpecifierRow* row = find(name);
  return row ? *row : none;
}

int tables_too_small() { return too_small; }

void print_capacity_table() {
  pagctl(4, "arrchk", 11);
  lst("");
  lst("-===  Array Specifiers Used/Given  ===");
  std::string line;
  for (int k = 0; k < N_ARRAY_SPECIFIERS; ++k) {
    const ArraySpecifierRow& row = table[k];
    // A used count of 0 or 1 prints as 1.
    line += " " + std::string(row.name) + fI(row.used > 1 ? row.used : 1, 5) + "/" +
            fI(row.capacity, 5) + ",";
    // Flushes after every fifth row and after the last: 28 rows give five lines of five and one of
    // three.
    if (k % 5 == 4 || k == N_ARRAY_SPECIFIERS - 1) {
      lst(line);
      line.clear();
    }
  }
}

void arrchk_use(std::string_view name, int count) {
  ArraySpecifierRow* row = find(name);
  if (!row) return;
  const int used_before = row->used;
  if (count > row->used) row->used = count;
  // Reports only on the crossing. With capacity 100 and counts 90, 120 and 150, only 120 reports,
  // because at 150 used_before is already 120.
  if (used_before <= row->capacity && count > row->capacity) {
    ++too_small;
    pagctl(4, "arrchk", 3);
    both("");
    both(" ***  ARRAY SPECIFIER -" + std::string(row->name) + "- IS TOO SMALL");
    both("");
    // Once a cycle is running the overflow is also raised as error 13.
    if (run.cycle > 0) errint(13, "ARRAY PARAM FAULTY  ");
  }
}

void arrchk(std::string_view name, int& count) {
  // Any count below -1 is overwritten with the too-small count.
  if (count >= 0)
    arrchk_use(name, count);
  else if (count == -1)
    print_capacity_table();
  else
    count = too_small;
}

}  // namespace sarvoke
