/*
 * Turns a text table of fibre-diffraction data into fixed-width cards, either from layer-line rows
 * keyed by layer and radius or from Bragg rows keyed by Miller indices and a cell. read_table
 * splits each line on commas, blanks and tabs, takes the column names from the columns text, a
 * header line or a fallback order, and stores each row's numbers by column kind. Each row's
 * amplitude or intensity becomes an intensity with a sigma, which amplitude_of turns back into an
 * amplitude and a weight, a negative weight marking an unobserved spot. bragg_cards sorts
 * reflections by layer and radius and merges close ones into one spot.
 */
#include "import/tables.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <sstream>
#include <vector>

#include "common/constants.h"
#include "common/model.h"
#include "input/contact_input.h"

namespace sarvoke {

namespace {


// Each kind except SKIP is also an index into Row::v and Row::has, which is why those arrays hold
// nine slots; a SKIP column is read but its field is not kept.
enum Col { SKIP, LAYER, H, K, R, AMP, INT, SIG, MULT };

// Names match case-insensitively against fixed aliases; anything else is SKIP, which read_table
// rejects only in the columns text, so an unknown header name just drops its column.
Col column_of(std::string name) {
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto in = [&](std::initializer_list<const char*> names) {
    for (const char* n : names)
      if (name == n) return true;
    return false;
  };
  if (in({"l", "layer", "layer_line"})) return LAYER;
  if (in({"h"})) return H;
  if (in({"k"})) return K;
  if (in({"r", "rr", "radius"})) return R;
  if (in({"f", "fo", "fobs", "amp", "amplitude"})) return AMP;
  if (in({"i", "io", "iobs", "int", "intensity"})) return INT;
  if (in({"sigma", "sig", "sigf", "sigi", "sd", "esd"})) return SIG;
  if (in({"m", "mult", "multiplicity"})) return MULT;
  return SKIP;
}

// Runs of blanks collapse, but two commas with nothing between give an empty field: "1,,2" and "1,
// ,2" both give "1", "", "2". A leading comma adds no empty field.
std::vector<std::string> fields_of(const std::string& line) {
  std::vector<std::string> f;
  std::string cur;
  bool comma = false;
  for (char c : line) {
    if (c == ',' || c == ' ' || c == '\t' || c == '\r') {
      if (!cur.empty()) f.push_back(cur);
      else if (c == ',' && comma) f.push_back("");  // an empty field between commas
      cur.clear();
      if (c == ',') comma = true;
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) f.push_back(cur);
  return f;
}

// A field counts only when strtod consumes all of it and the value is finite, so "1.5x" and "inf"
// fail.
bool number(const std::string& s, double& v) {
  if (s.empty()) return false;
  char* end = nullptr;
  v = std::strtod(s.c_str(), &end);
  return *end == '\0' && std::isfinite(v);
}

// One row of a table, by column kind.
struct Row {
  int line = 0;
  double v[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  bool has[9] = {false, false, false, false, false, false, false, false, false};
};

// Blank lines and lines starting with '#' are skipped; f[0] below always exists because such a
// line has a character that is not a separator.
bool read_table(const std::string& text, const std::string& columns,
                const std::vector<Col>& fallback, const std::vector<Col>& needed,
                std::vector<Row>& rows, std::string& why) {
  std::vector<Col> cols;
  if (!columns.empty()) {
    for (const std::string& n : fields_of(columns)) {
      const Col c = column_of(n);
      if (c == SKIP && n != "-" && n != "skip") {
        why = "unknown column name \"" + n + "\"";
        return false;
      }
      cols.push_back(c);
    }
  }
  std::istringstream in(text);
  std::string line;
  int ln = 0;
  // With a columns text no header is looked for, so a header line in the table then fails as "not
  // a number".
  bool header_seen = !columns.empty();
  while (std::getline(in, line)) {
    ++ln;
    const std::size_t first = line.find_first_not_of(" \t\r,");
    if (first == std::string::npos || line[first] == '#') continue;
    const std::vector<std::string> f = fields_of(line);
    double x;
    if (!header_seen) {
      header_seen = true;
      if (!number(f[0], x)) {
        for (const std::string& n : f) cols.push_back(column_of(n));
        continue;
      }
      cols = fallback;
    }
    if (f.size() != cols.size()) {
      why = "line " + std::to_string(ln) + " has " + std::to_string(f.size()) +
            " fields where the table has " + std::to_string(cols.size()) + " columns";
      return false;
    }
    Row r;
    r.line = ln;
    for (std::size_t k = 0; k < f.size(); ++k) {
      if (cols[k] == SKIP) continue;
      if (!number(f[k], x)) {
        why = "line " + std::to_string(ln) + ": \"" + f[k] + "\" is not a number";
        return false;
      }
      r.v[cols[k]] = x;
      r.has[cols[k]] = true;
    }
    rows.push_back(r);
  }
  // With neither a header nor any data line, the fallback is taken so that the checks below end on
  // "holds no rows" rather than a missing column.
  if (cols.empty()) cols = fallback;
  for (Col c : needed)
    if (std::find(cols.begin(), cols.end(), c) == cols.end()) {
      // Indexed by Col; the empty names belong to kinds that are never passed as needed.
      static const char* NAMES[] = {"", "layer line", "h", "k", "R", "", "", "sigma", "m"};
      why = std::string("the table has no column for the ") + NAMES[c];
      return false;
    }
  const bool amp = std::find(cols.begin(), cols.end(), AMP) != cols.end();
  const bool inten = std::find(cols.begin(), cols.end(), INT) != cols.end();
  // Exactly one of amplitude and intensity must be present.
  if (amp == inten) {
    why = amp ? "the table has both an amplitude and an intensity column"
              : "the table has no amplitude or intensity column";
    return false;
  }
  if (rows.empty()) {
    why = "the table holds no rows";
    return false;
  }
  return true;
}

std::string rowerr(const Row& r, const std::string& what) {
  return "line " + std::to_string(r.line) + ": " + what;
}

// The range is inclusive and a NaN fails every comparison.
bool whole(double v, double lo, double hi) {
  return v == std::floor(v) && v >= lo && v <= hi;
}

// Intensity and its sigma of a row (sigma 0 when not given).
bool intensity_of(const Row& r, double& I, double& sI, std::string& why) {
  const double s = r.has[SIG] ? r.v[SIG] : 0.0;
  if (r.has[SIG] && !(s > 0)) {
    why = rowerr(r, "a sigma must be positive");
    return false;
  }
  if (r.has[AMP]) {
    if (r.v[AMP] < 0) {
      why = rowerr(r, "an amplitude cannot be negative");
      return false;
    }
    // Sigma propagates to first order: F = 10 with sigma 1 gives I = 100 and sI = 20, while F = 0
    // with sigma 3 would give sI = 0 and so takes 9 instead.
    I = r.v[AMP] * r.v[AMP];
    sI = 2 * r.v[AMP] * s;
    if (r.has[SIG] && sI == 0) sI = s * s;  // a zero amplitude known to sigma
  } else {
    I = r.v[INT];
    sI = s;
  }
  // The square of a huge amplitude can overflow to infinity.
  if (!std::isfinite(I) || !std::isfinite(sI)) {
    why = rowerr(r, "the value is too large for an intensity");
    return false;
  }
  return true;
}

// Amplitude (or, for an unobserved spot, its threshold) and weight of a spot
// of intensity I with sigma sI (0: unknown).
void amplitude_of(double I, double sI, double& F, double& w) {
  // An observed spot: I = 100, sI = 20 gives F = 10, sF = 1 and weight 1; without a sigma the
  // weight is 1.
  if (I > 0) {
    F = std::sqrt(I);
    const double sF = sI / (2 * F);
    w = sF > 0 ? 1 / (sF * sF) : 1.0;
  } else {
    // An unobserved spot (I ≤ 0) gets its threshold sqrt(sI) and a negative weight: sI = 9 gives F
    // = 3, sF = 1.5 and weight -1/2.25, about -0.444.
    F = sI > 0 ? std::sqrt(sI) : 0.0;
    const double sF = F / 2;
    w = sF > 0 ? -1 / (sF * sF) : -1.0;
  }
}

// A real in 10 columns: fixed with four decimals when it fits and keeps
// five significant digits, else in exponent form.
std::string real10(double v) {
  char buf[64];
  const double a = std::fabs(v);
  // 0.05 falls outside the fixed range and prints as " 5.000E-02"; zero stays fixed as "
  // 0.0000".
  if (a == 0 || (a >= 0.1 && a < 99999.0)) {
    std::snprintf(buf, sizeof buf, "%10.4f", v);
  } else {
    std::snprintf(buf, sizeof buf, "%10.3E", v);
  }
  return buf;
}

// A card is four 5-wide integers followed by two 10-wide reals, 40 columns in all.
std::string card(long h, long k, long l, long m, double F, double w) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%5ld%5ld%5ld%5ld", h, k, l, m);
  // An amplitude below 0.001 would leave the spot open: a negative one
  // closes it with an amplitude of zero.
  return std::string(buf) + real10(F < 0.001 ? -1.0 : F) + real10(w) + '\n';
}

bool parse_cell(const std::string& s, double* cell, std::string& why) {
  std::vector<std::string> f = fields_of(s);
  bool ok = f.size() == 6;
  for (std::size_t k = 0; ok && k < 6; ++k) ok = number(f[k], cell[k]) && cell[k] > 0;
  ok = ok && cell[3] < 180 && cell[4] < 180 && cell[5] < 180;
  if (!ok) {
    why = "--cell wants six positive numbers a,b,c,alpha,beta,gamma";
    return false;
  }
  // Three angles make a cell only when its volume is not zero.
  const double d = PI / 180, h = 0.5 * (cell[3] + cell[4] + cell[5]) * d;
  const double v2 = std::sin(h) * std::sin(h - cell[3] * d) * std::sin(h - cell[4] * d) *
                    std::sin(h - cell[5] * d);
  if (!(v2 > 1e-12)) {
    why = "--cell: the angles " + f[3] + ", " + f[4] + ", " + f[5] + " make no cell";
    return false;
  }
  UnitCell uc;
  if (!derive_unit_cell(cell[0], cell[1], cell[2], cell[3] * d, cell[4] * d, cell[5] * d, uc)) {
    why = "--cell: a cell of " + f[0] + ", " + f[1] + ", " + f[2] + " A holds less than 0.001 A^3";
    return false;
  }
  return true;
}

}  // namespace

// Takes cell angles in degrees; bragg_cards passes only a cell that parse_cell has accepted.
double fibre_radius(const double* cell, int h, int k, int l) {
  const double d = PI / 180;
  UnitCell uc;
  derive_unit_cell(cell[0], cell[1], cell[2], cell[3] * d, cell[4] * d, cell[5] * d, uc);
  double x, y;
  fibre_plane_point(uc, h, k, l, x, y);
  return std::sqrt(x * x + y * y);
}

// Each row becomes one card with h fixed at 500, k the radius in thousandths of 1/Angstrom, l the
// layer line and multiplicity 1, so rows and spots always agree.
bool layer_cards(const std::string& text, const std::string& columns, std::string& cards,
                 TableSummary& sum, std::string& why) {
  std::vector<Row> rows;
  if (!read_table(text, columns, {LAYER, R, AMP, SIG}, {LAYER, R}, rows, why)) return false;
  std::string out;
  for (const Row& r : rows) {
    if (!whole(r.v[LAYER], -999, 999)) {
      why = rowerr(r, "the layer line must be a whole number from -999 to 999");
      return false;
    }
    // The bound below 0.9995 keeps lround(1000 R) at most 999, e.g. 0.9994 gives 999.
    if (!(r.v[R] >= 0 && r.v[R] < 0.9995)) {
      why = rowerr(r, "R must lie from 0 to 0.999 (1/Angstrom)");
      return false;
    }
    double I, sI, F, w;
    if (!intensity_of(r, I, sI, why)) return false;
    amplitude_of(I, sI, F, w);
    out += card(500, std::lround(1000 * r.v[R]), static_cast<long>(r.v[LAYER]), 1, F, w);
  }
  cards = out;
  sum.rows = sum.spots = static_cast<int>(rows.size());
  return true;
}

bool bragg_cards(const std::string& text, const std::string& columns, const std::string& cell_text,
                 double tolerance, std::string& cards, TableSummary& sum, std::string& why) {
  double cell[6];
  if (!parse_cell(cell_text, cell, why)) return false;
  // Written as a negated test so that a NaN tolerance is rejected too.
  if (!(tolerance >= 0)) {
    why = "the tolerance cannot be negative";
    return false;
  }
  std::vector<Row> rows;
  if (!read_table(text, columns, {H, K, LAYER, AMP, SIG}, {H, K, LAYER}, rows, why)) return false;
  struct Refl {
    long h, k, l, m;
    double R, I, sI;
  };
  std::vector<Refl> refl;
  for (const Row& r : rows) {
    for (Col c : {H, K, LAYER})
      if (!whole(r.v[c], -999, 999)) {
        why = rowerr(r, "Miller indices must be whole numbers from -999 to 999");
        return false;
      }
    if (r.has[MULT] && !whole(r.v[MULT], 1, 999)) {
      why = rowerr(r, "the multiplicity must be a whole number from 1 to 999");
      return false;
    }
    Refl x;
    x.h = static_cast<long>(r.v[H]);
    x.k = static_cast<long>(r.v[K]);
    x.l = static_cast<long>(r.v[LAYER]);
    x.m = r.has[MULT] ? static_cast<long>(r.v[MULT]) : 1;
    if (!intensity_of(r, x.I, x.sI, why)) return false;
    x.R = fibre_radius(cell, static_cast<int>(x.h), static_cast<int>(x.k), static_cast<int>(x.l));
    refl.push_back(x);
  }
  std::vector<std::size_t> order(refl.size());
  std::iota(order.begin(), order.end(), 0);
  // A stable sort of indexes keeps the input order of reflections with equal layer and radius.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (refl[a].l != refl[b].l) return refl[a].l < refl[b].l;
    return refl[a].R < refl[b].R;
  });
  std::string out;
  int spots = 0;
  // A spot grows while the next reflection on the same layer lies within the tolerance of the
  // lead's radius, not of the previous one: with tolerance 0.002, radii 0.100, 0.101 and 0.1025
  // give two spots.
  for (std::size_t s = 0; s < order.size();) {
    std::size_t e = s + 1;
    const Refl& lead = refl[order[s]];
    while (e < order.size() && refl[order[e]].l == lead.l &&
           refl[order[e]].R - lead.R <= tolerance)
      ++e;
    // Intensities add weighted by multiplicity and sigmas add in quadrature after scaling: m = 2,
    // sI = 1 with m = 1, sI = 2 gives v = 8 and a sigma of sqrt(8).
    double I = 0, v = 0;
    for (std::size_t j = s; j < e; ++j) {
      const Refl& x = refl[order[j]];
      I += x.m * x.I;
      v += (x.m * x.sI) * (x.m * x.sI);
    }
    if (!std::isfinite(I) || !std::isfinite(v)) {
      why = "the intensities of the spot of reflection " + std::to_string(lead.h) + " " +
            std::to_string(lead.k) + " " + std::to_string(lead.l) + " add up beyond any number";
      return false;
    }
    double F, w;
    amplitude_of(I, std::sqrt(v), F, w);
    // All members but the last are written as index-only lines; the last card carries the
    // amplitude and weight of the whole spot.
    for (std::size_t j = s; j < e; ++j) {
      const Refl& x = refl[order[j]];
      if (j + 1 < e) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%5ld%5ld%5ld%5ld\n", x.h, x.k, x.l, x.m);
        out += buf;
      } else {
        out += card(x.h, x.k, x.l, x.m, F, w);
      }
    }
    ++spots;
    s = e;
  }
  cards = out;
  // rows counts reflections read and spots counts merged groups, so spots never exceeds rows.
  sum.rows = static_cast<int>(rows.size());
  sum.spots = spots;
  return true;
}

}  // namespace sarvoke
