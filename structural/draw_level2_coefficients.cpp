#include "structural/draw_level2_coefficients.h"

#include <cmath>
#include <vector>

#include "numeric/deviates.h"
#include "numeric/dense_matrix.h"
#include "numeric/random_stream.h"

namespace vk {

// With b_c row c of cluster_coefficients, W_c the block of cluster c in
// level2_design, Omega = cluster_precision and a flat prior on gamma:
//
//   gamma ~ N(mu, C),  C = (sum_c W_c' Omega W_c)^-1,  mu = C sum_c W_c' Omega b_c,
//
// formed through the stacked M x (P*Q) matrix [W_1' Omega, ..., W_P' Omega];
// C is symmetrised before its Cholesky factor is taken (M != 1).  No ridge:
// a singular cross-product gets the generalised inverse.  Random stream:
// M = 1, one normal_deviate (one uniform) scaled by sqrt(C); otherwise one
// DRNMVN row of M normals.
void draw_level2_coefficients(ConstMatrixView cluster_coefficients, ConstMatrixView level2_design,
                              ConstMatrixView cluster_precision, const Sizes& sizes,
                              VectorView level2_coefficients, VectorView cluster_work) {
  const index_t Q = sizes.regression_layout.varying_intercept +
                    sizes.regression_layout.n_varying_covariates;
  const index_t M = sizes.regression_layout.n_level2_coefficients;
  const index_t P = sizes.n_clusters;
  const index_t PQ = static_cast<std::int32_t>(P * Q);

  // weighted_level2_design: columns (c-1)*Q+1 .. c*Q hold W_c' Omega.
  // cluster_work holds weighted, then stacked, then product below.
  const MatrixView weighted(cluster_work.data(), M, PQ);
  double* const stacked = cluster_work.data() + M * PQ;
  for (index_t c = 1; c <= P; ++c) {
    const index_t block = (c - 1) * Q;
    for (index_t k = 1; k <= Q; ++k)
      for (index_t m = 1; m <= M; ++m) {
        double sum = 0.0;
        for (index_t j = 1; j <= Q; ++j) sum += level2_design(block + j, m) * cluster_precision(j, k);
        weighted(m, block + k) = sum;
      }
    for (index_t k = 1; k <= Q; ++k) stacked[block + k - 1] = cluster_coefficients(c, k);
  }

  // level2_cross_product = weighted * level2_design, summed over ascending j.
  std::vector<double> square_storage(static_cast<std::size_t>(4 * M * M), 0.0);
  const MatrixView cross_product(square_storage.data(), M, M);
  const MatrixView covariance(square_storage.data() + M * M, M, M);
  const MatrixView transposed(square_storage.data() + 2 * M * M, M, M);
  const MatrixView factor(square_storage.data() + 3 * M * M, M, M);
  for (index_t j = 1; j <= PQ; ++j)
    for (index_t m = 1; m <= M; ++m) {
      const double design_jm = level2_design(j, m);
      for (index_t i = 1; i <= M; ++i) cross_product(i, m) += weighted(i, j) * design_jm;
    }

  std::vector<double> z(static_cast<std::size_t>(M));
  if (sizes.regression_layout.n_level2_coefficients == 1) {
    covariance(1, 1) = 1.0 / cross_product(1, 1);
    z[0] = std::sqrt(covariance(1, 1)) * normal_deviate();
  } else {
    inverse_matrix(cross_product, covariance);
    transpose_matrix(covariance, transposed);
    for (index_t j = 1; j <= M; ++j)
      for (index_t i = 1; i <= M; ++i) covariance(i, j) = 0.5 * (covariance(i, j) + transposed(i, j));
    CHOL(covariance, factor);
    DRNMVN(factor, VectorView(z.data(), M));
  }

  // mu = (C * weighted) * stacked: the M x (P*Q) product first.
  const MatrixView product(cluster_work.data() + M * PQ + PQ, M, PQ);
  for (index_t j = 1; j <= PQ; ++j)
    for (index_t i = 1; i <= M; ++i) {
      double sum = 0.0;
      for (index_t k = 1; k <= M; ++k) sum += covariance(i, k) * weighted(k, j);
      product(i, j) = sum;
    }
  for (index_t i = 1; i <= M; ++i) {
    double sum = 0.0;
    for (index_t j = 1; j <= PQ; ++j) sum += product(i, j) * stacked[j - 1];
    level2_coefficients(i) = sum + z[i - 1];
  }
}

}  // namespace vk
