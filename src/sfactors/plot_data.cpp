/*
 * Keeps each spot's class, scaled observed and calculated amplitudes and free flag from the latest
 * structure-factor call, and writes them as text tables. note_plot_spot stores values in a fixed
 * array by spot number and restarts the count when spot 1 arrives. write_plot_data walks the spots
 * to find each one's first reflection and splits them on H >= 100 into continuous and Bragg spots.
 * It writes continuous spots by layer line, then a finely sampled curve per layer line through
 * continuous_curve, then the Bragg list. reset_plot_data empties the count.
 */
#include "sfactors/plot_data.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "common/capacities.h"
#include "common/format.h"
#include "common/run_options.h"
#include "common/xray.h"
#include "io/run_outputs.h"
#include "sfactors/sfactors.h"

namespace sarvoke {

namespace {

struct PlotSpot {
  int cls = 0;
  double KFo = 0.0, KFc = 0.0;
  bool free_spot = false;
};

// 241 samples span lo..hi inclusive, so the grid step is (hi - lo) / 240.
constexpr int CURVE_POINTS = 241;  // per layer line

// Index 0 is unused, so spot j lives at kept[j].
PlotSpot kept[cap::SPOT + 1];  // sized once
int nkept = 0;                 // spots 1..nkept of the last call

// A null handle counts as success unless output_failed() reports a failure; the file is closed
// even when writing failed, and both steps must succeed.
bool write_file(const char* suffix, const std::string& text) {
  std::string path;
  std::FILE* f = open_output(suffix, path);
  if (!f) return !output_failed();
  const bool ok = write_output(f, path, text);
  return close_output(f, path) && ok;
}

// The calculated amplitude along each layer line of the continuous spots
// `cont` (in layer-line order), on a fine grid of R over the observed range.
bool write_curves(const std::vector<int>& cont, const std::vector<int>& first) {
  std::string text =
      "# calculated amplitude along each layer line of the continuous data (the model of the\n"
      "# last structure-factor call), one block per layer line\n";
  std::vector<double> R(CURVE_POINTS), KFc(CURVE_POINTS);
  bool any = false;
  // cont arrives sorted by layer line, so each layer line is one contiguous run [a, b) found by
  // the inner loop.
  for (std::size_t a = 0; a < cont.size();) {
    const int L = xtables.refl[first[cont[a]]].L;
    double lo = 1e300, hi = -1e300;
    std::size_t b = a;
    for (; b < cont.size() && xtables.refl[first[cont[b]]].L == L; ++b) {
      const double r = xtables.refl[first[cont[b]]].K / 1000.0;
      lo = std::min(lo, r);
      hi = std::max(hi, r);
    }
    a = b;
    // The range is widened by 5% on each side, or by 0.005 when all radii are equal; e.g. lo =
    // 0.1, hi = 0.3 gives a grid from 0.09 to 0.31, and lo never drops below 0.
    const double pad = hi > lo ? 0.05 * (hi - lo) : 0.005;
    lo = std::max(0.0, lo - pad);
    hi += pad;
    for (int k = 0; k < CURVE_POINTS; ++k) R[k] = lo + (hi - lo) * k / (CURVE_POINTS - 1);
    const int n = continuous_curve(L, R.data(), CURVE_POINTS, KFc.data());
    // A layer line with no computed points gets no block and no separator.
    if (n == 0) continue;
    if (any) text += "\n\n";
    any = true;
    text += printf_text("# layer line %d\n# R  scale*Fc\n", L);
    for (int k = 0; k < n; ++k) text += printf_text("%.5f %.3f\n", R[k], KFc[k]);
  }
  // With no block at all, no file is written and the call still succeeds.
  return !any || write_file("_curves.dat", text);
}

}  // namespace

void note_plot_spot(int j, int cls, double KFo, double KFc, bool free_spot) {
  if (!run_options.plot_data || j < 1 || j > cap::SPOT) return;
  // Spot 1 marks a new call, so the count restarts before the first spot is stored.
  if (j == 1) nkept = 0;
  kept[j] = {cls, KFo, KFc, free_spot};
  nkept = std::max(nkept, j);
}

void reset_plot_data() { nkept = 0; }

bool write_plot_data() {
  // No spots noted means no files and success.
  if (nkept == 0) return true;
  std::vector<int> first(nkept + 1), cont, bragg;
  // first[j] is the index of spot j's first reflection, the sum of the reflection counts before
  // it; counts 3 and 2 give first[1] = 1 and first[2] = 4.
  for (int j = 1, i = 1; j <= nkept; ++j) {
    first[j] = i;
    i += xtables.spot[j].count;
    (xtables.refl[first[j]].H >= 100 ? cont : bragg).push_back(j);
  }
  bool ok = true;
  if (!cont.empty()) {
    // A stable sort keeps spot order among spots with the same layer line and K.
    std::stable_sort(cont.begin(), cont.end(), [&](int a, int b) {
      const ReflectionRow &ra = xtables.refl[first[a]], &rb = xtables.refl[first[b]];
      return ra.L != rb.L ? ra.L < rb.L : ra.K < rb.K;
    });
    std::string text = "# continuous data of the last structure-factor call, one block per layer line\n";
    int layer = 0;
    bool started = false;
    for (int j : cont) {
      const ReflectionRow& r = xtables.refl[first[j]];
      if (!started || r.L != layer) {
        if (started) text += "\n\n";
        layer = r.L;
        started = true;
        text += printf_text("# layer line %d\n# R  scale*Fo  scale*Fc  class  spot  free\n", layer);
      }
      const PlotSpot& p = kept[j];
      // K holds the radius times 1000, so it is divided back into R.
      text += printf_text("%.4f %.3f %.3f %d %d %d\n", r.K / 1000.0, p.KFo, p.KFc, p.cls, j,
                   p.free_spot ? 1 : 0);
    }
    ok = write_file("_layers.dat", text) && ok;
    ok = write_curves(cont, first) && ok;
  }
  if (!bragg.empty()) {
    std::string text =
        "# Bragg spots of the last structure-factor call\n"
        "# spot  H  K  L  scale*Fo  scale*Fc  class  free\n";
    for (int j : bragg) {
      const ReflectionRow& r = xtables.refl[first[j]];
      const PlotSpot& p = kept[j];
      text += printf_text("%d %d %d %d %.3f %.3f %d %d\n", j, r.H, r.K, r.L, p.KFo, p.KFc, p.cls,
                   p.free_spot ? 1 : 0);
    }
    ok = write_file("_bragg.dat", text) && ok;
  }
  return ok;
}

}  // namespace sarvoke
