// The step kernels of numeric/binary_steps.h and numeric/uniform_steps.h,
// written once over the lane type of numeric/vector_kernels.h and compiled
// once per instruction set: only the translation units
// numeric/vector_math_<path>.cpp include this header, after vector_kernels.h.
// Everything here has internal linkage (see vector_kernels.h).
//
// Each kernel reads its cells a block of lanes at a time and performs, lane
// by lane, the scalar form's operations in its order (the cell arithmetic is
// shared, numeric/binary_cell_forms.h); Phi is the block routine
// normal_cdf_n over a chunk of cells, DNORIN and the logarithm the block
// routines' per-block forms, and a block a form declines goes to the scalar
// routine, which gives the same bits.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "numeric/binary_cell_forms.h"
#include "numeric/binary_steps.h"
#include "numeric/normal_distribution.h"
#include "numeric/normal_distribution_constants.h"
#include "numeric/uniform_steps.h"
#include "numeric/vector_dispatch.h"
#include "numeric/vector_kernels.h"

namespace vk {
namespace {

// low_16_bits(truncate_to_int32(x)) lane by lane, as a double: the x86
// truncating conversion gives INT32_MIN for a NaN or a value outside the
// 32-bit range, as truncate_to_int32 does; the low 16 bits are then
// sign-extended by a shift pair.
inline __m128d truncated_code(__m128d x) {
  const __m128i i = _mm_cvttpd_epi32(x);
  return _mm_cvtepi32_pd(_mm_srai_epi32(_mm_slli_epi32(i, 16), 16));
}
#ifdef __AVX__
inline __m256d truncated_code(__m256d x) {
  const __m128i i = _mm256_cvttpd_epi32(x);
  return _mm256_cvtepi32_pd(_mm_srai_epi32(_mm_slli_epi32(i, 16), 16));
}
#endif
#ifdef __AVX512F__
// (Here and below the zero-masked forms with a full mask: the unmasked
// intrinsics trip false uninitialised-value warnings in GCC 12.)
inline __m512d truncated_code(__m512d x) {
  const __m256i i = _mm512_maskz_cvttpd_epi32(0xff, x);
  return _mm512_maskz_cvtepi32_pd(0xff, _mm256_srai_epi32(_mm256_slli_epi32(i, 16), 16));
}
#endif

// The uniform lanes' rounds (park_miller::uniform_lane_steps) in 64-bit
// integer lanes: the 32 x 32 bit product, the two folds at 2^31 and the
// conversion to double of a value below 2^31, exact as 2^52 + x with x in the
// low mantissa bits, less 2^52.
inline void uniform_rounds_128(std::uint32_t* states, double* out, std::size_t n) {
  using namespace park_miller;
  constexpr std::size_t vectors = lanes / 2;
  __m128i x[vectors];
  for (std::size_t v = 0; v < vectors; ++v)
    x[v] = _mm_set_epi64x(states[2 * v + 1], states[2 * v]);
  const __m128i a = _mm_set1_epi64x(lane_multiplier), low31 = _mm_set1_epi64x(modulus);
  const __m128i exponent = _mm_set1_epi64x(0x4330000000000000);
  const __m128d offset = _mm_set1_pd(0x1p52), to_unit = _mm_set1_pd(scale);
  for (std::size_t k = 0; k < n; k += lanes)
    for (std::size_t v = 0; v < vectors; ++v) {
      const __m128i p = _mm_mul_epu32(a, x[v]);
      __m128i r = _mm_add_epi64(_mm_and_si128(p, low31), _mm_srli_epi64(p, 31));
      r = _mm_add_epi64(_mm_and_si128(r, low31), _mm_srli_epi64(r, 31));
      x[v] = r;
      const __m128d value = _mm_sub_pd(_mm_castsi128_pd(_mm_or_si128(r, exponent)), offset);
      _mm_storeu_pd(out + k + 2 * v, _mm_mul_pd(value, to_unit));
    }
  for (std::size_t v = 0; v < vectors; ++v) {
    states[2 * v] = static_cast<std::uint32_t>(_mm_cvtsi128_si64(x[v]));
    states[2 * v + 1] = static_cast<std::uint32_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(x[v], x[v])));
  }
}

#ifdef __AVX512F__
inline void uniform_rounds_512(std::uint32_t* states, double* out, std::size_t n) {
  using namespace park_miller;
  static_assert(lanes == 8);
  __m512i x = _mm512_maskz_cvtepu32_epi64(0xff, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(states)));
  const __m512i a = _mm512_set1_epi64(lane_multiplier), low31 = _mm512_set1_epi64(modulus);
  const __m512i exponent = _mm512_set1_epi64(0x4330000000000000);
  const __m512d offset = _mm512_set1_pd(0x1p52), to_unit = _mm512_set1_pd(scale);
  for (std::size_t k = 0; k < n; k += lanes) {
    const __m512i p = _mm512_maskz_mul_epu32(0xff, a, x);
    __m512i r = _mm512_add_epi64(_mm512_and_epi64(p, low31), _mm512_maskz_srli_epi64(0xff, p, 31));
    r = _mm512_add_epi64(_mm512_and_epi64(r, low31), _mm512_maskz_srli_epi64(0xff, r, 31));
    x = r;
    const __m512d value = _mm512_sub_pd(_mm512_castsi512_pd(_mm512_or_epi64(r, exponent)), offset);
    _mm512_storeu_pd(out + k, _mm512_mul_pd(value, to_unit));
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(states), _mm512_maskz_cvtepi64_epi32(0xff, x));
}
#endif

