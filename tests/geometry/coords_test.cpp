// The phase coords on a realistic model held in the global tables:
// derivatives of every slot and of every molecule parameter against central
// differences, the listing and punch records, and the run-stopping errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "common/control.h"
#include "support/four_structure_model.h"
#include "common/model.h"
#include "common/params.h"
#include "io/runfiles.h"
#include "geom_test_util.h"
#include "geometry/coords.h"
#include "support/clear_tables.h"
#include "support/listing_capture.h"

namespace sarvoke {
namespace {

using testgeom::kDeg;
using testing::ListingCapture;

void resetTables() { testing::clear_model_and_cycle_tables(); }

// The shared four-structure model (branched tree rooted mid-tree, chain,
// one atom, two atoms; two positions; hexagonal cell with a threefold
// equivalence; four molecules).
void loadModel() {
  resetTables();
  testing::load_four_structure_model();
}

inline void setRefined(const std::vector<int>& thetas, const std::vector<int>& taus,
                       const std::vector<int>& others) {
  testing::set_refined(thetas, taus, others);
}

double& paramValue(int k) {
  const int n = params.refined[k].number;
  if (k <= params.NTHREF) return model.atom[n].theta;
  if (k <= params.NTHREF + params.NTAREF) return model.atom[n].tau;
  return params.other[n].value;
}

bool contains(const std::vector<std::string>& lines, const std::string& s) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& l) { return l.find(s) != std::string::npos; });
}
int count(const std::vector<std::string>& lines, const std::string& s) {
  return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
    return l.find(s) != std::string::npos;
  }));
}

class CoordsPhase : public ::testing::Test {
 protected:
  ListingCapture cap;
  std::ostringstream console;  // the closing lines of an abort go to the console
  void SetUp() override {
    set_console(&std::cin, &console);
    loadModel();
  }
  void TearDown() override {
    set_console(&std::cin, &std::cout);
    resetTables();
  }
};

TEST_F(CoordsPhase, EveryDerivativeMatchesCentralDifferences) {
  // Thetas and taus across both chains, an X-ray other (no slot), every
  // refinable structure other, and the four others of position 1.
  auto setup = [] {
    loadModel();
    setRefined({4, 5, 6, 7, 9, 10, 14, 15}, {3, 5, 8, 13, 15},
               {2, 5, 6, 7, 8, 9, 10, 11, 12, 16, 18, 19, 20, 21, 22, 23, 24});
  };
  setup();
  coords();
  ASSERT_EQ(geom.NSKIP, 1);
  ASSERT_EQ(geom.NDSLOT, 8 + 5 + 12);
  const int nvpar = params.NVPAR, natom = model.NATOM;
  struct Probe {
    int m, r, s;
  };
  const Probe probes[] = {{1, 1, 1}, {1, 3, -1}, {2, 2, 1}, {3, 1, 1}, {4, 4, -1}};
  auto atomsOf = [](int m) {
    const StructureRow& s = model.structure[model.molecule[m].structure];
    return std::pair<int, int>{s.first, s.last};
  };
  // Analytic values first, the store is rebuilt by every later run.
  std::vector<double> slotD(static_cast<size_t>(nvpar + 1) * (natom + 1) * 3, 0.0);
  std::vector<std::vector<double>> molD(nvpar + 1);
  for (int k = 1; k <= nvpar; ++k) {
    const int q = derivSlot(k);
    if (q != 0)
      for (int i = 1; i <= natom; ++i)
        for (int c = 0; c < 3; ++c) slotD[(k * (natom + 1) + i) * 3 + c] = coordDeriv(q, i)[c];
    for (const Probe& p : probes) {
      auto [f, l] = atomsOf(p.m);
      for (int i = f; i <= l; ++i) {
        double g[3];
        moleculeDerivative(p.m, i, p.r, p.s, k, g);
        molD[k].insert(molD[k].end(), g, g + 3);
      }
    }
  }
  EXPECT_EQ(derivSlot(params.NTHREF + params.NTAREF + 1), 0);  // X-ray other
  EXPECT_EQ(derivSlot(nvpar), 0);                               // W of position 1

  const double h = 1e-6;
  for (int k = 1; k <= nvpar; ++k) {
    std::vector<double> pos[2], mol[2];
    for (int side = 0; side < 2; ++side) {
      setup();
      paramValue(k) += side == 0 ? h : -h;
      coords();
      for (int i = 1; i <= natom; ++i)
        pos[side].insert(pos[side].end(), {geom.pos[i].X, geom.pos[i].Y, geom.pos[i].Z});
      for (const Probe& p : probes) {
        auto [f, l] = atomsOf(p.m);
        for (int i = f; i <= l; ++i) {
          double P[3];
          moleculePoint(p.m, i, p.r, p.s, P);
          mol[side].insert(mol[side].end(), P, P + 3);
        }
      }
    }
    for (int i = 1; i <= natom; ++i)
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(slotD[(k * (natom + 1) + i) * 3 + c],
                    (pos[0][3 * (i - 1) + c] - pos[1][3 * (i - 1) + c]) / (2 * h), 2e-7)
            << "entry " << k << " atom " << i;
    for (size_t n = 0; n < molD[k].size(); ++n)
      EXPECT_NEAR(molD[k][n], (mol[0][n] - mol[1][n]) / (2 * h), 2e-7)
          << "entry " << k << " molecule value " << n;
  }
}

