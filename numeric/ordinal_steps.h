// The block kernels of the ordinal model's steps: their arguments, and the
// scalar forms that the kernels of every path reproduce bit for bit
// (numeric/ordinal_kernels.h).  The steps call them through the table of the
// active path (numeric/vector_dispatch.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "numeric/truncation.h"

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

// The ordinal draw's bounds of the ordinary cells of one item over a run of
// n rows.  At every row mm[k] = theta[k] slope.  A row is ordinary when
// mask[k] == 1.0, flags[k] == 0.0 and responses[k] is a whole number c in
// 1..K; then truth[k] = responses[k], and the Phi arguments of its bounds,
//   tau(c) - mm[k] unless c = 1,  tau(c+1) - mm[k] unless c = K,
// are appended to args from place `count` on, lower then upper, their places
// written to lower_at[k] and upper_at[k] (zero_at and one_at for the
// constant bounds).  Every other row gets lower_at[k] = other_at and is left
// to the caller.  Threshold slot c is tau[(c - 1) tau_stride].  An unneeded
// argument is written at the next free place and overwritten by the next.
struct OrdinaryCellBounds {
  const double* theta;
  double slope;
  const double *mask, *flags, *responses;  // n each
  double* truth;                           // n
  const double* tau;
  std::size_t tau_stride;
  std::int32_t K;
  std::size_t n;
  double* mm;    // n
  double* args;  // room for 2 n + 1 beyond count
  std::int32_t count;
  std::int32_t *lower_at, *upper_at;  // n each
  std::int32_t zero_at, one_at, other_at;
};

// The places used after the run's arguments, and the rows left to the caller.
struct OrdinaryCellCounts {
  std::int32_t count;
  std::size_t others;
};

// One row of OrdinaryCellBounds, the scalar form; whether it is ordinary.
inline bool ordinary_cell_bounds_row(const OrdinaryCellBounds& t, std::size_t k, std::int32_t& count) {
  const double mm = t.theta[k] * t.slope;
  t.mm[k] = mm;
  const double y = t.responses[k];
  const std::int32_t c = truncate_to_int32(y);
  if (!(t.mask[k] == 1.0 && t.flags[k] == 0.0 && y == static_cast<double>(c) && c >= 1 && c <= t.K)) {
    t.lower_at[k] = t.other_at;
    return false;
  }
  t.truth[k] = y;
  const double* const slot = t.tau + static_cast<std::size_t>(c - 1) * t.tau_stride;
  t.args[count] = slot[0] - mm;
  t.lower_at[k] = c == 1 ? t.zero_at : count;
  count += c == 1 ? 0 : 1;
  t.args[count] = slot[t.tau_stride] - mm;
  t.upper_at[k] = c == t.K ? t.one_at : count;
  count += c == t.K ? 0 : 1;
  return true;
}

// The Phi arguments of the threshold step's likelihood ratio over a block of
// n rows, in the four planes of ThresholdRatioTerms: with eta = slope
// theta[k] and y = truncate_to_int32(truth[k]) the row's true category,
//   phi[0][k] = eta - proposed(y),  phi[1][k] = eta - proposed(y + 1),
//   phi[2][k] = eta - current(y),   phi[3][k] = eta - current(y + 1),
// slot c of a set at [c - 1].  y is one of 1..K.
struct ThresholdRatioArguments {
  const double *theta, *truth;  // n each
  double slope;
  const double *proposed, *current;  // K + 1 each
  std::int32_t K;
  std::size_t n;
  double* phi[4];  // n each
};

// One row of ThresholdRatioArguments, the scalar form.
inline void threshold_ratio_arguments_row(const ThresholdRatioArguments& t, std::size_t k) {
  const double eta = t.slope * t.theta[k];
  const std::size_t y = static_cast<std::size_t>(truncate_to_int32(t.truth[k]));
  t.phi[0][k] = eta - t.proposed[y - 1];
  t.phi[1][k] = eta - t.proposed[y];
  t.phi[2][k] = eta - t.current[y - 1];
  t.phi[3][k] = eta - t.current[y];
}

namespace scalar_steps {
void threshold_ratio_terms(const ThresholdRatioTerms& t);
void threshold_ratio_arguments(const ThresholdRatioArguments& t);
OrdinaryCellCounts ordinary_cell_bounds(const OrdinaryCellBounds& t);
}  // namespace scalar_steps

// Through the table of the active path.
void threshold_ratio_terms(const ThresholdRatioTerms& t);
void threshold_ratio_arguments(const ThresholdRatioArguments& t);
OrdinaryCellCounts ordinary_cell_bounds(const OrdinaryCellBounds& t);

}  // namespace vk
