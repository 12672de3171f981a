// Contact list application: limits, attractions with and without angle
// dependence, invariants, the printing threshold, the thin-application
// rebuild and the run modes that leave the normal equations alone.
#include <algorithm>

#include "contact_fixture.h"

#include "contacts/kernels.h"

#include "common/constants.h"
#include "common/format.h"
#include "io/listing.h"

namespace sarvoke::contacttest {
namespace {

// Model and cards of these tests: molecule 1 against itself and molecule 2,
// theta 4 and Mu of position 1 varied.
struct Pick {
  ContactRecord c;
  double d = 0;
  int pair = 0;
};

void build() {
  loadModel({4, 6}, {}, {21});
  Cards::source(1, 1, 0, 0);
  Cards::target(1, 1, -2, 2, 0, 0, 0);
  Cards::target(2, 2, -2, 2, 0, 0, 0);
}

// A listed pair between two different atoms whose distance moves with
// theta 4 (atoms 4 and beyond hang from it).
template <class F>
Pick pickPair(F accept) {
  build();
  Cards::limits(3, 4.0);
  contact_setup();
  contact_create();
  const ContactSearchTables& S = contact_search;
  for (int n = 1; n <= S.n; ++n) {
    const ContactRecord& c = S.list[n];
    if (c.a == c.b || S.target(c.tgt)[4] != 1 || model.atom[c.a].precursor == 0) continue;
    std::vector<double> ds(3 * params.NVPAR), dt(3 * params.NVPAR), D(params.NVPAR);
    double Ps[3], Pt[3];
    sourcePoint(c.src, c.a, c.rs, Ps);
    targetPoint(c.tgt, c.b, c.rt, Pt);
    pointDerivatives(1, c.a, c.rs, ds.data());
    pointDerivatives(1, c.b, c.rt, dt.data());
    distanceRow(Ps, Pt, ds.data(), dt.data(), params.NVPAR, D.data());
    if (std::fabs(D[0]) > 0.01 && std::fabs(D[1]) > 0.01 && accept(c)) {
      const int ta = model.atom[c.a].type, tb = model.atom[c.b].type;
      return {c, pairDistance(c), pair_index(std::max(ta, tb), std::min(ta, tb))};
    }
  }
  ADD_FAILURE() << "no pair";
  return {};
}
Pick pickPair() {
  return pickPair([](const ContactRecord&) { return true; });
}

// Angle at atom X between its precursor and atom Y of a listed pair.
double donorAngle(const ContactRecord& c, bool donorIsSource, double* Q) {
  double X[3], Y[3];
  const int donor = donorIsSource ? c.a : c.b;
  const int prc = model.atom[donor].precursor;
  sourcePoint(c.src, c.a, c.rs, donorIsSource ? X : Y);
  targetPoint(c.tgt, c.b, c.rt, donorIsSource ? Y : X);
  if (donorIsSource)
    sourcePoint(c.src, prc, c.rs, Q);
  else
    targetPoint(c.tgt, prc, c.rt, Q);
  double dot = 0, q = 0, d = 0;
  for (int k = 0; k < 3; ++k) {
    dot += (Y[k] - X[k]) * (Q[k] - X[k]);
    q += (Q[k] - X[k]) * (Q[k] - X[k]);
    d += (Y[k] - X[k]) * (Y[k] - X[k]);
  }
  return std::acos(dot / std::sqrt(q * d)) * RTOD;
}

// Puts `copies` of each record into the list.
void setList(std::initializer_list<std::pair<ContactRecord, int>> recs) {
  ContactSearchTables& S = contact_search;
  S.n = 0;
  for (auto [c, copies] : recs)
    for (int i = 0; i < copies; ++i) S.list[++S.n] = c;
}

int countSince(const std::vector<std::string>& lines, size_t from, const std::string& s) {
  int n = 0;
  for (size_t i = from; i < lines.size(); ++i) n += lines[i].find(s) != std::string::npos;
  return n;
}

void startEquations() {
  set_normal_size(params.NVPAR, 0);
  clear_normal(params.NVPAR);
}

double matrixSum() {
  flush_normal();
  double s = 0;
  for (int i = 1; i <= params.NVPAR; ++i) {
    s += std::fabs(normal_system.rhs[i - 1]);
    for (int j = i; j <= params.NVPAR; ++j) s += std::fabs(normal_system.at(i, j));
  }
  return s;
}

TEST_F(ContactTest, LimitDecidesAndAtTheLimitDiffIsZero) {
  const Pick p = pickPair();
  ContactSearchTables& S = contact_search;
  struct Case {
    double limit;  // relative to d
    int applied;
    const char* diff;
  } cases[] = {{0.0, 1, " 0.00"}, {0.25, 1, " 0.25"}, {-0.01, 0, ""}};
  for (const Case& k : cases) {
    const double lim = p.d + k.limit;
    S.lim2[p.pair] = lim * lim;
    setList({{p.c, 1}});
    startEquations();
    CycleResults.clear();
    CycleState.n_data = 0;
    WeightAnalysis.clear();
    ctl[KW_CD] = 2;
    contact_apply();
    EXPECT_EQ(CycleResults.integer[3], k.applied) << k.limit;
    EXPECT_EQ(WeightAnalysis.count[WA_CONTACTS], k.applied);
    EXPECT_EQ(CycleState.n_data, k.applied);
    if (k.applied) {
      EXPECT_NEAR(CycleResults.real[13], k.limit, 1e-9);
      EXPECT_NEAR(CycleResults.real[12], p.d, 1e-12);
      EXPECT_NEAR(WeightAnalysis.sum[WA_CONTACTS], k.limit * k.limit, 1e-9);
      EXPECT_GT(matrixSum(), 0.0);
      // The contact line: positions, distance, limit, blank mark, Diff, Mul, W*D**2.
      const std::string tail = fF(p.d, 7, 2) + fF(lim, 6, 2) + " " + k.diff + fI(1, 3) +
                               fES(k.limit * k.limit, 9, 2);
      EXPECT_TRUE(listed(tail)) << tail;
    } else {
      EXPECT_EQ(CycleResults.real[12], 1000.0);
      EXPECT_EQ(matrixSum(), 0.0);
    }
  }
  // A pair beyond the largest limit: not applied, listed only with CD 2.
  S.L = p.d - 0.5;
  S.lim2[p.pair] = p.d * p.d;
  setList({{p.c, 1}});
  ctl[KW_CD] = 1;
  const size_t before = listing().size();
  contact_apply();
  EXPECT_EQ(CycleResults.integer[3], 0);
  EXPECT_EQ(countSince(listing(), before, "  T" + fI(p.c.tgt, 3)), 0);
  ctl[KW_CD] = 2;
  contact_apply();
  EXPECT_EQ(countSince(listing(), before, "  T" + fI(p.c.tgt, 3)), 1);
}

TEST_F(ContactTest, PrintingThresholdOfCdOne) {
  const Pick p = pickPair();
  ContactSearchTables& S = contact_search;
  ASSERT_EQ(contact_input.min_diff, 40);
  for (double shortBy : {0.39, 0.41}) {
    const double lim = p.d + shortBy;
    S.L = lim;
    S.lim2[p.pair] = lim * lim;
    setList({{p.c, 1}});
    startEquations();
    ctl[KW_CD] = 1;
    const size_t before = listing().size();
    contact_apply();
    EXPECT_EQ(CycleResults.integer[3], 1);
    EXPECT_EQ(countSince(listing(), before, "  T" + fI(p.c.tgt, 3)), shortBy < 0.40 ? 0 : 1) << shortBy;
  }
}

TEST_F(ContactTest, AttractionWindowWithoutAngle) {
  const Pick p = pickPair();
  for (double d0 : {0.1, -0.1}) {
    resetAll();
    run.cycle = 1;
    build();
    Cards::limits(3, p.d + 0.2);
    Cards::attraction(p.d - 0.3, p.d + 0.4, p.d + d0, 2.0, 0.0, 0.0, {p.c.a}, {p.c.b});
    contact_setup();
    setList({{p.c, 1}});
    startEquations();
    ctl[KW_CD] = 1;
    contact_apply();
    EXPECT_EQ(CycleResults.integer[3], 1);
    EXPECT_NEAR(CycleResults.real[13], std::max(d0, 0.0), 1e-9);  // worst starts at 0
    EXPECT_NEAR(CycleResults.real[4], 2.0 * d0 * d0, 1e-9);  // W of the type
    EXPECT_TRUE(listed(fF(p.d + d0, 6, 2) + "*" + fF(d0, 5, 2))) << d0;
  }
  // Outside R1..R2 the ordinary limit holds.
  resetAll();
  run.cycle = 1;
  build();
  Cards::limits(3, p.d + 0.2);
  Cards::attraction(p.d + 0.05, p.d + 0.4, p.d + 0.1, 2.0, 0.0, 0.0, {p.c.a}, {p.c.b});
  contact_setup();
  setList({{p.c, 1}});
  startEquations();
  contact_apply();
  EXPECT_NEAR(CycleResults.real[13], 0.2, 1e-9);
}

TEST_F(ContactTest, AttractionWithAngleTestsTheDonorPrecursor) {
  // A pair whose target atom, as the donor, sees the source atom at an
  // angle of 95 to 165 degrees from its precursor.
  double Q[3];
  const Pick p = pickPair([&](const ContactRecord& c) {
    if (model.atom[c.b].precursor == 0) return false;
    const double a = donorAngle(c, false, Q);
    return a > 95.0 && a < 165.0;
  });
  const double theta = donorAngle(p.c, false, Q);
  const int prc = model.atom[p.c.b].precursor;
  for (double centre : {theta - 3.0, theta + 10.0}) {
    resetAll();
    run.cycle = 1;
    build();
    Cards::limits(3, p.d + 0.2);
    // The source atom is on the acceptor list: its record carries -1.
    Cards::attraction(p.d - 0.3, p.d + 0.4, p.d + 0.1, 1.0, std::min(centre, 180.0), 5.0,
                      {p.c.b}, {p.c.a});
    contact_setup();
    setList({{p.c, 1}});
    startEquations();
    ctl[KW_CD] = 2;  // the line of an unmarked pair short by less than 0.40 too
    const size_t before = listing().size();
    contact_apply();
    const bool inside = centre < theta;
    EXPECT_NEAR(CycleResults.real[13], inside ? 0.1 : 0.2, 1e-9) << centre;
    EXPECT_EQ(countSince(listing(), before, fF(p.d + 0.1, 6, 2) + "+"), inside ? 1 : 0);
    // The angle line follows the contact line, for the last type tested.
    const std::string adi = "   ADI Type  1, Donor on TRGT, Prcrsr is" + fI(prc, 4) + "(" +
                            model.atom[prc].name + ") at ";
    EXPECT_EQ(countSince(listing(), before,
                         adi + fF(Q[0], 9, 4) + fF(Q[1], 9, 4) + fF(Q[2], 9, 4) + ", Angle is" +
                             fF(theta, 8, 2)),
              1)
        << centre;
  }
}

TEST_F(ContactTest, InvariantRules) {
  const Pick p = pickPair();
  ContactSearchTables& S = contact_search;
  S.lim2[p.pair] = (p.d + 0.3) * (p.d + 0.3);
  // Zero weight: invariant, the multiplicity stays.
  const double w = S.pw[p.pair];
  S.pw[p.pair] = 0.0;
  setList({{p.c, 2}});
  startEquations();
  ctl[KW_CD] = 2;
  contact_apply();
  EXPECT_EQ(CycleResults.integer[3], 0);
  EXPECT_TRUE(listed("- Invariant -"));
  EXPECT_EQ(S.list[1].mult, 1);
  S.pw[p.pair] = w;

  // The invariance test by derivatives runs only where rows are added: in a
  // refinement cycle with a varied parameter that moves atoms.  Elsewhere
  // (a contacts-only check, a stepping, whatever varied list an earlier
  // block left) the pair is measured, reported and counted as applied; in a
  // refinement cycle in which nothing varied moves atoms it gives no datum
  // and is counted as invariant.  Only the derivative test drops the pair
  // from later applications (multiplicity 0).
  struct Case {
    std::vector<int> thetas, others;  // varied list
    int mode;
    int applied, invariants, mult;
  } cases[] = {
      {{14}, {}, 0, 0, 1, 0},   // a theta of another structure: no derivative
      {{14}, {}, 4, 1, 0, 1},
      {{14}, {}, 12, 1, 0, 1},
      {{}, {2}, 4, 1, 0, 1},    // an X-ray other only: nothing moves atoms
      {{}, {2}, 0, 0, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << c.mode << ", theta list " << c.thetas.size());
    resetAll();
    run.cycle = 1;
    loadModel(c.thetas, {}, c.others);
    Cards::source(1, 1, 0, 0);
    Cards::target(1, 1, -2, 2, 0, 0, 0);
    Cards::target(2, 2, -2, 2, 0, 0, 0);
    Cards::limits(3, p.d + 0.3);
    contact_setup();
    setList({{p.c, 1}});
    startEquations();
    run.RunMode = c.mode;
    ctl[KW_CD] = 2;
    ctl[KW_CS] = 1;
    const size_t before = listing().size();
    contact_apply();
    EXPECT_EQ(CycleResults.integer[3], c.applied);
    EXPECT_EQ(S.list[1].mult, c.mult);
    EXPECT_EQ(countSince(listing(), before, " " + fI(1, 7) + fI(c.invariants, 10) +
                                                fI(c.applied, 10)),
              1);
    EXPECT_EQ(countSince(listing(), before, "- Invariant -"), c.mult == 0 ? 1 : 0);
    if (c.mult == 0) {
      // Skipped, and counted as invariant, by later applications of the list.
      contact_apply();
      EXPECT_EQ(CycleResults.integer[3], 0);
      EXPECT_EQ(countSince(listing(), before, " " + fI(1, 7) + fI(1, 10) + fI(0, 10)), 2);
    }
    if (c.mult != 0) {
      EXPECT_NEAR(CycleResults.real[12], p.d, 1e-12);
      EXPECT_NEAR(CycleResults.real[13], 0.3, 1e-9);
      EXPECT_EQ(countSince(listing(), before, fF(p.d + 0.3, 6, 2) + " " + fF(0.3, 5, 2)), 1);
    }
    EXPECT_EQ(matrixSum(), 0.0);
  }
}

TEST_F(ContactTest, ThinApplicationRebuildsAtNineOfThirty) {
  const Pick p = pickPair();
  ContactSearchTables& S = contact_search;
  ContactRecord far = p.c;
  far.rt = p.c.rt == 2 ? -2 : 2;  // the same atoms two residues away or more
  far.rs = 0;
  S.lim2[p.pair] = (p.d + 0.2) * (p.d + 0.2);
  S.L = p.d + 0.2;
  ASSERT_GT(pairDistance(far), p.d + 0.2);
  for (int near : {9, 10}) {
    setList({{p.c, near}, {far, 30 - near}});
    startEquations();
    run.RunMode = 0;
    run.n_applied_restraints = 3;
    run.n_elastic = 2;
    CycleState.n_data = 5;
    S.counter = 4;
    WeightAnalysis.sum[WA_ELASTIC] = 7.0;
    contact_apply();
    if (near == 9) {
      EXPECT_EQ(run.RunMode, 5);
      EXPECT_TRUE(listed(" +++  LESS THAN A THIRD OF THE CONTACT LIST APPLIED - TRYING AGAIN"));
      EXPECT_EQ(CycleState.n_data, 5);
      EXPECT_EQ(matrixSum(), 0.0);
      EXPECT_EQ(WeightAnalysis.sum[WA_ELASTIC], 0.0);
      EXPECT_EQ(WeightAnalysis.sum[WA_OVERALL], 0.0);
      EXPECT_EQ(CycleResults.real[7], 0.0);
      EXPECT_EQ(S.counter, 0);
    } else {
      EXPECT_EQ(run.RunMode, 0);
      EXPECT_EQ(CycleState.n_data, 15);
      EXPECT_GT(matrixSum(), 0.0);
      EXPECT_EQ(S.counter, 4);
    }
  }
}

TEST_F(ContactTest, ContactsOnlyModeLeavesTheEquationsAlone) {
  const Pick p = pickPair();
  contact_search.lim2[p.pair] = (p.d + 0.3) * (p.d + 0.3);
  setList({{p.c, 1}});
  startEquations();
  run.RunMode = 4;
  ctl[KW_CS] = 1;
  contact_apply();
  EXPECT_EQ(CycleResults.integer[3], 1);
  EXPECT_NEAR(CycleResults.real[4], 0.09, 1e-9);
  EXPECT_EQ(normal_pending(), 0);
  EXPECT_EQ(matrixSum(), 0.0);
  EXPECT_EQ(run.RunMode, 4);
}

TEST_F(ContactTest, EmptyListWarns) {
  build();
  Cards::limits(3, 0.5);
  contact_setup();
  contact_create();
  ASSERT_EQ(contact_search.n, 0);
  const int warnings = WarningRegister.total;
  contact_apply();
  EXPECT_TRUE(listed("-+++ CONTACT LIST EMPTY"));
  EXPECT_EQ(WarningRegister.total, warnings + 1);
}

}  // namespace
}  // namespace sarvoke::contacttest
