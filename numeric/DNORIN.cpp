#include <cmath>

#include "numeric/elementary_functions.h"
#include "numeric/fatal_error.h"
#include "numeric/format_real.h"
#include "numeric/normal_distribution.h"
#include "numeric/normal_distribution_constants.h"

namespace vk {

namespace {

using namespace normal_constants;

// Horner evaluation of c[0] + c[1] r + ... + c[7] r^7.
inline double poly7(const double (&c)[8], double r) {
  return ((((((c[7] * r + c[6]) * r + c[5]) * r + c[4]) * r + c[3]) * r + c[2]) * r + c[1]) * r +
         c[0];
}

}  // namespace

double DNORIN(double p) {
  // The negated test also catches NaN.
  if (!(p > 0.0 && p < 1.0))
    fatal_error("DNORIN: probability %s is outside (0, 1)", format_real(p).text);
  const double q = p - 0.5;  // exact for p in [0.25, 1)
  if (std::fabs(q) <= central_limit) {
    const double r = central_offset - q * q;
    return q * poly7(central_num, r) / poly7(central_den, r);
  }
  // The smaller tail probability; 1 - p is exact for p > 1/2.
  double r = std::sqrt(-vk::log(q < 0.0 ? p : 1.0 - p));
  double x;
  if (r <= near_limit) {
    r -= near_offset;
    x = poly7(near_num, r) / poly7(near_den, r);
  } else {
    r -= far_offset;
    x = poly7(far_num, r) / poly7(far_den, r);
  }
  return q < 0.0 ? -x : x;
}

}  // namespace vk
