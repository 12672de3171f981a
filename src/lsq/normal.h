#pragma once
// Bordered normal equations of the least-squares refinement.
//
// Rows/columns 1..NVPAR are the varied parameters, NVPAR+1..NEQS the applied
// constraints (Lagrange rows). The matrix is held column-major with a fixed
// leading dimension of EQUN_MAX so that the BLAS/LAPACK kernels can work on it
// in place; element (i, j), counted from 1, is at a[(i-1) + (j-1)*EQUN_MAX].
// Contributors write only the upper triangle (i <= j); filmat mirrors it.
//
// addobs buffers dense observations and applies them in blocks with dsyrk.
// Every reader of the matrix or Rhs must call flush_normal() first.  An
// observation is never lost or treated differently because of its sparsity:
// a clear applies the buffered observations that reach beyond the cleared
// block before it zeroes the block, and while the equations are held (a
// cycle that keeps the inverse of the last solution) no observation or
// constraint touches them at all.

namespace sarvoke {

inline constexpr int EQUN_MAX = 999;       // capacity of the normal equations
inline constexpr int NORMAL_LD = EQUN_MAX; // leading dimension of the matrix

struct NormalSystem {
    int NVPAR = 0;   // varied parameters
    int NCNST = 0;   // applied constraints
    int NEQS = 0;    // NVPAR + NCNST
    int conrow = 0;  // last Lagrange row written this cycle (1-based)
    double a[EQUN_MAX * EQUN_MAX];
    double rhs[EQUN_MAX];

    double& at(int i, int j) { return a[(i - 1) + (j - 1) * NORMAL_LD]; }
    double at(int i, int j) const { return a[(i - 1) + (j - 1) * NORMAL_LD]; }
};

extern NormalSystem normal_system;

// Holds the equations as they are (true) or releases them (false): while
// held, addobs and addcon change nothing.  start_normal_equations releases.
void hold_normal_equations(bool held);

// Sets NVPAR, NCNST and NEQS = nvpar + ncnst (no clearing).
void set_normal_size(int nvpar, int ncnst);

// Start of a cycle that builds the equations: sets the size, clears the
// matrix, Rhs and buffer, and clears the weight analysis.
void start_normal_equations(int nvpar, int ncnst);

// Clears the neqs x neqs block and the first neqs Rhs entries and restarts
// the constraint row counter at NVPAR.
void clear_normal(int neqs);

// One weighted observation: a(i,j) += w*d[i]*d[j] for i <= j <= NVPAR and
// rhs[i] += w*r*d[i]; d has NVPAR entries (d[0] is parameter 1).
void addobs(double w, double r, const double* d);

// One constraint: advances the row counter to k and sets a(i,k) = -d[i]
// for i = 1..NVPAR, rhs[k] = disc (calculated minus target).
void addcon(double disc, const double* d);

// Zeroes the upper triangle (i <= j <= b) and Rhs 1..b (the contact phase's
// restart of the matrix).
void clear_normal_upper(int b);

// Applies all buffered observations; called by every reader of the matrix.
void flush_normal();

// Number of observations waiting in the buffer (for tests).
int normal_pending();

// Copies the upper triangle of the leading n x n block into the lower one.
void mirror_upper(int n, double* a, int lda);
// Copies the strict lower triangle into the upper one.
void mirror_lower(int n, double* a, int lda);

}  // namespace sarvoke
