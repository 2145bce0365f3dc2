#include "numeric/elementary_functions.h"
#include "structural/random_effect_constant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vk {
namespace {

TEST(RandomEffectConstant, SeveralCoefficientsFromThePrecisionDeterminant) {
  struct Case {
    std::int32_t n_clusters;
    double precision_det, expected;
  };
  // -11.49197006225586 is the single-precision part for P = 10 (logf(10) =
  // 2.3025851249694824); a determinant whose reciprocal is not inside
  // (0, 1e10), NaN included, leaves the log-determinant term out.  For P = 2
  // the single-precision part is -2.53102445602417: 2 * -0.9189386f =
  // -1.8378771543502808 minus logf(2) = 0.6931471824645996 falls exactly
  // halfway between two floats and rounds to even (in double precision it is
  // -2.5310243368148804).
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const Case c : {Case{10, 1.0, -1.1491970062255858}, Case{10, 4.0, -1.0798822881695913},
                       Case{10, 1e-11, -1.149197006225586}, Case{10, -2.0, -1.149197006225586},
                       Case{10, 0.0, -1.149197006225586}, Case{10, nan, -1.149197006225586},
                       Case{2, 1.0, -1.265512228012085}, Case{2, 4.0, -0.9189386377321123}}) {
    EXPECT_DOUBLE_EQ(random_effect_constant(c.n_clusters, c.precision_det), c.expected)
        << "P " << c.n_clusters << ", det " << c.precision_det;
  }
}

TEST(RandomEffectConstant, OneCoefficientIsMinusHalfLogTwoPiVariance) {
  // P = 2 and a precision of 1.0: -log(two_pi_single) / 2.
  EXPECT_DOUBLE_EQ(random_effect_constant_one_coefficient(2, 6.283185958862305), -0.918938585063933);
  // P = 3: the single-precision 1.5 cancels against P exactly as -1/2.
  EXPECT_NEAR(random_effect_constant_one_coefficient(3, 6.283185958862305 / 4.0),
              -0.5 * vk::log(6.283185958862305 / 4.0), 1e-15);
}

}  // namespace
}  // namespace vk
