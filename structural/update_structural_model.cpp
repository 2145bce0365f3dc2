#include "structural/update_structural_model.h"

#include "structural/draw_cluster_coefficients.h"
#include "structural/draw_cluster_precision.h"
#include "structural/draw_common_coefficients.h"
#include "structural/draw_level2_coefficients.h"
#include "structural/draw_residual_variance.h"

namespace vk {

// One Gibbs sweep of
//   theta(i) = x(i) b(c) + f(i) beta + e(i),  e(i) ~ N(0, s2(c)),
//   b(c) = W(c) gamma + u(c),                 u(c) ~ N(0, Omega^-1),
// in this order, each step given the latest values of the others:
//   common coefficients beta (only when Kc >= 1), residual variances s2 and
//   the trait prior (always), then, only when Q != 0, cluster coefficients
//   b, level-2 coefficients gamma and cluster precision Omega.
// The random stream is consumed by the steps in that order; the sweep itself
// draws nothing.  cluster_conditional_cov_det lives for this sweep only,
// from the cluster-coefficient draw to the cluster-precision draw; the
// steps' other work lives in person_work and cluster_work (structural_work.h).
// The designs are the call's, built once from the covariates.
void update_structural_model(const Sizes& sizes, const Options& options, const Data& data,
                             MeasurementState& state, StructuralParameters& structural) {
  const RegressionLayout& layout = sizes.regression_layout;
  const VectorView cluster_conditional_cov_det = structural.cluster_conditional_cov_det;

  if (layout.n_common_covariates - layout.varying_intercept >= 0) {
    draw_common_coefficients(state.person_traits, data.varying_design, data.common_design,
                             structural.cluster_coefficients, sizes, data.cluster_sizes,
                             state.trait_prior_precision, options.common_variance,
                             structural.common_coefficients, structural.person_work);
  }
  draw_residual_variance(state.person_traits, data.varying_design, data.common_design,
                         structural.cluster_coefficients, structural.common_coefficients,
                         data.cluster_sizes, sizes, structural.person_log_density,
                         structural.residual_variance, state.trait_prior_precision,
                         state.trait_prior_mean, options.common_variance, structural.person_work);
  if (layout.varying_intercept + layout.n_varying_covariates != 0) {
    draw_cluster_coefficients(state.person_traits, data.varying_design, data.common_design,
                              structural.common_coefficients, sizes, data.cluster_sizes,
                              structural.residual_variance, structural.level2_design,
                              structural.level2_coefficients, structural.cluster_precision,
                              structural.cluster_coefficients, cluster_conditional_cov_det,
                              structural.person_work);
    draw_level2_coefficients(structural.cluster_coefficients, structural.level2_design,
                             structural.cluster_precision, sizes, structural.level2_coefficients,
                             structural.cluster_work);
    draw_cluster_precision(structural.cluster_coefficients, structural.level2_design,
                           structural.level2_coefficients, sizes, structural.cluster_log_density,
                           structural.cluster_precision, *structural.cluster_scatter_regularized,
                           cluster_conditional_cov_det, structural.cluster_work);
  }
}

}  // namespace vk
