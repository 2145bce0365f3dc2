#include "sampler/draw_item_slopes_ordinal.h"

#include <cmath>

#include "numeric/deviates.h"
#include "numeric/normal_distribution.h"
#include "numeric/random_stream.h"
#include "sampler/person_layout.h"
#include "sampler/truncated_normal.h"

namespace vk {

namespace {

// Fixed prior of the slopes with one group: N(1, 1e5), vague.
constexpr double vague_prior_variance = 100000.0;
constexpr double one_group_hypermean = 1.0;
// A drawn hypervariance below the floor has it added (keeps the prior
// precision finite when the groups agree); one not below it is capped (a
// chi-square deviate near 0 would make it huge).
constexpr double hypervariance_floor = 0.01f;  // 0.009999999776482582
constexpr double hypervariance_cap = 100.0;
// A negative slope is redrawn while the run's count of redraws is at most
// this, so one run makes at most 101 redraws in all.
constexpr double slope_redraw_limit = 100.0;
// Several groups: upper bound of a slope.  One group: a slope above it is
// reset to slope_reset_value.
constexpr double slope_cap = 5.0;
// Replaces a slope that is still negative after the redraws (and, with one
// group, one above slope_cap).
constexpr double slope_reset_value = 1.0;

// Several groups, per item j in ascending order, with m(j) the mean of the
// item's group slopes and SS their sum of squares about it:
//   s2 = SS / X2,  X2 ~ chi-square(D): slope_hypervariance(j), a scaled
//        inverse chi-square draw, floored by addition below 0.01f and capped
//        at 100 otherwise;
//   mu(j) ~ N(m(j), s2 / D) truncated to (0, inf), by inversion of one
//        uniform U: p = U (1 - lo) + lo, lo = 1 - Phi(m(j) / sd),
//        mu(j) = m(j) + sd DNORIN(p), sd = sqrt(s2 / D); where m(j) lies so far
//        below 0 that p rounds to 1, the tail-stable form of the same draw.
// Stream, per item in order: one chi-square deviate, one uniform.
void draw_group_hyperparameters(const Sizes& sizes, ItemParameters& items, double* mu) {
  const index_t J = sizes.n_items, D = sizes.n_groups;
  const ConstMatrixView a = items.item_slopes;
  const double groups = static_cast<double>(D);
  double* const m = mu + J;  // the second half of hyperparameter_work
  for (index_t j = 1; j <= J; ++j) {
    double sum = 0.0;
    for (index_t g = 1; g <= D; ++g) sum += a(g, j);
    m[j - 1] = sum / groups;
  }
  for (index_t j = 1; j <= J; ++j) {
    const double X2 = DRNCHI(groups);
    double SS = 0.0;
    for (index_t g = 1; g <= D; ++g) SS += (a(g, j) - m[j - 1]) * (a(g, j) - m[j - 1]);
    double s2 = SS / X2;
    if (s2 < hypervariance_floor)
      s2 = s2 + hypervariance_floor;
    else if (s2 > hypervariance_cap)
      s2 = hypervariance_cap;
    items.slope_hypervariance(j) = s2;

    const double sd = std::sqrt(s2 / groups);
    const double standardised_mean = m[j - 1] / sd;
    const double lo = 1.0 - normal_cdf(standardised_mean);
    const double U = uniform_deviate();
    const double p = U * (1.0 - lo) + lo;
    mu[j - 1] = m[j - 1] + sd * normal_above_by_inversion(p, -standardised_mean, U);
  }
}

// Slope of group g and item j.  Z(i,j) = a theta(i) + e over the group's rows
// (every row: missing ordinal responses are imputed), prior N(mu, hv):
//   a | Z, theta ~ N(mean, 1 / prec),
//   prec = 1 / hv + sum theta^2,  mean = (mu / hv + sum theta Z) / prec.
// Stream: one normal deviate, then one per redraw of a negative slope while
// the run's redraw count is at most slope_redraw_limit.  Then the cap and
// reset rules; no slope leaves negative.
void draw_slope(index_t g, index_t j, RowRange rows, double sum_xx, double mu, const Sizes& sizes,
                const MeasurementState& state, ItemParameters& items) {
  const ConstVectorView theta = state.person_traits;
  const ConstMatrixView Z = state.latent_responses;
  double sum_xz = 0.0;
  for (index_t i = rows.first; i <= rows.last; ++i) sum_xz += theta(i) * Z(i, j);
  const double hv = items.slope_hypervariance(j);
  const double prec = 1.0 / hv + sum_xx;
  const double mean = (mu / hv + sum_xz) / prec;
  const double sd = std::sqrt(1.0 / prec);

  double& slope = items.item_slopes(g, j);
  double& redraw_count = *items.slope_redraw_count;
  slope = sd * normal_deviate() + mean;
  while (slope < 0.0 && redraw_count <= slope_redraw_limit) {
    const double N = normal_deviate();
    redraw_count += 1.0;
    slope = sd * N + mean;
  }
  if (sizes.n_groups > 1) {
    if (slope > slope_cap) slope = slope_cap;
  } else {
    if (slope > slope_cap) slope = slope_reset_value;
  }
  if (slope < 0.0) slope = slope_reset_value;
}

}  // namespace

// Ordinal item slopes.  Stage 1: with several groups the hyperparameters
// (hypervariance and truncated hypermean) of every item's slopes; with one
// group the vague prior N(1, 1e5) and group_sizes(1) := n_persons, no draws.
// Stage 2: every group's slope of every item, groups outermost, then items.
void draw_item_slopes_ordinal(const Sizes& sizes, Data& data, const MeasurementState& state,
                              ItemParameters& items) {
  const index_t J = sizes.n_items;
  double* const mu = items.hyperparameter_work.data();  // J, then the group means
  if (sizes.n_groups > 1) {
    draw_group_hyperparameters(sizes, items, mu);
  } else {
    for (index_t j = 1; j <= J; ++j) mu[j - 1] = one_group_hypermean;
    data.group_sizes(1) = static_cast<double>(sizes.n_persons);
    for (index_t j = 1; j <= J; ++j) items.slope_hypervariance(j) = vague_prior_variance;
  }

  const ConstVectorView theta = state.person_traits;
  for_each_block(data.group_sizes, [&](index_t g, RowRange rows) {
    // sum theta^2 over the group's rows, the same for every item.
    double sum_xx = 0.0;
    for (index_t i = rows.first; i <= rows.last; ++i) sum_xx += theta(i) * theta(i);
    for (index_t j = 1; j <= J; ++j) draw_slope(g, j, rows, sum_xx, mu[j - 1], sizes, state, items);
  });
}

}  // namespace vk
