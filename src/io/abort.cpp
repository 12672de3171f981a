/*
 * Formats and raises the run's fatal errors. errint, errmix and errreal pack up to four values
 * into ErrorValue slots and pass them to abort_run. abort_run records the error together with the
 * detail lines collected by the listing, writes the formatted text to the error file and the
 * listing, shows a short form on stderr, runs the closer set by set_run_closer and throws
 * RunEnd{1}. maxchk and rngchk turn out-of-range values into error 60.
 */
#include "io/abort.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "common/control.h"
#include "common/format.h"
#include "io/runclock.h"
#include "io/listing.h"
#include "io/run_record.h"
#include "io/runfiles.h"

namespace sarvoke {

std::string error_lines(int number, std::string_view message, const ErrorValue (&v)[4], int n_int,
                        int n_total) {
  // The leading newline makes a blank record come before the error line.
  std::string out = "\n ***  Sarvoke ERROR" + fI(number, 3) + " -- " + std::string(message);
  if (n_int > 0) {
    out += "\n *** ";
    for (int k = 0; k < n_int && k < 4; ++k)
      out += std::string(k == 0 ? " " : ",     ") + "I" + std::to_string(k + 1) + "=" +
             fI(v[k].i, 10);
  }
  if (n_total != n_int) {
    out += "\n *** ";
    // Reals are numbered from R1 again: with n_int 1 and n_total 3 the values print as I1, then R1
    // and R2. The real line is followed by a " ***" record and an empty one.
    for (int k = n_int; k < n_total && k < 4; ++k)
      out += std::string(k == n_int ? " " : ",     ") + "R" + std::to_string(k - n_int + 1) +
             "=" + fES(v[k].r, 10, 3);
    out += "\n ***\n";
  }
  return out;
}

namespace {
RunCloser run_closer = nullptr;

ErrorValue as_value(double r) {
  // A real that is not finite, or is outside the long long range, gets an integer part of 0, so
  // llround only sees values it can represent.
  return {std::isfinite(r) && std::fabs(r) < 9e18 ? std::llround(r) : 0LL, r};
}
}  // namespace

void abort_run(int number, std::string_view message, const ErrorValue (&v)[4], int n_int,
               int n_total) {
  int left_out = 0;
  // The details collected so far by both are fetched first; the lines written below go through
  // write_line and are not added to them.
  const std::vector<std::string>& details = error_details(left_out);
  note_run_error(number, message, details, left_out);
  // Seven lines are reserved so the error block stays on one page.
  pagctl(4, "abort", 7);
  const std::string text = error_lines(number, message, v, n_int, n_total);
  for (int unit : {U_ERR, U_LIST}) {
    std::string_view rest = text;
    while (true) {
      const std::size_t nl = rest.find('\n');
      // Each newline-separated piece is one record, written to the error file and then the
      // listing; text that ends in a newline yields a final empty record.
      write_line(unit, rest.substr(0, nl));
      if (nl == std::string_view::npos) break;
      rest.remove_prefix(nl + 1);
    }
  }
  // The console shows why the run failed, without opening the listing.
  std::string why = " Sarvoke ERROR" + fI(number, 3) + " -- " + std::string(message);
  while (!why.empty() && why.back() == ' ') why.pop_back();
  // The lines that told what went wrong before it follow.
  for (const std::string& line : details) why += "\n" + line;
  // Messages padded with blanks, such as "ABSMAX EXCEEDED     ", have been trimmed above for the
  // console.
  if (left_out > 0) why += "\n ***  and " + std::to_string(left_out) + " more error lines in the listing";
  // stdout is flushed first so that earlier console output appears before the error text.
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", why.c_str());
  std::fflush(stderr);
  record_cycle_end_time();
  // The closer is expected to throw; if it returns, or none is set, RunEnd{1} is thrown here.
  if (run_closer) run_closer();
  throw RunEnd{1};
}

void set_run_closer(RunCloser closer) { run_closer = closer; }

void errint(int number, std::string_view message, int v1, int v2, int v3, int v4, int n_int,
            int n_total) {
  const ErrorValue v[4] = {{v1, double(v1)}, {v2, double(v2)}, {v3, double(v3)}, {v4, double(v4)}};
  abort_run(number, message, v, n_int, n_total);
}

void errmix(int number, std::string_view message, int v1, double v2, double v3, double v4,
            int n_int, int n_total) {
  // Each slot carries both forms: the first n_int print as integers.
  const ErrorValue v[4] = {{v1, double(v1)}, as_value(v2), as_value(v3), as_value(v4)};
  abort_run(number, message, v, n_int, n_total);
}

void errreal(int number, std::string_view message, double v1, double v2, double v3, double v4,
             int n_int, int n_total) {
  const ErrorValue v[4] = {as_value(v1), as_value(v2), as_value(v3), as_value(v4)};
  abort_run(number, message, v, n_int, n_total);
}

void maxchk(int value, int max, int id) {
  // The bound identifier is the only value printed, as I1.
  if (value < 0 || value > max) errint(60, "ABSMAX EXCEEDED     ", id, 0, 0, 0, 1, 1);
}

void rngchk(int value, int lo, int hi, int id) {
  if (value < lo || value > hi) errint(60, "ABSMAX2 EXCEEDED    ", id, 0, 0, 0, 1, 1);
}

}  // namespace sarvoke
