// The block routines of numeric/vector_math.h, written once over a SIMD lane
// type and compiled once per instruction set: only the translation units
// numeric/vector_math_<path>.cpp include this header, each after defining its
// lane type.  Everything here has internal linkage, so that no function
// compiled for a wider instruction set can stand in for another translation
// unit's copy at link time.
//
// The lane type L provides
//   V, bits(m), sqrt       the vector of doubles (a GCC vector type), the
//                          lanes of a comparison result as a bit mask and the
//                          square root: the register helpers below, one per
//                          width;
//   log, exp               lanewise, the library's functions at this width
//                          (same bits as the scalar ones).
//
// Each lane performs the scalar routine's floating-point operations in the
// scalar routine's order; branches become selects between both results, and
// what is rare and costly (the far tail of DNORIN, invalid probabilities)
// sends its block of lanes back to the scalar routine, which gives the same
// bits.  DNORIN_n gathers its tail lanes and evaluates them together.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "numeric/elementary_functions.h"
#include "numeric/normal_distribution.h"
#include "numeric/normal_distribution_constants.h"
#include "numeric/normal_upper_half.h"

namespace vk {
namespace {

struct Sse2Registers {
  using V = __m128d;
  template <class M>
  static unsigned bits(M m) {
    return static_cast<unsigned>(_mm_movemask_pd(reinterpret_cast<__m128d>(m)));
  }
  static V sqrt(V x) { return _mm_sqrt_pd(x); }
};

#ifdef __AVX__
struct AvxRegisters {
  using V = __m256d;
  template <class M>
  static unsigned bits(M m) {
    return static_cast<unsigned>(_mm256_movemask_pd(reinterpret_cast<__m256d>(m)));
  }
  static V sqrt(V x) { return _mm256_sqrt_pd(x); }
};
#endif

#ifdef __AVX512F__
struct Avx512fRegisters {
  using V = __m512d;
  template <class M>
  static unsigned bits(M m) {
    const auto lanes = reinterpret_cast<__m512i>(m);
    return _mm512_test_epi64_mask(lanes, lanes);
  }
  // The zero-masked form with a full mask is the plain square root (the
  // unmasked intrinsic trips a false uninitialised-value warning in GCC 12).
  static V sqrt(V x) { return _mm512_maskz_sqrt_pd(0xff, x); }
  // The lanes of x selected by the bits of m, lowest first, to xs, and their
  // positions k + lane to at; all eight places of each are written.
  static void compress(unsigned m, V x, std::size_t k, double* xs, std::size_t* at) {
    const __mmask8 selected = static_cast<__mmask8>(m);
    _mm512_storeu_pd(xs, _mm512_maskz_compress_pd(selected, x));
    const __m512i positions =
        _mm512_add_epi64(_mm512_set1_epi64(static_cast<long long>(k)), _mm512_set_epi64(7, 6, 5, 4, 3, 2, 1, 0));
    _mm512_storeu_si512(at, _mm512_maskz_compress_epi64(selected, positions));
  }
};
#endif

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

  static constexpr unsigned all_lanes = (1u << lanes) - 1;
  static bool any(M m) { return L::bits(m) != 0; }
  static bool all(M m) { return L::bits(m) == all_lanes; }

  static V abs(V x) {
    return reinterpret_cast<V>(reinterpret_cast<M>(x) & static_cast<std::int64_t>(INT64_MAX));
  }

  // Horner evaluation of c[0] + c[1] r + ... + c[7] r^7, as DNORIN's.
  static V poly7(const double (&c)[8], V r) {
    return ((((((c[7] * r + c[6]) * r + c[5]) * r + c[4]) * r + c[3]) * r + c[2]) * r + c[1]) *
               r +
           c[0];
  }

  // --- one block of lanes; false sends the block to the scalar routine ----

  // DNORIN's central form at q = p - 1/2, for |q| <= central_limit.
  [[gnu::always_inline]] static V DNORIN_central(V q) {
    using namespace normal_constants;
    const V r = central_offset - q * q;
    return q * poly7(central_num, r) / poly7(central_den, r);
  }

  // DNORIN's tail forms for p outside the central region (see DNORIN_n);
  // the far tail goes to the scalar routine.
  [[gnu::always_inline]] static bool DNORIN_tail(V p, V& out) {
    using namespace normal_constants;
    const M lower = p - 0.5 < splat(0.0);
    V r = L::sqrt(-L::log(lower ? p : 1.0 - p));
    if (any(r > splat(near_limit))) return false;
    r = r - near_offset;
    const V x = poly7(near_num, r) / poly7(near_den, r);
    out = lower ? -x : x;
    return true;
  }

  [[gnu::always_inline]] static bool log(V x, V& out) {
    out = L::log(x);
    return true;
  }

