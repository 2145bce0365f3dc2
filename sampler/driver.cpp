#include "sampler/driver.h"

#include <algorithm>
#include <cstdint>

#include "fit/compute_plugin_log_likelihoods.h"
#include "numeric/random_stream.h"
#include "numeric/truncation.h"
#include "sampler/apply_identification_constraints.h"
#include "sampler/compute_item_log_likelihoods_binary.h"
#include "sampler/decode_options.h"
#include "sampler/draw_item_parameters_binary.h"
#include "sampler/draw_item_slopes_ordinal.h"
#include "sampler/draw_person_traits.h"
#include "sampler/draw_testlet_effects.h"
#include "sampler/draw_true_and_latent_responses_binary.h"
#include "sampler/draw_true_and_latent_responses_ordinal.h"
#include "sampler/record_measurement_state.h"
#include "sampler/update_item_thresholds.h"
#include "sampler/work_storage.h"
#include "structural/build_level2_design.h"
#include "structural/record_structural_state.h"
#include "structural/structural_designs.h"
#include "structural/update_structural_model.h"

namespace vk {

namespace {

inline constexpr std::int16_t missing_response_code = 9;
// Start values, single-precision literals used at their widened value.
inline constexpr double initial_proposal_scale = 0.05f;           // 0.05000000074505806
inline constexpr double initial_threshold_hypervariance = 0.2f;   // 0.20000000298023224
inline constexpr double initial_testlet_variance = 0.1f;          // 0.10000000149011612

void fill(VectorView v, double value) { std::fill(v.data(), v.data() + v.size(), value); }
void fill(MatrixView a, double value) { std::fill(a.data(), a.data() + a.size(), value); }

void copy(ConstMatrixView from, MatrixView to) {
  std::copy(from.data(), from.data() + to.size(), to.data());
}

// Testlet sizes (low 8 bits of the truncation, signed) and start effects:
// the host's columns 2..G+1 when N < T, otherwise 0.
void start_testlets(RunState& s, WorkStorage& w) {
  const Sizes& z = s.sizes;
  if (z.n_testlets <= 1) return;
  MatrixView record = s.records.testlet_record;
  *s.measurement.testlet_variance = initial_testlet_variance;
  for (index_t g = 1; g <= z.n_testlets; ++g)
    w.testlet_sizes[g - 1] = low_8_bits(truncate_to_int32(record(g, 1)));
  MatrixView effects = s.measurement.testlet_effects;
  const bool from_host = z.n_persons < z.n_iterations;
  for (index_t g = 1; g <= z.n_testlets; ++g)
    for (index_t i = 1; i <= z.n_persons; ++i) effects(i, g) = from_host ? record(i, g + 1) : 0.0;
  copy(effects, s.records.testlet_effects_mean);
}

// observed_mask is 0.0 where the host's response, truncated and cut to its
// low 16 bits, is the missing-response code.
void mask_missing_responses(const Data& d) {
  fill(d.observed_mask, 1.0);
  for (index_t j = 1; j <= d.responses.cols(); ++j)
    for (index_t i = 1; i <= d.responses.rows(); ++i)
      if (low_16_bits(truncate_to_int32(d.responses(i, j))) == missing_response_code)
        d.observed_mask(i, j) = 0.0;
}

}  // namespace

void start_up(RunState& s, WorkStorage& w) {
  const Sizes& z = s.sizes;
  RNSET(rng_seed);
  start_testlets(s, w);
  copy(s.data.responses, MatrixView(w.saved_responses.data(), z.n_persons, z.n_items));
  copy(s.data.responses, s.measurement.true_responses);
  mask_missing_responses(s.data);
  s.options = decode_options(s.records.run_record);
  // The designs of the two-level regression, fixed for the call.
  fill_structural_designs(
      z.regression_layout, s.data.varying_covariates, s.data.common_covariates,
      MatrixView(w.varying_design.data(), z.n_persons, s.data.varying_design.cols()),
      MatrixView(w.common_design.data(), z.n_persons, s.data.common_design.cols()));

  MeasurementState& m = s.measurement;
  fill(m.testlet_offsets, 0.0);
  fill(m.trait_prior_mean, 0.0);
  fill(m.trait_prior_precision, 1.0);

  ItemParameters& it = s.items;
  fill(it.item_intercepts, 0.0);
  for (index_t j = 1; j <= z.n_items; ++j) it.item_intercepts(1, j) = it.item_thresholds.data()[j - 1];
  std::copy(it.item_thresholds.data(), it.item_thresholds.data() + it.threshold_hypermean.size(),
            it.threshold_hypermean.data());
  fill(it.threshold_hypervariance, initial_threshold_hypervariance);
  fill(it.threshold_proposal_scale, initial_proposal_scale);
  fill(it.threshold_accept_rate, 0.0);
  fill(it.slope_hypermean, 1.0);
  fill(it.intercept_hypermean, 0.0);
  *it.slope_redraw_count = 0.0;

  StructuralParameters& st = s.structural;
  fill(st.person_log_density, 0.0);
  fill(st.cluster_log_density, 0.0);
  *st.cluster_scatter_regularized = 0;

  Records& r = s.records;
  for (index_t j = 1; j <= z.n_items; ++j) fill(r.fit_trace.column(j), 0.0);
  fill(r.item_log_likelihood, 0.0);
  fill(r.item_latent_log_density, 0.0);
  fill(r.person_traits_mean, 0.0);
  fill(r.threshold_hypermean_mean, 0.0);
  fill(r.residual_variance_mean, 1.0);
  fill(r.common_coefficients_mean, 0.0);
  fill(r.level2_coefficients_mean, 0.0);
  *r.kept_draws = 1;
}

namespace {

// testlet_effects_mean averages the effects over all iterations; the weights
// go through single precision (exact for every iteration count that fits).
void record_testlets(std::int16_t iteration, RunState& s) {
  MatrixView record = s.records.testlet_record;
  record(iteration, 1) = *s.measurement.testlet_variance;
  const double w2 = static_cast<float>(iteration);
  const double w1 = static_cast<float>(iteration) - 1.0f;
  MatrixView mean = s.records.testlet_effects_mean;
  ConstMatrixView effects = s.measurement.testlet_effects;
  for (index_t g = 1; g <= mean.cols(); ++g)
    for (index_t i = 1; i <= mean.rows(); ++i) mean(i, g) = (mean(i, g) * w1 + effects(i, g)) / w2;
}

void set_all_slopes_to_one(const ItemParameters& items) { fill(items.item_slopes, 1.0); }

void binary_iteration(std::int16_t iteration, std::int16_t& phase, RunState& s) {
  const Sizes& z = s.sizes;
  const Options& o = s.options;
  draw_true_and_latent_responses_binary(z, o, s.data, s.items, s.measurement);
  draw_person_traits_binary(z, o, s.data, s.items, s.measurement);
  apply_identification_constraints(iteration, phase, z, o, s.measurement, s.items);
  draw_item_parameters_binary(z, o, s.data, s.measurement, s.items);
  if (o.fix_slopes) set_all_slopes_to_one(s.items);
  apply_identification_constraints(iteration, phase, z, o, s.measurement, s.items);
  // Group 1's intercepts go back to the host in the first J cells of item_thresholds.
  for (index_t j = 1; j <= z.n_items; ++j)
    s.items.item_thresholds.data()[j - 1] = s.items.item_intercepts(1, j);
  if (z.n_testlets > 1) {
    draw_testlet_effects(z, o, s.data, s.items, s.measurement);
    record_testlets(iteration, s);
  }
  compute_item_log_likelihoods_binary(z, o, s.data, s.measurement, s.items, s.structural,
                                      s.records);
  phase = 1;
}

void ordinal_iteration(std::int16_t iteration, std::int16_t& phase, RunState& s) {
  const Sizes& z = s.sizes;
  const Options& o = s.options;
  draw_true_and_latent_responses_ordinal(z, s.data, s.items, s.measurement);
  draw_person_traits_ordinal(z, s.data, s.items, s.measurement);
  apply_identification_constraints(iteration, phase, z, o, s.measurement, s.items);
  draw_item_slopes_ordinal(z, s.data, s.measurement, s.items);
  if (o.fix_slopes) set_all_slopes_to_one(s.items);
  apply_identification_constraints(iteration, phase, z, o, s.measurement, s.items);
  update_item_thresholds(z, s.data, s.measurement, s.items, s.records);
  apply_identification_constraints(iteration, phase, z, o, s.measurement, s.items);
  phase = 1;
  s.records.run_record(iteration, 8) = s.items.threshold_proposal_scale(1, 2);
}

// At iteration 1: the level-2 design, and the seeds of the two cluster means.
void start_structural_model(RunState& s) {
  const Sizes& z = s.sizes;
  if (z.n_varying_coefficients == 0) return;
  build_level2_design(z, s.data, s.structural);
  copy(s.structural.cluster_precision, s.records.cluster_covariance_mean);
  if (z.n_clusters > 0) copy(s.structural.cluster_coefficients, s.records.cluster_coefficients_mean);
}

void write_back(const RunState& s, const WorkStorage& w) {
  const Sizes& z = s.sizes;
  if (is_binary_model(z) && z.n_testlets > 1 && z.n_persons < z.n_iterations) {
    for (index_t g = 1; g <= z.n_testlets; ++g)
      for (index_t i = 1; i <= z.n_persons; ++i)
        s.records.testlet_record(i, g + 1) = s.records.testlet_effects_mean(i, g);
  }
  std::copy(w.saved_responses.begin(), w.saved_responses.end(), s.data.responses.data());
  echo_options(s.options, s.records.run_record);
}

}  // namespace

void run_iteration(std::int16_t iteration, std::int16_t& phase, RunState& s) {
  if (is_binary_model(s.sizes))
    binary_iteration(iteration, phase, s);
  else
    ordinal_iteration(iteration, phase, s);

  record_measurement_state(iteration, s.sizes, s.options, s.measurement, s.items, s.records);
  if (iteration == 1) {
    start_structural_model(s);
  } else {
    update_structural_model(s.sizes, s.options, s.data, s.measurement, s.structural);
    record_structural_state(iteration, s.sizes, s.data, s.structural, s.records);
  }
  update_structural_means(iteration, s);

  const double burn_in = s.options.burn_in;
  if (static_cast<double>(iteration) > burn_in && burn_in > 50.0 && s.options.plugin_fit_enabled) {
    compute_plugin_log_likelihoods(s.sizes, s.options, s.data, s.measurement, s.items,
                                   s.structural, s.records);
    for (index_t k = 1; k <= 3; ++k)
      s.records.run_record(iteration, 4 + k) = s.records.plugin_fit_totals(k);
  }
}

// m counts the iterations averaged so far, from the truncation of
// (1 - burn_in) + iteration in its low 16 bits; the weights m - 1 and m are
// integers converted to double.  A NaN burn_in never starts the means.
void update_structural_means(std::int16_t iteration, const RunState& s) {
  const double burn_in = s.options.burn_in;
  if (!(static_cast<double>(iteration) >= burn_in)) return;
  const int m = low_16_bits(truncate_to_int32((1.0 - burn_in) + iteration));
  const double previous = static_cast<double>(m - 1);
  const double count = static_cast<double>(m);
  const auto average = [&](VectorView mean, ConstVectorView draw) {
    for (index_t k = 1; k <= mean.size(); ++k) mean(k) = (mean(k) * previous + draw(k)) / count;
  };
  average(s.records.residual_variance_mean, s.structural.residual_variance);
  average(s.records.common_coefficients_mean, s.structural.common_coefficients);
  average(s.records.level2_coefficients_mean, s.structural.level2_coefficients);
}

void run_sampler(const HostArguments& host) {
  const Sizes sizes = make_sizes(*host.n_persons, *host.n_items, *host.n_categories,
                                 *host.n_groups, *host.n_iterations, *host.n_clusters,
                                 *host.n_testlets, *host.regression_layout);
  WorkStorage storage(sizes);
  RunState state = bind_run_state(host, sizes, storage);
  start_up(state, storage);

  std::int16_t identification_phase = 1;
  // The iteration counter is 16-bit; T is at most 32767, so it never wraps.
  for (std::int32_t iteration = 1; iteration <= sizes.n_iterations; ++iteration)
    run_iteration(static_cast<std::int16_t>(iteration), identification_phase, state);

  write_back(state, storage);
}

}  // namespace vk
