/*
 * Tests parameter checking and the dump record against a small model kept in the global model and
 * params tables. parchk merges a varied list and an elastic list into params.refined in ascending
 * number and reports each duplicate once on both the listing and error units. legal_parameter
 * judges a kind and number against the structures. dumpwr writes a record to the U_DUMP file, and
 * dumprd reads one back or ends the run. Each test opens a ListingCapture and calls small_model
 * before it touches the tables.
 */
#include "cycle/parameters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/model.h"
#include "common/params.h"
#include "cycle/dump.h"
#include "io/runfiles.h"
#include "support/listing_capture.h"

namespace sarvoke {
namespace {

using testing::ListingCapture;

// Two structures: atoms 1-8 and 9-12; twelve others.
void small_model() {
  model.NATOM = 12;
  model.NSTRU = 2;
  model.structure[1] = {1, 8, 5, 123};
  model.structure[2] = {9, 12, 11, 123};
  for (int i = 1; i <= 12; ++i) {
    // Names come out four characters wide: "A1  " for atom 1 and "A12 " for atom 12.
    model.atom[i].name = "A" + std::to_string(i) + (i < 10 ? "  " : " ");
    model.atom[i].theta = 0.1 * i;
    model.atom[i].tau = 1.9 + 0.01 * i;
  }
  params.NOTHER = 12;
  params.NVPAR = 0;
}


// Each number n becomes {n, 10n, 1.0}, so 12 carries 120.0. That value later shows up as the
// elastic bound.
std::vector<ListEntry> entries(std::initializer_list<int> numbers) {
  std::vector<ListEntry> v;
  for (int n : numbers) v.push_back({n, 10.0 * n, 1.0});
  return v;
}

TEST(Parchk, DuplicatesAreReportedOnceAndEnterTheListOnce) {
  ListingCapture cap;
  small_model();
  auto varied = entries({7, 5, 7});
  std::vector<ListEntry> none;
  int errors = 0;
  // From 7, 5, 7 the second 7 is reported and counted as one error. The two distinct numbers come
  // back sorted as 5 then 7, so parchk returns 2.
  EXPECT_EQ(parchk(varied, none, 1, 0, errors), 2);
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(params.refined[1].number, 5);
  EXPECT_EQ(params.refined[2].number, 7);
  EXPECT_EQ(cap.lines(U_LIST).back(), " ***  Theta(  7) IS SPECIFIED TWICE - VARID");
  EXPECT_EQ(cap.lines(U_ERR).back(), " ***  Theta(  7) IS SPECIFIED TWICE - VARID");
}

TEST(Parchk, LegalityByKind) {
  ListingCapture cap;
  small_model();
  struct Case {
    int kind, number;
    bool legal;
  } cases[] = {{1, 3, false}, {1, 4, true},   {2, 3, true},   {2, 2, false}, {1, 11, false},
               {1, 12, true}, {2, 13, false}, {3, 0, false},  {3, 12, true}, {3, 13, false},
               {2, 11, true}, {1, 0, false}, {3, 1000, false}};
  // The cases pin the edges. Kind 1 refuses 3 and 11 but takes 4 and 12. Kind 2 refuses 2 and 13
  // but takes 3 and 11. Kind 3 takes only 1 to 12.
  for (const Case& c : cases)
    EXPECT_EQ(legal_parameter(c.kind, c.number), c.legal) << c.kind << " " << c.number;
}

TEST(Parchk, VariedAndBoundParameterEntersOnceWithItsElasticIndex) {
  ListingCapture cap;
  small_model();
  auto varied = entries({12, 4});
  auto elastic = entries({12, 6});
  int errors = 0;
  // 12 is both varied and elastic but enters once, so 4, 6 and 12 give three entries. Only the
  // elastic ones get a nonzero elastic index, here 4 and 5.
  EXPECT_EQ(parchk(varied, elastic, 1, 3, errors), 3);
  EXPECT_EQ(errors, 0);
  ASSERT_EQ(params.NVPAR, 3);
  EXPECT_EQ(params.refined[1].number, 4);
  EXPECT_EQ(params.refined[1].elastic, 0);
  EXPECT_EQ(params.refined[2].number, 6);
  EXPECT_EQ(params.refined[2].elastic, 4);
  EXPECT_EQ(params.refined[3].number, 12);
  EXPECT_EQ(params.refined[3].elastic, 5);
  EXPECT_DOUBLE_EQ(params.elastic[5].bound, 120.0);  // bound moved with its entry
}

TEST(DumpRecord, RestoresExactlyTheBitsThatWereDumped) {
  ListingCapture cap;
  small_model();
  for (int k = 1; k <= 12; ++k) params.other[k].value = std::nextafter(1.0 / (k + 2), 2.0);
  model.atom[7].theta = -3.0e-310;  // subnormal survives too
  RunFiles.file[U_DUMP] = std::fopen((cap.dir() / "d.cyc").c_str(), "w+");
  const auto snapshot = [] {
    std::vector<double> v;
    for (int i = 4; i <= 12; ++i) v.push_back(model.atom[i].theta);
    for (int i = 3; i <= 12; ++i) v.push_back(model.atom[i].tau);
    for (int k = 1; k <= 12; ++k) v.push_back(params.other[k].value);
    return v;
  };
  const std::vector<double> before = snapshot();
  dumpwr(2);  // rewind, then write the record of cycle 0
  // Zeroing every value means the second snapshot holds only what dumprd read back.
  for (int i = 1; i <= 12; ++i) model.atom[i].theta = model.atom[i].tau = 0.0;
  for (int k = 1; k <= 12; ++k) params.other[k].value = 0.0;
  dumprd(0);
  const std::vector<double> after = snapshot();
  ASSERT_EQ(before.size(), after.size());
  for (size_t k = 0; k < before.size(); ++k)
    EXPECT_EQ(std::memcmp(&before[k], &after[k], sizeof(double)), 0) << k;
}

TEST(DumpRecord, RestoreOfAMissingCycleStopsWithError30) {
  ListingCapture cap;
  small_model();
  RunFiles.file[U_DUMP] = std::fopen((cap.dir() / "d.cyc").c_str(), "w+");
  dumpwr(1);
  // Asking for cycle 5, which was never written, ends the run with error 30 and prints the cycle
  // asked for as I1.
  EXPECT_EQ(testing::expect_run_end([] { dumprd(5); }), 1);
  const auto err = cap.lines(U_ERR);
  EXPECT_NE(std::find(err.begin(), err.end(), " ***  Sarvoke ERROR 30 -- RSTR REC NOT ON FILE"),
            err.end());
  EXPECT_NE(std::find(err.begin(), err.end(), " ***  I1=         5"), err.end());
}

}  // namespace
}  // namespace sarvoke
