// The block kernels of the ordinal model's steps (numeric/ordinal_steps.h),
// written once over the lane type of numeric/vector_kernels.h and included by
// each per-path translation unit after it.  Each lane performs the scalar
// form's operations in its order.
#pragma once

#include <cmath>

#include "numeric/ordinal_steps.h"
#include "numeric/vector_dispatch.h"
#include "numeric/vector_kernels.h"

namespace vk {
namespace {

template <class L>
struct OrdinalKernels {
  using B = Kernels<L>;
  using V = typename B::V;
  static constexpr std::size_t lanes = B::lanes;

  // Spare lanes of a partial block: pnew = pold = 1, an ordinary cell.
  static void threshold_ratio_terms(const ThresholdRatioTerms& t) {
    const std::size_t n = t.n;
    const double forced = (1.0 - t.pt) * t.pf;
    for (std::size_t k = 0; k < n; k += lanes) {
      const std::size_t used = n - k < lanes ? n - k : lanes;
      const V pnew = B::load(t.phi[0] + k, used, 1.0) - B::load(t.phi[1] + k, used, 0.0);
      V pold = B::load(t.phi[2] + k, used, 1.0) - B::load(t.phi[3] + k, used, 0.0);
      pold = pold < B::splat(t.floor) ? B::splat(t.floor) : pold;
      B::store(t.ratio + k, pnew / pold, used);
      const V flag = B::load(t.flags + k, used, 0.0);
      B::store(t.log_report + k, L::log(flag == B::splat(0.0) ? pold : pold * t.pt + forced), used);
    }
  }

  static constexpr VectorKernels::OrdinalSteps table = {threshold_ratio_terms};
};

}  // namespace
}  // namespace vk
