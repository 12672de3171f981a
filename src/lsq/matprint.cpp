/*
 * Turns the normal matrix into listing records of sign and decimal exponent. sign_layout picks
 * whichever of the two arrangements prints fewer lines, and sign_block formats one slice of up to
 * 15 columns of it, calling sign_exponent for each element. The caller steps first = 1, 16, 31, …
 * up to lay.cols.
 */
#include "lsq/matprint.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace sarvoke {

SignExponent sign_exponent(double v) {
    SignExponent s;
    const double m = std::fabs(v);
    if (m < 1e-50 || !std::isfinite(m)) return s;
    s.sign = v < 0.0 ? '-' : '+';
    // log10(0.1*m) written as log10(m) - 1 so that powers of ten stay exact.
    const double l = m >= 1.0 ? std::log10(m) : std::log10(m) - 1.0;
    // The exponent is clamped to fit the %3d field. Worked case: m = 0.05 gives log10 = -1.301,
    // minus 1 = -2.301, truncated to -2.
    s.exponent = static_cast<int>(std::clamp(std::trunc(l), -999.0, 999.0));
    return s;
}

SignLayout sign_layout(int nvpar, int neqs) {
    // These are the lines each arrangement needs, as column blocks of 15 times rows. Worked case:
    // nvpar 20, neqs 25 gives by_rows 2*20 = 40 and by_cols 2*25 = 50, so parameter rows are kept.
    const long by_rows = static_cast<long>((neqs + 14) / 15) * nvpar;
    const long by_cols = static_cast<long>((nvpar + 14) / 15) * neqs;
    if (by_rows > by_cols) return {neqs, nvpar};
    return {nvpar, neqs};
}

std::vector<std::string> sign_block(const double* a, int lda, const SignLayout& lay, int first) {
    std::vector<std::string> out;
    const int last = first + 14 < lay.cols ? first + 14 : lay.cols;
    char buf[32];
    std::string head = "    ";
    for (int j = first; j <= last; ++j) {
        std::snprintf(buf, sizeof buf, "%7d", j);
        head += buf;
    }
    out.push_back(head);
    for (int i = 1; i <= lay.rows; ++i) {
        std::snprintf(buf, sizeof buf, " %3d  ", i);
        std::string line = buf;
        for (int j = first; j <= last; ++j) {
            // The transposed layout reads a(i, j) with i above NVPAR, which relies on filmat
            // having mirrored the matrix to full symmetry before printing.
            const SignExponent s = sign_exponent(a[(i - 1) + static_cast<long>(j - 1) * lda]);
            std::snprintf(buf, sizeof buf, " %c(%3d)", s.sign, s.exponent);
            line += buf;
        }
        out.push_back(line);
    }
    return out;
}

}  // namespace sarvoke
