#include "structural/random_effect_constant.h"

#include <cmath>

#include "numeric/elementary_functions.h"

namespace vk {

namespace {

// -log(2 pi) / 2 as a single-precision value.
constexpr float neg_half_log_two_pi_single = -0.9189386f;  // -0.9189385771751404
// Upper bound of 1/det for the log-determinant term.
constexpr double inverse_det_ceiling = 10000000000.0;

}  // namespace

double random_effect_constant(std::int32_t n_clusters, double precision_det) {
  const float p = static_cast<float>(n_clusters);
  const float log_p = vk::logf(p);
  float a = p * neg_half_log_two_pi_single;
  a = a - log_p;
  const double inverse_det = 1.0 / precision_det;
  double h = static_cast<double>(a);
  if (inverse_det > 0.0 && inverse_det < inverse_det_ceiling)
    h = static_cast<double>(a) - 0.5 * vk::log(inverse_det);
  return h / static_cast<double>(n_clusters);
}

double random_effect_constant_one_coefficient(std::int32_t n_clusters, double two_pi_variance) {
  const double half_p = static_cast<double>(static_cast<float>(n_clusters) * 0.5f);
  return (0.0 - half_p) * vk::log(two_pi_variance) / static_cast<double>(n_clusters);
}

double cluster_log_density_term(ConstMatrixView deviations, index_t c, ConstMatrixView precision,
                                double log_det, double constant) {
  const index_t Q = precision.rows();
  double quadratic = 0.0;
  for (index_t j = 1; j <= Q; ++j) {
    double t = 0.0;
    for (index_t k = 1; k <= Q; ++k) t += deviations(c, k) * precision(k, j);
    quadratic += t * deviations(c, j);
  }
  return (log_det - quadratic) * 0.5 + constant;
}

}  // namespace vk
