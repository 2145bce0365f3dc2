#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "numeric/dense_matrix.h"
#include "tests/numeric/numeric_test_support.h"

namespace vk {
namespace {

using numeric_testing::TestMatrix;

// Exact cases: small integer matrices whose LU needs row exchanges (and so
// the permutation's sign), and diagonal ones at the ends of the double range,
// where the product of the pivots overflows or underflows on the way but the
// result need not (the largest finite double stands for a determinant beyond
// the range, of either sign; one in the top binade is returned as it is).
TEST(Det, KnownDeterminants) {
  const struct {
    const char* name;
    TestMatrix a;
    double expected;
  } cases[] = {
      {"3x3, zero leading entry", TestMatrix(3, 3, {0, 2, 1, 1, 1, 1, 2, 1, 3}), -3.0},
      {"3x3 tridiagonal", TestMatrix(3, 3, {2, -1, 0, -1, 2, -1, 0, -1, 2}), 4.0},
      {"odd permutation", TestMatrix(3, 3, {0, 1, 0, 1, 0, 0, 0, 0, 1}), -1.0},
      {"1x1", TestMatrix(1, 1, {-2.5}), -2.5},
      {"overflow", TestMatrix(2, 2, {1e200, 0, 0, 1e200}), DBL_MAX},
      {"negative overflow", TestMatrix(2, 2, {-1e200, 0, 0, 1e200}), DBL_MAX},
      // In the top binade: binary exponent DBL_MAX_EXP (1024), still finite.
      {"largest binade", TestMatrix(1, 1, {1.5e308}), 1.5e308},
      {"intermediate overflow", TestMatrix(3, 3, {1e200, 0, 0, 0, 1e200, 0, 0, 0, 1e-200}), 1e200},
      {"intermediate underflow", TestMatrix(3, 3, {1e-200, 0, 0, 0, 1e-200, 0, 0, 0, 1e200}),
       1e-200},
      {"underflow", TestMatrix(2, 2, {1e-200, 0, 0, -1e-200}), -0.0},
      {"0x0", TestMatrix(0, 0), 1.0},
  };
  for (const auto& c : cases) {
    const double det = DET(c.a.view());
    EXPECT_DOUBLE_EQ(det, c.expected) << c.name;  // within 4 ulps
    EXPECT_EQ(std::signbit(det), std::signbit(c.expected)) << c.name;
  }
}

// An exactly zero pivot gives a quiet NaN: [[1,2],[2,4]] eliminates to an
// exact 0; so does a zero column.
TEST(Det, ExactlyZeroPivotGivesNan) {
  EXPECT_TRUE(std::isnan(DET(TestMatrix(2, 2, {1, 2, 2, 4}).view())));
  EXPECT_TRUE(std::isnan(DET(TestMatrix(3, 3, {1, 0, 2, 3, 0, 4, 5, 0, 6}).view())));
  EXPECT_TRUE(std::isnan(DET(TestMatrix(2, 2).view())));
}

TEST(DetDeathTest, NonSquareIsFatal) {
  const TestMatrix a(2, 3);
  EXPECT_EXIT(DET(a.view()), ::testing::ExitedWithCode(1), "^vekoda: DET: matrix is 2 x 3, not square\n$");
}

}  // namespace
}  // namespace vk
