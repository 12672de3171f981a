/*
 * Computes power-of-two factors for the constraint rows of a column-major bordered matrix, applies
 * or removes them, and takes a solved balanced system back to the given scale. unbalance_solution
 * must get the same s that scale_constraint_rows used.
 */
#include "lsq/balance.h"

#include <cmath>

namespace sarvoke {

bool constraint_row_scales(int nv, int nc, const double* a, int lda, double* s) {
    // Largest absolute row sum of the parameter block: a bound on its
    // eigenvalues.
    double d = 2.0;
    for (int i = 0; i < nv; ++i) {
        double sum = 0.0;
        for (int j = 0; j < nv; ++j) sum += std::fabs(a[i + static_cast<long>(j) * lda]);
        d = std::fmax(d, sum);
    }
    const double target = 2.0 * d;
    bool any = false;
    for (int k = 0; k < nc; ++k) {
        const double* col = &a[static_cast<long>(nv + k) * lda];
        double norm2 = 0.0;
        for (int i = 0; i < nv; ++i) norm2 += col[i] * col[i];
        const double norm = std::sqrt(norm2);
        s[k] = 1.0;
        // A NaN or zero norm fails the first test, and a row already at or above the target keeps
        // 1.
        if (!(norm > 0.0) || norm >= target) continue;
        int e = 0;
        const double m = std::frexp(target / norm, &e);  // = m * 2^e, m in [0.5, 1)
        // Exactly 2^(e-1) gives m = 0.5, so e - 1 is taken: target 4 and norm 1 give 4 = 0.5*2^3
        // and s = 4, while norm 0.3 gives 13.3 = 0.83*2^4 and s = 16.
        s[k] = std::ldexp(1.0, m == 0.5 ? e - 1 : e);
        any = any || s[k] != 1.0;
    }
    return any;
}

void scale_constraint_rows(int nv, int nc, double* a, int lda, double* rhs, const double* s,
                           bool divide) {
    for (int k = 0; k < nc; ++k) {
        const double f = divide ? 1.0 / s[k] : s[k];
        if (f == 1.0) continue;
        const int r = nv + k;
        double* col = &a[static_cast<long>(r) * lda];
        for (int i = 0; i < nv; ++i) {
            col[i] *= f;
            // Only entries i < nv of row and column r change, so the diagonal and the
            // constraint-by-constraint block keep their values.
            a[r + static_cast<long>(i) * lda] *= f;
        }
        rhs[r] *= f;
    }
}

void unbalance_solution(int nv, int nc, double* c, int ldc, double* x, double* rhs,
                        const double* s) {
    const int n = nv + nc;
    for (int k = 0; k < nc; ++k) {
        const double f = s[k];
        if (f == 1.0) continue;
        const int r = nv + k;
        double* col = &c[static_cast<long>(r) * ldc];
        for (int i = 0; i < n; ++i) col[i] *= f;
        // The whole row and column are scaled, so the diagonal entry is multiplied by f twice.
        for (int j = 0; j < n; ++j) c[r + static_cast<long>(j) * ldc] *= f;
        x[r] *= f;
        rhs[r] /= f;
    }
}

double lagrange_content(int n, int nv, const double* z, int ldz, int first, int last) {
    double sum = 0.0;
    for (int l = first; l < last; ++l) {
        const double* col = &z[static_cast<long>(l) * ldz];
        for (int i = nv; i < n; ++i) sum += col[i] * col[i];
    }
    return sum;
}

}  // namespace sarvoke
