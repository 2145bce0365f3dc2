// The one uniform stream of a call: the Park-Miller minimal standard
// x := 16807 x mod (2^31 - 1), u = x / (2^31 - 1), strictly inside (0, 1).
// Each thread has its own state, so concurrent calls never share a stream.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vk {

// Seed of every call of the entry point.
inline constexpr std::int32_t rng_seed = 123457;

// Restarts the calling thread's stream at `seed` (1 .. 2^31 - 2).
void RNSET(std::int32_t seed);

// The next uniform deviate of the calling thread's stream, in (0, 1).
double uniform_deviate();

// One standard normal deviate: the inverse normal distribution function of
// one uniform deviate.
double normal_deviate();

// out[0..n-1] := the next n uniform deviates of the stream, in order: the same
// values, and the same stream afterwards, as n calls of uniform_deviate.
void fill_uniform_deviates(double* out, std::size_t n);

// out[0..n-1] := the next n standard normal deviates, in order, as n calls of
// normal_deviate (one uniform each, inverted as a block).
void fill_normal_deviates(double* out, std::size_t n);

// Inspection of the calling thread's stream, for tests and diagnostics.
std::int32_t random_stream_state();
std::uint64_t uniforms_drawn();  // uniforms taken since the last RNSET

}  // namespace vk
