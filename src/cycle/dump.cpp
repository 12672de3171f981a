#include "cycle/dump.h"

#include <unistd.h>

#include <cstdio>

#include "common/control.h"
#include "common/format.h"
#include "common/model.h"
#include "common/params.h"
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

void dumprd(int re) {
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