TEST_F(CoordsPhase, BaseResidueKeepsCardGeometry) {
  coords();
  auto x = [](int i) { return std::array<double, 3>{geom.pos[i].X, geom.pos[i].Y, geom.pos[i].Z}; };
  for (int i : {4, 5, 6, 7, 8, 9, 10, 14, 15}) {
    const int a = model.atom[i].precursor, b = model.atom[a].precursor,
              c = model.atom[b].precursor;
    EXPECT_NEAR(testgeom::dist(x(i).data(), x(a).data()), model.atom[i].bond, 1e-12);
    EXPECT_NEAR(testgeom::angle(x(b).data(), x(a).data(), x(i).data()), model.atom[i].tau, 1e-10);
    EXPECT_NEAR(testgeom::angdiff(testgeom::torsion(x(c).data(), x(b).data(), x(a).data(),
                                                    x(i).data()),
                                  model.atom[i].theta),
                0, 1e-10);
  }
  EXPECT_NEAR(geom.pos[5].X, 4.5, 1e-12);  // root at (S, 0, 0)
  EXPECT_NEAR(geom.pos[5].R, 4.5, 1e-12);
  EXPECT_EQ(geom.pos[5].Phi, 0.0);
  EXPECT_NEAR(geom.pos[3].R, std::hypot(geom.pos[3].X, geom.pos[3].Y), 1e-15);
}

TEST_F(CoordsPhase, TauNormalisationWarningsAndStoredValues) {
  model.atom[8].tau = -30 * kDeg;
  model.atom[9].tau = 180 * kDeg;
  ctl[KW_CR] = 1;
  coords();
  EXPECT_NEAR(model.atom[8].tau, 30 * kDeg, 1e-12);
  EXPECT_NEAR(model.atom[8].theta, 145 * kDeg, 1e-12);  // -35 + 180
  EXPECT_NEAR(model.atom[9].tau, M_PI, 1e-12);
  const auto L = cap.lines(U_LIST);
  EXPECT_TRUE(contains(L, "-===  Molecule Building  ==="));
  EXPECT_TRUE(contains(L, " +++  THETA AND TAU   8 FLIPPED"));
  EXPECT_TRUE(contains(L, " +++  DANGEROUS VALUE FOR TAU   9 MADE SAFE"));
  // 9 is placed with 179.995 degrees.
  const double p6[3] = {geom.pos[6].X, geom.pos[6].Y, geom.pos[6].Z};
  const double p5[3] = {geom.pos[5].X, geom.pos[5].Y, geom.pos[5].Z};
  const double p9[3] = {geom.pos[9].X, geom.pos[9].Y, geom.pos[9].Z};
  EXPECT_NEAR(testgeom::angle(p5, p6, p9) / kDeg, 179.995, 1e-6);

  // In optimised-shift trials the warnings are not printed.
  ListingCapture quiet;
  loadModel();
  model.atom[8].tau = -30 * kDeg;
  run.RunMode = -2;
  coords();
  EXPECT_FALSE(contains(quiet.lines(U_LIST), "FLIPPED"));
}

