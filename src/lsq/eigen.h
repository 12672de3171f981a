#pragma once
// Eigen-decomposition of the bordered normal matrix, residual check, ordering
// by magnitude and the filtered (generalised) inverse. All matrices are
// column-major with an explicit leading dimension; work arrays are fixed.

namespace sarvoke {

// Complete symmetric eigen-decomposition of the leading n x n block of a
// (lower triangle read, a unchanged). On return lambda holds the eigenvalues
// in ascending order and column j of z its unit eigenvector. Returns 0, or
// the 1-based index of an eigenvalue that failed to converge.
int eigen_decompose(int n, const double* a, int lda, double* lambda, double* z, int ldz);

struct ResidualCheck {
    double residual = 0.0;    // largest relative residual over all eigenpairs
    double goodliness = 0.0;  // residual in units of 100*n*2^-40, at most 1000
};

// Residual check of the eigenpairs: makes a symmetric from its upper
// triangle, norm = largest absolute row sum (1 when zero), and for each pair
// rel[j] = |A z - lambda z|_1 / (norm * |z|_1) (0 when z is zero).
// w is an n x n work matrix (leading dimension ldw).
ResidualCheck rswzr(int n, double* a, int lda, const double* lambda, const double* z, int ldz,
                    double* w, int ldw, double* rel);

double goodliness_of(double residual, int n);

// Reorders eigenpairs by decreasing magnitude; equal magnitudes keep their
// order (stable).
void order_by_magnitude(int n, double* lambda, double* z, int ldz);

// Number of leading eigenpairs to keep: n - filter_number when filter_number
// is not zero, else the count of leading |lambda| >= filter_size.
int eigen_keep_count(int n, const double* lambda, int filter_number, double filter_size);

// c = sum over the first k pairs of (1/lambda) z z^T, full symmetric n x n.
// work holds n*k doubles.
void filtered_inverse(int n, int k, const double* lambda, const double* z, int ldz, double* c,
                      int ldc, double* work);

// State of the decomposition of the current cycle (capacity EQUN_MAX).
struct EigenState {
    double lambda[999];
    double rel[999];          // per-pair relative residuals
    double z[999 * 999];      // eigenvectors, leading dimension 999
    double w[999 * 999];      // work matrix
    double shift[999];        // shift vector: parameter shifts, then multipliers
    double row_scale[999];    // factor of each constraint row (balance.h)
    // The filter would have dropped a constraint direction of the matrix as
    // given: the decomposition is that of the balanced matrix.
    bool balanced = false;
    ResidualCheck check;
    int keep = 0;             // k, eigenpairs kept
    int filtered = 0;         // f = NEQS - k
};
extern EigenState eigen_state;

// The numerical core of solve on the completed normal system: decompose,
// check, order, choose k, build the filtered inverse in the matrix storage and
// the shift vector.  When the filter would drop a constraint direction that
// balancing the constraint rows against the data keeps, the balanced matrix
// is decomposed instead; the inverse, the multipliers and the Rhs are then
// taken back to the given scale (the eigenvalues stay the balanced ones).
// Returns 0, or an error number (10: value = failing eigenvalue index; 39:
// value = k).
struct InvertOutcome {
    int error = 0;
    int value = 0;
};
InvertOutcome invert_normal(int filter_number, double filter_size);

// The two halves of invert_normal, for solve which prints between them:
// decomposition, residual check and ordering (error 10), then the choice of
// k, the filtered inverse and the shift vector (error 39).
InvertOutcome decompose_normal();
InvertOutcome invert_kept(int filter_number, double filter_size);

}  // namespace sarvoke
