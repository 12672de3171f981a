#include "common/format.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace sarvoke {

std::string blanks(int n) { return std::string(n > 0 ? n : 0, ' '); }
std::string repeat(char c, int n) { return std::string(n > 0 ? n : 0, c); }

namespace {

std::string stars(int w) { return std::string(w > 0 ? w : 0, '*'); }

std::string right(const std::string& s, int w) {
  if (static_cast<int>(s.size()) > w) return stars(w);
  return blanks(w - static_cast<int>(s.size())) + s;
}

// True when |v| lies exactly halfway between two numbers of d digits after
// the point, in fixed (%f) or exponent (%e) form.  Such a tie needs a binary
// fraction of at most d+1 places, so printing 30 more digits shows it exactly.
bool tie_at(double a, int d, char form) {
  char buf[512];
  std::snprintf(buf, sizeof buf, form == 'e' ? "%.*e" : "%.*f", d + 30, a);
  const char* p = buf;
  while (*p && *p != '.') ++p;
  if (!*p) return false;
  p += 1 + d;
  if (*p != '5') return false;
  for (++p; *p && *p != 'e'; ++p)
    if (*p != '0') return false;
  return true;
}

// Nudges a tie one unit in the last place away from zero so that printf,
// which rounds ties to even, rounds it away from zero.
double away(double a) { return std::nextafter(a, HUGE_VAL); }

bool all_zero_digits(const std::string& s) {
  for (char c : s)
    if (c >= '1' && c <= '9') return false;
  return true;
}

// Mantissa digits and decimal exponent of |v| for a form with n significant
// digits: |v| = 0.d1d2...dn x 10**e (rounded, ties away).
void decimal_parts(double a, int n, std::string& digits, int& e) {
  if (a == 0.0) {
    digits.assign(n, '0');
    e = 0;
    return;
  }
  const int p = n - 1;
  if (tie_at(a, p, 'e')) a = away(a);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*e", p, a);  // d.ddd e+xx
  digits.clear();
  const char* q = buf;
  for (; *q && *q != 'e'; ++q)
    if (*q >= '0' && *q <= '9') digits.push_back(*q);
  e = std::atoi(q + 1) + 1;
}

std::string exponent_text(int e) {
  char buf[16];
  if (std::abs(e) <= 99)
    std::snprintf(buf, sizeof buf, "E%c%02d", e < 0 ? '-' : '+', std::abs(e));
  else  // three-digit exponents drop the letter and keep the width
    std::snprintf(buf, sizeof buf, "%c%03d", e < 0 ? '-' : '+', std::abs(e));
  return buf;
}

}  // namespace

std::string fI(long long v, int w) { return right(std::to_string(v), w); }

std::string fF(double v, int w, int d) {
  if (!std::isfinite(v)) return stars(w);
  double a = std::fabs(v);
  if (tie_at(a, d, 'f')) a = away(a);
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.*f", d, a);
  std::string s = buf;
  if (d == 0) s += '.';  // a fixed field always shows its point
  const bool neg = std::signbit(v) && !all_zero_digits(s);
  if (neg) s.insert(s.begin(), '-');
  if (static_cast<int>(s.size()) > w) {
    // Drop the optional leading zero before giving up.
    const std::size_t z = neg ? 1 : 0;
    if (s.size() > z + 1 && s[z] == '0' && s[z + 1] == '.') s.erase(z, 1);
  }
  return right(s, w);
}

std::string fAngle(double deg, int w, int d) {
  std::string s = fF(deg, w, d);
  const std::size_t k = s.find_first_not_of(' ');
  if (k != std::string::npos && s.compare(k, 3, "180") == 0 && std::isfinite(deg) && deg > 0.0 &&
      (s.size() == k + 3 || s[k + 3] == '.') && s.find_first_not_of("0", k + 4) == std::string::npos)
    s = fF(-180.0, w, d);
  return s;
}

static std::string exp_form(double v, int w, int d, bool lead_digit) {
  if (!std::isfinite(v)) return stars(w);
  const double a = std::fabs(v);
  std::string digits;
  int e = 0;
  std::string s;
  if (lead_digit) {
    decimal_parts(a, d + 1, digits, e);
    if (a != 0.0) --e;
    s = digits.substr(0, 1) + "." + digits.substr(1);
  } else {
    decimal_parts(a, d, digits, e);
    s = "0." + digits;
  }
  s += exponent_text(e);
  const bool neg = std::signbit(v) && !all_zero_digits(digits);
  if (neg) s.insert(s.begin(), '-');
  if (!lead_digit && static_cast<int>(s.size()) > w) {
    const std::size_t z = neg ? 1 : 0;
    s.erase(z, 1);  // ".123E+02"
  }
  return right(s, w);
}

std::string fE(double v, int w, int d) { return exp_form(v, w, d, false); }
std::string fES(double v, int w, int d) { return exp_form(v, w, d, true); }

std::string fG(double v, int w, int d) {
  if (!std::isfinite(v)) return stars(w);
  const double a = std::fabs(v);
  if (a == 0.0) return fF(0.0, w - 4, d > 0 ? d - 1 : 0) + blanks(4);
  if (d < 1) return fE(v, w, d);
  // The decimal exponent after rounding to d significant digits decides.
  std::string digits;
  int e = 0;
  decimal_parts(a, d, digits, e);
  if (e < 0 || e > d) return fE(v, w, d);
  return fF(v, w - 4, d - e) + blanks(4);
}

std::string fA(std::string_view s, int w) {
  std::string r(s.substr(0, static_cast<std::size_t>(w > 0 ? w : 0)));
  r.resize(w > 0 ? w : 0, ' ');
  return r;
}

std::string vprintf_text(const char* fmt, std::va_list ap) {
  char buf[256];
  std::va_list again;
  va_copy(again, ap);
  const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  std::string text;
  if (n > 0 && static_cast<std::size_t>(n) < sizeof buf) {
    text.assign(buf, static_cast<std::size_t>(n));
  } else if (n > 0) {
    text.resize(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(text.data(), text.size(), fmt, again);
    text.resize(static_cast<std::size_t>(n));
  }
  va_end(again);
  return text;
}

std::string printf_text(const char* fmt, ...) {
  std::va_list ap;
  va_start(ap, fmt);
  std::string text = vprintf_text(fmt, ap);
  va_end(ap);
  return text;
}

}  // namespace sarvoke
