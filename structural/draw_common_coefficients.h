// Gibbs draw of the coefficients shared by all clusters.
#pragma once

#include <cstdint>

#include "numeric/array_view.h"
#include "sampler/run_state.h"

namespace vk {

// Draws common_coefficients (Kc >= 1) from their normal full conditional
// given the traits, the cluster coefficients and the person weights
// trait_prior_precision; common_variance (the byte, on when 1) selects the
// unweighted form.  Sizes gives N, P and the regression layout.
// person_work (N x (1 + 2 Kc) at least) is work storage.
void draw_common_coefficients(ConstVectorView person_traits, ConstMatrixView varying_design,
                              ConstMatrixView common_design,
                              ConstMatrixView cluster_coefficients, const Sizes& sizes,
                              ConstVectorView cluster_sizes, ConstVectorView trait_prior_precision,
                              std::int8_t common_variance, VectorView common_coefficients,
                              MatrixView person_work);

}  // namespace vk
