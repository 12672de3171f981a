// The free set of cross-validation: a fraction of whole spots (the
// reflections of a spot overlap on the film, so a spot goes as a whole)
// that the structure-factor phases compute, list and count in statistics of
// their own but never add to the normal equations, the Cruickshank spectrum
// or the data count of the weight analysis.
//
// The choice is reproducible and independent of threads: std::mt19937_64
// seeded with the seed gives spot j the j-th number of its sequence as key,
// and within each kind of data (Bragg, continuous; a spot's kind is that of
// its first reflection) the spots with the smallest keys are free.  A kind
// of n spots gives round(fraction * n) free spots, at least one when the
// fraction is above 0 and n >= 2, and always leaves one spot working.
#pragma once

#include <cstdint>
#include <string>

namespace sarvoke {

// Marks the free spots of spots 1..nspots (free[j] = 1), given the kind of
// each (continuous[j] != 0).  free and continuous have nspots + 1 entries.
void choose_free_spots(int nspots, const unsigned char* continuous, double fraction,
                       std::uint64_t seed, unsigned char* free);

// Start of a structure-factor call: chooses the free set of the run's
// options for the spots in the X-ray tables and clears the free sums.
void begin_free_set();
// True when the run has a free set.
bool free_set_active();
// True when spot j is free in this call.
bool is_free_spot(int j);
// The statistics of the free spots of this call (add_spot_stats adds to them).
struct XrayStatsTable;
XrayStatsTable& free_xray_stats();
// End of the call: the free R-factors go to free_figures.
void finish_free_set();
// The statistics line of the free R-factors of a kind (0 Bragg, 1 continuous).
std::string free_r_line(int kind);

}  // namespace sarvoke
