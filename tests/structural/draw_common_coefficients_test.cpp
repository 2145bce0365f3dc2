#include "structural/draw_common_coefficients.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "numeric/deviates.h"
#include "numeric/random_stream.h"
#include "tests/support/structural_step_work.h"

namespace vk {
namespace {

constexpr std::int32_t seed = 4711;

// One standard normal row of length k, as DRNMVN draws it from an identity
// factor (the number of uniforms it takes does not depend on the factor).
std::vector<double> replay_standard_normals(index_t k) {
  std::vector<double> identity(k * k, 0.0), z(k);
  for (index_t i = 0; i < k; ++i) identity[i + k * i] = 1.0;
  DRNMVN(ConstMatrixView(identity.data(), k, k), VectorView(z.data(), k));
  return z;
}

// Persons with their traits, weights and cluster layout; the common
// covariates and cluster coefficients as the layout needs them.
struct CommonFixture {
  CommonFixture(RegressionLayout layout, std::vector<double> traits_, std::vector<double> sizes_)
      : traits(std::move(traits_)), cluster_sizes(std::move(sizes_)) {
    const std::int32_t N = static_cast<std::int32_t>(traits.size());
    sizes = make_sizes(N, 1, 1, 1, 2, static_cast<std::int32_t>(cluster_sizes.size()), 1, layout);
    weights.assign(N, 1.0);
    varying.assign(std::max<index_t>(N * layout.n_varying_covariates, 1), 0.0);
    common.assign(std::max<index_t>(N * layout.n_common_covariates, 1), 0.0);
    cluster_coefficients.assign(std::max<index_t>(sizes.n_clusters * sizes.n_varying_coefficients, 1), 0.0);
    result.assign(std::max<index_t>(sizes.n_common_coefficients, 1), std::nan(""));
  }
  void draw(std::int8_t common_variance) {
    const index_t N = sizes.n_persons;
    RNSET(seed);
    testing::StructuralStepWork work(
        sizes, ConstMatrixView(varying.data(), N, sizes.regression_layout.n_varying_covariates),
        ConstMatrixView(common.data(), N, sizes.regression_layout.n_common_covariates));
    draw_common_coefficients(
        ConstVectorView(traits.data(), N), work.varying(), work.common(),
        ConstMatrixView(cluster_coefficients.data(), sizes.n_clusters, sizes.n_varying_coefficients),
        sizes, ConstVectorView(cluster_sizes.data(), sizes.n_clusters),
        ConstVectorView(weights.data(), N), common_variance,
        VectorView(result.data(), sizes.n_common_coefficients), work.person_work());
    stream_after = random_stream_state();
  }
  Sizes sizes;
  std::vector<double> traits, cluster_sizes, weights, varying, common, cluster_coefficients, result;
  std::int32_t stream_after = 0;
};

// Kc = 1 on a column of ones (no varying part, no common covariate): the
// draw is the (weighted) mean of the traits plus sd times one normal, the
// normal coming from one DRNMVN row.
TEST(DrawCommonCoefficients, InterceptOnlyMeansAndVariancesOfBothForms) {
  struct Case {
    const char* name;
    std::vector<double> weights;
    std::int8_t common_variance;
    double mean, variance;
  };
  const std::vector<Case> cases = {
      // The worked example: N = 4, weights 1: M = S = 0.25, R = 0.5.
      {"unweighted, weights 1", {1, 1, 1, 1}, 1, 3.0, 0.25},
      {"weighted, weights 1", {1, 1, 1, 1}, 0, 3.0, 0.25},
      // Unweighted form: the mean ignores the weights, the variance takes
      // the first one only.
      {"unweighted, weights (2,1,1,1)", {2, 1, 1, 1}, 1, 3.0, 0.25 * 0.5},
      // Weighted form: A = 5, mu = (2*1 + 2 + 3 + 6) / 5, S = 1/5.
      {"weighted, weights (2,1,1,1)", {2, 1, 1, 1}, 0, 13.0 / 5.0, 0.2},
      // Any byte other than 1 selects the weighted form.
      {"byte 2, weights (2,1,1,1)", {2, 1, 1, 1}, 2, 13.0 / 5.0, 0.2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommonFixture f({0, 0, 0, 0}, {1.0, 2.0, 3.0, 6.0}, {4.0});
    f.weights = c.weights;
    f.draw(c.common_variance);
    RNSET(seed);
    const double x = replay_standard_normals(1)[0];
    EXPECT_NEAR(f.result[0], c.mean + std::sqrt(c.variance) * x, 1e-14);
    EXPECT_EQ(f.stream_after, random_stream_state()) << "one DRNMVN row";
  }
}

// Two common coefficients (intercept and one covariate) and one varying
// coefficient per cluster on a varying covariate (no varying intercept:
// Q = 1, Kc = 2), one cluster empty: the partial residual subtracts each
// cluster's coefficient times the varying covariate on its own rows, and the
// draw is the least squares fit of that residual plus a normal row with
// covariance (X'X)^-1.
TEST(DrawCommonCoefficients, LeastSquaresOnThePartialResidualAcrossClusters) {
  CommonFixture f({0, 1, 1, 1}, {0.3, 1.1, -0.4, 2.0, 0.9, 1.7}, {2.0, 0.0, 4.0});
  f.varying = {1.0, 2.0, -1.0, 0.5, 1.0, 3.0};
  f.common = {0.2, -1.0, 0.7, 1.5, -0.3, 0.4};
  f.cluster_coefficients = {0.25, 99.0, -0.5};  // cluster 2 has no rows
  for (std::int8_t common_variance : {std::int8_t{0}, std::int8_t{1}}) {
    f.draw(common_variance);
    // V = theta - x b(c); X = [1, f].
    const std::vector<index_t> cluster_of = {1, 1, 3, 3, 3, 3};
    double s_1 = 0, s_f = 0, s_ff = 0, s_v = 0, s_fv = 0;
    for (index_t p = 0; p < 6; ++p) {
      const double v = f.traits[p] - f.varying[p] * f.cluster_coefficients[cluster_of[p] - 1];
      s_1 += 1.0;
      s_f += f.common[p];
      s_ff += f.common[p] * f.common[p];
      s_v += v;
      s_fv += f.common[p] * v;
    }
    const double det = s_1 * s_ff - s_f * s_f;
    const double inv11 = s_ff / det, inv12 = -s_f / det, inv22 = s_1 / det;
    const double mu1 = inv11 * s_v + inv12 * s_fv, mu2 = inv12 * s_v + inv22 * s_fv;
    // Upper factor R of (X'X)^-1 = R'R, and z = R' x for standard normals x.
    const double r11 = std::sqrt(inv11), r12 = inv12 / r11, r22 = std::sqrt(inv22 - r12 * r12);
    RNSET(seed);
    const std::vector<double> x = replay_standard_normals(2);
    EXPECT_NEAR(f.result[0], mu1 + r11 * x[0], 1e-12) << "common_variance " << int(common_variance);
    EXPECT_NEAR(f.result[1], mu2 + r12 * x[0] + r22 * x[1], 1e-12);
    EXPECT_EQ(f.stream_after, random_stream_state());
  }
}

// Without varying coefficients V is the traits themselves, whatever the
// cluster coefficients hold; the input value of common_coefficients never
// matters (the fixture starts it at NaN).
TEST(DrawCommonCoefficients, WithoutVaryingPartUsesTheTraitsThemselves) {
  CommonFixture f({0, 0, 0, 0}, {1.0, 2.0, 3.0, 6.0}, {1.0, 3.0});
  f.draw(0);
  RNSET(seed);
  EXPECT_NEAR(f.result[0], 3.0 + 0.5 * replay_standard_normals(1)[0], 1e-14);
}

}  // namespace
}  // namespace vk
