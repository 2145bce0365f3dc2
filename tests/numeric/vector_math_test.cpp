#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "numeric/elementary_functions.h"
#include "numeric/normal_distribution.h"
#include "numeric/vector_dispatch.h"
#include "numeric/vector_math.h"
#include "tests/support/vector_paths.h"

namespace vk {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();
constexpr double denorm_min = std::numeric_limits<double>::denorm_min();
// Quiet NaNs of either sign with payloads, which some forms pass on.
constexpr double nan_payloads[] = {std::bit_cast<double>(std::uint64_t{0x7ff8000000012345}),
                                   std::bit_cast<double>(std::uint64_t{0xfff8000000000777})};

using BlockRoutine = void (*)(const double*, double*, std::size_t);
using ScalarRoutine = double (*)(double);

using testing::available_vector_paths;

std::string bits_text(double x) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g (0x%016" PRIx64 ")", x, std::bit_cast<std::uint64_t>(x));
  return text;
}

// x, its neighbours one and two ulps either way, and the same for -x.
void add_around(std::vector<double>& v, double x) {
  for (double s : {x, -x}) {
    double up = s, down = s;
    v.push_back(s);
    for (int k = 0; k < 2; ++k) {
      up = std::nextafter(up, inf);
      down = std::nextafter(down, -inf);
      v.push_back(up);
      v.push_back(down);
    }
  }
}

// Random doubles whose magnitudes are spread evenly in the exponent between
// 2^lo and 2^hi, both signs.
void add_log_uniform(std::vector<double>& v, std::mt19937_64& rng, int lo, int hi, int count) {
  std::uniform_real_distribution<double> exponent(lo, hi);
  for (int k = 0; k < count; ++k) {
    const double x = std::exp2(exponent(rng));
    v.push_back(k % 2 ? -x : x);
  }
}

void add_uniform(std::vector<double>& v, std::mt19937_64& rng, double lo, double hi, int count) {
  std::uniform_real_distribution<double> u(lo, hi);
  for (int k = 0; k < count; ++k) v.push_back(u(rng));
}

// The same table in its own order and shuffled: sorted, whole blocks fall in
// one branch (the pure central block, the pure tail block); shuffled, the
// branches mix within blocks.  The length is odd, so the last block is
// partial on every path.
std::vector<double> both_orders(std::vector<double> v, std::mt19937_64& rng) {
  std::vector<double> shuffled = v;
  std::shuffle(shuffled.begin(), shuffled.end(), rng);
  v.insert(v.end(), shuffled.begin(), shuffled.end());
  if (v.size() % 2 == 0) v.push_back(0.5);
  return v;
}

// Arguments of normal_cdf: the central range on a fine grid, the tails far
// beyond where Phi rounds to 1 (8.3), every magnitude, the limits of the
// forms of the upper half (0.66291, sqrt(32), 9), specials.
std::vector<double> cdf_arguments() {
  std::mt19937_64 rng(20240611);
  std::vector<double> v;
  for (double x = -70.0; x <= 70.0; x += 1.0 / 64) v.push_back(x);
  add_uniform(v, rng, -10.0, 10.0, 4000);
  add_uniform(v, rng, -70.0, 70.0, 2000);
  add_log_uniform(v, rng, -1074, 1024, 2000);
  for (double x : {0.0, 0.5, 0.66291, 1.0, 2.0, 5.656854249492380195, 8.3, 9.0, 26.5, 27.3, 37.5, 38.5,
                   40.0, 64.0, 1e300, DBL_MAX, DBL_MIN,
                   denorm_min, 1e-17, 0.9 * DBL_MIN})
    add_around(v, x);
  v.insert(v.end(), {inf, -inf, nan_value, -nan_value});
  v.insert(v.end(), std::begin(nan_payloads), std::end(nan_payloads));
  return both_orders(v, rng);
}

// Probabilities for DNORIN: every region (central |p - 1/2| <= 0.425,
// intermediate tail, far tail below exp(-25) = 1.4e-11) on either side of
// 1/2, their boundaries, subnormal p and the last doubles below 1.
std::vector<double> probabilities() {
  std::mt19937_64 rng(7031);
  std::vector<double> v;
  for (int k = 1; k < 4096; ++k) v.push_back(k / 4096.0);
  add_uniform(v, rng, 0.0, 1.0, 4000);
  std::uniform_real_distribution<double> exponent(-1074.0, -1.0);
  for (int k = 0; k < 3000; ++k) {
    const double tail = std::exp2(exponent(rng));
    v.push_back(k % 2 ? tail : 1.0 - tail);
  }
  const double far_start = std::exp(-25.0);
  for (double p : {0.5 - 0.425, 0.5 + 0.425, 0.5, 0.25, far_start, 1.0 - far_start, denorm_min, DBL_MIN,
                   1e-300, 0.5 * DBL_EPSILON, 1.0 - DBL_EPSILON}) {
    double up = p, down = p;
    for (int k = 0; k < 3; ++k, up = std::nextafter(up, 1.0), down = std::nextafter(down, 0.0)) {
      v.push_back(up);
      v.push_back(down);
    }
  }
  v.push_back(std::nextafter(1.0, 0.0));
  std::erase_if(v, [](double p) { return !(p > 0.0 && p < 1.0); });
  return both_orders(v, rng);
}

