// The Bessel phase on a realistic model in the global tables: amplitudes
// against a direct sum over every atom of every residue of the helices in
// the cell, continuous intensities against a cylindrical average of the
// direct sum, and every derivative of Fc against central differences of
// the whole phase.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <map>
#include <vector>

#include "common/constants.h"
#include "common/format.h"
#include "io/runfiles.h"
#include "common/control.h"
#include "common/cycle.h"
#include "common/model.h"
#include "common/params.h"
#include "common/xray.h"
#include "cycle/stepping.h"
#include "geometry/coords.h"
#include "geometry/geom_test_util.h"
#include "input/contact_input.h"
#include "lsq/normal.h"
#include "lsq/weights.h"
#include "sfactors/bessel.h"
#include "sfactors/scatter.h"
#include "sfactors/sfactors.h"
#include "sfactors/sf_test_model.h"
#include "support/four_structure_model.h"
#include "support/listing_capture.h"

namespace sarvoke {
namespace {

using testgeom::kDeg;

struct Refl {
  int H, K, L, M;
};

class BesselPhase : public ::testing::Test {
 protected:
  testing::ListingCapture capture;

  void SetUp() override { load(); }
  void TearDown() override { set_spot_observer({}); }

  // The four-structure model with every molecule helical, three atom types,
  // a few Bragg spots (one of two reflections) and continuous points.
  void load(int nmol = 4) { testing::load_helical_xray_model("Bessel phase test", nmol); }

  // Direct structure factor at the reciprocal vector d (Cartesian, 1/A)
  // over every atom of every residue of every strand of every molecule.
  std::complex<double> direct(const double* d, double s2, int only_mol = 0) {
    TypeFactorTable t;
    evaluate_type_factors(s2, true, xtables.type_code.data(), xray.NTYPE, xtables.species.data(),
                          model.water_density, t);
    std::complex<double> F = 0.0;
    for (int m = 1; m <= model.NMOL; ++m) {
      if (only_mol && m != only_mol) continue;
      const MoleculeRow& mr = model.molecule[m];
      const StructureRow& st = model.structure[mr.structure];
      const double occ = model.position[mr.position].occupancy;
      for (int s = 1; s >= 1 - 2 * (model.helix.NHEL - 1); s -= 2)
        for (int r = 1; r <= model.helix.NRES; ++r)
          for (int i = st.first; i <= st.last; ++i) {
            const AtomRow& a = model.atom[i];
            if (a.type == 0) continue;
            double P[3];
            moleculePoint(m, i, r, s, P);
            const double ph = 2 * PI * (d[0] * P[0] + d[1] * P[1] + d[2] * P[2]);
            F += occ * a.occupancy * t.f[a.type] * std::polar(1.0, ph);
          }
    }
    return F;
  }

  // Cartesian reciprocal vector of a Bragg reflection: h F (F the
  // fractionalisation matrix, row by row).
  void bragg_vector(const Refl& r, double* d) {
    const double* F = model.cell.F.data();
    for (int c = 0; c < 3; ++c) d[c] = r.H * F[c] + r.K * F[3 + c] + r.L * F[6 + c];
  }

