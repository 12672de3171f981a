/*
 * Opens, reads, writes and closes the run's numbered units held in RunFiles, and keeps the run
 * clock. runfil opens the files in stages chosen by its code: each is named either through a
 * console dialogue that asks again until a name works, or, when presets are active, from the
 * preset names with no questions, after check_preset_files has checked every input and output
 * before anything is written. Inputs are opened so that a pipe is read once from its start,
 * outputs are created new unless replacing is allowed, and no input may be named as an output or
 * the reverse. A failed write reports the first failing file on standard error and throws
 * RunEnd{2}; a failed close only reports it.
 */
#include "io/runfiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <initializer_list>
#include <iostream>
#include <system_error>
#include <vector>

#include "common/format.h"
#include "io/listing.h"

namespace sarvoke {

RunFilesTable RunFiles;

namespace {

std::istream* console_in = &std::cin;
std::ostream* console_out = &std::cout;

struct ClockState {
  // start_seconds counts seconds since midnight at elapse(0); start_hour lets elapse tell that
  // midnight has passed.
  int start_seconds = 0;
  int start_hour = 0;
} run_clock;

// A frozen clock makes listings reproducible for tests: SARVOKE_FROZEN_CLOCK
// holds "yyyy-mm-dd hh:mm:ss"; the date and time are taken from it and no
// time passes.
bool frozen_clock(std::tm& t) {
  const char* s = std::getenv("SARVOKE_FROZEN_CLOCK");
  if (!s) return false;
  t = {};
  // A string that does not give all six fields falls back to the system clock.
  if (std::sscanf(s, "%d-%d-%d %d:%d:%d", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour,
                  &t.tm_min, &t.tm_sec) != 6)
    return false;
  t.tm_year -= 1900;
  t.tm_mon -= 1;
  return true;
}

TimeOfDaySource time_source = nullptr;

std::tm local_now() {
  std::tm t{};
  // A source set by set_time_source comes before the frozen clock, which comes before the system
  // clock.
  if (time_source) return time_source();
  if (frozen_clock(t)) return t;
  const std::time_t now = std::time(nullptr);
  localtime_r(&now, &t);
  return t;
}

std::string trim_right(std::string_view s) {
  std::size_t n = s.size();
  while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\r')) --n;
  return std::string(s.substr(0, n));
}

// The name as the console messages show it: up to its first blank.
std::string shown(const std::string& name) { return name.substr(0, name.find(' ')); }

bool is_output(int u) {
  return u == U_LIST || u == U_PUNCH || u == U_ERR || u == U_DUMP || u == U_PLOT ||
         u == U_SCRATCH1 || u == U_SCRATCH2;
}

// Names the file that refused output, once per run, on standard error.
void report_failure(int u, int err) {
  // Only the first failure is reported and kept; failed_name is what failed_output in the run
  // outputs returns.
  if (RunFiles.write_failed) return;
  RunFiles.write_failed = true;
  RunFiles.failed_name = RunFiles.name[u].empty() ? "scratch file" : RunFiles.name[u];
  const std::string name = RunFiles.name[u].empty() ? "scratch file" : "\"" + RunFiles.name[u] + "\"";
  // Standard output is flushed first so that the message follows what was already printed.
  std::fflush(stdout);
  std::fprintf(stderr, " Sarvoke: cannot write %s: %s\n", name.c_str(),
               err != 0 ? std::strerror(err) : "write error");
  std::fflush(stderr);
}

// A failed output ends the run: everything is closed so that what was
// written before stays in the files, and the run stops with status 2.
[[noreturn]] void output_failed(int u, int err) {
  // Only the first failure closes all units; close_unit then reports through report_failure, which
  // returns at once because write_failed is set.
  const bool first = !RunFiles.write_failed;
  report_failure(u, err);
  if (first) close_all_units();
  throw RunEnd{2};
}

[[noreturn]] void console_closed() {
  *console_out << "\n Sarvoke: the console input ended during the file dialogue; run abandoned."
               << std::endl;
  close_all_units();
  throw RunEnd{2};
}

std::string read_answer() {
  std::string line;
  // The end of console input abandons the run instead of repeating the prompt forever.
  if (!std::getline(*console_in, line)) console_closed();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // Answers are cut to 40 characters, the width with which the chosen name is echoed.
  if (line.size() > 40) line.resize(40);
  return line;
}

enum class Kind { Old, New };

// Why a file cannot be used, or "" when it can be opened for reading.
std::string input_problem(const std::string& name) {
  struct stat st{};
  // A missing file gets " does not exist."; any other stat error gives its reason.
  if (::stat(name.c_str(), &st) != 0)
    return errno == ENOENT ? std::string() + " does not exist." : " cannot be opened: " + std::string(std::strerror(errno));
  if (S_ISDIR(st.st_mode)) return " cannot be opened: it is a directory";
  return "";
}

// Opens a file for reading, once, whatever kind of file it is: a pipe is
// read from its start and a FIFO without a writer reads as empty instead of
// waiting for one.  nullptr with the reason in `why`.
std::FILE* open_for_reading(const std::string& name, std::string& why) {
  why = input_problem(name);
  if (!why.empty()) return nullptr;
  // O_NONBLOCK lets opening a FIFO with no writer return at once instead of waiting; it is cleared
  // again below so that reads wait normally.
  const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    why = " cannot be opened: " + std::string(std::strerror(errno));
    return nullptr;
  }
  struct stat st{};
  // The directory check is repeated on the open descriptor itself.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    why = " cannot be opened: it is a directory";
    return nullptr;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  // If F_GETFL fails the descriptor stays non-blocking.
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  std::FILE* f = ::fdopen(fd, "r");
  if (!f) {
    why = " cannot be opened: " + std::string(std::strerror(errno));
    ::close(fd);
  }
  return f;
}

bool same_file(const struct stat& a, const struct stat& b) {
  // Same device and inode means the same file even under another name or through a link.
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The open unit among `units` that is the file `name`, or -1.
int open_unit_named(const std::string& name, std::initializer_list<int> units) {
  struct stat st{};
  // A name that cannot be examined matches no unit.
  if (::stat(name.c_str(), &st) != 0) return -1;
  for (int u : units) {
    struct stat open{};
    // Each open unit is compared by the identity of the file actually open on it, not by its name.
    if (RunFiles.file[u] && ::fstat(::fileno(RunFiles.file[u]), &open) == 0 && same_file(st, open))
      return u;
  }
  return -1;
}

const std::initializer_list<int> kInputUnits = {U_DECK, U_STRUCT, U_XRAY, U_CONTROL};
const std::initializer_list<int> kOutputUnits = {U_LIST, U_PUNCH, U_ERR, U_DUMP, U_PLOT};

PresetNames preset;

[[noreturn]] void refuse(const std::string& message) {
  std::cerr << "sarvoke: " << message << std::endl;
  close_all_units();
  throw RunEnd{2};
}

// Opens a file named by the presets: no prompt, no retry.
void open_preset(int unit, const std::string& name, Kind kind, bool read_back) {
  // The deck may be open already, because check_preset_files opens it before anything else.
  if (RunFiles.file[unit]) return;  // the deck, opened by the checks
  std::FILE* f = nullptr;
  std::string why;
  if (kind == Kind::Old) {
    f = open_for_reading(name, why);
  } else {
    // read_back adds "+" so the file can be read back as well; without replacing, "x" turns an
    // existing file into a refusal.
    const char* mode = preset.replace ? (read_back ? "w+" : "w") : (read_back ? "w+x" : "wx");
    f = std::fopen(name.c_str(), mode);
    if (!f)
      why = errno == EEXIST ? " exists already (--force replaces it)"
                            : " cannot be created: " + std::string(std::strerror(errno));
  }
  // Any failure ends the run with status 2 through refuse.
  if (!f) refuse("\"" + name + "\"" + why);
  RunFiles.name[unit] = name;
  RunFiles.written[unit] = 0;
  RunFiles.file[unit] = f;
}

// Opens the run's own file of a unit again, to add to it.
void open_append(int unit) {
  const std::string& name = RunFiles.name[unit];
  // Opened to append; written restarts at 0 and counts only this opening's writes.
  std::FILE* f = std::fopen(name.c_str(), "a");
  if (!f) refuse("\"" + name + "\" cannot be opened again: " + std::strerror(errno));
  RunFiles.written[unit] = 0;
  RunFiles.file[unit] = f;
}

// The dialogue's default name of a unit's file from the stem it derives from.
std::string default_name(int unit, const std::string& stem) {
  // For example stem "run" gives "run.prn" for the listing and "runAtom.dat" for the structures.
  switch (unit) {
    case U_LIST: return stem + ".prn";
    case U_PUNCH: return stem + ".pnc";
    case U_ERR: return stem + ".err";
    case U_DUMP: return stem + ".cyc";
    case U_STRUCT: return stem + "Atom.dat";
    case U_XRAY: return stem + "Fobs.dat";
    case U_CONTROL: return stem + "Cont.dat";
    case U_PLOT: return stem + "Gnu.dat";
    default: return stem + ".dat";
  }
}

// The name the presets `names` give to a unit's file.
std::string preset_name(const PresetNames& names, int unit) {
  // An explicitly given name wins; otherwise the inputs derive from input_stem and the outputs
  // from stem.
  const std::string& given = unit == U_DECK     ? names.deck
                             : unit == U_STRUCT ? names.structures
                             : unit == U_XRAY   ? names.reflections
                             : unit == U_CONTROL ? names.control
                                                 : std::string();
  if (!given.empty()) return given;
  const bool input = unit == U_STRUCT || unit == U_XRAY || unit == U_CONTROL;
  return default_name(unit, input ? names.input_stem : names.stem);
}

// The name a preset run gives to a unit's file.
std::string preset_name(int unit) { return preset_name(preset, unit); }

// Before a preset run writes anything: the deck is opened (and so read only
// once, from its start), the inputs must be readable, no output may exist
// unless replacing is allowed and none may be an input of the run (the dump
// file to restore from among them); only then is the output directory made.
void check_preset_files() {
  open_preset(U_DECK, preset.deck, Kind::Old, false);
  std::FILE* deck = RunFiles.file[U_DECK];
  // The first byte is peeked and pushed back, so the deck is still read from its start.
  const int first = std::fgetc(deck);
  if (first != EOF) std::ungetc(first, deck);
  // A title starting with "*" asks for the three separate inputs.
  const bool split = first == '*';
  std::vector<std::string> inputs = preset_inputs(preset, split);
  // The separate-input options are refused for a deck whose title does not ask for separate
  // inputs.
  if (!split &&
      (!preset.structures.empty() || !preset.reflections.empty() || !preset.control.empty()))
    refuse("--structures, --reflections and --control name the separate inputs of a deck "
           "whose title starts with \"*\"; the title of \"" + preset.deck + "\" does not");
  // RE reads the restore file during the run: no output may replace it first.
  if (!preset.restore.empty()) inputs.push_back(preset.restore);
  std::vector<struct stat> input_ids(inputs.size());
  for (std::size_t k = 0; k < inputs.size(); ++k) {
    const std::string why = input_problem(inputs[k]);
    if (!why.empty()) refuse("\"" + inputs[k] + "\"" + why);
    // The deck's identity is taken from its open descriptor, the others' from their names;
    // preset_inputs puts the deck first.
    if ((k == 0 ? ::fstat(::fileno(deck), &input_ids[k]) : ::stat(inputs[k].c_str(), &input_ids[k])) != 0)
      refuse("\"" + inputs[k] + "\" cannot be opened: " + std::strerror(errno));
  }
  std::vector<std::string> outputs;
  for (int u : kOutputUnits) outputs.push_back(preset_name(u));
  for (const std::string& suffix : preset.extra_suffixes) outputs.push_back(preset.stem + suffix);
  if (split)
    for (const std::string& suffix : preset.split_suffixes) outputs.push_back(preset.stem + suffix);
  for (const std::string& name : outputs) {
    struct stat st{};
    // An output that is the same file as any input is refused even when replacing is allowed.
    if (::stat(name.c_str(), &st) == 0)
      for (std::size_t k = 0; k < inputs.size(); ++k)
        if (same_file(st, input_ids[k]))
          refuse("the output \"" + name + "\" would replace \"" + inputs[k] +
                 "\", an input of the same run");
    // lstat counts a symbolic link at an output's name as existing even when it points nowhere.
    if (!preset.replace && ::lstat(name.c_str(), &st) == 0)
      refuse("\"" + name + "\" exists already (--force replaces it)");
  }
  // The directory is made only after every check has passed; one that exists already is no error.
  if (!preset.output_dir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(preset.output_dir, ec);
    if (ec) refuse("\"" + preset.output_dir + "\" cannot be made: " + ec.message());
  }
}

void open_file(int unit, const std::string& prompt, const std::string& def, Kind kind,
               bool read_back = false) {
  if (preset.active) {
    open_preset(unit, preset_name(unit), kind, read_back);
    return;
  }
  for (;;) {
    *console_out << "\n" << prompt << def << "] ? ---> " << std::flush;
    const std::string answer = read_answer();
    // An empty answer, or one opening with a blank, takes the default; otherwise trailing blanks
    // and carriage returns are removed.
    std::string name = (!answer.empty() && answer[0] != ' ') ? trim_right(answer) : def;
    std::FILE* f = nullptr;
    if (kind == Kind::Old) {
      // A name already open as an output of this run is refused and the prompt repeats.
      if (const int out = open_unit_named(name, kOutputUnits); out >= 0) {
        *console_out << "   \"" << shown(name) << "\" is the output \""
                     << shown(RunFiles.name[out]) << "\" of this run\n";
        continue;
      }
      std::string why;
      f = open_for_reading(name, why);
      if (!f) {
        *console_out << "   \"" << shown(name) << "\"" << why << "\n";
        continue;
      }
    } else {
      if (const int in = open_unit_named(name, kInputUnits); in >= 0) {
        *console_out << "   \"" << shown(name) << "\" is the input \""
                     << shown(RunFiles.name[in]) << "\" of this run\n";
        continue;
      }
      // "x" fails on an existing file, which leads to the overwrite question.
      f = std::fopen(name.c_str(), read_back ? "w+x" : "wx");
      if (!f && errno == EEXIST) {
        *console_out << "   \"" << shown(name) << "\" exists already, \"Y\" for OverWrite ? ---> "
                     << std::flush;
        const std::string yes = read_answer();
        // Anything but an answer opening with Y or y goes back to the name prompt.
        if (yes.empty() || (yes[0] != 'Y' && yes[0] != 'y')) continue;
        f = std::fopen(name.c_str(), read_back ? "w+" : "w");
      }
      if (!f) {
        *console_out << "   \"" << shown(name) << "\" cannot be created: " << std::strerror(errno)
                     << "\n";
        continue;
      }
    }
    RunFiles.name[unit] = name;
    RunFiles.written[unit] = 0;
    RunFiles.file[unit] = f;
    *console_out << "   CFL" << fI(unit, 2) << " = " << fA(name, 40) << "\n" << std::flush;
    return;
  }
}

}  // namespace

std::vector<std::string> preset_inputs(const PresetNames& names, bool split) {
  // The deck is always first; check_preset_files reads index 0 as the deck.
  std::vector<std::string> files = {names.deck};
  if (split)
    for (int u : {U_STRUCT, U_XRAY, U_CONTROL}) files.push_back(preset_name(names, u));
  return files;
}

void set_preset_names(const PresetNames& names) { preset = names; }
const PresetNames& preset_names() { return preset; }

void set_console(std::istream* in, std::ostream* out) {
  // A null stream restores the standard one.
  console_in = in ? in : &std::cin;
  console_out = out ? out : &std::cout;
}

std::string file_stem(std::string_view name) {
  // The stem ends at the first dot, not the last: "a.b.prn" gives "a"; a name with no dot, or
  // opening with one, is kept whole less trailing blanks.
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos || dot == 0) return trim_right(name);
  return std::string(name.substr(0, dot));
}

