// The uniform stream's Park-Miller recurrence x := 16807 x mod (2^31 - 1),
// u = x / (2^31 - 1), as the block fill of numeric/random_stream.h runs it:
// `lanes` interleaved recurrences, each stepping x_k -> x_{k+lanes} =
// 16807^lanes x_k, so that neighbouring states do not wait for one another.
// The steps run in one kernel per instruction-set path
// (numeric/vector_dispatch.h), in exact integer arithmetic: every path gives
// the same numbers in the same order.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vk::park_miller {

inline constexpr std::int64_t multiplier = 16807;
inline constexpr std::int64_t modulus = 2147483647;  // 2^31 - 1
// The double nearest 1 / (2^31 - 1); x * scale lies in [4.66e-10, 1 - 4.66e-10].
inline constexpr double scale = 4.656612875245797e-10;

// a x mod (2^31 - 1) for a, x in [1, 2^31 - 2]: a x < 2^62 is hi 2^31 + lo
// with hi, lo < 2^31, and 2^31 = 1 (mod 2^31 - 1), so a x = hi + lo with
// hi + lo < 2 (2^31 - 1); one subtraction at most brings it into
// [1, 2^31 - 2] (0 is impossible, the modulus being prime).  Same result as
// a x % modulus, without a division.
constexpr std::int64_t times_mod(std::int64_t a, std::int64_t x) {
  const std::int64_t p = a * x;
  const std::int64_t r = (p & modulus) + (p >> 31);
  return r >= modulus ? r - modulus : r;
}

inline constexpr std::size_t lanes = 8;
constexpr std::int64_t power_mod(std::int64_t a, std::size_t n) {
  std::int64_t r = 1;
  for (std::size_t k = 0; k < n; ++k) r = times_mod(r, a);
  return r;
}
inline constexpr std::int64_t lane_multiplier = power_mod(multiplier, lanes);

// For n a multiple of `lanes`: out[k] := the next n uniforms of the lanes'
// recurrences, lane k % lanes taking values k, k + lanes, ...; states[l]
// holds lane l's last state (below 2^31), before and after.
void uniform_lane_steps(std::uint32_t* states, double* out, std::size_t n);

namespace scalar_steps {
void uniform_lane_steps(std::uint32_t* states, double* out, std::size_t n);
}

}  // namespace vk::park_miller
