#include "sampler/work_storage.h"

#include <algorithm>
#include <cstddef>

#include "fit/compute_plugin_log_likelihoods.h"
#include "structural/structural_work.h"

namespace vk {

namespace {

std::size_t cells(index_t rows, index_t cols = 1, index_t slabs = 1) {
  return static_cast<std::size_t>(std::max<index_t>(rows, 0) * std::max<index_t>(cols, 0) *
                                  std::max<index_t>(slabs, 0));
}

// Extents of one call, as index_t, named as in the formulas.
struct Extents {
  index_t N, J, K, D, T, P, G, Q, Kc, M, L;
  explicit Extents(const Sizes& s)
      : N(s.n_persons), J(s.n_items), K(s.n_categories), D(s.n_groups), T(s.n_iterations),
        P(s.n_clusters), G(s.n_testlets), Q(s.n_varying_coefficients),
        Kc(s.n_common_coefficients), M(s.n_level2_coefficients), L(s.n_level2_covariates) {}
  index_t testlets_in_use() const { return G > 1 ? G : 0; }
  index_t level2_design_rows() const { return Q == 0 ? 1 : P * Q; }
  index_t level2_design_cols() const { return Q == 0 ? 1 : M; }
};

}  // namespace

Sizes make_sizes(std::int32_t n_persons, std::int32_t n_items, std::int32_t n_categories,
                 std::int32_t n_groups, std::int32_t n_iterations, std::int32_t n_clusters,
                 std::int32_t n_testlets, const RegressionLayout& regression_layout) {
  Sizes s;
  s.n_persons = n_persons;
  s.n_items = n_items;
  s.n_categories = n_categories;
  s.n_groups = n_groups;
  s.n_iterations = n_iterations;
  s.n_clusters = n_clusters;
  s.n_testlets = n_testlets;
  s.regression_layout = regression_layout;
  s.n_varying_coefficients =
      regression_layout.varying_intercept + regression_layout.n_varying_covariates;
  s.n_common_coefficients =
      regression_layout.n_common_covariates - regression_layout.varying_intercept + 1;
  s.n_level2_coefficients = regression_layout.n_level2_coefficients;
  s.n_level2_covariates = s.n_level2_coefficients - s.n_varying_coefficients;
  return s;
}

WorkStorage::WorkStorage(const Sizes& sizes) {
  const Extents e(sizes);
  latent_responses.resize(cells(e.N, e.J));
  true_responses.resize(cells(e.N, e.J));
  observed_mask.resize(cells(e.N, e.J));
  saved_responses.resize(cells(e.N, e.J));
  testlet_offsets.resize(cells(e.N, e.J));
  trait_prior_mean.resize(cells(e.N));
  trait_prior_precision.resize(cells(e.N));
  person_log_density.resize(cells(e.N));
  cluster_log_density.resize(cells(e.P));
  residual_variance_mean.resize(cells(e.P));
  common_coefficients_mean.resize(cells(e.Kc));
  level2_coefficients_mean.resize(cells(e.M));
  cluster_covariance_mean.resize(cells(e.Q, e.Q));
  level2_design.resize(cells(e.level2_design_rows(), e.level2_design_cols()));
  item_intercepts.resize(cells(e.D, e.J));
  item_log_likelihood.resize(cells(e.J, e.D));
  item_latent_log_density.resize(cells(e.J, e.D));
  slope_hypermean.resize(cells(e.J));
  intercept_hypermean.resize(cells(e.J));
  slope_hypervariance.resize(cells(e.J));
  intercept_hypervariance.resize(cells(e.J));
  threshold_hypermean.resize(cells(e.J, e.K + 1));
  threshold_hypervariance.resize(cells(e.J, e.K - 1));
  threshold_hypermean_mean.resize(cells(e.J, e.K + 1));
  threshold_proposal_scale.resize(cells(e.D, e.J));
  threshold_accept_flags.resize(cells(e.D, e.J));
  threshold_accept_rate.resize(cells(e.D, e.J));
  testlet_sizes.resize(cells(e.testlets_in_use()));
  testlet_effects.resize(cells(e.N, e.testlets_in_use()));
  testlet_effects_mean.resize(cells(e.N, e.testlets_in_use()));
  plugin_fit_totals.resize(3);
  cell_block_reals.resize(cells(cell_block_capacity(e.J), cell_block_real_rows));
  cell_block_codes.resize(cells(cell_block_capacity(e.J), cell_block_code_rows));
  person_work.resize(cells(e.N, person_work_columns));
  threshold_set_work.resize(cells(4 * (e.K + 1)));
  if (!is_binary_model(sizes) && e.D == 1) carried_bound_phi.resize(cells(e.N, 4 * e.J));
  varying_design.resize(cells(e.N, e.Q));
  common_design.resize(cells(e.N, e.Kc));
  structural_person_work.resize(cells(e.N, structural_person_work_columns(sizes)));
  structural_cluster_work.resize(cells(structural_cluster_work_size(sizes)));
  cluster_conditional_cov_det.resize(cells(e.P));
  plugin_person_work.resize(cells(e.N, plugin_person_work_columns));
  plugin_cluster_work.resize(cells(plugin_cluster_work_size(sizes)));
  hyperparameter_work.resize(cells(std::max<index_t>(2 * e.J, e.D * (e.K - 1))));
}

RunState bind_run_state(const HostArguments& host, const Sizes& sizes, WorkStorage& w) {
  const Extents e(sizes);
  const index_t G_used = e.testlets_in_use();
  RunState s;
  s.sizes = sizes;

  Data& d = s.data;
  d.responses = MatrixView(host.responses, e.N, e.J);
  d.randomized_response_design = ConstMatrixView(host.randomized_response_design, e.N + 3, e.J);
  d.observed_mask = MatrixView(w.observed_mask.data(), e.N, e.J);
  d.group_sizes = VectorView(host.group_sizes, e.D);
  d.cluster_sizes = ConstVectorView(host.cluster_sizes, e.P);
  d.varying_covariates = ConstMatrixView(host.varying_covariates, e.N,
                                         sizes.regression_layout.n_varying_covariates);
  d.common_covariates = ConstMatrixView(host.common_covariates, e.N,
                                        sizes.regression_layout.n_common_covariates);
  d.level2_covariates = ConstMatrixView(host.level2_covariates, e.P, std::max<index_t>(e.L, 0));
  d.level2_inclusion = Matrix<const std::int32_t>(host.level2_inclusion, e.Q,
                                                  std::max<index_t>(e.L, 0));
  d.testlet_sizes = Vector<const std::int32_t>(w.testlet_sizes.data(), G_used);
  d.varying_design = ConstMatrixView(w.varying_design.data(), e.N, std::max<index_t>(e.Q, 0));
  d.common_design = ConstMatrixView(w.common_design.data(), e.N, std::max<index_t>(e.Kc, 0));

  MeasurementState& m = s.measurement;
  m.person_traits = VectorView(host.person_traits, e.N);
  m.latent_responses = MatrixView(w.latent_responses.data(), e.N, e.J);
  m.true_responses = MatrixView(w.true_responses.data(), e.N, e.J);
  m.testlet_offsets = MatrixView(w.testlet_offsets.data(), e.N, e.J);
  m.trait_prior_mean = VectorView(w.trait_prior_mean.data(), e.N);
  m.trait_prior_precision = VectorView(w.trait_prior_precision.data(), e.N);
  m.testlet_effects = MatrixView(w.testlet_effects.data(), e.N, G_used);
  m.testlet_variance = &w.testlet_variance;
  m.cell_blocks.cells = cell_block_capacity(e.J);
  m.cell_blocks.reals = MatrixView(w.cell_block_reals.data(), m.cell_blocks.cells, cell_block_real_rows);
  m.cell_blocks.codes = Matrix<std::int32_t>(w.cell_block_codes.data(), m.cell_blocks.cells,
                                             cell_block_code_rows);
  m.person_work = MatrixView(w.person_work.data(), e.N, person_work_columns);

  ItemParameters& it = s.items;
  it.item_slopes = MatrixView(host.item_slopes, e.D, e.J);
  it.item_intercepts = MatrixView(w.item_intercepts.data(), e.D, e.J);
  it.item_thresholds = Array3<double>(host.item_thresholds, e.J, e.K + 1, e.D);
  it.slope_hypermean = VectorView(w.slope_hypermean.data(), e.J);
  it.slope_hypervariance = VectorView(w.slope_hypervariance.data(), e.J);
  it.intercept_hypermean = VectorView(w.intercept_hypermean.data(), e.J);
  it.intercept_hypervariance = VectorView(w.intercept_hypervariance.data(), e.J);
  it.threshold_hypermean = MatrixView(w.threshold_hypermean.data(), e.J, e.K + 1);
  it.threshold_hypervariance = MatrixView(w.threshold_hypervariance.data(), e.J,
                                          std::max<index_t>(e.K - 1, 0));
  it.threshold_proposal_scale = MatrixView(w.threshold_proposal_scale.data(), e.D, e.J);
  it.threshold_accept_flags = MatrixView(w.threshold_accept_flags.data(), e.D, e.J);
  it.threshold_accept_rate = MatrixView(w.threshold_accept_rate.data(), e.D, e.J);
  it.slope_redraw_count = &w.slope_redraw_count;
  it.threshold_set_work = VectorView(w.threshold_set_work.data(), 4 * (e.K + 1));
  if (!w.carried_bound_phi.empty())
    it.carried_bound_phi = MatrixView(w.carried_bound_phi.data(), e.N, 4 * e.J);
  it.carried_bounds_valid = &w.carried_bounds_valid;
  it.hyperparameter_work = VectorView(w.hyperparameter_work.data(),
                                      static_cast<index_t>(w.hyperparameter_work.size()));

  StructuralParameters& st = s.structural;
  st.cluster_coefficients = MatrixView(host.cluster_coefficients, e.P, e.Q);
  st.common_coefficients = VectorView(host.common_coefficients, std::max<index_t>(e.Kc, 0));
  st.level2_coefficients = VectorView(host.level2_coefficients, e.M);
  st.residual_variance = VectorView(host.residual_variance, e.P);
  st.cluster_precision = MatrixView(host.cluster_precision, e.Q, e.Q);
  st.level2_design = MatrixView(w.level2_design.data(), e.level2_design_rows(),
                                e.level2_design_cols());
  st.person_log_density = VectorView(w.person_log_density.data(), e.N);
  st.cluster_log_density = VectorView(w.cluster_log_density.data(), e.P);
  st.cluster_scatter_regularized = &w.cluster_scatter_regularized;
  st.person_work = MatrixView(w.structural_person_work.data(), e.N,
                              structural_person_work_columns(sizes));
  st.cluster_work = VectorView(w.structural_cluster_work.data(),
                               static_cast<index_t>(w.structural_cluster_work.size()));
  st.cluster_conditional_cov_det = VectorView(w.cluster_conditional_cov_det.data(), e.P);

  Records& r = s.records;
  r.run_record = MatrixView(host.run_record, e.T, 8);
  r.fit_trace = MatrixView(host.fit_trace, e.T, std::max<index_t>(e.J, 3));
  r.item_trace = MatrixView(host.item_trace, e.T, 2 * e.J);
  r.testlet_record = MatrixView(host.testlet_record, e.T, G_used > 0 ? G_used + 1 : 0);
  r.level2_coefficients_trace = MatrixView(host.level2_coefficients_trace, e.T, e.M);
  r.residual_variance_trace = MatrixView(host.residual_variance_trace, e.T, e.P);
  r.common_coefficients_trace = MatrixView(host.common_coefficients_trace, e.T,
                                           std::max<index_t>(e.Kc, 0));
  r.cluster_covariance_trace = MatrixView(host.cluster_covariance_trace, e.T, e.Q * e.Q);
  r.item_log_likelihood = MatrixView(w.item_log_likelihood.data(), e.J, e.D);
  r.item_latent_log_density = MatrixView(w.item_latent_log_density.data(), e.J, e.D);
  r.person_traits_mean = VectorView(host.person_traits_mean, e.N);
  r.item_slopes_mean = MatrixView(host.item_slopes_mean, e.D, e.J);
  r.item_thresholds_mean = Array3<double>(host.item_thresholds_mean, e.J,
                                          std::max<index_t>(e.K - 1, 0), e.D);
  r.item_intercepts_mean = MatrixView(host.item_intercepts_mean, e.D, e.J);
  r.threshold_hypermean_mean = MatrixView(w.threshold_hypermean_mean.data(), e.J, e.K + 1);
  r.residual_variance_mean = VectorView(w.residual_variance_mean.data(), e.P);
  r.common_coefficients_mean = VectorView(w.common_coefficients_mean.data(),
                                          std::max<index_t>(e.Kc, 0));
  r.level2_coefficients_mean = VectorView(w.level2_coefficients_mean.data(), e.M);
  r.cluster_covariance_mean = MatrixView(w.cluster_covariance_mean.data(), e.Q, e.Q);
  r.cluster_coefficients_mean = MatrixView(host.cluster_coefficients_mean, e.P, e.Q);
  r.testlet_effects_mean = MatrixView(w.testlet_effects_mean.data(), e.N, G_used);
  r.plugin_fit_totals = VectorView(w.plugin_fit_totals.data(), 3);
  r.kept_draws = &w.kept_draws;
  r.plugin_person_work = MatrixView(w.plugin_person_work.data(), e.N, plugin_person_work_columns);
  r.plugin_cluster_work = VectorView(w.plugin_cluster_work.data(),
                                     static_cast<index_t>(w.plugin_cluster_work.size()));
  return s;
}

}  // namespace vk
