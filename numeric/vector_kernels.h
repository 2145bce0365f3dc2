// The block routines of numeric/vector_math.h, written once over a SIMD lane
// type and compiled once per instruction set: only the translation units
// numeric/vector_math_<path>.cpp include this header, each after defining its
// lane type.  Everything here has internal linkage, so that no function
// compiled for a wider instruction set can stand in for another translation
// unit's copy at link time.
//
// The lane type L provides
//   V, any(m), all(m), sqrt  the vector of doubles (a GCC vector type), the
//                          reductions of a comparison result and the square
//                          root: the register helpers below, one per width;
//   log, exp, erfc         lanewise, the library's functions at this width
//                          (same bits as the scalar ones);
//   fused                  whether fma(a, b, c) (one rounding) is offered;
//                          the library's paths have none: they evaluate
//                          every product and sum as the scalar routines do.
//
// Each lane performs the scalar routine's floating-point operations in the
// scalar routine's order; branches become selects between both results, and
// what is rare and costly (the far tail of DNORIN, invalid probabilities)
// sends its block of lanes back to the scalar routine, which gives the same
// bits.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "numeric/elementary_functions.h"
#include "numeric/normal_distribution.h"
#include "numeric/normal_distribution_constants.h"

namespace vk {
namespace {

struct Sse2Registers {
  using V = __m128d;
  template <class M>
  static bool any(M m) {
    return _mm_movemask_pd(reinterpret_cast<__m128d>(m)) != 0;
  }
  template <class M>
  static bool all(M m) {
    return _mm_movemask_pd(reinterpret_cast<__m128d>(m)) == 0x3;
  }
  static V sqrt(V x) { return _mm_sqrt_pd(x); }
};

#ifdef __AVX__
struct AvxRegisters {
  using V = __m256d;
  template <class M>
  static bool any(M m) {
    return _mm256_movemask_pd(reinterpret_cast<__m256d>(m)) != 0;
  }
  template <class M>
  static bool all(M m) {
    return _mm256_movemask_pd(reinterpret_cast<__m256d>(m)) == 0xf;
  }
  static V sqrt(V x) { return _mm256_sqrt_pd(x); }
};
#endif

#ifdef __AVX512F__
struct Avx512fRegisters {
  using V = __m512d;
  template <class M>
  static bool any(M m) {
    const auto bits = reinterpret_cast<__m512i>(m);
    return _mm512_test_epi64_mask(bits, bits) != 0;
  }
  template <class M>
  static bool all(M m) {
    const auto bits = reinterpret_cast<__m512i>(m);
    return _mm512_test_epi64_mask(bits, bits) == 0xff;
  }
  // The zero-masked form with a full mask is the plain square root (the
  // unmasked intrinsic trips a false uninitialised-value warning in GCC 12).
  static V sqrt(V x) { return _mm512_maskz_sqrt_pd(0xff, x); }
};
#endif

// Veltkamp's splitting constant 2^27 + 1 for doubles.
constexpr double veltkamp_splitter = 134217729.0;

struct SplitDouble {
  double hi, lo;  // hi has at most 26 significant bits, hi + lo is exact
};

constexpr SplitDouble veltkamp_split(double b) {
  const double c = veltkamp_splitter * b;
  const double hi = c - (c - b);
  return {hi, b - hi};
}

template <class L>
struct Kernels {
  using V = typename L::V;
  using M = decltype(V{} < V{});  // lanes of all ones (true) or zeros
  static constexpr std::size_t lanes = sizeof(V) / sizeof(double);

  static V splat(double c) {
    V v;
    for (std::size_t i = 0; i < lanes; ++i) v[i] = c;
    return v;
  }

  static V abs(V x) {
    return reinterpret_cast<V>(reinterpret_cast<M>(x) & static_cast<std::int64_t>(INT64_MAX));
  }

  // Horner evaluation of c[0] + c[1] r + ... + c[7] r^7, as DNORIN's.
  static V poly7(const double (&c)[8], V r) {
    return ((((((c[7] * r + c[6]) * r + c[5]) * r + c[4]) * r + c[3]) * r + c[2]) * r + c[1]) *
               r +
           c[0];
  }

  // a*b - p, exactly, for p = a*b rounded.  Without fma, Dekker's product
  // over Veltkamp's split: every partial product and sum below is exact as
  // long as none overflows or underflows, which holds for the 1 < |a| <= 64
  // and b = 1/sqrt(2) of DNORDF.  The exact residual is a double, so it is
  // also what fma(a, b, -p) returns: same bits as the scalar routine.
  template <double b>
  static V product_residual(V a, V p) {
    if constexpr (L::fused) {
      return L::fma(a, splat(b), -p);
    } else {
      constexpr SplitDouble bs = veltkamp_split(b);
      const V c = a * veltkamp_splitter;
      const V a_hi = c - (c - a);
      const V a_lo = a - a_hi;
      return (((a_hi * bs.hi - p) + a_hi * bs.lo) + a_lo * bs.hi) + a_lo * bs.lo;
    }
  }