TEST_F(CoordsPhase, ThetaTieListingAndDerivative) {
  model.NTHEQ = 1;
  model.theq[1] = {5, 7};  // theta 5 follows theta 7 (both hang on 4 from 3)
  setRefined({7}, {}, {});
  ctl[KW_CR] = 1;
  coords();
  const auto L = cap.lines(U_LIST);
  EXPECT_TRUE(contains(L, "-Equivalenced Theta Implementation"));
  EXPECT_TRUE(contains(L, " Theta(  5) tied to Theta(  7), Difference   -60.00"));
  // The root 5 moves with theta 7: the upstream atoms carry the rotation.
  std::vector<double> d;
  for (int i = 1; i <= 10; ++i) d.insert(d.end(), coordDeriv(1, i), coordDeriv(1, i) + 3);
  const double hh = 1e-6;
  std::vector<double> x[2];
  for (int side = 0; side < 2; ++side) {
    loadModel();
    model.atom[7].theta += side ? -hh : hh;
    model.atom[5].theta += side ? -hh : hh;
    coords();
    for (int i = 1; i <= 10; ++i) x[side].insert(x[side].end(), {geom.pos[i].X, geom.pos[i].Y, geom.pos[i].Z});
  }
  for (size_t n = 0; n < d.size(); ++n) EXPECT_NEAR(d[n], (x[0][n] - x[1][n]) / (2 * hh), 2e-7);
}

// Every slot of every atom, as the derivative readers see them.
std::vector<double> derivativeStore() {
  std::vector<double> d;
  for (int q = 1; q <= geom.NDSLOT; ++q)
    for (int i = 1; i <= model.NATOM; ++i) d.insert(d.end(), coordDeriv(q, i), coordDeriv(q, i) + 3);
  return d;
}

TEST_F(CoordsPhase, GridPointsOfASteppingBuildNoDerivativesUnlessStandardErrorsArePrinted) {
  auto build = [](int mode, int ce) {
    loadModel();
    model.NTHEQ = 1;
    model.theq[1] = {5, 7};
    setRefined({4, 7, 9, 14}, {3, 8, 15}, {5, 6, 7, 8, 16, 18});
    run.RunMode = mode;
    ctl[KW_CE] = ce;
    coords();
    std::vector<double> xyz;
    for (int i = 1; i <= model.NATOM; ++i) xyz.insert(xyz.end(), {geom.pos[i].X, geom.pos[i].Y, geom.pos[i].Z});
    return std::pair{xyz, derivativeStore()};
  };
  const auto [xyz, refined] = build(0, 0);
  ASSERT_GT(std::count_if(refined.begin(), refined.end(), [](double v) { return v != 0.0; }), 50);
  for (int mode : {11, 12, 13, 14, 15}) {
    const auto [at, none] = build(mode, 0);
    EXPECT_EQ(at, xyz) << mode;
    EXPECT_EQ(none.size(), refined.size());
    EXPECT_TRUE(std::all_of(none.begin(), none.end(), [](double v) { return v == 0.0; })) << mode;
    // The standard errors of the coordinates need them at every grid point.
    EXPECT_EQ(build(mode, 1).second, refined) << mode;
  }
}

struct ErrorCase {
  const char* name;
  int number;
  void (*setup)();
};

