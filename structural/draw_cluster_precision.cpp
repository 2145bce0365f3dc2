#include "structural/draw_cluster_precision.h"

#include <cmath>
#include <vector>

#include "numeric/deviates.h"
#include "numeric/dense_matrix.h"
#include "numeric/elementary_functions.h"
#include "structural/random_effect_constant.h"

namespace vk {

namespace {

// A scatter determinant below it adds the identity to the scatter.
constexpr double singularity_threshold = 1e-8f;  // 9.99999993922529e-09
// A precision determinant below it calls for another pass of outer products.
constexpr double precision_det_threshold = 1e-6f;  // 9.999999974752427e-07
constexpr int precision_pass_limit = 11;
// Addend of the gamma rate (Q = 1).
constexpr double precision_prior_rate = 0.1f;  // 0.10000000149011612
// A variance 1/g below it caps the one-coefficient precision ...
constexpr double scalar_variance_floor = 0.001f;  // 0.0010000000474974513
// ... at this value.
constexpr double scalar_precision_cap = 1000.0;
// 2 pi in the one-coefficient constant.
constexpr double two_pi_single = 6.283186f;  // 6.283185958862305

}  // namespace

// With u_c = b_c - W_c gamma the level-2 residual of cluster c and
// U = sum_c u_c u_c' the residual scatter:
//
// Q >= 2: a Wishart-type draw, Omega = sum of n outer products z z' of
//   z ~ N(0, U^-1) (one DRNMVN row each from the Cholesky factor of the
//   symmetrised inverse).  The identity is added to U when DET(U) is below
//   singularity_threshold or NaN (the answer of DET to an exactly zero pivot,
//   as the rank-one scatter of a single cluster often gives: without the
//   identity its generalised inverse is singular and has no Cholesky
//   factor), and that is recorded in cluster_scatter_regularized.  The first product, then passes
//   of P+Q+1 more: after each pass, when DET(Omega) is below
//   precision_det_threshold another pass follows, at most 11 in all, so
//   n = 1 + passes*(P+Q+1) rows are drawn: P+Q+2 at least, 1 + 11(P+Q+1) at
//   most.  The passes keep a near-singular draw from reaching the next
//   sweep's covariances.
//
// Q = 1: Omega ~ Gamma(shape P/2 + 1 (integer division), rate U/2 +
//   precision_prior_rate), one DRNGAM deviate scaled by 1/rate; a drawn
//   variance 1/Omega below scalar_variance_floor sets Omega to
//   scalar_precision_cap, which keeps the cluster coefficients from
//   collapsing onto their prediction.
//
// Then cluster_log_density(c) = (log cluster_conditional_cov_det(c)
//   - u_c' Omega u_c) / 2 + random_effect_constant, with the new Omega.
void draw_cluster_precision(ConstMatrixView cluster_coefficients, ConstMatrixView level2_design,
                            ConstVectorView level2_coefficients, const Sizes& sizes,
                            VectorView cluster_log_density, MatrixView cluster_precision,
                            std::int16_t& cluster_scatter_regularized,
                            ConstVectorView cluster_conditional_cov_det, VectorView cluster_work) {
  const index_t Q = sizes.regression_layout.varying_intercept +
                    sizes.regression_layout.n_varying_covariates;
  const index_t M = sizes.regression_layout.n_level2_coefficients;
  const std::int32_t n_clusters = sizes.n_clusters;
  const index_t P = n_clusters;
  const index_t PQ = static_cast<std::int32_t>(P * Q);

  // Level-2 prediction W gamma, the residuals u and their scatter.
  double* const prediction = cluster_work.data();
  for (index_t i = 1; i <= PQ; ++i) prediction[i - 1] = 0.0;
  for (index_t m = 1; m <= M; ++m) {
    const double gamma_m = level2_coefficients(m);
    for (index_t i = 1; i <= PQ; ++i) prediction[i - 1] += level2_design(i, m) * gamma_m;
  }
  const MatrixView u(cluster_work.data() + PQ, P, Q);
  for (index_t k = 1; k <= Q; ++k)
    for (index_t c = 1; c <= P; ++c)
      u(c, k) = cluster_coefficients(c, k) - prediction[(c - 1) * Q + k - 1];

  std::vector<double> square_storage(static_cast<std::size_t>(5 * Q * Q), 0.0);
  const MatrixView scatter(square_storage.data(), Q, Q);
  const MatrixView identity(square_storage.data() + Q * Q, Q, Q);
  const MatrixView scatter_inverse(square_storage.data() + 2 * Q * Q, Q, Q);
  const MatrixView transposed(square_storage.data() + 3 * Q * Q, Q, Q);
  const MatrixView scatter_inverse_factor(square_storage.data() + 4 * Q * Q, Q, Q);
  for (index_t c = 1; c <= P; ++c)
    for (index_t k = 1; k <= Q; ++k)
      for (index_t i = 1; i <= Q; ++i) scatter(i, k) += u(c, i) * u(c, k);
  for (index_t k = 1; k <= Q; ++k) identity(k, k) = 1.0;

  double constant = 0.0;
  if (Q >= 2) {
    const double scatter_det = DET(scatter);
    if (scatter_det < singularity_threshold || std::isnan(scatter_det)) {
      for (index_t k = 1; k <= Q; ++k)
        for (index_t i = 1; i <= Q; ++i) scatter(i, k) = scatter(i, k) + identity(i, k);
      cluster_scatter_regularized = 1;
    } else {
      cluster_scatter_regularized = 0;
    }
    inverse_matrix(scatter, scatter_inverse);
    transpose_matrix(scatter_inverse, transposed);
    for (index_t k = 1; k <= Q; ++k)
      for (index_t i = 1; i <= Q; ++i)
        scatter_inverse(i, k) = 0.5 * (scatter_inverse(i, k) + transposed(i, k));
    CHOL(scatter_inverse, scatter_inverse_factor);

    std::vector<double> z_storage(static_cast<std::size_t>(Q));
    const VectorView z(z_storage.data(), Q);
    DRNMVN(scatter_inverse_factor, z);
    for (index_t j = 1; j <= Q; ++j)
      for (index_t i = 1; i <= Q; ++i) cluster_precision(i, j) = z(i) * z(j);
    const std::int32_t products_per_pass = static_cast<std::int32_t>(P + Q + 1);
    double precision_det = 0.0;
    for (int pass = 1; pass <= precision_pass_limit; ++pass) {
      for (std::int32_t n = 1; n <= products_per_pass; ++n) {
        DRNMVN(scatter_inverse_factor, z);
        for (index_t j = 1; j <= Q; ++j)
          for (index_t i = 1; i <= Q; ++i) cluster_precision(i, j) += z(i) * z(j);
      }
      precision_det = DET(cluster_precision);
      if (!(precision_det < precision_det_threshold)) break;
    }
    constant = random_effect_constant(n_clusters, precision_det);
  } else {
    const double rate = 0.5 * scatter(1, 1) + precision_prior_rate;
    const double shape = static_cast<double>(n_clusters / 2 + 1);
    double g = DRNGAM(shape);
    scale_vector(1.0 / rate, VectorView(&g, 1));
    cluster_precision(1, 1) = g;
    if (1.0 / cluster_precision(1, 1) < scalar_variance_floor)
      cluster_precision(1, 1) = scalar_precision_cap;
    constant = random_effect_constant_one_coefficient(n_clusters,
                                                      two_pi_single / cluster_precision(1, 1));
  }

  for (index_t c = 1; c <= P; ++c)
    cluster_log_density(c) = cluster_log_density_term(
        u, c, cluster_precision, vk::log(cluster_conditional_cov_det(c)), constant);
}

}  // namespace vk
