#include "numeric/random_stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "numeric/deviates.h"
#include "numeric/normal_distribution.h"
#include "numeric/vector_dispatch.h"
#include "tests/support/vector_paths.h"

namespace vk {
namespace {

constexpr double inverse_modulus = 4.656612875245797e-10;  // nearest double to 1/(2^31 - 1)

// The minimal standard recurrence, stepped n times from x.
std::int32_t step(std::int64_t x, int n) {
  for (int k = 0; k < n; ++k) x = 16807 * x % 2147483647;
  return static_cast<std::int32_t>(x);
}

// Park and Miller's published check: 10000 steps from seed 1 give 1043618065.
// Each uniform is the new state times 1/(2^31 - 1), and the count is exact.
TEST(RandomStream, MinimalStandardCheckValue) {
  RNSET(1);
  for (int k = 0; k < 10000; ++k) {
    const double u = uniform_deviate();
    ASSERT_EQ(u, random_stream_state() * inverse_modulus) << "uniform " << k + 1;
  }
  EXPECT_EQ(random_stream_state(), 1043618065);
  EXPECT_EQ(uniforms_drawn(), 10000u);
}

TEST(RandomStream, RnsetRestartsStreamAndCount) {
  RNSET(rng_seed);
  std::vector<double> first(50);
  for (double& u : first) u = uniform_deviate();
  RNSET(rng_seed);
  EXPECT_EQ(uniforms_drawn(), 0u);
  EXPECT_EQ(random_stream_state(), rng_seed);
  for (double u : first) EXPECT_EQ(uniform_deviate(), u);
}

// The extreme states 1 and 2^31 - 2 still give uniforms strictly inside
// (0, 1); the seeds are 16807^-1 and -16807^-1 modulo 2^31 - 1.
TEST(RandomStream, UniformsStayStrictlyInsideUnitInterval) {
  RNSET(1407677000);
  const double smallest = uniform_deviate();
  EXPECT_EQ(random_stream_state(), 1);
  EXPECT_GT(smallest, 0.0);
  EXPECT_EQ(smallest, inverse_modulus);

  RNSET(739806647);
  const double largest = uniform_deviate();
  EXPECT_EQ(random_stream_state(), 2147483646);
  EXPECT_LT(largest, 1.0);
}

TEST(RandomStreamDeathTest, SeedOutsideRangeIsFatal) {
  for (std::int32_t seed : {0, -1, INT32_MIN, INT32_MAX}) {
    EXPECT_EXIT(RNSET(seed), ::testing::ExitedWithCode(1),
                "^vekoda: RNSET: seed " + std::to_string(seed) + " is outside 1 \\.\\. 2147483646\n$")
        << seed;
  }
}

// Two threads drawing at the same time each see their own stream, equal to
// the stream drawn alone, and the main thread's stream is left untouched.
TEST(RandomStream, EachThreadHasItsOwnStream) {
  constexpr int draws = 200000;
  RNSET(99);
  uniform_deviate();
  const std::int32_t main_state = random_stream_state();

  std::int32_t state[2] = {0, 0};
  std::uint64_t count[2] = {0, 0};
  const std::int32_t seeds[2] = {1, 31337};
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&, t] {
      RNSET(seeds[t]);
      for (int k = 0; k < draws; ++k) uniform_deviate();
      state[t] = random_stream_state();
      count[t] = uniforms_drawn();
    });
  }
  for (std::thread& th : threads) th.join();

  for (int t = 0; t < 2; ++t) {
    EXPECT_EQ(state[t], step(seeds[t], draws)) << "thread " << t;
    EXPECT_EQ(count[t], static_cast<std::uint64_t>(draws)) << "thread " << t;
  }
  EXPECT_EQ(random_stream_state(), main_state);
  EXPECT_EQ(uniforms_drawn(), 1u);
}

