// Sizes of the work storage the structural sweep's steps share within one
// sweep: person_work, N rows, and cluster_work, a flat array.  No step keeps
// anything in them from one call to the next; each step clears what it
// accumulates into.
#pragma once

#include <algorithm>

#include "sampler/run_state.h"

namespace vk {

// Columns: the residual variance draw uses 3 (residuals and the two
// structural parts), the common coefficients 1 + 2 Kc (the partial residual
// and two N x Kc products), the cluster coefficients 1 + Q (the residual and
// the estimate's rows).
inline index_t structural_person_work_columns(const Sizes& sizes) {
  const index_t Q = std::max<index_t>(sizes.n_varying_coefficients, 0);
  const index_t Kc = std::max<index_t>(sizes.n_common_coefficients, 0);
  return std::max<index_t>({3, 1 + 2 * Kc, 1 + Q});
}

// The level-2 draw uses P Q (2 M + 1) (two M x PQ products and the stacked
// coefficients), the precision draw 2 P Q (the prediction and the residuals).
inline index_t structural_cluster_work_size(const Sizes& sizes) {
  const index_t PQ = std::max<index_t>(sizes.n_clusters, 0) *
                     std::max<index_t>(sizes.n_varying_coefficients, 0);
  const index_t M = std::max<index_t>(sizes.n_level2_coefficients, 0);
  return PQ * std::max<index_t>(2 * M + 1, 2);
}

}  // namespace vk