template <class L>
struct StepKernels {
  using K = Kernels<L>;
  using V = typename K::V;
  using M = typename K::M;
  static constexpr std::size_t lanes = K::lanes;

  [[gnu::always_inline]] static V log(V x) {
    V y;
    K::log(x, y);
    return y;
  }

  static V code_of(V x) { return truncated_code(x); }

  // The steps below go a chunk of cells at a time: the linear predictors of
  // the chunk into a buffer, Phi over them by the block routine normal_cdf_n,
  // then the rest of each cell's work block by block.  Each pass is a loop of
  // independent blocks with no branch that depends on the data, so that the
  // long dependency chains of neighbouring blocks overlap.
  static constexpr std::size_t chunk = 64 * lanes;

  template <class Eta>
  static void Phi_of_chunk(std::size_t m, Eta&& eta_of, double* eta, double* Phi) {
    for (std::size_t k = 0; k < m; k += lanes) {
      const std::size_t used = K::lanes_used(m, k);
      K::store(eta + k, eta_of(k, used), used);
    }
    K::normal_cdf_n(eta, Phi, m);
  }

  // --- the binary item log-likelihoods --------------------------------------

  // The terms in vector form, summed in row order; the second logarithm only
  // for a block where some lane weighs it.
  static double binary_log_likelihood_sum(const BinaryLikelihoodCells& c, double total) {
    using namespace binary_cells;
    double eta[chunk], Phi[chunk];
    double sum = total;
    for (std::size_t start = 0; start < c.n; start += chunk) {
      const std::size_t m = c.n - start < chunk ? c.n - start : chunk;
      const double *trait_mean = c.trait_mean + start, *offset = c.offset + start;
      const double *truth = c.truth + start, *mask = c.mask + start;
      Phi_of_chunk(
          m,
          [&](std::size_t k, std::size_t used) {
            return likelihood_eta(K::load(trait_mean + k, used, 0.0), K::load(offset + k, used, 0.0), c.slope,
                                  c.intercept);
          },
          eta, Phi);
      for (std::size_t k = 0; k < m; k += lanes) {
        const std::size_t used = K::lanes_used(m, k);
        const V p = probability_of_zero(K::load(Phi + k, used, 0.5));
        const V w = c.imputing ? K::splat(1.0) : K::load(mask + k, used, 1.0);
        V l, wl, wz;
        log_likelihood_term(p, K::load(truth + k, used, 0.0), w, c.imputing, code_of, l, wl, wz);
        const M second = wz != 0.0;
        const V log_p = K::any(second) ? select(second, log(p), K::splat(0.0)) : K::splat(0.0);
        const V terms = wl * log(l) + wz * log_p;
        if (used == lanes) {
          for (std::size_t i = 0; i < lanes; ++i) sum += terms[i];
        } else {
          for (std::size_t i = 0; i < used; ++i) sum += terms[i];
        }
      }
    }
    return sum;
  }

  // --- the binary latent draw -----------------------------------------------

  static bool binary_cells_are_plain(const BinaryDrawCells& c) {
    using namespace binary_cells;
    for (std::size_t k = 0; k < c.n; k += lanes) {
      const std::size_t used = K::lanes_used(c.n, k);
      const V answers = K::load(c.responses + k, used, 0.0);
      const M flagged = is_code_one(K::load(c.flags + k, used, 0.0));
      const V truth = select(flagged, K::load(c.truth + k, used, 0.0), answers);
      K::store(c.truth + k, truth, used);
      M plain = is_code_one(K::load(c.mask + k, used, 1.0)) & is_code_zero_or_one(truth);
      if (c.design_draws) plain = plain & ~(flagged & is_code_zero_or_one(answers));
      if (!K::all(plain)) return false;
    }
    return true;
  }

