#include "fit/compute_plugin_log_likelihoods.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <vector>

#include "numeric/elementary_functions.h"
#include "numeric/normal_distribution.h"
#include "structural/build_level2_design.h"
#include "tests/support/run_fixture.h"
#include "tests/support/simulate_binary.h"

namespace vk {
namespace {

using testing::HostProblem;
using testing::ProblemSizes;
using testing::RunFixture;

constexpr double two_pi_single = 6.283185958862305;
constexpr double det_floor = 9.999999747378752e-05;

void compute(RunState& s) {
  compute_plugin_log_likelihoods(s.sizes, s.options, s.data, s.measurement, s.items, s.structural,
                                 s.records);
}

double observed(const RunState& s) { return s.records.plugin_fit_totals(1); }
double structural(const RunState& s) { return s.records.plugin_fit_totals(2); }
double latent(const RunState& s) { return s.records.plugin_fit_totals(3); }

// A smooth, irregular sequence for filling fixtures.
double wave(double k) { return std::sin(1.7 * k + 0.3); }

ProblemSizes problem(std::int32_t N, std::int32_t J, std::int32_t K, std::int32_t D,
                     std::int32_t P, RegressionLayout layout = {1, 0, 0, 1}) {
  ProblemSizes z;
  z.n_persons = N;
  z.n_items = J;
  z.n_categories = K;
  z.n_groups = D;
  z.n_clusters = P;
  z.regression_layout = layout;
  return z;
}

// Rows 1..N assigned to their blocks by the (whole-number) sizes.
std::vector<index_t> block_of_rows(const std::vector<double>& sizes) {
  std::vector<index_t> block;
  for (std::size_t k = 0; k < sizes.size(); ++k)
    for (int n = 0; n < static_cast<int>(sizes[k]); ++n) block.push_back(static_cast<index_t>(k + 1));
  return block;
}

// The three totals evaluated person by person from the model's definition,
// with a cluster-varying intercept and Q - 1 varying covariates (no common
// part): each person at the conditional mean of its trait, given its latent
// responses, the item means of its group and the prior N(trait_prior_mean, s)
// of its cluster.
struct Expected {
  double response = 0.0;    // sum of the response log-likelihoods
  double latent_fit = 0.0;  // latent-response fit plus item priors (imputing only)
  double structural = 0.0;  // cluster terms plus person log densities
};

Expected evaluate_directly(const RunState& s, const HostProblem& host) {
  const Sizes& z = s.sizes;
  const index_t N = z.n_persons, J = z.n_items, K = z.n_categories, D = z.n_groups;
  const index_t P = z.n_clusters;
  const bool binary = K == 1;
  const std::vector<index_t> group = block_of_rows(host.group_sizes);
  const std::vector<index_t> cluster = block_of_rows(host.cluster_sizes);
  const Records& r = s.records;
  const auto a = [&](index_t g, index_t j) { return r.item_slopes_mean(g, j); };
  const auto b = [&](index_t g, index_t j) { return binary ? r.item_intercepts_mean(g, j) : 0.0; };
  const auto Z = [&](index_t i, index_t j) { return s.measurement.latent_responses(i, j); };

  std::vector<double> mu(N);
  for (index_t i = 1; i <= N; ++i) {
    const index_t g = group[i - 1];
    const double v = r.residual_variance_mean(cluster[i - 1]);
    double sa = 0.0, u = 0.0;
    for (index_t j = 1; j <= J; ++j) {
      sa += a(g, j) * a(g, j);
      u += (Z(i, j) + b(g, j)) * a(g, j);
    }
    mu[i - 1] = (s.measurement.trait_prior_mean(i) / v + u) / (sa + 1.0 / v);
  }

  Expected e;
  for (index_t i = 1; i <= N; ++i) {
    const index_t g = group[i - 1];
    for (index_t j = 1; j <= J; ++j) {
      const double y = s.measurement.true_responses(i, j);
      const double w = s.data.observed_mask(i, j);
      if (binary) {
        const double eta = (mu[i - 1] - s.measurement.testlet_offsets(i, j)) * a(g, j) - b(g, j);
        const double p1 = normal_cdf(eta);
        if (s.options.impute_missing)
          e.response += y * vk::log(p1) + (1.0 - y) * vk::log(1.0 - p1);
        else if (w == 1.0)
          e.response += vk::log(y == 1.0 ? p1 : 1.0 - p1);
      } else {
        const double eta = mu[i - 1] * a(g, j);
        const auto upper = [&](index_t k) {  // P(latent >= boundary below category k + 1)
          return k == 0 ? 1.0 : k == K ? 0.0 : normal_cdf(eta - r.item_thresholds_mean(j, k, g));
        };
        const index_t k = static_cast<index_t>(y);
        e.response += vk::log(upper(k - 1) - upper(k));
      }
    }
  }

  if (s.options.impute_missing) {
    for (index_t i = 1; i <= N; ++i)
      for (index_t j = 1; j <= J; ++j) {
        const index_t g = group[i - 1];
        const double d = Z(i, j) + b(g, j) - a(g, j) * mu[i - 1];
        e.latent_fit -= 0.5 * d * d;
      }
    if (D > 1)
      for (index_t g = 1; g <= D; ++g)
        for (index_t j = 1; j <= J; ++j) {
          const ItemParameters& it = s.items;
          double prior = std::pow(a(g, j) - it.slope_hypermean(j), 2) / it.slope_hypervariance(j);
          if (binary)
            prior += std::pow(b(g, j) - it.intercept_hypermean(j), 2) / it.intercept_hypervariance(j);
          else
            for (index_t k = 1; k < K; ++k)
              prior += std::pow(r.item_thresholds_mean(j, k, g) - r.threshold_hypermean_mean(j, k + 1), 2) /
                       it.threshold_hypervariance(j, k);
          e.latent_fit -= 0.5 * prior;
        }
  }

  // The varying design row of person i: (1, varying covariates).
  const index_t Q = z.n_varying_coefficients;
  const auto x = [&](index_t i) {
    Eigen::VectorXd row(Q);
    row(0) = 1.0;
    for (index_t q = 1; q < Q; ++q) row(q) = s.data.varying_covariates(i, q);
    return row;
  };
  // Cluster c's coefficients b_c deviate by e_c = b_c - W_c gamma from their
  // level-2 prediction, with the density N(0, tau), tau =
  // cluster_covariance_mean; the conditional covariance of b_c is
  // V_c = (X_c'X_c / s_c + tau^-1)^-1.  The normal constant is
  // -ln(2 pi tau) / 2 with Q = 1; with Q >= 2 it is (P (-ln(2 pi) / 2) -
  // ln P + ln det(tau^-1) / 2) / P, with the first two terms in single
  // precision.
  const Eigen::Map<const Eigen::MatrixXd> tau(r.cluster_covariance_mean.data(), Q, Q);
  const Eigen::MatrixXd omega = tau.inverse();
  double constant = -0.5 * vk::log(two_pi_single * tau(0, 0));
  if (Q >= 2) {
    const float p_single = static_cast<float>(P);
    float c1 = p_single * -0.9189386f;
    c1 = c1 - vk::logf(p_single);
    constant = (static_cast<double>(c1) + 0.5 * vk::log(omega.determinant())) / static_cast<double>(P);
  }
  for (index_t c = 1; c <= P; ++c) {
    Eigen::MatrixXd cross_product = Eigen::MatrixXd::Zero(Q, Q);
    for (index_t i = 1; i <= N; ++i)
      if (cluster[i - 1] == c) cross_product += x(i) * x(i).transpose();
    const Eigen::MatrixXd V = (cross_product / r.residual_variance_mean(c) + omega).inverse();
    Eigen::VectorXd deviation(Q);
    for (index_t q = 1; q <= Q; ++q) {
      double prediction = 0.0;
      for (index_t m = 1; m <= z.n_level2_coefficients; ++m)
        prediction += s.structural.level2_design((c - 1) * Q + q, m) * r.level2_coefficients_mean(m);
      deviation(q - 1) = r.cluster_coefficients_mean(c, q) - prediction;
    }
    e.structural += 0.5 * vk::log(V.determinant()) -
                    0.5 * deviation.dot(omega * deviation) + constant;
  }
  for (index_t i = 1; i <= N; ++i) {
    const index_t c = cluster[i - 1];
    const double s_c = r.residual_variance_mean(c);
    double d = mu[i - 1];
    for (index_t q = 1; q <= Q; ++q) d -= x(i)(q - 1) * r.cluster_coefficients_mean(c, q);
    e.structural += -0.5 * vk::log(two_pi_single * s_c) - 0.5 * d * d / s_c;
  }
  return e;
}

// Every input of the evaluation at irregular values: item means, hypermeans,
// latent and true responses (with one missing cell), testlet offsets, trait
// prior means, per-cluster variances and coefficients, and with Q = 2 a
// covariance mean with off-diagonal terms.
void fill_fixture(RunState& s, bool impute) {
  const Sizes& z = s.sizes;
  const index_t N = z.n_persons, J = z.n_items, K = z.n_categories, D = z.n_groups;
  const bool binary = K == 1;
  Records& r = s.records;
  ItemParameters& it = s.items;
  MeasurementState& m = s.measurement;
  for (index_t g = 1; g <= D; ++g)
    for (index_t j = 1; j <= J; ++j) {
      r.item_slopes_mean(g, j) = 1.0 + 0.4 * wave(3 * g + 7 * j);
      if (binary) r.item_intercepts_mean(g, j) = 0.6 * wave(5 * g + 2 * j + 1);
      for (index_t k = 1; k < K; ++k)
        r.item_thresholds_mean(j, k, g) = -1.0 + 2.0 * (k - 1) / std::max<index_t>(K - 2, 1) +
                                          0.2 * wave(g + 3 * j + 11 * k);
    }
  for (index_t j = 1; j <= J; ++j) {
    it.slope_hypermean(j) = 1.0 + 0.2 * wave(j + 40);
    it.slope_hypervariance(j) = 0.3 + 0.1 * wave(j + 41);
    it.intercept_hypermean(j) = 0.3 * wave(j + 42);
    it.intercept_hypervariance(j) = 0.5 + 0.2 * wave(j + 43);
    for (index_t k = 1; k < K; ++k) {
      r.threshold_hypermean_mean(j, k + 1) = -1.0 + 1.2 * (k - 1) + 0.3 * wave(j + 5 * k + 44);
      it.threshold_hypervariance(j, k) = 0.2 + 0.1 * wave(j + 5 * k + 45);
    }
  }
  for (index_t j = 1; j <= J; ++j)
    for (index_t i = 1; i <= N; ++i) {
      m.latent_responses(i, j) = 1.3 * wave(i + 13 * j);
      m.testlet_offsets(i, j) = binary ? 0.4 * wave(2 * i + 5 * j + 3) : 0.0;
      m.true_responses(i, j) = binary ? static_cast<double>((i + 2 * j) % 2)
                                      : static_cast<double>(1 + (i + 2 * j) % K);
    }
  // Cell (2, 3) is missing: in the binary model masked out without
  // imputation and imputed with it; the ordinal model always imputes.
  s.data.observed_mask(2, 3) = 0.0;
  m.true_responses(2, 3) = !binary ? 2.0 : impute ? 1.0 : 9.0;
  for (index_t i = 1; i <= N; ++i) m.trait_prior_mean(i) = 0.5 * wave(3 * i + 17);
  const index_t Q = z.n_varying_coefficients;
  for (index_t c = 1; c <= z.n_clusters; ++c) {
    r.residual_variance_mean(c) = 0.6 + 0.35 * c;
    for (index_t q = 1; q <= Q; ++q) r.cluster_coefficients_mean(c, q) = 0.4 * wave(c + 60 + 9 * q);
  }
  for (index_t q = 1; q <= Q; ++q) r.level2_coefficients_mean(q) = 0.15 - 0.3 * (q - 1);
  r.cluster_covariance_mean(1, 1) = 0.7;
  if (Q == 2) {
    r.cluster_covariance_mean(1, 2) = r.cluster_covariance_mean(2, 1) = 0.25;
    r.cluster_covariance_mean(2, 2) = 0.5;
  }
  build_level2_design(z, s.data, s.structural);
}

// The totals against a person-by-person evaluation, for binary and ordinal
// items, with and without imputation, and with the groups equal to the
// clusters or a different partition (two groups over three clusters and the
// reverse): each person takes the item means of its group and the variance of
// its cluster.  Without imputation the latent total is the structural total
// exactly.  The testlet offsets enter the observed total only.
TEST(ComputePluginLogLikelihoods, TotalsMatchDirectEvaluationForGroupsAndClusters) {
  struct Case { std::int32_t K, D, P, Q = 1; };
  const Case cases[] = {{1, 2, 2}, {1, 2, 3}, {1, 3, 2}, {1, 1, 3}, {3, 2, 2},
                        {4, 3, 2}, {3, 2, 3}, {1, 2, 3, 2}};
  for (const Case& c : cases) {
    for (const bool impute : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "K " << c.K << ", D " << c.D << ", P " << c.P << ", Q "
                                        << c.Q << (impute ? ", imputing" : ", masking"));
      RunFixture f(problem(6, 3, c.K, c.D, c.P, {1, c.Q - 1, 0, c.Q}));
      for (std::size_t k = 0; k < f.host.varying_covariates.size(); ++k)
        f.host.varying_covariates[k] = 1.5 * wave(static_cast<double>(k) + 70);
      f.host.run_record_view()(1, 6) = impute ? 0.0 : 1.0;
      RunState& s = f.start();
      fill_fixture(s, impute);
      const Expected e = evaluate_directly(s, f.host);
      compute(s);
      ASSERT_TRUE(std::isfinite(observed(s)) && std::isfinite(latent(s)));
      EXPECT_NEAR(structural(s), e.structural, 1e-12);
      EXPECT_NEAR(observed(s) - structural(s), e.response, 1e-12);
      if (impute)
        EXPECT_NEAR(latent(s) - structural(s), e.latent_fit, 1e-12);
      else
        EXPECT_EQ(latent(s), structural(s));

      if (c.K == 1) {
        const double with_offsets[] = {observed(s), structural(s), latent(s)};
        std::fill(s.measurement.testlet_offsets.data(),
                  s.measurement.testlet_offsets.data() + s.measurement.testlet_offsets.size(), 0.0);
        compute(s);
        EXPECT_NE(observed(s), with_offsets[0]);
        EXPECT_EQ(structural(s), with_offsets[1]);
        EXPECT_EQ(latent(s), with_offsets[2]);
      }
    }
  }
}

// No cluster-varying coefficient (Q = 0) and a common intercept and slope:
// no cluster term, so the structural total is the sum of the person log
// densities and the observed total adds the response log-likelihoods.  With
// zero slopes each trait sits at its prior mean and every response has
// probability 1/2.  With one group the latent fit has no item-prior part (the
// hypervariances here are 0, so a prior term would be infinite).
TEST(ComputePluginLogLikelihoods, NoVaryingCoefficientsAndOneGroup) {
  const std::int32_t N = 4, J = 2;
  for (const bool impute : {false, true}) {
    RunFixture f(problem(N, J, 1, 1, 2, {0, 0, 1, 0}));
    f.host.common_covariates = {0.5, -1.0, 2.0, 0.25};
    f.host.run_record_view()(1, 6) = impute ? 0.0 : 1.0;
    RunState& s = f.start();
    const double variance[] = {0.5, 2.0};  // powers of 2: the traits' means are their prior means exactly
    const double prior_mean[] = {0.3, -0.8, 1.1, 0.2};
    s.records.residual_variance_mean(1) = variance[0];
    s.records.residual_variance_mean(2) = variance[1];
    s.records.common_coefficients_mean(1) = 0.3;
    s.records.common_coefficients_mean(2) = -0.7;
    double sum_z2 = 0.0;
    for (index_t i = 1; i <= N; ++i) {
      s.measurement.trait_prior_mean(i) = prior_mean[i - 1];
      for (index_t j = 1; j <= J; ++j) {
        s.measurement.latent_responses(i, j) = wave(i + 5 * j);
        sum_z2 += wave(i + 5 * j) * wave(i + 5 * j);
      }
    }
    compute(s);

    double S = 0.0;
    for (index_t i = 1; i <= N; ++i) {
      const double v = variance[i <= 2 ? 0 : 1];
      const double r = prior_mean[i - 1] - (0.3 - 0.7 * f.host.common_covariates[i - 1]);
      S += -0.5 * vk::log(two_pi_single * v) - 0.5 * r * r / v;
    }
    EXPECT_NEAR(structural(s), S, 1e-13);
    EXPECT_NEAR(observed(s), S + N * J * vk::log(0.5), 1e-13);
    if (impute)
      EXPECT_NEAR(latent(s), S - 0.5 * sum_z2, 1e-13);
    else
      EXPECT_EQ(latent(s), structural(s));
  }
}

// The cluster terms with one person per cluster, each cluster's mean
// coefficients at their level-2 prediction and the person's trait at its
// cluster's intercept, so that term(c) = ln(max(det V_c, floor)) / 2 + the
// normal constant, and the person densities are -ln(2 pi s) / 2.  The
// varying design is [1] (Q = 1) or [1, 0] (Q = 2), so V_c is diagonal.
TEST(ComputePluginLogLikelihoods, ClusterTermNormalConstantAndDeterminantFloor) {
  struct Case {
    const char* name;
    std::int32_t Q, P;
    double covariance;    // cluster_covariance_mean = covariance * identity
    double variance;      // residual_variance_mean of every cluster
    double det_V;         // det V_c, V_c = (A_c / s + covariance^-1)^-1
    double constant;
  };
  const Case cases[] = {
      {"Q = 1, P = 2", 1, 2, 1.0, 1.0, 0.5, -0.918938585063933},
      {"Q = 2, P = 10, identity", 2, 10, 1.0, 1.0, 0.5, -1.1491970062255858},
      {"Q = 2, P = 10, half identity", 2, 10, 0.5, 1.0, 1.0 / 6.0, -1.0798822881695913},
      // 1 / DET(precision) = 1e12, beyond the ceiling: the constant lacks the
      // log-determinant term (and so equals the one at determinant 1).
      {"Q = 2, 1/det above the ceiling", 2, 10, 1e6, 1.0, 1.0 / ((1.0 + 1e-6) * 1e-6),
       -1.1491970062255858},
      // V_c = 1 / (2^20 + 1), below the floor.
      {"det V_c below the floor", 1, 2, 1.0, 1.0 / 1048576.0, det_floor, -0.918938585063933},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RegressionLayout layout{1, c.Q - 1, 0, c.Q};
    RunFixture f(problem(c.P, 1, 1, 1, c.P, layout));
    RunState& s = f.start();
    build_level2_design(s.sizes, s.data, s.structural);
    Records& r = s.records;
    for (index_t q = 1; q <= c.Q; ++q) {
      r.level2_coefficients_mean(q) = 0.25 * q;
      r.cluster_covariance_mean(q, q) = c.covariance;
      for (index_t k = 1; k <= c.P; ++k) r.cluster_coefficients_mean(k, q) = 0.25 * q;
    }
    for (index_t k = 1; k <= c.P; ++k) {
      r.residual_variance_mean(k) = c.variance;
      s.measurement.trait_prior_mean(k) = 0.25;
    }
    compute(s);
    const double person_density = -0.5 * vk::log(two_pi_single * c.variance);
    const double constant = structural(s) / c.P - person_density - 0.5 * vk::log(c.det_V);
    EXPECT_NEAR(constant, c.constant, 1e-12);
    EXPECT_EQ(r.cluster_covariance_mean(1, 1), c.covariance);
  }
}

// With Q >= 2 a determinant of cluster_covariance_mean below 1e-8 (single
// precision) adds the floor to its diagonal in place, and only the diagonal;
// an exactly singular matrix (DET gives NaN), a regular one, and any matrix
// with Q = 1 are left as they are.
TEST(ComputePluginLogLikelihoods, RidgeOnTheCovarianceMean) {
  struct Case {
    const char* name;
    std::int32_t Q;
    std::vector<double> covariance, expected;
  };
  const double d = 1e-5, o = 2e-6;
  const Case cases[] = {
      {"near singular", 2, {d, o, o, d}, {d + det_floor, o, o, d + det_floor}},
      {"exactly singular", 2, {1.0, 1.0, 1.0, 1.0}, {1.0, 1.0, 1.0, 1.0}},
      {"regular", 2, {1.0, 0.2, 0.2, 0.5}, {1.0, 0.2, 0.2, 0.5}},
      {"one coefficient", 1, {1e-12}, {1e-12}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunFixture f(problem(4, 2, 1, 2, 2, {1, c.Q - 1, 0, c.Q}));
    RunState& s = f.start();
    build_level2_design(s.sizes, s.data, s.structural);
    std::copy(c.covariance.begin(), c.covariance.end(), s.records.cluster_covariance_mean.data());
    compute(s);
    const std::vector<double> after(s.records.cluster_covariance_mean.data(),
                                    s.records.cluster_covariance_mean.data() + c.Q * c.Q);
    EXPECT_EQ(after, c.expected);
  }
}

// One person and one item: the response term alone is observed - structural.
// Probabilities of exactly 0 and 1 are clamped to the floor and the ceiling;
// a masked cell adds exactly 0; the three ordinal forms (lowest, middle,
// highest category); the testlet offset shifts the binary predictor.
TEST(ComputePluginLogLikelihoods, ResponseProbabilitiesAndClamps) {
  struct Case {
    const char* name;
    std::int32_t K;
    double slope, intercept, offset, latent, prior_mean, response;
    bool impute;
    double expected;
  };
  // With slope 0 the trait sits at its prior mean and the binary predictor is
  // -intercept; with slope 1, intercept 0 and latent = prior mean = m the
  // trait mean is m.
  const double m = 0.2, t1 = -0.4, t2 = 0.7;
  const Case cases[] = {
      {"binary 0 with p = 0", 1, 0.0, -40.0, 0.0, 0.0, 0.0, 0.0, false, -9.999999973437621},
      {"binary 1 with p = 1", 1, 0.0, 40.0, 0.0, 0.0, 0.0, 1.0, false, -9.99958577775204},
      // p = 1 - Phi(4.753), about 1e-6, and its complement: clamped, not shifted.
      {"binary 0 with p below the floor", 1, 0.0, -4.753, 0.0, 0.0, 0.0, 0.0, false, -9.999999973437621},
      {"binary 1 with p above the ceiling", 1, 0.0, 4.753, 0.0, 0.0, 0.0, 1.0, false, -9.99958577775204},
      {"binary 1, imputing", 1, 0.0, -0.3, 0.0, 0.0, 0.0, 1.0, true, vk::log(normal_cdf(0.3))},
      {"binary 0, imputing", 1, 0.0, -0.3, 0.0, 0.0, 0.0, 0.0, true, vk::log(1.0 - normal_cdf(0.3))},
      {"binary masked", 1, 1.0, 0.5, 0.0, 0.3, 0.1, 9.0, false, 0.0},
      {"binary with offset", 1, 1.0, 0.0, 0.5, 0.0, 0.0, 1.0, false, vk::log(normal_cdf(-0.5))},
      {"ordinal lowest", 3, 1.0, 0.0, 0.0, m, m, 1.0, false, vk::log(1.0 - normal_cdf(m - t1))},
      {"ordinal middle", 3, 1.0, 0.0, 0.0, m, m, 2.0, false,
       vk::log(normal_cdf(m - t1) - normal_cdf(m - t2))},
      {"ordinal highest", 3, 1.0, 0.0, 0.0, m, m, 3.0, false, vk::log(normal_cdf(m - t2))},
      {"ordinal lowest with p = 0", 3, 1.0, 0.0, 0.0, 41.0, 41.0, 1.0, false, -9.999999973437621},
      {"ordinal highest with p = 0", 3, 1.0, 0.0, 0.0, -41.0, -41.0, 3.0, false, -9.999999973437621},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunFixture f(problem(1, 1, c.K, 1, 1, {0, 0, 0, 0}));
    f.host.responses = {c.response};
    f.host.run_record_view()(1, 6) = c.impute ? 0.0 : 1.0;
    RunState& s = f.start();
    s.records.item_slopes_mean(1, 1) = c.slope;
    if (c.K == 1) {
      s.records.item_intercepts_mean(1, 1) = c.intercept;
    } else {
      s.records.item_thresholds_mean(1, 1, 1) = t1;
      s.records.item_thresholds_mean(1, 2, 1) = t2;
    }
    s.measurement.testlet_offsets(1, 1) = c.offset;
    s.measurement.latent_responses(1, 1) = c.latent;
    s.measurement.trait_prior_mean(1) = c.prior_mean;
    compute(s);
    if (c.expected == 0.0)
      EXPECT_EQ(observed(s), structural(s));
    else
      EXPECT_NEAR(observed(s) - structural(s), c.expected, 1e-13);
  }
}

// Through the entry point: a binary run on data simulated from the model,
// with the plug-in fit on and a burn-in of 51, fills columns 5-7 from row 52
// on and leaves rows 2..51 as the host passed them.  Without imputation the
// latent total is the structural one.  The response part of the observed
// total (observed - structural) beats chance, N J ln(1/2), which is what
// items without slopes or intercepts give.  At the true parameters, with
// slopes near 1, the log-likelihood per response is about -1/2 (for a
// predictor N(0, 1) the probabilities are uniform and E[p ln p + (1 - p)
// ln(1 - p)] = -1/2); traits at their conditional means given the current
// latent responses fit closer still (about -0.40 here).  Against ln(1/2) =
// -0.69, with a sampling sd over N J = 3000 responses of about 0.005, the
// bound of -0.6 per response leaves a wide margin.
TEST(ComputePluginLogLikelihoods, EndToEndBinaryRunFillsTheFitColumnsAfterTheBurnIn) {
  ProblemSizes z;
  z.n_persons = 300;
  z.n_items = 10;
  z.n_iterations = 150;
  HostProblem p(z);
  testing::BinarySimulation simulation;
  simulation.seed = 17;
  simulate_binary_data(simulation, p);
  MatrixView rr = p.run_record_view();
  rr(1, 5) = 51;   // burn_in
  rr(2, 1) = 1.0;  // plugin_fit_enabled
  p.call();

  rr = p.run_record_view();
  EXPECT_EQ(rr(2, 1), 1.0);
  for (index_t t = 2; t <= 51; ++t)
    for (index_t k = 5; k <= 7; ++k) ASSERT_EQ(rr(t, k), 0.0) << "row " << t << ", column " << k;
  for (index_t t = 52; t <= z.n_iterations; ++t) {
    for (index_t k = 5; k <= 7; ++k) ASSERT_TRUE(std::isfinite(rr(t, k))) << "row " << t;
    EXPECT_EQ(rr(t, 7), rr(t, 6)) << "row " << t;
  }
  const double cells = static_cast<double>(z.n_persons) * z.n_items;
  const double response_part = rr(z.n_iterations, 5) - rr(z.n_iterations, 6);
  EXPECT_GT(response_part, -0.6 * cells);
  EXPECT_LT(response_part, 0.0);
}

}  // namespace
}  // namespace vk
