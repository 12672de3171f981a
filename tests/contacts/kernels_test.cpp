// Kernels of the contact search alone: record sort, images, atom status,
// bond and attraction tables, height window, exclusion walks, relation of a
// residue pair and the diad test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "common/contacts.h"
#include "contacts/kernels.h"

namespace sarvoke {
namespace {

// ------------------------------------------------------------------ sort

TEST(ContactKernels, SortRecordsIsShellsMethod) {
  // Equal records keep the order Shell's exchanges leave them in, which
  // is not the order a stable sort gives.
  std::vector<int> r = {1, 10, 1, 11, 0, 12};
  sortRecords(r.data(), 3, 2, {1});
  EXPECT_EQ(r, (std::vector<int>{0, 12, 1, 11, 1, 10}));

  // Several keys, in the order given; a large random table ends sorted.
  std::mt19937 gen(7);
  std::vector<int> t(8 * 333);
  for (int& x : t) x = static_cast<int>(gen() % 5);
  sortRecords(t.data(), 333, 8, {1, 3, 5, 7, 6});
  for (int k = 1; k < 333; ++k) {
    const int* a = &t[8 * (k - 1)];
    const int* b = &t[8 * k];
    const auto ka = std::make_tuple(a[0], a[2], a[4], a[6], a[5]);
    const auto kb = std::make_tuple(b[0], b[2], b[4], b[6], b[5]);
    ASSERT_LE(ka, kb) << k;
  }
  std::vector<int> one = {3, 4};
  sortRecords(one.data(), 1, 2, {1});
  EXPECT_EQ(one, (std::vector<int>{3, 4}));
}

// ------------------------------------------------------------------ images

ContactInputTables& blankInput() {
  static ContactInputTables in;
  in = ContactInputTables{};
  return in;
}

void unit(ContactInputTables& in, int m1, int m2, int r1, int r2) {
  const int k = ++in.NSOU;
  in.source[k] = SourceUnitRow{m1, m2, r1, r2, 1 << (k - 1)};
}
void target(ContactInputTables& in, int m1, int m2, int da, int db, int dc, int comb = 0) {
  in.target[++in.NTAR] = TargetUnitRow{m1, m2, 0, 0, da, db, dc, 1, comb};
}

TEST(ContactKernels, ImagesCombineAndRunThroughToCardRanges) {
  ContactInputTables& in = blankInput();
  unit(in, 1, 2, 0, 0);  // code 1: images 1, 2
  unit(in, 3, 3, 0, 0);  // code 2: image 3
  unit(in, 4, 4, 0, 0);  // code 4: image 4
  target(in, 5, 6, -1, 0, 0, 5);
  target(in, 0, 0, 1, 0, 1);  // to-card
  target(in, 7, 7, 0, 0, 0);  // code 0: all units
  std::vector<ContactImage> im(40);
  int ns = 0, nt = 0;
  ASSERT_FALSE(generateImages(in, 10, im.data(), 39, ns, nt));
  EXPECT_EQ(ns, 4);
  EXPECT_EQ(nt, 2 * 3 * 2 + 1);
  EXPECT_EQ(im[1], (ContactImage{0, 1, 1, 1, 0, 0, 0}));
  EXPECT_EQ(im[2], (ContactImage{0, 2, 1, 1, 0, 0, 0}));
  EXPECT_EQ(im[4], (ContactImage{0, 4, 3, 4, 0, 0, 0}));
  // c outermost, then b, then a, then the molecules.
  std::vector<std::array<int, 4>> order;
  for (int t = 1; t <= 12; ++t) order.push_back({im[ns + t][3], im[ns + t][2], im[ns + t][1], im[ns + t][4]});
  std::vector<std::array<int, 4>> expect;
  for (int c = 0; c <= 1; ++c)
    for (int a = -1; a <= 1; ++a)
      for (int m = 5; m <= 6; ++m) expect.push_back({c, 0, a, m});
  EXPECT_EQ(order, expect);
  EXPECT_EQ(im[ns + 1][5], 1);  // card number
  // Code 5 combines with units 1 and 3; code 0 became all three.
  EXPECT_TRUE(combines(im[ns + 1][6], 1));
  EXPECT_FALSE(combines(im[ns + 1][6], 2));
  EXPECT_TRUE(combines(im[ns + 1][6], 3));
  EXPECT_EQ(im[ns + 13][6], 7);
  EXPECT_EQ(im[ns + 13][5], 3);
  // Capacity.
  EXPECT_EQ(generateImages(in, 10, im.data(), 10, ns, nt).number, 13);
}

TEST(ContactKernels, ImageFaults) {
  struct Case {
    const char* what;
    void (*make)(ContactInputTables&);
    int number, v0, v1;
  } cases[] = {
      {"source first molecule 0", [](ContactInputTables& in) { unit(in, 0, 1, 0, 0); }, 25, 1, 0},
      {"source beyond molecules", [](ContactInputTables& in) { unit(in, 1, 11, 0, 0); }, 25, 1, 1},
      {"source residues reversed", [](ContactInputTables& in) { unit(in, 1, 1, 2, 1); }, 26, 1, 1},
      {"source molecules reversed", [](ContactInputTables& in) { unit(in, 3, 2, 0, 0); }, 26, 1, 1},
      {"source molecule below 1", [](ContactInputTables& in) { unit(in, -2, 1, 0, 0); }, 60, 7, 0},
      {"target beyond molecules",
       [](ContactInputTables& in) {
         unit(in, 1, 1, 0, 0);
         target(in, 1, 12, 0, 0, 0);
       },
       25, 1, 1},
      {"target molecules reversed",
       [](ContactInputTables& in) {
         unit(in, 1, 1, 0, 0);
         target(in, 1, 1, 0, 0, 0);
         target(in, 4, 3, 0, 0, 0);
       },
       26, 2, 2},
      {"combination code beyond the units",
       [](ContactInputTables& in) {
         unit(in, 1, 1, 0, 0);
         unit(in, 1, 1, 0, 0);
         unit(in, 1, 1, 0, 0);
         target(in, 1, 1, 0, 0, 0, 8);
       },
       52, 8, 1},
      {"displacement beyond 99",
       [](ContactInputTables& in) {
         unit(in, 1, 1, 0, 0);
         target(in, 1, 1, 0, 0, 0);
         target(in, 0, 0, 0, 100, 0);
       },
       60, 8, 0},
  };
  for (const Case& c : cases) {
    ContactInputTables& in = blankInput();
    c.make(in);
    std::vector<ContactImage> im(50);
    int ns = 0, nt = 0;
    const ContactFault f = generateImages(in, 10, im.data(), 49, ns, nt);
    EXPECT_EQ(f.number, c.number) << c.what;
    EXPECT_EQ(f.v[0], c.v0) << c.what;
    if (c.number != 60) {
      EXPECT_EQ(f.v[1], c.v1) << c.what;
    }
  }
}

// ------------------------------------------------------------------ atom status, bonds

struct Atoms {
  int n = 6;
  double occ[7] = {0, 1, 1, 1, 1, 1, 1};
  int type[7] = {0, 1, 1, 1, 1, 1, 1};
  int prec[7] = {0, 0, 1, 2, 3, 0, 5};  // chains 1-2-3-4 and 5-6
  int rep[7], hoff[7];
};

void redundancy(ContactInputTables& in, int a, int same, int ops) {
  in.redundancy[++in.NADEL] = RedundancyRow{a, same, ops};
}
void put(ContactInputTables& in, std::initializer_list<int> v) {
  for (int x : v) in.bndi[++in.NBNDI] = x;
}

TEST(ContactKernels, AtomStatusDuplicatesAndDeletions) {
  ContactInputTables& in = blankInput();
  Atoms a;
  a.occ[4] = 0.0;   // deleted by its occupancy
  a.type[6] = 0;    // deleted by its contact type
  redundancy(in, 3, 1, 1);  // 3 duplicates 1, one helix operation on
  redundancy(in, 2, 0, 0);  // 2 is a dummy
  ASSERT_FALSE(atomStatus(in, a.n, a.occ, a.type, a.rep, a.hoff));
  EXPECT_EQ((std::vector<int>(a.rep + 1, a.rep + 7)), (std::vector<int>{1, -1, 1, -1, 5, -1}));
  EXPECT_EQ(a.hoff[3], 1);
  // A second card for an atom already made a duplicate.
  redundancy(in, 3, 5, 0);
  const ContactFault f = atomStatus(in, a.n, a.occ, a.type, a.rep, a.hoff);
  EXPECT_EQ(f.number, 32);
  EXPECT_EQ((std::vector<int>(f.v, f.v + 4)), (std::vector<int>{3, 5, 1, 3}));
}

TEST(ContactKernels, ChainBondThroughDuplicateBecomesTypeTwo) {
  ContactInputTables& in = blankInput();
  Atoms a;
  redundancy(in, 3, 5, 1);  // precursor of 4 stands for atom 5 one residue on
  ASSERT_FALSE(atomStatus(in, a.n, a.occ, a.type, a.rep, a.hoff));
  // Card bonds: type I 1-6, type II 2-6 (+2), type III 4/0/1 - 6/1/2 (0,0,1).
  in.bnd1_start = 1;
  put(in, {1, 6});
  in.NBND1 = 1;
  in.bnd2_start = 3;
  put(in, {2, 6, 2});
  in.NBND2 = 1;
  in.bnd3_start = 6;
  put(in, {4, 0, 1, 6, 1, 2, 0, 0, 1});
  in.NBND3 = 1;
  BondTables b;
  ASSERT_FALSE(buildBondTables(in, a.n, a.prec, a.rep, a.hoff, 100, b));
  auto list2 = [&](int atom) {
    std::vector<std::pair<int, int>> v;
    for (int k = b.t2.first[atom]; k < b.t2.first[atom + 1]; ++k)
      v.push_back({b.t2.at(k)[1], b.t2.at(k)[2]});
    return v;
  };
  // 4 -> precursor 3 = atom 5 one residue on: offset +1 and -1 back;
  // 3 -> precursor 2: atom 5 (one on) to atom 2: offset -1 and +1 back.
  EXPECT_EQ(list2(4), (std::vector<std::pair<int, int>>{{5, 1}}));
  std::vector<std::pair<int, int>> two = list2(2);
  std::sort(two.begin(), two.end());
  EXPECT_EQ(two, (std::vector<std::pair<int, int>>{{5, 1}, {6, 2}}));
  auto has = [](const std::vector<std::pair<int, int>>& v, std::pair<int, int> x) {
    return std::find(v.begin(), v.end(), x) != v.end();
  };
  EXPECT_TRUE(has(list2(5), {4, -1}));
  EXPECT_TRUE(has(list2(5), {2, -1}));
  EXPECT_TRUE(has(list2(6), {2, -2}));
  // Type I: chain 1-2 and 5-6, card 1-6, both directions.
  std::vector<int> l1;
  for (int k = b.t1.first[6]; k < b.t1.first[7]; ++k) l1.push_back(b.t1.at(k)[1]);
  std::sort(l1.begin(), l1.end());
  EXPECT_EQ(l1, (std::vector<int>{1, 5}));
  // Type III both ways, the reverse with the negated displacement.
  ASSERT_EQ(b.t3.first[7] - b.t3.first[6], 1);
  const int* e = b.t3.at(b.t3.first[6]);
  EXPECT_EQ((std::vector<int>(e, e + 9)), (std::vector<int>{6, 4, 1, 2, 0, 1, 0, 0, -1}));
  EXPECT_TRUE(b.any2 && b.any3);
  EXPECT_EQ(buildBondTables(in, a.n, a.prec, a.rep, a.hoff, 5, b).number, 13);
}

TEST(ContactKernels, BondFaults) {
  {
    // A duplicate of a deleted atom in the chain.
    ContactInputTables& in = blankInput();
    Atoms a;
    a.occ[5] = 0.0;
    redundancy(in, 3, 5, 1);
    ASSERT_FALSE(atomStatus(in, a.n, a.occ, a.type, a.rep, a.hoff));
    BondTables b;
    const ContactFault f = buildBondTables(in, a.n, a.prec, a.rep, a.hoff, 100, b);
    EXPECT_EQ(f.number, 33);
    EXPECT_EQ((std::vector<int>(f.v, f.v + 4)), (std::vector<int>{3, 2, 5, 2}));
  }
  {
    // A bond card naming a deleted atom.
    ContactInputTables& in = blankInput();
    Atoms a;
    a.occ[6] = 0.0;
    ASSERT_FALSE(atomStatus(in, a.n, a.occ, a.type, a.rep, a.hoff));
    put(in, {1, 6});
    in.NBND1 = 1;
    in.bnd2_start = in.bnd3_start = 3;
    BondTables b;
    const ContactFault f = buildBondTables(in, a.n, a.prec, a.rep, a.hoff, 100, b);
    EXPECT_EQ(f.number, 27);
    EXPECT_EQ((std::vector<int>(f.v, f.v + 4)), (std::vector<int>{1, 6, 1, -1}));
  }
}

TEST(ContactKernels, AttractionRecordsAndEmptyPartnerList) {
  ContactInputTables& in = blankInput();
  AttractionTypeRow t{2.5, 3.2, 2.9, 1, 0, 0, 1, 0};
  put(in, {4, 2, -1, 3, -1});
  t.list_end = in.NBNDI;
  in.attraction[++in.NHBT] = t;
  AttractionTable a;
  ASSERT_FALSE(buildAttraction(in, 6, a));
  ASSERT_EQ(a.n, 3);
  // Sorted by atom: 2 (donor), 3 (acceptor), 4 (donor).
  EXPECT_EQ((std::vector<int>(a.rec.begin(), a.rec.end())),
            (std::vector<int>{2, 4, 1, 3, 1, -1, 4, 4, 1}));
  EXPECT_TRUE(onPartnerList(in, 4, 3));
  EXPECT_FALSE(onPartnerList(in, 4, 2));
  EXPECT_TRUE(onPartnerList(in, 1, 2));
  // A type whose acceptor list is empty.
  AttractionTypeRow u{2.5, 3.2, 2.9, 1, 0, 0, in.NBNDI + 1, 0};
  put(in, {5, -1, -1});
  u.list_end = in.NBNDI;
  in.attraction[++in.NHBT] = u;
  const ContactFault f = buildAttraction(in, 6, a);
  EXPECT_EQ(f.number, 50);
  EXPECT_EQ(f.v[0], 2);
}

// ------------------------------------------------------------------ height window

TEST(ContactKernels, HeightWindowHoldsEveryCandidateInReach) {
  std::mt19937 gen(3);
  std::uniform_real_distribution<double> u(-10.0, 10.0);
  for (int trial = 0; trial < 300; ++trial) {
    const int c = 1 + trial % 25;
    std::vector<double> z(c);
    for (double& x : z) x = u(gen);
    const bool rising = trial % 2 == 0;
    std::sort(z.begin(), z.end());
    if (!rising) std::reverse(z.begin(), z.end());
    const double zs = u(gen), L = 0.5 + (trial % 7);
    int lo, hi;
    heightWindow(z.data(), c, zs, L, lo, hi);
    ASSERT_LE(0, lo);
    ASSERT_LE(lo, hi);
    ASSERT_LT(hi, c);
    for (int k = 0; k < c; ++k) {
      if (std::fabs(z[k] - zs) < L) {
        EXPECT_TRUE(k >= lo && k <= hi) << trial << " " << k;
      }
    }
    // The window holds at most one candidate beyond reach at each end.
    int outside = 0;
    for (int k = lo; k <= hi; ++k) outside += std::fabs(z[k] - zs) >= L;
    EXPECT_LE(outside, 2) << trial;
  }
  // Falling heights, L = 1: the candidates 0.3 and -0.9 from the source
  // height, and the one just above reach.
  const double z[] = {5.0, 3.5, 2.5, 1.3, 0.5, -1.0};
  int lo, hi;
  heightWindow(z, 6, 2.2, 1.0, lo, hi);
  EXPECT_EQ(lo, 1);
  EXPECT_EQ(hi, 3);
}

// The binary search gives the scan's window whenever heights run monotone:
// falling and rising lists with ties, a constant list, one candidate, the
// source height beyond either end and on a candidate's height exactly.
TEST(ContactKernels, HeightWindowByBinarySearchIsTheScansWindow) {
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> u(-8.0, 8.0);
  std::vector<std::vector<double>> lists = {{2.0}, {1.0, 1.0, 1.0, 1.0}, {3.0, 3.0, 1.0, 1.0, -2.0},
                                            {-2.0, -2.0, 0.5, 0.5, 0.5, 4.0}};
  for (int n = 0; n < 60; ++n) {
    std::vector<double> z(1 + n % 30);
    for (double& x : z) x = std::round(4.0 * u(gen)) / 4.0;  // ties happen
    std::sort(z.begin(), z.end());
    if (n % 2) std::reverse(z.begin(), z.end());
    lists.push_back(z);
  }
  for (const std::vector<double>& z : lists) {
    const int c = static_cast<int>(z.size());
    ASSERT_TRUE(monotoneHeights(z.data(), c));
    std::vector<double> probes = {-20.0, 20.0};
    for (double x : z) probes.insert(probes.end(), {x, x + 1.0, x - 1.0, x + 0.3});
    for (double zs : probes)
      for (double L : {0.25, 1.0, 2.2}) {
        int lo1, hi1, lo2, hi2;
        heightWindow(z.data(), c, zs, L, lo1, hi1);
        heightWindowMonotone(z.data(), c, zs, L, lo2, hi2);
        EXPECT_EQ(lo2, lo1) << "c " << c << " zs " << zs << " L " << L;
        EXPECT_EQ(hi2, hi1) << "c " << c << " zs " << zs << " L " << L;
      }
  }
  int lo, hi;
  heightWindowMonotone(nullptr, 0, 1.0, 1.0, lo, hi);
  EXPECT_LT(hi, lo);
  const double bumpy[] = {3.0, 1.0, 2.0}, nan[] = {1.0, std::nan(""), 0.0};
  EXPECT_FALSE(monotoneHeights(bumpy, 3));
  EXPECT_FALSE(monotoneHeights(nan, 3));
}

// The cell grid hands back, in ascending order and once each, every point
// of the range within reach of the query, for queries inside, at the edge
// of and far outside the points, and for points that all coincide.
TEST(ContactKernels, GridNeighboursHoldEveryPointInReach) {
  static PointGrid g;
  std::mt19937 gen(9);
  std::uniform_real_distribution<double> u(-12.0, 12.0);
  for (int trial = 0; trial < 6; ++trial) {
    const int n = trial == 5 ? 7 : 300;
    const double reach = trial == 4 ? 30.0 : 0.6 + 0.4 * trial;  // 30: one cell
    std::vector<double> x(n), y(n), z(n);
    for (int j = 0; j < n; ++j) {
      x[j] = trial == 5 ? 1.5 : u(gen);
      y[j] = trial == 5 ? -2.0 : u(gen);
      z[j] = trial == 5 ? 0.25 : 0.3 * u(gen);
    }
    buildPointGrid(x.data(), y.data(), z.data(), n, reach, g);
    ASSERT_TRUE(g.usable);
    std::vector<int> out(n);
    for (int q = 0; q < 400; ++q) {
      double qx = u(gen), qy = u(gen), qz = 0.3 * u(gen);
      if (q % 50 == 0) qx += 40.0;  // far away
      if (q % 7 == 0) {             // a point's own place, or just within reach
        const int j = q % n;
        qx = x[j] + (q % 2 ? reach * 0.999 : 0.0);
        qy = y[j];
        qz = z[j];
      }
      const int jlo = q % 3 == 0 ? 0 : q % n, jhi = q % 5 == 0 ? n - 1 : std::min(n - 1, jlo + 120);
      const int m = gridNeighbours(g, qx, qy, qz, jlo, jhi, out.data());
      for (int k = 1; k < m; ++k) ASSERT_LT(out[k - 1], out[k]);
      for (int k = 0; k < m; ++k) ASSERT_TRUE(out[k] >= jlo && out[k] <= jhi);
      for (int j = jlo; j <= jhi; ++j) {
        const double d2 = (x[j] - qx) * (x[j] - qx) + (y[j] - qy) * (y[j] - qy) +
                          (z[j] - qz) * (z[j] - qz);
        if (d2 <= reach * reach) {
          EXPECT_TRUE(std::binary_search(out.begin(), out.begin() + m, j))
              << "trial " << trial << " query " << q << " point " << j;
        }
      }
    }
  }
  // No reach, or a point that is not a number: no grid, nothing found.
  const double p[] = {0.0, 1.0}, bad[] = {0.0, std::nan("")};
  int out[2];
  buildPointGrid(p, p, p, 2, 0.0, g);
  EXPECT_FALSE(g.usable);
  EXPECT_EQ(gridNeighbours(g, 0.0, 0.0, 0.0, 0, 1, out), 0);
  buildPointGrid(p, bad, p, 2, 1.0, g);
  EXPECT_FALSE(g.usable);
}

// ------------------------------------------------------------------ exclusions

// Chain 1-2-3-4 in one structure, atom 5 alone in another; type II card 3 to
// 1 one residue on; type III card 4 (residue 0, molecule 1) to 5 (residue
// 0, molecule 2, one cell along a).
BondTables walkTables() {
  ContactInputTables& in = blankInput();
  Atoms a;
  a.prec[5] = 0;
  a.prec[6] = 0;
  atomStatus(in, a.n, a.occ, a.type, a.rep, a.hoff);
  in.bnd2_start = 1;
  put(in, {3, 1, 1});
  in.NBND2 = 1;
  in.bnd3_start = 4;
  put(in, {4, 0, 1, 5, 0, 2, 1, 0, 0});
  in.NBND3 = 1;
  BondTables b;
  EXPECT_FALSE(buildBondTables(in, a.n, a.prec, a.rep, a.hoff, 100, b));
  return b;
}

TEST(ContactKernels, ExclusionWalksOfTheThreeRelations) {
  const BondTables b = walkTables();
  struct Case {
    int rel, A, rs, ms, B, rt, mt, e0, dr;
    ExclusionKind want;
  } cases[] = {
      {1, 1, 0, 1, 1, 0, 1, 0, 0, EXCL_COINCIDENCE},
      {1, 1, 0, 1, 2, 0, 1, 0, 0, EXCL_BOND},
      {1, 1, 0, 1, 3, 0, 1, 0, 0, EXCL_COMMON},
      {1, 1, 0, 1, 4, 0, 1, 0, 0, EXCL_NONE},
      {2, 3, 0, 1, 1, 1, 1, 0, 1, EXCL_BOND},     // the type II bond
      {2, 3, 0, 1, 1, 2, 1, 0, 2, EXCL_NONE},     // wrong offset
      {2, 3, 0, 1, 2, 1, 1, 0, 1, EXCL_COMMON},   // II then I
      {2, 2, 0, 1, 1, 1, 1, 0, 1, EXCL_COMMON},   // I then II
      {2, 4, 0, 1, 1, 1, 1, 0, 1, EXCL_COMMON},   // I (4-3) then II
      {2, 1, 0, 1, 3, -1, 1, 0, -1, EXCL_BOND},   // the reverse direction
      {2, 1, 0, 1, 1, 1, 1, 0, 1, EXCL_NONE},     // an atom and its image one on
      {3, 4, 0, 1, 5, 0, 2, 1, 0, EXCL_BOND},
      {3, 4, 0, 1, 5, 0, 2, 0, 0, EXCL_NONE},     // another cell
      {3, 4, 1, 1, 5, 1, 2, 1, 1, EXCL_NONE},     // the card names residue 0
      {3, 3, 0, 1, 5, 0, 2, 1, 0, EXCL_COMMON},   // I then III
      {3, 5, 0, 2, 3, 0, 1, -1, 0, EXCL_COMMON},  // III back, then I
      {3, 2, 1, 1, 5, 0, 2, 1, -1, EXCL_NONE},
  };
  for (const Case& c : cases) {
    PairPlace p;
    p.rel = c.rel;
    p.A = c.A;
    p.rs = c.rs;
    p.ms = c.ms;
    p.B = c.B;
    p.rt = c.rt;
    p.mt = c.mt;
    p.e[0] = c.e0;
    p.dr = c.dr;
    EXPECT_EQ(excluded(b, p), c.want) << c.rel << ": " << c.A << "/" << c.rs << " - " << c.B
                                      << "/" << c.rt;
  }
}

TEST(ContactKernels, RelationOfACTranslatedCopy) {
  const int e0[3] = {0, 0, 0}, up[3] = {0, 0, 1}, side[3] = {1, 0, 0};
  struct Case {
    int ms, mt;
    const int* e;
    int rs, rt, sense, rel, dr;
  } cases[] = {
      {1, 1, e0, 2, 2, 1, 1, 0},
      {1, 1, e0, 2, 3, 1, 2, 1},
      {1, 2, e0, 2, 2, 1, 3, 0},
      {1, 1, side, 2, 2, 1, 3, 0},
      // One cell up is ten residues on (ten residues a repeat)...
      {1, 1, up, 9, 0, 1, 2, 1},    // the bond across the cell edge
      {1, 1, up, 4, -6, 1, 1, 0},   // the same residue: an atom is not its own contact
      // ...and ten residues back when the molecule points down.
      {1, 1, up, 4, 14, -1, 1, 0},
      {1, 1, up, 0, 9, -1, 2, -1},
  };
  for (const Case& c : cases) {
    const Relation r = pairRelation(c.ms, c.mt, c.e, c.rs, c.rt, 10, c.sense);
    EXPECT_EQ(r.rel, c.rel) << c.rs << " " << c.rt;
    EXPECT_EQ(r.dr, c.dr) << c.rs << " " << c.rt;
  }
}

// ------------------------------------------------------------------ diad

TEST(ContactKernels, DiadNeedsTheDistanceSymmetryAtEveryPosition) {
  // Five atoms; the first and last at the same height.
  const double sx[] = {4.0, 3.1, 2.2, 5.0, 1.0}, sy[] = {0.5, 1.7, -0.8, 2.2, 1.5},
               sz[] = {1.0, 0.4, -0.3, -0.9, 1.0};
  // A two-fold about the axis through (3, 2) along z.
  double tx[5], ty[5], tz[5];
  for (int i = 0; i < 5; ++i) {
    tx[i] = 6.0 - sx[i];
    ty[i] = 4.0 - sy[i];
    tz[i] = sz[i];
  }
  EXPECT_TRUE(diadPair(sx, sy, sz, tx, ty, tz, 5));
  // A translation along z: the first-to-last vector is perpendicular to it,
  // so the first and last atoms alone cannot tell it from a two-fold.
  for (int i = 0; i < 5; ++i) {
    tx[i] = sx[i];
    ty[i] = sy[i];
    tz[i] = sz[i] + 3.0;
  }
  auto d2 = [&](int i, int j) {
    return (sx[i] - tx[j]) * (sx[i] - tx[j]) + (sy[i] - ty[j]) * (sy[i] - ty[j]) +
           (sz[i] - tz[j]) * (sz[i] - tz[j]);
  };
  ASSERT_LT(std::fabs(d2(0, 4) - d2(4, 0)), 0.001);
  EXPECT_FALSE(diadPair(sx, sy, sz, tx, ty, tz, 5));
}

// ------------------------------------------------------------------ row

TEST(ContactKernels, DistanceRowHoldsTheDistanceAwayFromZero) {
  const double Ps[3] = {1.0, 2.0, 3.0}, Pt[3] = {1.0, 2.0, 3.0};
  const double dPs[6] = {1, 0, 0, 0, 0, 2}, dPt[6] = {0, 0, 0, 0, 0, 0};
  double D[2];
  EXPECT_EQ(distanceRow(Ps, Pt, dPs, dPt, 2, D), 0.0);
  EXPECT_EQ(D[0], 0.0);
  EXPECT_EQ(D[1], 0.0);
  const double Qt[3] = {1.0, 2.0, 3.0005};
  EXPECT_NEAR(distanceRow(Ps, Qt, dPs, dPt, 2, D), 0.0005, 1e-12);
  EXPECT_NEAR(D[1], -0.0005 / 0.001 * 2, 1e-9);  // the direction over 0.001
}

}  // namespace
}  // namespace sarvoke
