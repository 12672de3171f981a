// Phases whose subsystems are not built yet.  Each is replaced by the real
// phase as its subsystem arrives.
#include <string>

#include "common/control.h"
#include "driver/driver.h"
#include "driver/listing.h"
#include "driver/phases.h"
#include "driver/runfiles.h"

namespace sarvoke {

void read_main_input(int& /*data_errors*/) {
  std::string title;
  read_line(U_DECK, title);
  title.resize(72, ' ');
  std::string date, time;
  datime(date, time);
  pagctl(4, "input", 16);
  lst("");
  for (const std::string& line : banner_lines()) lst(line);
  lst("");
  lst("-" + title + " Run of " + date + " " + time);
  lst(std::string(99, '-'));
  lst("");
  lst("-===  Main Data Input  ===");
  errf(" Sarvoke Run of " + date + " " + time + " " + title);
}

void read_xray_contact_input(int& /*data_errors*/) {}

void cycler() {
  run.cycle = 0;
  normal_end();
}

void coords() {}
void conela() {}
void contacts() {}
void sftrig() {}
void sfbess() {}
void filmat() {}
void solve() {}

}  // namespace sarvoke
