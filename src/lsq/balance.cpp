#include "lsq/balance.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "lsq/blas.h"

namespace sarvoke {

bool constraint_row_scales(int nv, int nc, const double* a, int lda, double* s) {
    double d = 2.0;
    for (int i = 0; i < nv; ++i) d = std::fmax(d, a[i + static_cast<long>(i) * lda]);
    bool any = false;
    for (int k = 0; k < nc; ++k) {
        const double* col = &a[static_cast<long>(nv + k) * lda];
        double norm2 = 0.0;
        for (int i = 0; i < nv; ++i) norm2 += col[i] * col[i];
        const double norm = std::sqrt(norm2);
        s[k] = 1.0;
        if (!(norm > 0.0) || norm >= d) continue;
        int e = 0;
        const double m = std::frexp(d / norm, &e);  // d/norm = m * 2^e, m in [0.5, 1)
        s[k] = std::ldexp(1.0, m == 0.5 ? e - 1 : e);
        any = any || s[k] != 1.0;
    }
    return any;
}

void scale_constraint_rows(int nv, int nc, double* a, int lda, double* rhs, const double* s) {
    for (int k = 0; k < nc; ++k) {
        const double f = s[k];
        if (f == 1.0) continue;
        const int r = nv + k;
        double* col = &a[static_cast<long>(r) * lda];
        for (int i = 0; i < nv; ++i) {
            col[i] *= f;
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
        for (int j = 0; j < n; ++j) c[r + static_cast<long>(j) * ldc] *= f;
        x[r] *= f;
        rhs[r] /= f;
    }
}

double weakest_constraint_eigenvalue(int nv, int nc, const double* c, int ldc, double* work) {
    if (nc <= 0) return std::numeric_limits<double>::infinity();
    double* b = work;
    double* lambda = work + static_cast<long>(nc) * nc;
    double* w = lambda + nc;
    for (int j = 0; j < nc; ++j)
        std::memcpy(&b[static_cast<long>(j) * nc], &c[nv + static_cast<long>(nv + j) * ldc],
                    sizeof(double) * nc);
    const int lwork = 2 * nc + 1, liwork = 1;
    int iwork = 0, info = 0;
    dsyevd_("N", "L", &nc, b, &nc, lambda, w, &lwork, &iwork, &liwork, &info);
    if (info != 0) return 0.0;  // treat as the worst case
    const double largest = std::fmax(std::fabs(lambda[0]), std::fabs(lambda[nc - 1]));
    return largest > 0.0 ? 1.0 / largest : std::numeric_limits<double>::infinity();
}

}  // namespace sarvoke