std::string path_stem(std::string_view name) {
  const std::size_t slash = name.rfind('/');
  if (slash == std::string_view::npos) return file_stem(name);
  // Only the last path component is cut: "out/run.prn" gives "out/run", and a dot in a directory
  // name stays.
  return std::string(name.substr(0, slash + 1)) + file_stem(name.substr(slash + 1));
}

int input_unit_named(const std::string& name) { return open_unit_named(name, kInputUnits); }

void close_unit(int u) {
  // An unknown or closed unit is ignored.
  if (u >= 0 && u <= MAX_UNIT && RunFiles.file[u]) {
    std::FILE* f = RunFiles.file[u];
    // The slot is cleared before fclose, so the unit counts as closed whatever fclose returns.
    RunFiles.file[u] = nullptr;
    const bool failed = std::ferror(f) != 0;
    // errno is taken before fclose can change it; a stream that already had an error reports that
    // earlier errno.
    const int err = errno;
    // Failures are reported only for output units; closing an input never reports.
    if ((std::fclose(f) != 0 || failed) && is_output(u)) report_failure(u, failed ? err : errno);
  }
}

void close_all_units() {
  for (int u = 0; u <= MAX_UNIT; ++u) close_unit(u);
}

void runfil(int code) {
  // For codes after 0 the listing is open, so later defaults derive from its stem; code 0 takes
  // the stem again once the listing is named.
  const std::string list_stem = path_stem(RunFiles.name[U_LIST]);
  switch (code) {
    case 0: {
      if (preset.active) check_preset_files();
      // All three kinds of input are read from the deck until codes 9, 11 and 12 switch them to
      // their own files.
      RunFiles.structure_unit = RunFiles.xray_unit = RunFiles.control_unit = U_DECK;
      open_file(U_DECK, " Sarvoke ver. 1.115 start\n\n\n Sarvoke Input File Name [",
                default_name(U_DECK, file_stem(RunFiles.program)), Kind::Old);
      open_file(U_LIST, " Sarvoke Print Out File Name [",
                default_name(U_LIST, path_stem(RunFiles.name[U_DECK])), Kind::New);
      const std::string stem = path_stem(RunFiles.name[U_LIST]);
      open_file(U_PUNCH, " Sarvoke Punch Out File Name [", default_name(U_PUNCH, stem),
                Kind::New);
      // Opened for reading back, which runsum uses to rebuild the summary table.
      open_file(U_ERR, " Sarvoke Error Output File Name [", default_name(U_ERR, stem), Kind::New,
                true);
      // The run clock starts only once these files are open, so the dialogue's time is not
      // counted.
      elapse(0);
      break;
    }
    case 1:
      // The scratch files have no names, so a failure on them is reported as "scratch file".
      RunFiles.file[U_SCRATCH1] = std::tmpfile();
      RunFiles.file[U_SCRATCH2] = std::tmpfile();
      if (!preset.active) *console_out << "\n   NSCR1,NSCR2 = scratch file\n";
      open_file(U_DUMP, " Sarvoke Dump Record File Name [", default_name(U_DUMP, list_stem),
                Kind::New, true);
      break;
    case 9:
      open_file(U_STRUCT, " (3)StereoChem+(4)Root Atom File Name [",
                default_name(U_STRUCT, list_stem), Kind::Old);
      RunFiles.structure_unit = U_STRUCT;
      break;
    case 11:
      open_file(U_XRAY, " (21)X-ray Data Input File Name [", default_name(U_XRAY, list_stem),
                Kind::Old);
      RunFiles.xray_unit = U_XRAY;
      break;
    case 12:
      open_file(U_CONTROL, " (46-51)Control Lines Input File Name [",
                default_name(U_CONTROL, list_stem), Kind::Old);
      RunFiles.control_unit = U_CONTROL;
      break;
    case 20:
      // Without questions, the tables of a later stepping follow those of the
      // first in the run's own plotting file.
      if (preset.active && RunFiles.plot_opened) {
        open_append(U_PLOT);
        break;
      }
      open_file(U_PLOT, " Sarvoke Gnu Output File Name [", default_name(U_PLOT, list_stem),
                Kind::New);
      RunFiles.plot_opened = true;
      break;
    case 99: {
      const std::string line = total_time_line(elapse(1));
      lst("");
      lst(line);
      *console_out << "\n" << line << "\n" << std::flush;
      break;
    }
    default:
      break;
  }
}

