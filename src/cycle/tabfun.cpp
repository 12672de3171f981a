/*
 * Prints the tables of the table functions recorded during a parameter stepping, and writes the
 * same tables to the plotting unit. tabfun builds a Grid from the stepping's unlinked variables
 * and calls one_function once or twice. one_function reads the stored values with a stride of 2
 * when two functions were recorded, interleaved, and 1 otherwise. It lays them out as columns of
 * the first variable and rows of the second, with one table for each combination of third and
 * fourth values. scale_exponent chooses the power of ten that turns printed values into integers
 * of at most four digits.
 */
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/control.h"
#include "common/format.h"
#include "common/params.h"
#include "cycle/parameters.h"
#include "cycle/stepping.h"
#include "io/listing.h"
#include "io/runfiles.h"

namespace sarvoke {

// Some functions have a fixed exponent; for the rest, M = 3 - floor(log10 vmax). For vmax 0.042,
// floor(log10) is -2, so M = 5 and 0.042 prints as 4200. The factor 1.00005 moves 9.9998 to
// 10.0003, giving M = 2, so it prints as 1000 rather than rounding to 10000. The floor of 1e-38
// keeps the logarithm defined for zero or negative maxima.
int scale_exponent(int fn, double vmax) {
  switch (fn) {
    case 1: case 2: case 10: case 12: case 13: return 2;
    case 5: case 6: return 0;
    case 8: return 3;
    case 9: return 1;
    default:
      if (fn >= 101 && fn <= 107) return 0;
      return 3 - static_cast<int>(std::floor(std::log10(1.00005 * std::max(vmax, 1e-38))));
  }
}

namespace {

void plot(std::string_view line) { write_line(U_PLOT, line); }

// An Other parameter's label also carries its name and owner number.
std::string axis_text(const StepVariable& v) {
  const int kind = v.kind(), number = v.number();
  std::string s = std::string(kind_label(kind)) + "(" + fI(number, 3) + ")";
  if (kind == KIND_OTHER) s += " " + params.other[number].name + "(" + fI(params.other[number].owner, 3) + ")";
  return s;
}

// Grid value k (counted from 1) in card units: factor is DTOR for angles and the inverse of the
// parameter's factor for others. For example, a start of -60 degrees stepped by 3 gives -54 at k =
// 3.
double display(const StepVariable& v, int k) { return (v.start + (k - 1) * v.step) / v.factor; }

// Linked variables move with the variable before them, so they add no axis. Unused n entries stay
// 1 so that the index formula in one_function still holds.
struct Grid {
  std::vector<const StepVariable*> indep;  // independent variables
  int n[5] = {1, 1, 1, 1, 1};              // n[1..4]
  int m = 0;
};

Grid make_grid() {
  Grid g;
  for (int i = 1; i <= Stepping.n_step; ++i)
    if (!Stepping.var[i].linked()) g.indep.push_back(&Stepping.var[i]);
  g.m = static_cast<int>(g.indep.size());
  for (int d = 0; d < g.m; ++d) g.n[d + 1] = static_cast<int>(g.indep[d]->values);
  return g;
}

// Heads a table with the current values of the third and fourth variables, k[3] and k[4].
void dimension_lines(const Grid& g, const int* k) {
  for (int d = 2; d < g.m; ++d) {
    const StepVariable& v = *g.indep[d];
    const int kind = v.kind(), number = v.number();
    std::string line = " This Table has     ";
    if (kind == KIND_OTHER)
      line += "Other(" + fI(number, 3) + ") " + params.other[number].name + "(" +
              fI(params.other[number].owner, 3) + ") =";
    else
      line += std::string(kind_label(kind)) + "(" + fI(number, 3) + ")" + blanks(11) + "=";
    line += fF(display(v, k[d + 1]), 8, 3);
    lst(line);
    plot("");
    plot(line);
  }
}

void one_function(const Grid& g, int fn, int offset, int a) {
  const double* values = function_values();
  // Indexes at or past count read as zero in the table below.
  const int count = std::min(Stepping.n_values, 999 * 999);
  double vmax = 1e-38;
  // With two functions stored alternately, offset 0 with stride 2 visits the first function and
  // offset 1 the second.
  for (int e = offset; e < count; e += a) vmax = std::max(vmax, values[e]);
  const int M = scale_exponent(fn, vmax);
  const double scale = std::pow(10.0, M);
  int keep = g.m + 14;
  pagctl(4, keep, "tabfun", 5);
  const std::string title = "-===  Tabulation of Function" + fI(fn, 4) + "  ===";
  lst("");
  lst(title);
  plot("");
  plot("");
  plot(title);
  lst("");
  lst(M != 0 ? " Printed Values are Real Values Times 10**(" + fI(M, 3) + ")"
             : std::string(" Printed Values are Real Value"));
  pagctl(4, "tabfun", g.m + 1);
  const std::string horizontal = " Horizontal Axis is " + axis_text(*g.indep[0]);
  lst("");
  lst(horizontal);
  plot("");
  plot(horizontal);
  if (g.m >= 2) {
    const std::string vertical = " Vertical   Axis is " + axis_text(*g.indep[1]);
    lst(vertical);
    plot(vertical);
  }
  // Only k[3] and k[4] are used; both start at the first grid value.
  int k[5] = {0, 1, 1, 1, 1};  // k[3], k[4]: current third and fourth values
  if (g.m >= 3) dimension_lines(g, k);
  const int rows = g.m >= 2 ? g.n[2] : 1;
  for (;;) {
    // Columns are printed in blocks of 20: 45 values give blocks 1-20, 21-40 and 41-45.
    for (int c0 = 1; c0 <= g.n[1]; c0 += 20) {
      const int c1 = std::min(c0 + 19, g.n[1]);
      const std::string rule = blanks(10) + "--" + repeat('-', 5 * (c1 - c0 + 1));
      // The column values alternate between two header lines, 10 columns apart, so each value sits
      // over its 5-column field; the plot line gets all values at width 8.
      std::string odd = blanks(7), even = blanks(12), all = blanks(8);
      for (int c = c0; c <= c1; ++c) {
        const double x = display(*g.indep[0], c);
        ((c - c0) % 2 == 0 ? odd : even) += fF(x, 10, 3);
        all += fF(x, 8, 3);
      }
      auto header = [&] {
        lst(rule);
        lst(odd);
        lst(even);
        lst(rule);
      };
      pagctl(4, "tabfun", 7);
      header();
      plot(all);
      int row_keep = 7;
      for (int j = 1; j <= rows; ++j) {
        std::string line, pline;
        if (g.m == 1) {
          line = blanks(11);
          pline = blanks(8);
        } else {
          const double y = display(*g.indep[1], j);
          line = " " + fF(y, 8, 3) + blanks(2);
          pline = fF(y, 8, 3);
        }
        for (int c = c0; c <= c1; ++c) {
          // Variable 1 varies fastest, matching the stepping's odometer. With n1 = 5 and n2 = 4,
          // column 2 of row 3 in the first table is point 1 + 5*2 = 11, times the stride plus the
          // offset.
          const long long e =
              offset + static_cast<long long>(a) *
                           ((c - 1) + g.n[1] * ((j - 1) + g.n[2] * ((k[3] - 1) + g.n[3] * (k[4] - 1))));
          const double v = e < count ? values[e] : 0.0;
          // Scaled values are capped to the field before they become integers.
          const double scaled = std::trunc(scale * v + 0.5);
          line += std::isnan(scaled) ? std::string(5, '*')
                                     : fI(static_cast<long long>(std::clamp(scaled, -9999.0, 9999.0)), 5);
          pline += fF(v, 8, 2);
        }
        pagctl(6, row_keep, "tabfun", 1);
        // When pagctl leaves row_keep below 1, the column header is printed again before the row.
        if (row_keep < 1) {
          header();
          row_keep = 7;
        }
        lst(line);
        plot(pline);
      }
    }
    if (g.m < 3) return;
    // Advances k[3] first and then k[4], and returns once every combination has been tabulated.
    if (++k[3] > g.n[3]) {
      k[3] = 1;
      if (g.m < 4 || ++k[4] > g.n[4]) return;
    }
    int keep2 = g.m + 8;
    pagctl(4, keep2, "tabfun", g.m);
    lst("");
    lst("");
    dimension_lines(g, k);
  }
}

}  // namespace

void tabfun() {
  const Grid g = make_grid();
  pagctl(1, "tabfun", 0);
  // Stride 2 when a second function was recorded; the first is read from offset 0 and the second
  // from offset 1.
  const int a = Stepping.step_fn_b != 0 ? 2 : 1;
  one_function(g, Stepping.step_fn_a, 0, a);
  if (Stepping.step_fn_b != 0) one_function(g, Stepping.step_fn_b, 1, a);
}

}  // namespace sarvoke
