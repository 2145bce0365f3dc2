#include "tests/support/argument_arrays.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vk::testing {

namespace {

template <class T>
ArgumentArray array_of(const char* name, const std::vector<T>& v) {
  return {name, reinterpret_cast<const unsigned char*>(v.data()), v.size() * sizeof(T), sizeof(T)};
}

}  // namespace

std::vector<ArgumentArray> argument_arrays(const HostProblem& p) {
#define VEKODA_ARRAY(member) array_of(#member, p.member)
  return {VEKODA_ARRAY(responses),
          VEKODA_ARRAY(randomized_response_design),
          VEKODA_ARRAY(item_slopes),
          VEKODA_ARRAY(item_thresholds),
          VEKODA_ARRAY(person_traits),
          VEKODA_ARRAY(group_sizes),
          VEKODA_ARRAY(person_traits_mean),
          VEKODA_ARRAY(item_slopes_mean),
          VEKODA_ARRAY(item_thresholds_mean),
          VEKODA_ARRAY(fit_trace),
          VEKODA_ARRAY(item_intercepts_mean),
          VEKODA_ARRAY(item_trace),
          VEKODA_ARRAY(varying_covariates),
          VEKODA_ARRAY(common_covariates),
          VEKODA_ARRAY(level2_covariates),
          VEKODA_ARRAY(cluster_coefficients),
          VEKODA_ARRAY(common_coefficients),
          VEKODA_ARRAY(level2_coefficients),
          VEKODA_ARRAY(residual_variance),
          VEKODA_ARRAY(cluster_precision),
          VEKODA_ARRAY(level2_inclusion),
          VEKODA_ARRAY(cluster_sizes),
          VEKODA_ARRAY(level2_coefficients_trace),
          VEKODA_ARRAY(residual_variance_trace),
          VEKODA_ARRAY(common_coefficients_trace),
          VEKODA_ARRAY(run_record),
          VEKODA_ARRAY(cluster_coefficients_mean),
          VEKODA_ARRAY(cluster_covariance_trace),
          VEKODA_ARRAY(testlet_record)};
#undef VEKODA_ARRAY
}

void expect_same_arrays(const HostProblem& a, const HostProblem& b, const std::string& what) {
  const std::vector<ArgumentArray> x = argument_arrays(a), y = argument_arrays(b);
  for (std::size_t k = 0; k < x.size(); ++k) {
    ASSERT_EQ(x[k].size, y[k].size) << what << ": " << x[k].name;
    const std::size_t step = x[k].element_size;
    for (std::size_t at = 0; at < x[k].size; at += step)
      if (std::memcmp(x[k].bytes + at, y[k].bytes + at, step) != 0) {
        ADD_FAILURE() << what << ": " << x[k].name << " differs first at element " << at / step
                      << " (0-based)";
        break;
      }
  }
}

}  // namespace vk::testing
