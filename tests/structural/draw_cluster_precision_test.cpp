#include "structural/draw_cluster_precision.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "numeric/dense_matrix.h"
#include "numeric/deviates.h"
#include "numeric/elementary_functions.h"
#include "numeric/random_stream.h"
#include "structural/random_effect_constant.h"
#include "tests/support/structural_step_work.h"

namespace vk {
namespace {

constexpr std::int32_t seed = 31337;
constexpr double two_pi_single = 6.283185958862305;
constexpr double singularity_threshold = 9.99999993922529e-09;

// P clusters, Q coefficients, no level-2 covariates (W_c the identity) and
// gamma = 0.1, 0.2, ...: the residual of cluster c is b_c - gamma.
struct PrecisionFixture {
  PrecisionFixture(std::int32_t P, std::int32_t Q) {
    sizes = make_sizes(P, 1, 1, 1, 2, P, 1, {1, Q - 1, 0, Q});
    coefficients.resize(P * Q);
    for (std::size_t i = 0; i < coefficients.size(); ++i) coefficients[i] = std::sin(2.3 * i + 0.5);
    design.assign(P * Q * Q, 0.0);
    for (index_t c = 0; c < P; ++c)
      for (index_t j = 0; j < Q; ++j) design[c * Q + j + P * Q * j] = 1.0;
    gamma.resize(Q);
    for (index_t k = 0; k < Q; ++k) gamma[k] = 0.1 * (k + 1);
    log_density.assign(P, 0.0);
    precision.assign(Q * Q, std::nan(""));
    conditional_det.resize(P);
    for (index_t c = 0; c < P; ++c) conditional_det[c] = 0.05 + 0.01 * c;
  }
  // Residuals of size `scale` around gamma.
  void scale_residuals(double scale) {
    const index_t P = sizes.n_clusters, Q = sizes.n_varying_coefficients;
    for (index_t k = 0; k < Q; ++k)
      for (index_t c = 0; c < P; ++c)
        coefficients[c + P * k] = gamma[k] + scale * (coefficients[c + P * k] - gamma[k]);
  }
  double residual(index_t c, index_t k) const {
    return coefficients[c + sizes.n_clusters * k] - gamma[k];
  }
  void draw() {
    const index_t P = sizes.n_clusters, Q = sizes.n_varying_coefficients;
    RNSET(seed);
    testing::StructuralStepWork work(sizes);
    draw_cluster_precision(ConstMatrixView(coefficients.data(), P, Q),
                           ConstMatrixView(design.data(), P * Q, Q),
                           ConstVectorView(gamma.data(), Q), sizes,
                           VectorView(log_density.data(), P), MatrixView(precision.data(), Q, Q),
                           regularized, ConstVectorView(conditional_det.data(), P),
                           work.cluster_work());
    stream_after = random_stream_state();
  }
  Sizes sizes;
  std::vector<double> coefficients, design, gamma, log_density, precision, conditional_det;
  std::int16_t regularized = -1;
  std::int32_t stream_after = 0;
};

// The residual scatter sum_c u_c u_c', written out.
std::vector<double> scatter_of(const PrecisionFixture& f) {
  const index_t P = f.sizes.n_clusters, Q = f.sizes.n_varying_coefficients;
  std::vector<double> s(Q * Q, 0.0);
  for (index_t c = 0; c < P; ++c)
    for (index_t k = 0; k < Q; ++k)
      for (index_t i = 0; i < Q; ++i) s[i + Q * k] += f.residual(c, i) * f.residual(c, k);
  return s;
}

// Replays the Wishart-type sum: `rows` DRNMVN rows from the factor of the
// symmetrised inverse of `scatter`, summed as outer products.
std::vector<double> replay_outer_products(std::vector<double> scatter, index_t Q, index_t rows) {
  std::vector<double> inverse(Q * Q), factor(Q * Q), sum(Q * Q, 0.0), z(Q);
  inverse_matrix(ConstMatrixView(scatter.data(), Q, Q), MatrixView(inverse.data(), Q, Q));
  for (index_t k = 0; k < Q; ++k)
    for (index_t i = 0; i < k; ++i)
      inverse[i + Q * k] = inverse[k + Q * i] = 0.5 * (inverse[i + Q * k] + inverse[k + Q * i]);
  CHOL(ConstMatrixView(inverse.data(), Q, Q), MatrixView(factor.data(), Q, Q));
  RNSET(seed);
  for (index_t n = 0; n < rows; ++n) {
    DRNMVN(ConstMatrixView(factor.data(), Q, Q), VectorView(z.data(), Q));
    for (index_t k = 0; k < Q; ++k)
      for (index_t i = 0; i < Q; ++i) sum[i + Q * k] += z[i] * z[k];
  }
  return sum;
}

// Q >= 2: P+Q+2 rows when the first pass brings the determinant above
// 1e-6; with residuals so large that every pass stays below it, all eleven
// passes run: 1 + 11 (P+Q+1) = 144 rows for P = 10, Q = 2.
TEST(DrawClusterPrecision, WishartSumDrawsOnePassOrElevenPasses) {
  struct Case {
    double residual_scale;
    index_t rows;
  };
  for (const Case c : {Case{1.0, 10 + 2 + 2}, Case{1e5, 144}}) {
    SCOPED_TRACE(::testing::Message() << "residual scale " << c.residual_scale);
    PrecisionFixture f(10, 2);
    f.scale_residuals(c.residual_scale);
    f.draw();
    const std::vector<double> expected = replay_outer_products(scatter_of(f), 2, c.rows);
    EXPECT_EQ(f.stream_after, random_stream_state());
    for (index_t k = 0; k < 4; ++k) EXPECT_NEAR(f.precision[k], expected[k], 1e-12 * std::abs(expected[k]));
    EXPECT_EQ(f.precision[1], f.precision[2]) << "exactly symmetric";
    EXPECT_EQ(f.regularized, 0);
  }
}

// One cluster with Q = 2: the scatter u u' is singular.  The identity is
// added when its determinant is below 1e-8 or NaN (DET's answer to an exactly
// zero pivot, which u = (0.37, -0.81) gives), and the flag reports it.  The
// draw is then the one from (u u' + I)^-1.
TEST(DrawClusterPrecision, SingularScatterGetsTheIdentityAndTheFlag) {
  for (const double u1 : {0.3, 0.37}) {
    SCOPED_TRACE(::testing::Message() << "u = (" << u1 << ", -0.81)");
    PrecisionFixture f(1, 2);
    f.coefficients = {0.1 + u1, 0.2 - 0.81};
    std::vector<double> scatter = scatter_of(f);
    const double det = DET(ConstMatrixView(scatter.data(), 2, 2));
    ASSERT_TRUE(det < singularity_threshold || std::isnan(det)) << "fixture: DET(u u') = " << det;
    ASSERT_EQ(std::isnan(det), u1 == 0.37) << "fixture: one case of each kind";
    f.draw();
    EXPECT_EQ(f.regularized, 1);
    scatter[0] += 1.0;
    scatter[3] += 1.0;
    index_t rows = 1 + (1 + 2 + 1);
    std::vector<double> expected = replay_outer_products(scatter, 2, rows);
    while (DET(ConstMatrixView(expected.data(), 2, 2)) < 9.999999974752427e-07 && rows < 1 + 11 * 4) {
      rows += 4;
      expected = replay_outer_products(scatter, 2, rows);
    }
    EXPECT_EQ(f.stream_after, random_stream_state());
    for (index_t k = 0; k < 4; ++k)
      EXPECT_NEAR(f.precision[k], expected[k], 1e-12 * std::abs(expected[k]));
  }
}

// cluster_log_density(c) = (log det(V_c) - u_c' Omega u_c) / 2 + the
// constant of the final Omega's determinant.
TEST(DrawClusterPrecision, ClusterLogDensitiesUseTheNewPrecision) {
  PrecisionFixture f(6, 3);
  f.draw();
  const index_t P = 6, Q = 3;
  const double constant =
      random_effect_constant(6, DET(ConstMatrixView(f.precision.data(), Q, Q)));
  for (index_t c = 0; c < P; ++c) {
    double quadratic = 0.0;
    for (index_t j = 0; j < Q; ++j)
      for (index_t k = 0; k < Q; ++k) quadratic += f.residual(c, k) * f.precision[k + Q * j] * f.residual(c, j);
    EXPECT_NEAR(f.log_density[c], 0.5 * (vk::log(f.conditional_det[c]) - quadratic) + constant, 1e-12)
        << "cluster " << c + 1;
  }
}

// Q = 1: one gamma deviate with shape P/2 + 1 (integer division) and rate
// U/2 + 0.1, U the residual sum of squares; the flag is never written.
TEST(DrawClusterPrecision, OneCoefficientDrawsOneGamma) {
  struct Case {
    std::int32_t P;
    double shape;
  };
  for (const Case c : {Case{1, 1.0}, Case{2, 2.0}, Case{3, 2.0}, Case{4, 3.0}, Case{5, 3.0}}) {
    SCOPED_TRACE(::testing::Message() << "P " << c.P);
    PrecisionFixture f(c.P, 1);
    f.scale_residuals(3.0);  // keeps every draw below the cap
    f.draw();
    double scatter = 0.0;
    for (index_t k = 0; k < c.P; ++k) scatter += f.residual(k, 0) * f.residual(k, 0);
    const double rate = 0.5 * scatter + 0.10000000149011612;
    RNSET(seed);
    const double g = DRNGAM(c.shape) * (1.0 / rate);
    EXPECT_EQ(f.stream_after, random_stream_state()) << "one DRNGAM";
    ASSERT_NEAR(f.precision[0], g, 1e-14 * g);
    EXPECT_EQ(f.regularized, -1);
    const double constant = -0.5 * vk::log(two_pi_single / f.precision[0]);
    for (index_t k = 0; k < c.P; ++k) {
      const double u = f.residual(k, 0);
      EXPECT_NEAR(f.log_density[k], 0.5 * (vk::log(f.conditional_det[k]) - u * f.precision[0] * u) + constant,
                  1e-12);
    }
  }
}

// Q = 1 with no residual scatter and many clusters: the drawn precision is
// far above 1000 (1/g below 0.001 in single precision) and becomes exactly
// 1000.0, which then enters the constant.
TEST(DrawClusterPrecision, OneCoefficientPrecisionIsCappedAtOneThousand) {
  PrecisionFixture f(300, 1);
  f.scale_residuals(0.0);
  f.draw();
  EXPECT_EQ(f.precision[0], 1000.0);
  const double constant = -static_cast<double>(300.0f * 0.5f) * vk::log(two_pi_single / 1000.0) / 300.0;
  EXPECT_NEAR(f.log_density[0], 0.5 * vk::log(f.conditional_det[0]) + constant, 1e-13);
}

}  // namespace
}  // namespace vk