// normal_deviate takes exactly one uniform u and returns DNORIN(u).
TEST(RandomStream, NormalDeviateIsInversionOfOneUniform) {
  RNSET(2024);
  for (int k = 0; k < 1000; ++k) {
    const double z = normal_deviate();
    ASSERT_EQ(uniforms_drawn(), static_cast<std::uint64_t>(k + 1));
    ASSERT_EQ(z, DNORIN(random_stream_state() * inverse_modulus));
  }
}

// A block fill of n values gives the values, the state and the count of n
// single draws, for every n around the width of its interleaved recurrences
// and for long blocks, and a single draw after it goes on from where it ended;
// also from the extreme states 1 and 2^31 - 2; on every dispatch path.
TEST(RandomStream, BlockFillsAreTheSingleDrawsInOrder) {
  for (std::int32_t seed : {rng_seed, 1, 2147483646}) {
    for (std::size_t n : {0, 1, 2, 7, 8, 9, 15, 16, 17, 24, 1000, 1003}) {
      RNSET(seed);
      std::vector<double> single(n + 1);
      for (double& u : single) u = uniform_deviate();
      const std::int32_t single_state = random_stream_state();

      for (VectorPath path : testing::available_vector_paths()) {
        SCOPED_TRACE(vector_path_name(path));
        const ForcedVectorPath forced(path);
        RNSET(seed);
        std::vector<double> block(n, -1.0);
        fill_uniform_deviates(block.data(), n);
        ASSERT_EQ(uniforms_drawn(), n) << seed << " " << n;
        for (std::size_t k = 0; k < n; ++k) ASSERT_EQ(block[k], single[k]) << seed << " " << n << " " << k;
        ASSERT_EQ(uniform_deviate(), single[n]) << seed << " " << n;
        ASSERT_EQ(random_stream_state(), single_state) << seed << " " << n;

        RNSET(seed);
        std::vector<double> normals(n, -1.0);
        fill_normal_deviates(normals.data(), n);
        ASSERT_EQ(uniforms_drawn(), n);
        for (std::size_t k = 0; k < n; ++k) ASSERT_EQ(normals[k], DNORIN(single[k])) << seed << " " << n << " " << k;
      }
    }
  }
}

// Every deviate takes all its uniforms from the calling thread's counted
// stream: after RNSET the state is the seed stepped exactly uniforms_drawn()
// times, and a second run from the same seed repeats the values.  (A deviate
// with a private generator, or one bypassing the count, fails one of the two.)
TEST(RandomStream, EveryDeviateDrawsFromTheCountedStream) {
  const double factor_data[9] = {2, 0, 0, 1, 3, 0, -1, 2, 1};  // upper triangular, by columns
  const ConstMatrixView factor(factor_data, 3, 3);
  struct Case {
    const char* name;
    double (*draw)(ConstMatrixView);
  };
  const Case cases[] = {
      {"uniform_deviate", [](ConstMatrixView) { return uniform_deviate(); }},
      {"normal_deviate", [](ConstMatrixView) { return normal_deviate(); }},
      {"DRNGAM(0.3)", [](ConstMatrixView) { return DRNGAM(0.3); }},
      {"DRNGAM(4.5)", [](ConstMatrixView) { return DRNGAM(4.5); }},
      {"DRNCHI(1)", [](ConstMatrixView) { return DRNCHI(1.0); }},
      {"DRNCHI(30)", [](ConstMatrixView) { return DRNCHI(30.0); }},
      {"DRNMVN(3x3)",
       [](ConstMatrixView r) {
         double z[3];
         DRNMVN(r, VectorView(z, 3));
         return z[0] + 10 * z[1] + 100 * z[2];
       }},
  };
  constexpr std::int32_t seed = 4711;
  for (const Case& c : cases) {
    RNSET(seed);
    std::vector<double> first(2000);
    for (double& x : first) x = c.draw(factor);
    const std::uint64_t drawn = uniforms_drawn();
    EXPECT_GE(drawn, first.size()) << c.name;
    EXPECT_EQ(random_stream_state(), step(seed, static_cast<int>(drawn))) << c.name;
    RNSET(seed);
    for (double x : first) ASSERT_EQ(c.draw(factor), x) << c.name;
  }
}

}  // namespace
}  // namespace vk
