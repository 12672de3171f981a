/*
 * Holds the steps a structure-factor call shares before and after its spots. The call switches the
 * run mode, sizes the reflection table, finds each spot's first reflection, checks the division
 * factor and punches the header. It then calls sf_apply_spot once per spot, after filling
 * Reflections for that spot's reflections. sf_apply_spot lists and punches the spot, adds it to
 * the normal or free statistics and, in refinement, adds a derivative row to the normal equations.
 * The registered observer sees every applied spot until reset_sfactors clears it.
 */
#include "sfactors/sfcall.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/control.h"
#include "common/format.h"
#include "common/model.h"
#include "common/params.h"
#include "common/xray.h"
#include "geometry/coords.h"
#include "io/abort.h"
#include "io/listing.h"
#include "io/runfiles.h"
#include "lsq/normal.h"
#include "sfactors/free_set.h"
#include "sfactors/plot_data.h"
#include "sfactors/sfactors.h"
#include "sfactors/stats.h"

namespace sarvoke {

ReflectionStore Reflections;

namespace {
SpotObserver g_observer;
}  // namespace

void ReflectionStore::size() {
  // The table is sized once, 1-based with cap::REFL + 1 entries; later calls keep its values.
  if (!A.empty()) return;
  A.resize(cap::REFL + 1);
  B.resize(cap::REFL + 1);
  Mod.resize(cap::REFL + 1);
  Phase.resize(cap::REFL + 1);
}

ReflectionValues sf_reflection_values(int i) {
  const ReflectionStore& r = Reflections;
  // An index outside 1..cap::REFL, or a table not yet sized, gives default values.
  if (i < 1 || i > cap::REFL || r.A.empty()) return {};
  return {r.A[i], r.B[i], r.Mod[i], r.Phase[i]};
}

void set_spot_observer(SpotObserver observer) { g_observer = std::move(observer); }

void sf_notify_observer(int spot, double Fc, const double* d, int n) {
  if (g_observer) g_observer(spot, Fc, d, n);
}

void reset_sfactors() {
  reset_bessel_phase();
  reset_trig_phase();
  g_observer = {};
}

int sf_switch_run_mode() {
  // The mode is written back, so later calls also see 3 once A > 0 and B is effectively zero.
  if (run.RunMode == 2 && std::fabs(xray.B) < 1e-20 && xray.A > 0.0) run.RunMode = 3;
  return run.RunMode;
}

void sf_spot_reflections(std::vector<int>& first) {
  const int nspots = xray.NSPOTS;
  // Entries 0 and NSPOTS + 1 stay 0. For spot counts 2 and 3, first[1] = 1 and first[2] = 3.
  first.assign(static_cast<size_t>(nspots) + 2, 0);
  int i = 1;
  for (int j = 1; j <= nspots; ++j) {
    first[j] = i;
    i += xtables.spot[j].count;
  }
}

void sf_division_factor(const std::vector<int>& first, std::string_view routine,
                        std::string_view warning) {
  const ReflectionRow& r1 = xtables.refl[1];
  const bool first000 = r1.H == 0 && r1.K == 0 && r1.L == 0 && r1.M == 1;
  // With SF off or a leading 0 0 0 (M = 1), neither fmin nor inv_log_factor is touched.
  if (ctl[KW_SF] == 0 || first000) return;
  XrayStatsTable& st = XrayStats;
  double lo = 1e300, hi = -1e300;
  for (int j = 1; j <= xray.NSPOTS; ++j) {
    if (xtables.spot[j].weight < 0.0) continue;
    // The scale depends on the H of the spot's first reflection: H > 100 takes other[3], otherwise
    // other[1].
    const double K = xtables.refl[first[j]].H > 100 ? params.other[3].value : params.other[1].value;
    const double v = K * xtables.spot[j].Fobs;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  // hi >= lo only when at least one spot had a non-negative weight.
  if (hi >= lo) {
    // The factor rises only when the scaled range spans its tenth power. For lo = 1 and hi = 1e5
    // it becomes 10^0.5, about 3.162.
    if (std::pow(xray.division_factor, 10) * lo <= hi) {
      lo = std::max(lo, 0.00001);
      // Amplitudes near the largest double overflow the ratio; their tenth
      // root is taken through the logarithms and stays finite.
      const double ratio = hi / lo;
      xray.division_factor = std::isfinite(ratio) ? std::pow(ratio, 0.1)
                                                  : std::exp(0.1 * (std::log(hi) - std::log(lo)));
      warnpg(4);
      pagctl(4, routine, 2);
      lst(std::string(warning) + fF(xray.division_factor, 7, 3));
    }
    st.fmin = std::max(lo, 0.00001);
  }
  // A factor of 1 or less would make the logarithm zero or negative, so 0 is stored instead.
  st.inv_log_factor = xray.division_factor > 1.0 ? 1.0 / std::log(xray.division_factor) : 0.0;
}

void sf_punch_header() {
  if (ctl[KW_NH] == 0) {
    std::string date, time;
    datime(date, time);
    write_line(U_PUNCH, "FC" + repeat('/', 25) + "  Sarvoke " + time.substr(1, 8) + " " +
                            date.substr(2, 8) + "  " + repeat('/', 27));
    std::string title = model.title;
    // The title is padded or cut to exactly 72 columns.
    title.resize(72, ' ');
    write_line(U_PUNCH, title);
  }
  const UnitCell& c = model.cell;
  write_line(U_PUNCH, fF(c.a, 10, 5) + fF(c.b, 10, 5) + fF(c.c, 10, 5) + fF(c.alpha, 10, 5) +
                          fF(c.beta, 10, 5) + fF(c.gamma, 10, 5));
}

void sf_apply_spot(const SpotApplySettings& s, const SpotApplyInput& in) {
  // Derivative k goes into dvec[k - 1]. Only the first nv entries are written and passed on.
  static double dvec[cap::VPAR + 1];
  const int j = in.spot;
  const SpotRow& sp = xtables.spot[j];
  const ReflectionStore& R = Reflections;
  SpotInput si;
  si.S = in.S;
  si.continuous = in.continuous;
  si.Fobs = sp.Fobs;
  si.weight = sp.weight;
  si.K = in.K;
  si.Batt = in.Batt;
  si.s2 = in.s2;
  const SpotResult res = complete_spot(si, xray);
  // The run is aborted with the spot number, the weight and the scaled Fobs.
  if (res.negative_weight) {
    const ErrorValue v[4] = {{j, 0.0}, {0, res.w}, {0, in.K * sp.Fobs}, {0, 0.0}};
    abort_run(15, "NEGATIVE XRAY WEIGHT", v, 1, 3);
  }
  const int i0 = in.first;
  if (s.xr) {
    if (j > 1) pagctl(7, s.routine, sp.count);  // the first spot was charged with the title
    for (int r = 0; r < sp.count; ++r) {
      const int i = i0 + r;
      const ReflectionRow& rf = xtables.refl[i];
      std::string line = reflection_line(r == 0, j, i, rf.H, rf.K, rf.L, R.A[i], R.B[i], R.Mod[i],
                                         R.Phase[i], rf.M);
      // The spot's own columns follow only its last reflection.
      if (r == sp.count - 1) line += spot_fields(res, in.K, s.one_digit_exponent);
      lst(line);
    }
  }
  if (s.fc) {
    for (int r = 0; r < sp.count; ++r) {
      const int i = i0 + r;
      const ReflectionRow& rf = xtables.refl[i];
      write_line(U_PUNCH, punch_reflection(rf.H, rf.K, rf.L, rf.M, R.Mod[i], R.Phase[i],
                                           in.K * sp.Fobs, sp.count));
    }
    write_line(U_PUNCH, punch_spot(res.cls));
  }
  // A spot of the free set is counted in statistics of its own and never
  // reaches the normal equations.
  const bool free_spot = is_free_spot(j);
  note_plot_spot(j, res.cls, in.K * res.Fo, in.K * res.Fc, free_spot);
  add_spot_stats(free_spot ? free_xray_stats() : XrayStats, res.cls, in.continuous, res.Fo, in.K,
                 res.Fc, res.D, res.w);
  const int nv = params.NVPAR;
  const int ntt = params.NTHREF + params.NTAREF;
  // A row is added only in refinement, for non-free spots of class 1 or 3, when parameters are
  // varied.
  if (s.derivs && !free_spot && (res.cls == 1 || res.cls == 3) && nv > 0) {
    // f converts summed reflection derivatives into derivatives of the attenuated Fc. It is 0 when
    // Fc0 is too small to divide by.
    const double f = res.Fc0 >= 1e-38 ? res.att / (in.K * res.Fc0) : 0.0;
    const int place0 = 4 * model.NSTRU + 4;
    for (int k = 1; k <= nv; ++k) {
      double d = 0.0;
      const int q = derivSlot(k);
      // A coordinate slot takes its sum only when sums were given and the slot is within nslot;
      // otherwise the derivative stays 0.
      if (q > 0) {
        if (in.slot && q <= s.nslot) d = f * in.slot[q - 1];
      } else if (k > ntt) {
        const int n = params.refined[k].number;
        const int scale = in.continuous_scale ? 3 : 1;  // the scale Fc was computed with
        // Parameters above ntt are the scale, the attenuation or, beyond 4 NSTRU + 4, placements.
        // Any other number gives 0.
        if (n == scale) {
          d = dFc_dscale(res, in.K);
        } else if (n == scale + 1) {
          d = dFc_datten(res, in.s2);
        } else if (n > place0) {
          if (!s.place_by_number) d = f * in.place[k - ntt - 1];
          else if (in.place && n - place0 - 1 < s.place_count) d = f * in.place[n - place0 - 1];
        }
      }
      dvec[k - 1] = d;
    }
    addobs(res.w, res.D, dvec);
    sf_notify_observer(j, res.Fc, dvec, nv);
  } else {
    // Without a row, the observer still gets Fc and nv, but a null derivative pointer.
    sf_notify_observer(j, res.Fc, nullptr, nv);
  }
}

}  // namespace sarvoke