  void run_phase(int mode) {
    run.RunMode = mode;
    coords();
    set_normal_size(params.NVPAR, 0);
    clear_normal(params.NVPAR);
    sfbess();
  }
};

TEST_F(BesselPhase, BraggAmplitudesMatchTheDirectSumOverTheCell) {
  for (int nhel : {1, 2}) {
    load();
    model.helix.NHEL = nhel;
    run_phase(2);
    double scale = 0.0;
    for (int i = 1; i <= 7; ++i) {
      const Refl r{xtables.refl[i].H, xtables.refl[i].K, xtables.refl[i].L, xtables.refl[i].M};
      double d[3];
      bragg_vector(r, d);
      const std::complex<double> F = direct(d, d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
      const ReflectionValues v = sf_reflection_values(i);
      scale = std::max(scale, std::abs(F));
      // The Bessel table interpolates linearly (error below 3.2e-4 per J_n);
      // summed over 18 atoms x 10 residues x 4 molecules of about 6
      // electrons the amplitudes agree within 0.5 electrons.
      EXPECT_NEAR(v.A, F.real(), 0.5) << "reflection " << i << " strands " << nhel;
      EXPECT_NEAR(v.B, F.imag(), 0.5) << "reflection " << i << " strands " << nhel;
      EXPECT_NEAR(v.Mod, std::sqrt(double(r.M)) * std::abs(F), 0.5 * std::sqrt(double(r.M)));
    }
    EXPECT_GT(scale, 50.0);  // the comparison is not between small numbers
  }
}

TEST_F(BesselPhase, ContinuousIntensityIsTheCylindricalAverage) {
  load(1);  // one molecule, on the cell's axis
  run_phase(2);
  for (int i = 8; i <= 10; ++i) {
    const ReflectionRow& rf = xtables.refl[i];
    const double R = rf.K / 1000.0, l = rf.L / model.cell.c;
    double avg = 0.0;
    const int n = 400;
    for (int k = 0; k < n; ++k) {
      const double psi = 2 * PI * k / n;
      const double d[3] = {R * std::cos(psi), R * std::sin(psi), l};
      avg += std::norm(direct(d, R * R + l * l)) / n;
    }
    const double S = std::pow(sf_reflection_values(i).Mod, 2);
    EXPECT_NEAR(std::sqrt(S), std::sqrt(avg), 0.3) << "point " << i;
  }
}

TEST_F(BesselPhase, ContinuousCurveAtASpotsRadiusIsItsCalculatedAmplitude) {
  // The curve of the pictures evaluates the last call's model away from the
  // spots; at a spot's own radius it must give the spot's K Fc, with the
  // attenuation, the molecules' occupancies and the double-helix rule.
  for (int nhel : {1, 2}) {
    load();
    model.helix.NHEL = nhel;
    params.other[4].value = 6.0;  // continuous attenuation
    model.position[2].occupancy = 0.5;
    std::map<int, double> Fc;
    set_spot_observer([&](int j, double fc, const double*, int) { Fc[j] = fc; });
    run_phase(2);
    int compared = 0;
    for (int j = 1, i = 1; j <= xray.NSPOTS; i += xtables.spot[j++].count) {
      const ReflectionRow& rf = xtables.refl[i];
      if (rf.H < 100) continue;
      const double R = rf.K / 1000.0;
      double KFc = -1.0;
      ASSERT_EQ(continuous_curve(rf.L, &R, 1, &KFc), 1);
      EXPECT_NEAR(KFc, params.other[3].value * Fc.at(j), 1e-9 * KFc) << "spot " << j;
      EXPECT_GT(KFc, 1.0);
      ++compared;
    }
    EXPECT_GE(compared, 3);
  }
  // A run that has made no Bessel call has no curve.
  reset_sfactors();
  const double R = 0.1;
  double KFc = 0.0;
  EXPECT_EQ(continuous_curve(1, &R, 1, &KFc), 0);
}

// With J_n evaluated directly the amplitudes are smooth in the coordinates
// and the derivatives must match closely; with the interpolated table the
// radial slope of each J_n is that of its chord, which is off the true
// derivative by up to h/2 max|J''| = 0.0125 per unit amplitude, a few per
// cent of Fc.
TEST_F(BesselPhase, EveryDerivativeOfFcMatchesCentralDifferences) {
  for (bool exact : {true, false}) {
  BesselTable.exact = exact;
  auto setup = [&] {
    load();
    model.helix.NHEL = 1;
    testing::set_refined({4, 5, 6, 14}, {5, 13}, {1, 2, 3, 4, 5, 8, 12, 16, 21, 22, 23, 24, 25, 28});
  };
  setup();
  std::map<int, std::vector<double>> deriv;
  std::map<int, double> fc;
  set_spot_observer([&](int j, double Fc, const double* d, int n) {
    fc[j] = Fc;
    if (d) deriv[j].assign(d, d + n);
  });
  run_phase(0);
  const int nv = params.NVPAR;
  ASSERT_EQ(deriv.size(), static_cast<size_t>(xray.NSPOTS));
  auto value = [](int k) -> double& {
    const int n = params.refined[k].number;
    if (k <= params.NTHREF) return model.atom[n].theta;
    if (k <= params.NTHREF + params.NTAREF) return model.atom[n].tau;
    return params.other[n].value;
  };
  for (int k = 1; k <= nv; ++k) {
    std::map<int, double> side[2];
    const double h = 1e-6;
    for (int sd = 0; sd < 2; ++sd) {
      setup();
      value(k) += sd == 0 ? h : -h;
      set_spot_observer([&](int j, double Fc, const double*, int) { side[sd][j] = Fc; });
      run_phase(1 + 1);  // no derivatives
    }
    for (int j = 1; j <= xray.NSPOTS; ++j) {
      const double num = (side[0][j] - side[1][j]) / (2 * h);
      const double tol = exact ? 2e-6 * std::max(1.0, std::fabs(num)) : 0.04 * (fc[j] + std::fabs(num));
      EXPECT_NEAR(deriv[j][k - 1], num, tol)
          << "spot " << j << " parameter " << k << " (" << params.refined[k].number << ")"
          << (exact ? " exact" : " table");
    }
  }
  }
  BesselTable.exact = false;
}

}  // namespace
}  // namespace sarvoke

namespace sarvoke {
namespace {

struct ErrorCase {
  const char* name;
  int number;
  void (*setup)();
};

TEST_F(BesselPhase, RunStoppingErrors) {
  const ErrorCase cases[] = {
      {"layer line without orders", 8,
       [] {
         model.helix.NRES = 4;  // 4 units in 2 turns: odd layer lines admit no order
         model.helix.NTURN = 2;
         xtables.refl[2].L = 1;
       }},
      {"Bessel argument beyond the table", 9, [] { xtables.refl[5] = {20, 0, 0, 1}; }},
      {"negative weight", 15,
       [] {
         xray.A = 1e-3;
         xray.C = -1.0;
       }},
      {"type index beyond the codes", 16, [] { model.atom[7].type = 4; }},
      {"zero scale", 21, [] { params.other[1].value = 0.0; }},
      {"water class 6", 55, [] { xtables.type_code[2] = 6003; }},
      {"species beyond the largest", 55, [] { xtables.type_code[2] = 12; }},
      {"negative code", 55, [] { xtables.type_code[2] = -3205; }},
      {"molecule of one residue", 56, [] { model.molecule[3].helix_flag = 1; }},
      {"species without a radius", 64,
       [] {
         xray.MAXSPEC = 9;
         xtables.type_code[2] = 1009;  // species 9 left empty
       }},
  };
  for (const ErrorCase& c : cases) {
    testing::ListingCapture local;
    load();
    c.setup();
    EXPECT_EQ(testing::expect_run_end([this] { run_phase(0); }), 1) << c.name;
    const std::string tag = "ERROR" + std::string(c.number < 10 ? "  " : " ") +
                            std::to_string(c.number);
    const auto lines = local.lines(U_LIST);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [&](const std::string& l) { return l.find(tag) != std::string::npos; }))
        << c.name;
  }
}

// The edge cases that do not stop the run: an atom on the helix axis, a
// spot of weight 0 (rejected), every spot unobserved (set-2 R-factors
// blank), species-0 atoms that add nothing, the reflection 0 0 0 that ends
// the spot loop, and the special mode that keeps only the meridional order.
TEST_F(BesselPhase, EdgeCasesThatKeepTheRunGoing) {
  // Atom 16 alone in structure 3 lies on the axis when its radial shift is 0:
  // its phi derivative factor is 100000 and the derivatives stay finite.
  params.other[16].value = 0.0;
  testing::set_refined({4, 5}, {}, {16, 21});
  std::map<int, std::vector<double>> deriv;
  set_spot_observer([&](int j, double, const double* d, int n) {
    if (d) deriv[j].assign(d, d + n);
  });
  run_phase(0);
  EXPECT_LT(geom.pos[16].R, 1e-5);
  for (const auto& [j, d] : deriv)
    for (double v : d) EXPECT_TRUE(std::isfinite(v)) << j;

  // Weight 0 with A = 0: w = 0 and the spot is rejected; every other spot
  // unobserved: the continuous set 2 is empty and prints blanks.
  load();
  ctl[KW_XS] = 1;
  ctl[KW_XR] = 1;
  xtables.spot[1].weight = 0.0;
  for (int j = 7; j <= 9; ++j) xtables.spot[j].weight = -1.0;
  xtables.type_code[3] = 300;  // species 0: scatters nothing
  run_phase(2);
  const auto lines = capture.lines(U_LIST);
  auto find = [&](const std::string& s) {
    return std::find_if(lines.begin(), lines.end(),
                        [&](const std::string& l) { return l.rfind(s, 0) == 0; });
  };
  ASSERT_NE(find("    1    1     1   0   0"), lines.end());
  EXPECT_TRUE(find("    1    1     1   0   0")->ends_with(" 0.00E+00   0.00E+00   R"));
  auto cont = find("-Continuous X-ray Data Statistics");
  ASSERT_NE(cont, lines.end());
  EXPECT_EQ(*(cont + 2), " No of Spots                  3             0");
  ASSERT_EQ((cont + 7)->size(), 9u + 22u + 14u);
  EXPECT_EQ((cont + 7)->substr(31), std::string(14, ' '));  // set 2 is empty
  EXPECT_NE((cont + 7)->substr(9, 22), std::string(22, ' '));  // set 1 has its R-factor
  EXPECT_EQ(*(cont + 11), " Spots Rejected from Least Squares --   0 obserbed,   0 Unobserved");
  auto bragg = find("-Bragg X-ray Data Statistics");
  ASSERT_NE(bragg, lines.end());
  EXPECT_EQ(*(bragg + 10), " Spots Rejected from Least Squares --   1 Obserbed,   0 Unobserved");
  // Electrons: species 0 atoms add nothing; 18 atoms of types 1 and 2 at U = 10.
  TypeFactorTable t;
  evaluate_type_factors(0.0, true, xtables.type_code.data(), 3, xtables.species.data(), 1.0, t);
  double e = 0.0;
  for (int m = 1; m <= 4; ++m) {
    const StructureRow& st = model.structure[model.molecule[m].structure];
    for (int i = st.first; i <= st.last; ++i) e += 10 * t.f0[model.atom[i].type];
  }
  EXPECT_EQ(t.f0[3], 0.0);
  ASSERT_NE(find("-Normal Scattering"), lines.end());
  EXPECT_EQ(*find("-Normal Scattering"), "-Normal Scattering From Unit Cell --" + fF(e, 8, 1) + " Electrons");

  // A reflection 0 0 0 with M = 1 ends the spot loop of a refinement cycle.
  load();
  xtables.refl[5] = {0, 0, 0, 1};
  int seen = 0;
  set_spot_observer([&](int, double, const double*, int) { ++seen; });
  run_phase(0);
  EXPECT_EQ(seen, 3);

  // Special mode: a Bragg reflection keeps only T' n = L; on layer line 1 of
  // the 10/3 helix that order (n = 1/3) does not exist, so it has nothing.
  load();
  xray.special_mode = 2;
  xtables.refl[2] = {0, 1, 1, 1};
  run_phase(2);
  EXPECT_EQ(sf_reflection_values(2).Mod, 0.0);
  EXPECT_GT(sf_reflection_values(1).Mod, 1.0);  // layer line 0 keeps n = 0
}

}  // namespace
}  // namespace sarvoke