  // normal_cdf(x) for two blocks of lanes with central_limit < |x| <
  // saturation, in place: the form of the ratio (the middle one, the far one
  // or both) chosen once for both blocks.
  [[gnu::always_inline]] static void normal_cdf_tails(V& a, V& b) {
    namespace u = normal_upper_half;
    const V ya = abs(a), yb = abs(b);
    const M mid_a = ya <= splat(u::sqrt_32), mid_b = yb <= splat(u::sqrt_32);
    V ratio_a, ratio_b;
    if (all(mid_a & mid_b)) {
      ratio_a = u::mid_ratio(ya);
      ratio_b = u::mid_ratio(yb);
    } else {
      ratio_a = u::far_ratio(ya);
      ratio_b = u::far_ratio(yb);
      if (any(mid_a | mid_b)) {
        ratio_a = mid_a ? u::mid_ratio(ya) : ratio_a;
        ratio_b = mid_b ? u::mid_ratio(yb) : ratio_b;
      }
    }
    const auto exp = [](V z) { return L::exp(z); };
    const V pa = u::from_tail(ya, ratio_a, exp), pb = u::from_tail(yb, ratio_b, exp);
    a = a < splat(0.0) ? 1.0 - pa : pa;
    b = b < splat(0.0) ? 1.0 - pb : pb;
  }

  // --- over an array ----------------------------------------------------

  // The lanes of the block at k that an array of n elements fills.
  static std::size_t lanes_used(std::size_t n, std::size_t k) { return n - k < lanes ? n - k : lanes; }

  // The selected lanes of each lane mask, lowest first, then zeros.
  struct SelectedLanes {
    unsigned char lane[lanes];
  };
  static constexpr auto selected_lanes = [] {
    struct {
      SelectedLanes of[1u << lanes];
    } table{};
    for (unsigned m = 0; m < (1u << lanes); ++m)
      for (unsigned i = 0, n = 0; i < lanes; ++i)
        if (m >> i & 1u) table.of[m].lane[n++] = static_cast<unsigned char>(i);
    return table;
  }();

  // Appends the lanes selected by m of the block at in[k] (as loaded into x)
  // to xs, and their positions k + lane to at, after the first `count`;
  // returns the new count.  Whole blocks are written, so xs and at need room
  // for `lanes` beyond the count; only selected lanes are read from in.
  static std::size_t set_aside(M m, V x, const double* in, std::size_t k, double* xs, std::size_t* at,
                               std::size_t count) {
    const unsigned selected = L::bits(m);
    if constexpr (requires { L::compress(selected, x, k, xs + count, at + count); }) {
      L::compress(selected, x, k, xs + count, at + count);
    } else {
      const SelectedLanes& s = selected_lanes.of[selected];
      for (unsigned i = 0; i < lanes; ++i) {
        xs[count + i] = in[k + s.lane[i]];
        at[count + i] = k + s.lane[i];
      }
    }
    return count + static_cast<std::size_t>(__builtin_popcount(selected));
  }

  // The `used` first lanes from `in`, the spare lanes of a partial block
  // holding `pad`, a harmless argument.
  static V load(const double* in, std::size_t used, double pad) {
    V x;
    if (used == lanes) {
      __builtin_memcpy(&x, in, sizeof x);
    } else {
      x = splat(pad);
      __builtin_memcpy(&x, in, used * sizeof(double));
    }
    return x;
  }

  static void store(double* out, V y, std::size_t used) {
    if (used == lanes)
      __builtin_memcpy(out, &y, sizeof y);
    else
      __builtin_memcpy(out, &y, used * sizeof(double));
  }

  // Block by block; a block the vector form declines goes to the scalar
  // routine element by element, in order.  Each block is read completely
  // before anything is written, so out may alias in.
  template <bool (*block)(V, V&), double (*scalar)(double)>
  static void apply(const double* in, double* out, std::size_t n, double pad) {
    for (std::size_t k = 0; k < n; k += lanes) {
      const std::size_t used = lanes_used(n, k);
      V y;
      if (block(load(in + k, used, pad), y)) {
        store(out + k, y, used);
      } else {
        for (std::size_t i = 0; i < used; ++i) out[k + i] = scalar(in[k + i]);
      }
    }
  }

