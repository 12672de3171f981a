// The trigonometric phase on the four-structure model in the global tables:
// Bragg amplitudes against the helical phase (two independent methods),
// every derivative of Fc against central differences of the whole phase,
// and the reflection 0 0 0 and special mode at the start of the call.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/control.h"
#include "common/cycle.h"
#include "common/format.h"
#include "common/model.h"
#include "common/params.h"
#include "common/xray.h"
#include "cycle/stepping.h"
#include "geometry/coords.h"
#include "geometry/geom_test_util.h"
#include "input/contact_input.h"
#include "io/runfiles.h"
#include "lsq/normal.h"
#include "lsq/weights.h"
#include "sfactors/bessel.h"
#include "sfactors/sfactors.h"
#include "sfactors/sf_test_model.h"
#include "support/clear_tables.h"
#include "support/four_structure_model.h"
#include "support/listing_capture.h"

namespace sarvoke {
namespace {

using testgeom::kDeg;

struct Refl {
  int H, K, L, M;
};

class TrigPhase : public ::testing::Test {
 protected:
  testing::ListingCapture capture;

  void SetUp() override { load(); }
  void TearDown() override {
    set_spot_observer({});
    BesselTable.exact = false;
  }

  // Every molecule helical (the Bessel phase needs it) unless one_residue;
  // Bragg spots only, one of two reflections.
  void load(bool one_residue = false) {
    testing::clear_model_and_cycle_tables();
    reset_xray_tables();
    reset_sfactors();
    testing::load_four_structure_model();
    if (!one_residue) model.molecule[3].helix_flag = 0;
    model.sf_method = 1;
    derive_unit_cell(15, 15, 30, 90 * kDeg, 90 * kDeg, 120 * kDeg, model.cell);
    model.title = "Trig phase test";
    params.other[1].value = 1.3;  // Bragg scale
    params.other[2].value = 2.0;  // Bragg attenuation
    xray.NTYPE = 3;
    xtables.type_code[1] = 2;
    xtables.type_code[2] = 3;
    xtables.type_code[3] = 104;
    const std::vector<std::vector<Refl>> spots = {
        {{1, 0, 0, 1}}, {{0, 1, 1, 2}},  {{1, 1, 2, 1}, {2, -1, 2, 1}}, {{2, -1, 3, 1}},
        {{1, 2, -4, 6}}, {{3, 0, 5, 1}}, {{0, 2, 7, 2}}};
    int i = 0, j = 0;
    for (const auto& s : spots) {
      for (const Refl& r : s) xtables.refl[++i] = {r.H, r.K, r.L, r.M};
      xtables.spot[++j] = {10.0 + j, 1.0 / (1.0 + j), static_cast<int>(s.size())};
    }
    xray.NREFL = i;
    xray.NSPOTS = j;
  }

  void run_phase(int mode, bool bessel = false) {
    run.RunMode = mode;
    coords();
    set_normal_size(params.NVPAR, 0);
    clear_normal(params.NVPAR);
    if (bessel) sfbess();
    else sftrig();
  }

