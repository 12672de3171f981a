// The free set of cross-validation: its reproducible choice, that its spots
// leave the normal equations as if they were not in the data, and that an
// over-fitted model shows in the free R-factor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/control.h"
#include "common/cycle.h"
#include "common/model.h"
#include "common/params.h"
#include "common/run_options.h"
#include "common/xray.h"
#include "cycle/stepping.h"
#include "geometry/coords.h"
#include "geometry/geom_test_util.h"
#include "input/contact_input.h"
#include "io/runfiles.h"
#include "lsq/normal.h"
#include "lsq/weights.h"
#include "sfactors/free_set.h"
#include "sfactors/sfactors.h"
#include "sfactors/stats.h"
#include "sfactors/sf_test_model.h"
#include "support/four_structure_model.h"
#include "support/listing_capture.h"

namespace sarvoke {
namespace {

using testgeom::kDeg;

std::vector<int> chosen(int nspots, const std::vector<unsigned char>& cont, double fraction,
                        std::uint64_t seed) {
  std::vector<unsigned char> free(nspots + 1, 0);
  choose_free_spots(nspots, cont.data(), fraction, seed, free.data());
  std::vector<int> v;
  for (int j = 1; j <= nspots; ++j)
    if (free[j]) v.push_back(j);
  return v;
}

TEST(FreeSetChoice, SameSeedSameSpotsOtherSeedOtherSpotsPerKind) {
  const int n = 200;
  std::vector<unsigned char> cont(n + 1, 0);
  for (int j = 151; j <= n; ++j) cont[j] = 1;  // 150 Bragg, 50 continuous spots
  const std::vector<int> a = chosen(n, cont, 0.1, 7);
  EXPECT_EQ(chosen(n, cont, 0.1, 7), a);
  const std::vector<int> b = chosen(n, cont, 0.1, 8);
  EXPECT_NE(b, a);
  for (const std::vector<int>* v : {&a, &b}) {
    const auto ncont = std::count_if(v->begin(), v->end(), [](int j) { return j > 150; });
    EXPECT_EQ(v->size() - ncont, 15u);  // round(0.1 * 150) Bragg
    EXPECT_EQ(ncont, 5);                // round(0.1 * 50) continuous
  }
  // Not a block of neighbours: the spots are spread over the data.
  EXPECT_LT(a.front(), 60);
  EXPECT_GT(a[14], 90);
  // A spot's key does not depend on the other spots' kinds: with every spot
  // Bragg the Bragg choice of the smallest keys still contains the spots of
  // the smallest keys among the first 150.
  std::vector<unsigned char> all(n + 1, 0);
  const std::vector<int> c = chosen(n, all, 0.5, 7);
  for (int j : a) {
    if (j <= 150) {
      EXPECT_TRUE(std::binary_search(c.begin(), c.end(), j)) << j;
    }
  }
  // Small kinds: at least one free spot, never all of them.
  std::vector<unsigned char> two(3, 0);
  EXPECT_EQ(chosen(2, two, 0.01, 1).size(), 1u);
  EXPECT_EQ(chosen(2, two, 0.99, 1).size(), 1u);
  EXPECT_TRUE(chosen(1, two, 0.5, 1).empty());
  EXPECT_TRUE(chosen(n, cont, 0.0, 1).empty());
}

// The Bessel phase on the four-structure model with a few Bragg spots and
// continuous points (as in the phase's own tests).
class FreeSet : public ::testing::Test {
 protected:
  testing::ListingCapture capture;

  void TearDown() override { run_options = RunOptions{}; }

  void load(const std::vector<int>& drop = {}) {
    testing::load_helical_xray_model("Free set test", 4, drop);
    model.helix.NHEL = 1;
    testing::set_refined({4, 5, 6, 14}, {5, 13}, {1, 2, 3, 4, 5, 8, 12, 16, 21, 22, 23, 24, 25, 28});
  }

  void run_phase(int mode) {
    run.RunMode = mode;
    coords();
    set_normal_size(params.NVPAR, 0);
    clear_normal(params.NVPAR);
    sfbess();
    flush_normal();
  }

  std::vector<double> equations() const {
    std::vector<double> v, rhs;
    testing::copy_normal_equations(v, rhs);
    v.insert(v.end(), rhs.begin(), rhs.end());
    return v;
  }

