#include <cmath>

#include "numeric/elementary_functions.h"
#include "numeric/normal_distribution.h"
#include "numeric/normal_distribution_constants.h"

namespace vk {

using namespace normal_constants;

// Phi(x) = erfc(z) / 2 with z = -x / sqrt(2).  In the lower tail the rounding
// of z itself would cost a relative error of about x^2 ulps (erfc falls off
// like exp(-z^2)), so there the residual z_lo of z (from an fma and the low
// part of 1/sqrt(2)) is added back to first order:
//   erfc(z + z_lo) = erfc(z) - z_lo * 2/sqrt(pi) * exp(-z^2) + O(z z_lo^2).
// Above x = -1 the effect is below half an ulp and the correction is skipped.
double DNORDF(double x) {
  const double z = -x * sqrt_half_hi;
  double p = 0.5 * vk::erfc(z);
  if (x < tail_correction_start && x > -INFINITY) {  // at -inf z_lo would be NaN
    const double z_lo = std::fma(-x, sqrt_half_hi, -z) - x * sqrt_half_lo;
    p -= z_lo * inv_sqrt_pi * vk::exp(-z * z);
  }
  return p;
}

float ANORDF(float x) { return static_cast<float>(DNORDF(static_cast<double>(x))); }

// For x >= 0, DNORDF(x) lies in [0.5, 1], where 1 - DNORDF(x) is exact; hence
// normal_cdf(x) + normal_cdf(-x) == 1 exactly.  -0.0 and NaN take the second
// branch.
double normal_cdf(double x) {
  if (x < 0.0) return 1.0 - DNORDF(-x);
  return DNORDF(x);
}

}  // namespace vk
