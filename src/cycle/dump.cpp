#include "cycle/dump.h"

#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/capacities.h"
#include "common/control.h"
#include "common/format.h"
#include "common/model.h"
#include "common/params.h"
#include "common/run_options.h"
#include "input/cards.h"
#include "io/abort.h"
#include "io/listing.h"
#include "io/runfiles.h"

namespace sarvoke {

namespace {

// Every real is written with 17 significant digits so that a restore gives
// back exactly the bits that were dumped.
void put(std::FILE* f, double v, int& on_line) {
  std::fprintf(f, " %.17g", v);
  if (++on_line == 4) {
    std::fputc('\n', f);
    on_line = 0;
  }
}

bool get(std::FILE* f, double& v) { return std::fscanf(f, "%lf", &v) == 1; }

}  // namespace

void write_dump_record() {
  std::FILE* f = RunFiles.file[U_DUMP];
  if (!f) return;
  std::fprintf(f, "%d\n", run.cycle);
  int on_line = 0;
  for (int i = 4; i <= model.NATOM; ++i) put(f, model.atom[i].theta, on_line);
  for (int i = 3; i <= model.NATOM; ++i) put(f, model.atom[i].tau, on_line);
  for (int k = 1; k <= params.NOTHER; ++k) put(f, params.other[k].value, on_line);
  if (on_line != 0) std::fputc('\n', f);
  check_unit(U_DUMP);
  // Sequential-file semantics: nothing survives after the record just written.
  if (ftruncate(fileno(f), std::ftell(f)) != 0) {
    // The file keeps its old tail; the next restore still finds this record first.
  }
}

bool read_dump_record(std::FILE* f, int& cycle) {
  if (std::fscanf(f, "%d", &cycle) != 1) return false;
  double v = 0.0;
  for (int i = 4; i <= model.NATOM; ++i) {
    if (!get(f, v)) return false;
    model.atom[i].theta = v;
  }
  for (int i = 3; i <= model.NATOM; ++i) {
    if (!get(f, v)) return false;
    model.atom[i].tau = v;
  }
  for (int k = 1; k <= params.NOTHER; ++k) {
    if (!get(f, v)) return false;
    params.other[k].value = v;
  }
  return true;
}

void dumpwr(int du) {
  std::FILE* f = RunFiles.file[U_DUMP];
  if (du != 1) {
    if (f) std::rewind(f);
    pagctl(4, "dumpwr", 3);
    lst("");
    lst("----  Dump File Rewound  ---");
    if (du == 3) return;
  }
  write_dump_record();
  pagctl(4, "dumpwr", 3);
  lst("");
  lst("----  Dump Record Made (" + fI(run.cycle, 2) + ")  ---");
}

namespace {

// One line of a dump file, without its line end; End at end of file, and
// TooLong (read no further) for a line longer than any card: this program
// writes four numbers to a line.
LineRead dump_line(std::FILE* f, std::string& line) {
  return read_bounded_line(f, line, CARD_LIMIT);
}

// Splits a line into numbers; false when a token is not a number.  At most
// `max` numbers are taken (a longer line gives count max + 1).
bool numbers_of(const std::string& line, double* out, int max, int& count, bool& integer) {
  count = 0;
  integer = true;
  const char* p = line.c_str();
  for (;;) {
    while (*p == ' ' || *p == '\t' || *p == '\r') ++p;
    if (*p == '\0') return true;
    char* end = nullptr;
    const double v = std::strtod(p, &end);
    if (end == p || (*end != '\0' && *end != ' ' && *end != '\t' && *end != '\r')) return false;
    for (const char* q = p; q < end; ++q)
      if (!(*q >= '0' && *q <= '9') && *q != '-' && *q != '+') integer = false;
    if (count < max) out[count] = v;
    if (++count > max) return true;
    p = end;
  }
}

// A dump file of an earlier run, read record by record with a check that
// every record has the layout this program writes for the present model: a
// line holding the cycle number alone, then the parameters four to a line.
// A file written for another model (other counts of atoms or others) fails
// the check instead of being read across its records.
class EarlierDump {
 public:
  explicit EarlierDump(const std::string& name) : f_(std::fopen(name.c_str(), "r")) {}
  ~EarlierDump() {
    if (f_) std::fclose(f_);
  }
  EarlierDump(const EarlierDump&) = delete;
  EarlierDump& operator=(const EarlierDump&) = delete;
  bool open() const { return f_ != nullptr; }

