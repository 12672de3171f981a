// Run-wide choices made on the command line that phases below the driver
// read (the free set of X-ray spots, the plotting data), and the free-set
// figures the structure-factor phases leave for the run's record.
#pragma once

#include <cstdint>
#include <string>

namespace sarvoke {

inline constexpr std::uint64_t DEFAULT_FREE_SEED = 1;

struct RunOptions {
  double free_fraction = 0.0;  // fraction of spots set aside (0: no free set)
  std::uint64_t free_seed = DEFAULT_FREE_SEED;
  bool plot_data = false;      // keep the spots of each structure-factor call for STEM_*.dat
  std::string restore_file;    // dump file of a previous run that RE reads ("" the run's own)
  // Grid parts: part grid_part of grid_parts of every stepping grid is
  // evaluated (grid_parts 0: the whole grid).  input_hash identifies the
  // deck and its separate inputs, deck_stem names the merged outputs.
  int grid_part = 0;
  int grid_parts = 0;
  std::string input_hash;
  std::string deck_stem;
  bool check_only = false;     // read, list and check the input; run no cycle
};
extern RunOptions run_options;

// Free R-factors (percent, "Excl Rej-Unobs" set; negative when the kind has
// no free spot) of the last structure-factor call, made in cycle `cycle`.
struct FreeSetFigures {
  int cycle = -1;        // -1: no call with a free set yet
  double r[2] = {-1.0, -1.0};  // 0 Bragg, 1 continuous
  int spots[2] = {0, 0};       // free spots counted in the statistics
};
extern FreeSetFigures free_figures;

}  // namespace sarvoke
