// Kernels of the trigonometric structure factors on the shared
// four-structure model made a double helix (four molecules, one of them a
// single residue, two positions up and down, a hexagonal cell with a
// threefold equivalence): the expansion and the sums against a direct sum
// over atoms placed by the geometry's own moleculePoint, every derivative
// against central differences through the geometry, and the slot
// contraction against a plain loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/model.h"
#include "common/params.h"
#include "geometry/coords.h"
#include "sfactors/sfcall.h"
#include "sfactors/trig_kernels.h"
#include "support/four_structure_model.h"
#include "support/clear_tables.h"
#include "support/listing_capture.h"

namespace sarvoke {
namespace {

constexpr double kTwoPi = 6.283185307179586;

// Type factors by type index (the model uses types 1..3; atom 7 gets 0).
const double kF[] = {0.0, 2.3, 5.1, -0.7};

struct Hkl {
  int h, k, l;
};
// Small and large indices of both signs, and the origin.
const Hkl kReflections[] = {{0, 0, 0},  {1, 0, 0},   {0, 0, 1},    {2, -1, 3},
                            {-3, 4, 7}, {5, 5, -11}, {12, -7, 29}, {-25, 17, -40}};

void resetTables() { testing::clear_model_and_cycle_tables(); }

// The shared model as a double helix with uneven occupancies and one atom
// that never scatters.
void loadModel() {
  resetTables();
  testing::load_four_structure_model();
  model.helix.NHEL = 2;
  model.position[2].occupancy = 0.6;
  for (int i = 1; i <= model.NATOM; ++i) model.atom[i].occupancy = 0.5 + 0.05 * (i % 7);
  model.atom[7].type = 0;
}

TrigModelView modelView() { return trig_model_view(); }

// Fractional position of atom i in residue r, strand s of molecule m.
void fractional(int m, int i, int r, int s, double* f) {
  double P[3];
  moleculePoint(m, i, r, s, P);
  const double* F = model.cell.F.data();
  for (int c = 0; c < 3; ++c) f[c] = F[3 * c] * P[0] + F[3 * c + 1] * P[1] + F[3 * c + 2] * P[2];
}

// Calls g(m, i, r, s) for every atom the cell holds, in expansion order.
template <class G>
void forEachPlacedAtom(G&& g) {
  for (int m = 1; m <= model.NMOL; ++m) {
    const MoleculeRow& mol = model.molecule[m];
    if (model.position[mol.position].occupancy < 1e-38) continue;
    const StructureRow& st = model.structure[mol.structure];
    const int nstr = mol.helix_flag == 1 ? 1 : model.helix.NHEL;
    const int nres = mol.helix_flag == 1 ? 1 : model.helix.NRES;
    for (int s = 0; s < nstr; ++s)
      for (int r = 1; r <= nres; ++r)
        for (int i = st.first; i <= st.last; ++i)
          if (model.atom[i].type != 0) g(m, i, r, s == 0 ? 1 : -1);
  }
}

// The plain sums over the placed atoms; also the sum of |w|.
void directSums(const Hkl& x, double& A, double& B, double& wsum) {
  A = B = wsum = 0.0;
  forEachPlacedAtom([&](int m, int i, int r, int s) {
    double f[3];
    fractional(m, i, r, s, f);
    const double w = model.position[model.molecule[m].position].occupancy *
                     model.atom[i].occupancy * kF[model.atom[i].type];
    const double ph = kTwoPi * (x.h * f[0] + x.k * f[1] + x.l * f[2]);
    A += w * std::cos(ph);
    B += w * std::sin(ph);
    wsum += std::fabs(w);
  });
}

class TrigKernels : public ::testing::Test {
 protected:
  testing::ListingCapture cap;
  TrigExpansion x;
  TrigWork work;
  TrigSums sums;
  void SetUp() override {
    loadModel();
    coords();
  }
  void TearDown() override { resetTables(); }
  void expand() { trigExpand(modelView(), x); }
  void sums_of(const Hkl& r, bool atoms, bool place) {
    trigReflection(x, r.h, r.k, r.l, kF, atoms, place, work, sums);
  }
};

TEST_F(TrigKernels, ExpansionPlacesEveryAtomWhereTheGeometryPutsIt) {
  expand();
  // Molecules 1, 2, 4: 2 strands x 10 residues; molecule 3 one residue.
  EXPECT_EQ(x.ncopy, 61);
  EXPECT_EQ(x.npos, 2);
  int e = 0;
  forEachPlacedAtom([&](int m, int i, int r, int s) {
    ASSERT_LT(e, x.nexp);
    const TrigCopy& c = x.copy[x.ecopy[e]];
    EXPECT_EQ(x.atom[x.base[e]], i);
    EXPECT_EQ(c.molecule, m);
    EXPECT_EQ(c.residue, r);
    EXPECT_EQ(c.strand, s);
    double f[3];
    fractional(m, i, r, s, f);
    EXPECT_NEAR(x.fx[e], f[0], 1e-13) << "m " << m << " i " << i << " r " << r << " s " << s;
    EXPECT_NEAR(x.fy[e], f[1], 1e-13);
    EXPECT_NEAR(x.fz[e], f[2], 1e-13);
    ++e;
  });
  EXPECT_EQ(e, x.nexp);
  // The content of the cell counts every placed atom; at 0 0 0 it is A.
  double A, B, wsum;
  directSums({0, 0, 0}, A, B, wsum);
  EXPECT_NEAR(trigCellTotal(x, kF), A, 1e-13 * wsum);

  // A position of zero occupancy takes its molecules (2 and 4) out.
  model.position[2].occupancy = 0.0;
  expand();
  EXPECT_EQ(x.ncopy, 21);
  EXPECT_EQ(x.npos, 1);
}

TEST_F(TrigKernels, SumsAgreeWithDirectSumOverPlacedAtoms) {
  for (const double occ2 : {0.6, 0.0}) {
    model.position[2].occupancy = occ2;
    expand();
    for (const Hkl& r : kReflections) {
      double A, B, wsum;
      directSums(r, A, B, wsum);
      // With and without derivatives the sums are the same.
      for (const bool d : {false, true}) {
        sums_of(r, d, d);
        EXPECT_NEAR(sums.A, A, 1e-13 * wsum) << r.h << " " << r.k << " " << r.l;
        EXPECT_NEAR(sums.B, B, 1e-13 * wsum) << r.h << " " << r.k << " " << r.l;
      }
    }
  }
}

// Once the work areas have the model's size, a new call (a new cycle) and
// every reflection reuse them: no array moves.
TEST_F(TrigKernels, SecondCallAllocatesNothing) {
  auto run = [&] {
    expand();
    for (const Hkl& r : kReflections) sums_of(r, true, true);
  };
  run();
  const void* before[] = {x.fx.data(), x.bx.data(), x.copy.data(), x.groupStart.data(),
                          work.we.data(), work.ax.data(), sums.gA.data(), sums.place.data(),
                          work.wc.data(), x.eocc.data()};
  model.position[2].occupancy = 0.0;  // a smaller expansion, then the same again
  run();
  model.position[2].occupancy = 0.6;
  run();
  const void* after[] = {x.fx.data(), x.bx.data(), x.copy.data(), x.groupStart.data(),
                         work.we.data(), work.ax.data(), sums.gA.data(), sums.place.data(),
                         work.wc.data(), x.eocc.data()};
  for (int n = 0; n < 10; ++n) EXPECT_EQ(before[n], after[n]) << "array " << n;
}

// The model's residues are small, so the sums run over the expanded atoms;
// summed copy by copy over the base residue instead, every output is the
// same to round-off.  The weights of the flat path follow new type factors
// and a new expansion (a position taken out).
TEST_F(TrigKernels, FlatAndCopyPathsAgree) {
  const double kG[] = {0.0, -1.9, 3.3, 4.4};
  for (const double occ2 : {0.6, 0.0}) {
    model.position[2].occupancy = occ2;
    expand();
    ASSERT_TRUE(x.flat);
    for (const double* f : {kF, kG}) {
      for (const Hkl& r : kReflections) {
        TrigSums s[2];
        for (const bool flat : {true, false}) {
          x.flat = flat;
          trigReflection(x, r.h, r.k, r.l, f, true, true, work, s[flat]);
        }
        double scale = 0.0;
        for (int b = 0; b < x.nbase; ++b) scale += std::fabs(x.occ[b] * f[x.type[b]]);
        scale *= 100.0;
        EXPECT_NEAR(s[1].A, s[0].A, 1e-13 * scale) << r.h << " " << r.k << " " << r.l;
        EXPECT_NEAR(s[1].B, s[0].B, 1e-13 * scale);
        for (int n = 0; n < 3 * x.nbase; ++n) {
          EXPECT_NEAR(s[1].gA[n], s[0].gA[n], 1e-12 * scale * (1 + std::abs(r.l))) << n;
          EXPECT_NEAR(s[1].gB[n], s[0].gB[n], 1e-12 * scale * (1 + std::abs(r.l))) << n;
        }
        for (int n = 0; n < 8 * x.npos; ++n)
          EXPECT_NEAR(s[1].place[n], s[0].place[n], 1e-12 * scale * (1 + std::abs(r.l))) << n;
      }
      x.flat = true;
    }
  }
}

// A row of reflections (H0 + m, K, L), each with its own type factors, gives
// the sums of the reflections one by one, for short and full rows, both
// signs of H and large indices.
TEST_F(TrigKernels, RowOfReflectionsMatchesOneByOne) {
  struct Row {
    int h0, k, l, n;
  };
  const Row rows[] = {{0, 0, 1, 1}, {-3, 4, 7, 2}, {-8, 2, -1, kTrigRow}, {20, -17, 40, 5},
                      {-40, 3, 29, kTrigRow}};
  TrigRowWork rw;
  for (const double occ2 : {0.6, 0.0}) {
    model.position[2].occupancy = occ2;
    expand();
    for (const Row& r : rows) {
      std::vector<double> f(kTrigRow * 4, 0.0), A(kTrigRow), B(kTrigRow);
      for (int m = 0; m < r.n; ++m)
        for (int t = 1; t <= 3; ++t) f[4 * m + t] = kF[t] * (1.0 - 0.02 * m) + 0.1 * t;
      trigRow(x, r.h0, r.k, r.l, r.n, f.data(), 4, rw, A.data(), B.data());
      for (int m = 0; m < r.n; ++m) {
        trigReflection(x, r.h0 + m, r.k, r.l, f.data() + 4 * m, false, false, work, sums);
        double scale = 0.0;
        for (int e = 0; e < x.nexp; ++e) scale += std::fabs(x.eocc[e] * f[4 * m + x.etype[e]]);
        EXPECT_NEAR(A[m], sums.A, 1e-13 * scale) << r.h0 + m << " " << r.k << " " << r.l;
        EXPECT_NEAR(B[m], sums.B, 1e-13 * scale) << r.h0 + m << " " << r.k << " " << r.l;
      }
    }
  }
}

// The round-off level from the per-type occupancy sums is the cell total of
// |f| over every expanded atom.
TEST_F(TrigKernels, NoiseLevelIsTheCellTotalOfAbsoluteFactors) {
  const double fa[] = {0.0, 2.3, 5.1, 0.7};
  for (const double occ2 : {0.6, 0.0}) {
    model.position[2].occupancy = occ2;
    expand();
    const double total = trigCellTotal(x, fa);
    EXPECT_GT(total, 10.0);
    EXPECT_NEAR(trigNoiseLevel(x, kF), 1e-9 * total, 1e-22 * total);
  }
}

TEST_F(TrigKernels, AtomDerivativesMatchCentralDifferences) {
  const double step = 1e-5;
  for (const Hkl& r : {Hkl{2, -1, 3}, Hkl{-5, 4, 13}}) {
    expand();
    sums_of(r, true, false);
    const TrigSums an = sums;
    const TrigExpansion x0 = x;
    for (int b = 0; b < x0.nbase; ++b) {
      const int i = x0.atom[b];
      if (i == 0) continue;
      for (int c = 0; c < 3; ++c) {
        AtomPosition& p = geom.pos[i];
        double* v = c == 0 ? &p.X : c == 1 ? &p.Y : &p.Z;
        const double keep = *v;
        *v = keep + step;
        expand();
        sums_of(r, false, false);
        const double Ap = sums.A, Bp = sums.B;
        *v = keep - step;
        expand();
        sums_of(r, false, false);
        *v = keep;
        const double dA = (Ap - sums.A) / (2 * step), dB = (Bp - sums.B) / (2 * step);
        const double tol = 1e-6 * (1.0 + std::fabs(dA) + std::fabs(dB));
        EXPECT_NEAR(an.gA[3 * b + c], dA, tol) << "atom " << i << " c " << c;
        EXPECT_NEAR(an.gB[3 * b + c], dB, tol) << "atom " << i << " c " << c;
      }
    }
  }
}

TEST_F(TrigKernels, PlacementDerivativesMatchCentralDifferences) {
  // Mu of both positions in radians, U, V, W in fractions of the edges;
  // position p owns the others after 4 NSTRU + 4p.
  const int base = 4 * model.NSTRU + 4;
  for (const Hkl& r : {Hkl{2, -1, 3}, Hkl{-5, 4, 13}}) {
    expand();
    sums_of(r, true, true);
    const TrigSums an = sums;
    for (int p = 1; p <= 2; ++p) {
      for (int q = 0; q < 4; ++q) {
        double& v = params.other[base + 4 * (p - 1) + q + 1].value;
        const double keep = v, step = 1e-6;
        v = keep + step;
        coords();
        expand();
        sums_of(r, false, false);
        const double Ap = sums.A, Bp = sums.B;
        v = keep - step;
        coords();
        expand();
        sums_of(r, false, false);
        v = keep;
        const double dA = (Ap - sums.A) / (2 * step), dB = (Bp - sums.B) / (2 * step);
        const double tol = 1e-6 * (1.0 + std::fabs(dA) + std::fabs(dB));
        EXPECT_NEAR(an.place[8 * (p - 1) + q], dA, tol) << "position " << p << " other " << q;
        EXPECT_NEAR(an.place[8 * (p - 1) + 4 + q], dB, tol) << "position " << p << " other " << q;
      }
    }
    coords();
  }
}

// One atom at Cartesian x = t in a unit cubic cell, one molecule with the
// identity transform: the reflection 1 0 0 gives A = f cos 2 pi t and
// B = f sin 2 pi t.  t runs over several turns and through every quarter
// turn boundary, where the kernel's sine and cosine change branch.
TEST(TrigKernelSincos, MatchesLibraryOverManyTurns) {
  std::vector<AtomPosition> pos(2);
  std::vector<AtomRow> atom(2);
  atom[1].type = 1;
  atom[1].occupancy = 1.0;
  const StructureRow structure[2] = {{}, {1, 1, 1, 123}};
  const MoleculeRow molecule[2] = {{}, {1, 1, 1, 1}};
  const PositionRow position[2] = {{}, {1, 1.0}};
  std::vector<double> transform(2 * MT_SIZE, 0.0);
  for (int n : {0, 4, 8}) transform[MT_SIZE + n] = 1.0;
  const double F[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  TrigModelView v;
  v.pos = pos.data();
  v.atom = atom.data();
  v.structure = structure;
  v.molecule = molecule;
  v.position = position;
  v.transform = transform.data();
  v.F = F;
  v.natom = 1;
  v.nmol = 1;
  TrigExpansion x;
  TrigWork w;
  TrigSums s;
  const double f[] = {0.0, 1.0};
  double worst = 0.0;
  for (int n = -4000; n <= 4000; ++n) {
    for (const double eps : {0.0, 1e-9, -1e-9}) {
      const double t = n / 1000.0 + eps;
      pos[1].X = t;
      trigExpand(v, x);
      trigReflection(x, 1, 0, 0, f, false, false, w, s);
      // Whole turns taken off exactly, so the reference is good to 1e-16.
      const double u = t - std::nearbyint(t);
      worst = std::max({worst, std::fabs(s.A - std::cos(kTwoPi * u)),
                        std::fabs(s.B - std::sin(kTwoPi * u))});
    }
  }
  EXPECT_LT(worst, 1e-15);
}

TEST_F(TrigKernels, ContractionMatchesPlainLoop) {
  const int natom = 7, nslot = 5, nspot = 3;
  clearDerivStore(nslot, natom);
  const DerivView d = derivStore();
  for (int i = 1; i <= natom; ++i)
    for (int q = 1; q <= nslot; ++q)
      for (int c = 0; c < 3; ++c) d.at(q, i)[c] = std::sin(1.3 * i + 0.7 * q + 0.31 * c);
  std::vector<double> grad(3 * natom * nspot);
  for (size_t n = 0; n < grad.size(); ++n) grad[n] = std::cos(0.37 * n) - 0.2;
  std::vector<double> packed(3 * natom * nslot), out(nslot * nspot);
  trigPackSlots(atomDerivs(1), natom, nslot, packed.data());
  trigContract(packed.data(), natom, nslot, grad.data(), nspot, out.data());
  for (int j = 0; j < nspot; ++j)
    for (int q = 1; q <= nslot; ++q) {
      double s = 0.0;
      for (int i = 1; i <= natom; ++i)
        for (int c = 0; c < 3; ++c) s += coordDeriv(q, i)[c] * grad[3 * natom * j + 3 * (i - 1) + c];
      EXPECT_NEAR(out[(q - 1) + nslot * j], s, 1e-13) << "slot " << q << " spot " << j;
    }
}

// The whole chain for the least squares: per-spot atom sums of a spot of
// two reflections, contracted with the slots of refined thetas, a tau and
// structure others, and the placement sums, against central differences of
// S/2 = sum M (A^2 + B^2) / 2 through the whole geometry.
TEST_F(TrigKernels, SpotDerivativesThroughSlotsMatchCentralDifferences) {
  testing::set_refined({5, 6, 14}, {8}, {6, 8, 12, 21, 26});
  coords();
  const Hkl spot[] = {{2, -1, 3}, {-1, 3, 5}};
  const double mult[] = {2.0, 1.0};
  auto halfS = [&] {
    expand();
    double s = 0.0;
    for (int n = 0; n < 2; ++n) {
      sums_of(spot[n], false, false);
      s += 0.5 * mult[n] * (sums.A * sums.A + sums.B * sums.B);
    }
    return s;
  };
  expand();
  const int natom = model.NATOM, nslot = geom.NDSLOT;
  ASSERT_EQ(nslot, 7);
  std::vector<double> atomGrad(3 * natom, 0.0), placeGrad(4 * x.npos, 0.0);
  for (int n = 0; n < 2; ++n) {
    sums_of(spot[n], true, true);
    trigAddToSpot(x, sums, mult[n], atomGrad.data(), placeGrad.data());
  }
  std::vector<double> packed(3 * natom * nslot), bySlot(nslot);
  trigPackSlots(atomDerivs(1), natom, nslot, packed.data());
  trigContract(packed.data(), natom, nslot, atomGrad.data(), 1, bySlot.data());

  const int base = 4 * model.NSTRU + 4;  // others of position 1 follow it
  for (int k = 1; k <= params.NVPAR; ++k) {
    const int n = params.refined[k].number;
    double* v = k <= params.NTHREF                  ? &model.atom[n].theta
                : k <= params.NTHREF + params.NTAREF ? &model.atom[n].tau
                                                     : &params.other[n].value;
    const double keep = *v, step = 1e-6;
    *v = keep + step;
    coords();
    const double sp = halfS();
    *v = keep - step;
    coords();
    const double sm = halfS();
    *v = keep;
    coords();
    const double num = (sp - sm) / (2 * step);
    const int q = derivSlot(k);
    const double an = q != 0 ? bySlot[q - 1] : placeGrad[n - base - 1];
    EXPECT_NEAR(an, num, 1e-6 * (1.0 + std::fabs(num))) << "refined entry " << k;
  }
}

}  // namespace
}  // namespace sarvoke
