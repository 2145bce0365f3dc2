#include "structural/draw_cluster_coefficients.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <limits>
#include <vector>

#include "numeric/deviates.h"
#include "numeric/random_stream.h"
#include "tests/support/structural_step_work.h"

namespace vk {
namespace {

constexpr std::int32_t seed = 777;
constexpr double ridge = 9.999999747378752e-06;  // 1e-5 in single precision

// The safeguards on the estimate's copy of the cross-product, case by case.
TEST(RidgeCrossProductCopy, RaisesSmallDiagonalsThenTheWholeDiagonalBelowTheThreshold) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<double> h, expected;  // 2 x 2, column-major
  };
  const std::vector<Case> cases = {
      {"well conditioned: unchanged", {2, 0.5, 0.5, 1}, {2, 0.5, 0.5, 1}},
      {"zero covariate: its diagonal raised once (det 2e-5 passes)",
       {2, 0, 0, 0}, {2, 0, 0, ridge}},
      {"zero covariate, small intercept: det 1e-9 raises the whole diagonal",
       {1e-4, 0, 0, 0}, {1e-4 + ridge, 0, 0, ridge + ridge}},
      {"empty cluster: both raised twice", {0, 0, 0, 0}, {ridge + ridge, 0, 0, ridge + ridge}},
      {"negative determinant is below the threshold", {1, 2, 2, 1}, {1 + ridge, 2, 2, 1 + ridge}},
      {"zero pivot: NaN determinant adds nothing", {1, 1, 1, 1}, {1, 1, 1, 1}},
      {"NaN diagonal is not below the increment", {nan, 0, 0, 3}, {nan, 0, 0, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> h = c.h;
    ridge_cross_product_copy(MatrixView(h.data(), 2, 2));
    for (std::size_t k = 0; k < 4; ++k) {
      if (std::isnan(c.expected[k]))
        EXPECT_TRUE(std::isnan(h[k]));
      else
        EXPECT_EQ(h[k], c.expected[k]) << "element " << k;
    }
  }
}

// Persons with one varying covariate and one common covariate; the layout
// decides which of them gets the intercept.
struct ClusterFixture {
  ClusterFixture(RegressionLayout layout, std::vector<double> cluster_sizes_)
      : cluster_sizes(std::move(cluster_sizes_)) {
    double n = 0;
    for (double s : cluster_sizes) n += s;
    const std::int32_t N = static_cast<std::int32_t>(n), P = static_cast<std::int32_t>(cluster_sizes.size());
    sizes = make_sizes(N, 1, 1, 1, 2, P, 1, layout);
    const index_t Q = sizes.n_varying_coefficients, M = sizes.n_level2_coefficients;
    traits.resize(N);
    varying.resize(std::max<index_t>(N * layout.n_varying_covariates, 1));
    common.resize(std::max<index_t>(N * layout.n_common_covariates, 1));
    for (index_t i = 0; i < N; ++i) {
      traits[i] = 0.8 * std::sin(1.3 * i) + 0.1 * i;
      if (layout.n_varying_covariates > 0) varying[i] = std::cos(0.7 * i + 0.4);
      if (layout.n_common_covariates > 0) common[i] = std::sin(2.1 * i);
    }
    common_coefficients.resize(std::max<index_t>(sizes.n_common_coefficients, 1));
    for (std::size_t l = 0; l < common_coefficients.size(); ++l)
      common_coefficients[l] = 0.35 - 0.6 * static_cast<double>(l);
    variance.resize(P);
    for (index_t c = 0; c < P; ++c) variance[c] = 0.5 + 0.25 * c;
    design.assign(P * Q * M, 0.0);
    for (index_t c = 0; c < P; ++c)
      for (index_t j = 0; j < Q; ++j) {
        const index_t row = c * Q + j;
        design[row + P * Q * j] = 1.0;
        for (index_t m = Q; m < M; ++m) design[row + P * Q * m] = j == 0 ? 0.5 - 0.4 * c : 0.0;
      }
    gamma.resize(M);
    for (index_t m = 0; m < M; ++m) gamma[m] = 0.2 + 0.3 * m;
    precision.assign(Q * Q, 0.0);
    for (index_t k = 0; k < Q; ++k) precision[k + Q * k] = 2.0 + k;
    if (Q >= 2) precision[1] = precision[Q] = 0.6;
    coefficients.assign(P * Q, std::nan(""));
    det.assign(P, 0.0);
  }
  void draw() {
    const index_t N = sizes.n_persons, P = sizes.n_clusters, Q = sizes.n_varying_coefficients;
    RNSET(seed);
    testing::StructuralStepWork work(
        sizes, ConstMatrixView(varying.data(), N, sizes.regression_layout.n_varying_covariates),
        ConstMatrixView(common.data(), N, sizes.regression_layout.n_common_covariates));
    draw_cluster_coefficients(
        ConstVectorView(traits.data(), N), work.varying(), work.common(),
        ConstVectorView(common_coefficients.data(), sizes.n_common_coefficients), sizes,
        ConstVectorView(cluster_sizes.data(), P), ConstVectorView(variance.data(), P),
        ConstMatrixView(design.data(), P * Q, sizes.n_level2_coefficients),
        ConstVectorView(gamma.data(), sizes.n_level2_coefficients),
        ConstMatrixView(precision.data(), Q, Q), MatrixView(coefficients.data(), P, Q),
        VectorView(det.data(), P), work.person_work());
    stream_after = random_stream_state();
  }
  Sizes sizes;
  std::vector<double> cluster_sizes, traits, varying, common, common_coefficients, variance,
      design, gamma, precision, coefficients, det;
  std::int32_t stream_after = 0;
};

// The textbook full conditional, b_c ~ N(V (X'r / s2 + Omega W gamma), V)
// with V = (X'X / s2 + Omega)^-1, evaluated independently with Eigen; the
// normal row of each cluster is replayed from the stream in cluster order.
void expect_full_conditional(const ClusterFixture& f, double tolerance) {
  using Eigen::MatrixXd;
  using Eigen::VectorXd;
  const index_t P = f.sizes.n_clusters, Q = f.sizes.n_varying_coefficients;
  const index_t M = f.sizes.n_level2_coefficients;
  const RegressionLayout& l = f.sizes.regression_layout;
  const Eigen::Map<const MatrixXd> omega(f.precision.data(), Q, Q);
  const Eigen::Map<const MatrixXd> design(f.design.data(), P * Q, M);
  const Eigen::Map<const VectorXd> gamma(f.gamma.data(), M);
  RNSET(seed);
  index_t first = 0;
  for (index_t c = 0; c < P; ++c) {
    const index_t n_c = static_cast<index_t>(f.cluster_sizes[c]);
    MatrixXd X(n_c, Q);
    VectorXd r(n_c);
    for (index_t i = 0; i < n_c; ++i) {
      const index_t p = first + i;
      index_t k = 0;
      if (l.varying_intercept == 1) X(i, k++) = 1.0;
      if (l.n_varying_covariates > 0) X(i, k++) = f.varying[p];
      double common_part = l.varying_intercept == 1 ? 0.0 : f.common_coefficients[0];
      if (l.n_common_covariates > 0)
        common_part += f.common[p] * f.common_coefficients[l.varying_intercept == 1 ? 0 : 1];
      r(i) = f.traits[p] - common_part;
    }
    first += n_c;
    const double s2 = f.variance[c];
    const MatrixXd V = (X.transpose() * X / s2 + omega).inverse();
    const VectorXd w = design.middleRows(c * Q, Q) * gamma;
    const VectorXd mean = V * (X.transpose() * r / s2 + omega * w);
    const MatrixXd lower = V.llt().matrixL();
    std::vector<double> identity(Q * Q, 0.0), x(Q);
    for (index_t k = 0; k < Q; ++k) identity[k + Q * k] = 1.0;
    DRNMVN(ConstMatrixView(identity.data(), Q, Q), VectorView(x.data(), Q));
    const VectorXd draw = mean + lower * Eigen::Map<const VectorXd>(x.data(), Q);
    for (index_t k = 0; k < Q; ++k)
      EXPECT_NEAR(f.coefficients[c + P * k], draw(k), tolerance * (1.0 + std::abs(draw(k))))
          << "cluster " << c + 1 << ", coefficient " << k + 1;
    EXPECT_NEAR(f.det[c], V.determinant(), 1e-12 * std::abs(V.determinant()));
  }
  EXPECT_EQ(f.stream_after, random_stream_state()) << "one DRNMVN row per cluster";
}

TEST(DrawClusterCoefficients, DrawsEachClusterFromItsFullConditional) {
  // Q = 2 (intercept and covariate), Kc = 1, one level-2 covariate in the
  // intercept equation; cluster 2 is empty (it draws from its level-2
  // prior) and cluster 3 has one person, fewer than Q.
  ClusterFixture f({1, 1, 1, 3}, {3.0, 0.0, 1.0, 4.0});
  f.draw();
  expect_full_conditional(f, 1e-11);
}

TEST(DrawClusterCoefficients, OneCoefficientWithCommonIntercept) {
  // Q = 1 on a varying covariate, M = 1, and a common part of Kc = 1 (the
  // common intercept) or Kc = 2 (intercept and covariate, each with its own
  // column and coefficient).
  for (const RegressionLayout layout : {RegressionLayout{0, 1, 0, 1}, RegressionLayout{0, 1, 1, 1}}) {
    SCOPED_TRACE(::testing::Message() << "common covariates " << layout.n_common_covariates);
    ClusterFixture f(layout, {2.0, 3.0, 2.0});
    f.draw();
    expect_full_conditional(f, 1e-12);
  }
}

// A non-empty cluster whose one varying column is zero on all its rows has
// no reciprocal of its cross-product; it takes the estimate 0, as an empty
// cluster does, and so draws from N(W gamma, Omega^-1) like one.
TEST(DrawClusterCoefficients, ZeroCrossProductWithOneCoefficientGetsEstimateZero) {
  ClusterFixture f({0, 1, 0, 1}, {2.0, 3.0, 2.0});
  f.varying[2] = f.varying[3] = f.varying[4] = 0.0;  // cluster 2's rows
  f.draw();
  for (double b : f.coefficients) EXPECT_TRUE(std::isfinite(b));
  expect_full_conditional(f, 1e-12);  // X'r = 0 there: the same draw as bhat = 0
}

// The draws as the step forms its estimate, replayed from the stream:
// bhat = H^-1 X'r with H the cross-product copy after the ridge (a diagonal
// element below 1e-5f raised by it, then the whole diagonal when the
// determinant is still below 1e-8f), m = V (X'X bhat / s2 + Omega W gamma),
// and V = (X'X / s2 + Omega)^-1 of the plain cross-product, as are its
// determinant and the normal row.  Q = 2 with a varying intercept and
// Kc = 1.  Without the ridge (from_ridged_copy false) the term X'X bhat is
// X'r, the textbook conditional.
std::vector<double> ridged_estimate_draws(const ClusterFixture& f, bool from_ridged_copy,
                                          std::vector<double>& det) {
  using Eigen::MatrixXd;
  using Eigen::VectorXd;
  const index_t P = f.sizes.n_clusters, Q = 2, M = f.sizes.n_level2_coefficients;
  const Eigen::Map<const MatrixXd> omega(f.precision.data(), Q, Q);
  const Eigen::Map<const MatrixXd> design(f.design.data(), P * Q, M);
  const Eigen::Map<const VectorXd> gamma(f.gamma.data(), M);
  const double threshold = 9.99999993922529e-09;  // 1e-8 in single precision
  std::vector<double> draws(P * Q);
  det.assign(P, 0.0);
  RNSET(seed);
  index_t first = 0;
  for (index_t c = 0; c < P; ++c) {
    const index_t n_c = static_cast<index_t>(f.cluster_sizes[c]);
    MatrixXd X(n_c, Q);
    VectorXd r(n_c);
    for (index_t i = 0; i < n_c; ++i) {
      X(i, 0) = 1.0;
      X(i, 1) = f.varying[first + i];
      r(i) = f.traits[first + i] - f.common[first + i] * f.common_coefficients[0];
    }
    first += n_c;
    const MatrixXd S = X.transpose() * X;
    MatrixXd H = S;
    for (index_t k = 0; k < Q; ++k)
      if (H(k, k) < ridge) H(k, k) += ridge;
    if (H.determinant() < threshold)
      for (index_t k = 0; k < Q; ++k) H(k, k) += ridge;
    const VectorXd Xr = X.transpose() * r;
    const VectorXd fitted = from_ridged_copy ? VectorXd(S * (H.inverse() * Xr)) : Xr;
    const double s2 = f.variance[c];
    const MatrixXd V = (S / s2 + omega).inverse();
    const VectorXd w = design.middleRows(c * Q, Q) * gamma;
    const VectorXd mean = V * (fitted / s2 + omega * w);
    const MatrixXd lower = V.llt().matrixL();
    std::vector<double> identity = {1.0, 0.0, 0.0, 1.0}, x(Q);
    DRNMVN(ConstMatrixView(identity.data(), Q, Q), VectorView(x.data(), Q));
    const VectorXd draw = mean + lower * Eigen::Map<const VectorXd>(x.data(), Q);
    for (index_t k = 0; k < Q; ++k) draws[c + P * k] = draw(k);
    det[c] = V.determinant();
  }
  return draws;
}

// Clusters whose estimate needs the ridged copy of the cross-product in a
// full draw: cluster 2 has two persons with covariates 5e-5 apart, so its
// cross-product has the finite determinant 2.5e-9 < 1e-8f and the whole
// diagonal of the copy is raised; cluster 3's covariate is 0 on both its
// rows, so the copy's second diagonal element is raised (without it the
// inverse is not finite).  The estimate comes from the ridged copy (for
// cluster 2 far from the plain least-squares fit, which the textbook
// conditional uses), while V_c, cluster_conditional_cov_det and the normal
// rows are those of the plain cross-product.
TEST(DrawClusterCoefficients, EstimateUsesTheRidgedCopyAndTheDrawThePlainCrossProduct) {
  ClusterFixture f({1, 1, 1, 3}, {3.0, 2.0, 2.0});
  f.varying[4] = f.varying[3] + 5e-5;  // cluster 2's rows
  f.varying[5] = f.varying[6] = 0.0;   // cluster 3's rows
  {
    const double a = f.varying[3], b = f.varying[4];
    const double plain_det = 2.0 * (a * a + b * b) - (a + b) * (a + b);
    ASSERT_GT(plain_det, 0.0);
    ASSERT_LT(plain_det, 9.99999993922529e-09);
  }
  f.draw();
  std::vector<double> det;
  const std::vector<double> expected = ridged_estimate_draws(f, true, det);
  for (index_t c = 0; c < 3; ++c) {
    for (index_t k = 0; k < 2; ++k) {
      const double e = expected[c + 3 * k];
      EXPECT_NEAR(f.coefficients[c + 3 * k], e, 1e-9 * (1.0 + std::abs(e)))
          << "cluster " << c + 1 << ", coefficient " << k + 1;
    }
    EXPECT_NEAR(f.det[c], det[c], 1e-12 * std::abs(det[c])) << "cluster " << c + 1;
  }
  EXPECT_EQ(f.stream_after, random_stream_state()) << "one DRNMVN row per cluster";

  // The ridge matters: the textbook draw of cluster 2, from the plain
  // least-squares fit, is far from the one made.
  std::vector<double> textbook_det;
  const std::vector<double> textbook = ridged_estimate_draws(f, false, textbook_det);
  EXPECT_GT(std::abs(f.coefficients[1] - textbook[1]) + std::abs(f.coefficients[4] - textbook[4]), 1e-7);
}

}  // namespace
}  // namespace vk