std::string total_time_line(int t) {
  // For example t = 3725 gives 1 H, 2 M and 5 S.
  return " Total CPU Time =" + fI(t, 7) + " seconds ( =" + fI(t / 3600, 3) + " H" +
         fI((t / 60) % 60, 3) + " M" + fI(t % 60, 3) + " S)";
}

int elapsed_between(int start_seconds, int start_hour, int now_seconds, int now_hour) {
  // An hour earlier than the start means midnight has passed: a start at 86390 and a reading of 10
  // give 10 + 86400 - 86390 = 20 seconds; only one midnight is counted.
  if (now_hour < start_hour) now_seconds += 86400;
  return now_seconds - start_seconds;
}

void set_time_source(TimeOfDaySource source) { time_source = source; }

int elapse(int mode) {
  const std::tm t = local_now();
  // Seconds since midnight.
  const int seconds = t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec;
  if (mode == 0) {
    run_clock.start_seconds = seconds;
    run_clock.start_hour = t.tm_hour;
    return 0;
  }
  return elapsed_between(run_clock.start_seconds, run_clock.start_hour, seconds, t.tm_hour);
}

std::string date_text(int year, int month, int day) {
  return fI(year, 4) + "-" + fI(month, 2) + "-" + fI(day, 2);
}

std::string time_text(int hour, int minute, int second) {
  return "(" + fI(hour, 2) + ":" + fI(minute, 2) + ":" + fI(second, 2) + ")";
}

