#include "lsq/normal.h"

#include <cmath>
#include <cstring>

#include "lsq/blas.h"
#include "lsq/weights.h"

namespace sarvoke {

NormalSystem normal_system;
WeightAnalysisTable WeightAnalysis;

namespace {

// Dense observations are gathered as columns sqrt(w)*D of a block and added
// with one symmetric rank-k update when the block is full or a reader needs
// the sums. Sparse observations (few non-zero derivatives) go straight in.
constexpr int OBS_BLOCK = 256;

struct ObsBuffer {
    double cols[EQUN_MAX * OBS_BLOCK];
    int n = 0;      // length of each column (NVPAR when buffered)
    int count = 0;  // columns held
    int nz[EQUN_MAX];
} obsbuf;

bool held = false;  // the equations keep the inverse of the last solution

// Before a clear of the leading b x b block: buffered observations whose
// columns reach beyond the block are applied (their entries outside it
// survive, as those of sparse observations do); inside it they would be
// zeroed anyway, so they are simply dropped.
void settle_buffer_before_clear(int b) {
    if (obsbuf.count > 0 && obsbuf.n > b) flush_normal();
    obsbuf.count = 0;
}

void add_dense_direct(int n, double w, const double* d) {
    // Negative weights cannot go through sqrt(w); rank-one update instead.
    const int inc = 1;
    dsyr_("U", &n, &w, d, &inc, normal_system.a, &NORMAL_LD);
}

}  // namespace

void set_normal_size(int nvpar, int ncnst) {
    normal_system.NVPAR = nvpar;
    normal_system.NCNST = ncnst;
    normal_system.NEQS = nvpar + ncnst;
}

void hold_normal_equations(bool h) {
    flush_normal();
    held = h;
}

void start_normal_equations(int nvpar, int ncnst) {
    held = false;
    set_normal_size(nvpar, ncnst);
    clear_normal(normal_system.NEQS);
    WeightAnalysis.clear();
}

void clear_normal(int neqs) {
    NormalSystem& s = normal_system;
    settle_buffer_before_clear(neqs);
    for (int j = 0; j < neqs; ++j) std::memset(&s.a[j * NORMAL_LD], 0, sizeof(double) * neqs);
    std::memset(s.rhs, 0, sizeof(double) * neqs);
    s.conrow = s.NVPAR;
}

void clear_normal_upper(int b) {
    NormalSystem& s = normal_system;
    settle_buffer_before_clear(b);
    for (int j = 0; j < b; ++j) std::memset(&s.a[j * NORMAL_LD], 0, sizeof(double) * (j + 1));
    std::memset(s.rhs, 0, sizeof(double) * b);
}

void flush_normal() {
    if (obsbuf.count == 0) return;
    const double one = 1.0;
    dsyrk_("U", "N", &obsbuf.n, &obsbuf.count, &one, obsbuf.cols, &obsbuf.n, &one,
           normal_system.a, &NORMAL_LD);
    obsbuf.count = 0;
}

int normal_pending() { return obsbuf.count; }

void addobs(double w, double r, const double* d) {
    NormalSystem& s = normal_system;
    const int n = s.NVPAR;
    if (n <= 0 || held) return;
    int nnz = 0;
    const double wr = w * r;
    for (int i = 0; i < n; ++i) {
        if (d[i] != 0.0) {
            obsbuf.nz[nnz++] = i;
            s.rhs[i] += wr * d[i];
        }
    }
    if (nnz == 0 || w == 0.0) return;

    if (4 * nnz <= n) {
        // Sparse: update the upper-triangle entries of the non-zero pairs.
        for (int q = 0; q < nnz; ++q) {
            const int j = obsbuf.nz[q];
            const double wdj = w * d[j];
            double* col = &s.a[j * NORMAL_LD];
            for (int p = 0; p <= q; ++p) {
                const int i = obsbuf.nz[p];
                col[i] += wdj * d[i];
            }
        }
        return;
    }
    if (w < 0.0) {
        add_dense_direct(n, w, d);
        return;
    }
    if (obsbuf.count > 0 && obsbuf.n != n) flush_normal();
    obsbuf.n = n;
    const double sw = std::sqrt(w);
    double* col = &obsbuf.cols[obsbuf.count * n];
    for (int i = 0; i < n; ++i) col[i] = sw * d[i];
    if (++obsbuf.count == OBS_BLOCK) flush_normal();
}

void addcon(double disc, const double* d) {
    NormalSystem& s = normal_system;
    if (held) return;
    const int k = ++s.conrow;  // 1-based row of this constraint
    double* col = &s.a[(k - 1) * NORMAL_LD];
    for (int i = 0; i < s.NVPAR; ++i) col[i] = -d[i];
    s.rhs[k - 1] = disc;
}

namespace {
// Blocked transpose copy of one strict triangle into the other.
void mirror(int n, double* a, int lda, bool upper_to_lower) {
    constexpr int B = 64;
    for (int jb = 0; jb < n; jb += B) {
        const int je = jb + B < n ? jb + B : n;
        for (int ib = 0; ib <= jb; ib += B) {
            const int ie = ib + B < n ? ib + B : n;
            for (int j = jb; j < je; ++j) {
                const int iend = ie < j ? ie : j;
                for (int i = ib; i < iend; ++i) {
                    if (upper_to_lower)
                        a[j + i * lda] = a[i + j * lda];
                    else
                        a[i + j * lda] = a[j + i * lda];
                }
            }
        }
    }
}
}  // namespace

void mirror_upper(int n, double* a, int lda) { mirror(n, a, lda, true); }
void mirror_lower(int n, double* a, int lda) { mirror(n, a, lda, false); }

}  // namespace sarvoke
