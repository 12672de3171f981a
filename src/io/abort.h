// The error catalogue's single exit: prints a numbered error with up to four
// values on the error file and the listing, closes the run with the
// "Sad Ending" and stops.
#pragma once

#include <string>
#include <string_view>

namespace sarvoke {

// One value slot of an error: the first n_int values print as integers,
// the next ones (up to n_total) as reals.
struct ErrorValue {
  long long i = 0;
  double r = 0.0;
};

// The closing sequence an abort runs after printing its error (punch, run
// summary, the "Sad Ending"); set once by the program's entry.  It must not
// return: it ends the run by throwing RunEnd.  Without one the abort throws
// RunEnd{1} itself.
using RunCloser = void (*)();
void set_run_closer(RunCloser closer);

[[noreturn]] void abort_run(int number, std::string_view message, const ErrorValue (&v)[4],
                            int n_int, int n_total);

[[noreturn]] void errint(int number, std::string_view message, int v1 = 0, int v2 = 0, int v3 = 0,
                         int v4 = 0, int n_int = 0, int n_total = 0);
[[noreturn]] void errmix(int number, std::string_view message, int v1, double v2, double v3,
                         double v4, int n_int, int n_total);
[[noreturn]] void errreal(int number, std::string_view message, double v1, double v2, double v3,
                          double v4, int n_int, int n_total);

// Bound checks raising error 60 with the bound identifier.
void maxchk(int value, int max, int id);
void rngchk(int value, int lo, int hi, int id);

// The lines the abort prints (without the closing sequence), one per record.
std::string error_lines(int number, std::string_view message, const ErrorValue (&v)[4], int n_int,
                        int n_total);

}  // namespace sarvoke
