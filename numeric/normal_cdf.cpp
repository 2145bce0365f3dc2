#include <cmath>

#include "numeric/elementary_functions.h"
#include "numeric/normal_distribution.h"
#include "numeric/normal_distribution_constants.h"
#include "numeric/normal_upper_half.h"

namespace vk {

using namespace normal_constants;

// For x >= 0, Cody's approximations (numeric/normal_upper_half.h): measured
// against 200-bit references, DNORDF is within 1.92 ulps (the largest error
// at x = 0.66376, just above the central form).  They need no erfc, the
// costly part of the lower tail.
//
// For x < 0 (and NaN), Phi(x) = erfc(z) / 2 with z = -x / sqrt(2), accurate
// relative to the tail probability itself.  The rounding of z would cost a
// relative error of about x^2 ulps (erfc falls off like exp(-z^2)), so below
// x = -1 the residual z_lo of z (from an fma and the low part of 1/sqrt(2))
// is added back to first order:
//   erfc(z + z_lo) = erfc(z) - z_lo * 2/sqrt(pi) * exp(-z^2) + O(z z_lo^2).
// Above x = -1 the effect is below half an ulp and the correction is skipped.
double DNORDF(double x) {
  if (x >= 0.0) {
    namespace u = normal_upper_half;
    if (x <= u::central_limit) return u::central(x);
    if (!(x < u::saturation)) return 1.0;
    const double ratio = x <= u::sqrt_32 ? u::mid_ratio(x) : u::far_ratio(x);
    return u::from_tail(x, ratio, [](double y) { return vk::exp(y); });
  }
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
