#include "structural/update_structural_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "numeric/deviates.h"
#include "numeric/random_stream.h"
#include "structural/build_level2_design.h"
#include "tests/support/run_fixture.h"

namespace vk {
namespace {

using testing::ProblemSizes;
using testing::RunFixture;

constexpr std::int32_t seed = 5150;

ProblemSizes structural_sizes(std::int32_t n_persons, std::int32_t n_clusters, RegressionLayout layout) {
  ProblemSizes s;
  s.n_persons = n_persons;
  s.n_clusters = n_clusters;
  s.n_iterations = 4;
  s.regression_layout = layout;
  return s;
}

// Traits and covariates with some spread, so that every matrix is regular.
void fill_inputs(RunFixture& f) {
  for (std::size_t i = 0; i < f.host.person_traits.size(); ++i)
    f.host.person_traits[i] = std::sin(1.1 * i) + 0.05 * i;
  for (std::size_t i = 0; i < f.host.varying_covariates.size(); ++i)
    f.host.varying_covariates[i] = std::cos(0.7 * i);
  for (std::size_t i = 0; i < f.host.common_covariates.size(); ++i)
    f.host.common_covariates[i] = std::sin(2.3 * i + 1.0);
  for (std::size_t i = 0; i < f.host.level2_covariates.size(); ++i)
    f.host.level2_covariates[i] = 0.3 * i - 0.5;
  // Every level-2 covariate in the first equation, so that no column of
  // level2_design is zero for all clusters.
  if (f.host.Q() > 0)
    for (index_t m = 0; m < f.host.L(); ++m) f.host.level2_inclusion[m * f.host.Q()] = 1;
}

// Starts the fixture, builds the level-2 design as iteration 1 does and
// reseeds the stream.
RunState& start(RunFixture& f) {
  RunState& s = f.start();
  build_level2_design(s.sizes, s.data, s.structural);
  RNSET(seed);
  return s;
}

void sweep(RunState& s) {
  update_structural_model(s.sizes, s.options, s.data, s.measurement, s.structural);
}

std::vector<double> standard_row(index_t k) {
  std::vector<double> identity(k * k, 0.0), z(k);
  for (index_t i = 0; i < k; ++i) identity[i + k * i] = 1.0;
  DRNMVN(ConstMatrixView(identity.data(), k, k), VectorView(z.data(), k));
  return z;
}

// Q = 0: only the common coefficients (one DRNMVN row of Kc) and the
// residual variances (one chi-square per cluster) are drawn; the cluster
// log densities and the regularisation flag keep their values.
TEST(UpdateStructuralModel, WithoutVaryingCoefficientsOnlyCommonAndResidualSteps) {
  RunFixture f(structural_sizes(9, 3, {0, 0, 1, 0}));  // Q = 0, Kc = 2
  fill_inputs(f);
  RunState& s = start(f);
  s.structural.cluster_log_density(2) = 7.0;
  *s.structural.cluster_scatter_regularized = 5;
  sweep(s);
  const std::int32_t after = random_stream_state();
  EXPECT_EQ(s.structural.cluster_log_density(2), 7.0);
  EXPECT_EQ(*s.structural.cluster_scatter_regularized, 5);
  RNSET(seed);
  standard_row(2);
  for (index_t c = 1; c <= 3; ++c) DRNCHI(f.host.cluster_sizes[c - 1]);
  EXPECT_EQ(after, random_stream_state());
  for (index_t i = 1; i <= 9; ++i) {
    EXPECT_TRUE(std::isfinite(s.measurement.trait_prior_mean(i)));
    EXPECT_EQ(s.measurement.trait_prior_precision(i), 1.0 / s.structural.residual_variance((i - 1) / 3 + 1));
  }
}

// Q = 1 and M = 1, with a varying intercept.  Kc = 0 (no common covariate):
// no common step, common_coefficients untouched.  Kc = 1 (one common
// covariate): the common step runs first and draws one DRNMVN row of one
// normal.  Then the chi-squares, one DRNMVN row per cluster, the one normal of
// the single level-2 coefficient and the one gamma of the single precision,
// in that order.
TEST(UpdateStructuralModel, CommonStepRunsExactlyWhenThereAreCommonCoefficients) {
  for (const std::int32_t n_common_covariates : {0, 1}) {
    const bool common_step = n_common_covariates == 1;  // Kc = n_common_covariates
    SCOPED_TRACE(::testing::Message() << "Kc " << n_common_covariates);
    RunFixture f(structural_sizes(8, 4, {1, 0, n_common_covariates, 1}));
    fill_inputs(f);
    f.host.common_coefficients[0] = 42.0;
    RunState& s = start(f);
    sweep(s);
    const std::int32_t after = random_stream_state();
    EXPECT_EQ(f.host.common_coefficients[0] != 42.0, common_step);
    RNSET(seed);
    if (common_step) standard_row(1);
    for (index_t c = 1; c <= 4; ++c) DRNCHI(f.host.cluster_sizes[c - 1]);
    for (index_t c = 1; c <= 4; ++c) standard_row(1);
    normal_deviate();
    DRNGAM(4 / 2 + 1);
    EXPECT_EQ(after, random_stream_state());
  }
}

// An empty cluster under common_variance is harmless: it takes part in the
// shared variance through no rows and draws its coefficients from the level-2
// prior.  Many sweeps run through with finite draws and equal variances.
TEST(UpdateStructuralModel, EmptyClusterUnderCommonVarianceRunsThrough) {
  RunFixture f(structural_sizes(12, 3, {1, 1, 1, 3}));
  fill_inputs(f);
  f.host.cluster_sizes = {6, 0, 6};
  f.host.run_record_view()(1, 7) = 1.0;
  RunState& s = start(f);
  for (int t = 0; t < 200; ++t) sweep(s);
  for (double v : f.host.cluster_coefficients) EXPECT_TRUE(std::isfinite(v));
  for (double v : f.host.level2_coefficients) EXPECT_TRUE(std::isfinite(v));
  for (double v : f.host.cluster_precision) EXPECT_TRUE(std::isfinite(v));
  for (double v : f.host.residual_variance) EXPECT_EQ(v, f.host.residual_variance[0]);
  EXPECT_TRUE(std::isfinite(f.host.residual_variance[0]));
}

// One cluster with two varying coefficients: the residual scatter is rank
// one at every sweep, so its determinant is tiny or NaN (an exactly zero
// pivot); either way the identity is added and the flag set, and the chain
// runs on with finite draws.
TEST(UpdateStructuralModel, OneClusterWithTwoVaryingCoefficientsRunsThrough) {
  RunFixture f(structural_sizes(30, 1, {1, 1, 0, 2}));  // Q = 2, Kc = 0
  fill_inputs(f);
  RunState& s = start(f);
  for (int k = 0; k < 300; ++k) {
    sweep(s);
    ASSERT_EQ(*s.structural.cluster_scatter_regularized, 1) << "sweep " << k;
    for (index_t q = 1; q <= 2; ++q) ASSERT_TRUE(std::isfinite(s.structural.cluster_coefficients(1, q)));
    ASSERT_TRUE(std::isfinite(s.structural.cluster_precision(1, 2)));
  }
}

}  // namespace
}  // namespace vk
