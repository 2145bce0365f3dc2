#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "numeric/normal_distribution.h"
#include "tests/numeric/numeric_test_support.h"

namespace vk {
namespace {

using numeric_testing::read_reference;

// Relative error bound of DNORDF in both tails: 4 ulps of 1 (4 * 2^-52).  For
// x >= 0, measured against 200-bit references, DNORDF is within 1.92 ulps of
// its result (0.96 * 2^-52, at x = 0.66376); for x < 0 erfc is within 1.5
// ulps on normal results (2.07 on subnormal ones) and the tail correction removes the x^2-ulp error of rounding
// -x/sqrt(2): against the table (itself rounded) the worst error is about
// 2.1 ulps.  Without the correction it is about 400 ulps at x = -37 and 17
// at x = -10.
constexpr double cdf_tolerance = 4 * DBL_EPSILON;

// Each table row checked as Phi(x) = DNORDF(x) (lower_cdf) or
// 1 - Phi(x) = DNORDF(-x) (upper_cdf), relative where the reference is a
// normal double and absolute (DBL_MIN) where it is subnormal or zero.
TEST(Dnordf, MatchesReferenceInBothTails) {
  const auto table = read_reference("normal.csv");
  int checked = 0;
  for (const auto& row : table) {
    if (row.key != "lower_cdf" && row.key != "upper_cdf") continue;
    const double x = row.values[0];
    const double expected = row.values[1];
    const double got = row.key == "lower_cdf" ? DNORDF(x) : DNORDF(-x);
    if (expected >= DBL_MIN)
      EXPECT_LE(std::fabs(got - expected), cdf_tolerance * expected) << row.key << " at " << x;
    else
      EXPECT_LE(std::fabs(got - expected), DBL_MIN) << row.key << " at " << x;
    ++checked;
  }
  EXPECT_EQ(checked, 406) << "reference table incomplete";
}

// Between the table's points (multiples of 1/8, where the split of
// exp(-x^2/2) into exp(-s^2/2) exp(-(x - s)(x + s)/2) at s = trunc(16 x)/16
// has nothing in its second factor): 300 random x in [0, 9] and 200 in
// [-38, 0], reference values from 50-digit arithmetic, the same bounds.
TEST(Dnordf, MatchesReferenceBetweenTablePoints) {
  const auto table = read_reference("normal_cdf_off_grid.csv");
  ASSERT_EQ(table.size(), 500u);
  for (const auto& row : table) {
    const double x = row.values[0], expected = row.values[1];
    const double bound = expected >= DBL_MIN ? cdf_tolerance * expected : DBL_MIN;
    EXPECT_LE(std::fabs(DNORDF(x) - expected), bound) << "at " << x;
  }
}

// ANORDF is the double result rounded to float: half a float ulp, bounded
// here by one, relative down to FLT_MIN and absolute below.
TEST(Anordf, MatchesReferenceInSinglePrecision) {
  for (const auto& row : read_reference("normal.csv")) {
    if (row.key != "lower_cdf" && row.key != "upper_cdf") continue;
    const float x = static_cast<float>(row.values[0]);  // the table's arguments are multiples of 1/8
    const double expected = row.values[1];
    const double got = row.key == "lower_cdf" ? ANORDF(x) : ANORDF(-x);
    EXPECT_LE(std::fabs(got - expected), std::fmax(FLT_EPSILON * expected, FLT_TRUE_MIN))
        << row.key << " at " << x;
  }
}

TEST(NormalCdf, NanAndInfinities) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_TRUE(std::isnan(DNORDF(std::nan(""))));
  EXPECT_TRUE(std::isnan(ANORDF(std::nanf(""))));
  EXPECT_TRUE(std::isnan(normal_cdf(std::nan(""))));
  EXPECT_EQ(DNORDF(-inf), 0.0);
  EXPECT_EQ(DNORDF(inf), 1.0);
  EXPECT_EQ(normal_cdf(-inf), 0.0);
  EXPECT_EQ(normal_cdf(inf), 1.0);
}

// normal_cdf forms the lower tail as 1 - DNORDF(|x|): absolutely accurate
// (within 2 ulps of 1) but not relatively, exactly symmetric, and exactly 0
// once DNORDF(|x|) rounds to 1.
TEST(NormalCdf, LowerTailBySubtractionFromOne) {
  EXPECT_EQ(normal_cdf(0.0), 0.5);
  EXPECT_EQ(normal_cdf(-0.0), 0.5);
  EXPECT_EQ(normal_cdf(-9.0), 0.0);
  EXPECT_EQ(normal_cdf(9.0), 1.0);
  EXPECT_EQ(normal_cdf(-1.5), 1.0 - DNORDF(1.5));
  EXPECT_GT(normal_cdf(-8.0), 0.0);  // Phi(8) = 1 - 6.2e-16 is still below 1

  for (double x : {1e-300, 1e-17, 0.1, 0.3, 1.0 / 3.0, 0.7, 1.0, 1.6, 2.5, 3.3, 5.0, 7.9, 8.3, 12.0,
                   40.0, 1e300})
    EXPECT_EQ(normal_cdf(x) + normal_cdf(-x), 1.0) << x;

  for (const auto& row : read_reference("normal.csv")) {
    if (row.key != "lower_cdf") continue;
    const double x = row.values[0];
    const double expected = row.values[1];
    if (x < 0.0)
      EXPECT_LE(std::fabs(normal_cdf(x) - expected), 2 * DBL_EPSILON) << x;
    else
      EXPECT_LE(std::fabs(normal_cdf(x) - expected), cdf_tolerance * expected) << x;
  }
}

}  // namespace
}  // namespace vk
