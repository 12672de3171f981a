#include <gtest/gtest.h>

#include <cstring>

#include "lsq/blas_threads.h"

extern "C" int openblas_get_num_threads(void);

using namespace sarvoke;

namespace {

unsigned g_cores = 2;
const char* g_name = nullptr;   // the one variable the fake environment sets
const char* g_value = nullptr;

unsigned fake_cores() { return g_cores; }
const char* fake_env(const char* name) {
  return g_name && std::strcmp(name, g_name) == 0 ? g_value : nullptr;
}

struct FakeMachine : ::testing::Test {
  void SetUp() override {
    g_cores = 2;
    g_name = g_value = nullptr;
    set_blas_thread_source({fake_cores, fake_env});
  }
  void TearDown() override {
    set_blas_thread_source({});
    use_blas_threads_for(0);
  }
};

}  // namespace

TEST(BlasThreads, TwoThreadsForLargeSystemsOnTwoCoresOrMore) {
  struct Case {
    int n;
    unsigned cores;
    int want;
  } cases[] = {
      {999, 2, 2},
      {BLAS_TWO_THREAD_CROSSOVER, 4, 2},      // at the crossover
      {BLAS_TWO_THREAD_CROSSOVER - 1, 4, 1},  // below it
      {999, 1, 1},                            // one core
      {999, 0, 1},                            // core count unknown
      {0, 8, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(blas_thread_choice(c.n, c.cores), c.want) << c.n << " " << c.cores;
}

TEST_F(FakeMachine, CountFollowsSizeAndCoresOnly) {
  EXPECT_EQ(use_blas_threads_for(999), 2);
  EXPECT_EQ(openblas_get_num_threads(), 2);
  EXPECT_EQ(use_blas_threads_for(10), 1);
  EXPECT_EQ(openblas_get_num_threads(), 1);
  g_cores = 1;
  EXPECT_EQ(use_blas_threads_for(999), 1);
  // Asked again and again, the same system on the same machine gets the
  // same count, however busy the machine is in between.
  g_cores = 2;
  for (int k = 0; k < 3; ++k) EXPECT_EQ(use_blas_threads_for(BLAS_TWO_THREAD_CROSSOVER), 2);
}

TEST_F(FakeMachine, CountSetInTheEnvironmentIsLeftAsItIs) {
  EXPECT_FALSE(blas_threads_set_by_user({fake_cores, fake_env}));
  EXPECT_EQ(use_blas_threads_for(10), 1);
  for (const char* name : {"OPENBLAS_NUM_THREADS", "GOTO_NUM_THREADS", "OMP_NUM_THREADS"}) {
    g_name = name;
    g_value = "";
    EXPECT_FALSE(blas_threads_set_by_user({fake_cores, fake_env})) << name << " empty";
    g_value = "3";
    EXPECT_TRUE(blas_threads_set_by_user({fake_cores, fake_env})) << name;
    // A large system would get two threads; the user's setting stands.
    EXPECT_EQ(use_blas_threads_for(999), 1) << name;
    EXPECT_EQ(openblas_get_num_threads(), 1) << name;
  }
}
