#pragma once
// Balancing of the Lagrange rows of the bordered normal matrix against the
// data.  A constraint whose derivatives c are small beside the weighted
// data (eigenvalues lambda of the parameter block) gives the bordered matrix
// an eigenvalue of about -|c|^2/lambda: with the weights of X-ray data that
// falls below any usual filter size, and rounding blurs it long before.
// Multiplying the constraint's row and column and its Rhs entry by s leaves
// the parameter shifts unchanged and divides its multiplier by s, while its
// eigenvalues move up to those of the data.  The factors are powers of two,
// so scaling and unscaling are exact.  Matrices are column-major, indices of
// the kernels count from 0 (row nv + k is constraint k + 1).

namespace sarvoke {

// Factor of each constraint row: the smallest power of two s >= 1 with
// s*|c_k| >= max(d, 2), where |c_k| is the norm of the row's derivatives and
// d the largest diagonal element of the parameter block.  With the border
// at least as large as the data, the constraint eigenvalues are at least
// 0.618*max(d, 2) > 1 in magnitude: no filter size (below 0.9999) reaches
// them.  A row without derivatives keeps 1.  Returns whether any factor is
// not 1.
bool constraint_row_scales(int nv, int nc, const double* a, int lda, double* s);

// Multiplies row and column nv + k of the full symmetric matrix a and
// rhs[nv + k] by s[k] for every constraint k.
void scale_constraint_rows(int nv, int nc, double* a, int lda, double* rhs, const double* s);

// Takes the solution of the balanced system back to the given one: the
// (filtered) inverse c of the balanced matrix becomes that of the given
// matrix (rows and columns nv + k times s[k]), the multipliers x[nv + k]
// are multiplied and the Rhs entries rhs[nv + k] divided by s[k].
void unbalance_solution(int nv, int nc, double* c, int ldc, double* x, double* rhs,
                        const double* s);

// Estimate of the smallest magnitude among the constraint eigenvalues of the
// given (unbalanced) matrix, from the multiplier block B of its inverse c:
// that block is -(C N^-1 C^T)^-1, whose eigenvalues are the reciprocals of
// the constraint eigenvalues when these are small beside the data's.  Returns
// 1 / the largest |eigenvalue| of B (infinity when B is zero).  work holds
// nc * nc + 2 * nc + 1 doubles.
double weakest_constraint_eigenvalue(int nv, int nc, const double* c, int ldc, double* work);

}  // namespace sarvoke
