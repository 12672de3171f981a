#include "common/format.h"

#include <gtest/gtest.h>

#include <cmath>

namespace sarvoke {
namespace {

struct Case {
  const char* form;
  double value;
  int w, d;
  const char* expected;
};

std::string render(const Case& c) {
  const std::string f = c.form;
  if (f == "I") return fI(static_cast<long long>(c.value), c.w);
  if (f == "F") return fF(c.value, c.w, c.d);
  if (f == "E") return fE(c.value, c.w, c.d);
  if (f == "ES") return fES(c.value, c.w, c.d);
  if (f == "A") return fAngle(c.value, c.w, c.d);
  return fG(c.value, c.w, c.d);
}

TEST(ListingFields, EveryFormRendersAsTheFixedColumnConventionSays) {
  const Case cases[] = {
      // integers: right-aligned, exact fill, overflow
      {"I", 42, 5, 0, "   42"},
      {"I", -7, 3, 0, " -7"},
      {"I", 12345, 5, 0, "12345"},
      {"I", 123456, 5, 0, "*****"},
      {"I", -1234, 4, 0, "****"},
      // fixed: exact ties round away from zero, near-ties follow the binary value
      {"F", 0.125, 6, 2, "  0.13"},
      {"F", -0.125, 6, 2, " -0.13"},
      {"F", 2.5, 5, 0, "   3."},
      {"F", 2.675, 6, 2, "  2.67"},
      // negative values and negative zero
      {"F", -3.14159, 8, 3, "  -3.142"},
      {"F", -0.001, 6, 2, "  0.00"},
      {"F", -0.0, 5, 1, "  0.0"},
      // widths exactly filled, the optional leading zero, overflow
      {"F", 123.456, 7, 3, "123.456"},
      {"F", -12.5, 5, 1, "-12.5"},
      {"F", 0.5, 3, 2, ".50"},
      {"F", -0.5, 4, 2, "-.50"},
      {"F", 12345.6, 6, 1, "******"},
      {"F", 99.996, 5, 2, "*****"},
      // torsion angles: the seam prints as -180 whichever side of it the value lies
      {"A", 179.999999999, 9, 2, "  -180.00"},
      {"A", -180.0, 9, 2, "  -180.00"},
      {"A", 179.994, 9, 2, "   179.99"},
      {"A", 179.995, 10, 3, "   179.995"},
      {"A", 1800.0, 9, 2, "  1800.00"},
      {"A", -179.9999, 9, 2, "  -180.00"},
      // exponent with a 0.ddd mantissa
      {"E", 12.3, 10, 3, " 0.123E+02"},
      {"E", -12.3, 10, 3, "-0.123E+02"},
      {"E", 0.0, 10, 3, " 0.000E+00"},
      {"E", 0.03125, 10, 3, " 0.313E-01"},
      {"E", 9.9996, 10, 3, " 0.100E+02"},
      {"E", 1.2345e-120, 10, 3, " 0.123-119"},
      {"E", -12.3, 9, 3, "-.123E+02"},
      {"E", 12.3, 7, 3, "*******"},
      // exponent with one digit before the point
      {"ES", 12.3, 10, 3, " 1.230E+01"},
      {"ES", -0.000123456, 10, 3, "-1.235E-04"},
      {"ES", 0.0, 10, 2, "  0.00E+00"},
      {"ES", 1.0e100, 10, 3, " 1.000+100"},
      {"ES", -1.0e100, 10, 3, "-1.000+100"},
      {"ES", 1.0e100, 9, 3, "1.000+100"},
      {"ES", 1.0e100, 8, 3, "********"},
      // general form
      {"G", 123.4, 10, 4, " 123.4    "},
      {"G", 1.0, 10, 4, " 1.000    "},
      {"G", 0.05, 10, 4, "0.5000E-01"},
      {"G", 12345.0, 10, 4, "0.1235E+05"},
      {"G", 9999.6, 10, 4, "0.1000E+05"},
      {"G", 0.0, 10, 4, " 0.000    "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(render(c), c.expected) << c.form << " " << c.value << " w=" << c.w << " d=" << c.d;
    EXPECT_EQ(static_cast<int>(render(c).size()), c.w) << c.form << " " << c.value;
  }
}

TEST(ListingFields, NonFiniteValuesFillTheField) {
  EXPECT_EQ(fF(std::nan(""), 6, 2), "******");
  EXPECT_EQ(fES(HUGE_VAL, 9, 2), "*********");
}

}  // namespace
}  // namespace sarvoke
