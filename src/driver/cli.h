// The command line: with no arguments the program names its files in the
// console dialogue; with a deck it runs without questions.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "import/import_commands.h"

namespace sarvoke {

struct CommandLine {
  bool batch = false;  // a deck was given
  std::string deck, output_dir, structures, reflections, control;
  bool force = false, quiet = false;
  bool check = false;          // --check: read and check the input, run no cycle
  double free_fraction = 0.0;  // --free: fraction of spots in the free set
  unsigned long long free_seed = 1;
  bool plot_data = false;      // --plot-data (always on in a run without questions)
  std::string restore;         // --restore: the dump file RE control lines read
  std::string grid_part;       // --grid-part K/N as given
  int part = 0, parts = 0;     // K and N (0: the whole grid)
  bool merge_grid = false;     // the merge-grid command
  std::vector<std::string> part_files;
  int repeats = 1;             // --repeats: c-repeats of every helix in the model files
  std::string residue_names;   // --residue-names: NAME[,NAME...] by structure
  ImportRequest import;        // a subcommand import-model, import-layers or import-bragg
};

// The largest fraction of the spots --free may set aside.
inline constexpr double MAX_FREE_FRACTION = 0.5;

// Parses the arguments.  Returns -1 when the run (or the import subcommand
// named in `import`) should go on, else the exit status (0 after --help or
// --version, 2 for a usage error), having written the text on out or err.
int parse_command_line(int argc, const char* const* argv, CommandLine& cl, std::ostream& out,
                       std::ostream& err);

// The stems of a run without questions: outputs (in output_dir when given)
// and separate inputs (beside the deck), from the deck's file name.
std::string batch_output_stem(const CommandLine& cl);
std::string batch_input_stem(const CommandLine& cl);

// The program: parses the arguments, runs, writes the run's records and
// returns the exit status (0 Happy Ending, 1 Sad Ending, 2 usage or files).
int run_entry(int argc, const char* const* argv);

}  // namespace sarvoke
