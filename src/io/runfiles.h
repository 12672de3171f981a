// Run files: the console dialogue that names them, the fixed logical units
// the program refers to them by, the run clock and the run's date and time.
#pragma once

#include <ctime>
#include <cstdio>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace sarvoke {

// Logical units.
inline constexpr int U_SCRATCH1 = 1, U_SCRATCH2 = 2, U_DUMP = 3, U_STRUCT = 9, U_XRAY = 11,
                     U_CONTROL = 12, U_ERR = 14, U_DECK = 15, U_LIST = 16, U_PUNCH = 17,
                     U_PLOT = 20;
inline constexpr int MAX_UNIT = 20;

struct RunFilesTable {
  std::string program = "Sarvoke   ";  // program name, 10 characters
  std::string name[MAX_UNIT + 1];       // current file name of each unit
  std::FILE* file[MAX_UNIT + 1] = {};
  long long written[MAX_UNIT + 1] = {};  // bytes written to each unit since it was opened
  int structure_unit = U_DECK, xray_unit = U_DECK, control_unit = U_DECK;
  bool write_failed = false;  // an output file refused a write (reported once)
  bool plot_opened = false;   // the plotting file was opened once in this run
  std::string failed_name;    // the file that refused it
};
extern RunFilesTable RunFiles;

// The program ends by throwing this after its closing lines are written.
struct RunEnd {
  int status;
};

// Console streams used by the dialogue (standard input and output by default).
void set_console(std::istream* in, std::ostream* out);

// code 0 main files, 1 scratch and dump, 9/11/12 separate inputs, 20 plotting
// file, 99 the closing total-time line.
void runfil(int code);

// Preset names for a run without questions.  When active, runfil asks
// nothing: every file takes its given name or the dialogue's default, built
// from `stem` with the dialogue's suffixes.  Before anything is written the
// deck and the separate inputs its title asks for must exist (separate
// inputs may only be named for such a deck), no output (the run files and
// stem + each of extra_suffixes) may exist unless `replace` is set, and no
// output may be one of the inputs or the dump file to restore from; a failure names the file(s) and the
// reason on standard error and ends the run with status 2.
struct PresetNames {
  bool active = false;
  std::string deck;
  std::string stem;                              // outputs: stem + ".prn" etc.
  std::string output_dir;                        // made once the checks pass ("" none)
  std::string input_stem;                        // separate inputs not given
  std::string structures, reflections, control;  // "" takes input_stem + "Atom.dat" etc.
  std::string restore;                           // dump file of --restore ("" none)
  std::vector<std::string> extra_suffixes;       // further outputs of the run
  std::vector<std::string> split_suffixes;       // further outputs of a deck split into files
  bool replace = false;                          // existing outputs may be replaced
};
void set_preset_names(const PresetNames& names);
// The inputs a preset run reads: the deck, and for a deck whose title starts
// with "*" (`split`) its separate structure, X-ray data and control-line files.
std::vector<std::string> preset_inputs(const PresetNames& names, bool split);
const PresetNames& preset_names();

// Closes unit u if open (used for the plotting file).  A file that cannot
// be completed is reported as by check_unit, without ending the run.
void close_unit(int u);
// Pushes what is buffered for output unit u to its file.  A file that refuses
// it is named with the reason on standard error, every unit is closed (so
// that what was written before stays) and the run ends with status 2.
void check_unit(int u);
// Closes every unit that is open.
void close_all_units();

// Stem of a file name: up to its first ".", or the whole trimmed name when it
// has none or starts with one.
std::string file_stem(std::string_view name);
// Stem of a path: its directory as given and the stem of its file name (a
// "." in a directory's name does not count).
std::string path_stem(std::string_view name);
// The open input unit (deck or separate input) that is the file `name`, or -1.
int input_unit_named(const std::string& name);

// Run clock: mode 0 starts it and returns 0; other modes return the whole
// seconds since the start.
int elapse(int mode);
// Replaces the time of day the run clock and datime read (nullptr restores
// the system clock); lets tests make time pass at a chosen rate.
using TimeOfDaySource = std::tm (*)();
void set_time_source(TimeOfDaySource source);
// The closing line with the total time of the run.
std::string total_time_line(int seconds);
// Seconds between two times of day, allowing one midnight crossing.
int elapsed_between(int start_seconds, int start_hour, int now_seconds, int now_hour);

// Date text "yyyy-mm-dd" and time text "(hh:mm:ss)", 10 characters each,
// numbers right-aligned with blanks.
void datime(std::string& date, std::string& time);
std::string date_text(int year, int month, int day);
std::string time_text(int hour, int minute, int second);

// Reads one line of unit u (without its line end); false at end of file.
// With a budget, at most that many bytes are read (the budget shrinks by
// what was read), so that a file is read back no further than it was written.
bool read_line(int u, std::string& line, long long* budget = nullptr);
// Reads one line of unit u of at most `limit` characters (a "\r" before the
// line end is dropped).  A longer line is not read to its end: TooLong, with
// the first `limit` characters in `line`.
enum class LineRead { End, Line, TooLong };
LineRead read_bounded_line(int u, std::string& line, std::size_t limit);
// The same from an open file of another kind (a dump file of an earlier run).
LineRead read_bounded_line(std::FILE* f, std::string& line, std::size_t limit);
// Writes one line to unit u.
void write_line(int u, std::string_view line);

}  // namespace sarvoke