  std::vector<ReflectionValues> values() {
    std::vector<ReflectionValues> v;
    for (int i = 1; i <= xray.NREFL; ++i) v.push_back(sf_reflection_values(i));
    return v;
  }
};

// With exact Bessel functions the helical sums are the trigonometric sums
// regrouped, and the two phases agree to round-off.  With the table (linear
// interpolation, error below 3.2e-4 per J_n) summed over 18 atoms x 10
// residues x 4 molecules of about 6 electrons they agree within 0.5
// electrons, as the helical phase agrees with a direct sum.
TEST_F(TrigPhase, BraggAmplitudesAgreeWithTheHelicalPhase) {
  for (int nhel : {1, 2}) {
    for (bool exact : {true, false}) {
      load();
      model.helix.NHEL = nhel;
      run_phase(2);
      const std::vector<ReflectionValues> trig = values();
      BesselTable.exact = exact;
      load();
      model.helix.NHEL = nhel;
      run_phase(2, true);
      const std::vector<ReflectionValues> bess = values();
      BesselTable.exact = false;
      double largest = 0.0;
      for (size_t i = 0; i < trig.size(); ++i) {
        const double tol = exact ? 1e-7 * std::max(1.0, bess[i].Mod) : 0.5;
        EXPECT_NEAR(trig[i].A, bess[i].A, tol) << "reflection " << i + 1 << " strands " << nhel;
        EXPECT_NEAR(trig[i].B, bess[i].B, tol) << "reflection " << i + 1 << " strands " << nhel;
        EXPECT_NEAR(trig[i].Mod, bess[i].Mod, tol * std::sqrt(6.0)) << "reflection " << i + 1;
        largest = std::max(largest, trig[i].Mod);
      }
      EXPECT_GT(largest, 50.0);  // the comparison is not between small numbers
    }
  }
}

// Thetas, taus, structure others (Ep-X, Ep-Y, Ep-Z, S), the scale and
// attenuation, and the placement others Mu, U, V, W of both positions, with
// one molecule of a single residue and with a double helix.
TEST_F(TrigPhase, EveryDerivativeOfFcMatchesCentralDifferences) {
  for (int nhel : {1, 2}) {
    auto setup = [&] {
      load(true);
      model.helix.NHEL = nhel;
      testing::set_refined({4, 5, 6, 14}, {5, 13},
                           {1, 2, 5, 6, 7, 8, 12, 16, 21, 22, 23, 24, 25, 26, 27, 28});
    };
    setup();
    std::map<int, std::vector<double>> deriv;
    std::map<int, double> fc;
    set_spot_observer([&](int j, double Fc, const double* d, int n) {
      fc[j] = Fc;
      if (d) deriv[j].assign(d, d + n);
    });
    run_phase(0);
    ASSERT_EQ(deriv.size(), static_cast<size_t>(xray.NSPOTS));
    auto value = [](int k) -> double& {
      const int n = params.refined[k].number;
      if (k <= params.NTHREF) return model.atom[n].theta;
      if (k <= params.NTHREF + params.NTAREF) return model.atom[n].tau;
      return params.other[n].value;
    };
    for (int k = 1; k <= params.NVPAR; ++k) {
      std::map<int, double> side[2];
      const double h = 1e-6;
      for (int sd = 0; sd < 2; ++sd) {
        setup();
        value(k) += sd == 0 ? h : -h;
        set_spot_observer([&](int j, double Fc, const double*, int) { side[sd][j] = Fc; });
        run_phase(2);
      }
      bool moves = false;
      for (int j = 1; j <= xray.NSPOTS; ++j) {
        const double num = (side[0][j] - side[1][j]) / (2 * h);
        moves = moves || std::fabs(num) > 1e-3;
        EXPECT_NEAR(deriv[j][k - 1], num, 2e-6 * std::max(1.0, std::fabs(num)))
            << "spot " << j << " parameter " << k << " (" << params.refined[k].number
            << ") strands " << nhel;
      }
      EXPECT_TRUE(moves) << "parameter " << k << " moves no spot";
    }
  }
}

TEST_F(TrigPhase, SpecialModeStopsTheFirstCall) {
  xray.special_mode = 1;
  EXPECT_EQ(testing::expect_run_end([this] { run_phase(0); }), 1);
  const auto lines = capture.lines(U_LIST);
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("ERROR 31") != std::string::npos && l.find("M=0 REQUEST IN TRIG") != std::string::npos;
  }));
}

// A Cruickshank run whose observed range needs a larger division factor
// says so in the trig phase's words.
TEST_F(TrigPhase, DivisionFactorWarning) {
  ctl[KW_SF] = 1;
  xray.division_factor = 1.01;
  run_phase(2);
  const auto lines = capture.lines(U_LIST);
  const auto w = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.rfind(" +++ Fo RANGE HAS CAUSED DIV FACTOR TO BE", 0) == 0;
  });
  ASSERT_NE(w, lines.end());
  // K Fo runs from 1.3 * 10 to 1.3 * 16: the factor is (16/10)^0.1.
  EXPECT_EQ(w->substr(41), fF(std::pow(1.6, 0.1), 7, 3));
}

