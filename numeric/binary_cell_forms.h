// The per-cell arithmetic of the binary model's block steps
// (numeric/binary_steps.h), written once for a double or a vector of doubles
// (a GCC vector type: lane by lane the same operations in the same order), so
// that the scalar forms and the block kernels (numeric/step_kernels.h)
// give the same bits.  A condition is a bool for a double and a lane mask
// for a vector; `constant` and `select` bridge the two.
#pragma once

#include <cstddef>

namespace vk::binary_cells {

// A model probability of a 0 below the floor has the floor added; one above
// the ceiling then has the floor subtracted, so both logarithms stay finite
// (at least about -10) for every finite linear predictor.
inline constexpr double category_prob_floor = 4.539993096841499e-05f;  // e^-10 in single precision
inline constexpr double category_prob_ceiling = 0.9999545812606812f;   // 1 - e^-10 in single precision

template <class T>
T constant(double c) {
  if constexpr (sizeof(T) == sizeof(double)) {
    return c;
  } else {
    T v;
    for (std::size_t i = 0; i < sizeof(T) / sizeof(double); ++i) v[i] = c;
    return v;
  }
}

template <class T, class C>
T select(C condition, T if_true, T if_false) {
  return condition ? if_true : if_false;
}

// Codes of a real cell value, as its truncation toward zero would give them
// (values outside the 32-bit range and NaN give neither code).
template <class T>
auto is_code_one(T v) {  // truncates to 1
  return (v >= 1.0) & (v < 2.0);
}
template <class T>
auto is_code_zero_or_one(T v) {  // truncates to 0 or 1
  return (v > -1.0) & (v < 2.0);
}

// The linear predictor of the latent draw, a (theta - offset) - b, and of the
// item log-likelihoods at the conditional trait mean m, (m - offset) a - b.
template <class T>
T draw_eta(T theta, T offset, double slope, double intercept) {
  return slope * (theta - offset) - intercept;
}
template <class T>
T likelihood_eta(T m, T offset, double slope, double intercept) {
  return (m - offset) * slope - intercept;
}

// The truncation probability of the latent draw from Pr = Phi(eta) and its
// uniform U: p = R + Pr U (true response 1) or R U (true 0), R = 1 - Pr,
// without a branch on the response: with b = 1 or 0, R b + (Pr b + R (1 - b)) U
// gives exactly these (Pr, R >= 0, so the added zeros change nothing).
template <class T>
T truncation_probability(T Pr, T true_one, T U) {
  const T R = 1.0 - Pr;
  return R * true_one + (Pr * true_one + R * (1.0 - true_one)) * U;
}

// The model probability of a 0, 1 - Phi(eta), kept off 0 and 1.
template <class T>
T probability_of_zero(T Phi_eta) {
  T p = 1.0 - Phi_eta;
  p = select(p < category_prob_floor, p + category_prob_floor, p);
  p = select(p > category_prob_ceiling, p - category_prob_floor, p);
  return p;
}

// The term w1 log(1 - p) + w0 log(p) of a cell with model probability p of a
// 0, true response code y and weights w1 = y, w0 = 1 - y (imputing) or
// w1 = code of t w, w0 = w (1 - y) (masking, w the observed mask), with the
// logarithm of a weight 0 taken as 0.  At a 0/1 response it needs one
// logarithm l: it is wl l + wz 0 (the same sum, reordered), with
// l = log(1 - p), wl = w1, wz = w0 when w1 is nonzero, else l = log(p)
// (log(1) = 0 when w0 is 0 too), wl = w0, wz = w1 = 0.  Only a cell with both
// weights nonzero (a true code other than 0 and 1) has wz nonzero; its term
// adds wz log(p).  The choices are sums of products by c, c0 = 1 or 0 (c: w1
// nonzero, c0: w0 nonzero): with p inside (0, 1) and finite weights every
// product by 0 is a zero that leaves the sum unchanged (and a zero's sign
// does not reach the total).  A p that is not a number takes the plain
// choice.  `code` is low_16_bits(truncate_to_int32(.)) as a double (y is its
// value at t; 1 - y is exact, |y| <= 2^15).
// The outputs: l = log(log_argument), wl = weight_of_log, wz = other_weight.
template <class T, class Code>
void log_likelihood_term(T p, T t, T w, bool imputing, Code code, T& log_argument, T& weight_of_log,
                         T& other_weight) {
  const T y = code(t);
  const T not_y = 1.0 - y;
  const T w1 = imputing ? y : code(t * w);
  const T w0 = imputing ? not_y : w * not_y;
  const auto first_log = w1 != 0.0;
  const auto second_log = w0 != 0.0;  // also for a NaN weight
  const T c = select(first_log, constant<T>(1.0), constant<T>(0.0));
  const T c0 = select(second_log, constant<T>(1.0), constant<T>(0.0));
  const T plain_choice = (1.0 - c) * (c0 * p + (1.0 - c0)) + c * (1.0 - p);
  const T nan_choice = select(first_log, 1.0 - p, select(second_log, p, constant<T>(1.0)));
  log_argument = select(p != p, nan_choice, plain_choice);
  weight_of_log = c * w1 + (1.0 - c) * w0;
  other_weight = c * w0 + (1.0 - c) * w1;
}

}  // namespace vk::binary_cells
