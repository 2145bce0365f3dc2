#include "structural/draw_residual_variance.h"

#include <cmath>

#include "numeric/deviates.h"
#include "numeric/elementary_functions.h"
#include "sampler/person_layout.h"

namespace vk {

namespace {

// 2 pi in the log density, the single-precision literal widened.
constexpr double two_pi_single = 6.283186f;  // 6.283185958862305

// -log(2 pi s2) / 2 - z^2 / 2 with z = r / sqrt(s2).
double residual_log_density(double residual, double variance) {
  const double z = residual * (1.0 / std::sqrt(variance));
  return (-0.5 * vk::log(two_pi_single * variance)) - (0.5 * z) * z;
}

}  // namespace

// Residual of person i in cluster c:
//   r(i) = (theta(i) - x(i) b(c)) - f(i) beta,   trait_prior_mean(i) = theta(i) - r(i),
// a part of size 0 left out.  Under the prior proportional to 1/s2:
//   s2(c) | rest = SS(c) / chi2(n(c))   per cluster (common_variance off), or
//   s2    | rest = SS / chi2(N)         for all clusters (common_variance on),
// SS the residual sum of squares.  Random stream: one DRNCHI per cluster in
// ascending cluster order, each after the cluster's residuals (degrees of
// freedom the stored cluster size, so an empty cluster is the caller's
// fault), or exactly one after all residuals under common_variance.  The
// drawn variance is used as it comes: no floor, cap or redraw.
void draw_residual_variance(ConstVectorView person_traits, ConstMatrixView varying_design,
                            ConstMatrixView common_design, ConstMatrixView cluster_coefficients,
                            ConstVectorView common_coefficients, ConstVectorView cluster_sizes,
                            const Sizes& sizes, VectorView person_log_density,
                            VectorView residual_variance, VectorView trait_prior_precision,
                            VectorView trait_prior_mean, std::int8_t common_variance,
                            MatrixView person_work) {
  const index_t N = sizes.n_persons;
  const index_t Q = sizes.n_varying_coefficients;
  const index_t Kc = sizes.n_common_coefficients;
  const bool shared_variance = common_variance == 1;
  const ConstMatrixView Z = varying_design;
  const ConstMatrixView F = common_design;

  // Cleared first, so that a row no cluster holds counts 0 in the shared sum.
  VectorView r = person_work.column(1);
  VectorView varying_part = person_work.column(2);
  VectorView common_part = person_work.column(3);
  for (index_t i = 1; i <= N; ++i) r(i) = varying_part(i) = common_part(i) = 0.0;

  for_each_block(cluster_sizes, [&](index_t c, RowRange rows) {
    // The two structural parts, summed over ascending k with persons innermost.
    for (index_t i = rows.first; i <= rows.last; ++i) varying_part(i) = common_part(i) = 0.0;
    for (index_t k = 1; k <= Q; ++k) {
      const double b_ck = cluster_coefficients(c, k);
      for (index_t i = rows.first; i <= rows.last; ++i) varying_part(i) += Z(i, k) * b_ck;
    }
    for (index_t k = 1; k <= Kc; ++k) {
      const double beta_k = common_coefficients(k);
      for (index_t i = rows.first; i <= rows.last; ++i) common_part(i) += F(i, k) * beta_k;
    }
    for (index_t i = rows.first; i <= rows.last; ++i) {
      if (Q == 0)
        r(i) = person_traits(i) - common_part(i);
      else if (Kc == 0)
        r(i) = person_traits(i) - varying_part(i);
      else
        r(i) = (person_traits(i) - varying_part(i)) - common_part(i);
      trait_prior_mean(i) = person_traits(i) - r(i);
    }
    if (shared_variance) return;

    double sum_of_squares = 0.0;
    for (index_t i = rows.first; i <= rows.last; ++i) sum_of_squares += r(i) * r(i);
    const double s2 = sum_of_squares / DRNCHI(cluster_sizes(c));
    residual_variance(c) = s2;
    for (index_t i = rows.first; i <= rows.last; ++i) {
      trait_prior_precision(i) = 1.0 / s2;
      person_log_density(i) = residual_log_density(r(i), s2);
    }
  });
  if (!shared_variance) return;

  double sum_of_squares = 0.0;
  for (index_t i = 1; i <= N; ++i) sum_of_squares += r(i) * r(i);
  const double s2 = sum_of_squares / DRNCHI(static_cast<double>(N));
  for (index_t c = 1; c <= residual_variance.size(); ++c) residual_variance(c) = s2;
  const double v = residual_variance(1);
  for (index_t i = 1; i <= N; ++i) {
    trait_prior_precision(i) = 1.0 / v;
    person_log_density(i) = residual_log_density(r(i), v);
  }
}

}  // namespace vk
