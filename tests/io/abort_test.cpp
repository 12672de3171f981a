/*
 * Tests the fatal-error path. error_lines builds the message text from an error number, a
 * fixed-width label and up to four values, and errint, errmix, rngchk and maxchk end the run with
 * such a message. Each test captures the listing and error units with ListingCapture. Each fatal
 * call runs inside testing::expect_run_end, which returns the exit status, 1 in every case here.
 * Whether a run summary is listed depends on run.cycle.
 */
#include "io/abort.h"

#include <gtest/gtest.h>

#include "common/control.h"
#include "support/listing_capture.h"

namespace sarvoke {
namespace {

using testing::ListingCapture;

// The first n_int values print their integer member as I1, I2 and the rest up to n_total print
// their real member as R1, R2, R3. A line of reals is followed by a bare " ***" line, and with no
// values only the title line is produced.
TEST(AbortLines, EachValueFormPrintsItsOwnLines) {
  struct Case {
    int n_int, n_total;
    ErrorValue v[4];
    const char* expected;
  };
  const Case cases[] = {
      {0, 0, {}, "\n ***  Sarvoke ERROR 22 -- ATOMS TOO CLOSE     "},
      {1, 1, {{17, 0}}, "\n ***  Sarvoke ERROR 22 -- ATOMS TOO CLOSE     \n ***  I1=        17"},
      {2, 4, {{3, 0}, {-41, 0}, {0, 12.5}, {0, -0.001234}},
       "\n ***  Sarvoke ERROR 22 -- ATOMS TOO CLOSE     \n ***  I1=         3,     I2=       -41"
       "\n ***  R1= 1.250E+01,     R2=-1.234E-03\n ***\n"},
      {0, 3, {{0, 1.0}, {0, 2.0}, {0, 1.0e5}},
       "\n ***  Sarvoke ERROR 22 -- ATOMS TOO CLOSE     \n ***  R1= 1.000E+00,     R2= 2.000E+00,"
       "     R3= 1.000E+05\n ***\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(error_lines(22, "ATOMS TOO CLOSE     ", c.v, c.n_int, c.n_total), c.expected);
}

TEST(Abort, DuringInputPrintsErrorOnBothFilesAndEndsSadlyWithoutRunSummary) {
  ListingCapture cap;
  ::testing::internal::CaptureStderr();
  // Stderr gets a short line with the label's trailing blanks dropped, while the error file and
  // listing keep the padded label.
  const int status = testing::expect_run_end([] { errint(38, "ZERO UNIT CELL VOL  "); });
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), " Sarvoke ERROR 38 -- ZERO UNIT CELL VOL\n");
  EXPECT_EQ(status, 1);
  const auto err = cap.lines(U_ERR);
  ASSERT_GE(err.size(), 2u);
  EXPECT_EQ(err[0], "");
  EXPECT_EQ(err[1], " ***  Sarvoke ERROR 38 -- ZERO UNIT CELL VOL  ");
  const std::string listing = cap.text(U_LIST);
  EXPECT_NE(listing.find(" ***  Sarvoke ERROR 38 -- ZERO UNIT CELL VOL  \n"), std::string::npos);
  EXPECT_EQ(listing.find("Run Summary"), std::string::npos);
  EXPECT_NE(listing.find("-===  Array Specifiers Used/Given  ==="), std::string::npos);
  EXPECT_NE(listing.find("\n-===   Sarvoke Sad Ending   ===\n"), std::string::npos);
  EXPECT_NE(listing.find(" Total CPU Time ="), std::string::npos);
  EXPECT_EQ(cap.lines(U_LIST).back(), " End of This Job");
}

TEST(Abort, InACyclePrintsTheRunSummaryWithThisCyclesRecord) {
  ListingCapture cap;
  // With a cycle set, the summary row shows that cycle number followed by CycleResults.real[1] as
  // 0.5000.
  run.cycle = 2;
  CycleResults.real[1] = 0.5;
  EXPECT_EQ(testing::expect_run_end([] { errint(3, "NO VARIABLES        "); }), 1);
  const std::string listing = cap.text(U_LIST);
  EXPECT_NE(listing.find("-===  Run Summary  ==="), std::string::npos);
  EXPECT_NE(listing.find("\n         2    0.5000    0.0000"), std::string::npos);
}

TEST(Abort, MixedValuesPrintTwoIntegersAndTwoReals) {
  ListingCapture cap;
  // The second value 3.0 is printed as the integer I2=3, and the two reals follow as R1 and R2.
  EXPECT_EQ(testing::expect_run_end([] { errmix(9, "BES FUN ARG TOO BIG ", 12, 3.0, 250.5, 0.25, 2, 4); }), 1);
  const auto err = cap.lines(U_ERR);
  EXPECT_EQ(err[2], " ***  I1=        12,     I2=         3");
  EXPECT_EQ(err[3], " ***  R1= 2.505E+02,     R2= 2.500E-01");
}

TEST(BoundChecks, RngchkBelowTheRangeRaisesErrorSixty) {
  ListingCapture cap;
  // A value of 0 is below the lower bound 1, so error 60 is raised under the label ABSMAX2 with
  // identifier 7 as I1.
  EXPECT_EQ(testing::expect_run_end([] { rngchk(0, 1, 2000, 7); }), 1);
  const auto err = cap.lines(U_ERR);
  EXPECT_EQ(err[1], " ***  Sarvoke ERROR 60 -- ABSMAX2 EXCEEDED    ");
  EXPECT_EQ(err[2], " ***  I1=         7");
}

TEST(BoundChecks, MaxchkAndRngchkRaiseErrorSixtyWithTheIdentifier) {
  ListingCapture cap;
  // A value equal to the maximum passes, but -1 fails even though it is under 99, giving label
  // ABSMAX and identifier 4.
  maxchk(99, 99, 2);  // equal to max passes
  rngchk(1, 1, 2000, 7);
  EXPECT_EQ(testing::expect_run_end([] { maxchk(-1, 99, 4); }), 1);
  const auto err = cap.lines(U_ERR);
  EXPECT_EQ(err[1], " ***  Sarvoke ERROR 60 -- ABSMAX EXCEEDED     ");
  EXPECT_EQ(err[2], " ***  I1=         4");
}

}  // namespace
}  // namespace sarvoke
