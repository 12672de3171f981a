/*
 * Declares the Fortran BLAS and LAPACK routines the least-squares code calls, with C linkage and
 * trailing underscores. Every argument, scalars included, is passed by pointer, and matrices are
 * column-major with a leading dimension.
 */
#pragma once
// Fortran BLAS/LAPACK entry points used by the least-squares subsystem.
extern "C" {
void dgemm_(const char* ta, const char* tb, const int* m, const int* n, const int* k,
            const double* alpha, const double* a, const int* lda, const double* b,
            const int* ldb, const double* beta, double* c, const int* ldc);
void dgemv_(const char* t, const int* m, const int* n, const double* alpha, const double* a,
            const int* lda, const double* x, const int* incx, const double* beta, double* y,
            const int* incy);
void dsyrk_(const char* uplo, const char* trans, const int* n, const int* k,
            const double* alpha, const double* a, const int* lda, const double* beta,
            double* c, const int* ldc);
void dsyr_(const char* uplo, const int* n, const double* alpha, const double* x,
           const int* incx, double* a, const int* lda);
// info comes back 0 on success, negative for an illegal argument, and positive when the eigenvalue
// computation failed.
void dsyevd_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda,
             double* w, double* work, const int* lwork, int* iwork, const int* liwork,
             int* info);
}
