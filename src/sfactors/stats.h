// X-ray data statistics of a structure-factor call: agreement sums per data
// kind (Bragg, continuous), rejected-spot counts, the Cruickshank spectrum,
// the electron content of the cell, the R-factors and their tables, and
// the results kept for the run summary, the table functions and the weight
// analysis.  Shared by both structure-factor phases.
#pragma once

#include <array>
#include <string_view>

namespace sarvoke {

// The seven sums of one statistics set.
enum StatSum { SUM_WFO2, SUM_SQW_KFO, SUM_SQW_KD, SUM_KFO, SUM_KD, SUM_KFC, SUM_WD2, STAT_SUMS };

struct XrayKindStats {
  std::array<double, STAT_SUMS> set1{}, set2{};
  int count1 = 0, count2 = 0;
  int rejected_observed = 0, rejected_unobserved = 0;
};

struct XrayStatsTable {
  XrayKindStats kind[2];        // 0 Bragg, 1 continuous
  double electrons = 0.0;       // normal electron content of the cell
  double electrons_water = 0.0; // solvent-corrected content
  // Cruickshank spectrum inputs of the call.
  bool spectrum = false;        // the run type asks for the spectrum
  double fmin = 0.0;            // smallest positive scaled Fo
  double inv_log_factor = 0.0;  // 1 / ln(division factor)
};
extern XrayStatsTable XrayStats;

// Clears the sums, counts, totals and the spectrum.
void clear_xray_stats();

// One completed spot (Fo, Fc and D on the observed scale before K).
void add_spot_stats(XrayStatsTable& t, int cls, bool continuous, double Fo, double K, double Fc,
                    double D, double w);

// R-factors of one set, percent: normal, weighted, and the third (sqrt(w)
// weighted); a zero denominator gives a negative value (printed as blanks).
struct RFactors {
  double normal = -1.0, weighted = -1.0, simple = -1.0;
};
RFactors r_factors(const std::array<double, STAT_SUMS>& s);

// After the last spot: keeps the results, adds to the cycle-wide sums and
// prints the tables (trig selects the single-table layout of the
// trigonometric phase).
void finish_xray_stats(bool print_tables, int run_mode, bool trig, std::string_view routine);

}  // namespace sarvoke
