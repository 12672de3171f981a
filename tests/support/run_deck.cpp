/*
 * Runs the whole program inside the test process on a deck written to a new scratch directory,
 * then reads back each output file by the fixed name the run gives it beside deck.dat. run_deck
 * switches the process's current directory for the length of the run, so the program's relative
 * file names land in the scratch directory. Run state is reset before and after, so one run leaves
 * nothing behind for the next. minimal_deck only builds deck text for run_deck.
 */
#include "support/run_deck.h"

#include <filesystem>
#include <sstream>

#include "driver/driver.h"
#include "io/runfiles.h"
#include "support/listing_capture.h"

namespace sarvoke::testing {

namespace fs = std::filesystem;

RunOutput run_deck(const std::string& deck, const std::string& extra_name,
                   const std::string& extra_text) {
  const fs::path dir = make_temp_dir("run");
  const fs::path old = fs::current_path();
  // The current directory is process-wide, so it is restored from old before the directory is
  // removed.
  fs::current_path(dir);
  write_file("deck.dat", deck);
  if (!extra_name.empty()) write_file(extra_name, extra_text);
  // Clears state left by any earlier run in this same process.
  reset_run_state();
  // The first answer names the deck and each empty line takes the default at a later prompt.
  std::istringstream in("deck.dat\n\n\n\n\n\n\n\n\n\n");
  std::ostringstream out;
  set_console(&in, &out);
  RunOutput r;
  r.status = run_program();
  // Detaches the console before in and out go out of scope.
  set_console(nullptr, nullptr);
  reset_run_state();
  r.listing = read_file("deck.prn");
  r.error = read_file("deck.err");
  r.punch = read_file("deck.pnc");
  // Read only when the run wrote it, so plot stays empty otherwise.
  if (fs::exists("deckGnu.dat")) r.plot = read_file("deckGnu.dat");
  r.dump = read_file("deck.cyc");
  r.console = out.str();
  fs::current_path(old);
  fs::remove_all(dir);
  return r;
}

std::string minimal_deck(const std::string& control_lines) {
  // The fixed text ends with a newline, so control_lines start on their own line after the final
  // 10001 line.
  return "Minimal deck for cycle control\n"
         "    1    1   10    1    1\n"
         "Six-atom chain\n"
         "A1                 1    1.0000\n"
         "A2       1         1    1.0000    1.5000\n"
         "A3       2         1    1.0000    1.5000  110.0000\n"
         "A4       3         1    1.0000    1.5000  110.0000   60.0000\n"
         "A5       4         1    1.0000    1.5000  110.0000  180.0000\n"
         "A6       5         1    1.0000    1.5000  110.0000  -60.0000\n"
         "         3              0.0000    0.0000    0.0000    3.0000\n"
         "    1    2    3\n"
         "9999\n"
         "10001\n"
         "    1.0000    0.0000    0.0000    0.0000    1.0000\n"
         "    0.0000    0.0000    0.0000    0.0000    1.0000    1.0000\n"
         "99999.\n"
         "99999.\n"
         "99999\n"
         "DIS           0.0000    2.5000\n"
         "              1A1       0    1    3A3       0    1\n"
         "DIS           1.0000    3.7000\n"
         "              1A1       0    1    4A4       0    1\n"
         "DIS           1.0000    3.6000\n"
         "              2A2       0    1    5A5       0    1\n"
         "DIS           1.0000    4.2000\n"
         "              1A1       0    1    5A5       0    1\n"
         "999\n"
         "   10.0000   10.0000   30.0000   90.0000   90.0000   90.0000\n"
         "99999.\n"
         "    1.0000\n"
         "10001\n" +
         control_lines;
}

}  // namespace sarvoke::testing
