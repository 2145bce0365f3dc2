#include <cmath>

#include "numeric/deviates.h"
#include "numeric/elementary_functions.h"
#include "numeric/fatal_error.h"
#include "numeric/format_real.h"
#include "numeric/random_stream.h"

namespace vk {

namespace {

// Marsaglia and Tsang (2000), "A simple method for generating gamma
// variables", for shape a >= 1: with d = a - 1/3 and c = 1/sqrt(9d), a
// standard normal x gives the candidate d v, v = (1 + c x)^3, accepted with
// probability exp(x^2/2 + d - d v + d log v), tested first against the
// squeeze 1 - 0.0331 x^4.  The normal is one uniform by inversion.  About
// 1.05 candidates per deviate for a = 1, fewer for larger a.
double marsaglia_tsang(double a) {
  const double d = a - 1.0 / 3.0;
  const double c = 1.0 / std::sqrt(9.0 * d);
  for (;;) {
    const double x = normal_deviate();
    double v = 1.0 + c * x;
    if (v <= 0.0) continue;
    v = v * v * v;
    const double u = uniform_deviate();
    const double x2 = x * x;
    if (u < 1.0 - 0.0331 * x2 * x2) return d * v;
    if (vk::log(u) < 0.5 * x2 + d * (1.0 - v + vk::log(v))) return d * v;
  }
}

}  // namespace

// Shape a < 1: Gamma(a) = Gamma(a + 1) * u^(1/a) with u uniform and
// independent.  For very small a the power underflows to 0 with probability
// about exp(-744 a) (the double range ends there), e.g. 6e-4 at a = 0.01.
double DRNGAM(double shape) {
  if (!(shape > 0.0 && shape < INFINITY))
    fatal_error("DRNGAM: shape %s is not a positive finite number", format_real(shape).text);
  if (shape >= 1.0) return marsaglia_tsang(shape);
  const double g = marsaglia_tsang(shape + 1.0);
  return g * vk::pow(uniform_deviate(), 1.0 / shape);
}

// Chi-square(df) = 2 Gamma(df / 2).
double DRNCHI(double degrees_of_freedom) {
  if (!(degrees_of_freedom > 0.0 && degrees_of_freedom < INFINITY))
    fatal_error("DRNCHI: degrees of freedom %s is not a positive finite number",
                format_real(degrees_of_freedom).text);
  return 2.0 * DRNGAM(0.5 * degrees_of_freedom);
}

}  // namespace vk
