#include "lsq/eigen.h"

#include <cmath>
#include <cstring>

#include "lsq/balance.h"
#include "lsq/blas.h"
#include "lsq/normal.h"

namespace sarvoke {

EigenState eigen_state;

namespace {

// dsyevd workspace at capacity: lwork = 1 + 6N + 2N^2, liwork = 3 + 5N.
constexpr int EIG_LWORK = 1 + 6 * EQUN_MAX + 2 * EQUN_MAX * EQUN_MAX;
constexpr int EIG_LIWORK = 3 + 5 * EQUN_MAX;
double eig_work[EIG_LWORK];
int eig_iwork[EIG_LIWORK];

// Ordering scratch.
int ord_perm[EQUN_MAX];
int ord_tmp[EQUN_MAX];
bool ord_done[EQUN_MAX];
double ord_col[EQUN_MAX];
double ord_val[EQUN_MAX];


}  // namespace

int eigen_decompose(int n, const double* a, int lda, double* lambda, double* z, int ldz) {
    if (n <= 0) return 0;
    for (int j = 0; j < n; ++j) std::memcpy(&z[j * ldz], &a[j * lda], sizeof(double) * n);
    const int lwork = 1 + 6 * n + 2 * n * n;
    const int liwork = 3 + 5 * n;
    int info = 0;
    dsyevd_("V", "L", &n, z, &ldz, lambda, eig_work, &lwork, eig_iwork, &liwork, &info);
    if (info == 0) return 0;
    if (info < 0) return 1;
    // info = i: failure on the submatrix starting at row i / (n + 1).
    const int first = info / (n + 1);
    return first >= 1 ? first : info;
}

double goodliness_of(double residual, int n) {
    const double g = residual / (100.0 * n * std::ldexp(1.0, -40));
    return g > 1000.0 ? 1000.0 : g;
}

ResidualCheck rswzr(int n, double* a, int lda, const double* lambda, const double* z, int ldz,
                    double* w, int ldw, double* rel) {
    ResidualCheck out;
    if (n <= 0) return out;
    mirror_upper(n, a, lda);
    // Symmetric, so the largest row sum is the largest column sum.
    double norm = 0.0;
    for (int j = 0; j < n; ++j) {
        const double* col = &a[j * lda];
        double s = 0.0;
        for (int i = 0; i < n; ++i) s += std::fabs(col[i]);
        if (s > norm) norm = s;
    }
    if (norm == 0.0) norm = 1.0;

    const double one = 1.0, zero = 0.0;
    dgemm_("N", "N", &n, &n, &n, &one, a, &lda, z, &ldz, &zero, w, &ldw);
    double worst = 0.0;
    for (int j = 0; j < n; ++j) {
        const double* az = &w[j * ldw];
        const double* zj = &z[j * ldz];
        const double lam = lambda[j];
        double r = 0.0, s = 0.0;
        for (int i = 0; i < n; ++i) {
            r += std::fabs(az[i] - lam * zj[i]);
            s += std::fabs(zj[i]);
        }
        rel[j] = s != 0.0 ? r / (norm * s) : 0.0;
        if (rel[j] > worst) worst = rel[j];
    }
    out.residual = worst;
    out.goodliness = goodliness_of(worst, n);
    return out;
}

void order_by_magnitude(int n, double* lambda, double* z, int ldz) {
    if (n <= 1) return;
    // Bottom-up stable merge sort of indices by decreasing |lambda|.
    int* src = ord_perm;
    int* dst = ord_tmp;
    for (int i = 0; i < n; ++i) src[i] = i;
    for (int width = 1; width < n; width *= 2) {
        for (int lo = 0; lo < n; lo += 2 * width) {
            const int mid = lo + width < n ? lo + width : n;
            const int hi = lo + 2 * width < n ? lo + 2 * width : n;
            int p = lo, q = mid, o = lo;
            while (p < mid && q < hi) {
                // Take from the right only when strictly larger in magnitude.
                if (std::fabs(lambda[src[q]]) > std::fabs(lambda[src[p]]))
                    dst[o++] = src[q++];
                else
                    dst[o++] = src[p++];
            }
            while (p < mid) dst[o++] = src[p++];
            while (q < hi) dst[o++] = src[q++];
        }
        int* t = src;
        src = dst;
        dst = t;
    }
    const int* perm = src;  // new position i takes old pair perm[i]
    for (int i = 0; i < n; ++i) ord_val[i] = lambda[perm[i]];
    std::memcpy(lambda, ord_val, sizeof(double) * n);
    for (int i = 0; i < n; ++i) ord_done[i] = false;
    const size_t colbytes = sizeof(double) * n;
    for (int i = 0; i < n; ++i) {
        if (ord_done[i] || perm[i] == i) {
            ord_done[i] = true;
            continue;
        }
        std::memcpy(ord_col, &z[i * ldz], colbytes);
        int j = i;
        while (perm[j] != i) {
            std::memcpy(&z[j * ldz], &z[perm[j] * ldz], colbytes);
            ord_done[j] = true;
            j = perm[j];
        }
        std::memcpy(&z[j * ldz], ord_col, colbytes);
        ord_done[j] = true;
    }
}

int eigen_keep_count(int n, const double* lambda, int filter_number, double filter_size) {
    if (filter_number != 0) return n - filter_number;
    int k = 0;
    while (k < n && std::fabs(lambda[k]) >= filter_size) ++k;
    return k;
}

void filtered_inverse(int n, int k, const double* lambda, const double* z, int ldz, double* c,
                      int ldc, double* work) {
    // Split the kept pairs by sign so that each part is a symmetric rank-k
    // update of scaled eigenvectors: C = Yp Yp^T - Yn Yn^T.
    int kp = 0;
    for (int l = 0; l < k; ++l)
        if (lambda[l] > 0.0) ++kp;
    int ip = 0, in = kp;
    for (int l = 0; l < k; ++l) {
        const double f = 1.0 / lambda[l];
        const double s = std::sqrt(std::fabs(f));
        double* y = &work[(f > 0.0 ? ip++ : in++) * n];
        const double* zl = &z[l * ldz];
        for (int i = 0; i < n; ++i) y[i] = s * zl[i];
    }
    const int kn = k - kp;
    const double one = 1.0, minus = -1.0, zero = 0.0;
    if (kp > 0) {
        dsyrk_("L", "N", &n, &kp, &one, work, &n, &zero, c, &ldc);
    } else {
        for (int j = 0; j < n; ++j) std::memset(&c[j * ldc], 0, sizeof(double) * n);
    }
    if (kn > 0) dsyrk_("L", "N", &n, &kn, &minus, &work[kp * n], &n, &one, c, &ldc);
    mirror_lower(n, c, ldc);
}

InvertOutcome decompose_normal() {
    flush_normal();
    NormalSystem& s = normal_system;
    EigenState& e = eigen_state;
    const int n = s.NEQS;
    InvertOutcome out;
    e.balanced = false;
    const int flag = eigen_decompose(n, s.a, NORMAL_LD, e.lambda, e.z, EQUN_MAX);
    if (flag != 0) {
        out.error = 10;
        out.value = flag;
        return out;
    }
    e.check = rswzr(n, s.a, NORMAL_LD, e.lambda, e.z, EQUN_MAX, e.w, EQUN_MAX, e.rel);
    order_by_magnitude(n, e.lambda, e.z, EQUN_MAX);
    return out;
}

namespace {

// The decomposition of the matrix as given, kept while the balanced one is
// tried.
double given_z[EQUN_MAX * EQUN_MAX];
double given_lambda[EQUN_MAX], given_rel[EQUN_MAX];

void copy_pairs(int n, const double* lambda, const double* rel, const double* z, double* lambda_to,
                double* rel_to, double* z_to) {
    std::memcpy(lambda_to, lambda, sizeof(double) * n);
    std::memcpy(rel_to, rel, sizeof(double) * n);
    for (int j = 0; j < n; ++j)
        std::memcpy(&z_to[j * EQUN_MAX], &z[j * EQUN_MAX], sizeof(double) * n);
}

// The filter of the decomposition as given drops k..n-1, among them (a part
// of) a constraint direction.  Redundant constraint rows give eigenvalues
// of 0 whatever their scale; a constraint that is only weak beside the data
// comes up with the data when its row is balanced.  So the constraint rows
// are balanced and the matrix decomposed again; that decomposition is kept
// (and the solution taken back to the given scale afterwards) when its
// filter drops at least one constraint direction less, otherwise the given
// one is restored.  dropped is the constraint content of the pairs the
// given filter drops.  Returns the number of pairs kept.
int rebalance(int k, double dropped, int filter_number, double filter_size) {
    NormalSystem& s = normal_system;
    EigenState& e = eigen_state;
    const int n = s.NEQS, nv = s.NVPAR, nc = s.NCNST;
    if (!constraint_row_scales(nv, nc, s.a, NORMAL_LD, e.row_scale)) return k;
    const ResidualCheck given_check = e.check;
    copy_pairs(n, e.lambda, e.rel, e.z, given_lambda, given_rel, given_z);
    scale_constraint_rows(nv, nc, s.a, NORMAL_LD, s.rhs, e.row_scale);
    if (eigen_decompose(n, s.a, NORMAL_LD, e.lambda, e.z, EQUN_MAX) == 0) {
        e.check = rswzr(n, s.a, NORMAL_LD, e.lambda, e.z, EQUN_MAX, e.w, EQUN_MAX, e.rel);
        order_by_magnitude(n, e.lambda, e.z, EQUN_MAX);
        const int kb = eigen_keep_count(n, e.lambda, filter_number, filter_size);
        if (kb >= 1 && dropped - lagrange_content(n, nv, e.z, EQUN_MAX, kb, n) >= 0.5) {
            e.balanced = true;
            return kb;
        }
    }
    scale_constraint_rows(nv, nc, s.a, NORMAL_LD, s.rhs, e.row_scale, true);
    copy_pairs(n, given_lambda, given_rel, given_z, e.lambda, e.rel, e.z);
    e.check = given_check;
    return k;
}

}  // namespace

InvertOutcome invert_kept(int filter_number, double filter_size) {
    NormalSystem& s = normal_system;
    EigenState& e = eigen_state;
    const int n = s.NEQS;
    InvertOutcome out;
    int k = eigen_keep_count(n, e.lambda, filter_number, filter_size);
    const double dropped = lagrange_content(n, s.NVPAR, e.z, EQUN_MAX, k < 0 ? 0 : k, n);
    if (dropped >= 0.5) k = rebalance(k, dropped, filter_number, filter_size);
    e.keep = k;
    e.filtered = n - k;
    if (k < 1) {
        out.error = 39;
        out.value = k;
        return out;
    }
    filtered_inverse(n, k, e.lambda, e.z, EQUN_MAX, s.a, NORMAL_LD, e.w);
    const double one = 1.0, zero = 0.0;
    const int inc = 1;
    dgemv_("N", &n, &n, &one, s.a, &NORMAL_LD, s.rhs, &inc, &zero, e.shift, &inc);
    if (e.balanced) unbalance_solution(s.NVPAR, s.NCNST, s.a, NORMAL_LD, e.shift, s.rhs, e.row_scale);
    return out;
}

InvertOutcome invert_normal(int filter_number, double filter_size) {
    const InvertOutcome out = decompose_normal();
    if (out.error != 0) return out;
    return invert_kept(filter_number, filter_size);
}

}  // namespace sarvoke