TEST_F(CoordsPhase, RunStoppingErrors) {
  const ErrorCase cases[] = {
      {"zero bond", 19, [] { model.atom[6].bond = 0.0; }},
      {"epsilon of one atom", 46, [] { setRefined({}, {}, {15}); }},
      {"Ep-X of two atoms", 46, [] { setRefined({}, {}, {17}); }},
      {"tie of atom 3", 12,
       [] {
         model.NTHEQ = 1;
         model.theq[1] = {3, 7};
         setRefined({7}, {}, {});
       }},
      {"downstream tie", 29,
       [] {
         model.NTHEQ = 1;
         model.theq[1] = {9, 5};
         setRefined({5}, {}, {});
       }},
      {"molecule of no structure", 40, [] { model.molecule[2].structure = 5; }},
      {"equivalence mixing the axis", 53, [] { model.equivalence[2].m[2] = 0.5; }},
      {"shearing equivalence", 54, [] { model.equivalence[2].m = {0, -1, 0, 1, 0, 0, 0, 0, 1}; }},
  };
  // A grid point of a stepping builds no derivatives and stops as well.
  for (int mode : {0, 11})
    for (const ErrorCase& c : cases) {
      ListingCapture local;
      loadModel();
      c.setup();
      run.RunMode = mode;
      EXPECT_EQ(testing::expect_run_end([] { coords(); }), 1) << c.name << " mode " << mode;
      const std::string tag = "ERROR" + std::string(c.number < 10 ? "  " : " ") +
                              std::to_string(c.number);
      EXPECT_TRUE(contains(local.lines(U_LIST), tag)) << c.name << " mode " << mode;
    }
}

TEST_F(CoordsPhase, PrintCodesChooseResiduesAndMates) {
  struct Case {
    int cr;
    bool base;
    int molecules, mates;
  } cases[] = {
      // molecules 1, 2, 4 are helical (10 residues), 3 is one residue
      {1, true, 0, 0}, {2, false, 4, 0}, {3, true, 4, 0},
      {7, true, 31, 0}, {9, true, 31, 31},
  };
  for (const Case& c : cases) {
    ListingCapture local;
    loadModel();
    ctl[KW_CR] = c.cr;
    coords();
    const auto L = local.lines(U_LIST);
    EXPECT_EQ(contains(L, "-Coordinates of Base Residue"), c.base) << c.cr;
    EXPECT_EQ(count(L, "-Coordinates of Molecule "), c.molecules) << c.cr;
    EXPECT_EQ(count(L, "-Coordinates of Double-Helix Mate"), c.mates) << c.cr;
  }
}

TEST_F(CoordsPhase, ListingLinesAndPunchRecords) {
  ctl[KW_CR] = 3;
  ctl[KW_CC] = 1;
  coords();
  const auto L = cap.lines(U_LIST);
  const auto P = cap.lines(U_PUNCH);
  const AtomPosition& a = geom.pos[5];
  char buf[200];
  std::snprintf(buf, sizeof buf, "   5(C5  )%9.4f%10.4f%10.4f    %10.4f%10.2f%10.4f", a.X, a.Y, a.Z,
                a.R, a.Phi / kDeg, a.Z);
  EXPECT_TRUE(contains(L, buf));
  EXPECT_TRUE(contains(L, "     Structure  2"));
  // Molecule 1, residue 1: Cartesian, fractional and cylindrical values.
  double P5[3];
  moleculePoint(1, 5, 1, 1, P5);
  const double* T = geom.transform[1].data();
  double f[3] = {P5[0], P5[1], P5[2]};
  rotate3(model.cell.F.data(), f);
  const double rho = std::hypot(P5[0] - T[MT_T], P5[1] - T[MT_T + 1]);
  std::snprintf(buf, sizeof buf, "   5(C5  )%9.4f%10.4f%10.4f    %10.5f%10.5f%10.5f%14.4f", P5[0],
                P5[1], P5[2], f[0], f[1], f[2], rho);
  EXPECT_TRUE(contains(L, buf));
  EXPECT_TRUE(contains(L, "      5(C5  )"));
  // Punch: header, then per atom a record and " 3.0", base residue first.
  ASSERT_GE(P.size(), 4u);
  EXPECT_EQ(P[0].substr(0, 3 + 1 + 23), "CC=1" + std::string(23, '/'));
  EXPECT_NE(P[0].find("  Tund "), std::string::npos);
  std::snprintf(buf, sizeof buf, "  C1  %21s%9.4f%9.4f%9.4f%9d", "", geom.pos[1].X, geom.pos[1].Y,
                geom.pos[1].Z, 2);
  EXPECT_EQ(P[2], buf);
  EXPECT_EQ(P[3], " 3.0");
  // 18 base atoms + atoms of the first residue of the four molecules.
  EXPECT_EQ(static_cast<int>(P.size()), 2 + 2 * (18 + 10 + 5 + 2 + 1));
}

