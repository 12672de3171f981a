// X-ray data tables: the settings of the X-ray cards, the reflections and
// the spots they form, the atom type codes and the scattering species.
// Filled once by the X-ray card input and read by the structure-factor phases.
#pragma once

#include <array>

#include "common/capacities.h"

namespace sarvoke {

struct XraySettings {
  // Unit cell: edges in Angstrom, angles in degrees on input and radians after it.
  double a = 1.0, b = 1.0, c = 1.0;
  double alpha = 90.0, beta = 90.0, gamma = 90.0;
  // Cruickshank weighting constants of the Bragg data.
  double A = 0.0, B = 0.0, C = 0.0;
  double continuous_weight = 0.0;  // reciprocal weight of the continuous data
  double division_factor = 2.0;    // ratio between successive bins of the spectrum
  int NTYPE = 0;                   // atom type codes
  int MAXSPEC = 8;                 // largest scattering species in use
  int NREFL = 0;                   // reflections
  int NSPOTS = 0;                  // spots; 0 when the run has no X-ray data
  int reject_all = 0;              // rejection factor for all spots
  int reject_unobserved = 0;       // rejection factor for unobserved spots
  int special_mode = 0;            // 0 normal, 2 special selection of Bessel terms
  double elastic_weight = 0.0;     // relative weight of the elastically bound data
};

// One reflection: Miller indices and multiplicity, or for H >= 100 a
// continuous sample point (K = 1000 R, L the layer line).
struct ReflectionRow {
  int H = 0, K = 0, L = 0, M = 0;
};

// One spot: consecutive reflections measured together.
struct SpotRow {
  double Fobs = 0.0;    // never negative
  double weight = 0.0;  // negative for an unobserved spot (Fobs is then a threshold)
  int count = 0;        // reflections in the spot
};

// Scattering species coefficients, positions 1..11 as on the species cards:
// a1 b1 a2 b2 a3 b3 a4 b4 c r d.
struct SpeciesRow {
  std::array<double, 12> v{};  // v[1..11]
  double a(int i) const { return v[2 * i - 1]; }  // i = 1..4
  double b(int i) const { return v[2 * i]; }
  double c() const { return v[9]; }
  double radius() const { return v[10]; }
  double hydrogen_bond() const { return v[11]; }
};

inline constexpr int BUILTIN_SPECIES = 8;

struct XrayTables {
  std::array<ReflectionRow, cap::REFL + 1> refl;  // refl[1..NREFL]
  std::array<SpotRow, cap::SPOT + 1> spot;        // spot[1..NSPOTS]
  std::array<int, cap::TYPE + 1> type_code{};     // type_code[1..NTYPE]
  std::array<SpeciesRow, cap::SCAT + 1> species;  // species[1..MAXSPEC]
};

// Cruickshank spectrum of the last structure-factor call: per amplitude bin
// the number of spots, the sum of the scaled observed amplitudes and the sum
// of the weighted squared differences; and the Bragg spots used.
struct CruickshankSpectrumTable {
  double count[10] = {}, ampsum[10] = {}, wsqsum[10] = {};
  int bragg_used = 0;
};

extern XraySettings xray;
extern CruickshankSpectrumTable CruickshankSpectrum;
extern XrayTables xtables;

// Coefficients of the built-in species 1..8 (H, C, N, O, O*, O-, P, S).
const SpeciesRow& builtin_species(int s);

// Clears the X-ray settings and tables and restores the built-in species.
void reset_xray_tables();

}  // namespace sarvoke