namespace sarvoke {
namespace {

// The first stage may run on several threads: the listing, the punch
// records and the normal equations are the same bit for bit.
TEST_F(BesselPhase, ThreadsChangeNothingThatIsWritten) {
  struct Outcome {
    std::string listing, punch;
    std::vector<double> a, rhs;
  };
  auto once = [&](int threads) {
    testing::ListingCapture local;
    load();
    testing::set_refined({4, 5, 6, 14}, {5, 13}, {1, 2, 3, 4, 5, 8, 16, 21, 22, 23, 24, 25});
    ctl[KW_XR] = ctl[KW_XS] = ctl[KW_FC] = ctl[KW_NH] = 1;
    set_sf_threads(threads);
    run_phase(0);
    set_sf_threads(0);
    flush_normal();
    Outcome o;
    o.listing = local.text(U_LIST);
    o.punch = local.text(U_PUNCH);
    testing::copy_normal_equations(o.a, o.rhs);
    return o;
  };
  const Outcome one = once(1);
  EXPECT_NE(one.listing.find(" Structure Factor Amplitudes - Bessel"), std::string::npos);
  for (int threads : {2, 3}) {
    const Outcome more = once(threads);
    EXPECT_EQ(more.listing, one.listing) << threads;
    EXPECT_EQ(more.punch, one.punch) << threads;
    EXPECT_EQ(more.a, one.a) << threads;
    EXPECT_EQ(more.rhs, one.rhs) << threads;
  }
}

}  // namespace
}  // namespace sarvoke

