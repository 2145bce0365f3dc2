// Phi(x) for x >= 0, where it lies in [1/2, 1]: Cody's rational Chebyshev
// approximations of the normal distribution function (W. J. Cody, "Rational
// Chebyshev approximations for the error function", Math. Comp. 23, 1969,
// in the form of his algorithm for the normal integral).
//
//   0 <= x <= 0.66291:          Phi(x) = 1/2 + x A(x^2) / B(x^2);
//   0.66291 < x <= sqrt(32):    1 - Phi(x) = e(x) C(x) / D(x);
//   sqrt(32) < x:               1 - Phi(x) = e(x) (1/sqrt(2 pi) - z P(z)/Q(z)) / x,
//                               z = 1/x^2;
//   e(x) = exp(-x^2/2).
// Phi(x) is formed as 1 - (1 - Phi(x)), so only the absolute error of the
// tail counts: the rounding of x^2 costs the tail a relative error of about
// x^2/2 ulps, below 0.1 ulp of Phi(x) at every x (the tail falls off faster
// than x^2 grows), and the exponential needs no splitting.  From x = 9 on,
// 1 - Phi(x) < 1.2e-19 and Phi(x) rounds to 1.
//
// Each form is written once, for a double or a vector of doubles (a GCC
// vector type, lane by lane the same operations in the same order), so that
// DNORDF and its block form give the same bits.  The caller picks the form by
// x and supplies the exponential.
#pragma once

namespace vk::normal_upper_half {

inline constexpr double central_limit = 0.66291;
inline constexpr double sqrt_32 = 5.656854249492380195206754896838792314;
inline constexpr double saturation = 9.0;
inline constexpr double inv_sqrt_2pi = 0.398942280401432677939946059934;

inline constexpr double central_num[5] = {2.2352520354606839287, 161.02823106855587881,
                                          1067.6894854603709582, 18154.981253343561249,
                                          0.065682337918207449113};
inline constexpr double central_den[4] = {47.20258190468824187, 976.09855173777669322,
                                          10260.932208618978205, 45507.789335026729956};
inline constexpr double mid_num[9] = {0.39894151208813466764, 8.8831497943883759412,
                                      93.506656132177855979,  597.27027639480026226,
                                      2494.5375852903726711,  6848.1904505362823326,
                                      11602.651437647350124,  9842.7148383839780218,
                                      1.0765576773720192317e-8};
inline constexpr double mid_den[8] = {22.266688044328115691, 235.38790178262499861,
                                      1519.377599407554805,  6485.558298266760755,
                                      18615.571640885098091, 34900.952721145977266,
                                      38912.003286093271411, 19685.429676859990727};
inline constexpr double far_num[6] = {0.21589853405795699,    0.1274011611602473639,
                                      0.022235277870649807,   0.001421619193227893466,
                                      2.9112874951168792e-5,  0.02307344176494017303};
inline constexpr double far_den[5] = {1.28426009614491121, 0.468238212480865118,
                                      0.0659881378689285515, 0.00378239633202758244,
                                      7.29751555083966205e-5};

// The forms are inlined into their callers and have internal linkage: each
// translation unit, compiled for its own instruction set, keeps its own
// code, so that none compiled for a wider one can stand in for another's at
// link time.
namespace {

// 1/2 + x A(x^2)/B(x^2), for 0 <= x <= central_limit.
template <class T>
[[gnu::always_inline]] inline
T central(T x) {
  const T xsq = x * x;
  T num = central_num[4] * xsq, den = xsq;
  for (int i = 0; i < 3; ++i) {
    num = (num + central_num[i]) * xsq;
    den = (den + central_den[i]) * xsq;
  }
  return 0.5 + x * (num + central_num[3]) / (den + central_den[3]);
}

// C(x)/D(x), for central_limit < x <= sqrt_32.
template <class T>
[[gnu::always_inline]] inline
T mid_ratio(T x) {
  T num = mid_num[8] * x, den = x;
  for (int i = 0; i < 7; ++i) {
    num = (num + mid_num[i]) * x;
    den = (den + mid_den[i]) * x;
  }
  return (num + mid_num[7]) / (den + mid_den[7]);
}

// (1/sqrt(2 pi) - z P(z)/Q(z)) / x, z = 1/x^2, for x > sqrt_32.
template <class T>
[[gnu::always_inline]] inline
T far_ratio(T x) {
  const T z = 1.0 / (x * x);
  T num = far_num[5] * z, den = z;
  for (int i = 0; i < 4; ++i) {
    num = (num + far_num[i]) * z;
    den = (den + far_den[i]) * z;
  }
  return (inv_sqrt_2pi - z * (num + far_num[4]) / (den + far_den[4])) / x;
}

// Phi(x) = 1 - e(x) ratio, with exp the library's exponential at the width
// of T.
template <class T, class Exp>
[[gnu::always_inline]] inline
T from_tail(T x, T ratio, Exp&& exp) {
  return 1.0 - exp(-x * x * 0.5) * ratio;
}

}  // namespace

}  // namespace vk::normal_upper_half
