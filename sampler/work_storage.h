// Work storage of one call: every array the driver owns, created once at
// start-up and released when the call returns.  Nothing is allocated per
// iteration.
#pragma once

#include <cstdint>
#include <vector>

#include "sampler/host_arguments.h"
#include "sampler/run_state.h"

namespace vk {

struct WorkStorage {
  explicit WorkStorage(const Sizes& sizes);

  std::vector<double> latent_responses;         // N x J
  std::vector<double> true_responses;           // N x J
  std::vector<double> observed_mask;            // N x J
  std::vector<double> saved_responses;          // N x J
  std::vector<double> testlet_offsets;          // N x J
  std::vector<double> trait_prior_mean;         // N
  std::vector<double> trait_prior_precision;    // N
  std::vector<double> person_log_density;       // N
  std::vector<double> cluster_log_density;      // P
  std::vector<double> residual_variance_mean;   // P
  std::vector<double> common_coefficients_mean; // Kc
  std::vector<double> level2_coefficients_mean; // M
  std::vector<double> cluster_covariance_mean;  // Q x Q
  std::vector<double> level2_design;            // (P*Q) x M, one element when Q = 0
  std::vector<double> item_intercepts;          // D x J
  std::vector<double> item_log_likelihood;      // J x D
  std::vector<double> item_latent_log_density;  // J x D
  std::vector<double> slope_hypermean;          // J
  std::vector<double> intercept_hypermean;      // J
  std::vector<double> slope_hypervariance;      // J
  std::vector<double> intercept_hypervariance;  // J
  std::vector<double> threshold_hypermean;      // J x (K+1)
  std::vector<double> threshold_hypervariance;  // J x (K-1)
  std::vector<double> threshold_hypermean_mean; // J x (K+1)
  std::vector<double> threshold_proposal_scale; // D x J
  std::vector<double> threshold_accept_flags;   // D x J
  std::vector<double> threshold_accept_rate;    // D x J
  std::vector<std::int32_t> testlet_sizes;      // G (G > 1)
  std::vector<double> testlet_effects;          // N x G (G > 1)
  std::vector<double> testlet_effects_mean;     // N x G (G > 1)
  std::vector<double> plugin_fit_totals;        // 3
  std::vector<double> cell_block_reals;         // cell_block_capacity(J) x cell_block_real_rows
  std::vector<std::int32_t> cell_block_codes;   // cell_block_capacity(J) x cell_block_code_rows
  std::vector<double> person_work;              // N x person_work_columns
  double slope_redraw_count = 0.0;
  double testlet_variance = 0.0;
  std::int16_t cluster_scatter_regularized = 0;
  std::int16_t kept_draws = 1;
  std::vector<double> threshold_set_work;       // 4 (K+1): the threshold step's sets
  std::vector<double> carried_bound_phi;        // N x 4J, ordinal model with one group
  bool carried_bounds_valid = false;
  std::vector<double> varying_design;           // N x Q, filled once from the covariates
  std::vector<double> common_design;            // N x Kc, filled once
  std::vector<double> structural_person_work;   // N x structural_person_work_columns
  std::vector<double> structural_cluster_work;  // structural_cluster_work_size
  std::vector<double> cluster_conditional_cov_det;  // P
  std::vector<double> plugin_person_work;       // N x plugin_person_work_columns
  std::vector<double> plugin_cluster_work;      // plugin_cluster_work_size
  std::vector<double> hyperparameter_work;      // max(2J, D (K-1))
};

// Views of the host's arrays and of `storage`, shaped by `sizes`.
RunState bind_run_state(const HostArguments& host, const Sizes& sizes, WorkStorage& storage);

}  // namespace vk