  // --- one block of lanes; false sends the block to the scalar routine ----

  // normal_cdf(x) = 1 - DNORDF(-x) for x < 0, else DNORDF(x).  DNORDF then
  // sees a non-negative argument (or NaN) and never its tail correction.
  [[gnu::always_inline]] static bool normal_cdf(V x, V& out) {
    using namespace normal_constants;
    const M negative = x < splat(0.0);
    const V z = (negative ? x : -x) * sqrt_half_hi;  // -|x| / sqrt(2) as DNORDF forms it
    const V p = 0.5 * L::erfc(z);
    out = negative ? 1.0 - p : p;
    return true;
  }

  [[gnu::always_inline]] static bool DNORDF(V x, V& out) {
    using namespace normal_constants;
    const V z = -x * sqrt_half_hi;
    V p = 0.5 * L::erfc(z);
    // The scalar routine corrects every finite x below -1; below -64 its
    // correction adds a zero (normal_distribution_constants.h), so the
    // lanes there, and at -inf, keep p as it is.
    const M corrected =
        (x < splat(tail_correction_start)) & (x >= splat(tail_correction_vanishes));
    if (L::any(corrected)) {
      const V z_lo = product_residual<sqrt_half_hi>(-x, z) - x * sqrt_half_lo;
      p = corrected ? p - z_lo * inv_sqrt_pi * L::exp(-z * z) : p;
    }
    out = p;
    return true;
  }

  // The central form on every lane; the intermediate tail, with its
  // logarithm, only when some lane needs it.
  [[gnu::always_inline]] static bool DNORIN(V p, V& out) {
    using namespace normal_constants;
    if (!L::all((p > splat(0.0)) & (p < splat(1.0)))) return false;  // fatal, in order
    const V q = p - 0.5;
    const M central = abs(q) <= splat(central_limit);
    const V r_central = central_offset - q * q;
    const V x_central = q * poly7(central_num, r_central) / poly7(central_den, r_central);
    if (L::all(central)) {
      out = x_central;
      return true;
    }
    const M lower = q < splat(0.0);
    V r = L::sqrt(-L::log(lower ? p : 1.0 - p));
    if (L::any(~central & (r > splat(near_limit)))) return false;  // far tail
    r = r - near_offset;
    const V x_tail = poly7(near_num, r) / poly7(near_den, r);
    out = central ? x_central : (lower ? -x_tail : x_tail);
    return true;
  }

  [[gnu::always_inline]] static bool log(V x, V& out) {
    out = L::log(x);
    return true;
  }

  [[gnu::always_inline]] static bool exp(V x, V& out) {
    out = L::exp(x);
    return true;
  }

  // --- over an array ----------------------------------------------------

  // Full blocks straight from the array; the last partial block through a
  // buffer whose spare lanes hold `pad`, a harmless argument.  Each block is
  // read completely before anything is written, so out may alias in.
  template <bool (*block)(V, V&), double (*scalar)(double)>
  static void apply(const double* in, double* out, std::size_t n, double pad) {
    std::size_t k = 0;
    for (; k + lanes <= n; k += lanes) run_block<block, scalar>(in + k, out + k, lanes);
    if (k < n) {
      double in_buffer[lanes], out_buffer[lanes];
      for (std::size_t i = 0; i < lanes; ++i) in_buffer[i] = k + i < n ? in[k + i] : pad;
      run_block<block, scalar>(in_buffer, out_buffer, n - k);
      for (std::size_t i = 0; k + i < n; ++i) out[k + i] = out_buffer[i];
    }
  }

  template <bool (*block)(V, V&), double (*scalar)(double)>
  static void run_block(const double* in, double* out, std::size_t used) {
    V x, y;
    __builtin_memcpy(&x, in, sizeof x);
    if (block(x, y)) {
      __builtin_memcpy(out, &y, used * sizeof(double));
    } else {
      for (std::size_t i = 0; i < used; ++i) out[i] = scalar(in[i]);
    }
  }

  static void normal_cdf_n(const double* x, double* out, std::size_t n) {
    apply<normal_cdf, vk::normal_cdf>(x, out, n, 0.0);
  }
  static void DNORDF_n(const double* x, double* out, std::size_t n) {
    apply<DNORDF, vk::DNORDF>(x, out, n, 0.0);
  }
  static void DNORIN_n(const double* p, double* out, std::size_t n) {
    apply<DNORIN, vk::DNORIN>(p, out, n, 0.5);
  }
  static void log_n(const double* x, double* out, std::size_t n) {
    apply<log, vk::log>(x, out, n, 1.0);
  }
  static void exp_n(const double* x, double* out, std::size_t n) {
    apply<exp, vk::exp>(x, out, n, 0.0);
  }
};

}  // namespace
}  // namespace vk