// 0 0 0 with M = 1 ends the spot loop in every cycle; only a cycle that is
// not a refinement and lists the reflections says so.
TEST_F(TrigPhase, ReflectionZeroEndsTheSpotLoop) {
  struct Case {
    int mode;
    bool xr;
    bool warning;
  };
  for (const Case c : {Case{0, true, false}, Case{0, false, false}, Case{2, true, true},
                       Case{2, false, false}}) {
    testing::ListingCapture local;
    load();
    testing::set_refined({4}, {}, {1, 21});
    ctl[KW_XR] = c.xr ? 1 : 0;
    xtables.refl[5] = {0, 0, 0, 1};  // spot 4
    int seen = 0;
    set_spot_observer([&](int, double, const double*, int) { ++seen; });
    run_phase(c.mode);
    EXPECT_EQ(seen, 3) << c.mode << c.xr;
    const auto lines = local.lines(U_LIST);
    const auto w = std::find(lines.begin(), lines.end(), " +++ CYLINDRICAL TFM NOT POSSIBLE IN TRIG");
    EXPECT_EQ(w != lines.end(), c.warning) << c.mode << c.xr;
    if (c.warning) {
      EXPECT_EQ(*(w - 1), "");
      EXPECT_EQ(xray.NSPOTS, 7);
      EXPECT_EQ(CycleResults.integer[6], 3);  // statistics of the three spots
    }
  }
}

}  // namespace
}  // namespace sarvoke

