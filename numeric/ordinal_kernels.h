// The block kernels of the ordinal model's steps (numeric/ordinal_steps.h),
// written once over the lane type of numeric/vector_kernels.h and included by
// each per-path translation unit after it.  Each lane performs the scalar
// form's operations in its order.
#pragma once

#include <cmath>
#include <cstdint>

#include "numeric/ordinal_steps.h"
#include "numeric/vector_dispatch.h"
#include "numeric/vector_kernels.h"

namespace vk {
namespace {

template <class L>
struct OrdinalKernels {
  using B = Kernels<L>;
  using V = typename B::V;
  using M = typename B::M;
  static constexpr std::size_t lanes = B::lanes;

  // The vector forms that select thresholds by category hold the slots of a
  // set splatted, for at most this many categories; more take the scalar form.
  static constexpr std::int32_t vector_categories = 8;
  struct SplatSlots {
    V at[vector_categories + 1];  // slot c + 1 at [c]
    SplatSlots(const double* slot, std::size_t stride, std::int32_t K) {
      for (std::int32_t c = 0; c <= K; ++c) at[c] = B::splat(slot[static_cast<std::size_t>(c) * stride]);
    }
  };
  struct SplatCategories {
    V of[vector_categories + 1];  // c at [c]
    explicit SplatCategories(std::int32_t K) {
      for (std::int32_t c = 0; c <= K; ++c) of[c] = B::splat(static_cast<double>(c));
    }
  };

  // Spare lanes of a partial block: pnew = pold = 1, an ordinary cell.
  static void threshold_ratio_terms(const ThresholdRatioTerms& t) {
    const std::size_t n = t.n;
    const double forced = (1.0 - t.pt) * t.pf;
    for (std::size_t k = 0; k < n; k += lanes) {
      const std::size_t used = B::lanes_used(n, k);
      const V pnew = B::load(t.phi[0] + k, used, 1.0) - B::load(t.phi[1] + k, used, 0.0);
      V pold = B::load(t.phi[2] + k, used, 1.0) - B::load(t.phi[3] + k, used, 0.0);
      pold = pold < B::splat(t.floor) ? B::splat(t.floor) : pold;
      B::store(t.ratio + k, pnew / pold, used);
      const V flag = B::load(t.flags + k, used, 0.0);
      B::store(t.log_report + k, L::log(flag == B::splat(0.0) ? pold : pold * t.pt + forced), used);
    }
  }

