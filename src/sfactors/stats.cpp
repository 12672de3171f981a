/*
 * Gathers agreement sums of completed spots into the global XrayStats, separately for Bragg and
 * continuous data, and turns them into R-factors. At the end of a call it also stores totals in
 * the cycle results and the weight analysis and can print tables. The calls come in a fixed order:
 * clear_xray_stats, then add_spot_stats once per spot, then finish_xray_stats once. Clearing also
 * resets the Cruickshank spectrum and starts the free set, and finishing closes it. set1 leaves
 * out rejected unobserved spots, and set2 leaves out every unobserved spot.
 */
#include "sfactors/stats.h"

#include <cmath>
#include <string>

#include "common/control.h"
#include "common/cycle.h"
#include "common/format.h"
#include "common/xray.h"
#include "io/listing.h"
#include "lsq/weights.h"
#include "sfactors/free_set.h"

namespace sarvoke {

// add_spot_stats takes any table by reference, but its spectrum bins always go to the global
// CruickshankSpectrum.
XrayStatsTable XrayStats;

void clear_xray_stats() {
  XrayStats = XrayStatsTable{};
  CruickshankSpectrum = CruickshankSpectrumTable{};
  begin_free_set();
}

void add_spot_stats(XrayStatsTable& t, int cls, bool continuous, double Fo, double K, double Fc,
                    double D, double w) {
  XrayKindStats& k = t.kind[continuous ? 1 : 0];
  // Class 4 adds no sums and class 3 adds to set1 only. Classes 1 and 2 add to both, so rejected
  // observed spots still count in both sets.
  if (cls != 4) {
    // Clamping gives zero instead of NaN for a negative weight in the square-root-weighted sums.
    // The w Fo^2 and w D^2 terms still use the raw weight.
    const double sw = std::sqrt(std::max(w, 0.0));
    // The order of v follows the StatSum enum, so v[n] lands in the matching named sum.
    const double v[STAT_SUMS] = {w * Fo * Fo, sw * K * Fo, std::fabs(sw * K * D), K * Fo,
                                 std::fabs(K * D),  K * Fc,     w * D * D};
    for (int n = 0; n < STAT_SUMS; ++n) k.set1[n] += v[n];
    ++k.count1;
    if (cls != 3) {
      for (int n = 0; n < STAT_SUMS; ++n) k.set2[n] += v[n];
      ++k.count2;
    }
  }
  if (t.spectrum) {
    const double kfo = K * Fo;
    // Bins run from 1 to 10. Example with fmin=1 and inv_log_factor=1/ln 2: kfo=8 gives x=4, so
    // bin 4; kfo=0.5 gives x=0, so bin 1. A non-positive kfo or an unset fmin goes to bin 1.
    int b = 1;
    if (kfo > 0.0 && t.fmin > 0.0) {
      const double x = std::log(kfo / t.fmin) * t.inv_log_factor + 1.0;
      // An infinite or undefined position (an amplitude at the edge of the
      // doubles) is not an index: it goes to the bin its size points to.
      if (!std::isfinite(x)) b = kfo > t.fmin ? 10 : 1;
      else b = x < 1.0 ? 1 : x > 10.0 ? 10 : static_cast<int>(x);
    }
    // The spectrum counts every class, including the rejected ones.
    CruickshankSpectrum.count[b - 1] += 1.0;
    CruickshankSpectrum.ampsum[b - 1] += kfo;
    CruickshankSpectrum.wsqsum[b - 1] += w * D * D;
  }
  if (cls == 2) ++k.rejected_observed;
  if (cls == 4) ++k.rejected_unobserved;
}

RFactors r_factors(const std::array<double, STAT_SUMS>& s) {
  RFactors r;
  // Each R-factor stays at -1 when its denominator is not positive. Example: KD=5 and KFo=100 give
  // a normal R of 5.0.
  if (s[SUM_KFO] > 0.0) r.normal = 100.0 * s[SUM_KD] / s[SUM_KFO];
  if (s[SUM_WFO2] > 0.0) r.weighted = 100.0 * std::sqrt(s[SUM_WD2] / s[SUM_WFO2]);
  if (s[SUM_SQW_KFO] > 0.0) r.simple = 100.0 * s[SUM_SQW_KD] / s[SUM_SQW_KFO];
  return r;
}

namespace {

// A negative value, meaning no denominator, prints as blanks of the same width.
std::string rfield(double v, int w) { return v < 0.0 ? blanks(w) : fF(v, w, 2); }

// With trig set, one table is printed under trigonometric labels; otherwise kind 1 selects the
// continuous labels.
void print_table(const XrayKindStats& k, int kind, bool trig, std::string_view routine) {
  const RFactors r1 = r_factors(k.set1), r2 = r_factors(k.set2);
  const bool cont = kind == 1;
  pagctl(4, routine, 14);
  lst("");
  lst(trig ? "-X-ray Data Statistics" : cont ? "-Continuous X-ray Data Statistics"
                                          : "-Bragg X-ray Data Statistics");
  lst(blanks(17) + "Excl Rej-Unobs    Excl Unobs");
  lst(" No of Spots" + fI(k.count1, 19) + fI(k.count2, 14));
  lst(std::string(cont ? " Sum of Scale*FO" : " Sum of Scale*Fo") + fF(k.set1[SUM_KFO], 15, 2) +
      fF(k.set2[SUM_KFO], 14, 2));
  lst(std::string(cont ? " Sum of Gc" : " Sum of Fc") + fF(k.set1[SUM_KFC], 21, 2) +
      fF(k.set2[SUM_KFC], 14, 2));
  lst(std::string(trig || cont ? " Sum of Abs Delta" : " Sum of Abs DeltA") +
      fF(k.set1[SUM_KD], 14, 2) + fF(k.set2[SUM_KD], 14, 2));
  lst(" R-Factors");
  lst("   Normal" + rfield(r1.normal, 22) + rfield(r2.normal, 14));
  if (trig) {
    lst("   Weighted Quadratic" + rfield(r1.weighted, 10) + rfield(r2.weighted, 14));
    lst("   Weighted Normal" + rfield(r1.simple, 13) + rfield(r2.simple, 14));
  } else {
    lst("   Weighted" + rfield(r1.weighted, 20) + rfield(r2.weighted, 14));
    lst(std::string(cont ? "   Simpletons" : "   Simpletion") + rfield(r1.simple, 18) +
        rfield(r2.simple, 14));
  }
  if (free_set_active()) lst(free_r_line(kind));
  if (cont) lst("");
  lst(" Spots Rejected from Least Squares --" + fI(k.rejected_observed, 4) +
      (trig ? " Observed," : cont ? " obserbed," : " Obserbed,") + fI(k.rejected_unobserved, 4) +
      " Unobserved");
}

}  // namespace

void finish_xray_stats(bool print_tables, int run_mode, bool trig, std::string_view routine) {
  XrayStatsTable& t = XrayStats;
  for (int kind = 0; kind < 2; ++kind) {
    const XrayKindStats& k = t.kind[kind];
    // A kind with no set1 spots leaves its results untouched and prints nothing. This also keeps
    // the mean below from dividing by zero.
    if (k.count1 <= 0) continue;
    const RFactors r = r_factors(k.set1);
    const double sum = k.set1[SUM_WD2], mean = sum / k.count1;
    // An undefined R-factor is stored as 0.
    const double normal = r.normal < 0.0 ? 0.0 : r.normal;
    const double weighted = r.weighted < 0.0 ? 0.0 : r.weighted;
    if (kind == 0) {
      CycleResults.real[5] = weighted;
      CycleResults.real[6] = normal;
      CycleResults.real[15] = sum;
      CycleResults.real[16] = mean;
      CycleResults.integer[6] = k.count1;
      WeightAnalysis.sum[WA_BRAGG] = sum;
      WeightAnalysis.count[WA_BRAGG] = k.count1;
    } else {
      CycleResults.real[RESULT_CONTINUOUS_R] = normal;
      CycleResults.real[RESULT_CONTINUOUS_R + 1] = weighted;
      CycleResults.real[RESULT_CONTINUOUS_R + 2] = sum;
      CycleResults.real[RESULT_CONTINUOUS_R + 3] = mean;
      CycleResults.integer[8] = k.count1;
      WeightAnalysis.sum[WA_CONTINUOUS] = sum;
      WeightAnalysis.count[WA_CONTINUOUS] = k.count1;
    }
    // clear_xray_stats does not reset these totals, nor CycleState.n_data, so they keep adding up
    // from whatever they held before.
    CycleResults.real[7] += sum;
    WeightAnalysis.sum[WA_OVERALL] += sum;
    WeightAnalysis.count[WA_OVERALL] += k.count1;
    CycleState.n_data += k.count1;
    if (print_tables) print_table(k, kind, trig, routine);
    if (run_mode != 0) {
      pagctl(4, routine, 4);
      lst("");
      lst(std::string(kind == 0 ? "-Xray Data Sigma(W*D**2)" : "-Non-Bragg Sigma(W*D**2)") +
          fE(sum, 9, 2) + ", Mean" + fE(mean, 9, 2));
      // After the Bragg kind this shows the running total so far; after the continuous kind it
      // also includes the continuous sum.
      lst(" Overall   Sigma(W*D**2)" + fE(CycleResults.real[7], 9, 2));
    }
  }
  // This is set even when there are no Bragg spots, in which case it is 0.
  CruickshankSpectrum.bragg_used = t.kind[0].count1;
  finish_free_set();
  if (print_tables) {
    pagctl(4, routine, 4);
    lst("");
    lst(std::string(trig ? "-Normal Scattering from Unit Cell --" : "-Normal Scattering From Unit Cell --") +
        fF(t.electrons, trig ? 9 : 8, 1) + (trig ? " electrons" : " Electrons"));
    // The solvent-corrected line appears only when that content is above 0.01.
    if (t.electrons_water > 0.01)
      lst(std::string(trig ? " Water corrected Scattering from Unit Cell --"
                           : " Water Corrected Scattering From Unit Cell --") +
          fF(t.electrons_water, trig ? 9 : 8, 1) + (trig ? " electrons" : " Electrons"));
  }
}

}  // namespace sarvoke
