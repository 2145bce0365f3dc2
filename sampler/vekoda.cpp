// The exported entry point.
#include "include/vekoda.h"

#include <xmmintrin.h>

#include "sampler/driver.h"
#include "sampler/host_arguments.h"
#include "sampler/validate_inputs.h"

namespace {

// The SSE control and status register of the calling thread, set aside for
// the call: the host may run with flush-to-zero, denormals-are-zero or
// another rounding mode (a program built with -ffast-math sets the first two
// at start-up), and every bit of a run depends on them.  The call runs under
// the default (round to nearest, subnormals kept, every exception masked)
// and the host gets its own value back, flags included, when the call
// returns.  A fatal error ends the process and restores nothing.
class DefaultFloatingPointState {
 public:
  static constexpr unsigned default_mxcsr = 0x1F80;
  DefaultFloatingPointState() : host_(_mm_getcsr()) { _mm_setcsr(default_mxcsr); }
  ~DefaultFloatingPointState() { _mm_setcsr(host_); }
  DefaultFloatingPointState(const DefaultFloatingPointState&) = delete;
  DefaultFloatingPointState& operator=(const DefaultFloatingPointState&) = delete;

 private:
  unsigned host_;
};

// noexcept: nothing may propagate into the host.  The only exception the
// library can meet is an allocation failure of the work storage, which then
// ends the process with the run-time's message (std::terminate).
void run_call(const vk::HostArguments& host) noexcept {
  const DefaultFloatingPointState floating_point_state;
  vk::validate_inputs(host);
  vk::run_sampler(host);
}

}  // namespace

extern "C" VEKODA_EXPORT void vekoda(
    double* responses, double* randomized_response_design, double* item_slopes,
    double* item_thresholds, double* person_traits, int32_t* n_persons, int32_t* n_items,
    int32_t* n_categories, int32_t* n_groups, double* group_sizes, int32_t* n_iterations,
    double* person_traits_mean, double* item_slopes_mean, double* item_thresholds_mean,
    double* fit_trace, double* item_intercepts_mean, double* item_trace,
    double* varying_covariates, double* common_covariates, double* level2_covariates,
    double* cluster_coefficients, double* common_coefficients, double* level2_coefficients,
    double* residual_variance, double* cluster_precision, int32_t* n_clusters,
    RegressionLayout* regression_layout, int32_t* level2_inclusion, double* cluster_sizes,
    double* level2_coefficients_trace, double* residual_variance_trace,
    double* common_coefficients_trace, double* run_record, double* cluster_coefficients_mean,
    double* cluster_covariance_trace, int32_t* n_testlets, double* testlet_record) {
  const vk::HostArguments host{
      responses, randomized_response_design, item_slopes, item_thresholds, person_traits,
      n_persons, n_items, n_categories, n_groups, group_sizes, n_iterations,
      person_traits_mean, item_slopes_mean, item_thresholds_mean, fit_trace,
      item_intercepts_mean, item_trace, varying_covariates, common_covariates,
      level2_covariates, cluster_coefficients, common_coefficients, level2_coefficients,
      residual_variance, cluster_precision, n_clusters, regression_layout, level2_inclusion,
      cluster_sizes, level2_coefficients_trace, residual_variance_trace,
      common_coefficients_trace, run_record, cluster_coefficients_mean,
      cluster_covariance_trace, n_testlets, testlet_record};
  run_call(host);
}
