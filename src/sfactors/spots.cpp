/*
 * Turns one spot's summed squared moduli into a calculated amplitude on the observed scale, a
 * weight, a difference and a rejection class, and formats the listing and punch records.
 * complete_spot calls spot_weight before its rejection tests because the first test reads the
 * weight. The formatting functions only read finished values and keep no state.
 */
#include "sfactors/spots.h"

#include <algorithm>
#include <cmath>

#include "common/format.h"

namespace sarvoke {

// A negative constant divides the card magnitude by its absolute value, a positive one gives its
// reciprocal and ignores the card, and zero leaves the card magnitude. Example with A=1, B=0.1,
// C=0.01 and KFo=10: (0.01*10+0.1)*10+1 = 3, so the weight is 1/3.
double spot_weight(bool continuous, double weight_card, double KFo, const XraySettings& x) {
  const double aw = std::fabs(weight_card);
  if (continuous) {
    const double g = x.continuous_weight;
    if (g < 0.0) return aw / (-g);
    if (g > 0.0) return 1.0 / g;
    return aw;
  }
  // Subtracting a negative A adds |A|, so both Bragg branches use the same positive denominator.
  if (x.A < 0.0) return aw / ((x.C * KFo + x.B) * KFo - x.A);
  if (x.A > 0.0) return 1.0 / ((x.C * KFo + x.B) * KFo + x.A);
  return aw;
}

SpotResult complete_spot(const SpotInput& in, const XraySettings& x) {
  SpotResult r;
  // A negative sum is clamped to zero so that the square root stays defined.
  r.Fc0 = std::sqrt(std::max(in.S, 0.0));
  r.Fo = in.Fobs;
  const double KFo = in.K * in.Fobs;
  r.w = spot_weight(in.continuous, in.weight, KFo, x);
  r.negative_weight = r.w < 0.0;
  r.att = std::exp(-in.Batt * in.s2 / 4.0);
  // Dividing by K puts Fc on the observed scale; the listing multiplies by K again.
  r.Fc = r.Fc0 * r.att / in.K;
  r.D = r.Fo - r.Fc;
  const bool unobserved = in.weight < 0.0;
  r.cls = unobserved ? 3 : 1;
  // A rejected class 1 or 3 becomes 2 or 4. A weight below 1e-30, which includes zero and negative
  // weights, always rejects.
  bool reject = r.w < 1e-30;
  // Example: reject_all=3 and Fc=10 reject any Fo of 30 or more.
  if (x.reject_all != 0 && x.reject_all * r.Fc <= r.Fo) reject = true;
  if (unobserved && x.reject_unobserved * r.Fo > r.Fc) reject = true;
  if (reject) ++r.cls;
  return r;
}

double phase_degrees(double A, double B) {
  if (A == 0.0 && B == 0.0) return 0.0;
  double p = std::atan2(B, A) * (180.0 / 3.14159265358979323846);
  if (p < -179.995) p += 360.0;
  return p;
}

std::string reflection_line(bool first, int spot, int refl, int H, int K, int L, double A,
                            double B, double Mod, double Phase, int M) {
  // Both prefixes are ten columns wide, so the H, K, L fields line up on first and continuation
  // lines.
  std::string s = first ? fI(spot, 5) + fI(refl, 5) : blanks(6) + fI(refl, 4);
  s += fI(H, 6) + fI(K, 4) + fI(L, 4) + fF(A, 9, 2) + fF(B, 8, 2) + fF(Mod, 8, 2) +
       fF(Phase, 10, 2) + fI(M, 6);
  return s;
}

const char* class_flag(int cls) {
  switch (cls) {
    case 2: return "R";
    case 3: return "U";
    case 4: return "UR";
    default: return "";
  }
}

std::string spot_fields(const SpotResult& r, double K, bool one_digit_exponent) {
  const double wd2 = r.w * r.D * r.D;
  std::string s = fF(K * r.Fc, 9, 2) + fF(K * r.Fo, 8, 2) + fF(K * r.D, 8, 2);
  s += one_digit_exponent ? fES(r.w, 11, 2) + fES(wd2, 11, 2) : fE(r.w, 11, 2) + fE(wd2, 11, 2);
  s += blanks(3) + class_flag(r.cls);
  return s;
}

std::string punch_reflection(int H, int K, int L, int M, double Mod, double Phase, double KFobs,
                             int count) {
  // Example: KFobs=20 and count=4 give 10. A count of zero or less gives 0 instead of a division
  // by zero.
  const double per = count > 0 ? KFobs / std::sqrt(static_cast<double>(count)) : 0.0;
  return fI(H, 5) + fI(K, 5) + fI(L, 5) + fI(M, 5) + fF(Mod, 10, 2) + fF(Phase, 10, 2) +
         fF(KFobs, 10, 2) + fI(count, 5) + fF(per, 10, 2);
}

std::string punch_spot(int cls) { return fI(cls, 5) + " -999 -999"; }

}  // namespace sarvoke
