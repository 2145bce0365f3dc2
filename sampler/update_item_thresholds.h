// Ordinal model: Metropolis-Hastings update of the thresholds, with the
// threshold hyperparameters when there are several groups.
#pragma once

#include <cstdint>
#include <vector>

#include "sampler/person_layout.h"
#include "sampler/run_state.h"

namespace vk {

// Slots 1..K+1 of a proposed set P and of the current set tau, and the
// proposal variances v and centres mp of slots 2..K (several groups): views
// of 4 (K+1) reals, the call's work storage or storage of their own.
struct ThresholdSetWork {
  ThresholdSetWork(double* slots, index_t n_categories);
  explicit ThresholdSetWork(index_t n_categories);
  std::vector<double> storage;
  VectorView P, tau, v, mp;
};

// Several groups: the Metropolis-Hastings update of group g's set of item j
// (rows: the group's rows) under the item's hyperparameters as they stand;
// update_item_thresholds calls it after the item's hyperparameter draw.
// Draws K-1 proposal uniforms and one acceptance uniform; adds the group's
// log-likelihood at the current set to item_log_likelihood(j, g).
void update_group_thresholds(index_t j, index_t g, RowRange rows, const Sizes& sizes,
                             const Data& data, const MeasurementState& state,
                             ItemParameters& items, Records& records, ThresholdSetWork& work);

// With one group the Phi of the likelihood ratio stay in
// items.carried_bound_phi, marked valid, for the next latent draw
// (run_state.h); the constraints after it unmark them where they move a
// threshold.
void update_item_thresholds(const Sizes& sizes, const Data& data, const MeasurementState& state,
                            ItemParameters& items, Records& records);

}  // namespace vk