  // Whole blocks of rows in vector form, the category found by comparing the
  // response with each of 1..K (so a non-whole or out-of-range response
  // matches none and leaves its row to the caller), the thresholds selected
  // by it; the arguments are then appended lane by lane in row order, as the
  // scalar form appends them.  The rows after the last whole block take the
  // scalar form.
  static OrdinaryCellCounts ordinary_cell_bounds(const OrdinaryCellBounds& t) {
    // Local copies: the stores below could otherwise alias t.
    const double *const theta = t.theta, *const mask = t.mask, *const flags = t.flags,
                        *const responses = t.responses;
    double *const truth = t.truth, *const mm_out = t.mm, *const args = t.args;
    std::int32_t *const lower_at = t.lower_at, *const upper_at = t.upper_at;
    const std::int32_t K = t.K, zero_at = t.zero_at, one_at = t.one_at, other_at = t.other_at;
    const std::size_t n = K <= vector_categories ? t.n : 0;
    const SplatSlots tau(t.tau, t.tau_stride, n ? K : 0);
    const SplatCategories category(n ? K : 0);
    const V slope = B::splat(t.slope), one = B::splat(1.0), top = B::splat(static_cast<double>(K));
    std::int32_t count = t.count;
    std::size_t others = 0, k = 0;
    for (; k + lanes <= n; k += lanes) {
      const V mm = B::load(theta + k, lanes, 0.0) * slope;
      B::store(mm_out + k, mm, lanes);
      const V y = B::load(responses + k, lanes, 0.0);
      M whole{};
      V lower = B::splat(0.0), upper = B::splat(0.0);
      for (std::int32_t c = 1; c <= K; ++c) {
        const M is_c = y == category.of[c];
        whole |= is_c;
        lower = is_c ? tau.at[c - 1] : lower;
        upper = is_c ? tau.at[c] : upper;
      }
      const M ordinary = whole & (B::load(mask + k, lanes, 0.0) == one) &
                         (B::load(flags + k, lanes, 1.0) == B::splat(0.0));
      // A bitwise select: GCC turns a conditional over loaded lanes into a
      // branch per lane.
      const M held = reinterpret_cast<M>(B::load(truth + k, lanes, 0.0));
      B::store(truth + k, reinterpret_cast<V>((reinterpret_cast<M>(y) & ordinary) | (held & ~ordinary)), lanes);
      const unsigned is_ordinary = L::bits(ordinary), first = L::bits(y == one), last = L::bits(y == top);
      double lo[lanes], hi[lanes];
      B::store(lo, lower - mm, lanes);
      B::store(hi, upper - mm, lanes);
      for (unsigned i = 0; i < lanes; ++i) {
        if (!(is_ordinary >> i & 1u)) {
          lower_at[k + i] = other_at;
          ++others;
          continue;
        }
        const std::int32_t need_lower = !(first >> i & 1u), need_upper = !(last >> i & 1u);
        args[count] = lo[i];
        lower_at[k + i] = need_lower ? count : zero_at;
        count += need_lower;
        args[count] = hi[i];
        upper_at[k + i] = need_upper ? count : one_at;
        count += need_upper;
      }
    }
    OrdinaryCellCounts r{count, others};
    for (; k < t.n; ++k) r.others += ordinary_cell_bounds_row(t, k, r.count) ? 0 : 1;
    return r;
  }

  // Whole blocks of rows in vector form, the slots selected by comparing the
  // true category with each of 1..K; a block with a category that matches
  // none, and the rows after the last whole block, take the scalar form.
  static void threshold_ratio_arguments(const ThresholdRatioArguments& t) {
    const double *const theta = t.theta, *const truth = t.truth;
    double *const new_lower = t.phi[0], *const new_upper = t.phi[1], *const old_lower = t.phi[2],
                  *const old_upper = t.phi[3];
    const std::int32_t K = t.K;
    const std::size_t n = K <= vector_categories ? t.n : 0;
    const SplatSlots proposed(t.proposed, 1, n ? K : 0), current(t.current, 1, n ? K : 0);
    const SplatCategories category(n ? K : 0);
    const V slope = B::splat(t.slope);
    std::size_t k = 0;
    for (; k + lanes <= n; k += lanes) {
      const V eta = slope * B::load(theta + k, lanes, 0.0);
      const V y = B::load(truth + k, lanes, 0.0);
      M matched{};
      V p_lo = B::splat(0.0), p_hi = p_lo, c_lo = p_lo, c_hi = p_lo;
      for (std::int32_t c = 1; c <= K; ++c) {
        const M is_c = y == category.of[c];
        matched |= is_c;
        p_lo = is_c ? proposed.at[c - 1] : p_lo;
        p_hi = is_c ? proposed.at[c] : p_hi;
        c_lo = is_c ? current.at[c - 1] : c_lo;
        c_hi = is_c ? current.at[c] : c_hi;
      }
      if (!B::all(matched)) {
        for (std::size_t i = 0; i < lanes; ++i) threshold_ratio_arguments_row(t, k + i);
        continue;
      }
      B::store(new_lower + k, eta - p_lo, lanes);
      B::store(new_upper + k, eta - p_hi, lanes);
      B::store(old_lower + k, eta - c_lo, lanes);
      B::store(old_upper + k, eta - c_hi, lanes);
    }
    for (; k < t.n; ++k) threshold_ratio_arguments_row(t, k);
  }

  static constexpr VectorKernels::OrdinalSteps table = {threshold_ratio_terms, ordinary_cell_bounds,
                                                        threshold_ratio_arguments};
};

}  // namespace
}  // namespace vk
