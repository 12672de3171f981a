// The contact list against a brute-force enumeration: every source atom
// against every target atom of every image and residue, with exclusions
// taken from a plain bond graph of the assembly.
#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "common/constants.h"

#include "contact_fixture.h"

namespace sarvoke::contacttest {
namespace {

// An atom of the assembly: atom, residue, molecule and cell, the residue
// and cell brought to the untranslated c (a translation by one cell along c
// is NRES helix steps, down the helix when the molecule points down).
using Node = std::tuple<int, int, int, int, int>;

int senseOf(int m) { return geom.transform[m][MT_R + 8] < 0 ? -1 : 1; }

Node node(int atom, int r, int m, int da, int db, int dc) {
  return {atom, r + dc * model.helix.NRES * senseOf(m), m, da, db};
}

// Neighbours through the linked-atom chain and the bond cards.
std::vector<Node> neighbours(const Node& n) {
  auto [a, r, m, da, db] = n;
  std::vector<Node> out;
  for (int i = 1; i <= model.NATOM; ++i) {
    if (model.atom[i].precursor == a || model.atom[a].precursor == i)
      if (i != a) out.push_back({i, r, m, da, db});
  }
  const ContactInputTables& in = contact_input;
  for (int k = 1; k <= in.NBND2; ++k) {
    if (in.bond2(k, 0) == a) out.push_back({in.bond2(k, 1), r + in.bond2(k, 2), m, da, db});
    if (in.bond2(k, 1) == a) out.push_back({in.bond2(k, 0), r - in.bond2(k, 2), m, da, db});
  }
  for (int k = 1; k <= in.NBND3; ++k) {
    int f[9];
    for (int j = 0; j < 9; ++j) f[j] = in.bond3(k, j);
    if (f[0] == a && f[1] == r && f[2] == m)
      out.push_back(node(f[3], f[4], f[5], da + f[6], db + f[7], f[8]));
    if (f[3] == a && f[4] == r && f[5] == m)
      out.push_back(node(f[0], f[1], f[2], da - f[6], db - f[7], -f[8]));
  }
  return out;
}

bool excludedByGraph(const Node& s, const Node& t) {
  if (s == t) return true;
  const std::vector<Node> ns = neighbours(s), nt = neighbours(t);
  for (const Node& x : ns) {
    if (x == t) return true;
    if (std::find(nt.begin(), nt.end(), x) != nt.end()) return true;
  }
  return false;
}

// A listed pair: source image, residue, target image, residue, and the two
// atoms (unordered when both sides are the same residue of the assembly).
using Pair = std::tuple<int, int, int, int, int, int>;

std::vector<Pair> bruteForce() {
  const ContactInputTables& in = contact_input;
  const ContactSearchTables& S = contact_search;
  std::vector<Pair> out;
  for (int t = 1; t <= S.NTIMG; ++t) {
    const ContactImage& ti = S.target(t);
    const TargetUnitRow& card = in.target[ti[5]];
    const int mt = ti[4];
    for (int rt = card.first_res; rt <= card.last_res; ++rt)
      for (int k = 1; k <= S.NSIMG; ++k) {
        if (!combines(ti[6], S.source(k)[2])) continue;
        const int ms = S.source(k)[1];
        const SourceUnitRow& u = in.source[S.source(k)[2]];
        for (int rs = u.first_res; rs <= u.last_res; ++rs) {
          const Node base_s = node(0, rs, ms, 0, 0, 0), base_t = node(0, rt, mt, ti[1], ti[2], ti[3]);
          const bool same = base_s == base_t;
          const StructureRow& ss = model.structure[model.molecule[ms].structure];
          const StructureRow& st = model.structure[model.molecule[mt].structure];
          for (int A = ss.first; A <= ss.last; ++A)
            for (int B = st.first; B <= st.last; ++B) {
              if (same && B < A) continue;
              double Ps[3], Pt[3];
              sourcePoint(k, A, rs, Ps);
              targetPoint(t, B, rt, Pt);
              const double d2 = (Ps[0] - Pt[0]) * (Ps[0] - Pt[0]) +
                                (Ps[1] - Pt[1]) * (Ps[1] - Pt[1]) +
                                (Ps[2] - Pt[2]) * (Ps[2] - Pt[2]);
              const int tA = model.atom[A].type, tB = model.atom[B].type;
              const double lim = in.limit[pair_index(std::max(tA, tB), std::min(tA, tB))];
              if (d2 > lim * lim) continue;
              if (excludedByGraph(node(A, rs, ms, 0, 0, 0),
                                  node(B, rt, mt, ti[1], ti[2], ti[3])))
                continue;
              out.push_back({k, rs, t, rt, same ? std::min(A, B) : A, same ? std::max(A, B) : B});
            }
        }
      }
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<Pair> listedPairs() {
  const ContactSearchTables& S = contact_search;
  std::vector<Pair> out;
  for (int n = 1; n <= S.n; ++n) {
    const ContactRecord& c = S.list[n];
    const bool same = node(0, c.rs, S.source(c.src)[1], 0, 0, 0) ==
                      node(0, c.rt, S.target(c.tgt)[4], S.target(c.tgt)[1], S.target(c.tgt)[2],
                           S.target(c.tgt)[3]);
    out.push_back({c.src, c.rs, c.tgt, c.rt, same ? std::min(c.a, c.b) : c.a,
                   same ? std::max(c.a, c.b) : c.b});
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The assembly: molecule 1 (residues 0 and 1) against itself (residues -3..3,
// including each residue against itself), against its copy one cell up
// along c, against molecule 2 (another structure, pointing down) in nine
// cells of the ab plane, and against the one-atom molecule 4; a chain link
// between residues and a bond between molecules.
void assembly() {
  // One turn in ten residues: neighbouring residues come close.
  model.helix.NTURN = 1;
  model.helix.twist = 2 * PI / 10;
  coords();
  Cards::source(1, 1, 0, 1);
  Cards::target(1, 1, -3, 3, 0, 0, 0);
  Cards::target(1, 1, -13, -7, 0, 0, 1);
  Cards::target(2, 2, -3, 3, -1, -1, 0);
  Cards::toCard(1, 1, 0);
  Cards::target(4, 4, -3, 3, 0, 0, 0);
  Cards::bond2(1, 10, 1);
  Cards::bond3(3, 0, 1, 12, 0, 2, 0, 0, 0);
  Cards::limits(3, 5.0);
  contact_input.list_length = 10000;
}

TEST_F(ContactTest, ListMatchesBruteForceEnumeration) {
  loadModel();
  assembly();
  contact_setup();
  contact_create();
  const std::vector<Pair> expect = bruteForce(), got = listedPairs();
  ASSERT_GT(expect.size(), 40u);
  EXPECT_EQ(got, expect);
  // Every kind of pair took part: a residue against itself, other residues
  // of the molecule, the c-translated copy and other molecules.
  const ContactSearchTables& S = contact_search;
  int self = 0, across = 0, copy = 0, other = 0;
  for (int n = 1; n <= S.n; ++n) {
    const ContactRecord& c = S.list[n];
    const ContactImage& t = S.target(c.tgt);
    if (t[4] != 1) ++other;
    else if (t[3] != 0) ++copy;
    else if (c.rt == c.rs) ++self;
    else ++across;
    EXPECT_EQ(c.mult, 1);
  }
  EXPECT_GT(self, 0);
  EXPECT_GT(across, 0);
  EXPECT_GT(copy, 0);
  EXPECT_GT(other, 0);
  // The cheap tests left far fewer atom pairs to test than there are.
  EXPECT_LT(S.stats.atom_searched * 2, S.stats.atom_total);
  EXPECT_GT(S.stats.coincidences, 0);
  EXPECT_GT(S.stats.bonds, 0);
  EXPECT_GT(S.stats.common, 0);
}

// The candidates of each height window come from a cell grid of the target
// points; walking the whole window instead gives the same list in the same
// order, the same statistics and the same listing, also when molecules are
// tilted so that heights no longer run monotone along the sorted list (the
// window then comes from the scan, not the binary search).
TEST_F(ContactTest, GridFindsWhatTheWholeWindowFinds) {
  struct Outcome {
    std::vector<std::string> lines;
    std::vector<int> list;
    std::vector<long long> stats;
    long long tests = 0;
    bool unordered = false;
  };
  auto once = [&](double tilt, bool grid) {
    testing::ListingCapture local;
    resetAll();
    run.cycle = 1;
    loadModel();
    assembly();
    // Tilt molecules 1 and 2 about the cell's x axis.
    const double c = std::cos(tilt), s = std::sin(tilt);
    for (int m : {1, 2}) {
      auto& T = geom.transform[m];
      for (int col = 0; col < 3; ++col) {
        const double y = T[MT_R + 3 + col], z = T[MT_R + 6 + col];
        T[MT_R + 3 + col] = c * y - s * z;
        T[MT_R + 6 + col] = s * y + c * z;
      }
    }
    contact_setup();
    contact_create();  // settles the re-sort
    const ContactSearchTables& S = contact_search;
    Outcome o;
    for (int r = -3; r <= 3 && !o.unordered; ++r) {
      std::vector<double> z;
      for (int w = S.s_first[1]; w <= S.s_last[1]; ++w) {
        double P[3];
        targetPoint(1, S.w_atom[w], r, P);
        z.push_back(P[2]);
      }
      o.unordered = !monotoneHeights(z.data(), static_cast<int>(z.size()));
    }
    ctl[KW_CD] = 2;
    ctl[KW_CS] = 1;
    set_contact_search_grid(grid);
    contact_create();
    set_contact_search_grid(true);
    o.lines = local.lines(U_LIST);
    for (int n = 1; n <= S.n; ++n) {
      const ContactRecord& r = S.list[n];
      o.list.insert(o.list.end(), {r.src, r.rs, r.a, r.tgt, r.rt, r.b, r.mult});
    }
    const ContactStatistics& st = S.stats;
    o.stats = {st.res_total, st.res_searched, st.atom_total, st.atom_searched,
               st.bonds,     st.common,       st.coincidences};
    o.tests = st.distance_tests;
    return o;
  };
  for (const double tilt : {0.0, 0.35, -0.6}) {
    const Outcome grid = once(tilt, true), window = once(tilt, false);
    EXPECT_EQ(grid.unordered, tilt != 0.0) << tilt;
    EXPECT_GT(grid.list.size(), 7u * 40) << tilt;
    EXPECT_GT(grid.lines.size(), 20u) << tilt;
    EXPECT_EQ(grid.lines, window.lines) << tilt;
    EXPECT_EQ(grid.list, window.list) << tilt;
    EXPECT_EQ(grid.stats, window.stats) << tilt;
    // The walk tests every candidate of the windows, the grid fewer.
    EXPECT_EQ(window.tests, window.stats[3]) << tilt;
    EXPECT_LT(grid.tests, window.tests) << tilt;
  }
}

TEST_F(ContactTest, ListStaysTrueAfterTheModelMoves) {
  // New torsions and a new placement: heights re-sort and the list follows.
  loadModel();
  assembly();
  contact_setup();
  contact_create();
  model.atom[7].theta += 1.1;
  model.atom[14].theta -= 0.8;
  params.other[21].value += 0.4;
  coords();
  contact_create();
  EXPECT_EQ(listedPairs(), bruteForce());
}

TEST_F(ContactTest, BondAcrossTheCellEdgeIsNoContact) {
  // The chain link from residue 9 (the last of the ten in a cell) to
  // residue 0 of the copy one cell up, and the residue against its own copy
  // one cell down: the link is a bond and every atom meets only itself.
  loadModel();
  Cards::source(1, 1, 9, 9);
  Cards::target(1, 1, 0, 0, 0, 0, 1);    // t 1: one cell up, residue 0 = residue 10
  Cards::target(1, 1, -1, -1, 0, 0, 1);  // t 2: one cell up, residue -1 = residue 9
  Cards::bond2(1, 10, 1);
  Cards::limits(3, 40.0);
  contact_input.list_length = 10000;
  contact_setup();
  contact_create();
  const ContactSearchTables& S = contact_search;
  bool link = false, other = false;
  for (int n = 1; n <= S.n; ++n) {
    const ContactRecord& c = S.list[n];
    if (c.tgt == 1 && c.a == 1 && c.b == 10) link = true;
    if (c.tgt == 1 && c.a == 1 && c.b == 9) other = true;
    EXPECT_FALSE(c.tgt == 2 && c.a == c.b) << c.a;
  }
  EXPECT_FALSE(link);
  EXPECT_TRUE(other);
  EXPECT_EQ(S.stats.coincidences, 10);  // the ten atoms of structure 1
  EXPECT_EQ(listedPairs(), bruteForce());
}

}  // namespace
}  // namespace sarvoke::contacttest
