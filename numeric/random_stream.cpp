#include "numeric/random_stream.h"

#include "numeric/fatal_error.h"
#include "numeric/normal_distribution.h"
#include "numeric/uniform_steps.h"
#include "numeric/vector_dispatch.h"
#include "numeric/vector_math.h"

namespace vk {

namespace {

using park_miller::lanes;
using park_miller::modulus;
using park_miller::multiplier;
using park_miller::scale;
using park_miller::times_mod;

struct Stream {
  std::int64_t state = rng_seed;
  std::uint64_t drawn = 0;
};

// A thread's stream starts at rng_seed until the thread calls RNSET.
thread_local Stream stream;

}  // namespace

void RNSET(std::int32_t seed) {
  if (seed < 1 || seed > modulus - 1)
    fatal_error("RNSET: seed %d is outside 1 .. 2147483646", static_cast<int>(seed));
  stream.state = seed;
  stream.drawn = 0;
}

// Every deviate of the library takes its uniforms from here or from
// fill_uniform_deviates, so `drawn` counts all of them.
double uniform_deviate() {
  Stream& s = stream;
  s.state = times_mod(multiplier, s.state);
  ++s.drawn;
  return static_cast<double>(s.state) * scale;
}

double normal_deviate() { return DNORIN(uniform_deviate()); }

void fill_uniform_deviates(double* out, std::size_t n) {
  Stream& s = stream;
  // States below 2^31 in 32 bits, so that the lane products are the 32 x 32
  // bit products that vector units form.
  std::uint32_t x[lanes];
  std::int64_t state = s.state;
  // The first states one by one; from then on each lane steps `lanes` ahead.
  const std::size_t head = n < lanes ? n : lanes;
  for (std::size_t k = 0; k < head; ++k) {
    state = times_mod(multiplier, state);
    x[k] = static_cast<std::uint32_t>(state);
    out[k] = static_cast<double>(state) * scale;
  }
  // Then whole rounds of the lanes, in the dispatched kernel.
  std::size_t k = head;
  const std::size_t rounds = (n - head) / lanes * lanes;
  park_miller::uniform_lane_steps(x, out + k, rounds);
  k += rounds;
  // The last states, fewer than a lane's width.
  if (n > head) state = x[lanes - 1];
  for (; k < n; ++k) {
    state = times_mod(multiplier, state);
    out[k] = static_cast<double>(state) * scale;
  }
  s.state = state;
  s.drawn += n;
}

void fill_normal_deviates(double* out, std::size_t n) {
  fill_uniform_deviates(out, n);
  DNORIN_n(out, out, n);
}

std::int32_t random_stream_state() { return static_cast<std::int32_t>(stream.state); }

std::uint64_t uniforms_drawn() { return stream.drawn; }

}  // namespace vk

namespace vk::park_miller {

void uniform_lane_steps(std::uint32_t* states, double* out, std::size_t n) {
  active_vector_kernels().steps.uniform_lane_steps(states, out, n);
}

void scalar_steps::uniform_lane_steps(std::uint32_t* x, double* out, std::size_t n) {
  for (std::size_t k = 0; k < n; k += lanes)
    for (std::size_t l = 0; l < lanes; ++l) {
      // p = a x < 2^62 folded twice at 2^31 = 1 (mod 2^31 - 1): the first
      // fold gives r < 2^32 - 1, the second a value in [1, 2^31 - 1] equal
      // to p mod (2^31 - 1) (2^31 - 1 itself would be 0, impossible), with
      // no comparison.
      const std::uint64_t p = static_cast<std::uint64_t>(lane_multiplier) * x[l];
      std::uint64_t r = (p & modulus) + (p >> 31);
      r = (r & modulus) + (r >> 31);
      x[l] = static_cast<std::uint32_t>(r);
      out[k + l] = static_cast<double>(static_cast<std::int32_t>(x[l])) * scale;
    }
}

}  // namespace vk::park_miller
