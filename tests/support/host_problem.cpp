#include "tests/support/host_problem.h"

#include <algorithm>

namespace vk::testing {

namespace {

std::vector<double> zeros(index_t n) { return std::vector<double>(std::max<index_t>(n, 1), 0.0); }

void split_evenly(std::vector<double>& sizes, index_t n_persons) {
  const index_t blocks = static_cast<index_t>(sizes.size());
  for (index_t k = 0; k < blocks; ++k)
    sizes[k] = static_cast<double>((n_persons * (k + 1)) / blocks - (n_persons * k) / blocks);
}

}  // namespace

HostProblem::HostProblem(const ProblemSizes& s)
    : n_persons(s.n_persons), n_items(s.n_items), n_categories(s.n_categories),
      n_groups(s.n_groups), n_iterations(s.n_iterations), n_clusters(s.n_clusters),
      n_testlets(s.n_testlets), regression_layout(s.regression_layout) {
  const index_t N = n_persons, J = n_items, K = n_categories, D = n_groups, T = n_iterations;
  const index_t P = n_clusters, G = n_testlets;
  const index_t K1 = std::max<index_t>(K + 1, 2), Km1 = std::max<index_t>(K - 1, 0);
  responses = zeros(N * J);
  if (K != 1) std::fill(responses.begin(), responses.end(), 1.0);
  randomized_response_design = zeros((N + 3) * J);
  item_slopes = std::vector<double>(D * J, 1.0);
  item_thresholds = zeros(J * K1 * D);
  if (K != 1) {
    // Outer bounds far outside every latent value, thresholds spread on [-1, 1].
    for (index_t g = 0; g < D; ++g)
      for (index_t c = 0; c <= K; ++c)
        for (index_t j = 0; j < J; ++j) {
          double value = c == 0 ? -1e3 : c == K ? 1e3 : -1.0 + 2.0 * (c - 1) / std::max<index_t>(K - 2, 1);
          if (K == 2 && c == 1) value = 0.0;
          item_thresholds[j + J * (c + K1 * g)] = value;
        }
  }
  person_traits = zeros(N);
  group_sizes = zeros(D);
  person_traits_mean = zeros(N);
  item_slopes_mean = zeros(D * J);
  item_thresholds_mean = zeros(J * Km1 * D);
  fit_trace = zeros(T * std::max<index_t>(J, 3));
  item_intercepts_mean = zeros(D * J);
  item_trace = zeros(T * 2 * J);
  varying_covariates = zeros(N * regression_layout.n_varying_covariates);
  common_covariates = zeros(N * regression_layout.n_common_covariates);
  level2_covariates = zeros(P * std::max<index_t>(L(), 0));
  cluster_coefficients = zeros(P * Q());
  common_coefficients = zeros(Kc());
  level2_coefficients = zeros(M());
  residual_variance = std::vector<double>(std::max<index_t>(P, 1), 1.0);
  cluster_precision = zeros(Q() * Q());
  for (index_t q = 0; q < Q(); ++q) cluster_precision[q + Q() * q] = 1.0;
  level2_inclusion = std::vector<std::int32_t>(std::max<index_t>(Q() * L(), 1), 0);
  cluster_sizes = zeros(P);
  level2_coefficients_trace = zeros(T * M());
  residual_variance_trace = zeros(T * P);
  common_coefficients_trace = zeros(T * Kc());
  run_record = zeros(T * 8);
  cluster_coefficients_mean = zeros(P * Q());
  cluster_covariance_trace = zeros(T * Q() * Q());
  testlet_record = zeros(T * (std::max<index_t>(G, 1) + 1));

  split_groups_evenly();
  split_clusters_evenly();
  MatrixView rr = run_record_view();
  rr(1, 1) = 0.0;                // trait_location
  rr(1, 2) = 1.0;                // trait_scale
  rr(1, 3) = 1.0;                // identification_mode
  rr(1, 5) = std::max<index_t>(T / 2, 1);  // burn_in
  rr(1, 6) = 1.0;                // impute_missing off
}

index_t HostProblem::Q() const {
  return regression_layout.varying_intercept + regression_layout.n_varying_covariates;
}
index_t HostProblem::Kc() const {
  return regression_layout.n_common_covariates - regression_layout.varying_intercept + 1;
}
index_t HostProblem::M() const { return regression_layout.n_level2_coefficients; }
index_t HostProblem::L() const { return M() - Q(); }

void HostProblem::split_groups_evenly() { split_evenly(group_sizes, n_persons); }
void HostProblem::split_clusters_evenly() { split_evenly(cluster_sizes, n_persons); }

HostArguments HostProblem::arguments() {
  return HostArguments{
      responses.data(), randomized_response_design.data(), item_slopes.data(),
      item_thresholds.data(), person_traits.data(), &n_persons, &n_items, &n_categories,
      &n_groups, group_sizes.data(), &n_iterations, person_traits_mean.data(),
      item_slopes_mean.data(), item_thresholds_mean.data(), fit_trace.data(),
      item_intercepts_mean.data(), item_trace.data(), varying_covariates.data(),
      common_covariates.data(), level2_covariates.data(), cluster_coefficients.data(),
      common_coefficients.data(), level2_coefficients.data(), residual_variance.data(),
      cluster_precision.data(), &n_clusters, &regression_layout, level2_inclusion.data(),
      cluster_sizes.data(), level2_coefficients_trace.data(), residual_variance_trace.data(),
      common_coefficients_trace.data(), run_record.data(), cluster_coefficients_mean.data(),
      cluster_covariance_trace.data(), &n_testlets, testlet_record.data()};
}

void HostProblem::call() {
  HostArguments a = arguments();
  ::vekoda(a.responses, a.randomized_response_design, a.item_slopes, a.item_thresholds,
           a.person_traits, a.n_persons, a.n_items, a.n_categories, a.n_groups, a.group_sizes,
           a.n_iterations, a.person_traits_mean, a.item_slopes_mean, a.item_thresholds_mean,
           a.fit_trace, a.item_intercepts_mean, a.item_trace, a.varying_covariates,
           a.common_covariates, a.level2_covariates, a.cluster_coefficients,
           a.common_coefficients, a.level2_coefficients, a.residual_variance,
           a.cluster_precision, a.n_clusters, a.regression_layout, a.level2_inclusion,
           a.cluster_sizes, a.level2_coefficients_trace, a.residual_variance_trace,
           a.common_coefficients_trace, a.run_record, a.cluster_coefficients_mean,
           a.cluster_covariance_trace, a.n_testlets, a.testlet_record);
}

MatrixView HostProblem::responses_view() { return MatrixView(responses.data(), n_persons, n_items); }
MatrixView HostProblem::design_view() {
  return MatrixView(randomized_response_design.data(), n_persons + 3, n_items);
}
MatrixView HostProblem::run_record_view() { return MatrixView(run_record.data(), n_iterations, 8); }
MatrixView HostProblem::fit_trace_view() {
  return MatrixView(fit_trace.data(), n_iterations, std::max(n_items, 3));
}
MatrixView HostProblem::item_trace_view() {
  return MatrixView(item_trace.data(), n_iterations, 2 * n_items);
}
MatrixView HostProblem::testlet_record_view() {
  return MatrixView(testlet_record.data(), n_iterations, std::max(n_testlets, 1) + 1);
}
void HostProblem::set_testlet_sizes(const std::vector<std::int32_t>& sizes) {
  MatrixView record = testlet_record_view();
  for (std::size_t t = 0; t < sizes.size(); ++t)
    record(static_cast<index_t>(t) + 1, 1) = static_cast<double>(sizes[t]);
}
MatrixView HostProblem::item_slopes_view() {
  return MatrixView(item_slopes.data(), n_groups, n_items);
}
MatrixView HostProblem::varying_covariates_view() {
  return MatrixView(varying_covariates.data(), n_persons, regression_layout.n_varying_covariates);
}
MatrixView HostProblem::common_covariates_view() {
  return MatrixView(common_covariates.data(), n_persons, regression_layout.n_common_covariates);
}
MatrixView HostProblem::level2_covariates_view() {
  return MatrixView(level2_covariates.data(), n_clusters, std::max<index_t>(L(), 0));
}
MatrixView HostProblem::cluster_coefficients_view() {
  return MatrixView(cluster_coefficients.data(), n_clusters, Q());
}
MatrixView HostProblem::cluster_precision_view() {
  return MatrixView(cluster_precision.data(), Q(), Q());
}
Matrix<std::int32_t> HostProblem::level2_inclusion_view() {
  return Matrix<std::int32_t>(level2_inclusion.data(), Q(), std::max<index_t>(L(), 0));
}

}  // namespace vk::testing
