#include "structural/draw_residual_variance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "numeric/deviates.h"
#include "numeric/elementary_functions.h"
#include "numeric/random_stream.h"
#include "tests/support/structural_step_work.h"

namespace vk {
namespace {

constexpr std::int32_t seed = 2024;
constexpr double two_pi_single = 6.283185958862305;

struct ResidualFixture {
  ResidualFixture(RegressionLayout layout, std::vector<double> cluster_sizes_)
      : cluster_sizes(std::move(cluster_sizes_)) {
    double n = 0;
    for (double s : cluster_sizes) n += s;
    const std::int32_t N = static_cast<std::int32_t>(n), P = static_cast<std::int32_t>(cluster_sizes.size());
    sizes = make_sizes(N, 1, 1, 1, 2, P, 1, layout);
    traits.resize(N);
    for (index_t i = 0; i < N; ++i) traits[i] = 0.4 * static_cast<double>(i) - 1.0 + 0.3 * std::sin(3.0 * i);
    varying.resize(std::max<index_t>(N * layout.n_varying_covariates, 1));
    for (std::size_t i = 0; i < varying.size(); ++i) varying[i] = std::cos(1.7 * i);
    common.resize(std::max<index_t>(N * layout.n_common_covariates, 1));
    for (std::size_t i = 0; i < common.size(); ++i) common[i] = std::sin(0.9 * i + 0.2);
    cluster_coefficients.resize(std::max<index_t>(P * sizes.n_varying_coefficients, 1));
    for (std::size_t i = 0; i < cluster_coefficients.size(); ++i) cluster_coefficients[i] = 0.3 - 0.2 * i;
    common_coefficients.resize(std::max<index_t>(sizes.n_common_coefficients, 1));
    for (std::size_t i = 0; i < common_coefficients.size(); ++i) common_coefficients[i] = 0.5 + 0.25 * i;
    log_density.assign(N, 0.0);
    variance.assign(P, 0.0);
    precision.assign(N, 0.0);
    prior_mean.assign(N, 0.0);
  }
  void draw(std::int8_t common_variance) {
    const index_t N = sizes.n_persons, P = sizes.n_clusters;
    RNSET(seed);
    testing::StructuralStepWork work(
        sizes, ConstMatrixView(varying.data(), N, sizes.regression_layout.n_varying_covariates),
        ConstMatrixView(common.data(), N, sizes.regression_layout.n_common_covariates));
    draw_residual_variance(
        ConstVectorView(traits.data(), N), work.varying(), work.common(),
        ConstMatrixView(cluster_coefficients.data(), P, sizes.n_varying_coefficients),
        ConstVectorView(common_coefficients.data(), sizes.n_common_coefficients),
        ConstVectorView(cluster_sizes.data(), P), sizes, VectorView(log_density.data(), N),
        VectorView(variance.data(), P), VectorView(precision.data(), N),
        VectorView(prior_mean.data(), N), common_variance, work.person_work());
    stream_after = random_stream_state();
  }
  // The structural prediction of person i (0-based) in cluster c (0-based),
  // written out from the designs: x b(c) + f beta with the intercept placed
  // by the layout.
  double prediction(index_t i, index_t c) const {
    const RegressionLayout& l = sizes.regression_layout;
    const index_t N = sizes.n_persons, P = sizes.n_clusters;
    std::vector<double> x, f;
    if (l.varying_intercept == 1) x.push_back(1.0); else f.push_back(1.0);
    for (index_t k = 0; k < l.n_varying_covariates; ++k) x.push_back(varying[i + N * k]);
    for (index_t k = 0; k < l.n_common_covariates; ++k) f.push_back(common[i + N * k]);
    double value = 0.0;
    for (std::size_t k = 0; k < x.size(); ++k) value += x[k] * cluster_coefficients[c + P * k];
    for (std::size_t k = 0; k < f.size(); ++k) value += f[k] * common_coefficients[k];
    return value;
  }
  Sizes sizes;
  std::vector<double> cluster_sizes, traits, varying, common, cluster_coefficients,
      common_coefficients, log_density, variance, precision, prior_mean;
  std::int32_t stream_after = 0;
};

double log_density_of(double r, double s2) {
  return -0.5 * vk::log(two_pi_single * s2) - 0.5 * r * r / s2;
}

// Per-cluster variances: SS(c) / chi2(n(c)), one deviate per cluster in
// cluster order; a shared variance SS / chi2(N), one deviate, under the byte
// 1 only.  The table covers the three layouts of the structural parts.
TEST(DrawResidualVariance, VariancesPriorAndDensitiesFollowTheResiduals) {
  struct Case {
    const char* name;
    RegressionLayout layout;
    std::vector<double> cluster_sizes;
    std::int8_t common_variance;
  };
  const std::vector<Case> cases = {
      {"varying and common parts, per cluster", {1, 1, 1, 2}, {2, 3, 2}, 0},
      {"byte 2 is per cluster", {1, 1, 1, 2}, {2, 3, 2}, 2},
      {"Kc = 0: varying part only", {1, 1, 0, 2}, {3, 1, 3}, 0},
      {"Q = 0: common part only", {0, 0, 2, 0}, {4, 3}, 0},
      {"shared variance with an empty cluster", {1, 1, 1, 2}, {3, 0, 4}, 1},
      {"one cluster", {0, 1, 1, 1}, {6}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResidualFixture f(c.layout, c.cluster_sizes);
    f.draw(c.common_variance);
    const index_t N = f.sizes.n_persons, P = f.sizes.n_clusters;
    std::vector<double> r(N);
    std::vector<index_t> cluster_of(N);
    for (index_t cl = 0, i = 0; cl < P; ++cl)
      for (index_t k = 0; k < static_cast<index_t>(c.cluster_sizes[cl]); ++k, ++i) cluster_of[i] = cl;
    for (index_t i = 0; i < N; ++i) {
      r[i] = f.traits[i] - f.prediction(i, cluster_of[i]);
      EXPECT_NEAR(f.prior_mean[i], f.traits[i] - r[i], 1e-12);
    }
    RNSET(seed);
    std::vector<double> expected_variance(P);
    if (c.common_variance == 1) {
      double ss = 0.0;
      for (double x : r) ss += x * x;
      const double s2 = ss / DRNCHI(static_cast<double>(N));
      expected_variance.assign(P, s2);
    } else {
      for (index_t cl = 0; cl < P; ++cl) {
        double ss = 0.0;
        for (index_t i = 0; i < N; ++i)
          if (cluster_of[i] == cl) ss += r[i] * r[i];
        expected_variance[cl] = ss / DRNCHI(c.cluster_sizes[cl]);
      }
    }
    EXPECT_EQ(f.stream_after, random_stream_state()) << "chi-square deviates";
    for (index_t cl = 0; cl < P; ++cl) EXPECT_NEAR(f.variance[cl], expected_variance[cl], 1e-13 * expected_variance[cl]);
    if (c.common_variance == 1) {
      for (index_t cl = 1; cl < P; ++cl) EXPECT_EQ(f.variance[cl], f.variance[0]);
    }
    for (index_t i = 0; i < N; ++i) {
      const double s2 = f.variance[cluster_of[i]];
      EXPECT_EQ(f.precision[i], 1.0 / s2);
      EXPECT_NEAR(f.log_density[i], log_density_of(r[i], s2), 1e-12);
    }
  }
}

}  // namespace
}  // namespace vk
