// A refinement that recovers a known model: amplitudes of the alpha-helix
// example computed by a direct sum over every atom of every residue (Bragg
// reflections) and by a cylindrical average of that sum (continuous
// points), a start a few degrees off in three torsions, and only the X-ray
// data and the closing constraints to bring it back.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/constants.h"
#include "common/control.h"
#include "common/model.h"
#include "common/xray.h"
#include "driver/driver.h"
#include "geometry/coords.h"
#include "io/runfiles.h"
#include "restraints/restraints.h"
#include "sfactors/scatter.h"
#include "support/listing_capture.h"

namespace sarvoke {
namespace {

namespace fs = std::filesystem;
using testing::lines_of;

struct DeckRun {
  int status = -1;
  std::string listing, error;
};

// Runs a deck in-process and keeps the final tables.
DeckRun run_keeping(const std::string& deck) {
  const fs::path dir = testing::make_temp_dir("xrec");
  const fs::path old = fs::current_path();
  fs::current_path(dir);
  testing::write_file("deck.dat", deck);
  reset_run_state();
  reset_restraints();
  std::istringstream in("deck.dat\n\n\n\n\n\n\n\n\n\n");
  std::ostringstream out;
  set_console(&in, &out);
  DeckRun r;
  r.status = run_program();
  set_console(nullptr, nullptr);
  r.listing = testing::read_file("deck.prn");
  r.error = testing::read_file("deck.err");
  fs::current_path(old);
  fs::remove_all(dir);
  return r;
}

std::string fmt(const char* f, double a, double b = 0, double c = 0, double d = 0) {
  char buf[128];
  std::snprintf(buf, sizeof buf, f, a, b, c, d);
  return buf;
}

// Direct structure factor of the model in the tables at the Cartesian
// reciprocal vector d.
std::complex<double> direct(const double* d) {
  const double s2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  TypeFactorTable t;
  evaluate_type_factors(s2, true, xtables.type_code.data(), xray.NTYPE, xtables.species.data(),
                        model.water_density, t);
  std::complex<double> F = 0.0;
  for (int m = 1; m <= model.NMOL; ++m) {
    const MoleculeRow& mr = model.molecule[m];
    const StructureRow& st = model.structure[mr.structure];
    for (int r = 1; r <= model.helix.NRES; ++r)
      for (int i = st.first; i <= st.last; ++i) {
        const AtomRow& a = model.atom[i];
        if (a.type == 0 || a.occupancy == 0.0) continue;
        double P[3];
        moleculePoint(m, i, r, 1, P);
        F += model.position[mr.position].occupancy * a.occupancy * t.f[a.type] *
             std::polar(1.0, 2 * PI * (d[0] * P[0] + d[1] * P[1] + d[2] * P[2]));
      }
  }
  return F;
}

TEST(XrayRecovery, ThreeTorsionsReturnToTheTrueModel) {
  const std::string example =
      testing::read_file(fs::path(SARVOKE_SOURCE_DIR) / "examples" / "alpha_helix.dat");
  // The true model: the example refined on its closing constraints.
  ASSERT_EQ(run_keeping(example).status, 0);
  run.RunMode = 1;
  ctl = ControlLines{};
  coords();
  const double truth[3] = {model.atom[4].theta * RTOD, model.atom[6].theta * RTOD,
                           model.atom[8].theta * RTOD};

  // Its X-ray data, weighted 1e-4 (amplitudes of about 100 known to about
  // 100 electrons) so that the data do not swamp the constraint rows.
  std::string data;
  int nref = 0;
  const double* F = model.cell.F.data();
  for (int l : {0, 3, 5, 8, 10, 13})
    for (auto [h, k] : {std::pair{1, 0}, {0, 1}, {1, 1}, {2, 0}, {2, -1}}) {
      double d[3];
      for (int c = 0; c < 3; ++c) d[c] = h * F[c] + k * F[3 + c] + l * F[6 + c];
      const double amp = std::abs(direct(d));
      data += fmt("%5.0f%5.0f%5.0f    1", h, k, l) + fmt("%10.4f    0.0001\n", amp);
      ++nref;
    }
  for (int l : {2, 5, 13})
    for (int K : {100, 150, 200, 250, 300}) {
      const double R = K / 1000.0, z = l / model.cell.c;
      double avg = 0.0;
      for (int p = 0; p < 360; ++p) {
        const double psi = 2 * PI * p / 360;
        const double d[3] = {R * std::cos(psi), R * std::sin(psi), z};
        avg += std::norm(direct(d)) / 360;
      }
      data += fmt("  500%5.0f%5.0f    1", K, l) + fmt("%10.4f    0.0001\n", std::sqrt(avg));
      ++nref;
    }

  // The start: phi, psi and the CB torsion a few degrees off; X-ray data
  // instead of the placeholder ones; the closing constraints only.
  std::vector<std::string> deck = lines_of(example);
  auto set_theta = [&](const std::string& name, double v) {
    for (std::string& c : deck)
      if (c.compare(0, name.size() + 1, name + " ") == 0) c = c.substr(0, 50) + fmt("%10.4f", v);
  };
  set_theta("C", truth[0] + 3.0);
  set_theta("N2", truth[1] - 2.5);
  set_theta("O", model.atom[5].theta * RTOD - 2.5);  // tied to N2 by its card difference
  set_theta("CB", truth[2] + 4.0);
  std::string text;
  bool in_refl = false;
  for (size_t n = 0; n < deck.size(); ++n) {
    const std::string& c = deck[n];
    if (c.rfind("    1.0000    0.0000    0.0000    1.0000    2.0000", 0) == 0) {
      text += "    0.0000    0.0000    0.0000    0.0000    2.0000\n";
      continue;
    }
    if (c.rfind("  103  102", 0) == 0) {
      text += c + "\n" + data;
      in_refl = true;
      continue;
    }
    if (in_refl) {
      if (c.rfind("10001", 0) == 0) in_refl = false;
      else continue;
    }
    if (c.rfind("CL=20", 0) == 0) {
      text += "CL=20,VH=3,VO=5,AC=9,XS\n    4    6    8\n    1    5    6    7    8\n"
              "    1    2    3    4    5    6    7    8    9\n";
      break;
    }
    text += c + "\n";
  }
  const DeckRun r = run_keeping(text);
  ASSERT_EQ(r.status, 0) << r.listing.substr(r.listing.size() > 4000 ? r.listing.size() - 4000 : 0);
  EXPECT_NE(r.listing.find("Convergence Test, Mean Shift is  0.000 - Yes"), std::string::npos);
  EXPECT_NEAR(model.atom[4].theta * RTOD, truth[0], 0.05);
  EXPECT_NEAR(model.atom[6].theta * RTOD, truth[1], 0.05);
  EXPECT_NEAR(model.atom[8].theta * RTOD, truth[2], 0.05);
  // Bragg R-factor of the last cycle from its summary record.
  double last_r = -1.0;
  bool second = false;
  for (const std::string& l : lines_of(r.error)) {
    if (l.empty() || l[0] != '.' || l.rfind(".---", 0) == 0) continue;
    if (second) last_r = std::stod(l.substr(1, 9));
    second = !second;
  }
  EXPECT_GE(last_r, 0.0);
  EXPECT_LT(last_r, 1.0);
  EXPECT_EQ(xray.NREFL, nref);
}

}  // namespace
}  // namespace sarvoke
