// Scattering factors of the atom types: species Gaussians, riding hydrogens,
// the excluded-solvent correction, the zero-angle electron counts, and the
// type labels of the "Scattering Types" table.  Shared by both
// structure-factor phases.
#pragma once

#include <array>
#include <string>

#include "common/capacities.h"
#include "common/xray.h"

namespace sarvoke {

// Per type index t = 1..NTYPE: the factor at the current s^2, the zero-angle
// electron count and its solvent-corrected value.
struct TypeFactorTable {
  std::array<double, cap::TYPE + 1> f{};
  std::array<double, cap::TYPE + 1> f0{};
  std::array<double, cap::TYPE + 1> fw0{};
};
extern TypeFactorTable TypeFactors;

// Fixed group volumes of species 1..8 (A^3) for water classes 3 and 4.
double group_volume(int species);

// Scattering factor of a species row at q = s^2/4.
double species_factor(const SpeciesRow& row, double q);

// Type code fields.
inline int code_species(int code) { return code % 100; }
inline int code_hydrogens(int code) { return (code / 100) % 10; }
inline int code_water(int code) { return code / 1000; }

// Evaluates f(t) for t = 1..ntype at s2 (and f0, fw0 when first is set)
// with the water density factor rho_f.  Returns 0, or the species whose
// radius or hydrogen bond length is missing (error 64).
int evaluate_type_factors(double s2, bool first, const int* codes, int ntype,
                          const SpeciesRow* species, double rho_f, TypeFactorTable& out);

// Labels of one atom in the "Scattering Types" table.
struct TypeLabels {
  std::string core = "  ", h = "  ", w = " ";
};

// Validation of an atom's type: 0, or 16 (type index beyond NTYPE) or 55
// (species beyond MAXSPEC, or water class above 5).  Fills the labels.
int atom_type_labels(int type_index, double occupancy, const int* codes, int ntype, int maxspec,
                     TypeLabels& labels);

// Builds and checks the labels of every atom (stopping the run on a bad
// type); prints the "Scattering Types" table when print is set.
void check_atom_types(bool print, std::string_view routine);

}  // namespace sarvoke
