// The block kernels of the ordinal model's steps: their arguments, and the
// scalar forms that the kernels of every path reproduce bit for bit
// (numeric/ordinal_kernels.h).  The steps call them through the table of the
// active path (numeric/vector_dispatch.h).
#pragma once

#include <cstddef>

namespace vk {

// The terms of the threshold step's likelihood ratio over a block of n rows.
// Row k has four Phi in four planes: phi[0][k] and phi[1][k] at the bounds
// of its true category under the proposed set, phi[2][k] and phi[3][k]
// under the current set, so that
//   pnew = phi[0][k] - phi[1][k],  pold = max(floor, phi[2][k] - phi[3][k]),
//   ratio[k] = pnew / pold,
//   log_report[k] = log(pold) at an ordinary cell (flag 0.0), else
//                   log(pold pt + (1 - pt) pf), the reported answer's
//                   probability under the forced-response design.
// A floor of -infinity leaves pold as it is (a NaN stays a NaN).
struct ThresholdRatioTerms {
  const double* phi[4];  // n each
  const double* flags;  // n, the design flags of the rows
  std::size_t n;
  double pt, pf, floor;
  double* ratio;       // n
  double* log_report;  // n
};

namespace scalar_steps {
void threshold_ratio_terms(const ThresholdRatioTerms& t);
}  // namespace scalar_steps

// Through the table of the active path.
void threshold_ratio_terms(const ThresholdRatioTerms& t);

}  // namespace vk
