// The contact phase driver: when the list is built, its re-use over a
// refresh interval (also after a contacts-only check of the model), the
// rebuild after a thin application, and table function 101.
#include "contact_fixture.h"

#include "common/format.h"

#include <algorithm>

namespace sarvoke::contacttest {
namespace {

void cards(double limit) {
  Cards::source(1, 1, 0, 0);
  Cards::target(1, 1, -2, 2, 0, 0, 0);
  Cards::target(2, 2, -2, 2, 0, 0, 0);
  Cards::limits(3, limit);
}

void startCycle() {
  CycleResults.clear();
  WeightAnalysis.clear();
  CycleState.n_data = run.n_applied_restraints + run.n_elastic;
  set_normal_size(params.NVPAR, 0);
  clear_normal(params.NVPAR);
}

TEST_F(ContactTest, RefreshIntervalAndContactsOnlyCheckBeforeRefinement) {
  // A contacts-only check with nothing varied and LI=3: the list is built
  // once, every pair is measured and reported as applied, though nothing
  // reaches the equations...
  loadModel();
  cards(4.0);
  run.RunMode = 4;
  ctl[KW_LI] = 3;
  ctl[KW_CS] = 1;
  startCycle();
  contacts();
  const int n = contact_search.n;
  ASSERT_GT(n, 3);
  EXPECT_EQ(CycleResults.integer[2], n);
  EXPECT_EQ(CycleResults.integer[3], n);
  EXPECT_LT(CycleResults.real[12], 4.0);
  EXPECT_EQ(normal_pending(), 0);
  EXPECT_EQ(ctl[KW_LI], 0);
  EXPECT_EQ(contact_search.counter, 2);
  // ...and the refinement that follows re-uses the list and applies it.
  testing::set_refined({4, 6}, {}, {21});
  coords();
  run.RunMode = 0;
  ctl[KW_CS] = 0;
  for (int cycle = 0; cycle < 2; ++cycle) {
    startCycle();
    contacts();
    EXPECT_EQ(contact_search.counter, 1 - cycle);
    EXPECT_GT(CycleResults.integer[3], 0) << cycle;
    EXPECT_EQ(CycleResults.integer[2], n);
  }
  // The counter has run out: the next phase builds a new list.
  run.PhaseTrace = 1;
  startCycle();
  contacts();
  EXPECT_TRUE(listed("Resource Usage: BEFORE CONTAB"));
  EXPECT_TRUE(listed("Resource Usage: AFTER CONTAB"));
  EXPECT_EQ(contact_search.counter, 2);
}

TEST_F(ContactTest, ThinApplicationLeavesTheRebuildToTheRerunOfTheCycle) {
  loadModel({4, 6}, {}, {21});
  Cards::source(1, 1, 0, 0);
  Cards::target(4, 4, -2, 2, 0, 0, 0);  // the one-atom molecule at position 2
  Cards::limits(3, 4.5);
  startCycle();
  contacts();
  const int n = contact_search.n;
  ASSERT_GT(n, 3);
  // Move molecule 4 far away and keep the list (LI=5): the list is
  // applied too thinly.  Even with no other data the phase does not build
  // a new list itself: it clears the equations (constraint rows included)
  // and leaves run mode 5, so that the driver runs the constraints phase,
  // which adds them again, and then this phase once more.
  ctl[KW_LI] = 5;
  startCycle();
  contacts();
  params.other[27].value += 0.5;  // V of position 2
  coords();
  startCycle();
  run.RunMode = 0;
  contacts();
  EXPECT_TRUE(listed(" +++  LESS THAN A THIRD OF THE CONTACT LIST APPLIED - TRYING AGAIN"));
  EXPECT_EQ(run.RunMode, 5);
  EXPECT_EQ(CycleState.n_data, 0);
  EXPECT_EQ(contact_search.counter, 0);
  // The rerun: the counter of 0 builds the new list, which is applied.
  contacts();
  EXPECT_EQ(run.RunMode, 0);
  EXPECT_EQ(CycleResults.integer[3], contact_search.n);
  EXPECT_EQ(CycleState.n_data, contact_search.n);
}

TEST_F(ContactTest, TableFunction101AnswersWhetherContactsAreShort) {
  // The shortest distance in reach of a 5 A limit.
  loadModel({4, 6}, {}, {21});
  cards(5.0);
  contact_setup();
  contact_create();
  double dmin = 1e9;
  for (int n = 1; n <= contact_search.n; ++n)
    dmin = std::min(dmin, pairDistance(contact_search.list[n]));
  struct Case {
    double limit;
    int answer;
  } cases[] = {{dmin - 0.01, 0}, {dmin + 0.2, 1}, {dmin + 0.45, 2}};
  // The stepping answers alike whether the varied list left in force moves
  // the atoms or nothing is varied at all.
  for (bool varied : {true, false})
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << "varied " << varied << ", limit " << c.limit);
      resetAll();
      run.cycle = 1;
      if (varied)
        loadModel({4, 6}, {}, {21});
      else
        loadModel();
      run.RunMode = 12;
      Stepping.step_fn_a = 1;
      Stepping.step_fn_b = 101;
      cards(c.limit);
      startCycle();
      contacts();
      EXPECT_EQ(CycleResults.integer[1], c.answer);
      // The answer 2 ends the application at once: no statistics.
      if (c.answer == 2) {
        EXPECT_EQ(CycleResults.integer[3], 0);
        EXPECT_EQ(CycleResults.real[12], 0.0);
      }
      EXPECT_EQ(normal_pending(), 0);
    }
}

}  // namespace
}  // namespace sarvoke::contacttest
