#include "sampler/draw_threshold_hyperparameters.h"

#include <cmath>

#include "numeric/deviates.h"
#include "numeric/normal_distribution.h"
#include "numeric/random_stream.h"
#include "sampler/truncated_normal.h"

namespace vk {

namespace {

// Limits of the probabilities handed to DNORIN when a group threshold is
// mapped to the untruncated scale (a threshold at or beyond its neighbours'
// interval in double precision still maps to a finite value).
constexpr double truncation_prob_floor = 1e-7f;        // 1.0000000116860974e-07
constexpr double truncation_prob_ceiling = 0.9999999f;  // 0.9999998807907104
// A drawn hypervariance below the floor has the bump added: groups that agree
// closely give a sum of squares near 0, and the bump keeps tv and s (below)
// away from 0 so that every standardisation stays finite.
constexpr double threshold_hypervariance_floor = 0.001f;  // 0.0010000000474974513
constexpr double threshold_hypervariance_bump = 0.01f;    // 0.009999999776482582
// A drawn hypervariance above the limit is replaced by the cap: a chi-square
// deviate near 0 makes the scaled draw huge, and the cap keeps the groups'
// thresholds tied together.
constexpr double threshold_hypervariance_limit = 1.0f;  // 1.0
constexpr double threshold_hypervariance_cap = 0.99f;   // 0.9900000095367432

double clamp_probability(double x) {
  if (x > truncation_prob_ceiling) return truncation_prob_ceiling;
  if (x < truncation_prob_floor) return truncation_prob_floor;
  return x;
}

}  // namespace

double limit_threshold_hypervariance(double x) {
  if (x < threshold_hypervariance_floor) x = x + threshold_hypervariance_bump;
  if (x > threshold_hypervariance_limit) x = threshold_hypervariance_cap;
  return x;
}

void draw_threshold_hyperparameters(index_t j, const Sizes& sizes, ItemParameters& items) {
  const index_t K = sizes.n_categories, D = sizes.n_groups;
  const Array3<const double> tau = items.item_thresholds;
  const MatrixView hm = items.threshold_hypermean;      // J x (K+1)
  const MatrixView hv = items.threshold_hypervariance;  // J x (K-1); column c-1 is slot c
  const double groups = static_cast<double>(D);

  // Untruncated group thresholds, u(g, c) for slot c = 2..K and group g, from
  // the hyperparameters before this draw: with mu = hm(c), tv = sqrt(hv(c)),
  // tau(c, g) has probability
  //   q = [Phi((tau(c) - mu)/tv) - Phi((tau(c-1) - mu)/tv)]
  //     / [Phi((tau(c+1) - mu)/tv) - Phi((tau(c-1) - mu)/tv)]
  // under N(mu, tv^2) truncated to its neighbours (tau(c-1, g), tau(c+1, g));
  // u(g, c) = mu + tv DNORIN(q) is the untruncated value at that probability.
  // Numerator, denominator and quotient are each clamped to
  // [truncation_prob_floor, truncation_prob_ceiling].  No draws.
  const MatrixView u(items.hyperparameter_work.data(), D, K - 1);  // column c-1 is slot c
  for (index_t c = 2; c <= K; ++c) {
    const double mu = hm(j, c);
    const double tv = std::sqrt(hv(j, c - 1));
    const double inv_tv = 1.0 / tv;
    for (index_t g = 1; g <= D; ++g) {
      const double below = normal_cdf((tau(j, c - 1, g) - mu) * inv_tv);
      const double num = normal_cdf((tau(j, c, g) - mu) * inv_tv) - below;
      const double den = normal_cdf((tau(j, c + 1, g) - mu) * inv_tv) - below;
      const double q = clamp_probability(clamp_probability(num) / clamp_probability(den));
      u(g, c - 1) = mu + tv * DNORIN(q);
    }
  }

  // Hypermeans, c = 2..K in order: with the mean mg of u(., c) over the
  // groups and s = sqrt(hv(c) / D) (hv from before this draw),
  //   hm(c) | u ~ N(mg, s^2) truncated to (hm(c-1), hm(c+1)),
  // hm(c-1) just drawn (slot 1 for c = 2) and hm(c+1) not yet (slot K+1 for
  // c = K), so the hypermeans stay increasing.  One uniform per slot, by
  // inversion of p = Phi(lo) + U (Phi(hi) - Phi(lo)), unclamped; where both
  // bounds lie so far in one tail that p rounds to 0 or 1 the same uniform
  // is inverted in that tail (normal_between_by_inversion).
  for (index_t c = 2; c <= K; ++c) {
    double sum = 0.0;
    for (index_t g = 1; g <= D; ++g) sum += u(g, c - 1);
    const double mg = sum / groups;
    const double s = std::sqrt(hv(j, c - 1) / groups);
    const double inv_s = 1.0 / s;
    const double lo = (hm(j, c - 1) - mg) * inv_s;
    const double hi = (hm(j, c + 1) - mg) * inv_s;
    const double U = uniform_deviate();
    const double Plo = normal_cdf(lo);
    const double p = Plo + U * (normal_cdf(hi) - Plo);
    hm(j, c) = mg + s * normal_between_by_inversion(p, lo, hi, U);
  }

  // Hypervariances, c = 2..K in order: with ss the sum over the groups of
  // (u(g, c) - hm(c))^2 about the new hypermean,
  //   hv(c) | u, hm ~ ss / chi^2(D)   (scaled inverse chi-square),
  // then the bump below the floor and the cap above the limit.  One DRNCHI
  // deviate with D degrees of freedom per slot.
  for (index_t c = 2; c <= K; ++c) {
    double ss = 0.0;
    for (index_t g = 1; g <= D; ++g) {
      const double d = u(g, c - 1) - hm(j, c);
      ss += d * d;
    }
    hv(j, c - 1) = limit_threshold_hypervariance(ss / DRNCHI(groups));
  }
}

}  // namespace vk
