// Array specifiers: the capacity of every growing table, the largest count
// used so far, and the report of tables found too small.
#pragma once

#include <string>
#include <string_view>

namespace sarvoke {

struct ArraySpecifierRow {
  const char* name;
  int used;
  int capacity;
};
inline constexpr int N_ARRAY_SPECIFIERS = 28;

// count >= 0 records a use of table `name`; -1 prints the capacity table;
// -2 returns in count the number of tables found too small so far.
void arrchk(std::string_view name, int& count);
// Convenience form for recording a use.
void arrchk_use(std::string_view name, int count);
void print_capacity_table();
int tables_too_small();
const ArraySpecifierRow& array_specifier(std::string_view name);
void reset_arrays();

}  // namespace sarvoke
