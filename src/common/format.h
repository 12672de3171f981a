// Fixed-width fields of the printed listing.  Every field is right-aligned
// in its width; a value that does not fit prints as asterisks across the
// whole field so that the columns never shift.  Ties at the last printed
// digit round away from zero, and a value that rounds to zero prints
// without a minus sign.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

namespace sarvoke {

std::string blanks(int n);
std::string repeat(char c, int n);

// Integer, w wide.
std::string fI(long long v, int w);
// Fixed point, w wide with d decimals (123.45).
std::string fF(double v, int w, int d);
// Exponent form with a 0.ddd mantissa, w wide with d digits (0.123E+02).
std::string fE(double v, int w, int d);
// Exponent form with one digit before the point, d decimals (1.230E+01).
std::string fES(double v, int w, int d);
// General form, w wide with d significant digits: fixed point followed by
// four blanks for 0.1 <= |v| < 10**d, exponent form otherwise.
std::string fG(double v, int w, int d);
// A difference of torsion angles in degrees, in the half-open range [-180, 180):
// fixed point like fF, except that a value that would print as +180 prints
// as -180, so that an angle sitting on the seam does not flip its printed
// sign with the last bit of its value.
std::string fAngle(double deg, int w, int d);
// Text left-aligned in w columns (cut or padded with blanks).
std::string fA(std::string_view s, int w);

// printf into a string of whatever length the text needs (the free-format
// lines of the model, plot and table files).
std::string printf_text(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string vprintf_text(const char* fmt, std::va_list ap);

}  // namespace sarvoke