TEST_F(CoordsPhase, PunchKindsOccupancyFilterAndHeader) {
  struct Case {
    int cc, oz, nh, cr;
    int records;  // punch lines after the header
    const char* first;
  } cases[] = {
      {4, 0, 0, 3, 2 * 18, nullptr},       // fractional records of molecules only
      {7, 0, 1, 1, 2 * 18, "  C1  "},      // acts as 1, no header
      {3, 1, 1, 1, 18 - 2, nullptr},       // one line per atom, occupied atoms only
      {2, 0, 1, 2, 2 * 18, "C1       "},   // molecule form with the axis
  };
  for (const Case& c : cases) {
    ListingCapture local;  // resets the run state, the model with it
    loadModel();
    model.atom[2].occupancy = 0.0;  // skipped under OZ
    model.atom[3].type = 0;         // skipped under OZ
    ctl[KW_CC] = c.cc;
    ctl[KW_OZ] = c.oz;
    ctl[KW_NH] = c.nh;
    ctl[KW_CR] = c.cr;
    coords();
    const auto P = local.lines(U_PUNCH);
    const int header = c.nh ? 0 : 2;
    EXPECT_EQ(static_cast<int>(P.size()) - header, c.records) << c.cc;
    if (c.first && P.size() > static_cast<size_t>(header)) {
      EXPECT_EQ(P[header].substr(0, std::string(c.first).size()), c.first) << c.cc;
    }
    if (c.cc == 4) {
      EXPECT_EQ(P[0].substr(0, 4), "CC=4");
      // Molecule 1 atom 1: fractional coordinates and the integer 0.
      double X[3], f[3];
      moleculePoint(1, 1, 1, 1, X);
      for (int k = 0; k < 3; ++k) f[k] = X[k];
      rotate3(model.cell.F.data(), f);
      char buf[120];
      std::snprintf(buf, sizeof buf, "  C1  %21s%9.4f%9.4f%9.4f%9d", "", f[0], f[1], f[2], 0);
      EXPECT_EQ(P[2], buf);
    }
    if (c.cc == 2) {
      // Molecule 1 atom 1: name in 4 columns, the axis, rho, Phi, z and "3".
      EXPECT_EQ(P[0].size(), 4u + 5 + 5 * 9 + 8 + 1);
      EXPECT_EQ(P[0].substr(P[0].size() - 9), std::string(8, ' ') + "3");
    }
  }
}