namespace sarvoke {
namespace {

// The first stage may run on several threads: the listing, the punch
// records, the reflection values and the normal equations are the same bit
// for bit, with and without a 0 0 0 reflection ending the loop part-way.
TEST_F(TrigPhase, ThreadsChangeNothingThatIsWritten) {
  // The punch header carries the time of day: a clock that stands still, so
  // that the runs compared cannot fall on two sides of a second.
  set_time_source([] {
    std::tm t{};
    t.tm_year = 105;
    t.tm_mon = 3;
    t.tm_mday = 7;
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_sec = 3;
    return t;
  });
  struct Restore {
    ~Restore() { set_time_source(nullptr); }
  } restore;
  struct Outcome {
    std::string listing, punch;
    std::vector<double> a, rhs, refl;
  };
  auto once = [&](int threads, int mode, bool end) {
    testing::ListingCapture local;
    load();
    model.helix.NHEL = 2;
    if (end) xtables.refl[5] = {0, 0, 0, 1};
    testing::set_refined({4, 5, 6, 14}, {5, 13},
                         {1, 2, 5, 6, 7, 8, 12, 16, 21, 22, 23, 24, 25, 26, 27, 28});
    ctl[KW_XR] = ctl[KW_XS] = ctl[KW_FC] = 1;
    set_sf_threads(threads);
    run_phase(mode);
    set_sf_threads(0);
    flush_normal();
    Outcome o;
    o.listing = local.text(U_LIST);
    o.punch = local.text(U_PUNCH);
    testing::copy_normal_equations(o.a, o.rhs);
    for (const ReflectionValues& v : values()) o.refl.insert(o.refl.end(), {v.A, v.B, v.Mod, v.Phase});
    return o;
  };
  for (const int mode : {0, 2})
    for (const bool end : {false, true}) {
      const Outcome one = once(1, mode, end);
      EXPECT_NE(one.listing.find(" Structure Factor Amplitudes - Trig"), std::string::npos);
      for (int threads : {2, 3}) {
        const Outcome more = once(threads, mode, end);
        EXPECT_EQ(more.listing, one.listing) << threads << " " << mode << " " << end;
        EXPECT_EQ(more.punch, one.punch) << threads << " " << mode << " " << end;
        EXPECT_EQ(more.a, one.a) << threads << " " << mode << " " << end;
        EXPECT_EQ(more.rhs, one.rhs) << threads << " " << mode << " " << end;
        EXPECT_EQ(more.refl, one.refl) << threads << " " << mode << " " << end;
      }
    }
}

// A structure-factor cycle sums runs of reflections a row at a time; a
// refinement cycle sums them one by one.  Both list the same amplitudes:
// runs longer than a row, runs broken by 0 0 0 (M = 2), a gap in H or a new
// K, negative H and single reflections.
TEST_F(TrigPhase, RowsGiveTheAmplitudesOfSingleReflections) {
  auto amplitudes = [&](int mode) {
    load();
    model.helix.NHEL = 2;
    std::vector<Refl> refl;
    for (int h = -9; h <= 11; ++h) refl.push_back({h, 1, 2, 1});  // 21: a row of 16 and one of 5
    for (int h = -2; h <= 2; ++h) refl.push_back({h, 0, 0, h == 0 ? 2 : 1});
    for (int h : {3, 4, 6, 7}) refl.push_back({h, -2, 5, 1});
    refl.push_back({5, 3, -1, 1});
    refl.push_back({6, 4, -1, 1});
    int i = 0;
    for (const Refl& r : refl) {
      xtables.refl[++i] = {r.H, r.K, r.L, r.M};
      xtables.spot[i] = {10.0 + i, 1.0, 1};
    }
    xray.NREFL = xray.NSPOTS = i;
    run_phase(mode);
    return values();
  };
  const std::vector<ReflectionValues> single = amplitudes(0), rows = amplitudes(2);
  ASSERT_EQ(rows.size(), 32u);
  for (size_t i = 0; i < rows.size(); ++i) {
    const double tol = 1e-12 * (1.0 + single[i].Mod);
    EXPECT_NEAR(rows[i].A, single[i].A, tol) << i;
    EXPECT_NEAR(rows[i].B, single[i].B, tol) << i;
    EXPECT_NEAR(rows[i].Mod, single[i].Mod, tol) << i;
    EXPECT_GT(single[i].Mod, 0.0) << i;
  }
}

// The whole program on the crystalline example: every file it writes (the
// listing, punch, error and dump files, the JSON lines, the model files and
// the picture data) is the same byte for byte with 1, 2 and 3 threads in the
// structure-factor phase.
TEST(TrigRun, EveryOutputIsTheSameOnOneTwoAndThreeThreads) {
  namespace fs = std::filesystem;
  const fs::path deck = fs::path(SARVOKE_SOURCE_DIR) / "examples" / "crystal_trig.dat";
  std::map<std::string, std::string> first;
  for (int threads : {1, 2, 3}) {
    const fs::path dir = testing::make_temp_dir("trig_threads");
    // BLAS keeps one thread: its own threads may reorder the solver's sums.
    const std::string cmd = "OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=" + std::to_string(threads) +
                            " SARVOKE_FROZEN_CLOCK='2005-04-07 09:05:03' '" + SARVOKE_BIN +
                            "' '" + deck.string() + "' -o '" + (dir / "out").string() +
                            "' > '" + (dir / "console.out").string() + "' 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << testing::read_file(dir / "console.out");
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(dir / "out"))
      files[e.path().filename().string()] = testing::read_file(e.path());
    EXPECT_GE(files.size(), 5u);
    EXPECT_TRUE(files.count("crystal_trig.jsonl")) << "no JSON lines";
    EXPECT_TRUE(files.count("crystal_trig.cyc")) << "no dump file";
    if (threads == 1) {
      first = files;
    } else {
      ASSERT_EQ(files.size(), first.size()) << threads;
      for (const auto& [name, text] : first) EXPECT_EQ(files[name], text) << name << " " << threads;
    }
    fs::remove_all(dir);
  }
}

}  // namespace
}  // namespace sarvoke
