#include <cmath>

#include "numeric/dense_matrix.h"
#include "numeric/fatal_error.h"
#include "numeric/format_real.h"

namespace vk {

// Cholesky-Banachiewicz by rows of R: for j = 1..n,
//   d_j    = a(j,j) - sum_{k<j} r(k,j)^2          (the j-th pivot)
//   r(j,j) = sqrt(d_j)
//   r(j,i) = (a(j,i) - sum_{k<j} r(k,j) r(k,i)) / r(j,j),  i > j.
// Only the upper triangle of A is read.  A pivot that is not strictly
// positive and finite (an infinite entry gives an infinite or NaN pivot)
// stops the factorisation.
CholeskyPivot factor_cholesky(ConstMatrixView a, MatrixView r) {
  const index_t n = a.rows();
  for (index_t j = 1; j <= n; ++j) {
    double d = a(j, j);
    for (index_t k = 1; k < j; ++k) d -= r(k, j) * r(k, j);
    if (!(d > 0.0 && d < INFINITY)) return {j, d};
    const double rjj = std::sqrt(d);
    r(j, j) = rjj;
    for (index_t i = j + 1; i <= n; ++i) {
      double s = a(j, i);
      for (index_t k = 1; k < j; ++k) s -= r(k, j) * r(k, i);
      r(j, i) = s / rjj;
    }
    for (index_t i = j + 1; i <= n; ++i) r(i, j) = 0.0;
  }
  return {0, 0.0};
}

// Exact symmetry first, then the factorisation; either failure is fatal.
void CHOL(ConstMatrixView a, MatrixView r) {
  const index_t n = a.rows();
  if (a.cols() != n) fatal_error("CHOL: matrix is %td x %td, not square", n, a.cols());
  if (r.rows() != n || r.cols() != n)
    fatal_error("CHOL: the factor of a %td x %td matrix is %td x %td, not %td x %td", n, n,
                r.rows(), r.cols(), n, n);
  // Exact symmetry; a NaN anywhere, the diagonal included, fails it.
  for (index_t j = 1; j <= n; ++j)
    for (index_t i = 1; i <= j; ++i)
      if (!(a(i, j) == a(j, i))) {
        if (i == j)
          fatal_error("CHOL: matrix is not symmetric: a(%td,%td) = %s", i, i,
                      format_real(a(i, i)).text);
        fatal_error("CHOL: matrix is not symmetric: a(%td,%td) = %s but a(%td,%td) = %s", i, j,
                    format_real(a(i, j)).text, j, i, format_real(a(j, i)).text);
      }

  const CholeskyPivot failed = factor_cholesky(a, r);
  if (failed.index != 0)
    fatal_error("CHOL: matrix is not positive definite: pivot %td is %s", failed.index,
                format_real(failed.value).text);
}

}  // namespace vk
