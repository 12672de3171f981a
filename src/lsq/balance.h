#pragma once
// Balancing of the Lagrange rows of the bordered normal matrix against the
// data.  A constraint whose derivatives c are small beside the weighted
// data (eigenvalues lambda of the parameter block) gives the bordered matrix
// an eigenvalue of about -|c|^2/lambda: with the weights of X-ray data that
// falls below any usual filter size, and rounding blurs it long before.
// Multiplying the constraint's row and column and its Rhs entry by s leaves
// the parameter shifts unchanged and divides its multiplier by s, while its
// eigenvalues move up to those of the data.  The factors are powers of two,
// so scaling and unscaling are exact.  Where no constraint direction is
// lost the system is solved as given: with redundant constraint rows whose
// linearised discrepancies do not quite agree, the compromise between them
// depends on the scale of the rows.  Matrices are column-major, indices of
// the kernels count from 0 (row nv + k is constraint k + 1).

namespace sarvoke {

// Factor of each constraint row: the smallest power of two s >= 1 with
// s*|c_k| >= 2*max(d, 2), where |c_k| is the norm of the row's derivatives
// and d the largest absolute row sum of the parameter block (at least its
// largest eigenvalue).  With the border twice the data, the eigenvalues of
// a constraint come out at about 1.5*max(d, 2) or more in magnitude: above
// every eigenvalue of the data, so that a filter number takes data
// directions first, and out of the reach of any filter size (below 0.9999).
// Rows nearly dependent on each other still give small eigenvalues, and
// redundant ones 0.  A row without derivatives keeps 1.  Returns whether
// any factor is not 1.
bool constraint_row_scales(int nv, int nc, const double* a, int lda, double* s);

// Multiplies (divides, to take the balancing back) row and column nv + k
// of the full symmetric matrix a and rhs[nv + k] by s[k] for every
// constraint k.
void scale_constraint_rows(int nv, int nc, double* a, int lda, double* rhs, const double* s,
                           bool divide = false);

// Takes the solution of the balanced system back to the given one: the
// (filtered) inverse c of the balanced matrix becomes that of the given
// matrix (rows and columns nv + k times s[k]), the multipliers x[nv + k]
// are multiplied and the Rhs entries rhs[nv + k] divided by s[k].
void unbalance_solution(int nv, int nc, double* c, int ldc, double* x, double* rhs,
                        const double* s);

// Squared length of the Lagrange part (rows nv..n-1) of the eigenvectors
// first..last-1, summed: how many constraint directions the filter drops when
// those are the filtered pairs (1 for each whole constraint direction).
double lagrange_content(int n, int nv, const double* z, int ldz, int first, int last);

}  // namespace sarvoke
