#include "structural/draw_cluster_coefficients.h"

#include <vector>

#include "numeric/deviates.h"
#include "numeric/dense_matrix.h"
#include "sampler/person_layout.h"

namespace vk {

namespace {

// Raised onto small diagonal elements of the estimate's cross-product copy.
constexpr double ridge_increment = 1e-5f;  // 9.999999747378752e-06
// Determinant of that copy below which its whole diagonal is raised.
constexpr double singularity_threshold = 1e-8f;  // 9.99999993922529e-09

}  // namespace

// A diagonal element below the increment, and the whole diagonal when the
// determinant is then still below the threshold, keep the inverse finite for
// clusters with fewer persons than coefficients or a covariate that is zero
// on all their rows.  A NaN element or determinant is not below either bound.
void ridge_cross_product_copy(MatrixView h) {
  const index_t Q = h.rows();
  for (index_t k = 1; k <= Q; ++k)
    if (h(k, k) < ridge_increment) h(k, k) = h(k, k) + ridge_increment;
  const double det = DET(h);
  if (det < singularity_threshold)
    for (index_t k = 1; k <= Q; ++k) h(k, k) = h(k, k) + ridge_increment;
}

// Full conditional of cluster c, with X_c its rows of varying_design, S_c =
// X_c'X_c, s2 = residual_variance(c), Omega = cluster_precision, W_c its
// block of level2_design, gamma = level2_coefficients and r the partial
// residual theta - F beta on its rows:
//
//   b_c ~ N(m_c, V_c),  V_c = (S_c / s2 + Omega)^-1 (symmetrised),
//   m_c = V_c (S_c bhat_c / s2 + Omega W_c gamma),  bhat_c = G_c X_c' r,
//
// G_c the inverse of S_c for the estimate only: its plain reciprocal when
// Q = 1 and the inverse of the ridged copy of S_c when Q >= 2 (see
// ridge_cross_product_copy).  The ridges never reach V_c, its determinant or
// the draw.  An empty cluster, and with Q = 1 a cluster whose cross-product
// is exactly 0 (its one varying column zero on all its rows, where the
// reciprocal would turn the chain into NaN), gets bhat_c = 0 and so draws
// from the level-2 prior N(W_c gamma, Omega^-1).  cluster_conditional_cov_det(c)
// := DET(V_c) as returned.  Random stream: one DRNMVN row of Q normals per
// cluster, clusters 1..P in order, empty ones included.
void draw_cluster_coefficients(ConstVectorView person_traits, ConstMatrixView varying_design,
                               ConstMatrixView common_design,
                               ConstVectorView common_coefficients, const Sizes& sizes,
                               ConstVectorView cluster_sizes, ConstVectorView residual_variance,
                               ConstMatrixView level2_design, ConstVectorView level2_coefficients,
                               ConstMatrixView cluster_precision, MatrixView cluster_coefficients,
                               VectorView cluster_conditional_cov_det, MatrixView person_work) {
  const index_t N = sizes.n_persons;
  const index_t Q = sizes.n_varying_coefficients;
  const index_t Kc = sizes.n_common_coefficients;
  const index_t M = sizes.n_level2_coefficients;
  const ConstMatrixView X = varying_design;
  const ConstMatrixView F = common_design;

  // Per-cluster temporaries, sized once for the largest cluster.
  std::vector<double> square_storage(static_cast<std::size_t>(7 * Q * Q));
  const auto square = [&](index_t k) { return MatrixView(square_storage.data() + k * Q * Q, Q, Q); };
  const MatrixView S = square(0), H = square(1), G = square(2), L = square(3),
                   precision_sum = square(4), V = square(5), R = square(6);
  std::vector<double> transposed_storage(static_cast<std::size_t>(Q * Q));
  const MatrixView V_transposed(transposed_storage.data(), Q, Q);
  std::vector<double> vector_storage(static_cast<std::size_t>(6 * Q));
  const auto vector = [&](index_t k) { return VectorView(vector_storage.data() + k * Q, Q); };
  const VectorView estimate = vector(0), prediction = vector(1), u1 = vector(2), u2 = vector(3),
                   mean = vector(4), z = vector(5);
  // The cluster's residuals and the estimate's rows, at the head of
  // person_work's first column and of the Q after it.
  double* const residual_storage = person_work.data();
  double* const estimate_rows_storage = person_work.data() + N;

  for_each_block(cluster_sizes, [&](index_t c, RowRange rows) {
    const index_t n_c = rows.empty() ? 0 : rows.last - rows.first + 1;
    const index_t first = rows.first;

    // S_c(k,j) = sum over the cluster's persons, in row order, of x(k) x(j).
    for (index_t j = 1; j <= Q; ++j)
      for (index_t k = 1; k <= Q; ++k) {
        double sum = 0.0;
        for (index_t p = first; p < first + n_c; ++p) sum += X(p, k) * X(p, j);
        S(k, j) = sum;
      }

    // G_c, the inverse for the estimate.
    const bool zero_cross_product = Q == 1 && S(1, 1) == 0.0;
    if (Q == 1) {
      G(1, 1) = 1.0 / S(1, 1);
    } else {
      for (index_t j = 1; j <= Q; ++j)
        for (index_t k = 1; k <= Q; ++k) H(k, j) = S(k, j);
      ridge_cross_product_copy(H);
      inverse_matrix(H, G);
    }

    // Partial residual r = theta - F beta on the cluster's rows, the common
    // part summed over ascending l with persons innermost.
    VectorView r(residual_storage, n_c);
    if (Kc == 0) {
      for (index_t i = 1; i <= n_c; ++i) r(i) = person_traits(first + i - 1);
    } else {
      for (index_t i = 1; i <= n_c; ++i) r(i) = 0.0;
      for (index_t l = 1; l <= Kc; ++l) {
        const double beta_l = common_coefficients(l);
        for (index_t i = 1; i <= n_c; ++i) r(i) += F(first + i - 1, l) * beta_l;
      }
      for (index_t i = 1; i <= n_c; ++i) r(i) = person_traits(first + i - 1) - r(i);
    }

    // bhat_c = (G_c X_c') r, with A = G_c X_c' held transposed (n_c x Q) so
    // that persons run innermost.
    if (zero_cross_product) {
      for (index_t k = 1; k <= Q; ++k) estimate(k) = 0.0;
    } else {
      MatrixView A_transposed(estimate_rows_storage, n_c, Q);
      for (index_t k = 1; k <= Q; ++k) {
        for (index_t i = 1; i <= n_c; ++i) A_transposed(i, k) = 0.0;
        for (index_t j = 1; j <= Q; ++j) {
          const double g_kj = G(k, j);
          for (index_t i = 1; i <= n_c; ++i) A_transposed(i, k) += g_kj * X(first + i - 1, j);
        }
      }
      for (index_t k = 1; k <= Q; ++k) {
        double sum = 0.0;
        for (index_t i = 1; i <= n_c; ++i) sum += A_transposed(i, k) * r(i);
        estimate(k) = sum;
      }
    }

    // L_c = S_c / s2 and V_c = symmetrised (L_c + Omega)^-1.
    const double inverse_variance = 1.0 / residual_variance(c);
    for (index_t j = 1; j <= Q; ++j)
      for (index_t k = 1; k <= Q; ++k) {
        L(k, j) = S(k, j) * inverse_variance;
        precision_sum(k, j) = L(k, j) + cluster_precision(k, j);
      }
    inverse_matrix(precision_sum, V);
    transpose_matrix(V, V_transposed);
    for (index_t j = 1; j <= Q; ++j)
      for (index_t k = 1; k <= Q; ++k) V(k, j) = (V(k, j) + V_transposed(k, j)) * 0.5;
    cluster_conditional_cov_det(c) = DET(V);

    // w_c = W_c gamma; m_c = V_c (L_c bhat_c + Omega w_c).
    const index_t block = (c - 1) * Q;
    for (index_t k = 1; k <= Q; ++k) {
      double sum = 0.0;
      for (index_t m = 1; m <= M; ++m) sum += level2_design(block + k, m) * level2_coefficients(m);
      prediction(k) = sum;
    }
    for (index_t k = 1; k <= Q; ++k) {
      double sum1 = 0.0, sum2 = 0.0;
      for (index_t j = 1; j <= Q; ++j) {
        sum1 += L(k, j) * estimate(j);
        sum2 += cluster_precision(k, j) * prediction(j);
      }
      u1(k) = sum1;
      u2(k) = sum2;
    }
    for (index_t k = 1; k <= Q; ++k) {
      double sum = 0.0;
      for (index_t j = 1; j <= Q; ++j) sum += V(k, j) * (u1(j) + u2(j));
      mean(k) = sum;
    }

    CHOL(V, R);
    DRNMVN(R, z);
    for (index_t k = 1; k <= Q; ++k) cluster_coefficients(c, k) = mean(k) + z(k);
  });
}

}  // namespace vk
