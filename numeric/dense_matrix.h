// Dense matrix operations on column-major views.  The output of each one may
// not alias its input.
#pragma once

#include "numeric/array_view.h"

namespace vk {

// Determinant of a square matrix by LU with partial pivoting.  An exactly
// zero pivot gives NaN; a determinant beyond the double range gives the
// largest finite double (whatever its sign).
double DET(ConstMatrixView a);

// `.i.`: inverse by LU with partial pivoting; a matrix the factorisation finds
// singular, or one that is not square, gets the Moore-Penrose generalised
// inverse instead.  `inverse` is cols x rows of `a`.
void inverse_matrix(ConstMatrixView a, MatrixView inverse);

// Upper-triangular R with A = R^T R.  A must be exactly symmetric and positive
// definite; anything else is fatal.  Entries below the diagonal of R are 0.
void CHOL(ConstMatrixView a, MatrixView r);

// The factorisation of CHOL from the upper triangle of a square A, without
// its checks: index 0 when every pivot is positive and finite (r is then the
// factor), else the first pivot that is not, with its value; the columns of
// r before it are filled.
struct CholeskyPivot {
  index_t index;
  double value;
};
CholeskyPivot factor_cholesky(ConstMatrixView a, MatrixView r);

// out := a^T (out is cols x rows of a).
void transpose_matrix(ConstMatrixView a, MatrixView out);

// y := A x.
void matrix_times_vector(ConstMatrixView a, ConstVectorView x, VectorView y);

// x := a x (the BLAS scal operation).
void scale_vector(double a, VectorView x);

}  // namespace vk