  // DNORIN's central form and the latent value eta + DNORIN(p) of m cells
  // from q = p - 1/2, two blocks side by side: the four Horner chains of a
  // pair interleave, each evaluated as K::DNORIN_central evaluates it.
  static void central_latent_values(std::size_t m, const double* eta, const double* q_of, double* latent) {
    using namespace normal_constants;
    std::size_t k = 0;
    for (; k + 2 * lanes <= m; k += 2 * lanes) {
      const V q0 = K::load(q_of + k, lanes, 0.0), q1 = K::load(q_of + k + lanes, lanes, 0.0);
      const V r0 = central_offset - q0 * q0, r1 = central_offset - q1 * q1;
      V n0 = central_num[7] * r0 + central_num[6], n1 = central_num[7] * r1 + central_num[6];
      V d0 = central_den[7] * r0 + central_den[6], d1 = central_den[7] * r1 + central_den[6];
      for (int c = 5; c >= 0; --c) {
        n0 = n0 * r0 + central_num[c];
        n1 = n1 * r1 + central_num[c];
        d0 = d0 * r0 + central_den[c];
        d1 = d1 * r1 + central_den[c];
      }
      K::store(latent + k, K::load(eta + k, lanes, 0.0) + q0 * n0 / d0, lanes);
      K::store(latent + k + lanes, K::load(eta + k + lanes, lanes, 0.0) + q1 * n1 / d1, lanes);
    }
    for (; k < m; k += lanes) {
      const std::size_t used = K::lanes_used(m, k);
      K::store(latent + k, K::load(eta + k, used, 0.0) + K::DNORIN_central(K::load(q_of + k, used, 0.0)), used);
    }
  }

  // Per chunk of cells: eta and Phi; then per block the truncation
  // probability, the far-tail cells listed and DNORIN's tail lanes set aside
  // (every lane is written to the list, and the count advances over the tail
  // lanes only: no branch per lane); then DNORIN's central form and the
  // latent value on every cell; then the tail forms on the tail lanes, in
  // full blocks (as DNORIN_n does), written over theirs.  A block with a
  // probability that is not a number goes to the scalar routine, which
  // reports it.
  static std::size_t binary_plain_latent_draw(const BinaryPlainDraw& d) {
    using namespace binary_cells;
    double eta[chunk], Phi[chunk], q_of[chunk], tail_p[chunk];
    std::size_t tail_at[chunk];
    std::size_t far = 0;
    for (std::size_t start = 0; start < d.n; start += chunk) {
      const std::size_t m = d.n - start < chunk ? d.n - start : chunk;
      const double *theta = d.theta + start, *offset = d.offset + start;
      const double *truth = d.truth + start, *uniforms = d.uniforms + start;
      double* const latent = d.latent + start;
      Phi_of_chunk(
          m,
          [&](std::size_t k, std::size_t used) {
            return draw_eta(K::load(theta + k, used, 0.0), K::load(offset + k, used, 0.0), d.slope, d.intercept);
          },
          eta, Phi);
      std::size_t tails = 0;
      for (std::size_t k = 0; k < m; k += lanes) {
        const std::size_t used = K::lanes_used(m, k);
        const unsigned used_bits = (1u << used) - 1;
        const V true_one = select(is_code_one(K::load(truth + k, used, 0.0)), K::splat(1.0), K::splat(0.0));
        V p = truncation_probability(K::load(Phi + k, used, 0.5), true_one, K::load(uniforms + k, used, 0.5));
        const M far_tail = (p == 0.0) | (p == 1.0);
        for (unsigned bits = L::bits(far_tail) & used_bits; bits != 0; bits &= bits - 1)
          d.far_cells[far++] = static_cast<std::int32_t>(start + k + static_cast<unsigned>(__builtin_ctz(bits)));
        p = select(far_tail, K::splat(0.5), p);
        if (!K::all((p > 0.0) & (p < 1.0))) {
          for (std::size_t i = 0; i < used; ++i) latent[k + i] = eta[k + i] + vk::DNORIN(p[i]);
          K::store(q_of + k, K::splat(0.0), lanes);
          continue;
        }
        const V q = p - 0.5;
        const unsigned tail_bits = L::bits(K::abs(q) > K::splat(normal_constants::central_limit)) & used_bits;
        for (std::size_t i = 0; i < lanes; ++i) {
          tail_p[tails] = p[i];
          tail_at[tails] = k + i;
          tails += (tail_bits >> i) & 1u;
        }
        K::store(q_of + k, q, lanes);
      }
      central_latent_values(m, eta, q_of, latent);
      for (std::size_t t = 0; t < tails; t += lanes) {
        const std::size_t used = K::lanes_used(tails, t);
        V y;
        if (K::DNORIN_tail(K::load(tail_p + t, used, 0.01), y)) {
          for (std::size_t i = 0; i < used; ++i) latent[tail_at[t + i]] = eta[tail_at[t + i]] + y[i];
        } else {
          for (std::size_t i = 0; i < used; ++i)
            latent[tail_at[t + i]] = eta[tail_at[t + i]] + vk::DNORIN(tail_p[t + i]);
        }
      }
    }
    return far;
  }

  // --- the uniform stream ---------------------------------------------------

  static void uniform_lane_steps(std::uint32_t* states, double* out, std::size_t n) {
#ifdef __AVX512F__
    if constexpr (lanes == 8) {
      uniform_rounds_512(states, out, n);
      return;
    }
#endif
    uniform_rounds_128(states, out, n);
  }

  static constexpr VectorKernels::Steps table = {binary_log_likelihood_sum, binary_cells_are_plain,
                                                 binary_plain_latent_draw, uniform_lane_steps};
};

}  // namespace
}  // namespace vk