namespace sarvoke {
namespace {

// Fc of every spot of a structure-factor cycle, and with RunMode 0 the
// derivatives sent to the normal equations.
struct SpotOutcome {
  std::map<int, double> fc;
  std::map<int, std::vector<double>> deriv;
};

// Continuous data of molecules that share one helix axis but are turned
// about it (or turned over) by their equivalence: every order of every
// molecule carries the molecule's own rotation, so the intensity is the
// cylindrical average of the placed atoms, and the derivative with respect
// to Mu follows that rotation.
TEST_F(BesselPhase, ContinuousDataOfCoaxialMoleculesTurnedByTheirEquivalence) {
  struct Case {
    const char* name;
    std::array<double, 9> m;
    std::array<double, 3> t;
  };
  const Case cases[] = {
      {"two-fold about the axis, half a repeat up", {-1, 0, 0, 0, -1, 0, 0, 0, 1}, {0, 0, 0.5}},
      {"three-fold about the axis, a quarter up", {0, -1, 0, 1, -1, 0, 0, 0, 1}, {0, 0, 0.25}},
      {"two-fold along a: the mate points down", {1, -1, 0, 0, -1, 0, 0, 0, -1}, {0, 0, 0}},
  };
  BesselTable.exact = true;  // the comparison is then limited by round-off only
  auto setup = [](const Case& c) {
    testing::load_helical_xray_model("Coaxial molecules", 2);
    params.other[22].value = params.other[23].value = 0.0;  // position 1 on the cell's axis
    model.equivalence[2].m = c.m;
    model.equivalence[2].t = c.t;
    model.molecule[2] = {1, 2, 1, 0};
    // Odd layer lines of the 10/3 helix admit odd orders only, whose sign the
    // turn about the axis decides.
    xtables.refl[8] = {2000, 120, 1, 1};
    xtables.refl[9] = {2000, 260, 3, 1};
    xtables.refl[10] = {2000, 180, 5, 1};
    testing::set_refined({}, {}, {21});  // Mu of the position
  };
  auto once = [&](int mode) {
    SpotOutcome o;
    set_spot_observer([&](int j, double Fc, const double* d, int n) {
      o.fc[j] = Fc;
      if (d) o.deriv[j].assign(d, d + n);
    });
    run_phase(mode);
    return o;
  };
  for (const Case& c : cases) {
    setup(c);
    const SpotOutcome got = once(0);
    for (int i = 8; i <= 10; ++i) {
      const ReflectionRow& rf = xtables.refl[i];
      const double R = rf.K / 1000.0, l = rf.L / model.cell.c;
      double avg = 0.0;
      const int n = 400;  // exact for orders below 200
      for (int k = 0; k < n; ++k) {
        const double psi = 2 * PI * k / n;
        const double d[3] = {R * std::cos(psi), R * std::sin(psi), l};
        avg += std::norm(direct(d, R * R + l * l)) / n;
      }
      const double F = sf_reflection_values(i).Mod;
      EXPECT_GT(std::sqrt(avg), 20.0) << c.name << ", point " << i;
      EXPECT_NEAR(F, std::sqrt(avg), 1e-6 * std::sqrt(avg)) << c.name << ", point " << i;
    }
    // dFc/dMu against a central difference of the whole phase.
    SpotOutcome side[2];
    const double h = 1e-6;
    for (int sd = 0; sd < 2; ++sd) {
      setup(c);
      params.other[21].value += sd == 0 ? h : -h;
      side[sd] = once(2);
    }
    for (int j = 7; j <= 9; ++j) {
      ASSERT_EQ(got.deriv.count(j), 1u) << c.name;
      const double num = (side[0].fc[j] - side[1].fc[j]) / (2 * h);
      EXPECT_NEAR(got.deriv.at(j)[0], num, 2e-6 * std::max(1.0, std::fabs(num)))
          << c.name << ", spot " << j;
    }
  }
  BesselTable.exact = false;
}

// A spot may hold Bragg reflections and continuous points together: its Fc
// takes the scale and attenuation of its last reflection, and so do its
// derivatives, whichever kind the spot counts as.
TEST_F(BesselPhase, MixedSpotIsDifferentiatedByTheScaleItsFcUses) {
  struct Case {
    const char* name;
    ReflectionRow first, last;
  };
  const Case cases[] = {
      {"continuous point, then Bragg", {2000, 150, 2, 1}, {2, -1, 2, 1}},
      {"Bragg, then continuous point", {2, -1, 2, 1}, {2000, 150, 2, 1}},
  };
  auto setup = [](const Case& c) {
    testing::load_helical_xray_model("Mixed spot");
    xtables.refl[3] = c.first;  // spot 3 holds reflections 3 and 4
    xtables.refl[4] = c.last;
    testing::set_refined({}, {}, {1, 2, 3, 4});  // both scales and attenuations
  };
  for (const Case& c : cases) {
    setup(c);
    std::map<int, std::vector<double>> deriv;
    set_spot_observer([&](int j, double, const double* d, int n) {
      if (d) deriv[j].assign(d, d + n);
    });
    run_phase(0);
    ASSERT_EQ(deriv.count(3), 1u) << c.name;
    for (int k = 1; k <= 4; ++k) {
      double fc[2];
      const double h = 1e-6;
      for (int sd = 0; sd < 2; ++sd) {
        setup(c);
        params.other[k].value += sd == 0 ? h : -h;
        set_spot_observer([&](int j, double Fc, const double*, int) {
          if (j == 3) fc[sd] = Fc;
        });
        run_phase(2);
      }
      const double num = (fc[0] - fc[1]) / (2 * h);
      EXPECT_NEAR(deriv[3][k - 1], num, 1e-6 * std::max(1.0, std::fabs(num)))
          << c.name << ", other " << k;
    }
  }
}

// The electron content of the cell counts every atom of every residue of
// every strand of every molecule.
TEST_F(BesselPhase, ElectronsOfTheCellCountEveryStrand) {
  for (int nhel : {1, 2}) {
    testing::ListingCapture local;
    load();
    model.helix.NHEL = nhel;
    ctl[KW_XS] = 1;
    run_phase(2);
    TypeFactorTable t;
    evaluate_type_factors(0.0, true, xtables.type_code.data(), xray.NTYPE, xtables.species.data(),
                          model.water_density, t);
    double e = 0.0;
    for (int m = 1; m <= model.NMOL; ++m) {
      const MoleculeRow& mr = model.molecule[m];
      const StructureRow& st = model.structure[mr.structure];
      const double occ = model.position[mr.position].occupancy;
      for (int s = 0; s < nhel; ++s)
        for (int r = 1; r <= model.helix.NRES; ++r)
          for (int i = st.first; i <= st.last; ++i)
            if (model.atom[i].type != 0) e += occ * model.atom[i].occupancy * t.f0[model.atom[i].type];
    }
    const std::string want = "-Normal Scattering From Unit Cell --" + fF(e, 8, 1) + " Electrons";
    const auto lines = local.lines(U_LIST);
    EXPECT_NE(std::find(lines.begin(), lines.end(), want), lines.end()) << nhel << " strands";
  }
}

// An observed amplitude near the largest double: the division factor of a
// Cruickshank run stays finite and the spot finds the top bin of the
// spectrum.
TEST_F(BesselPhase, HugeAmplitudeKeepsTheSpectrumInRange) {
  xtables.spot[1].Fobs = 1e307;  // times the Bragg scale 1.3: the range overflows
  xtables.spot[2].Fobs = 0.0;
  ctl[KW_SF] = 1;
  run_phase(2);
  EXPECT_TRUE(std::isfinite(xray.division_factor));
  EXPECT_NEAR(std::log(xray.division_factor), 0.1 * (std::log(1.3e307) - std::log(1e-5)), 1e-9);
  EXPECT_EQ(CruickshankSpectrum.count[9], 1.0);
  double n = 0.0;
  for (double c : CruickshankSpectrum.count) n += c;
  EXPECT_EQ(n, xray.NSPOTS);
}

}  // namespace
}  // namespace sarvoke