void datime(std::string& date, std::string& time) {
  const std::tm t = local_now();
  date = date_text(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
  time = time_text(t.tm_hour, t.tm_min, t.tm_sec);
}

bool read_line(int u, std::string& line, long long* budget) {
  line.clear();
  std::FILE* f = (u >= 0 && u <= MAX_UNIT) ? RunFiles.file[u] : nullptr;
  if (!f) return false;
  int c;
  bool any = false;
  // With a budget, each byte read, the newline included, uses one; at 0 reading stops even inside
  // a line, which is returned as it stands.
  while ((!budget || *budget > 0) && (c = std::fgetc(f)) != EOF) {
    if (budget) --*budget;
    any = true;
    if (c == '\n') break;
    line.push_back(static_cast<char>(c));
  }
  // A carriage return before the newline is dropped, so CRLF lines read like LF ones.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // True when any byte was read, so an empty line and a last line without a newline both count.
  return any;
}

LineRead read_bounded_line(int u, std::string& line, std::size_t limit) {
  std::FILE* f = (u >= 0 && u <= MAX_UNIT) ? RunFiles.file[u] : nullptr;
  if (!f) {
    line.clear();
    return LineRead::End;
  }
  return read_bounded_line(f, line, limit);
}

LineRead read_bounded_line(std::FILE* f, std::string& line, std::size_t limit) {
  line.clear();
  int c;
  bool any = false;
  while ((c = std::fgetc(f)) != EOF) {
    any = true;
    if (c == '\n') break;
    // Up to limit characters are kept; one more makes the line TooLong unless it is "\r" followed
    // by "\n" or the end, as with 80 characters and "\r\n" at a limit of 80.
    if (line.size() == limit) {
      // One character beyond the limit: only a "\r" line end may follow.
      if (c == '\r') {
        const int next = std::fgetc(f);
        if (next == '\n' || next == EOF) return LineRead::Line;
        std::ungetc(next, f);
      }
      // The rest of an overlong line stays unread in the stream.
      return LineRead::TooLong;
    }
    line.push_back(static_cast<char>(c));
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return any ? LineRead::Line : LineRead::End;
}

void write_line(int u, std::string_view line) {
  std::FILE* f = (u >= 0 && u <= MAX_UNIT) ? RunFiles.file[u] : nullptr;
  if (!f) return;
  const bool ok = std::fwrite(line.data(), 1, line.size(), f) == line.size() &&
                  std::fputc('\n', f) != EOF;
  // The count includes the newline and grows even when the write failed; runsum uses it as its
  // read-back budget.
  RunFiles.written[u] += static_cast<long long>(line.size()) + 1;
  // Throws RunEnd{2} after the report.
  if (!ok || std::ferror(f)) output_failed(u, errno);
}

void check_unit(int u) {
  std::FILE* f = (u >= 0 && u <= MAX_UNIT) ? RunFiles.file[u] : nullptr;
  if (!f) return;
  // Flushing makes buffered writes reach the file, so a failure shows now and not at close.
  if (std::fflush(f) != 0 || std::ferror(f)) output_failed(u, errno);
}

}  // namespace sarvoke
