#include "structural/draw_level2_coefficients.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <vector>

#include "numeric/deviates.h"
#include "numeric/random_stream.h"
#include "tests/support/structural_step_work.h"

namespace vk {
namespace {

constexpr std::int32_t seed = 99;

struct Level2Fixture {
  Level2Fixture(std::int32_t P, RegressionLayout layout) {
    sizes = make_sizes(P, 1, 1, 1, 2, P, 1, layout);
    const index_t Q = sizes.n_varying_coefficients, M = sizes.n_level2_coefficients;
    coefficients.resize(P * Q);
    for (std::size_t i = 0; i < coefficients.size(); ++i) coefficients[i] = std::sin(1.9 * i) + 0.1 * i;
    // W(c): identity, then level-2 covariate m in every equation j <= m.
    design.assign(P * Q * M, 0.0);
    for (index_t c = 0; c < P; ++c)
      for (index_t j = 0; j < Q; ++j) {
        design[c * Q + j + P * Q * j] = 1.0;
        for (index_t m = Q; m < M; ++m)
          if (j <= m - Q) design[c * Q + j + P * Q * m] = std::cos(0.8 * c + m);
      }
    precision.assign(Q * Q, 0.0);
    for (index_t k = 0; k < Q; ++k) precision[k + Q * k] = 1.5 + 0.5 * k;
    if (Q >= 2) precision[1] = precision[Q] = -0.4;
    result.assign(M, std::nan(""));
  }
  void draw() {
    const index_t P = sizes.n_clusters, Q = sizes.n_varying_coefficients;
    RNSET(seed);
    drawn_before = uniforms_drawn();
    testing::StructuralStepWork work(sizes);
    draw_level2_coefficients(ConstMatrixView(coefficients.data(), P, Q),
                             ConstMatrixView(design.data(), P * Q, sizes.n_level2_coefficients),
                             ConstMatrixView(precision.data(), Q, Q), sizes,
                             VectorView(result.data(), sizes.n_level2_coefficients),
                             work.cluster_work());
    stream_after = random_stream_state();
    drawn = uniforms_drawn() - drawn_before;
  }
  Sizes sizes;
  std::vector<double> coefficients, design, precision, result;
  std::int32_t stream_after = 0;
  std::uint64_t drawn_before = 0, drawn = 0;
};

// gamma ~ N(C sum_c W_c' Omega b_c, C), C = (sum_c W_c' Omega W_c)^-1,
// evaluated with Eigen; the normal row is replayed from the stream.
void expect_full_conditional(const Level2Fixture& f) {
  using Eigen::MatrixXd;
  using Eigen::VectorXd;
  const index_t P = f.sizes.n_clusters, Q = f.sizes.n_varying_coefficients;
  const index_t M = f.sizes.n_level2_coefficients;
  const Eigen::Map<const MatrixXd> omega(f.precision.data(), Q, Q);
  const Eigen::Map<const MatrixXd> design(f.design.data(), P * Q, M);
  const Eigen::Map<const MatrixXd> b(f.coefficients.data(), P, Q);
  MatrixXd precision = MatrixXd::Zero(M, M);
  VectorXd score = VectorXd::Zero(M);
  for (index_t c = 0; c < P; ++c) {
    const MatrixXd W = design.middleRows(c * Q, Q);
    precision += W.transpose() * omega * W;
    score += W.transpose() * omega * b.row(c).transpose();
  }
  const MatrixXd C = precision.inverse();
  const VectorXd mean = C * score;
  const MatrixXd lower = C.llt().matrixL();
  std::vector<double> identity(M * M, 0.0), x(M);
  for (index_t k = 0; k < M; ++k) identity[k + M * k] = 1.0;
  RNSET(seed);
  DRNMVN(ConstMatrixView(identity.data(), M, M), VectorView(x.data(), M));
  const VectorXd draw = mean + lower * Eigen::Map<const VectorXd>(x.data(), M);
  for (index_t m = 0; m < M; ++m) EXPECT_NEAR(f.result[m], draw(m), 1e-12) << "gamma " << m + 1;
  EXPECT_EQ(f.stream_after, random_stream_state()) << "one DRNMVN row";
}

TEST(DrawLevel2Coefficients, DrawsFromTheFullConditional) {
  // Q = 2 and two level-2 covariates, the first in both equations (one
  // shared coefficient), the second in equation 2 only.
  Level2Fixture f(6, {1, 1, 0, 4});
  f.draw();
  expect_full_conditional(f);
}

// Without level-2 covariates every W_c is the identity: the mean is the
// average of the cluster coefficient rows and the covariance (P Omega)^-1.
TEST(DrawLevel2Coefficients, WithoutLevel2CovariatesTheMeanIsTheAverageRow) {
  Level2Fixture f(5, {1, 1, 0, 2});
  f.draw();
  Eigen::Vector2d average = Eigen::Vector2d::Zero();
  for (index_t c = 0; c < 5; ++c) average += Eigen::Vector2d(f.coefficients[c], f.coefficients[5 + c]) / 5.0;
  Eigen::Matrix2d omega;
  omega << 1.5, -0.4, -0.4, 2.0;
  const Eigen::Matrix2d lower = (5.0 * omega).inverse().llt().matrixL();
  std::vector<double> identity = {1, 0, 0, 1}, x(2);
  RNSET(seed);
  DRNMVN(ConstMatrixView(identity.data(), 2, 2), VectorView(x.data(), 2));
  const Eigen::Vector2d draw = average + lower * Eigen::Vector2d(x[0], x[1]);
  EXPECT_NEAR(f.result[0], draw(0), 1e-12);
  EXPECT_NEAR(f.result[1], draw(1), 1e-12);
}

// M = 1: one normal_deviate, one uniform, and no DRNMVN.
TEST(DrawLevel2Coefficients, OneCoefficientTakesOneUniform) {
  Level2Fixture f(4, {1, 0, 0, 1});
  f.draw();
  EXPECT_EQ(f.drawn, 1u);
  double sum = 0;
  for (double b : f.coefficients) sum += b;
  RNSET(seed);
  const double x = normal_deviate();
  const double omega = f.precision[0];
  EXPECT_NEAR(f.result[0], omega * sum / (4 * omega) + std::sqrt(1.0 / (4 * omega)) * x, 1e-14);
}

}  // namespace
}  // namespace vk
