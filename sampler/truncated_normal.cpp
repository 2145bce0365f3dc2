#include "sampler/truncated_normal.h"

#include <cmath>
#include <limits>

#include "numeric/elementary_functions.h"
#include "numeric/normal_distribution.h"

namespace vk {

namespace {

// Smallest tail probability handed to DNORIN at full precision.
constexpr double smallest_tail_probability = std::numeric_limits<double>::min();

// t > |c| with P(|X| > t | |X| > |c|) = tail_fraction, to the leading order of
// the far tail.
double far_tail_point(double c, double log_tail_fraction) {
  return std::sqrt(c * c - 2.0 * log_tail_fraction);
}

}  // namespace

double normal_above_by_inversion(double p, double c, double u) {
  if (p != 0.0 && p != 1.0) return DNORIN(p);
  const double tail = (1.0 - u) * DNORDF(-c);
  if (tail >= smallest_tail_probability) return -DNORIN(tail);
  return far_tail_point(c, vk::log1p(-u));
}

double normal_below_by_inversion(double p, double c, double u) {
  if (p != 0.0 && p != 1.0) return DNORIN(p);
  const double tail = u * DNORDF(c);
  if (tail >= smallest_tail_probability) return DNORIN(tail);
  return -far_tail_point(c, vk::log(u));
}

double normal_between_by_inversion(double p, double lo, double hi, double u) {
  if (p != 0.0 && p != 1.0) return DNORIN(p);
  if (p == 1.0) {
    // Both points high: 1 - p from the upper-tail probabilities.
    const double near_tail = DNORDF(-lo);
    const double tail = near_tail - u * (near_tail - DNORDF(-hi));
    if (tail >= smallest_tail_probability) return -DNORIN(tail);
    const double r = vk::exp(-0.5 * (hi - lo) * (hi + lo));
    return far_tail_point(lo, vk::log1p(-u * (1.0 - r)));
  }
  // Both points low: p from the lower-tail probabilities.
  const double near_tail = DNORDF(hi), far_tail = DNORDF(lo);
  const double tail = far_tail + u * (near_tail - far_tail);
  if (tail >= smallest_tail_probability) return DNORIN(tail);
  const double rho = vk::exp(-0.5 * (hi - lo) * -(hi + lo));
  return -far_tail_point(hi, vk::log(u + (1.0 - u) * rho));
}

}  // namespace vk
