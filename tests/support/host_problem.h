// A complete set of the 37 arguments of the entry point, owned by the test,
// with plain defaults that callers then adjust:
//   one run of `n_iterations`, every group and cluster of (about) equal size,
//   slopes 1, intercepts/thresholds 0, traits 0, residual variances 1,
//   cluster precision the identity, every response 0 (binary) or 1 (ordinal),
//   options: location 0, scale 1, identification mode 1, burn-in
//   n_iterations / 2, imputation off ((1,6) = 1), plug-in fit off.
#pragma once

#include <cstdint>
#include <vector>

#include "include/vekoda.h"
#include "numeric/array_view.h"
#include "sampler/host_arguments.h"

namespace vk::testing {

struct ProblemSizes {
  std::int32_t n_persons = 10;
  std::int32_t n_items = 4;
  std::int32_t n_categories = 1;
  std::int32_t n_groups = 1;
  std::int32_t n_iterations = 4;
  std::int32_t n_clusters = 1;
  std::int32_t n_testlets = 1;
  RegressionLayout regression_layout{1, 0, 0, 1};
};

// Sizes of a problem with N persons, J items and D groups, the rest as above.
inline ProblemSizes sizes_of(std::int32_t n_persons, std::int32_t n_items, std::int32_t n_groups = 1) {
  ProblemSizes s;
  s.n_persons = n_persons;
  s.n_items = n_items;
  s.n_groups = n_groups;
  return s;
}

struct HostProblem {
  explicit HostProblem(const ProblemSizes& sizes);

  // Calls the entry point on these arrays.
  void call();
  HostArguments arguments();

  // Derived sizes.
  index_t Q() const;
  index_t Kc() const;
  index_t M() const;
  index_t L() const;

  // 1-based views of the arrays (shapes as the entry point reads them).
  MatrixView responses_view();
  MatrixView design_view();  // (N+3) x J
  MatrixView run_record_view();
  MatrixView fit_trace_view();
  MatrixView item_trace_view();
  MatrixView testlet_record_view();
  MatrixView item_slopes_view();
  MatrixView varying_covariates_view();
  MatrixView common_covariates_view();
  MatrixView level2_covariates_view();
  MatrixView cluster_coefficients_view();
  MatrixView cluster_precision_view();
  Matrix<std::int32_t> level2_inclusion_view();

  // Testlet t holds sizes[t-1] items: rows 1..G of the testlet record's
  // first column.
  void set_testlet_sizes(const std::vector<std::int32_t>& sizes);

  // Sets group and cluster sizes as (nearly) equal blocks of consecutive rows.
  void split_groups_evenly();
  void split_clusters_evenly();

  std::int32_t n_persons, n_items, n_categories, n_groups, n_iterations, n_clusters, n_testlets;
  RegressionLayout regression_layout;

  std::vector<double> responses, randomized_response_design, item_slopes, item_thresholds,
      person_traits, group_sizes, person_traits_mean, item_slopes_mean, item_thresholds_mean,
      fit_trace, item_intercepts_mean, item_trace, varying_covariates, common_covariates,
      level2_covariates, cluster_coefficients, common_coefficients, level2_coefficients,
      residual_variance, cluster_precision;
  std::vector<std::int32_t> level2_inclusion;
  std::vector<double> cluster_sizes, level2_coefficients_trace, residual_variance_trace,
      common_coefficients_trace, run_record, cluster_coefficients_mean, cluster_covariance_trace,
      testlet_record;
};

}  // namespace vk::testing