  std::vector<int> free_spots() const {
    std::vector<int> v;
    for (int j = 1; j <= xray.NSPOTS; ++j)
      if (is_free_spot(j)) v.push_back(j);
    return v;
  }
};

TEST_F(FreeSet, FreeSpotsLeaveTheNormalEquationsAsIfTheyWereNotThere) {
  load();
  run_phase(0);
  const std::vector<double> all = equations();
  const int all_data = CycleState.n_data;

  load();
  run_options.free_fraction = 0.34;
  run_options.free_seed = 11;
  run_phase(0);
  const std::vector<int> free = free_spots();
  ASSERT_EQ(free.size(), 3u);  // two of six Bragg spots, one of three continuous points
  const std::vector<double> with_free = equations();
  const int free_data = CycleState.n_data;
  EXPECT_EQ(free_figures.spots[0] + free_figures.spots[1], 3);
  EXPECT_GE(free_figures.r[0], 0.0);
  EXPECT_GE(free_figures.r[1], 0.0);

  load(free);
  run_options = RunOptions{};
  run_phase(0);
  const std::vector<double> removed = equations();
  EXPECT_EQ(free_data, CycleState.n_data);
  EXPECT_EQ(free_data, all_data - 3);
  ASSERT_EQ(with_free.size(), removed.size());
  double largest = 0.0, diff_all = 0.0;
  for (size_t k = 0; k < removed.size(); ++k) {
    largest = std::max(largest, std::fabs(removed[k]));
    diff_all = std::max(diff_all, std::fabs(all[k] - removed[k]));
  }
  ASSERT_GT(largest, 0.0);
  for (size_t k = 0; k < removed.size(); ++k)
    EXPECT_NEAR(with_free[k], removed[k], 1e-12 * largest) << k;
  EXPECT_GT(diff_all, 1e-3 * largest);  // the free spots do count in a normal run
}

TEST_F(FreeSet, ListingGainsTheFreeLineOnlyWithTheOption) {
  for (bool with : {false, true}) {
    testing::ListingCapture local;
    load();
    ctl[KW_XS] = 1;
    if (with) run_options.free_fraction = 0.34;
    run_phase(2);
    const std::string text = local.text(U_LIST);
    EXPECT_NE(text.find("-Bragg X-ray Data Statistics"), std::string::npos);
    const auto n = [&](const std::string& s) {
      size_t c = 0;
      for (size_t p = text.find(s); p != std::string::npos; p = text.find(s, p + 1)) ++c;
      return c;
    };
    EXPECT_EQ(n("   Free Normal"), with ? 2u : 0u);
    EXPECT_EQ(n(" free spots"), with ? 2u : 0u);
  }
}

// Twenty parameters against six working spots: the refinement fits the
// working spots, whose observed amplitudes no model of this kind explains,
// and the free spots show it.
TEST_F(FreeSet, OverFittedModelHasAFreeRFactorAboveTheWorkingOne) {
  load();
  run_options.free_fraction = 0.34;
  const int nv = params.NVPAR;
  ASSERT_EQ(nv, 20);
  auto value = [](int k) -> double& {
    const int n = params.refined[k].number;
    if (k <= params.NTHREF) return model.atom[n].theta;
    if (k <= params.NTHREF + params.NTAREF) return model.atom[n].tau;
    return params.other[n].value;
  };
  auto working_sum = [] {
    return XrayStats.kind[0].set1[SUM_WD2] + XrayStats.kind[1].set1[SUM_WD2];
  };
  run_phase(0);
  const double start_sum = working_sum();
  const double start_r = r_factors(XrayStats.kind[0].set1).normal;
  double mu = 1e-3;
  for (int it = 0; it < 40; ++it) {
    run_phase(0);
    const double before = working_sum();
    // Levenberg-Marquardt step on the normal equations.
    std::vector<double> A(nv * nv), x(nv);
    for (int i = 1; i <= nv; ++i) {
      x[i - 1] = normal_system.rhs[i - 1];
      for (int j = 1; j <= nv; ++j)
        A[(i - 1) * nv + j - 1] = normal_system.at(std::min(i, j), std::max(i, j));
      A[(i - 1) * nv + i - 1] += mu * (A[(i - 1) * nv + i - 1] + 1e-12);
    }
    for (int c = 0; c < nv; ++c) {
      int p = c;
      for (int r = c + 1; r < nv; ++r)
        if (std::fabs(A[r * nv + c]) > std::fabs(A[p * nv + c])) p = r;
      for (int k = 0; k < nv; ++k) std::swap(A[c * nv + k], A[p * nv + k]);
      std::swap(x[c], x[p]);
      for (int r = c + 1; r < nv; ++r) {
        const double f = A[r * nv + c] / A[c * nv + c];
        for (int k = c; k < nv; ++k) A[r * nv + k] -= f * A[c * nv + k];
        x[r] -= f * x[c];
      }
    }
    for (int c = nv - 1; c >= 0; --c) {
      for (int k = c + 1; k < nv; ++k) x[c] -= A[c * nv + k] * x[k];
      x[c] /= A[c * nv + c];
    }
    for (int k = 1; k <= nv; ++k) value(k) += x[k - 1];
    run_phase(2);
    if (working_sum() < before) {
      mu = std::max(mu / 3.0, 1e-9);
    } else {
      for (int k = 1; k <= nv; ++k) value(k) -= x[k - 1];
      mu *= 10.0;
    }
  }
  run_phase(2);
  const double working_r = r_factors(XrayStats.kind[0].set1).normal;
  const double free_r = free_figures.r[0];
  RecordProperty("start_r", std::to_string(start_r));
  RecordProperty("working_r", std::to_string(working_r));
  RecordProperty("free_r", std::to_string(free_r));
  EXPECT_LT(working_sum(), 0.05 * start_sum);
  EXPECT_LT(working_r, 0.5 * start_r);
  EXPECT_GT(free_r, 2.0 * working_r) << "working " << working_r << " free " << free_r;
}

}  // namespace
}  // namespace sarvoke
