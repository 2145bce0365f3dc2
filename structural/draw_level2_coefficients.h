// Gibbs draw of the level-2 coefficients.
#pragma once

#include "numeric/array_view.h"
#include "sampler/run_state.h"

namespace vk {

// Draws level2_coefficients (M) from their normal full conditional given the
// cluster coefficients and the cluster precision.  Sizes gives P and the
// regression layout.  cluster_work (P Q (2 M + 1) at least) is work storage.
void draw_level2_coefficients(ConstMatrixView cluster_coefficients, ConstMatrixView level2_design,
                              ConstMatrixView cluster_precision, const Sizes& sizes,
                              VectorView level2_coefficients, VectorView cluster_work);

}  // namespace vk
