// The state of one call, as plain structs of array views.
//
// The driver builds these once per call over the host's arrays and its own
// work storage (work_storage.h); every step takes the structs it needs.  The
// names are the model's names for every array.  By convention a step takes a
// struct by const reference when it only reads through it.
#pragma once

#include <cstdint>

#include "include/vekoda.h"
#include "numeric/array_view.h"
#include "sampler/cell_blocks.h"

namespace vk {

// Sizes from the arguments and from RegressionLayout.
struct Sizes {
  std::int32_t n_persons = 0;     // N
  std::int32_t n_items = 0;       // J
  std::int32_t n_categories = 0;  // K: 1 binary, otherwise ordinal
  std::int32_t n_groups = 0;      // D
  std::int32_t n_iterations = 0;  // T
  std::int32_t n_clusters = 0;    // P
  std::int32_t n_testlets = 0;    // G
  RegressionLayout regression_layout{};
  std::int32_t n_varying_coefficients = 0;  // Q = varying_intercept + n_varying_covariates
  std::int32_t n_common_coefficients = 0;   // Kc = n_common_covariates - varying_intercept + 1
  std::int32_t n_level2_coefficients = 0;   // M
  std::int32_t n_level2_covariates = 0;     // L = M - Q
};

// Q, Kc, M and L from the layout, in 32-bit arithmetic.
Sizes make_sizes(std::int32_t n_persons, std::int32_t n_items, std::int32_t n_categories,
                 std::int32_t n_groups, std::int32_t n_iterations, std::int32_t n_clusters,
                 std::int32_t n_testlets, const RegressionLayout& regression_layout);

inline bool is_binary_model(const Sizes& sizes) { return sizes.n_categories == 1; }

// The options, decoded once from row 1 and cell (2,1) of run_record.
struct Options {
  double trait_location = 0.0;
  double trait_scale = 1.0;
  double burn_in = 1.0;
  std::int16_t identification_mode = 0;
  std::int16_t clamp_traits = 0;
  bool impute_missing = false;
  std::int8_t common_variance = 0;  // the decoded byte; on when it equals 1
  bool fix_slopes = false;
  bool plugin_fit_enabled = false;
};

inline bool common_variance_on(const Options& options) { return options.common_variance == 1; }

// The data: responses, design and layout of persons and clusters.
struct Data {
  MatrixView responses;                            // N x J; imputations written here
  ConstMatrixView randomized_response_design;      // (N+3) x J
  MatrixView observed_mask;                        // N x J: 1.0 observed, 0.0 missing
  VectorView group_sizes;                          // D; element 1 := N when D = 1
  ConstVectorView cluster_sizes;                   // P
  ConstMatrixView varying_covariates;              // N x n_varying_covariates
  ConstMatrixView common_covariates;               // N x n_common_covariates
  ConstMatrixView level2_covariates;               // P x L
  Matrix<const std::int32_t> level2_inclusion;     // Q x L
  Vector<const std::int32_t> testlet_sizes;        // G (G > 1)
  ConstMatrixView varying_design;                  // N x Q, filled at start-up (structural_designs.h)
  ConstMatrixView common_design;                   // N x Kc, filled at start-up
};

// Columns of MeasurementState::person_work, the call's work storage for the
// per-person sums and means a step forms and uses within one call (the
// conditional trait means and prior variances, the trait draw's and the
// testlet draw's sums); no step keeps anything in it from one call to the
// next.
inline constexpr index_t person_work_columns = 2;

// Person-level state of the measurement model.
struct MeasurementState {
  VectorView person_traits;           // N
  MatrixView latent_responses;        // N x J
  MatrixView true_responses;          // N x J
  MatrixView testlet_offsets;         // N x J
  VectorView trait_prior_mean;        // N
  VectorView trait_prior_precision;   // N
  MatrixView testlet_effects;         // N x G (G > 1)
  double* testlet_variance = nullptr; // scalar (G > 1)
  CellBlockWork cell_blocks;          // work rows of the block passes over the cells
  MatrixView person_work;             // N x person_work_columns: per-person work of a step
};

// Item parameters and their hyperparameters across groups.
struct ItemParameters {
  MatrixView item_slopes;               // D x J
  MatrixView item_intercepts;           // D x J (binary model)
  Array3<double> item_thresholds;       // J x (K+1) x D
  VectorView slope_hypermean;           // J
  VectorView slope_hypervariance;       // J
  VectorView intercept_hypermean;       // J
  VectorView intercept_hypervariance;   // J
  MatrixView threshold_hypermean;       // J x (K+1)
  MatrixView threshold_hypervariance;   // J x (K-1)
  MatrixView threshold_proposal_scale;  // D x J
  MatrixView threshold_accept_flags;    // D x J
  MatrixView threshold_accept_rate;     // D x J
  double* slope_redraw_count = nullptr; // scalar, never reset within a call
  VectorView threshold_set_work;        // 4 (K+1): work of the threshold step within one call
  // Ordinal model, one group: for item j, columns 4(j-1)+1..4j hold per row
  // Phi(slope theta - T(y)) and Phi(slope theta - T(y+1)) at the row's true
  // category y under the proposed set T = P, then under the current set, as
  // the last threshold step formed them (update_item_thresholds.h).
  // *carried_bounds_valid says that the traits, slopes and thresholds are
  // still those they were formed from; empty and null elsewhere.
  MatrixView carried_bound_phi;         // N x 4J
  bool* carried_bounds_valid = nullptr;
  // Work of the hyperparameter draws within one call: the group means of
  // every item's slopes and intercepts, or one item's untruncated thresholds.
  VectorView hyperparameter_work;       // max(2J, D (K-1))
};

// Parameters and per-sweep outputs of the two-level regression of the traits.
struct StructuralParameters {
  MatrixView cluster_coefficients;   // P x Q
  VectorView common_coefficients;    // Kc
  VectorView level2_coefficients;    // M
  VectorView residual_variance;      // P
  MatrixView cluster_precision;      // Q x Q
  MatrixView level2_design;          // (P*Q) x M (one element when Q = 0)
  VectorView person_log_density;     // N
  VectorView cluster_log_density;    // P
  std::int16_t* cluster_scatter_regularized = nullptr;
  // Work of the sweep's steps within one sweep (structural_work.h).
  MatrixView person_work;                 // N x structural_person_work_columns
  VectorView cluster_work;                // structural_cluster_work_size
  VectorView cluster_conditional_cov_det; // P
};

// Per-iteration records and running means.
struct Records {
  MatrixView run_record;                  // T x 8
  MatrixView fit_trace;                   // T x max(J, 3)
  MatrixView item_trace;                  // T x 2J
  MatrixView testlet_record;              // T x (G+1)
  MatrixView level2_coefficients_trace;   // T x M
  MatrixView residual_variance_trace;     // T x P
  MatrixView common_coefficients_trace;   // T x Kc
  MatrixView cluster_covariance_trace;    // T x (Q*Q)
  MatrixView item_log_likelihood;         // J x D
  MatrixView item_latent_log_density;     // J x D
  VectorView person_traits_mean;          // N
  MatrixView item_slopes_mean;            // D x J
  Array3<double> item_thresholds_mean;    // J x (K-1) x D
  MatrixView item_intercepts_mean;        // D x J
  MatrixView threshold_hypermean_mean;    // J x (K+1)
  VectorView residual_variance_mean;      // P
  VectorView common_coefficients_mean;    // Kc
  VectorView level2_coefficients_mean;    // M
  MatrixView cluster_covariance_mean;     // Q x Q
  MatrixView cluster_coefficients_mean;   // P x Q
  MatrixView testlet_effects_mean;        // N x G (G > 1)
  VectorView plugin_fit_totals;           // 3
  std::int16_t* kept_draws = nullptr;
  // Work of the plug-in fit within one call (compute_plugin_log_likelihoods.h).
  MatrixView plugin_person_work;          // N x plugin_person_work_columns
  VectorView plugin_cluster_work;         // plugin_cluster_work_size
};

// Everything one call works on.
struct RunState {
  Sizes sizes;
  Options options;
  Data data;
  MeasurementState measurement;
  ItemParameters items;
  StructuralParameters structural;
  Records records;
};

}  // namespace vk
