#include "numeric/ordinal_steps.h"

#include "numeric/elementary_functions.h"
#include "numeric/vector_dispatch.h"

namespace vk {

namespace scalar_steps {

void threshold_ratio_terms(const ThresholdRatioTerms& t) {
  const std::size_t n = t.n;
  const double forced = (1.0 - t.pt) * t.pf;
  for (std::size_t k = 0; k < n; ++k) {
    const double pnew = t.phi[0][k] - t.phi[1][k];
    double pold = t.phi[2][k] - t.phi[3][k];
    if (pold < t.floor) pold = t.floor;
    t.ratio[k] = pnew / pold;
    t.log_report[k] = vk::log(t.flags[k] == 0.0 ? pold : pold * t.pt + forced);
  }
}

void threshold_ratio_arguments(const ThresholdRatioArguments& t) {
  for (std::size_t k = 0; k < t.n; ++k) threshold_ratio_arguments_row(t, k);
}

OrdinaryCellCounts ordinary_cell_bounds(const OrdinaryCellBounds& t) {
  OrdinaryCellCounts r{t.count, 0};
  for (std::size_t k = 0; k < t.n; ++k) r.others += ordinary_cell_bounds_row(t, k, r.count) ? 0 : 1;
  return r;
}

}  // namespace scalar_steps

void threshold_ratio_terms(const ThresholdRatioTerms& t) {
  active_vector_kernels().ordinal.threshold_ratio_terms(t);
}

void threshold_ratio_arguments(const ThresholdRatioArguments& t) {
  active_vector_kernels().ordinal.threshold_ratio_arguments(t);
}

OrdinaryCellCounts ordinary_cell_bounds(const OrdinaryCellBounds& t) {
  return active_vector_kernels().ordinal.ordinary_cell_bounds(t);
}

}  // namespace vk
