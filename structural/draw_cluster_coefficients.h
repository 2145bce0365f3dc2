// Gibbs draw of every cluster's cluster-varying coefficients.
#pragma once

#include "numeric/array_view.h"
#include "sampler/run_state.h"

namespace vk {

// Draws row c of cluster_coefficients for every cluster c = 1..P from its
// normal full conditional and stores the determinant of that conditional's
// covariance in cluster_conditional_cov_det(c).  person_work (N x (1 + Q)
// at least) is work storage.
void draw_cluster_coefficients(ConstVectorView person_traits, ConstMatrixView varying_design,
                               ConstMatrixView common_design,
                               ConstVectorView common_coefficients, const Sizes& sizes,
                               ConstVectorView cluster_sizes, ConstVectorView residual_variance,
                               ConstMatrixView level2_design, ConstVectorView level2_coefficients,
                               ConstMatrixView cluster_precision, MatrixView cluster_coefficients,
                               VectorView cluster_conditional_cov_det, MatrixView person_work);

// The safeguards on the copy H of a cluster's cross-product (Q >= 2) before
// it is inverted for the least-squares estimate: every diagonal element below
// ridge_increment is raised by ridge_increment; then, when DET(H) is below
// singularity_threshold, every diagonal element is raised by ridge_increment.
void ridge_cross_product_copy(MatrixView h);

}  // namespace vk
