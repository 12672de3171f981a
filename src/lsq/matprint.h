#pragma once
// Text of the "Signs and Exponents of Matrix Elements" print of the normal
// matrix. Pure: returns the listing records (carriage control in column 1).
#include <string>
#include <vector>

namespace sarvoke {

struct SignExponent {
    char sign = ' ';
    int exponent = 0;
};
// Blank and 0 below 1e-50; else the sign and trunc(log10 m) for m >= 1,
// trunc(log10 m - 1) for m < 1.
SignExponent sign_exponent(double v);

struct SignLayout {
    int rows = 0;  // row indices run 1..rows
    int cols = 0;  // column indices run 1..cols
};
// Rows are the parameter rows and columns all equations, unless the
// transposed arrangement needs fewer printed lines.
SignLayout sign_layout(int nvpar, int neqs);

// One block of up to 15 columns starting at column first (1-based): the
// header line and one line per row. a is column-major (symmetric).
std::vector<std::string> sign_block(const double* a, int lda, const SignLayout& lay, int first);

}  // namespace sarvoke
