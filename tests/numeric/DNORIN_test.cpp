#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>

#include "numeric/normal_distribution.h"
#include "tests/numeric/numeric_test_support.h"

namespace vk {
namespace {

using numeric_testing::read_reference;

// Relative error bound 4 ulps (4 * 2^-52) from p = 1e-300 to 1 - 1e-16.
// Measured against 200-bit references, DNORIN is within 7 ulps of its result
// (at p = 8e-176, where the result, -28.25, makes that 3.97 * 2^-52
// relative); the central form within 5.8 ulps, the rational function itself
// within 0.67 ulp and the rest rounding in its evaluation.
// Against this table's 50-digit values the worst error is 2.1 ulps.
TEST(Dnorin, MatchesReferenceQuantiles) {
  int checked = 0;
  for (const auto& row : read_reference("normal.csv")) {
    if (row.key != "quantile") continue;
    const double p = row.values[0];
    const double expected = row.values[1];
    const double got = DNORIN(p);
    if (expected == 0.0)
      EXPECT_EQ(got, 0.0) << "p = " << p;
    else
      EXPECT_LE(std::fabs(got - expected), 4 * DBL_EPSILON * std::fabs(expected)) << "p = " << p;
    ++checked;
  }
  EXPECT_EQ(checked, 727) << "reference table incomplete";
}

TEST(DnorinDeathTest, ProbabilityOutsideOpenIntervalIsFatal) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double p;
    const char* text;
  } cases[] = {{0.0, "0"}, {1.0, "1"}, {-0.5, "-0.5"}, {1.5, "1.5"},
               {std::nan(""), "nan"}, {inf, "inf"}, {-inf, "-inf"}, {-0.0, "-0"}};
  for (const auto& c : cases)
    EXPECT_EXIT(DNORIN(c.p), ::testing::ExitedWithCode(1),
                std::string("^vekoda: DNORIN: probability ") + c.text + " is outside \\(0, 1\\)\n$")
        << c.text;
}

}  // namespace
}  // namespace vk