  enum Result { Record, End, Misfit };
  // Reads the next record into values (count parameters); cycle gets its number.
  Result next(double* values, int count, int& cycle) {
    if (!have_cycle_ && !read_cycle_line()) return at_end_ ? End : Misfit;
    have_cycle_ = false;
    cycle = next_cycle_;
    std::string line;
    int n = 0;
    bool integer = false;
    for (int done = 0; done < count;) {
      const int want = count - done < 4 ? count - done : 4;
      if (dump_line(f_, line) != LineRead::Line ||
          !numbers_of(line, values + done, want, n, integer) || n != want)
        return Misfit;
      done += want;
    }
    // The record must end here: the next line starts a record or the file ends.
    if (!read_cycle_line() && !at_end_) return Misfit;
    return Record;
  }

 private:
  // Reads the line that starts a record; false at end of file (at_end_) or
  // when the line is not a cycle number alone.
  bool read_cycle_line() {
    std::string line;
    const LineRead got = dump_line(f_, line);
    if (got == LineRead::End) at_end_ = true;
    if (got != LineRead::Line) return false;
    double first[2];
    int n = 0;
    bool integer = false;
    if (!numbers_of(line, first, 1, n, integer) || n != 1 || !integer ||
        std::fabs(first[0]) > 1e9)
      return false;
    next_cycle_ = static_cast<int>(first[0]);
    have_cycle_ = true;
    return true;
  }

  std::FILE* f_;
  bool have_cycle_ = false, at_end_ = false;
  int next_cycle_ = 0;
};

// Parameters of one record: thetas of atoms 4.., taus of atoms 3.., others.
std::array<double, 2 * cap::ATOM + OTHER_CAPACITY> restored{};

// RE from the dump file named on the command line: only the record of cycle
// `re` is taken; the run's own dump file is left as it is.
void restore_from_earlier_run(int re) {
  const std::string& name = run_options.restore_file;
  EarlierDump dump(name);
  const int nth = model.NATOM > 3 ? model.NATOM - 3 : 0;
  const int nta = model.NATOM > 2 ? model.NATOM - 2 : 0;
  const int count = nth + nta + params.NOTHER;
  int cycle = 0;
  for (;;) {
    const EarlierDump::Result r =
        dump.open() ? dump.next(restored.data(), count, cycle) : EarlierDump::End;
    if (r == EarlierDump::Misfit) {
      pagctl(4, "dumprd", 3);
      both("");
      both(" ***  DUMP FILE " + name + " DOES NOT FIT THIS MODEL (" + std::to_string(count) +
           " PARAMETERS A RECORD)");
    }
    if (r != EarlierDump::Record) errint(30, "RSTR REC NOT ON FILE", re, 0, 0, 0, 1, 1);
    if (cycle == re) break;
  }
  int k = 0;
  for (int i = 4; i <= model.NATOM; ++i) model.atom[i].theta = restored[k++];
  for (int i = 3; i <= model.NATOM; ++i) model.atom[i].tau = restored[k++];
  for (int j = 1; j <= params.NOTHER; ++j) params.other[j].value = restored[k++];
}

}  // namespace

void dumprd(int re) {
  if (!run_options.restore_file.empty()) {
    restore_from_earlier_run(re);
    pagctl(4, "dumprd", 3);
    lst("");
    lst("----  Restored from Old Cycle " + fI(re, 5) + "  ---");
    return;
  }
  std::FILE* f = RunFiles.file[U_DUMP];
  if (f) std::rewind(f);
  int cycle = 0;
  for (;;) {
    if (!f || !read_dump_record(f, cycle)) errint(30, "RSTR REC NOT ON FILE", re, 0, 0, 0, 1, 1);
    if (cycle == re) break;
  }
  pagctl(4, "dumprd", 3);
  lst("");
  lst("----  Restored from Old Cycle " + fI(re, 5) + "  ---");
  std::rewind(f);
}

}  // namespace sarvoke