std::vector<double> log_arguments() {
  std::mt19937_64 rng(99);
  std::vector<double> v;
  add_log_uniform(v, rng, -1074, 1024, 6000);
  for (double& x : v) x = std::fabs(x);
  add_uniform(v, rng, 0.5, 2.0, 3000);
  for (double x : {1.0, 0.0, 2.0, 0.5, DBL_MIN, denorm_min, DBL_MAX, 0.9 * DBL_MIN}) add_around(v, x);
  v.insert(v.end(), {inf, -inf, nan_value, -nan_value, -1.0});
  v.insert(v.end(), std::begin(nan_payloads), std::end(nan_payloads));
  return both_orders(v, rng);
}

// Every element of `block` on `path`, compared bit for bit with the scalar
// routine; also in place, and on every short length and offset up to two
// blocks of the widest path (all the partial-block cases, n = 0 included).
void expect_same_bits_on_every_path(BlockRoutine block, ScalarRoutine scalar,
                                    const std::vector<double>& in) {
  std::vector<double> expected(in.size());
  for (std::size_t k = 0; k < in.size(); ++k) expected[k] = scalar(in[k]);
  for (VectorPath path : available_vector_paths()) {
    SCOPED_TRACE(vector_path_name(path));
    const ForcedVectorPath forced(path);
    std::vector<double> out(in.size(), -7.0);
    block(in.data(), out.data(), in.size());
    int reported = 0;
    for (std::size_t k = 0; k < in.size(); ++k)
      if (std::bit_cast<std::uint64_t>(out[k]) != std::bit_cast<std::uint64_t>(expected[k]) &&
          reported++ < 10)
        ADD_FAILURE() << "at " << bits_text(in[k]) << ": " << bits_text(out[k]) << ", scalar "
                      << bits_text(expected[k]);
    EXPECT_EQ(reported, 0) << "elements that differ";

    std::vector<double> in_place = in;
    block(in_place.data(), in_place.data(), in_place.size());
    EXPECT_EQ(std::memcmp(in_place.data(), expected.data(), in.size() * sizeof(double)), 0)
        << "in place";

    constexpr std::size_t guard = 3;
    for (std::size_t n = 0; n <= 17; ++n)
      for (std::size_t offset : {std::size_t{0}, std::size_t{1}, std::size_t{5}}) {
        std::vector<double> part(n + 2 * guard, -7.0);
        block(in.data() + offset, part.data() + guard, n);
        for (std::size_t k = 0; k < part.size(); ++k) {
          const bool inside = k >= guard && k < guard + n;
          const double want = inside ? expected[offset + k - guard] : -7.0;
          EXPECT_EQ(std::bit_cast<std::uint64_t>(part[k]), std::bit_cast<std::uint64_t>(want))
              << "n = " << n << ", offset " << offset << ", element " << k;
        }
      }
  }
}

TEST(VectorMath, NormalCdfSameBitsAsScalarOnEveryPath) {
  expect_same_bits_on_every_path(normal_cdf_n, normal_cdf, cdf_arguments());
}

TEST(VectorMath, DnorinSameBitsAsScalarOnEveryPathInEveryRegion) {
  expect_same_bits_on_every_path(DNORIN_n, DNORIN, probabilities());
}

TEST(VectorMath, LogSameBitsAsScalarOnEveryPath) {
  expect_same_bits_on_every_path(log_n, vk::log, log_arguments());
}

// The first p outside (0, 1) in array order is the one reported, wherever it
// falls: in a full block, in the partial last block, after a far-tail value
// that also sends its block to the scalar routine.
TEST(VectorMathDeathTest, DnorinReportsTheFirstInvalidProbabilityOnEveryPath) {
  struct Case {
    std::vector<double> p;
    const char* text;
  };
  const std::vector<Case> cases = {
      {{0.0, 0.5, 2.0}, "0"},
      {{0.5, 0.2, 1e-20, 0.7, 1.0, 0.3, 0.3, 0.3, 0.3, -1.0, 0.5}, "1"},
      {{0.5, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 0.1, nan_value}, "nan"},
      {{0.5, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 1e-30, -inf, 3.0}, "-inf"},
  };
  for (VectorPath path : available_vector_paths())
    for (const Case& c : cases) {
      std::vector<double> out(c.p.size());
      EXPECT_EXIT(
          {
            const ForcedVectorPath forced(path);
            DNORIN_n(c.p.data(), out.data(), c.p.size());
          },
          ::testing::ExitedWithCode(1),
          std::string("^vekoda: DNORIN: probability ") + c.text + " is outside \\(0, 1\\)\n$")
          << vector_path_name(path) << ", " << c.text;
    }
}

// The widest path offered is the one taken; a forced path holds on its
// thread while it lives, nested ones restore what they found.
TEST(VectorDispatch, WidestAvailablePathAndTheTestHook) {
  const std::vector<VectorPath> paths = available_vector_paths();
  ASSERT_GE(paths.size(), 2u);  // the scalar loop and SSE2 run everywhere
  EXPECT_EQ(detected_vector_path(), paths.back());
  EXPECT_EQ(active_vector_path(), detected_vector_path());
  {
    const ForcedVectorPath outer(VectorPath::scalar);
    EXPECT_EQ(active_vector_path(), VectorPath::scalar);
    {
      const ForcedVectorPath inner(VectorPath::sse2);
      EXPECT_EQ(active_vector_path(), VectorPath::sse2);
    }
    EXPECT_EQ(active_vector_path(), VectorPath::scalar);
  }
  EXPECT_EQ(active_vector_path(), detected_vector_path());
  for (VectorPath path : paths) std::printf("vector path available: %s\n", vector_path_name(path));
}

}  // namespace
}  // namespace vk
