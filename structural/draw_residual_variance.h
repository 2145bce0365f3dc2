// Gibbs draw of the level-1 residual variances, and the trait prior that the
// measurement model's next trait draw uses.
#pragma once

#include <cstdint>

#include "numeric/array_view.h"
#include "sampler/run_state.h"

namespace vk {

// Writes trait_prior_mean (each person's structural prediction),
// residual_variance (one per cluster, or one shared value under
// common_variance, the byte on when 1), trait_prior_precision (1 / the
// variance of the person's cluster) and person_log_density (the normal log
// density of the person's residual).  person_work (N x 3 at least) is
// work storage.
void draw_residual_variance(ConstVectorView person_traits, ConstMatrixView varying_design,
                            ConstMatrixView common_design, ConstMatrixView cluster_coefficients,
                            ConstVectorView common_coefficients, ConstVectorView cluster_sizes,
                            const Sizes& sizes, VectorView person_log_density,
                            VectorView residual_variance, VectorView trait_prior_precision,
                            VectorView trait_prior_mean, std::int8_t common_variance,
                            MatrixView person_work);

}  // namespace vk
