/*
 * Chooses and tracks the cross-validation free spots of a structure-factor call. begin_free_set
 * gives each spot the kind of its first reflection and calls choose_free_spots, whose flags
 * is_free_spot then reads. free_stats is cleared there, filled by callers through free_xray_stats,
 * and read by finish_free_set and free_r_line.
 */
#include "sfactors/free_set.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "common/capacities.h"
#include "common/control.h"
#include "common/format.h"
#include "common/run_options.h"
#include "common/xray.h"
#include "sfactors/stats.h"

namespace sarvoke {

namespace {

// Sized once: keys, the spots of one kind and the flags of the call.
std::uint64_t key[cap::SPOT + 1];
int order[cap::SPOT + 1];
unsigned char kind_of[cap::SPOT + 1];
unsigned char free_flag[cap::SPOT + 1];
XrayStatsTable free_stats;

// n = 10 with fraction 0.05 gives lround(0.5) = 1; with 0.99 it gives 10, clamped to 9 so that one
// spot keeps working; fewer than two spots give none.
int free_count(int n, double fraction) {
  if (n < 2 || fraction <= 0.0) return 0;
  const int m = static_cast<int>(std::lround(fraction * n));
  return std::clamp(m, 1, n - 1);
}

}  // namespace

void choose_free_spots(int nspots, const unsigned char* continuous, double fraction,
                       std::uint64_t seed, unsigned char* free) {
  nspots = std::clamp(nspots, 0, cap::SPOT);
  std::mt19937_64 rng(seed);
  // Keys are drawn for all spots in spot order before the split by kind, so a spot's key depends
  // only on the seed and its number.
  for (int j = 1; j <= nspots; ++j) {
    key[j] = rng();
    free[j] = 0;
  }
  for (int kind = 0; kind < 2; ++kind) {
    int n = 0;
    for (int j = 1; j <= nspots; ++j)
      if ((continuous[j] != 0) == (kind == 1)) order[n++] = j;
    const int m = free_count(n, fraction);
    if (m == 0) continue;
    // Ties of 64-bit keys are broken by the spot number.
    std::nth_element(order, order + m - 1, order + n, [](int a, int b) {
      return key[a] != key[b] ? key[a] < key[b] : a < b;
    });
    for (int k = 0; k < m; ++k) free[order[k]] = 1;
  }
}

bool free_set_active() { return run_options.free_fraction > 0.0; }

void begin_free_set() {
  free_stats = XrayStatsTable{};
  if (!free_set_active()) return;
  const int nspots = std::min(xray.NSPOTS, cap::SPOT);
  int i = 1;
  for (int j = 1; j <= nspots; ++j) {
    // i steps to the first reflection of spot j by adding each spot's reflection count; a spot
    // beyond the last reflection gets kind 0.
    kind_of[j] = i <= xray.NREFL && xtables.refl[i].H >= 100 ? 1 : 0;
    i += xtables.spot[j].count;
  }
  choose_free_spots(nspots, kind_of, run_options.free_fraction, run_options.free_seed, free_flag);
}

bool is_free_spot(int j) {
  return free_set_active() && j >= 1 && j <= std::min(xray.NSPOTS, cap::SPOT) && free_flag[j] != 0;
}

XrayStatsTable& free_xray_stats() { return free_stats; }

void finish_free_set() {
  if (!free_set_active()) return;
  free_figures = FreeSetFigures{};
  free_figures.cycle = run.cycle;
  for (int kind = 0; kind < 2; ++kind) {
    const XrayKindStats& k = free_stats.kind[kind];
    free_figures.r[kind] = r_factors(k.set1).normal;
    free_figures.spots[kind] = k.count1;
  }
}

std::string free_r_line(int kind) {
  const XrayKindStats& k = free_stats.kind[kind];
  auto field = [](double v, int w) { return v < 0.0 ? blanks(w) : fF(v, w, 2); };
  return "   Free Normal" + field(r_factors(k.set1).normal, 17) +
         field(r_factors(k.set2).normal, 14) + fI(k.count1, 6) + " free spots";
}

}  // namespace sarvoke
