#include <cmath>

#include "numeric/deviates.h"
#include "numeric/elementary_functions.h"
#include "numeric/fatal_error.h"
#include "numeric/random_stream.h"

namespace vk {

namespace {

// Standard normal deviates by the patchwork method of Kinderman and Ramage
// (1976, JASA 71, 893-896), with the correction of Tirler, Dalgaard, Hoermann
// and Leydold (2004, CSDA 47, 433-440).
//
// The density is split as phi(x) = C2 (xi - |x|)^+ + rest(x), where the
// triangle touches phi at 0 (C2 xi = 1/sqrt(2 pi)) and has mass
// p0 = C2 xi^2 = 0.8840704.  rest(x) = g(|x|) = phi(x) - C2 (xi - |x|) for
// |x| < xi and phi(x) beyond.  One uniform u picks the piece:
//   u < p0:                  the triangle, xi (u/p0 + u2 - 1);
//   next 0.0272424, 0.0474080, 0.0145901:  g on [0, a), [a, b), [b, xi),
//     a = 0.479727404222441, b = 1.585201065244511;
//   the last 0.0266890:      the tails |x| > xi (Marsaglia's tail method),
//                            the sign from u against the midpoint.
// On each of the three intervals, t = t0 + s min(v, w) has a linear
// (triangular) proposal density, the sign comes from v < w, and t is accepted
// at once when max(v, w) <= squeeze, else when h |v - w| <= g(t); h is the
// largest g(t) / (1 - m(t)) over the interval (m(t) the min(v, w) giving t),
// the squeeze the smallest m(t) + g(t) / h.
//
// The proposal of the first interval, t = a - 0.5955 min(v, w), reaches
// below 0 (to -0.116) for min(v, w) > 0.8056, and g(|t|) > 0 there: such t
// must be rejected.  The published algorithm lacks that test and so puts an
// excess of about 8e-4 of the mass on |x| < 0.116.
constexpr double xi = 2.216035867166471;
constexpr double half_xi_sq = 0.5 * xi * xi;
constexpr double c1 = 0.398942280401433;  // 1 / sqrt(2 pi)
constexpr double c2 = 0.180025191068563;  // p0 / xi^2

inline double rest(double t) { return c1 * vk::exp(-0.5 * t * t) - c2 * (xi - std::fabs(t)); }

double kinderman_ramage() {
  const double u = uniform_deviate();
  if (u < 0.884070402298758) {
    const double u2 = uniform_deviate();
    return xi * (1.131131635444180 * u + u2 - 1.0);  // 1.1311... = 1 / p0
  }
  if (u >= 0.973310954173898) {  // tails
    for (;;) {
      const double v = uniform_deviate();
      const double w = uniform_deviate();
      const double t = half_xi_sq - vk::log(w);
      if (v * v * t <= half_xi_sq) {
        const double x = std::sqrt(2.0 * t);
        return u < 0.986655477086949 ? x : -x;
      }
    }
  }
  if (u >= 0.958720824790463) {  // [b, xi)
    for (;;) {
      const double v = uniform_deviate();
      const double w = uniform_deviate();
      const double t = xi - 0.630834801921960 * std::fmin(v, w);
      if (std::fmax(v, w) <= 0.755591531667601 ||
          0.034240503750111 * std::fabs(v - w) <= rest(t))
        return v < w ? t : -t;
    }
  }
  if (u >= 0.911312780288703) {  // [a, b)
    for (;;) {
      const double v = uniform_deviate();
      const double w = uniform_deviate();
      const double t = 0.479727404222441 + 1.105473661022070 * std::fmin(v, w);
      if (std::fmax(v, w) <= 0.872834976671790 ||
          0.049264496373128 * std::fabs(v - w) <= rest(t))
        return v < w ? t : -t;
    }
  }
  for (;;) {  // [0, a)
    const double v = uniform_deviate();
    const double w = uniform_deviate();
    const double t = 0.479727404222441 - 0.595507138015940 * std::fmin(v, w);
    if (t < 0.0) continue;  // the correction
    if (std::fmax(v, w) <= 0.805577924423817 ||
        0.053377549506886 * std::fabs(v - w) <= rest(t))
      return v < w ? t : -t;
  }
}

}  // namespace

// z := x R for a row x of k standard normals, accumulated as the normals are
// drawn (x(1) first), so that cov(z) = R^T R.  All of R is used; for the
// upper-triangular factor the terms below the diagonal are zero.
void DRNMVN(ConstMatrixView cholesky_factor, VectorView z) {
  const index_t k = cholesky_factor.rows();
  if (cholesky_factor.cols() != k || z.size() != k)
    fatal_error("DRNMVN: factor is %td x %td and the row has length %td; need k x k and k", k,
                cholesky_factor.cols(), z.size());
  for (index_t j = 1; j <= k; ++j) z(j) = 0.0;
  for (index_t i = 1; i <= k; ++i) {
    const double x = kinderman_ramage();
    for (index_t j = 1; j <= k; ++j) z(j) += x * cholesky_factor(i, j);
  }
}

}  // namespace vk