TEST_F(CoordsPhase, StandardDeviationsFromCovariance) {
  setRefined({4, 6}, {5}, {8, 22});  // S of structure 1 and U of position 1
  // A symmetric covariance with correlations, scale 2.5.
  const int n = 5;
  double C[n * n] = {4e-4, 2e-4, 0,    0,    0,     //
                     2e-4, 9e-4, 1e-4, 3e-4, 0,     //
                     0,    1e-4, 1e-4, 0,    1e-6,  //
                     0,    3e-4, 0,    1e-3, 0,     //
                     0,    0,    1e-6, 0,    1e-8};
  setCovarianceSource({C, n, n, 2.5});
  ctl[KW_CR] = 3;
  ctl[KW_CE] = 1;
  coords();
  // Base residue atom 9: the dense double sum over all entries.
  auto sigma = [&](auto deriv, const double* a) {
    double v = 0;
    for (int k = 1; k <= n; ++k)
      for (int l = 1; l <= n; ++l) {
        double dk[3], dl[3];
        deriv(k, dk);
        deriv(l, dl);
        v += (a[0] * dk[0] + a[1] * dk[1] + a[2] * dk[2]) *
             (a[0] * dl[0] + a[1] * dl[1] + a[2] * dl[2]) * C[(k - 1) * n + (l - 1)];
      }
    return std::sqrt(2.5 * v);
  };
  auto base9 = [](int k, double* d) {
    const int q = derivSlot(k);
    for (int c = 0; c < 3; ++c) d[c] = q ? coordDeriv(q, 9)[c] : 0.0;
  };
  const double ex[3] = {1, 0, 0}, ey[3] = {0, 1, 0}, ez[3] = {0, 0, 1};
  const double sx = sigma(base9, ex), sy = sigma(base9, ey), sz = sigma(base9, ez);
  EXPECT_GT(sx, 1e-3);
  EXPECT_GT(sy, 1e-3);
  const auto L = cap.lines(U_LIST);
  auto it = std::find_if(L.begin(), L.end(),
                         [](const std::string& l) { return l.rfind("   9(C9  )", 0) == 0; });
  ASSERT_NE(it, L.end());
  ASSERT_NE(it + 1, L.end());
  char buf[80];
  std::snprintf(buf, sizeof buf, "        SE%9.4f%10.4f%10.4f", sx, sy, sz);
  EXPECT_EQ((it + 1)->substr(0, 39), buf);
  std::snprintf(buf, sizeof buf, "   U =%9.4f", std::sqrt((sx * sx + sy * sy + sz * sz) / 3));
  EXPECT_EQ((it + 1)->substr((it + 1)->size() - 15), buf);
}

TEST_F(CoordsPhase, AtomOnAxisUsesLargeInverseRadius) {
  // Structure 3 is one atom; put it on the axis and refine U of its position.
  params.other[16].value = 0.0;
  model.molecule[4] = {1, 1, 3, 1};
  setRefined({}, {}, {22});
  double C[1] = {1e-12};
  setCovarianceSource({C, 1, 1, 1.0});
  ctl[KW_CR] = 2;
  ctl[KW_CE] = 1;
  coords();
  EXPECT_EQ(geom.pos[16].R, 0.0);
  EXPECT_EQ(geom.pos[16].Phi, 0.0);
  // dP/dU is the first column of O; the angle uses dy / rho with 1/rho = 1e5.
  const double dy = model.cell.O[3];
  const double sphi = std::sqrt(1e-12) * std::fabs(dy) * 1e5 / kDeg;
  const auto L = cap.lines(U_LIST);
  auto it = std::find_if(L.begin(), L.end(),
                         [](const std::string& l) { return l.rfind("  16(N16 )", 0) == 0; });
  ASSERT_NE(it, L.end());
  char buf[40];
  std::snprintf(buf, sizeof buf, "%14.4f%10.2f", 0.0, 0.0);
  EXPECT_EQ(it->substr(10 + 9 + 20 + 4 + 30, 24), buf);
  std::snprintf(buf, sizeof buf, "%10.2f", sphi);
  EXPECT_EQ((it + 1)->substr(10 + 9 + 20 + 4 + 30 + 14, 10), buf);
}

TEST_F(CoordsPhase, NegativeVarianceWarns) {
  setRefined({}, {}, {8});
  double C[1] = {-1e-4};
  setCovarianceSource({C, 1, 1, 1.0});
  ctl[KW_CR] = 1;
  ctl[KW_CE] = 1;
  coords();
  const auto L = cap.lines(U_LIST);
  EXPECT_TRUE(contains(L, " +++  THE VALUE GIVEN AS ZERO IN THE NEXT LINE CALCULATED AS A "
                          "NEGATIVE VARIANCE OF -1.000E-04"));
}

}  // namespace
}  // namespace sarvoke
