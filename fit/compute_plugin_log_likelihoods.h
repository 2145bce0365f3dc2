// Three log-likelihood totals of the model at the running posterior means.
#pragma once

#include <algorithm>
#include <cstdint>

#include "sampler/run_state.h"

namespace vk {

// The step's work storage (Records::plugin_person_work and
// plugin_cluster_work): per person its response log-likelihood, log density,
// level-1 variance, conditional trait mean and the two structural parts; then
// the D group latent fits, the P cluster terms, the P x Q cluster deviations
// and five Q x Q squares.
inline constexpr index_t plugin_person_work_columns = 6;

inline index_t plugin_cluster_work_size(const Sizes& sizes) {
  const index_t Q = std::max<index_t>(sizes.n_varying_coefficients, 0);
  return sizes.n_groups + sizes.n_clusters * (1 + Q) + 5 * Q * Q;
}

void compute_plugin_log_likelihoods(const Sizes& sizes, const Options& options, const Data& data,
                                    const MeasurementState& state, const ItemParameters& items,
                                    const StructuralParameters& structural, Records& records);

}  // namespace vk
