// The binary model's block steps on every dispatch path against cell-by-cell
// evaluations written from their definitions: the item log-likelihood terms
// (with the true codes and weights as truncate_to_int32 and low_16_bits give
// them, for every real a cell may hold), the classification of a latent
// draw's block, and the plain block's latent draw with its far-tail cells.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <iomanip>
#include <limits>
#include <string>
#include <vector>

#include "numeric/binary_steps.h"
#include "numeric/elementary_functions.h"
#include "numeric/normal_distribution.h"
#include "numeric/truncation.h"
#include "numeric/vector_dispatch.h"
#include "tests/support/vector_paths.h"

namespace vk {
namespace {

using testing::available_vector_paths;

constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Equal bits, or both not a number.
::testing::AssertionResult same_value(double expected, double actual) {
  if (std::bit_cast<std::uint64_t>(expected) == std::bit_cast<std::uint64_t>(actual) ||
      (expected != expected && actual != actual))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << std::setprecision(17) << "expected " << expected << ", got " << actual;
}

// A deterministic spread of values in (lo, hi).
double spread(std::size_t k, double lo, double hi) {
  const double u = std::fmod(0.6180339887498949 * static_cast<double>(k + 1), 1.0);
  return lo + (hi - lo) * u;
}

// ---------------------------------------------------------------------------
// Item log-likelihoods.

struct LikelihoodColumns {
  std::vector<double> m, offset, truth, mask;
};

LikelihoodColumns ordinary_cells(std::size_t n) {
  LikelihoodColumns c;
  for (std::size_t k = 0; k < n; ++k) {
    c.m.push_back(spread(k, -3.0, 3.0));
    c.offset.push_back(spread(k + 7, -0.5, 0.5));
    c.truth.push_back(static_cast<double>((k * 7 + k / 3) % 2));
    c.mask.push_back(k % 11 == 4 ? 0.0 : 1.0);
  }
  return c;
}

// total + sum in row order of w1 log(1 - p) + w0 log(p), a weight 0 taking no
// logarithm, p = 1 - Phi((m - offset) a - b) shifted off 0 and 1 by the floor.
double reference_sum(const LikelihoodColumns& c, double slope, double intercept, bool imputing,
                     double total) {
  const double floor = 4.539993096841499e-05f, ceiling = 0.9999545812606812f;
  for (std::size_t k = 0; k < c.m.size(); ++k) {
    double p = 1.0 - normal_cdf((c.m[k] - c.offset[k]) * slope - intercept);
    if (p < floor) p = p + floor;
    if (p > ceiling) p = p - floor;
    const double y = low_16_bits(truncate_to_int32(c.truth[k]));
    const double w1 = imputing ? y : low_16_bits(truncate_to_int32(c.truth[k] * c.mask[k]));
    const double w0 = imputing ? 1.0 - y : c.mask[k] * (1.0 - y);
    total += (w1 != 0.0 ? w1 * vk::log(1.0 - p) : 0.0) + (w0 != 0.0 ? w0 * vk::log(p) : 0.0);
  }
  return total;
}

double kernel_sum(const LikelihoodColumns& c, double slope, double intercept, bool imputing, double total) {
  return binary_log_likelihood_sum(
      {c.m.data(), c.offset.data(), c.truth.data(), c.mask.data(), c.m.size(), slope, intercept, imputing},
      total);
}

// One unusual true value or mask value among ordinary cells, at the first,
// a middle and the last cell of an 11-cell run (a partial block on every
// path): the truncations of the true value and of t w to 16-bit codes
// (out-of-range and NaN values give code 0, 65537 gives 1, 98304 gives
// -32768), fractional and non-finite values, both logarithms weighted where
// both weights are nonzero.
TEST(BinarySteps, LogLikelihoodTermsOfEveryCellValueOnEveryPath) {
  const double truths[] = {2.0,          -1.0,          0.5,           1.999,        -0.999,
                           65537.0,      65536.0,       98304.0,       -65535.0,     2147483647.5,
                           2147483648.0, -2147483648.5, -2147483649.0, 3e9,          -3e9,
                           1e300,        inf,           -inf,          nan_value};
  const double masks[] = {0.0, 0.5, 1.5, 2.0, -1.0, 40000.0, inf, nan_value};
  struct Case {
    std::string what;
    double value;
    bool is_mask;
  };
  std::vector<Case> cases;
  for (double t : truths) cases.push_back({"truth " + std::to_string(t), t, false});
  for (double w : masks) cases.push_back({"mask " + std::to_string(w), w, true});
  for (const Case& c : cases)
    for (std::size_t at : {0, 5, 10})
      for (bool imputing : {false, true}) {
        LikelihoodColumns cells = ordinary_cells(11);
        cells.truth[at] = 1.0;
        (c.is_mask ? cells.mask : cells.truth)[at] = c.value;
        const double expected = reference_sum(cells, 1.3, -0.4, imputing, 0.25);
        for (VectorPath path : available_vector_paths()) {
          const ForcedVectorPath forced(path);
          EXPECT_TRUE(same_value(expected, kernel_sum(cells, 1.3, -0.4, imputing, 0.25)))
              << c.what << " at " << at << (imputing ? ", imputing" : ", masking") << ", path "
              << vector_path_name(path);
        }
      }
}

// Runs of every length around a block and a chunk of blocks, with linear
// predictors out to +-40 (probabilities on the floor and the ceiling) and true
// codes 2 and -1 scattered through: the sum is the row-order sum, bit for bit.
TEST(BinarySteps, LogLikelihoodSumIsTheRowOrderSumOnEveryPath) {
  for (std::size_t n : {0, 1, 2, 3, 4, 7, 8, 9, 127, 129, 255, 257, 511, 513, 1100}) {
    LikelihoodColumns cells = ordinary_cells(n);
    for (std::size_t k = 0; k < n; ++k) {
      if (k % 23 == 5) cells.m[k] = spread(k, -40.0, 40.0);
      if (k % 37 == 9) cells.truth[k] = 2.0;
      if (k % 41 == 3) cells.truth[k] = -1.0;
    }
    for (bool imputing : {false, true}) {
      const double expected = reference_sum(cells, 0.9, 0.2, imputing, -1.5);
      for (VectorPath path : available_vector_paths()) {
        const ForcedVectorPath forced(path);
        EXPECT_TRUE(same_value(expected, kernel_sum(cells, 0.9, 0.2, imputing, -1.5)))
            << "n " << n << (imputing ? ", imputing" : ", masking") << ", path " << vector_path_name(path);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// The latent draw's blocks.

struct DrawColumns {
  std::vector<double> mask, flags, responses, truth;
};

DrawColumns plain_cells(std::size_t n) {
  DrawColumns c;
  for (std::size_t k = 0; k < n; ++k) {
    c.mask.push_back(1.0);
    c.flags.push_back(0.0);
    c.responses.push_back(static_cast<double>(k % 3 == 0));
    c.truth.push_back(-7.0);  // overwritten by the answer of an unflagged cell
  }
  return c;
}

// A block is plain when every cell is observed (mask truncating to 1), draws
// no design uniform (flagged with a 0/1 answer while the design draws) and has
// a true code 0 or 1 (an unflagged cell's answer, a flagged cell's kept
// truth).  One cell of each kind at the first, a middle and the last cell;
// in a plain block every unflagged cell's truth is its answer and every
// flagged cell's truth is kept.
TEST(BinarySteps, PlainBlocksAreTheBlocksOfOrdinaryCellsOnEveryPath) {
  struct Cell {
    const char* what;
    double mask, flag, response, truth;
    bool design_draws, plain;
  };
  const Cell cells[] = {
      {"ordinary", 1.0, 0.0, 1.0, -7.0, true, true},
      {"mask 1.5", 1.5, 0.0, 0.0, -7.0, true, true},
      {"missing", 0.0, 0.0, 1.0, -7.0, false, false},
      {"mask 0.5", 0.5, 0.0, 1.0, -7.0, false, false},
      {"mask NaN", nan_value, 0.0, 1.0, -7.0, false, false},
      {"answer 2", 1.0, 0.0, 2.0, -7.0, false, false},
      {"answer -0.5", 1.0, 0.0, -0.5, -7.0, false, true},
      {"answer NaN", 1.0, 0.0, nan_value, -7.0, false, false},
      {"answer 9", 1.0, 0.0, 9.0, -7.0, false, false},
      {"flagged, design draws", 1.0, 1.0, 1.0, 0.0, true, false},
      {"flagged 1.9, design draws", 1.0, 1.9, 0.0, 0.0, true, false},
      {"flagged, no design", 1.0, 1.0, 1.0, 0.0, false, true},
      {"flagged, no design, truth 9", 1.0, 1.0, 1.0, 9.0, false, false},
      {"flagged, answer 9, design draws", 1.0, 1.0, 9.0, 1.0, true, true},
      {"flag 2", 1.0, 2.0, 1.0, 9.0, true, true},
      {"flag NaN", 1.0, nan_value, 1.0, 9.0, true, true},
  };
  for (const Cell& cell : cells)
    for (std::size_t at : {0, 5, 10})
      for (VectorPath path : available_vector_paths()) {
        const ForcedVectorPath forced(path);
        DrawColumns c = plain_cells(11);
        c.mask[at] = cell.mask;
        c.flags[at] = cell.flag;
        c.responses[at] = cell.response;
        c.truth[at] = cell.truth;
        const bool plain = binary_cells_are_plain(
            {c.mask.data(), c.flags.data(), c.responses.data(), c.truth.data(), 11, cell.design_draws});
        EXPECT_EQ(plain, cell.plain) << cell.what << " at " << at << ", path " << vector_path_name(path);
        if (!plain) continue;
        for (std::size_t k = 0; k < 11; ++k) {
          const bool flagged = c.flags[k] >= 1.0 && c.flags[k] < 2.0;
          EXPECT_TRUE(same_value(flagged ? cell.truth : c.responses[k], c.truth[k]))
              << cell.what << " at " << at << ", cell " << k << ", path " << vector_path_name(path);
        }
      }
}

// The plain block's draw: per cell eta = a (theta - offset) - b, p = R + Pr U
// (truth 1) or R U (truth 0) from Pr = Phi(eta), R = 1 - Pr, and
// latent = eta + DNORIN(p); a cell whose p is exactly 0 or 1 is listed and
// gets eta.  Linear predictors out to +-40 (far-tail cells) and
// uniforms down to 1e-200 and up to 1 - 2^-53 (DNORIN's tail forms and the
// tail beyond them), over runs of every length around a block and a chunk.
TEST(BinarySteps, PlainLatentDrawIsTheInversionOfEveryCellOnEveryPath) {
  const double slope = 1.1, intercept = -0.3;
  for (std::size_t n : {1, 2, 3, 5, 8, 9, 127, 129, 257, 511, 513, 1031}) {
    std::vector<double> theta(n), offset(n), truth(n), uniforms(n);
    for (std::size_t k = 0; k < n; ++k) {
      theta[k] = k % 17 == 3 ? spread(k, -40.0, 40.0) : spread(k, -3.0, 3.0);
      offset[k] = spread(k + 3, -0.2, 0.2);
      truth[k] = static_cast<double>((k + k / 5) % 2);
      uniforms[k] = k % 13 == 6 ? 1e-200 : k % 19 == 7 ? 1.0 - 0x1p-53 : spread(k + 11, 0.0, 1.0);
    }
    std::vector<double> expected(n, -99.0);
    std::vector<std::int32_t> expected_far;
    for (std::size_t k = 0; k < n; ++k) {
      const double eta = slope * (theta[k] - offset[k]) - intercept;
      const double Pr = normal_cdf(eta), R = 1.0 - Pr;
      const double p = truth[k] == 1.0 ? R + Pr * uniforms[k] : R * uniforms[k];
      if (p == 0.0 || p == 1.0) {
        expected_far.push_back(static_cast<std::int32_t>(k));
        expected[k] = eta;
      } else {
        expected[k] = eta + DNORIN(p);
      }
    }
    ASSERT_TRUE(n < 100 || !expected_far.empty());
    for (VectorPath path : available_vector_paths()) {
      const ForcedVectorPath forced(path);
      std::vector<double> latent(n + 1, -99.0);
      std::vector<std::int32_t> far(n + 1, -1);
      const std::size_t n_far = binary_plain_latent_draw(
          {theta.data(), offset.data(), truth.data(), uniforms.data(), latent.data(), far.data(), n, slope,
           intercept});
      far.resize(n_far);
      EXPECT_EQ(far, expected_far) << "n " << n << ", path " << vector_path_name(path);
      for (std::size_t k = 0; k < n; ++k)
        ASSERT_TRUE(same_value(expected[k], latent[k])) << "n " << n << ", cell " << k << ", path "
                                                        << vector_path_name(path);
      EXPECT_EQ(latent[n], -99.0) << "n " << n << ", path " << vector_path_name(path);
    }
  }
}

// A probability that is not a number (here from a trait that is not one)
// ends the call with DNORIN's report on every path.
TEST(BinaryStepsDeathTest, PlainLatentDrawReportsAProbabilityThatIsNotANumber) {
  for (VectorPath path : available_vector_paths()) {
    const ForcedVectorPath forced(path);
    std::vector<double> theta(9, 0.5), offset(9, 0.0), truth(9, 1.0), uniforms(9, 0.5), latent(9);
    std::vector<std::int32_t> far(9);
    theta[6] = nan_value;
    EXPECT_EXIT(binary_plain_latent_draw({theta.data(), offset.data(), truth.data(), uniforms.data(),
                                          latent.data(), far.data(), 9, 1.0, 0.0}),
                ::testing::ExitedWithCode(1), "^vekoda: DNORIN: probability nan is outside \\(0, 1\\)\n$")
        << vector_path_name(path);
  }
}

}  // namespace
}  // namespace vk
