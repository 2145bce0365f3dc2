#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "numeric/elementary_functions.h"

namespace vk {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

// |got - reference| in units of the double spacing at the reference (the
// spacing of normal doubles continued into the subnormal range).
double ulps(double got, long double reference) {
  if (got == reference) return 0.0;
  int exponent;
  std::frexp(static_cast<double>(reference), &exponent);
  const long double spacing = std::ldexp(1.0L, std::max(exponent, DBL_MIN_EXP) - DBL_MANT_DIG);
  return static_cast<double>(std::fabs(got - reference) / spacing);
}

// Largest error over random arguments, against the 64-bit-significand long
// double functions of the C library (their own error, 2^-11 of a double ulp,
// does not matter at these bounds).
template <class Draw, class Got, class Reference>
double worst_ulps(Draw draw, Got got, Reference reference) {
  std::mt19937_64 rng(5);
  double worst = 0.0;
  for (int k = 0; k < 200000; ++k) {
    const auto [x, y] = draw(rng);
    worst = std::max(worst, ulps(got(x, y), reference(x, y)));
  }
  return worst;
}

// Arguments over every order of magnitude, and near 1 where log cancels.
std::pair<double, double> positive(std::mt19937_64& rng) {
  std::uniform_real_distribution<double> e(-1074.0, 1024.0), near_one(0.5, 2.0);
  const double x = rng() % 2 ? std::exp2(e(rng)) : near_one(rng);
  return {x, 0.0};
}

// The error bounds of the functions (1 ulp, erfc 1.5 ulps where its result
// is a normal double).  A variant of
// lower accuracy or of another function breaks them.
TEST(ElementaryFunctions, WithinTheirUlpBounds) {
  EXPECT_LE(worst_ulps(positive, [](double x, double) { return vk::log(x); },
                       [](double x, double) { return std::log(static_cast<long double>(x)); }),
            1.0);
  EXPECT_LE(worst_ulps([](std::mt19937_64& rng) {
                         std::uniform_real_distribution<double> e(-1074.0, 60.0);
                         const double x = std::exp2(e(rng));
                         return std::pair{rng() % 2 ? x : -std::fmin(x, 1.0 - 0x1p-53), 0.0};
                       },
                       [](double x, double) { return vk::log1p(x); },
                       [](double x, double) { return std::log1p(static_cast<long double>(x)); }),
            1.0);
  EXPECT_LE(worst_ulps([](std::mt19937_64& rng) {
                         std::uniform_real_distribution<double> u(-745.0, 709.0), small(-1.0, 1.0);
                         return std::pair{rng() % 2 ? u(rng) : small(rng), 0.0};
                       },
                       [](double x, double) { return vk::exp(x); },
                       [](double x, double) { return std::exp(static_cast<long double>(x)); }),
            1.0);
  // Powers as the identification constraints and the gamma deviates form
  // them: a positive base and an exponent of moderate size.
  EXPECT_LE(worst_ulps([](std::mt19937_64& rng) {
                         std::uniform_real_distribution<double> base(-30.0, 30.0), y(-20.0, 20.0);
                         return std::pair{std::exp2(base(rng)), y(rng)};
                       },
                       [](double x, double y) { return vk::pow(x, y); },
                       [](double x, double y) {
                         return std::pow(static_cast<long double>(x), static_cast<long double>(y));
                       }),
            1.0);
  // erfc up to 26.5, where its results are still normal doubles (beyond,
  // in the subnormal range, the error is up to 2.07 subnormal spacings).
  EXPECT_LE(worst_ulps([](std::mt19937_64& rng) {
                         std::uniform_real_distribution<double> z(-6.0, 26.5);
                         return std::pair{z(rng), 0.0};
                       },
                       [](double x, double) { return vk::erfc(x); },
                       [](double x, double) { return std::erfc(static_cast<long double>(x)); }),
            1.5);
  // logf against the double logarithm, in float ulps.
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> e(-149.0f, 128.0f);
  float worst = 0.0f;
  for (int k = 0; k < 200000; ++k) {
    const float x = std::exp2(e(rng));
    if (!(x > 0.0f && x < INFINITY)) continue;
    const double reference = std::log(static_cast<double>(x));
    int exponent;
    std::frexp(reference, &exponent);
    const double spacing = std::ldexp(1.0, exponent - FLT_MANT_DIG);
    worst = std::fmax(worst, static_cast<float>(std::fabs(vk::logf(x) - reference) / spacing));
  }
  EXPECT_LE(worst, 1.0f);
}

// The IEEE-754 and C99 results at the special arguments, which the callers
// rely on (log(0) = -inf for a vanished probability, exp underflowing to 0).
TEST(ElementaryFunctions, SpecialValues) {
  const double nan = std::nan("");
  struct Case {
    const char* what;
    double got, expected;
  };
  const Case cases[] = {
      {"log(1)", vk::log(1.0), 0.0},         {"log(0)", vk::log(0.0), -inf},
      {"log(-0)", vk::log(-0.0), -inf},      {"log(inf)", vk::log(inf), inf},
      {"log(-1)", vk::log(-1.0), nan},       {"log(nan)", vk::log(nan), nan},
      {"log(min subnormal)", vk::log(std::numeric_limits<double>::denorm_min()), -744.44007192138122},
      {"log1p(0)", vk::log1p(0.0), 0.0},     {"log1p(-1)", vk::log1p(-1.0), -inf},
      {"log1p(-2)", vk::log1p(-2.0), nan},   {"exp(0)", vk::exp(0.0), 1.0},
      {"exp(-inf)", vk::exp(-inf), 0.0},     {"exp(inf)", vk::exp(inf), inf},
      {"exp(710)", vk::exp(710.0), inf},     {"exp(-746)", vk::exp(-746.0), 0.0},
      {"exp(nan)", vk::exp(nan), nan},       {"pow(x, 0)", vk::pow(3.7, 0.0), 1.0},
      {"pow(1, y)", vk::pow(1.0, 123.4), 1.0}, {"pow(0, -1)", vk::pow(0.0, -1.0), inf},
      {"pow(0, 2)", vk::pow(0.0, 2.0), 0.0}, {"pow(-8, 1/3)", vk::pow(-8.0, 1.0 / 3.0), nan},
      {"pow(2, -1075)", vk::pow(2.0, -1075.0), 0.0}, {"pow(4, 0.5)", vk::pow(4.0, 0.5), 2.0},
      {"erfc(0)", vk::erfc(0.0), 1.0},       {"erfc(-inf)", vk::erfc(-inf), 2.0},
      {"erfc(inf)", vk::erfc(inf), 0.0},     {"erfc(30)", vk::erfc(30.0), 0.0},
      {"logf(1)", vk::logf(1.0f), 0.0},      {"logf(0)", vk::logf(0.0f), -inf},
      {"logf(-1)", vk::logf(-1.0f), nan},
  };
  for (const Case& c : cases) {
    if (std::isnan(c.expected))
      EXPECT_TRUE(std::isnan(c.got)) << c.what << " = " << c.got;
    else
      EXPECT_EQ(c.got, c.expected) << c.what;
  }
}

}  // namespace
}  // namespace vk