  // A tail lane of DNORIN costs a logarithm, a square root and a second
  // rational function, and with p spread over (0, 1) some 15% of the lanes
  // are tails: left in place they would bring the tail form into most
  // blocks.  So each chunk of the array takes two passes: the central form
  // on every block, the tail lanes' arguments set aside; then the tail forms
  // on those, in full blocks, written back to their places.  Each lane still
  // performs the scalar routine's operations.  A p outside (0, 1) is met in
  // order in the first pass and sends its block to the scalar routine,
  // which reports it.  The set-aside arguments are copies, so out may alias p.
  static void DNORIN_n(const double* p, double* out, std::size_t n) {
    using namespace normal_constants;
    constexpr std::size_t chunk = 64 * lanes;
    constexpr double central_pad = 0.5, tail_pad = 0.01;
    double tail_p[chunk];
    std::size_t tail_at[chunk];
    for (std::size_t start = 0; start < n; start += chunk) {
      const std::size_t end = n - start < chunk ? n : start + chunk;
      std::size_t tails = 0;
      for (std::size_t k = start; k < end; k += lanes) {
        const std::size_t used = lanes_used(end, k);
        const V x = load(p + k, used, central_pad);
        if (!all((x > splat(0.0)) & (x < splat(1.0)))) {
          for (std::size_t i = 0; i < used; ++i) out[k + i] = vk::DNORIN(p[k + i]);
          continue;
        }
        const V q = x - 0.5;
        const M central = abs(q) <= splat(central_limit);
        const V y = DNORIN_central(q);
        for (unsigned lane_bits = L::bits(~central) & ((1u << used) - 1); lane_bits != 0;
             lane_bits &= lane_bits - 1) {
          const unsigned i = static_cast<unsigned>(__builtin_ctz(lane_bits));
          tail_p[tails] = x[i];
          tail_at[tails++] = k + i;
        }
        store(out + k, y, used);
      }
      for (std::size_t t = 0; t < tails; t += lanes) {
        const std::size_t used = lanes_used(tails, t);
        V y;
        if (DNORIN_tail(load(tail_p + t, used, tail_pad), y)) {
          for (std::size_t i = 0; i < used; ++i) out[tail_at[t + i]] = y[i];
        } else {
          for (std::size_t i = 0; i < used; ++i) out[tail_at[t + i]] = vk::DNORIN(tail_p[t + i]);
        }
      }
    }
  }

  // normal_cdf over an array: normal_cdf(x) = 1 - DNORDF(-x) for x < 0, else
  // DNORDF(x) (normal_upper_half.h), DNORDF seeing |x| (at x = -0.0 the scalar
  // form sees -0.0, with the same result 1/2).  As in DNORIN_n, each chunk
  // takes two passes, so that a block evaluates only the forms its lanes need.
  // The first pass gives every block its central lanes (and the saturated ones,
  // Phi = 0 or 1) and sets aside the arguments of its tail lanes, central_limit
  // < |x| < saturation, which cost a second rational function and an
  // exponential; the second pass evaluates those in full blocks, two blocks
  // side by side (their polynomials in flight together), and writes them back
  // to their places.  A block with a NaN goes to the scalar routine in the
  // first pass.  Each lane performs the scalar routine's operations; the
  // set-aside arguments are copies, so out may alias x.
  static void normal_cdf_n(const double* x, double* out, std::size_t n) {
    namespace u = normal_upper_half;
    constexpr std::size_t chunk = 64 * lanes;
    constexpr double central_pad = 0.0, tail_pad = 1.0;
    double tail_x[chunk + lanes];
    std::size_t tail_at[chunk + lanes];
    for (std::size_t start = 0; start < n; start += chunk) {
      const std::size_t end = n - start < chunk ? n : start + chunk;
      std::size_t tails = 0;
      for (std::size_t k = start; k < end; k += lanes) {
        const std::size_t used = lanes_used(end, k);
        const V v = load(x + k, used, central_pad);
        const V y = abs(v);
        if (!all(y >= splat(0.0))) {
          for (std::size_t i = 0; i < used; ++i) out[k + i] = vk::normal_cdf(x[k + i]);
          continue;
        }
        const M central = y <= splat(u::central_limit);
        const V p = any(central) ? u::central(y) : splat(0.5);
        const V q = central ? p : splat(1.0);
        tails = set_aside(~central & (y < splat(u::saturation)), v, x, k, tail_x, tail_at, tails);
        store(out + k, v < splat(0.0) ? 1.0 - q : q, used);
      }
      for (std::size_t t = tails; t % (2 * lanes) != 0; ++t) tail_x[t] = tail_pad;
      for (std::size_t t = 0; t < tails; t += 2 * lanes) {
        V a = load(tail_x + t, lanes, tail_pad), b = load(tail_x + t + lanes, lanes, tail_pad);
        normal_cdf_tails(a, b);
        double p[2 * lanes];
        __builtin_memcpy(p, &a, sizeof a);
        __builtin_memcpy(p + lanes, &b, sizeof b);
        const std::size_t used = tails - t < 2 * lanes ? tails - t : 2 * lanes;
        for (std::size_t i = 0; i < used; ++i) out[tail_at[t + i]] = p[i];
      }
    }
  }
  static void log_n(const double* x, double* out, std::size_t n) {
    apply<log, vk::log>(x, out, n, 1.0);
  }
};

}  // namespace
}  // namespace vk
