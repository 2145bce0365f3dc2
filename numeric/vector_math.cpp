#include "numeric/vector_math.h"

#include <cmath>

#include "numeric/normal_distribution.h"

namespace vk {

void normal_cdf_n(const double* x, double* out, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k) out[k] = normal_cdf(x[k]);
}

void DNORIN_n(const double* p, double* out, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k) out[k] = DNORIN(p[k]);
}

void log_n(const double* x, double* out, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k) out[k] = std::log(x[k]);
}

}  // namespace vk
