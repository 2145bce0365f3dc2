// Draw of the precision of the cluster coefficients around their level-2
// prediction, and the cluster log densities.
#pragma once

#include <cstdint>

#include "numeric/array_view.h"
#include "sampler/run_state.h"

namespace vk {

// Draws cluster_precision (Q x Q) from the level-2 residuals and writes
// cluster_log_density(c) for every cluster; with Q >= 2 also sets
// cluster_scatter_regularized (1 when the residual scatter needed the
// identity added, else 0).  Reads this sweep's cluster_conditional_cov_det.
// cluster_work (2 P Q at least) is work storage.
void draw_cluster_precision(ConstMatrixView cluster_coefficients, ConstMatrixView level2_design,
                            ConstVectorView level2_coefficients, const Sizes& sizes,
                            VectorView cluster_log_density, MatrixView cluster_precision,
                            std::int16_t& cluster_scatter_regularized,
                            ConstVectorView cluster_conditional_cov_det, VectorView cluster_work);

}  // namespace vk
