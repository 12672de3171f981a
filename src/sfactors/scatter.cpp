/*
 * Computes the scattering factor of each atom type at a given s^2 and checks the atom types of the
 * model. A type code splits into species, riding hydrogen count and water class. f is the species'
 * four-Gaussian factor plus the hydrogens' factors. For a nonzero water class, an excluded-solvent
 * term is subtracted; it is built from a volume and a shape factor. f0 and fw0 are filled only
 * when first is set, except fw0 for class 2, so later calls reuse earlier values. check_atom_types
 * validates every atom through atom_type_labels and can print the labels as a four-column table.
 */
#include "sfactors/scatter.h"

#include <cmath>

#include "common/format.h"
#include "common/model.h"
#include "io/abort.h"
#include "io/listing.h"

namespace sarvoke {

TypeFactorTable TypeFactors;

double group_volume(int species) {
  // Index 0 is unused; a species outside 1..8 returns 0, meaning it has no fixed volume.
  static const double v[9] = {0, 5.15, 16.44, 2.49, 9.13, 5.0, 5.0, 23.5, 25.7};
  return species >= 1 && species <= 8 ? v[species] : 0.0;
}

double species_factor(const SpeciesRow& row, double q) {
  return row.a(1) * std::exp(-row.b(1) * q) + row.a(2) * std::exp(-row.b(2) * q) +
         row.a(3) * std::exp(-row.b(3) * q) + row.a(4) * std::exp(-row.b(4) * q) + row.c();
}

namespace {

constexpr double SPHERE = 4.18879;  // 4 pi / 3

// At q = 0 each exponential is 1, leaving the sum of the amplitudes and the constant.
double zero_angle(const SpeciesRow& row) { return row.a(1) + row.a(2) + row.a(3) + row.a(4) + row.c(); }

}  // namespace

int evaluate_type_factors(double s2, bool first, const int* codes, int ntype,
                          const SpeciesRow* species, double rho_f, TypeFactorTable& out) {
  // For example, s2 = 0.04 gives q = 0.01.
  const double q = 0.25 * s2;
  // Species row 1 supplies the riding hydrogens' factor and radius.
  const double fh = species_factor(species[1], q);
  for (int t = 1; t <= ntype; ++t) {
    const int code = codes[t];
    // For example, code 2104 gives species 4, one hydrogen and water class 2.
    const int s = code_species(code), nh = code_hydrogens(code), W = code_water(code);
    if (s <= 0 || s > cap::SCAT) {
      // A non-scattering type has no electrons either.
      out.f[t] = 0.0;
      if (first) out.f0[t] = out.fw0[t] = 0.0;
      continue;
    }
    const SpeciesRow& row = species[s];
    double f = species_factor(row, q);
    if (nh > 0) f += nh * fh;
    out.f[t] = f;
    if (first) out.f0[t] = zero_angle(row) + nh;
    if (W == 0) continue;

    const double r = row.radius();
    // A missing radius returns the species so that the caller can report it.
    if (r < 1e-5) return s;
    // Water classes 3 and 4 use the fixed group volume of the species; a
    // species without one (9 and above) uses its sphere, as classes 1 and 5.
    const double fixed = group_volume(s);
    double V = (W == 3 || W == 4) && fixed > 0.0 ? fixed : SPHERE * r * r * r;
    double rho = r;
    if (nh > 0) {
      const double rH = species[1].radius(), d = row.hydrogen_bond();
      if (d < 1e-5) return s;
      // These are the cosines at the heavy atom and at the hydrogen in the triangle of sides r, rH
      // and d. They give the cap volumes added per hydrogen, and rho becomes the radius of the
      // sphere with the combined volume.
      const double cX = (r * r + d * d - rH * rH) / (2.0 * r * d);
      const double cH = (d * d + rH * rH - r * r) / (2.0 * rH * d);
      V += nh * 1.0472 *
           (rH * rH * rH * (2.0 + cH * (3.0 - cH * cH)) - r * r * r * (2.0 - cX * (3.0 - cX * cX)));
      rho = std::cbrt(V / SPHERE);
    }
    V *= 0.2984 * rho_f;

    const double x = 6.28319 * rho * std::sqrt(s2);
    double G = 1.0;
    // G is the form factor of a uniform sphere; it tends to 1 as x goes to 0, so 1 is kept for
    // tiny x.
    if (x > 0.0001) G = 3.0 * (std::sin(x) - x * std::cos(x)) / (x * x * x);
    if (W == 2) {
      // Class 2 scales the solvent term with f / f0 at every call; it is 0 when the zero-angle
      // count is zero.
      out.fw0[t] = out.f0[t] != 0.0 ? V * f / out.f0[t] : 0.0;
      out.f[t] = f - G * out.fw0[t];
    } else if (W == 4) {
      const double vs = fixed > 0.0 ? fixed : SPHERE * r * r * r;
      // Class 4 replaces the sphere shape with a Gaussian in the volume to the power 2/3.
      G = std::exp(-3.14159265358979 * std::pow(vs, 0.66667) * s2);
      out.f[t] = f - V * G;
      if (first) out.fw0[t] = out.f0[t] - V;
    } else if (W <= 5) {
      out.f[t] = f - V * G;
      if (first) out.fw0[t] = out.f0[t] - V;
    }
  }
  return 0;
}

int atom_type_labels(int type_index, double occupancy, const int* codes, int ntype, int maxspec,
                     TypeLabels& labels) {
  labels = TypeLabels{};
  // The labels are reset first, so an atom skipped here prints blanks.
  if (occupancy < 1e-5 || type_index == 0) return 0;
  if (type_index < 0 || type_index > ntype) return 16;
  const int code = codes[type_index];
  if (code < 0) return 55;  // names no species
  const int s = code_species(code), nh = code_hydrogens(code), W = code_water(code);
  if (s == 0) return 0;
  if (s > maxspec) return 55;
  static const char* core[9] = {"  ", "H ", "C ", "N ", "O ", "O*", "O-", "P ", "S "};
  // Core and hydrogen labels are set before the class check, so a return of 55 still leaves them
  // filled.
  labels.core = s <= 8 ? core[s] : "XX";
  static const char* hl[5] = {"  ", "H ", "H2", "H3", "H4"};
  labels.h = nh <= 4 ? hl[nh] : "H*";
  if (W > 5) return 55;
  labels.w = W == 0 ? " " : W == 2 ? "+" : "*";
  return 0;
}

void check_atom_types(bool print, std::string_view routine) {
  const int n = model.NATOM;
  static std::array<TypeLabels, cap::ATOM + 1> labels;
  for (int i = 1; i <= n; ++i) {
    const AtomRow& a = model.atom[i];
    const int e = atom_type_labels(a.type, a.occupancy, xtables.type_code.data(), xray.NTYPE,
                                   xray.MAXSPEC, labels[i]);
    if (e == 16) errint(16, "ILLEGAL ATOM TYPE   ", a.type, i, 0, 0, 2, 2);
    if (e == 55) errint(55, "ILLEGAL SCATFAC CODE", xtables.type_code[a.type], i, 0, 0, 2, 2);
  }
  if (!print) return;
  pagctl(4, routine, 3);
  lst(" Scattering Types");
  std::string head;
  for (int k = 0; k < 4; ++k) head += "  Atom   Core H  W      ";
  heading(1, {" " + head});
  // The rows needed for four columns, rounded up. Atoms fill the table column by column: with n =
  // 10 there are 3 rows, and row 1 shows atoms 1, 4, 7 and 10.
  const int rows = (n + 3) / 4;
  for (int k = 1; k <= rows; ++k) {
    std::string line = " ";
    for (int c = 0; c < 4; ++c) {
      const int i = k + c * rows;
      if (i > n) break;
      const TypeLabels& l = labels[i];
      line += fI(i, 3) + "(" + fA(model.atom[i].name, 4) + ")  " + l.core + " " + l.h + " " +
              l.w.substr(0, 1) + blanks(6);
    }
    pagctl(7, routine, 1);
    lst(line);
  }
}

}  // namespace sarvoke
