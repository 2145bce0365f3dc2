#include "structural/draw_common_coefficients.h"

#include <vector>

#include "numeric/deviates.h"
#include "numeric/dense_matrix.h"
#include "sampler/person_layout.h"

namespace vk {

namespace {

// M := (M + M^T) * 0.5, exactly symmetric.
void symmetrise(MatrixView m, MatrixView transpose_scratch) {
  transpose_matrix(m, transpose_scratch);
  for (index_t j = 1; j <= m.cols(); ++j)
    for (index_t i = 1; i <= m.rows(); ++i) m(i, j) = (m(i, j) + transpose_scratch(i, j)) * 0.5;
}

}  // namespace

// Full conditional, with X = common_design, Z = varying_design, b(c) the
// cluster coefficients, w(p) = trait_prior_precision(p) and the partial
// residual V(p) = theta(p) - Z(p,.) b(c) of person p in cluster c:
//
//   beta ~ N(mu, S),  A = sum_p w(p) x(p) x(p)',  mu = A^-1 sum_p w(p) x(p) V(p),
//   S = A^-1   (weighted form, common_variance off);
//
//   A = X'X,  mu = A^-1 X'V,  S = A^-1 / w(1)   (unweighted form, common_variance
//   on, where every weight is the one shared precision).
//
// A^-1 is symmetrised before the Cholesky factor is taken.  No ridge: a
// singular A gets the generalised inverse.  Random stream: exactly one
// DRNMVN row of Kc normals, also for Kc = 1.
void draw_common_coefficients(ConstVectorView person_traits, ConstMatrixView varying_design,
                              ConstMatrixView common_design,
                              ConstMatrixView cluster_coefficients, const Sizes& sizes,
                              ConstVectorView cluster_sizes, ConstVectorView trait_prior_precision,
                              std::int8_t common_variance, VectorView common_coefficients,
                              MatrixView person_work) {
  const index_t N = sizes.n_persons;
  const index_t Q = sizes.n_varying_coefficients;
  const index_t Kc = sizes.n_common_coefficients;
  const ConstMatrixView X = common_design;
  const ConstMatrixView Z = varying_design;

  // Partial residual V = theta - Z b(c), cluster by cluster (0 on a row no
  // cluster holds).
  const VectorView V = person_work.column(1);
  for (index_t p = 1; p <= N; ++p) V(p) = 0.0;
  // The varying part is summed over ascending k with persons innermost.
  for_each_block(cluster_sizes, [&](index_t c, RowRange rows) {
    if (Q == 0) {
      for (index_t p = rows.first; p <= rows.last; ++p) V(p) = person_traits(p);
      return;
    }
    for (index_t p = rows.first; p <= rows.last; ++p) V(p) = 0.0;
    for (index_t k = 1; k <= Q; ++k) {
      const double b_ck = cluster_coefficients(c, k);
      for (index_t p = rows.first; p <= rows.last; ++p) V(p) += Z(p, k) * b_ck;
    }
    for (index_t p = rows.first; p <= rows.last; ++p) V(p) = person_traits(p) - V(p);
  });

  const bool unweighted = common_variance == 1;
  // The design whose transpose enters the mean: X itself, or W = X w.
  ConstMatrixView mean_design = X;
  if (!unweighted) {
    const MatrixView W(person_work.data() + N, N, Kc);
    for (index_t k = 1; k <= Kc; ++k)
      for (index_t p = 1; p <= N; ++p) W(p, k) = X(p, k) * trait_prior_precision(p);
    mean_design = W;
  }

  std::vector<double> small(static_cast<std::size_t>(5 * Kc * Kc));
  MatrixView A(small.data(), Kc, Kc);
  MatrixView inverse(small.data() + Kc * Kc, Kc, Kc);
  MatrixView transpose_scratch(small.data() + 2 * Kc * Kc, Kc, Kc);
  MatrixView covariance(small.data() + 3 * Kc * Kc, Kc, Kc);
  MatrixView factor(small.data() + 4 * Kc * Kc, Kc, Kc);

  // A(i,j) = sum over persons, ascending, of mean_design(p,i) * X(p,j).
  for (index_t j = 1; j <= Kc; ++j)
    for (index_t i = 1; i <= Kc; ++i) {
      double sum = 0.0;
      for (index_t p = 1; p <= N; ++p) sum += mean_design(p, i) * X(p, j);
      A(i, j) = sum;
    }
  inverse_matrix(A, inverse);
  symmetrise(inverse, transpose_scratch);

  // C = inverse * mean_design^T, held transposed (N x Kc) so that persons run
  // innermost; mu(i) = sum over persons of C(i,p) * V(p).
  const MatrixView C_transposed(person_work.data() + N * (1 + Kc), N, Kc);
  for (index_t i = 1; i <= Kc; ++i)
    for (index_t p = 1; p <= N; ++p) C_transposed(p, i) = 0.0;
  for (index_t i = 1; i <= Kc; ++i)
    for (index_t k = 1; k <= Kc; ++k) {
      const double m_ik = inverse(i, k);
      for (index_t p = 1; p <= N; ++p) C_transposed(p, i) += m_ik * mean_design(p, k);
    }
  std::vector<double> mean(static_cast<std::size_t>(Kc));
  for (index_t i = 1; i <= Kc; ++i) {
    double sum = 0.0;
    for (index_t p = 1; p <= N; ++p) sum += C_transposed(p, i) * V(p);
    mean[i - 1] = sum;
  }

  const double variance_scale = unweighted ? 1.0 / trait_prior_precision(1) : 1.0;
  for (index_t j = 1; j <= Kc; ++j)
    for (index_t i = 1; i <= Kc; ++i)
      covariance(i, j) = unweighted ? inverse(i, j) * variance_scale : inverse(i, j);
  CHOL(covariance, factor);
  std::vector<double> deviates(static_cast<std::size_t>(Kc));
  DRNMVN(factor, VectorView(deviates.data(), Kc));
  for (index_t i = 1; i <= Kc; ++i) common_coefficients(i) = mean[i - 1] + deviates[i - 1];
}

}  // namespace vk
