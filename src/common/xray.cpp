/*
 * Holds the global X-ray settings, the X-ray tables, the Cruickshank spectrum and a built-in table
 * of eight scattering species. The built-in rows are copied into xtables.species at static
 * initialisation and again by reset_xray_tables, so after either of them species 1 to 8 hold the
 * built-in coefficients.
 */
#include "common/xray.h"

namespace sarvoke {

XraySettings xray;
XrayTables xtables;
CruickshankSpectrumTable CruickshankSpectrum;

namespace {

// Shifts the 11 card values into v[1..11] and leaves v[0] at zero, keeping the 1-based layout.
SpeciesRow row(std::array<double, 11> v) {
  SpeciesRow r;
  for (int k = 0; k < 11; ++k) r.v[k + 1] = v[k];
  return r;
}

// Entry 0 is a default row that builtin_species returns for a number outside 1..8.
const std::array<SpeciesRow, BUILTIN_SPECIES + 1> builtin = {
    SpeciesRow{},
    row({0.493002, 10.5109, 0.322912, 26.1257, 0.140191, 3.14236, 0.04081, 57.7997, 0.003038, 1.2,
         0.74}),
    row({2.26069, 22.6907, 1.56165, 0.656665, 1.05075, 9.75618, 0.839259, 55.5949, 0.286977, 1.7,
         1.09}),
    row({12.2126, 0.0057, 3.1322, 9.8933, 2.0125, 28.9975, 1.1663, 0.5826, -11.529, 1.5, 1.01}),
    row({3.0485, 13.2771, 2.2868, 5.7011, 1.5463, 0.3239, 0.867, 32.9089, 0.2508, 1.4, 0.96}),
    row({3.44289, 14.0226, 2.28223, 5.54874, 1.55164, 0.213097, 1.03753, 44.7625, 0.181684, 1.4,
         0.96}),
    row({4.1916, 12.8573, 1.63969, 4.17236, 1.52673, 47.0179, -20.307, -0.01404, 21.9412, 1.4,
         0.96}),
    row({6.4345, 1.9067, 4.1791, 27.157, 1.78, 0.526, 1.4908, 68.1645, 1.1149, 1.9, 1.42}),
    row({6.9053, 1.4679, 5.2034, 22.2151, 1.4379, 0.2536, 1.5863, 56.172, 0.8669, 1.7, 1.09}),
};

}  // namespace

// For example, s = 9 or s = 0 selects row 0 instead of indexing past the table.
const SpeciesRow& builtin_species(int s) { return builtin[s >= 1 && s <= BUILTIN_SPECIES ? s : 0]; }

void reset_xray_tables() {
  xray = XraySettings{};
  CruickshankSpectrum = CruickshankSpectrumTable{};
  // The rows are refilled one table at a time, and every species above 8 becomes a default row.
  xtables.refl.fill(ReflectionRow{});
  xtables.spot.fill(SpotRow{});
  xtables.type_code.fill(0);
  xtables.species.fill(SpeciesRow{});
  for (int s = 1; s <= BUILTIN_SPECIES; ++s) xtables.species[s] = builtin[s];
}

namespace {
// The built-in species are present from program start.
const bool species_ready = [] {
  // Runs at static initialisation, after xtables is defined above, so the species are present
  // before any reset.
  for (int s = 1; s <= BUILTIN_SPECIES; ++s) xtables.species[s] = builtin[s];
  return true;
}();
}  // namespace

}  // namespace sarvoke
